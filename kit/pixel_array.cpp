#include "kit/pixel_array.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kit/bmp_reader.h"
#include "kit/dib_bitmap.h"

// The arithmetic below is integer division of non-negative values. Worked in
// double precision and truncated it gives the same numbers (every value is
// far below 2^53, and a correctly rounded quotient never reaches the next
// integer), so the results are those of the original steps.

namespace {

// Source pixels per target pixel, in thousandths, truncated.
std::int64_t StepOf(int source, int target) { return std::int64_t{source} * 1000 / target; }

bool SizesUsable(const ColourArray& source, int sourceWidth, int sourceHeight, int targetWidth, int targetHeight) {
  const std::int64_t n = std::int64_t{sourceWidth} * sourceHeight;
  const std::int64_t m = std::int64_t{targetWidth} * targetHeight;
  // Each size on its own too: -2 x -3 is no image. A target beyond the
  // largest picture the program reads is refused before anything is made:
  // 50000 x 50000 would ask for 10 GB.
  return sourceWidth >= 1 && sourceHeight >= 1 && targetWidth >= 1 && targetHeight >= 1 && n >= 1 && m >= 1 &&
         m <= kMaxBmpPixels && static_cast<std::int64_t>(source.size()) >= n;
}

}  // namespace

bool PixelArray::FromBitmap(DibBitmap& bitmap, ColourArray& colours) const {
  const int width = bitmap.Width(), height = bitmap.Height();
  if (width < 1 || height < 1) return false;
  ColourArray out;
  out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  const auto& section = bitmap.section_;
  if (section && section->width == width && section->height == height) {
    // What GetPixel does before its first read.
    bitmap.RefreshIfStale();
    // Rows are read into a small buffer and appended, so the array is written
    // once rather than zero-filled first.
    std::vector<ColourRef> line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      bitmap.ReadSectionRow(y, line.data());
      out.insert(out.end(), line.begin(), line.end());
    }
  } else {
    // A header that does not describe its section: GetPixel's own answers.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.push_back(bitmap.GetPixel(x, y));
  }
  colours = std::move(out);
  return true;
}

bool PixelArray::ToBitmap(DibBitmap& bitmap, const ColourArray& colours, int width, int height) const {
  const std::int64_t n = std::int64_t{width} * height;
  if (width < 1 || height < 1 || n < 1 || static_cast<std::int64_t>(colours.size()) < n) return false;
  // A picture too large to create is a failure, not an empty success: the
  // caller would otherwise store a thumbnail that holds nothing.
  if (!bitmap.Create(width, height, 24)) return false;
  for (int y = 0; y < height; ++y)
    bitmap.WriteSectionRow(y, colours.data() + static_cast<size_t>(y) * static_cast<size_t>(width));
  // As after SetPixel: the DIB copy catches up on its next use.
  bitmap.stale_ = 1;
  return true;
}

ColourRef PixelArray::At(const ColourArray& colours, int width, int x, int y) const {
  const std::int64_t p = (std::int64_t{y} - 1) * width + x;
  if (colours.empty() || p < 1 || p > static_cast<std::int64_t>(colours.size())) return 0;
  return colours[static_cast<size_t>(p - 1)];
}

void PixelArray::SetAt(ColourArray& colours, int width, int x, int y, ColourRef colour) const {
  const std::int64_t p = (std::int64_t{y} - 1) * width + x;
  if (colours.empty() || p < 1 || p > static_cast<std::int64_t>(colours.size())) return;
  colours[static_cast<size_t>(p - 1)] = colour;
}

