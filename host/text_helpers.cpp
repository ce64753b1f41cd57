#include "host/text_helpers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "host/message_pump.h"
#include "platform/codepage.h"

namespace {

// "#引号" in GBK.
constexpr std::string_view kQuoteMark = "#\xD2\xFD\xBA\xC5";

bool IsLead(char c) { return platform::IsGbkLeadByte(static_cast<unsigned char>(c)); }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string AsciiLowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Replaces every "#引号" of a marker by a double quote, character by character.
std::string ExpandQuoteMarks(std::string_view marker) {
  if (marker.find('#') == std::string_view::npos) return std::string(marker);
  std::string out;
  out.reserve(marker.size());
  size_t i = 0;
  while (i < marker.size()) {
    if (marker.compare(i, kQuoteMark.size(), kQuoteMark) == 0) {
      out += '"';
      i += kQuoteMark.size();
    } else if (IsLead(marker[i]) && i + 1 < marker.size()) {
      out.append(marker.substr(i, 2));
      i += 2;
    } else {
      out += marker[i++];
    }
  }
  return out;
}

// Walks character boundaries forward; candidates are offered in rising order.
class BoundaryCursor {
 public:
  explicit BoundaryCursor(std::string_view text) : text_(text) {}
  bool IsBoundary(size_t pos) {
    while (at_ < pos) at_ += (IsLead(text_[at_]) && at_ + 1 < text_.size()) ? 2 : 1;
    return at_ == pos;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

size_t FindAtCharBoundary(std::string_view text, std::string_view pattern, size_t from,
                          bool ignoreCase) {
  if (from > text.size()) return std::string_view::npos;
  std::string lowText, lowPattern;
  std::string_view hay = text, needle = pattern;
  if (ignoreCase) {
    lowText = AsciiLowerCopy(text);
    lowPattern = AsciiLowerCopy(pattern);
    hay = lowText;
    needle = lowPattern;
  }
  BoundaryCursor cursor(text);
  size_t pos = from;
  while (true) {
    pos = hay.find(needle, pos);
    if (pos == std::string_view::npos) return pos;
    if (cursor.IsBoundary(pos)) return pos;
    ++pos;
  }
}

Text TextBetween(std::string_view text, std::string_view start, std::string_view end,
                 int position, bool ignoreCase) {
  std::string startMarker = ExpandQuoteMarks(start);
  std::string endMarker = ExpandQuoteMarks(end);
  size_t from = position < 1 ? 0 : static_cast<size_t>(position) - 1;
  size_t s = FindAtCharBoundary(text, startMarker, from, ignoreCase);
  if (s == std::string_view::npos) return Text();
  size_t bodyStart = s + startMarker.size();
  size_t e = FindAtCharBoundary(text, endMarker, bodyStart, ignoreCase);
  if (e == std::string_view::npos) return Text();
  return Text(text.substr(bodyStart, e - bodyStart));
}

Text TextBefore(std::string_view text, std::string_view marker, int start, bool ignoreCase) {
  size_t found = std::string_view::npos;
  if (start >= 0) {
    size_t from = start == 0 ? 0 : static_cast<size_t>(start) - 1;
    found = FindAtCharBoundary(text, marker, from, ignoreCase);
  } else {
    long long k = start == -1 ? 0 : -static_cast<long long>(start);
    long long limit = static_cast<long long>(text.size()) - k - 1;  // bytes the marker must fit in
    if (limit >= static_cast<long long>(marker.size())) {
      // The last boundary match that ends within the first `limit` bytes.
      std::string_view window = text.substr(0, static_cast<size_t>(limit));
      std::string lowWindow, lowMarker;
      std::string_view hay = window, needle = marker;
      if (ignoreCase) {
        lowWindow = AsciiLowerCopy(window);
        lowMarker = AsciiLowerCopy(marker);
        hay = lowWindow;
        needle = lowMarker;
      }
      BoundaryCursor cursor(text);
      for (size_t p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + 1)) {
        if (cursor.IsBoundary(p)) found = p;
        if (needle.empty()) break;
      }
    }
  }
  if (found == std::string_view::npos) return Text();
  return Text(text.substr(0, found));
}

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

// Step one of the decoder: spaces (ASCII and the full-width GBK A1 A1) go,
// then CR LF pairs. Lone CRs and LFs stay and end up stopping a group.
// Replies are usually clean, so the text is only copied when it has to be.
std::string_view StripSpacesAndLineBreaks(std::string_view text, std::string& storage) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && p[i] != ' ' && p[i] != '\r' && p[i] < 0x80) ++i;
  if (i == n) return text;

