// Our reader of BMP files from memory: what the platform's own BMP loader
// takes (the 12-, 40-, 52-, 56-, 108- and 124-byte info headers; 1, 4, 8,
// 16, 24 and 32 bits; uncompressed or bit fields; bottom-up or top-down).
// Compressed (RLE, JPEG, PNG) BMPs are not read.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/pixel_rows.h"

// A decoded picture as the rows of a 32-bit DIB: bottom row first, each row
// 4 x width bytes of blue, green, red, 0.
struct BmpPicture {
  int width = 0;
  int height = 0;
  PixelRows rows;
};

// The most pixels a picture may have; beyond it a file is refused before
// anything is allocated (a cover is far smaller).
inline constexpr std::int64_t kMaxBmpPixels = std::int64_t{1} << 26;

// True and the picture, or false (out untouched) for anything that is not a
// whole, readable BMP file. Reads nothing outside `bytes`.
bool ReadBmpFile(std::string_view bytes, BmpPicture& out);
