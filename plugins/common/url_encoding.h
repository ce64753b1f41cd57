// Percent-encoding of search keywords and the code-page conversions between
// GBK (936) and UTF-8 (65001).
//
// Wide bytes are UTF-16LE code units as a byte string that ends with one
// zero code unit. A conversion the platform refuses (an unknown code page)
// gives the empty text; characters that do not convert become "?" in GBK.
#pragma once

#include <string_view>

#include "host/types.h"

// Every byte as "%" and two upper-case hex digits; with keepSafe the bytes
// "-", ".", 0-9, A-Z and a-z stay as they are. With toUtf8 the GBK text is
// converted to UTF-8 first.
Text UrlEncode(std::string_view text, bool keepSafe = false, bool toUtf8 = false);
// The same characters in UTF-8.
Text AnsiToUtf8(std::string_view text);
// The text up to its first zero byte, from the code page to wide bytes.
Bytes MultiByteToWide(std::string_view text, unsigned codePage);
// The wide bytes up to the first zero code unit, to the code page.
Text WideToMultiByte(std::string_view wide, unsigned codePage);
// A UTF-8 page body as GBK text, up to its first zero byte.
Text Utf8ToGbkText(std::string_view bytes);
