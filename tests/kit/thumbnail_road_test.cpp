// The bookshelf's thumbnail road, cover bytes to a 24-bit BMP, held to the
// bytes it gave before the road stopped copying whole pictures. The sums
// below were taken from the road that read every pixel into a colour array
// and kept a full DIB copy of the cover; today's road (the copy's rows
// deferred, the resize reading the bitmap in place) and the array road must
// both still give them, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <QImage>

#include "books/bookshelf.h"
#include "kit/dib_bitmap.h"
#include "kit/picture_decoder.h"
#include "kit/pixel_array.h"
#include "tests/kit/bmp_samples.h"

namespace {

std::uint64_t Fnv1a(const Bytes& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

Bytes Fixture(const char* name) {
  const char* root = std::getenv("QV_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/tests/kit/covers/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Step 1 as it was: the decoded picture through a bitmap to BMP bytes.
Bytes AsBmp(const Bytes& picture) {
  DibBitmap dib;
  dib.LoadFromHbitmap(DecodePicture(picture));
  return dib.ToBmpFile();
}

// Steps 2 to 6, through the colour array as the road always went, or with
// the resize reading the loaded bitmap in place.
Bytes Road(const Bytes& bmp, int width, int height, bool inPlace) {
  DibBitmap dib;
  PixelArray pa;
  ColourArray colours, scaled;
  dib.LoadFromImageBytes(bmp);
  if (inPlace) {
    pa.ResizeNearest(dib, width, height, scaled);
  } else {
    pa.FromBitmap(dib, colours);
    pa.ResizeNearest(colours, dib.Width(), dib.Height(), width, height, scaled);
  }
  dib.Create(1, 1, 24);
  pa.ToBitmap(dib, scaled, width, height);
  return dib.ToBmpFile();
}

std::vector<ColourRef> Palette200() {
  std::vector<ColourRef> p;
  for (int i = 0; i < 200; ++i) p.push_back(MakeColourRef(i, (i * 7) & 0xFF, 255 - i));
  return p;
}

Bytes Cover(const std::string& kind) {
  const int w = 150, h = 190;
  if (kind == "png") return Fixture("cover.png");
  if (kind == "jpeg") return Fixture("cover.jpg");
  const bool topDown = kind.find("top-down") != std::string::npos;
  if (kind.rfind("bmp8", 0) == 0) {
    BmpShape shape = Indexed(40, 8, Palette200());
    shape.topDown = topDown;
    std::vector<ColourRef> pixels = PatternPixels(w, h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = shape.palette[(i * 13 + i / w) % shape.palette.size()];
    return MakeBmp(shape, w, h, pixels);
  }
  const int bits = kind.rfind("bmp24", 0) == 0 ? 24 : 32;
  return MakeBmp(Plain(40, bits, topDown), w, h, PatternPixels(w, h));
}

TEST(ThumbnailRoad, BytesStayTheSame) {
  struct Case {
    const char* cover;
    int width, height;
    bool decoded;  // through step 1, or the cover's own BMP bytes straight into step 2
    std::uint64_t sum;
  };
  const Case cases[] = {
      {"png", 144, 108, true, 0xdef2d6898021c7efull},         {"png", 100, 75, true, 0xc76eb3454c467f8eull},
      {"jpeg", 144, 108, true, 0x653db5b912a45611ull},        {"jpeg", 100, 75, true, 0x7d0299d262a29cb0ull},
      {"bmp8", 144, 108, true, 0x14333cabfecc8df5ull},        {"bmp8 top-down", 144, 108, true, 0x14333cabfecc8df5ull},
      {"bmp24", 144, 108, true, 0x18b0e98a55d230fcull},       {"bmp24 top-down", 100, 75, true, 0x0abc231e2b153630ull},
      {"bmp32", 144, 108, true, 0x18b0e98a55d230fcull},       {"bmp32 top-down", 100, 75, true, 0x0abc231e2b153630ull},
      {"bmp8", 100, 75, false, 0xf03d37ba51e28dacull},        {"bmp8 top-down", 144, 108, false, 0x14333cabfecc8df5ull},
      {"bmp24", 144, 108, false, 0x18b0e98a55d230fcull},      {"bmp24 top-down", 144, 108, false, 0x18b0e98a55d230fcull},
      {"bmp32", 100, 75, false, 0x0abc231e2b153630ull},       {"bmp32 top-down", 144, 108, false, 0x18b0e98a55d230fcull},
      {"bmp24", 300, 400, true, 0x67606c1da0f2f1b6ull},  // an enlargement
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cover << " to " << c.width << "x" << c.height << (c.decoded ? "" : " raw"));
    const Bytes cover = Cover(c.cover);
    ASSERT_GT(cover.size(), 100u);
    const Bytes bmp = c.decoded ? AsBmp(cover) : cover;
    // Step 1 decoded straight into the file gives the same file.
    if (c.decoded) {
      EXPECT_EQ(DecodePictureAsBmp(cover), bmp);
    }
    const Bytes old = Road(bmp, c.width, c.height, false);
    ASSERT_EQ(old.size(), 54 + static_cast<size_t>(DibBitmap::RowBytesForBits(c.width * 24)) * c.height);
    EXPECT_EQ(Fnv1a(old), c.sum);
    EXPECT_EQ(Road(bmp, c.width, c.height, true), old);
    // The shelf's own routine, whole, from the picture's bytes.
    if (c.decoded) {
      EXPECT_EQ(MakeCoverThumbnail(cover, c.width, c.height), old);
    }
  }
  // A cover that does not decode gives the same bytes from either step 1
  // (an empty bitmap's file), and then the 1 x 1 bitmap on both roads.
  for (const Bytes& bad : {Bytes("not a picture"), Bytes(), Fixture("cover.jpg").substr(0, 3), Bytes("BM")})
    EXPECT_EQ(DecodePictureAsBmp(bad), AsBmp(bad));
  EXPECT_EQ(Road(Fixture("cover.png").substr(0, 200), 144, 108, true).size(), 58u);
  EXPECT_EQ(MakeCoverThumbnail("not a picture", 144, 108), Road("not a picture", 144, 108, false));
  EXPECT_EQ(Road("not a picture", 144, 108, true), Road("not a picture", 144, 108, false));
  EXPECT_EQ(Road("not a picture", 144, 108, true).size(), 58u);
}

// The in-place resize reads every depth as GetPixel does, and a bitmap
// written pixel by pixel (stale copy) as it stands.
TEST(ThumbnailRoad, InPlaceResizeMatchesTheArrayAtEveryDepth) {
  PixelArray pa;
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    DibBitmap dib;
    ASSERT_TRUE(dib.Create(37, 23, bits));
    const std::vector<ColourRef> pixels = PatternPixels(37, 23);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) dib.SetPixel(x, y, pixels[static_cast<size_t>(y * 37 + x)]);
    ColourArray viaArray, inPlace, colours;
    ASSERT_TRUE(pa.ResizeNearest(dib, 16, 40, inPlace));
    ASSERT_TRUE(pa.FromBitmap(dib, colours));
    ASSERT_TRUE(pa.ResizeNearest(colours, 37, 23, 16, 40, viaArray));
    EXPECT_EQ(inPlace, viaArray);
  }
  DibBitmap empty;
  ColourArray kept = {1, 2, 3};
  EXPECT_FALSE(pa.ResizeNearest(empty, 144, 108, kept));
  DibBitmap small;
  ASSERT_TRUE(small.Create(4, 4, 24));
  EXPECT_FALSE(pa.ResizeNearest(small, 0, 108, kept));
  EXPECT_FALSE(pa.ResizeNearest(small, 8193, 8193, kept));
  EXPECT_EQ(kept, (ColourArray{1, 2, 3}));
}

// A loaded picture's copy holds the header alone until something reads it;
// then it is the header and the rows, exactly as an eager copy.
TEST(ThumbnailRoad, LoadedCopyIsWholeWhenRead) {
  const Bytes bmp = MakeBmp(Plain(40, 24), 5, 3, PatternPixels(5, 3));
  struct Case {
    const char* name;
    std::function<Bytes(DibBitmap&)> read;
  };
  const Case cases[] = {
      {"DibBytes", [](DibBitmap& d) { return d.DibBytes(); }},
      {"DataAddress", [](DibBitmap& d) { return Bytes(d.DataAddress(), 40 + 60); }},
      {"PixelAddress", [](DibBitmap& d) { return d.DibBytes().substr(0, 40) + Bytes(d.PixelAddress(), 60); }},
      {"ToBmpFile", [](DibBitmap& d) { return d.ToBmpFile().substr(14); }},
      {"PixelBytes", [](DibBitmap& d) { return d.DibBytes().substr(0, 40) + d.PixelBytes(); }},
  };
  DibBitmap reference;
  ASSERT_TRUE(reference.LoadFromImageBytes(bmp));
  Bytes rows;
  for (int y = 2; y >= 0; --y)
    for (int x = 0; x < 5; ++x) {
      const ColourRef c = reference.GetPixel(x, y);
      rows += Bytes({static_cast<char>(BlueOf(c)), static_cast<char>(GreenOf(c)), static_cast<char>(RedOf(c)), 0});
    }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibBitmap dib;
    ASSERT_TRUE(dib.LoadFromImageBytes(bmp));
    const Bytes seen = c.read(dib);
    ASSERT_EQ(seen.size(), 100u);
    EXPECT_EQ(seen.substr(4, 12), Bytes({5, 0, 0, 0, 3, 0, 0, 0, 1, 0, 32, 0}));
    EXPECT_EQ(seen.substr(40), rows);
  }
  // A write after loading leaves the copy as loaded until it is refreshed.
  DibBitmap dib;
  ASSERT_TRUE(dib.LoadFromImageBytes(bmp));
  ASSERT_TRUE(dib.SetPixel(0, 2, MakeColourRef(1, 2, 3)));
  EXPECT_EQ(Bytes(dib.PixelAddress(), 60), rows);
  EXPECT_EQ(dib.ToBmpFile().substr(54, 4), Bytes({3, 2, 1, 0}));
  // A picture taken from Qt defers its rows too, and gives the same file.
  DibBitmap fromQt;
  ASSERT_TRUE(fromQt.LoadFromHbitmap(reference.Handle()));
  EXPECT_EQ(fromQt.ToBmpFile(), reference.ToBmpFile());
  EXPECT_EQ(fromQt.DibBytes(), reference.DibBytes());
}

}  // namespace
