// GBK (code page 936) conversions.
//
// Texts are GBK byte strings throughout the program; these are the only
// places where they turn into Unicode and back. They behave like the
// original platform's conversions: nothing ever stops a conversion, a byte
// sequence that is not GBK decodes to "?" and a character that GBK cannot
// hold encodes to "?" (byte 0x3F).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// GBK -> UTF-16. A lead byte with a valid trail byte that maps to nothing
// gives one "?"; a lead byte without a valid trail byte (or at the end of
// the text) gives "?" and the next byte is read on its own.
std::u16string GbkToUtf16(std::string_view gbk);
// UTF-16 -> GBK. Unpaired surrogates and characters outside GBK give "?".
std::string Utf16ToGbk(std::u16string_view text);

// GBK <-> UTF-8 with the same rules; invalid UTF-8 decodes to "?".
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// Whether a byte starts a double-byte character. Every search in a GBK text
// steps over such a character as a whole (a lone lead byte at the very end
// is a character of its own).
inline bool IsGbkLeadByte(unsigned char c) { return c >= 0x80; }

// The length in bytes (1 or 2) of the character at `pos` as the conversions
// above read it: a lead byte 0x81..0xFE with a trail byte 0x40..0xFE (not
// 0x7F) is one character; 0x80 (the euro sign), 0xFF and a lead byte without
// a valid trail byte are characters of one byte.
inline size_t GbkCharLength(std::string_view text, size_t pos) {
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c < 0x81 || c > 0xFE || pos + 1 >= text.size()) return 1;
  const unsigned char t = static_cast<unsigned char>(text[pos + 1]);
  return t >= 0x40 && t <= 0xFE && t != 0x7F ? 2 : 1;
}

}  // namespace platform
