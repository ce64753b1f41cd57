#include "kit/bmp_reader.h"

#include <bit>
#include <cstring>

namespace {

std::uint32_t U16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One colour channel described by a bit mask, scaled to 0..255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    int width = std::bit_width(m >> shift);
    max = (std::uint64_t{1} << width) - 1;
  }
  std::uint8_t Of(std::uint32_t pixel) const {
    if (max == 0) return 0;
    std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

}  // namespace

bool ReadBmpFile(std::string_view bytes, BmpPicture& out) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::uint64_t size = bytes.size();
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return false;
  const std::uint32_t offBits = U32(data + 10);
  const std::uint32_t headerSize = U32(data + 14);
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124)
    return false;
  if (14 + std::uint64_t{headerSize} > size) return false;

  std::int64_t width, height;
  int bitCount;
  std::uint32_t compression = 0, colourCount = 0;
  const bool core = headerSize == 12;
  if (core) {
    width = U16(data + 18);
    height = U16(data + 20);
    bitCount = static_cast<int>(U16(data + 24));
  } else {
    width = static_cast<std::int32_t>(U32(data + 18));
    height = static_cast<std::int32_t>(U32(data + 22));
    bitCount = static_cast<int>(U16(data + 28));
    compression = U32(data + 30);
    colourCount = U32(data + 46);
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width < 1 || height < 1 || width * height > kMaxBmpPixels) return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return false;
  // Only uncompressed rows, or 16- and 32-bit rows with channel masks.
  const bool bitFields = compression == 3;
  if (compression != 0 && !(bitFields && (bitCount == 16 || bitCount == 32))) return false;

  std::uint64_t tableStart = 14 + std::uint64_t{headerSize};
  Channel red(0x7C00), green(0x03E0), blue(0x001F);
  if (bitCount == 32) red = Channel(0xFF0000), green = Channel(0xFF00), blue = Channel(0xFF);
  if (bitFields) {
    // The masks follow a 40-byte header and are part of the longer ones.
    if (14 + 40 + 12 > size) return false;
    red = Channel(U32(data + 54));
    green = Channel(U32(data + 58));
    blue = Channel(U32(data + 62));
    if (headerSize == 40) tableStart += 12;
  }

  std::vector<std::uint32_t> table;  // blue | green << 8 | red << 16
  if (bitCount <= 8) {
    std::uint64_t entries = std::uint64_t{1} << bitCount;
    if (colourCount != 0 && colourCount < entries) entries = colourCount;
    const int entrySize = core ? 3 : 4;
    if (tableStart + entries * entrySize > size) return false;
    table.resize(entries);
    for (std::uint64_t i = 0; i < entries; ++i) {
      const unsigned char* e = data + tableStart + i * entrySize;
      table[i] = static_cast<std::uint32_t>(e[0]) | (static_cast<std::uint32_t>(e[1]) << 8) |
                 (static_cast<std::uint32_t>(e[2]) << 16);
    }
    tableStart += entries * entrySize;
  }

  // Rows begin where the file header says, unless that points into the
  // headers; then right behind the colour table.
  const std::uint64_t rowsStart = offBits >= 14 + std::uint64_t{headerSize} ? offBits : tableStart;
  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bitCount + 31) >> 5) << 2;
  const std::uint64_t lastRowBytes = (static_cast<std::uint64_t>(width) * bitCount + 7) >> 3;
  // Every row whole; only the last row's padding may be missing.
  if (rowsStart > size || (static_cast<std::uint64_t>(height) - 1) * stride + lastRowBytes > size - rowsStart)
    return false;

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // Rows are decoded straight into the picture's memory, which resize
  // leaves unwritten (PixelRows): it is written once, not zero-filled first.
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  PixelRows rows;
  rows.resize(rowBytes * static_cast<size_t>(h));
  for (int r = 0; r < h; ++r) {  // r counts stored rows of the output, bottom row first
    const int sourceRow = topDown ? h - 1 - r : r;
    const unsigned char* src = data + rowsStart + static_cast<std::uint64_t>(sourceRow) * stride;
    std::uint8_t* dst = rows.data() + static_cast<size_t>(r) * rowBytes;
    switch (bitCount) {
      case 24: {
        int x = 0;
        if constexpr (std::endian::native == std::endian::little) {
          // Four bytes at a time; the last pixel on its own, as its fourth
          // byte may lie past the end of the file.
          for (; x + 1 < w; ++x, src += 3, dst += 4) {
            std::uint32_t px;
            std::memcpy(&px, src, 4);
            px &= 0x00FFFFFF;
            std::memcpy(dst, &px, 4);
          }
        }
        for (; x < w; ++x, src += 3, dst += 4) {
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
          dst[3] = 0;
        }
        break;
      }
      case 32:
        if (!bitFields) {
          if constexpr (std::endian::native == std::endian::little) {
            // Blue, green, red kept, the fourth byte cleared, a word at a time.
            for (int x = 0; x < w; ++x, src += 4, dst += 4) {
              std::uint32_t px;
              std::memcpy(&px, src, 4);
              px &= 0x00FFFFFF;
              std::memcpy(dst, &px, 4);
            }
            break;
          }
          for (int x = 0; x < w; ++x, src += 4, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 0;
          }
          break;
        }
        for (int x = 0; x < w; ++x, src += 4, dst += 4) {
          std::uint32_t px = U32(src);
          dst[0] = blue.Of(px);
          dst[1] = green.Of(px);
          dst[2] = red.Of(px);
          dst[3] = 0;
        }
        break;
      case 16:
        for (int x = 0; x < w; ++x, src += 2, dst += 4) {
          std::uint32_t px = U16(src);
          dst[0] = blue.Of(px);
          dst[1] = green.Of(px);
          dst[2] = red.Of(px);
          dst[3] = 0;
        }
        break;
      default: {  // 1, 4, 8: indices into the table, first pixel in the high bits
        const int perByte = 8 / bitCount;
        const unsigned mask = (1u << bitCount) - 1;
        for (int x = 0; x < w; ++x, dst += 4) {
          unsigned byte = src[x / perByte];
          unsigned index = (byte >> ((perByte - 1 - x % perByte) * bitCount)) & mask;
          std::uint32_t c = index < table.size() ? table[index] : 0;
          dst[0] = static_cast<std::uint8_t>(c);
          dst[1] = static_cast<std::uint8_t>(c >> 8);
          dst[2] = static_cast<std::uint8_t>(c >> 16);
          dst[3] = 0;
        }
        break;
      }
    }
  }
  out.width = w;
  out.height = h;
  out.rows = std::move(rows);
  return true;
}
