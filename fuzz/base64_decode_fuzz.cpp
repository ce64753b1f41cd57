// Base64Decode must take any bytes: the output never exceeds three bytes per
// four input bytes, and the text form is the byte form cut at the first zero.
// Its single-pass short-cut must give exactly what the always-clean path
// gives, and both what a plain byte-by-byte reading of the decoder's steps
// gives (spaces and CR LF pairs out, groups of four, slots kept across
// groups, the last group's stop position cutting the tail).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/text_helpers.h"

namespace {

int AlphabetValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Bytes Steps(std::string_view text) {
  std::string noSpaces;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 && i + 1 < text.size()) {  // a double-byte character as a whole
      if (!(c == 0xA1 && static_cast<unsigned char>(text[i + 1]) == 0xA1)) noSpaces += text.substr(i, 2);
      ++i;
    } else if (c != ' ') {
      noSpaces += static_cast<char>(c);
    }
  }
  std::string clean;
  for (size_t i = 0; i < noSpaces.size(); ++i) {
    if (noSpaces[i] == '\r' && i + 1 < noSpaces.size() && noSpaces[i + 1] == '\n') {
      ++i;
      continue;
    }
    clean += noSpaces[i];
  }
  unsigned slot[4] = {0, 0, 0, 0};
  int stop = 5;
  Bytes out;
  for (size_t g = 0; g * 4 < clean.size(); ++g) {
    stop = 5;
    for (size_t k = 0; k < 4; ++k) {
      size_t pos = g * 4 + k;
      unsigned char byte = pos < clean.size() ? static_cast<unsigned char>(clean[pos]) : 'A';
      int v = AlphabetValue(byte);
      if (v < 0) {
        slot[k] = byte;
        stop = static_cast<int>(k) + 1;
        break;
      }
      slot[k] = static_cast<unsigned>(v);
    }
    out += static_cast<char>(((slot[0] * 4) | (slot[1] / 16)) & 0xFF);
    out += static_cast<char>(((slot[1] * 16) | (slot[2] / 4)) & 0xFF);
    out += static_cast<char>(((slot[2] * 64) | slot[3]) & 0xFF);
  }
  size_t drop = static_cast<size_t>(5 - stop);
  out.resize(out.size() > drop ? out.size() - drop : 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  Bytes bytes = Base64Decode(in);
  if (bytes.size() > (size + 3) / 4 * 3) std::abort();
  if (bytes != Base64DecodeAlwaysClean(in)) std::abort();
  if (bytes != Steps(in)) std::abort();
  Bytes trimmed = Base64Decode(in, true);
  if (trimmed != TrimTrailingZeroBytes(bytes)) std::abort();
  Text text = Base64DecodeText(in);
  if (text != bytes.substr(0, bytes.find('\0'))) std::abort();
  return 0;
}