  std::string noSpaces;
  noSpaces.resize(n);
  char* w = noSpaces.data();
  std::memcpy(w, text.data(), i);
  w += i;
  while (i < n) {
    unsigned char c = p[i];
    if (c >= 0x80 && i + 1 < n) {
      if (!(c == 0xA1 && p[i + 1] == 0xA1)) {
        *w++ = static_cast<char>(c);
        *w++ = static_cast<char>(p[i + 1]);
      }
      i += 2;
    } else {
      if (c != ' ') *w++ = static_cast<char>(c);
      ++i;
    }
  }
  noSpaces.resize(static_cast<size_t>(w - noSpaces.data()));
  if (noSpaces.find('\r') == std::string::npos) {
    storage = std::move(noSpaces);
    return storage;
  }
  storage.resize(noSpaces.size());
  w = storage.data();
  for (size_t j = 0; j < noSpaces.size(); ++j) {
    if (noSpaces[j] == '\r' && j + 1 < noSpaces.size() && noSpaces[j + 1] == '\n') {
      ++j;
      continue;
    }
    *w++ = noSpaces[j];
  }
  storage.resize(static_cast<size_t>(w - storage.data()));
  return storage;
}

// A group with a character outside the alphabet or past the end, read
// position by position. Kept out of line so the slots of the fast loop stay
// in registers.
template <bool kBail>
[[gnu::noinline]] int SlowGroup(const unsigned char* src, size_t n, size_t base, unsigned& s0,
                                unsigned& s1, unsigned& s2, unsigned& s3) {
  if constexpr (kBail) {
    // Any byte the clean-up step removes or changes, anywhere in the group
    // (also behind the stop), shifts every later group: leave it to the
    // clean-up pass.
    for (size_t pos = base; pos < base + 4 && pos < n; ++pos)
      if (src[pos] == ' ' || src[pos] == '\r' || src[pos] >= 0x80) return 0;
  }
  unsigned slot[4] = {s0, s1, s2, s3};
  int stop = 5;
  for (int k = 0; k < 4; ++k) {
    size_t pos = base + static_cast<size_t>(k);
    unsigned char byte = pos < n ? src[pos] : static_cast<unsigned char>(0);
    int v = pos < n ? kDecode[byte] : 0;  // beyond the end reads as "A"
    if (v >= 0) {
      slot[k] = static_cast<unsigned>(v);
    } else {
      slot[k] = byte;
      stop = k + 1;
      break;
    }
  }
  s0 = slot[0];
  s1 = slot[1];
  s2 = slot[2];
  s3 = slot[3];
  return stop;
}

// Decodes every group into dst; returns the last group's stop position
// (5 when it read all four characters). The slots live in locals: dst is a
// byte pointer and may alias anything, which would otherwise force a store
// and reload of every slot per group.
// With kBail, gives up (returns 0) at the first group holding a byte that the
// clean-up step would remove or change: a text without one needs no clean-up,
// which saves a pass over it.
template <bool kPump, bool kBail>
int DecodeGroups(const unsigned char* src, size_t n, size_t groups, unsigned char* dst,
                 const MessagePump* pump) {
  unsigned s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int stop = 5;
  for (size_t g = 0; g < groups; ++g) {
    const unsigned char* in = src + g * 4;
    stop = 5;
    int v0, v1, v2, v3;
    if (g * 4 + 4 <= n && ((v0 = kDecode[in[0]]) | (v1 = kDecode[in[1]]) | (v2 = kDecode[in[2]]) |
                           (v3 = kDecode[in[3]])) >= 0) {
      s0 = static_cast<unsigned>(v0);
      s1 = static_cast<unsigned>(v1);
      s2 = static_cast<unsigned>(v2);
      s3 = static_cast<unsigned>(v3);
    } else {
      stop = SlowGroup<kBail>(src, n, g * 4, s0, s1, s2, s3);
      if constexpr (kBail) {
        if (stop == 0) return 0;
      }
    }
    unsigned char* o = dst + g * 3;
    o[0] = static_cast<unsigned char>((s0 << 2) | (s1 >> 4));
    o[1] = static_cast<unsigned char>((s1 << 4) | (s2 >> 2));
    o[2] = static_cast<unsigned char>((s2 << 6) | s3);
    if constexpr (kPump) pump->dispatchPending();
  }
  return stop;
}

