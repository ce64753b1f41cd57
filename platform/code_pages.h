// MultiByteToWideChar / WideCharToMultiByte for the two code pages the
// plug-ins use: 936 (GBK, through the GBK codec) and 65001 (UTF-8).
//
// Like the original calls without flags, nothing stops a conversion:
// a byte sequence that is not valid in the code page decodes to U+FFFD, and
// a character the code page cannot hold (or an unpaired surrogate) encodes
// to the code page's default character ("?" for GBK, U+FFFD for UTF-8).
// Any other code page is refused: the call returns false and `out` is empty.
#pragma once

#include <string>
#include <string_view>

namespace platform {

constexpr unsigned kCodePageGbk = 936;
constexpr unsigned kCodePageUtf8 = 65001;

bool MultiByteToWideChar(unsigned codePage, std::string_view bytes, std::u16string& out);
bool WideCharToMultiByte(unsigned codePage, std::u16string_view text, std::string& out);

}  // namespace platform
