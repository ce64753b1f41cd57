#include "kit/pixel_array.h"

#include <algorithm>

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
  // Each size on its own too: -2 x -3 is no image.
  return sourceWidth >= 1 && sourceHeight >= 1 && targetWidth >= 1 && targetHeight >= 1 && n >= 1 && m >= 1 &&
         static_cast<std::int64_t>(source.size()) >= n;
}

}  // namespace

bool PixelArray::FromBitmap(DibBitmap& bitmap, ColourArray& colours) const {
  const int width = bitmap.Width(), height = bitmap.Height();
  if (width < 1 || height < 1) return false;
  ColourArray out;
  out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(bitmap.GetPixel(x, y));
  colours = std::move(out);
  return true;
}

bool PixelArray::ToBitmap(DibBitmap& bitmap, const ColourArray& colours, int width, int height) const {
  const std::int64_t n = std::int64_t{width} * height;
  if (width < 1 || height < 1 || n < 1 || static_cast<std::int64_t>(colours.size()) < n) return false;
  bitmap.Create(width, height, 24);
  size_t at = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, colours[at++]);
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

bool PixelArray::ResizeSmooth(const ColourArray& source, int sourceWidth, int sourceHeight, int targetWidth,
                              int targetHeight, ColourArray& target) const {
  if (!SizesUsable(source, sourceWidth, sourceHeight, targetWidth, targetHeight)) return false;
  ColourArray out(static_cast<size_t>(targetWidth) * static_cast<size_t>(targetHeight), 0);
  const std::int64_t stepX = StepOf(sourceWidth, targetWidth), stepY = StepOf(sourceHeight, targetHeight);
  const std::int64_t kx = stepX / 1000, ky = stepY / 1000;

  // The sampled columns of target column j: x0 + 1 .. x0 + kx, then xe (all
  // from 1). The same for rows.
  auto samples = [](std::int64_t step, std::int64_t k, int index) {
    std::vector<std::int64_t> s;
    const std::int64_t first = step * (index - 1) / 1000;
    const std::int64_t last = std::max<std::int64_t>(1, step * index / 1000);
    for (std::int64_t n = 1; n <= k; ++n) s.push_back(first + n);
    s.push_back(last);
    return s;
  };
  // Every target column's sampled columns, as 0-based offsets, side by side.
  const size_t perColumn = static_cast<size_t>(kx) + 1;
  std::vector<size_t> columns;
  columns.reserve(perColumn * static_cast<size_t>(targetWidth));
  for (int j = 1; j <= targetWidth; ++j)
    for (std::int64_t c : samples(stepX, kx, j)) columns.push_back(static_cast<size_t>(c - 1));

  size_t at = 0;
  for (int i = 1; i <= targetHeight; ++i) {
    const std::vector<std::int64_t> rows = samples(stepY, ky, i);
    for (size_t j = 0; j < static_cast<size_t>(targetWidth); ++j) {
      const size_t* sampled = columns.data() + j * perColumn;
      // SplitColour's sums, kept in 64 bits: a huge source shrunk to a few
      // pixels adds more than 2^31 / 255 samples into one.
      std::int64_t red = 0, green = 0, blue = 0, count = 0;
      for (std::int64_t r : rows) {
        const ColourRef* line = source.data() + static_cast<size_t>(r - 1) * static_cast<size_t>(sourceWidth);
        for (size_t n = 0; n < perColumn; ++n) {
          const ColourRef colour = line[sampled[n]];
          red += colour & 0xFF;
          green += (colour >> 8) & 0xFF;
          blue += (colour >> 16) & 0xFF;
        }
        count += static_cast<std::int64_t>(perColumn);
      }
      out[at++] = PackColour(static_cast<int>(red / count), static_cast<int>(green / count),
                             static_cast<int>(blue / count));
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
