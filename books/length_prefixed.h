// A byte string preceded by its length as a 4-byte little-endian integer:
// the form every variable-length field takes in the VMK book file and in
// book.dat.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/types.h"

// Appends the little-endian bytes of `value` to `out`.
inline void AppendUint32(Bytes& out, uint32_t value) {
  const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                         static_cast<char>((value >> 16) & 0xFF),
                         static_cast<char>((value >> 24) & 0xFF)};
  out.append(bytes, 4);
}

// The length of `bytes` (4 bytes, little-endian), then the bytes.
inline Bytes LengthPrefixed(std::string_view bytes) {
  Bytes out;
  out.reserve(bytes.size() + 4);
  AppendUint32(out, static_cast<uint32_t>(bytes.size()));
  out.append(bytes);
  return out;
}