Bytes DecodeBase64(std::string_view text, bool trimZeros, bool shortCut) {
  const MessagePump* pump = ThreadMessagePump();
  const bool pumping = pump && pump->dispatchPending;
  auto decode = [&](std::string_view clean, Bytes& out, bool bail) {
    const size_t n = clean.size();
    const size_t groups = (n + 3) / 4;
    out.resize(groups * 3);
    if (groups == 0) return 5;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(clean.data());
    unsigned char* dst = reinterpret_cast<unsigned char*>(out.data());
    if (bail)
      return pumping ? DecodeGroups<true, true>(src, n, groups, dst, pump)
                     : DecodeGroups<false, true>(src, n, groups, dst, pump);
    return pumping ? DecodeGroups<true, false>(src, n, groups, dst, pump)
                   : DecodeGroups<false, false>(src, n, groups, dst, pump);
  };

  // Slots keep their values from one group to the next: a group that stops
  // early reuses the previous group's later slots.
  Bytes out;
  int stop = shortCut ? decode(text, out, true) : 0;
  if (stop == 0) {
    std::string storage;
    stop = decode(StripSpacesAndLineBreaks(text, storage), out, false);
  }
  if (stop < 5) {
    size_t drop = static_cast<size_t>(5 - stop);
    // Erasing, not resizing: GCC 12 at -O3 cannot see that this resize only
    // shrinks and warns about the growing path it inlines (-Wrestrict).
    if (out.size() > drop) out.erase(out.size() - drop);
    else out.clear();
  }
  if (trimZeros) out = TrimTrailingZeroBytes(out);
  return out;
}

}  // namespace

Bytes Base64Decode(std::string_view text, bool trimZeros) {
  return DecodeBase64(text, trimZeros, true);
}

Bytes Base64DecodeAlwaysClean(std::string_view text) { return DecodeBase64(text, false, false); }

Text Base64DecodeText(std::string_view text) {
  Bytes bytes = Base64Decode(text);
  size_t zero = bytes.find('\0');
  if (zero != Bytes::npos) bytes.resize(zero);
  return bytes;
}

Bytes TrimTrailingZeroBytes(std::string_view bytes) {
  size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == '\0') --n;
  return Bytes(bytes.substr(0, n));
}

namespace {

// Lower-cases ASCII letters that stand as characters of their own; the trail
// byte of a double-byte character is left alone.
std::string LowerAtBoundaries(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsLead(out[i]) && i + 1 < out.size()) {
      ++i;
      continue;
    }
    out[i] = AsciiLower(out[i]);
  }
  return out;
}

// The last "." that starts strictly before the 0-based offset `before`.
size_t LastDotBefore(std::string_view s, size_t before) {
  if (before == 0 || before == std::string_view::npos) return std::string_view::npos;
  return s.rfind('.', before - 1);
}

std::string RemoveAll(std::string s, std::string_view what) {
  size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::string::npos) s.erase(pos, what.size());
  return s;
}

}  // namespace

Text UrlHost(std::string_view address, bool lastTwoLabels, bool keepPort, int labelCount) {
  std::string host;
  if (labelCount < 0) {
    std::string a = LowerAtBoundaries(address);
    if (a.empty() || a.back() != '/') a += '/';
    std::string_view scheme = "https://";
    if (a.compare(0, scheme.size(), scheme) != 0) {
      scheme = "http://";
      if (FindAtCharBoundary(a, scheme) == std::string_view::npos) a.insert(0, scheme);
    }
    host = TextBetween(a, scheme, "/");
    if (lastTwoLabels) {
      size_t last = host.rfind('.');
      if (last != std::string::npos) {
        size_t prev = last == 0 ? std::string::npos : host.rfind('.', last - 1);
        if (prev != std::string::npos) host = host.substr(prev + 1);
      }
    }
  } else {
    std::string a = LowerAtBoundaries(address);
    a = RemoveAll(std::move(a), "http://");
    a = RemoveAll(std::move(a), "https://");
    size_t slash = a.find('/');
    if (slash != std::string::npos) a.resize(slash);
    // Walk back over labelCount dots, each search starting before the last
    // one found (the first before the last byte); then one dot more.
    size_t at = a.size() == 0 ? std::string::npos : a.size() - 1;
    for (int i = 0; i < labelCount && at != std::string::npos; ++i) at = LastDotBefore(a, at);
    size_t first = LastDotBefore(a, at);
    if (lastTwoLabels) {
      host = first == std::string::npos ? a : a.substr(first + 1);
    } else {
      size_t second = LastDotBefore(a, first);
      host = (first == std::string::npos || second == std::string::npos) ? a : a.substr(second + 1);
    }
  }
  if (!keepPort) {
    size_t colon = host.find(':');
    if (colon != std::string::npos) host.resize(colon);
  }
  return host;
}

const char* BytesAddress(const Bytes& bytes) { return bytes.empty() ? nullptr : bytes.data(); }
char* BytesAddress(Bytes& bytes) { return bytes.empty() ? nullptr : bytes.data(); }
