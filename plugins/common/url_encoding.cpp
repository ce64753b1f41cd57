/*
 * Percent-encodes byte strings and converts text between code pages, with UTF-16 code units as the
 * middle form. The wide byte strings passed between the two general converters carry their own
 * zero terminator, and the readers stop at the first zero. UTF-8 encoding of a keyword runs
 * through both converters, while the page conversion works on the code units directly.
 */
#include "plugins/common/url_encoding.h"

#include "platform/code_pages.h"

namespace {

// Writes the low byte first: unit 0x4E2D becomes 2D 4E, and two zero bytes close the string.
Bytes ToWideBytes(const std::u16string& units) {
  Bytes out;
  out.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  out.append(2, '\0');
  return out;
}

std::string_view UpToZero(std::string_view s) { return s.substr(0, s.find('\0')); }

}  // namespace

Text UrlEncode(std::string_view text, bool keepSafe, bool toUtf8) {
  static const char kHex[] = "0123456789ABCDEF";
  if (text.empty()) return {};
  Text utf8;
  std::string_view bytes = text;
  if (toUtf8) {
    utf8 = AnsiToUtf8(text);
    bytes = utf8;
  }
  Text out;
  // Three output bytes per input byte is the upper bound; 0x61 gives "%61".
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    bool safe = c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                (c >= 'a' && c <= 'z');
    if (keepSafe && safe) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Text AnsiToUtf8(std::string_view text) {
  return WideToMultiByte(MultiByteToWide(text, platform::kCodePageGbk), platform::kCodePageUtf8);
}

Bytes MultiByteToWide(std::string_view text, unsigned codePage) {
  std::u16string units;
  if (!platform::MultiByteToWideChar(codePage, UpToZero(text), units)) return {};
  return ToWideBytes(units);
}

Text WideToMultiByte(std::string_view wide, unsigned codePage) {
  std::u16string units;
  // An odd last byte has no partner and is left out.
  for (size_t i = 0; i + 1 < wide.size(); i += 2) {
    char16_t u = static_cast<char16_t>(static_cast<unsigned char>(wide[i]) |
                                       (static_cast<unsigned char>(wide[i + 1]) << 8));
    if (u == 0) break;
    units += u;
  }
  Text out;
  if (!platform::WideCharToMultiByte(codePage, units, out)) return {};
  return out;
}

Text Utf8ToGbkText(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::u16string units;
  Text out;
  if (!platform::MultiByteToWideChar(platform::kCodePageUtf8, bytes, units) ||
      !platform::WideCharToMultiByte(platform::kCodePageGbk, units, out))
    return {};
  return Text(UpToZero(out));
}
