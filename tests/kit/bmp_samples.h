// Writes small BMP files in the shapes other programs write them, for the
// tests, the fuzz seeds and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/types.h"
#include "kit/colour_ref.h"

// The defaults give an uncompressed 24-bit file with the bottom row first. The masks count only
// when bitFields is set.
struct BmpShape {
  int headerSize = 40;  // 12, 40, 108 or 124
  int bits = 24;        // 1, 4, 8, 16, 24 or 32
  bool topDown = false;
  bool bitFields = false;  // 16 and 32 bits: channel masks behind the header
  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
  std::vector<ColourRef> palette;  // at 1, 4 and 8 bits; pixels must be in it
};

inline BmpShape Plain(int headerSize, int bits, bool topDown = false) {
  BmpShape s;
  s.headerSize = headerSize;
  s.bits = bits;
  s.topDown = topDown;
  return s;
}
inline BmpShape Masked(int bits, std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  BmpShape s = Plain(40, bits);
  s.bitFields = true;
  s.redMask = red;
  s.greenMask = green;
  s.blueMask = blue;
  return s;
}
// The palette may have at most 2^bits entries, or an index would spill into the neighbouring
// pixel's bits.
inline BmpShape Indexed(int headerSize, int bits, std::vector<ColourRef> palette) {
  BmpShape s = Plain(headerSize, bits);
  s.palette = std::move(palette);
  return s;
}

// `pixels` holds width x height colours, the top row first.
inline Bytes MakeBmp(const BmpShape& shape, int width, int height, const std::vector<ColourRef>& pixels) {
  // Low byte first. Bytes past the fourth are written as zero without shifting, since shifting a
  // 32-bit value by 32 or more is undefined; this lets one call fill 12 bytes.
  auto put = [](Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>(i < 4 ? (v >> (8 * i)) & 0xFF : 0);
  };
  const bool core = shape.headerSize == 12;
  Bytes info;
  put(info, static_cast<std::uint32_t>(shape.headerSize), 4);
  // The 12-byte header has 16-bit sizes and no sign for the row order, so topDown must stay false
  // with it.
  if (core) {
    put(info, static_cast<std::uint32_t>(width), 2);
    put(info, static_cast<std::uint32_t>(height), 2);
    put(info, 1, 2);
    put(info, static_cast<std::uint32_t>(shape.bits), 2);
  } else {
    put(info, static_cast<std::uint32_t>(width), 4);
    // A negative height marks a file whose top row comes first: -5 is stored as 0xFFFFFFFB.
    put(info, static_cast<std::uint32_t>(shape.topDown ? -height : height), 4);
    put(info, 1, 2);
    put(info, static_cast<std::uint32_t>(shape.bits), 2);
    put(info, shape.bitFields ? 3 : 0, 4);
    put(info, 0, 4 * 3);
    put(info, static_cast<std::uint32_t>(shape.palette.size()), 4);
    put(info, 0, 4);
    // Behind a 40-byte header the masks make the block 52 bytes long. In the longer headers bytes
    // 40 to 51 are the mask fields themselves, and the zeros below fill up the rest.
    if (shape.bitFields) {
      put(info, shape.redMask, 4);
      put(info, shape.greenMask, 4);
      put(info, shape.blueMask, 4);
    }
    while (static_cast<int>(info.size()) < shape.headerSize) info += '\0';
  }
  std::vector<ColourRef> table = shape.palette;
  if (core && shape.bits <= 8) table.resize(size_t{1} << shape.bits, 0);  // no count field: a whole table
  for (ColourRef c : table) {
    put(info, static_cast<std::uint32_t>(BlueOf(c)), 1);
    put(info, static_cast<std::uint32_t>(GreenOf(c)), 1);
    put(info, static_cast<std::uint32_t>(RedOf(c)), 1);
    if (!core) put(info, 0, 1);
  }
  // Scales 0..255 to the width of the mask, rounded. Red 200 under 0xF800 has shift 11 and max 31:
  // (200 * 31 + 127) / 255 = 24, stored as 0xC000. An empty mask returns early because
  // __builtin_ctz(0) is undefined.
  auto channel = [](std::uint32_t mask, int value) -> std::uint32_t {
    if (mask == 0) return 0;
    int shift = __builtin_ctz(mask);
    std::uint32_t max = mask >> shift;
    return ((static_cast<std::uint32_t>(value) * max + 127) / 255) << shift;
  };
  // Rows are filled up to 4 bytes: 7 pixels at 24 bits are 168 bits, so 24 bytes with 3 of
  // padding.
  const int stride = ((width * shape.bits + 31) / 32) * 4;
  Bytes rows;
  for (int r = 0; r < height; ++r) {
    const int y = shape.topDown ? r : height - 1 - r;
    Bytes row(static_cast<size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) {
      const ColourRef c = pixels[static_cast<size_t>(y * width + x)];
      if (shape.bits <= 8) {
        unsigned index = 0;
        // The search runs to the end, so of equal entries the last one counts: a table of 256
        // equal colours gives index 255. A colour outside the table would become 0.
        for (size_t i = 0; i < shape.palette.size(); ++i)
          if (shape.palette[i] == c) index = static_cast<unsigned>(i);
        // The leftmost pixel takes the highest bits: at 4 bits x = 0 is shifted by 4 and x = 1 by
        // 0.
        const int perByte = 8 / shape.bits;
        row[static_cast<size_t>(x / perByte)] =
            static_cast<char>(row[static_cast<size_t>(x / perByte)] | (index << ((perByte - 1 - x % perByte) * shape.bits)));
      } else if (shape.bits == 24) {
        row[static_cast<size_t>(3 * x)] = static_cast<char>(BlueOf(c));
        row[static_cast<size_t>(3 * x + 1)] = static_cast<char>(GreenOf(c));
        row[static_cast<size_t>(3 * x + 2)] = static_cast<char>(RedOf(c));
      } else {
        std::uint32_t rm = shape.redMask, gm = shape.greenMask, bm = shape.blueMask;
        // Without masks 16 bits means 5-5-5 with the top bit unused.
        if (!shape.bitFields) {
          rm = shape.bits == 16 ? 0x7C00 : 0xFF0000;
          gm = shape.bits == 16 ? 0x03E0 : 0xFF00;
          bm = shape.bits == 16 ? 0x001F : 0xFF;
        }
        std::uint32_t v = channel(rm, RedOf(c)) | channel(gm, GreenOf(c)) | channel(bm, BlueOf(c));
        Bytes px;
        put(px, v, shape.bits / 8);
        row.replace(static_cast<size_t>(x * shape.bits / 8), px.size(), px);
      }
    }
    rows += row;
  }
  Bytes file = "BM";
  put(file, static_cast<std::uint32_t>(14 + info.size() + rows.size()), 4);
  put(file, 0, 4);
  put(file, static_cast<std::uint32_t>(14 + info.size()), 4);
  return file + info + rows;
}

// A picture whose every pixel differs from its neighbours.
inline std::vector<ColourRef> PatternPixels(int width, int height) {
  // Filled row by row from the top, so (x, y) lies at y * width + x, the place where MakeBmp reads
  // it.
  std::vector<ColourRef> p;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.push_back(MakeColourRef(x * 37 + y, y * 53 + x * 3, (x * y * 7) ^ 0x5A));
  return p;
}