bool PixelArray::ResizeNearest(const ColourArray& source, int sourceWidth, int sourceHeight, int targetWidth,
                               int targetHeight, ColourArray& target) const {
  if (!SizesUsable(source, sourceWidth, sourceHeight, targetWidth, targetHeight)) return false;
  ColourArray out(static_cast<size_t>(targetWidth) * static_cast<size_t>(targetHeight), 0);
  const std::int64_t stepX = StepOf(sourceWidth, targetWidth), stepY = StepOf(sourceHeight, targetHeight);
  // The source column of every target column, worked out once.
  std::vector<size_t> column(static_cast<size_t>(targetWidth));
  for (int j = 1; j <= targetWidth; ++j) column[static_cast<size_t>(j - 1)] = static_cast<size_t>(std::max<std::int64_t>(1, j * stepX / 1000));
  size_t at = 0;
  for (int i = 1; i <= targetHeight; ++i) {
    const std::int64_t v = std::max<std::int64_t>(1, i * stepY / 1000);
    const ColourRef* row = source.data() + static_cast<size_t>(v - 1) * static_cast<size_t>(sourceWidth);
    for (int j = 0; j < targetWidth; ++j) out[at++] = row[column[static_cast<size_t>(j)] - 1];
  }
  target = std::move(out);
  return true;
}

bool PixelArray::ResizeNearest(DibBitmap& source, int targetWidth, int targetHeight, ColourArray& target) const {
  const int sourceWidth = source.Width(), sourceHeight = source.Height();
  const auto& section = source.section_;
  if (!section || section->width != sourceWidth || section->height != sourceHeight) {
    // A header that does not describe its section: GetPixel's answers, as
    // FromBitmap gives them.
    ColourArray colours;
    if (!FromBitmap(source, colours)) return false;
    return ResizeNearest(colours, sourceWidth, sourceHeight, targetWidth, targetHeight, target);
  }
  const std::int64_t m = std::int64_t{targetWidth} * targetHeight;
  if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1 || m > kMaxBmpPixels) return false;
  // What GetPixel does before its first read (it leaves the pixels as they are).
  source.RefreshIfStale();
  ColourArray out(static_cast<size_t>(m), 0);
  const std::int64_t stepX = StepOf(sourceWidth, targetWidth), stepY = StepOf(sourceHeight, targetHeight);
  std::vector<int> column(static_cast<size_t>(targetWidth));
  for (int j = 1; j <= targetWidth; ++j)
    column[static_cast<size_t>(j - 1)] = static_cast<int>(std::max<std::int64_t>(1, j * stepX / 1000) - 1);
  const DibBitmap::Section& s = *section;
  size_t at = 0;
  for (int i = 1; i <= targetHeight; ++i) {
    const int y = static_cast<int>(std::max<std::int64_t>(1, i * stepY / 1000) - 1);
    if (s.bitCount == 32) {
      // The loaded cover's depth: blue, green, red, 0 at 4 x the column.
      const std::uint8_t* row = s.bits.data() + static_cast<size_t>(s.height - 1 - y) * static_cast<size_t>(s.stride);
      for (int x : column) {
        const std::uint8_t* p = row + 4 * static_cast<size_t>(x);
        out[at++] = MakeColourRef(p[2], p[1], p[0]);
      }
    } else {
      for (int x : column) out[at++] = source.ReadSection(x, y);
    }
  }
  target = std::move(out);
  return true;
}

