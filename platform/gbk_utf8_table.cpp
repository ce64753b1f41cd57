#include "platform/gbk_utf8_table.h"

#include <array>
#include <vector>

#include "platform/codepage.h"

namespace platform {
namespace {

constexpr unsigned kLeadFirst = 0x81, kLeadLast = 0xFE;
constexpr unsigned kTrailFirst = 0x40, kTrailLast = 0xFE;
constexpr unsigned kTrails = kTrailLast - kTrailFirst + 1;

bool IsLead(unsigned char c) { return c >= kLeadFirst && c <= kLeadLast; }
bool IsTrail(unsigned char c) { return c >= kTrailFirst && c <= kTrailLast && c != 0x7F; }
bool IsSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// The codec turns every lead and trail pair into exactly one UTF-16 unit
// ("?" for a pair that maps to nothing), whatever stands around it, so a
// table of those units decodes the same. The way back is a table too, but
// only for the characters whose GBK form is that very pair.
struct Tables {
  std::array<char16_t, (kLeadLast - kLeadFirst + 1) * kTrails> decode{};
  std::vector<uint16_t> encode = std::vector<uint16_t>(0x10000, 0);  // 0: ask the codec
  bool ok = false;

  Tables() {
    std::string pairs;
    std::vector<uint16_t> codes;
    for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead)
      for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail)
        if (trail != 0x7F) {
          pairs += static_cast<char>(lead);
          pairs += static_cast<char>(trail);
          codes.push_back(static_cast<uint16_t>(lead << 8 | trail));
        }
    std::u16string units = GbkToUtf16(pairs);
    if (units.size() != codes.size()) return;  // not one unit per pair: leave it to the codec
    for (size_t k = 0; k < codes.size(); ++k)
      decode[((codes[k] >> 8) - kLeadFirst) * kTrails + (codes[k] & 0xFF) - kTrailFirst] = units[k];
    // Encoding every decoded character at once: when the result is the
    // pairs again, each character encodes to its own pair.
    std::u16string mapped;
    std::string mappedPairs;
    for (size_t k = 0; k < codes.size(); ++k) {
      if (units[k] == u'?' || IsSurrogate(units[k])) continue;
      mapped += units[k];
      mappedPairs.append(pairs, 2 * k, 2);
    }
    bool allRoundTrip = Utf16ToGbk(mapped) == mappedPairs;
    for (size_t k = 0; k < codes.size(); ++k) {
      char16_t u = units[k];
      if (u == u'?' || IsSurrogate(u) || encode[u]) continue;
      if (allRoundTrip || Utf16ToGbk(std::u16string(1, u)) == pairs.substr(2 * k, 2)) encode[u] = codes[k];
    }
    ok = true;
  }
};

const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

// The character of the pair at gbk[i] (a byte above 0x7F), or 0 where the
// codec has to decide: a single byte, or a pair the table does not hold.
char16_t PairAt(const Tables& t, std::string_view gbk, size_t i) {
  unsigned char c = static_cast<unsigned char>(gbk[i]);
  char16_t u = 0;
  if (IsLead(c) && i + 1 < gbk.size() && IsTrail(static_cast<unsigned char>(gbk[i + 1])))
    u = t.decode[(c - kLeadFirst) * kTrails + static_cast<unsigned char>(gbk[i + 1]) - kTrailFirst];
  return IsSurrogate(u) ? 0 : u;
}

}  // namespace

std::string GbkToUtf8Fast(std::string_view gbk) {
  const Tables& t = TheTables();
  if (!t.ok) return GbkToUtf8(gbk);
  // A byte gives at most three bytes of UTF-8 (a pair at most three too).
  std::string out(gbk.size() * 3, '\0');
  char* o = out.data();
  size_t i = 0;
  while (i < gbk.size()) {
    unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      ++i;
      continue;
    }
    const char16_t u = PairAt(t, gbk, i);
    if (u == 0) {
      // A single-byte character above 0x7F, or a byte the codec replaces on
      // its own: the codec decides, one byte at a time.
      std::string one = GbkToUtf8(gbk.substr(i, 1));
      for (char b : one) *o++ = b;
      ++i;
      continue;
    }
    if (u < 0x80) {
      *o++ = static_cast<char>(u);
    } else if (u < 0x800) {
      *o++ = static_cast<char>(0xC0 | (u >> 6));
      *o++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      *o++ = static_cast<char>(0xE0 | (u >> 12));
      *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (u & 0x3F));
    }
    i += 2;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

size_t GbkToUtf16Fast(std::string_view gbk, char16_t* out) {
  const Tables& t = TheTables();
  char16_t* o = out;
  if (!t.ok) {
    for (char16_t u : GbkToUtf16(gbk)) *o++ = u;
    return static_cast<size_t>(o - out);
  }
  size_t i = 0;
  while (i < gbk.size()) {
    unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      *o++ = c;
      ++i;
      continue;
    }
    const char16_t u = PairAt(t, gbk, i);
    if (u == 0) {
      // As in GbkToUtf8Fast: the codec decides, one byte at a time.
      for (char16_t one : GbkToUtf16(gbk.substr(i, 1))) *o++ = one;
      ++i;
      continue;
    }
    *o++ = u;
    i += 2;
  }
  return static_cast<size_t>(o - out);
}

std::string Utf8ToGbkFast(std::string_view utf8) {
  const Tables& t = TheTables();
  std::string out(utf8.size(), '\0');  // a character never grows
  char* o = out.data();
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      ++i;
      continue;
    }
    // Only well-formed two- and three-byte characters are in the table;
    // anything else goes to the codec with the whole text.
    char32_t u;
    size_t len;
    if (c >= 0xC2 && c < 0xE0 && i + 1 < utf8.size()) {
      u = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < utf8.size()) {
      u = c & 0x0F;
      len = 3;
    } else {
      return Utf8ToGbk(utf8);
    }
    for (size_t k = 1; k < len; ++k) {
      unsigned char b = static_cast<unsigned char>(utf8[i + k]);
      if ((b & 0xC0) != 0x80) return Utf8ToGbk(utf8);
      u = (u << 6) | (b & 0x3F);
    }
    if ((len == 3 && u < 0x800) || IsSurrogate(u) || !t.ok || t.encode[u] == 0) return Utf8ToGbk(utf8);
    *o++ = static_cast<char>(t.encode[u] >> 8);
    *o++ = static_cast<char>(t.encode[u] & 0xFF);
    i += len;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace platform
