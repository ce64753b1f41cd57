/*
 * Converts byte strings to UTF-16 and back for two code pages, chosen by number. The public
 * functions empty the output, then leave GBK to GbkToUtf16 and Utf16ToGbk, while UTF-8 is decoded
 * and encoded here. The UTF-8 helpers only append, so they count on that clearing. Malformed UTF-8
 * and unpaired surrogates don't stop a conversion; they turn into U+FFFD.
 */
#include "platform/code_pages.h"

#include "platform/codepage.h"

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// UTF-8 -> UTF-16. Every maximal ill-formed subsequence (the longest start
// of a valid sequence, or a single byte) becomes one U+FFFD.
void DecodeUtf8(std::string_view in, std::u16string& out) {
  // Enough for any input: no byte yields more than one UTF-16 unit, and four-byte sequences yield
  // two.
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    int len;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
      // The narrowed second-byte range rejects overlong forms: E0 80 80 fails at its second byte
      // and gives three U+FFFD.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 1; k < len; ++k, ++j) {
      unsigned char t = j < in.size() ? static_cast<unsigned char>(in[j]) : 0;
      unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (j >= in.size() || t < min || t > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (t & 0x3F);
    }
    if (!ok) {
      out += kReplacement;
      // j stands on the byte that failed, which is read afresh: E2 82 41 gives U+FFFD, then "A".
      i = j;  // the valid start of the sequence is consumed with it
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i = j;
  }
}

void EncodeUtf8(std::u16string_view in, std::string& out) {
  out.reserve(in.size() * 3);
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      // The low surrogate is used up with its high one; the loop's own step passes only one unit.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
}

}  // namespace

bool MultiByteToWideChar(unsigned codePage, std::string_view bytes, std::u16string& out) {
  out.clear();
  if (codePage == kCodePageGbk) {
    out = GbkToUtf16(bytes);
    return true;
  }
  if (codePage == kCodePageUtf8) {
    DecodeUtf8(bytes, out);
    return true;
  }
  // The result tells only whether the code page is known, not whether the bytes were well formed;
  // out stays empty here.
  return false;
}

bool WideCharToMultiByte(unsigned codePage, std::u16string_view text, std::string& out) {
  out.clear();
  if (codePage == kCodePageGbk) {
    out = Utf16ToGbk(text);
    return true;
  }
  if (codePage == kCodePageUtf8) {
    EncodeUtf8(text, out);
    return true;
  }
  return false;
}

}  // namespace platform