bool PixelArray::ResizeSmooth(const ColourArray& source, int sourceWidth, int sourceHeight, int targetWidth,
                              int targetHeight, ColourArray& target) const {
  if (!SizesUsable(source, sourceWidth, sourceHeight, targetWidth, targetHeight)) return false;
  const std::int64_t stepX = StepOf(sourceWidth, targetWidth), stepY = StepOf(sourceHeight, targetHeight);
  const std::int64_t kx = stepX / 1000, ky = stepY / 1000;

  // The sampled columns of target column j: x0 + 1 .. x0 + kx, then xe (all
  // from 1). The same for rows. Appended to `s` as 0-based offsets.
  auto samples = [](std::int64_t step, std::int64_t k, int index, std::vector<size_t>& s) {
    const std::int64_t first = step * (index - 1) / 1000;
    const std::int64_t last = std::max<std::int64_t>(1, step * index / 1000);
    for (std::int64_t n = 1; n <= k; ++n) s.push_back(static_cast<size_t>(first + n - 1));
    s.push_back(static_cast<size_t>(last - 1));
  };
  // Every target column's sampled columns side by side.
  const size_t perColumn = static_cast<size_t>(kx) + 1;
  std::vector<size_t> columns;
  columns.reserve(perColumn * static_cast<size_t>(targetWidth));
  for (int j = 1; j <= targetWidth; ++j) samples(stepX, kx, j, columns);
  // The sums are exact integers, so adding up each column over the sampled
  // rows first and then the sampled columns gives the same totals as pixel
  // by pixel. The columns sampled lie within [low, low + span).
  const auto [lowest, highest] = std::minmax_element(columns.begin(), columns.end());
  const size_t low = *lowest, span = *highest - *lowest + 1;
  for (size_t& c : columns) c -= low;

  const size_t perRow = static_cast<size_t>(ky) + 1;
  const auto count = static_cast<std::uint64_t>(perRow) * perColumn;
  // Up to 257 rows, a column's channel sums fit in 16 bits (255 x 257 =
  // 65535): two neighbouring columns are summed together in two 64-bit
  // words, red and blue of both in one, green (and the unused fourth byte)
  // in the other. More rows, a rare strong reduction, take one sum each.
  const bool packed = perRow <= 257 && std::endian::native == std::endian::little;
  const size_t pairs = (span + 1) / 2;
  std::vector<std::uint64_t> sums(packed ? 2 * pairs : 3 * span);
  std::vector<size_t> rows;
  rows.reserve(perRow);

  ColourArray out;
  out.reserve(static_cast<size_t>(targetWidth) * static_cast<size_t>(targetHeight));
  for (int i = 1; i <= targetHeight; ++i) {
    rows.clear();
    samples(stepY, ky, i, rows);
    std::fill(sums.begin(), sums.end(), 0);
    for (size_t r : rows) {
      const ColourRef* line = source.data() + r * static_cast<size_t>(sourceWidth) + low;
      if (packed) {
        constexpr std::uint64_t kBytes = 0x00FF00FF00FF00FFull;
        std::uint64_t *redBlue = sums.data(), *green = redBlue + pairs;
        size_t p = 0;
        for (; 2 * p + 2 <= span; ++p) {
          std::uint64_t w;
          std::memcpy(&w, line + 2 * p, 8);
          redBlue[p] += w & kBytes;
          green[p] += (w >> 8) & kBytes;
        }
        if (2 * p < span) {
          const std::uint64_t w = static_cast<std::uint32_t>(line[2 * p]);
          redBlue[p] += w & kBytes;
          green[p] += (w >> 8) & kBytes;
        }
      } else {
        std::uint64_t *red = sums.data(), *green = red + span, *blue = green + span;
        for (size_t c = 0; c < span; ++c) {
          const ColourRef colour = line[c];
          red[c] += colour & 0xFF;
          green[c] += (colour >> 8) & 0xFF;
          blue[c] += (colour >> 16) & 0xFF;
        }
      }
    }
    for (size_t j = 0; j < static_cast<size_t>(targetWidth); ++j) {
      const size_t* sampled = columns.data() + j * perColumn;
      // In 64 bits: a huge source shrunk to a few pixels adds more than
      // 2^31 / 255 samples into one.
      std::uint64_t red = 0, green = 0, blue = 0;
      for (size_t n = 0; n < perColumn; ++n) {
        const size_t c = sampled[n];
        if (packed) {
          const unsigned shift = 32 * (c & 1);
          const std::uint64_t redBlue = sums[c >> 1] >> shift;
          red += redBlue & 0xFFFF;
          blue += (redBlue >> 16) & 0xFFFF;
          green += (sums[pairs + (c >> 1)] >> shift) & 0xFFFF;
        } else {
          red += sums[c];
          green += sums[span + c];
          blue += sums[2 * span + c];
        }
      }
      out.push_back(PackColour(static_cast<int>(red / count), static_cast<int>(green / count),
                               static_cast<int>(blue / count)));
    }
  }
  target = std::move(out);
  return true;
}

void SplitColour(ColourRef colour, int& redSum, int& greenSum, int& blueSum, int& count) {
  redSum += colour & 0xFF;
  greenSum += (colour >> 8) & 0xFF;
  blueSum += (colour >> 16) & 0xFF;
  count += 1;
}

ColourRef PackColour(int red, int green, int blue) { return MakeColourRef(red, green, blue); }

const void* AddressOfValue(const void* address) { return address; }
