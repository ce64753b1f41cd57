// Small text, Base64 and address helpers shared by the program and the
// plug-ins. Texts are GBK; positions are 1-based byte positions, and every
// search steps over a double-byte character as a whole, so a marker is never
// found starting at a trail byte.
#pragma once

#include <string_view>

#include "host/types.h"

// The text between the first `start` marker (at or after `position`) and the
// next `end` marker behind it; "" when either is missing. "#引号" in a
// marker stands for a double quote.
Text TextBetween(std::string_view text, std::string_view start, std::string_view end,
                 int position = 0, bool ignoreCase = false);

// The text before the marker. start >= 0: first occurrence at or after
// `start` (0 counts as 1). start < 0: the last occurrence lying wholly within
// the first L - k - 1 bytes, k = -start (-1 counts as k = 0).
Text TextBefore(std::string_view text, std::string_view marker, int start = 0,
                bool ignoreCase = false);

// Base64 with the original decoder's tolerance: spaces (also the full-width
// one) and CR LF pairs are dropped, missing positions read as "A", and the
// stop position of the last group decides how many bytes are kept.
Bytes Base64Decode(std::string_view text, bool trimZeros = false);
// Base64Decode without its single-pass short-cut for texts that need no
// clean-up: always strips first. Gives the same bytes; the fuzz target holds
// the two against each other.
Bytes Base64DecodeAlwaysClean(std::string_view text);
// Base64Decode without trimming, cut at the first zero byte, as GBK text.
Text Base64DecodeText(std::string_view text);
// Drops zero bytes from the end.
Bytes TrimTrailingZeroBytes(std::string_view bytes);

// The lower-case host of an address; with lastTwoLabels only its last two
// labels; without keepPort no ":port". labelCount < 0 means "not given".
Text UrlHost(std::string_view address, bool lastTwoLabels = false, bool keepPort = false,
             int labelCount = -1);

// The first data byte of a byte string, or nullptr for an empty one.
const char* BytesAddress(const Bytes& bytes);
char* BytesAddress(Bytes& bytes);

// Finds `pattern` in `text` at a character boundary, at or after the 0-based
// byte offset `from` (which must itself be a boundary). Returns the 0-based
// offset or npos. An empty pattern is found at `from`.
size_t FindAtCharBoundary(std::string_view text, std::string_view pattern, size_t from = 0,
                          bool ignoreCase = false);
