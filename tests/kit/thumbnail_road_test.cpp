// The bookshelf's thumbnail road, cover bytes to a 24-bit BMP, held to the
// bytes it gave before the road stopped copying whole pictures. The sums
// below were taken from the road that read every pixel into a colour array
// and kept a full DIB copy of the cover; a change that alters one byte of a
// thumbnail shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <QImage>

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

// Step 1: the decoded picture as BMP bytes.
Bytes AsBmp(const Bytes& picture) {
  DibBitmap dib;
  dib.LoadFromHbitmap(DecodePicture(picture));
  return dib.ToBmpFile();
}

// Steps 2 to 6 through the colour array, as the road always went.
Bytes ArrayRoad(const Bytes& bmp, int width, int height) {
  DibBitmap dib;
  PixelArray pa;
  ColourArray colours, scaled;
  dib.LoadFromImageBytes(bmp);
  pa.FromBitmap(dib, colours);
  pa.ResizeNearest(colours, dib.Width(), dib.Height(), width, height, scaled);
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
    const Bytes old = ArrayRoad(bmp, c.width, c.height);
    ASSERT_EQ(old.size(), 54 + static_cast<size_t>(DibBitmap::RowBytesForBits(c.width * 24)) * c.height);
    EXPECT_EQ(Fnv1a(old), c.sum);
  }
}

}  // namespace
