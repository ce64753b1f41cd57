#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>

namespace platform {
namespace {

// One iconv descriptor per direction and thread: opening one costs far more
// than a short conversion, and a descriptor must not be shared across threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts in to out. On a sequence that does not convert, calls
  // onError(position of the bad input), which appends the replacement to out
  // (through the returned string) and tells how many input bytes to skip.
  template <typename OnError>
  std::string Run(std::string_view in, OnError onError) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1) || in.empty()) return out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t used = 0;
    while (srcLeft > 0) {
      char* dst = out.data() + used;
      size_t dstLeft = out.size() - used;
      size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (rc != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL (incomplete sequence at the end): replace and go on.
      size_t pos = in.size() - srcLeft;
      std::string repl;
      size_t skip = onError(in, pos, repl);
      if (skip == 0 || skip > srcLeft) skip = srcLeft;
      if (out.size() - used < repl.size()) out.resize(out.size() + repl.size() + 16);
      out.replace(used, repl.size(), repl);
      used += repl.size();
      src += skip;
      srcLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

Converter& Get(int which) {
  thread_local Converter gbkToU16("UTF-16LE", "CP936");
  thread_local Converter u16ToGbk("CP936", "UTF-16LE");
  thread_local Converter gbkToU8("UTF-8", "CP936");
  thread_local Converter u8ToGbk("CP936", "UTF-8");
  switch (which) {
    case 0: return gbkToU16;
    case 1: return u16ToGbk;
    case 2: return gbkToU8;
    default: return u8ToGbk;
  }
}

bool IsGbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// A bad GBK sequence: a lead byte with a trail byte in range is one unknown
// character; otherwise only the offending byte is dropped.
size_t SkipBadGbk(std::string_view in, size_t pos) {
  unsigned char c = static_cast<unsigned char>(in[pos]);
  if (c >= 0x81 && c <= 0xFE && pos + 1 < in.size() &&
      IsGbkTrail(static_cast<unsigned char>(in[pos + 1])))
    return 2;
  return 1;
}

size_t Utf8SequenceLength(std::string_view in, size_t pos) {
  unsigned char c = static_cast<unsigned char>(in[pos]);
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
  if (n == 1 || pos + n > in.size()) return 1;
  // Skip the whole sequence only when it is well formed but unmappable;
  // a broken sequence loses just its first byte.
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(in[pos + i]) & 0xC0) != 0x80) return 1;
  return n;
}

const std::string kQuestionU16("?\0", 2);

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) {
  std::string raw = Get(0).Run(gbk, [](std::string_view in, size_t pos, std::string& repl) {
    repl = kQuestionU16;
    return SkipBadGbk(in, pos);
  });
  std::u16string out(raw.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                   (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
  return out;
}

std::string Utf16ToGbk(std::u16string_view text) {
  std::string raw(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    raw[2 * i] = static_cast<char>(text[i] & 0xFF);
    raw[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return Get(1).Run(raw, [](std::string_view in, size_t pos, std::string& repl) {
    repl = "?";
    // A valid surrogate pair is one character and one "?".
    if (pos + 3 < in.size()) {
      unsigned hi = static_cast<unsigned char>(in[pos]) | (static_cast<unsigned char>(in[pos + 1]) << 8);
      unsigned lo = static_cast<unsigned char>(in[pos + 2]) | (static_cast<unsigned char>(in[pos + 3]) << 8);
      if (hi >= 0xD800 && hi < 0xDC00 && lo >= 0xDC00 && lo < 0xE000) return size_t{4};
    }
    return size_t{2};
  });
}

std::string GbkToUtf8(std::string_view gbk) {
  return Get(2).Run(gbk, [](std::string_view in, size_t pos, std::string& repl) {
    repl = "?";
    return SkipBadGbk(in, pos);
  });
}

std::string Utf8ToGbk(std::string_view utf8) {
  return Get(3).Run(utf8, [](std::string_view in, size_t pos, std::string& repl) {
    repl = "?";
    return Utf8SequenceLength(in, pos);
  });
}

}  // namespace platform
