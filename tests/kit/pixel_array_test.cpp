/*
 * Checks the pixel array: nearest and averaging resizes, access by column and row, colour packing,
 * and transfers to and from a bitmap. Coordinates count from 1 and arrays run row by row from the
 * top, so pixel (x, y) sits at (y - 1) * width + x - 1. Small cases with worked results come
 * first; the Reference functions then restate the resize rules plainly, and larger inputs must
 * match them exactly. Refused calls must leave their target as it was. The last test runs the
 * whole chain from a loaded picture to thumbnail bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "kit/dib_bitmap.h"
#include "kit/pixel_array.h"
#include "tests/kit/bmp_samples.h"

namespace {

// A source whose every colour names its own column and row (both from 1).
ColourArray Numbered(int width, int height) {
  ColourArray a;
  for (int y = 1; y <= height; ++y)
    for (int x = 1; x <= width; ++x) a.push_back(y * 1000 + x);
  return a;
}
int ColumnOf(ColourRef c) { return c % 1000; }
int RowOf(ColourRef c) { return c / 1000; }

TEST(PixelArrayResizeNearest, SourceColumnsAndRows) {
  struct Case {
    int srcW, srcH, dstW, dstH;
    std::vector<int> firstColumns;  // source columns of target columns 1, 2, ...
    std::vector<int> lastColumns;   // ... and of the last target columns
    std::vector<int> firstRows;
  };
  // The step is source size * 1000 / target size, rounded down, and target column j reads source
  // column j * step / 1000, but at least 1. For 200 to 144 the step is 1388, so columns 1, 2 and 3
  // read 1, 2 (2776) and 4 (4164). For 3 to 7 it is 428: the first two products fall below 1000
  // and are raised to column 1, and column 7 reads 2 (2996), so source column 3 is not used.
  const Case cases[] = {
      {200, 150, 144, 108, {1, 2, 4, 5, 6}, {197, 198, 199}, {1, 2, 4, 5, 6}},
      {3, 1, 7, 1, {1, 1, 1, 1, 2, 2, 2}, {}, {1}},
      {2, 2, 4, 4, {1, 1, 1, 2}, {}, {1, 1, 1, 2}},
      {10, 1, 3, 1, {3, 6, 9}, {}, {1}},
      {4, 3, 4, 3, {1, 2, 3, 4}, {}, {1, 2, 3}},
  };
  PixelArray pa;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH);
    ColourArray target;
    ASSERT_TRUE(pa.ResizeNearest(Numbered(c.srcW, c.srcH), c.srcW, c.srcH, c.dstW, c.dstH, target));
    ASSERT_EQ(target.size(), static_cast<size_t>(c.dstW * c.dstH));
    for (size_t j = 0; j < c.firstColumns.size(); ++j) EXPECT_EQ(ColumnOf(target[j]), c.firstColumns[j]) << j;
    // Counts back from the end of the first target row: with width 144 and three entries, j = 0 is
    // index 141, which is target column 142.
    for (size_t j = 0; j < c.lastColumns.size(); ++j)
      EXPECT_EQ(ColumnOf(target[static_cast<size_t>(c.dstW) - c.lastColumns.size() + j]), c.lastColumns[j]);
    for (size_t i = 0; i < c.firstRows.size(); ++i)
      EXPECT_EQ(RowOf(target[i * static_cast<size_t>(c.dstW)]), c.firstRows[i]) << i;
  }
  // 200 x 150 to 144 x 108: the last target pixel is source (199, 149); column
  // 200 and row 150 are never taken.
  ColourArray target;
  ASSERT_TRUE(pa.ResizeNearest(Numbered(200, 150), 200, 150, 144, 108, target));
  EXPECT_EQ(target.back(), 149 * 1000 + 199);
  for (ColourRef c : target) ASSERT_TRUE(ColumnOf(c) != 200 && RowOf(c) != 150);
  // Equal sizes copy.
  ASSERT_TRUE(pa.ResizeNearest(Numbered(5, 4), 5, 4, 5, 4, target));
  EXPECT_EQ(target, Numbered(5, 4));
}

TEST(PixelArrayResizeSmooth, Averages) {
  const ColourRef red = MakeColourRef(255, 0, 0), green = MakeColourRef(0, 255, 0), blue = MakeColourRef(0, 0, 255),
                  white = MakeColourRef(255, 255, 255);
  PixelArray pa;
  ColourArray target;
  // Nine samples: top-left once, top-right and bottom-left twice, bottom-right four times.
  ASSERT_TRUE(pa.ResizeSmooth({red, green, blue, white}, 2, 2, 1, 1, target));
  EXPECT_EQ(target, ColourArray{MakeColourRef(141, 170, 170)});

  // 3 x 3 to 2 x 2: each target pixel is the mean of the listed source pixels
  // (column, row from 1).
  ColourArray source;
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x) source.push_back(MakeColourRef(x * 40 + y, y * 70 + x, x * y * 20));
  // Divides with truncation as the resize does; rounding to nearest would differ by one in some
  // channels.
  auto mean = [&](std::vector<std::pair<int, int>> pixels) {
    int r = 0, g = 0, b = 0;
    for (auto [x, y] : pixels) {
      const ColourRef c = source[static_cast<size_t>((y - 1) * 3 + x - 1)];
      r += RedOf(c), g += GreenOf(c), b += BlueOf(c);
    }
    const int n = static_cast<int>(pixels.size());
    return MakeColourRef(r / n, g / n, b / n);
  };
  // The step is 1500: target position 1 samples source 1 twice, and position 2 samples 2 and 3.
  // Samples that repeat equally often do not shift the mean, so each source pixel is listed once
  // below.
  ASSERT_TRUE(pa.ResizeSmooth(source, 3, 3, 2, 2, target));
  EXPECT_EQ(target[0], mean({{1, 1}}));
  EXPECT_EQ(target[1], mean({{2, 1}, {3, 1}}));
  EXPECT_EQ(target[2], mean({{1, 2}, {1, 3}}));
  EXPECT_EQ(target[3], mean({{2, 2}, {2, 3}, {3, 2}, {3, 3}}));

  // Enlarging takes one sample, source (xe, ye).
  const ColourArray small = {red, green, blue, white};
  // The step is 500, so no whole source pixel fits in it and just the end position is left: 1, 1,
  // 1, 2 for target positions 1 to 4.
  ASSERT_TRUE(pa.ResizeSmooth(small, 2, 2, 4, 4, target));
  EXPECT_EQ(target.front(), red);
  EXPECT_EQ(target.back(), white);
  EXPECT_EQ(target[3], green);   // target (4, 1): source (2, 1)
  EXPECT_EQ(target[12], blue);   // target (1, 4): source (1, 2)
}

TEST(PixelArrayResize, RefusedSizesKeepTheTarget) {
  struct Case {
    ColourArray source;
    int srcW, srcH, dstW, dstH;
  };
  // The two negative pairs have positive products, 9 and 4, so a check on the product alone would
  // let them through; the sign of each side matters. The 3 x 4 case claims 12 pixels but brings 9.
  const Case cases[] = {
      {Numbered(5, 1), 0, 5, 2, 2},  {Numbered(3, 3), 3, 4, 2, 2}, {Numbered(3, 3), 3, 3, 3, 0},
      {Numbered(3, 3), -3, -3, 2, 2}, {Numbered(3, 3), 3, 3, -2, -2}, {{}, 1, 1, 1, 1},
  };
  PixelArray pa;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH);
    ColourArray target = {7, 7};
    EXPECT_FALSE(pa.ResizeNearest(c.source, c.srcW, c.srcH, c.dstW, c.dstH, target));
    EXPECT_FALSE(pa.ResizeSmooth(c.source, c.srcW, c.srcH, c.dstW, c.dstH, target));
    EXPECT_EQ(target, (ColourArray{7, 7}));
  }
}

// A target beyond the largest picture the program reads (2^26 pixels) is
// refused before anything is made, whatever the source.
TEST(PixelArrayResize, TargetsPastThePictureLimitAreRefused) {
  // 8193 x 8192 is just 8192 pixels over the limit. 46341 squared is 2147488281, past the largest
  // 32-bit signed integer, so the product must be formed in a wider type or it could wrap and look
  // small. The 300 x 200 case shows that ordinary enlarging still works.
  const struct {
    int width, height;
    bool made;
  } cases[] = {{8193, 8192, false}, {1, (1 << 26) + 1, false}, {46341, 46341, false}, {2147483647, 2147483647, false},
               {300, 200, true}};
  PixelArray pa;
  const ColourArray source = Numbered(4, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    for (bool smooth : {false, true}) {
      ColourArray target = {7, 8};
      const bool made = smooth ? pa.ResizeSmooth(source, 4, 3, c.width, c.height, target)
                               : pa.ResizeNearest(source, 4, 3, c.width, c.height, target);
      EXPECT_EQ(made, c.made);
      // A refused target still has its two starting entries. The cast comes before the
      // multiplication so that the product is formed as size_t.
      EXPECT_EQ(target.size(), c.made ? static_cast<size_t>(c.width) * c.height : 2u);
    }
  }
}

TEST(PixelArrayAccess, AtSetAtAndColours) {
  PixelArray pa;
  ColourArray a = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(pa.At(a, 4, 1, 2), 5);
  EXPECT_EQ(pa.At(a, 4, 4, 2), 8);
  // These give indexes 8, -1, -2 and -4 in an array of eight, all outside it, and reading there
  // yields 0.
  for (auto [x, y] : {std::pair{1, 3}, {0, 1}, {-5, 2}, {1, 0}}) EXPECT_EQ(pa.At(a, 4, x, y), 0) << x << "," << y;
  EXPECT_EQ(pa.At({}, 4, 1, 1), 0);
  // Only this write lands, at index (2 - 1) * 4 + 2 - 1 = 5; the next two fall outside and must
  // neither change nor grow the array.
  pa.SetAt(a, 4, 2, 2, 99);
  pa.SetAt(a, 4, 1, 3, 99);
  pa.SetAt(a, 4, 0, 1, 99);
  EXPECT_EQ(a, (ColourArray{1, 2, 3, 4, 5, 99, 7, 8}));

  // Red is the lowest byte, then green, then blue: 1 + 2 * 256 + 3 * 65536 = 197121. Each channel
  // keeps just its low eight bits, so 257 becomes 1 and -1 becomes 255.
  EXPECT_EQ(PackColour(255, 0, 0), 255);
  EXPECT_EQ(PackColour(1, 2, 3), 197121);
  EXPECT_EQ(PackColour(257, 256 + 2, -1), MakeColourRef(1, 2, 255));
  int r = 1, g = 2, b = 3, n = 4;
  // SplitColour adds to its arguments instead of setting them and raises the last one by 1, which
  // suits a running sum with its sample count. A caller must therefore set all four before the
  // first call.
  SplitColour(PackColour(10, 20, 30), r, g, b, n);
  EXPECT_EQ((std::vector<int>{r, g, b, n}), (std::vector<int>{11, 22, 33, 5}));
  int value = 0;
  EXPECT_EQ(AddressOfValue(&value), &value);
}

TEST(PixelArrayBitmap, RoundTripAndRefusals) {
  PixelArray pa;
  const std::vector<ColourRef> pixels = PatternPixels(5, 3);
  DibBitmap loaded;
  ASSERT_TRUE(loaded.LoadFromImageBytes(MakeBmp(Plain(40, 24), 5, 3, pixels)));
  ColourArray colours;
  ASSERT_TRUE(pa.FromBitmap(loaded, colours));
  EXPECT_EQ(colours, ColourArray(pixels.begin(), pixels.end()));

  DibBitmap out;
  // The bitmap starts at 1 x 1, so the round trip passes only if ToBitmap gives it the size of the
  // new picture.
  ASSERT_TRUE(out.Create(1, 1, 24));
  ASSERT_TRUE(pa.ToBitmap(out, colours, 5, 3));
  EXPECT_EQ(out.BitCount(), 24);
  ColourArray again;
  ASSERT_TRUE(pa.FromBitmap(out, again));
  EXPECT_EQ(again, colours);

  DibBitmap empty;
  ColourArray kept = {4, 4};
  EXPECT_FALSE(pa.FromBitmap(empty, kept));
  EXPECT_EQ(kept, (ColourArray{4, 4}));
  // The file bytes are taken before the refused calls, so the last comparison covers pixels and
  // headers alike. The 15 colours do not fill 5 x 4, which needs 20.
  const Bytes before = out.ToBmpFile();
  EXPECT_FALSE(pa.ToBitmap(out, {}, 1, 1));
  EXPECT_FALSE(pa.ToBitmap(out, colours, 5, 4));
  EXPECT_FALSE(pa.ToBitmap(out, colours, 0, 3));
  EXPECT_EQ(out.ToBmpFile(), before);
}

// The resizes and the bitmap transfers against a plain per-pixel reading of
// their rules, for odd sizes and every depth a bitmap can have: the fast row
// loops must give exactly these colours and bytes.
ColourArray ReferenceNearest(const ColourArray& s, int sw, int sh, int tw, int th) {
  // Steps are thousandths of a pixel, rounded down, so index * step / 1000 cannot pass the
  // source's last row or column. The raise to 1 covers enlarging, where the first products round
  // to 0. Working in 64 bits keeps size * 1000 from overflowing.
  const std::int64_t stepX = std::int64_t{sw} * 1000 / tw, stepY = std::int64_t{sh} * 1000 / th;
  ColourArray out;
  for (int i = 1; i <= th; ++i)
    for (int j = 1; j <= tw; ++j) {
      const std::int64_t u = std::max<std::int64_t>(1, j * stepX / 1000), v = std::max<std::int64_t>(1, i * stepY / 1000);
      out.push_back(s[static_cast<size_t>((v - 1) * sw + u - 1)]);
    }
  return out;
}

ColourArray ReferenceSmooth(const ColourArray& s, int sw, int sh, int tw, int th) {
  const std::int64_t stepX = std::int64_t{sw} * 1000 / tw, stepY = std::int64_t{sh} * 1000 / th;
  // Lists the source positions for one target position: every whole pixel of the step, then the
  // end position, which may repeat one of them. For 7 to 3 the step is 2333, giving 1, 2, 2, then
  // 3, 4, 4, then 5, 6, 6. Repeats are kept because they weigh in the average, and no position
  // passes step * index / 1000, so all stay inside the source.
  auto sampled = [](std::int64_t step, int index) {
    std::vector<std::int64_t> list;
    for (std::int64_t n = 1; n <= step / 1000; ++n) list.push_back(step * (index - 1) / 1000 + n);
    list.push_back(std::max<std::int64_t>(1, step * index / 1000));
    return list;
  };
  ColourArray out;
  for (int i = 1; i <= th; ++i)
    for (int j = 1; j <= tw; ++j) {
      std::int64_t r = 0, g = 0, b = 0, n = 0;
      for (std::int64_t y : sampled(stepY, i))
        for (std::int64_t x : sampled(stepX, j)) {
          const ColourRef c = s[static_cast<size_t>((y - 1) * sw + x - 1)];
          r += RedOf(c), g += GreenOf(c), b += BlueOf(c), ++n;
        }
      out.push_back(MakeColourRef(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)));
    }
  return out;
}

// Colours in every byte, the unused top byte too.
ColourArray Noise(int width, int height) {
  ColourArray a;
  // The fixed seed makes each run use the same colours, and unsigned arithmetic makes the wrap at
  // 32 bits well defined.
  std::uint32_t state = 12345;
  for (int i = 0; i < width * height; ++i) {
    state = state * 1103515245u + 12345u;
    a.push_back(static_cast<ColourRef>(state ^ (state >> 15)));
  }
  return a;
}

TEST(PixelArrayReference, ResizesMatchTheirRules) {
  struct Case {
    int srcW, srcH, dstW, dstH;
  };
  // The tall sources strain the sums: 1 x 9000 to 1 x 1 takes 2 column and 9001 row samples, 18002
  // in all, which at 255 each come to 4590510 in a channel. 2 x 3000 to 3 x 2 enlarges one axis
  // while shrinking the other.
  const Case cases[] = {{600, 800, 144, 108}, {7, 5, 3, 2},   {5, 7, 11, 13}, {1, 1, 4, 3},   {13, 1, 1, 1},
                        {9, 9, 9, 9},         {33, 17, 8, 5}, {2, 301, 1, 3}, {3, 768, 2, 3}, {3, 771, 2, 3}, {2, 3000, 3, 2}, {1, 9000, 1, 1}};
  PixelArray pa;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH);
    // All bits set: the largest sums, and a top byte that must not count.
    for (const ColourArray& source : {Noise(c.srcW, c.srcH), ColourArray(size_t(c.srcW) * size_t(c.srcH), -1)}) {
      ColourArray target;
      ASSERT_TRUE(pa.ResizeNearest(source, c.srcW, c.srcH, c.dstW, c.dstH, target));
      // The nearest resize copies each value whole, so the top byte must come through unchanged;
      // the smooth one reads just the three channels.
      EXPECT_EQ(target, ReferenceNearest(source, c.srcW, c.srcH, c.dstW, c.dstH));
      ASSERT_TRUE(pa.ResizeSmooth(source, c.srcW, c.srcH, c.dstW, c.dstH, target));
      EXPECT_EQ(target, ReferenceSmooth(source, c.srcW, c.srcH, c.dstW, c.dstH));
    }
  }
}

TEST(PixelArrayReference, BitmapTransfersMatchGetPixelAndSetPixel) {
  PixelArray pa;
  for (int bits : {1, 4, 8, 16, 24, 32})
    for (auto [width, height] : {std::pair{1, 1}, {3, 2}, {7, 5}, {33, 3}}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << width << "x" << height);
      const ColourArray colours = Noise(width, height);
      // SetPixel leaves the DIB copy stale; reading must bring it up to date
      // just as GetPixel does.
      DibBitmap picture;
      ASSERT_TRUE(picture.Create(width, height, bits));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.SetPixel(x, y, colours[static_cast<size_t>(y * width + x)]);
      // The copy is taken before either bitmap is read, so both start in the same state. Expected
      // colours come from its GetPixel and not from the noise, because low depths cannot hold
      // those colours.
      DibBitmap byPixel = picture.Copy();
      ColourArray expected;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) expected.push_back(byPixel.GetPixel(x, y));
      ColourArray read;
      ASSERT_TRUE(pa.FromBitmap(picture, read));
      EXPECT_EQ(read, expected);
      // Reading may update the DIB copy, so the state left behind must match as well as the
      // colours.
      EXPECT_EQ(picture.Stale(), byPixel.Stale());
      EXPECT_EQ(picture.DibBytes(), byPixel.DibBytes());

      DibBitmap written, reference;
      ASSERT_TRUE(written.Create(2, 2, bits));
      ASSERT_TRUE(pa.ToBitmap(written, colours, width, height));
      // The reference has 24 bits whatever depth the written bitmap started with: ToBitmap
      // replaces the old depth along with the size.
      ASSERT_TRUE(reference.Create(width, height, 24));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) reference.SetPixel(x, y, colours[static_cast<size_t>(y * width + x)]);
      EXPECT_EQ(written.Stale(), reference.Stale());
      EXPECT_EQ(written.DibBytes(), reference.DibBytes());
      EXPECT_EQ(written.ToBmpFile(), reference.ToBmpFile());
    }
  // A loaded picture (32 bits, from every file depth) reads as its pixels.
  for (int bits : {16, 24, 32}) {
    SCOPED_TRACE(bits);
    DibBitmap loaded;
    ASSERT_TRUE(loaded.LoadFromImageBytes(MakeBmp(Plain(40, bits), 7, 3, PatternPixels(7, 3))));
    // The expected colours are read back from the loaded bitmap, since a 16-bit file cannot carry
    // full 24-bit colours.
    ColourArray expected, read;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) expected.push_back(loaded.GetPixel(x, y));
    ASSERT_TRUE(pa.FromBitmap(loaded, read));
    EXPECT_EQ(read, expected);
  }
}

TEST(PixelArrayBitmap, APictureTooLargeToCreateIsAFailure) {
  // One pixel a row takes a whole 4-byte word, so 2^26 + 1 rows are the
  // smallest picture just past what a bitmap may hold (2^28 pixel bytes).
  constexpr int kRows = (1 << 26) + 1;
  PixelArray pa;
  // The array has exactly as many colours as the picture needs, so the refusal cannot come from a
  // mismatch in count.
  const ColourArray colours(static_cast<size_t>(kRows), 0x123456);
  DibBitmap out;
  EXPECT_FALSE(pa.ToBitmap(out, colours, 1, kRows));
  EXPECT_EQ(out.Width(), 0);
}

// The bookshelf's road: a cover to a 144 x 108 thumbnail.
TEST(PixelArrayBitmap, ThumbnailRoad) {
  const std::vector<ColourRef> pixels = PatternPixels(200, 150);
  DibBitmap dib;
  ASSERT_TRUE(dib.LoadFromImageBytes(MakeBmp(Plain(40, 24), 200, 150, pixels)));
  PixelArray pa;
  ColourArray colours, scaled;
  ASSERT_TRUE(pa.FromBitmap(dib, colours));
  ASSERT_TRUE(pa.ResizeNearest(colours, dib.Width(), dib.Height(), 144, 108, scaled));
  // Replacing the cover is harmless at this point: its pixels are already in the array, and its
  // width and height were read for the resize above.
  ASSERT_TRUE(dib.Create(1, 1, 24));
  ASSERT_TRUE(pa.ToBitmap(dib, scaled, 144, 108));
  const Bytes thumbnail = dib.ToBmpFile();
  // A row takes 144 * 3 = 432 bytes, a multiple of 4, so it has no padding: 54 header bytes + 432
  // * 108 = 46710.
  ASSERT_EQ(thumbnail.size(), 46710u);
  // Bottom-right pixel of the thumbnail: first stored row, last pixel.
  const ColourRef corner = pixels[148 * 200 + 198];
  EXPECT_EQ(thumbnail.substr(54 + 143 * 3, 3),
            Bytes({static_cast<char>(BlueOf(corner)), static_cast<char>(GreenOf(corner)), static_cast<char>(RedOf(corner))}));
}

}  // namespace
