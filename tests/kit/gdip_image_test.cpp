/*
 * Checks that a picture object decodes encoded bytes, reports their size, drops everything on a
 * failed load and can be copied. Encoded makes the input in memory with Qt, and ExpectEmpty spells
 * out the empty state that a new object, a failed load and Release must share. The marked corner
 * pixels show that the right picture came through.
 */
#include "kit/gdip_image.h"

#include <string>

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// A small picture with distinct corner pixels, encoded in `format`.
std::string Encoded(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_ARGB32);
  // The fill must come first, or it would wipe out the marks; in a 1 x 1 picture the blue mark
  // would replace the red one.
  image.fill(qRgba(10, 20, 30, 255));
  image.setPixel(0, 0, qRgba(255, 0, 0, 255));
  image.setPixel(width - 1, height - 1, qRgba(0, 0, 255, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

void ExpectEmpty(GdipImage& image) {
  EXPECT_EQ(image.Handle(), nullptr);
  EXPECT_EQ(image.Width(), 0u);
  EXPECT_EQ(image.Height(), 0u);
}

TEST(GdipImageTest, LoadDecodesAndReportsTheSize) {
  for (const char* format : {"PNG", "BMP"}) {
    SCOPED_TRACE(format);
    GdipImage image;
    ExpectEmpty(image);
    ASSERT_TRUE(image.Load(Encoded(7, 3, format)));
    ASSERT_NE(image.Handle(), nullptr);
    EXPECT_EQ(image.Width(), 7u);
    EXPECT_EQ(image.Height(), 3u);
    uint32_t width = 0, height = 0;
    image.QuerySize(width, height);
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(height, 3u);
    // The fill has red 10, so a picture read upside down would give 10 here, not 255.
    EXPECT_EQ(image.Handle()->pixelColor(0, 0).red(), 255);
  }
}

TEST(GdipImageTest, FailedLoadLeavesNothingEvenAfterAnEarlierPicture) {
  const std::string png = Encoded(4, 4, "PNG");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one byte", "\x89"},
      {"four bytes of a PNG signature", png.substr(0, 4)},
      {"a PNG signature alone", png.substr(0, 8)},
      {"bytes no decoder knows", std::string(64, '\x5a')},
      {"a PNG whose header chunk is damaged", png.substr(0, 16) + std::string(png.size() - 16, '\xff')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GdipImage image;
    // A good load comes first in each case, so the refused one has a real picture to clear away.
    ASSERT_TRUE(image.Load(png));
    EXPECT_FALSE(image.Load(c.bytes));
    ExpectEmpty(image);
  }
}

TEST(GdipImageTest, SecondLoadReplacesTheFirstPicture) {
  GdipImage image;
  ASSERT_TRUE(image.Load(Encoded(7, 3, "PNG")));
  EXPECT_EQ(image.Width(), 7u);  // the size is now stored
  ASSERT_TRUE(image.Load(Encoded(2, 9, "PNG")));
  // The 7 read above must not outlive the second load.
  EXPECT_EQ(image.Width(), 2u);
  EXPECT_EQ(image.Height(), 9u);
  EXPECT_EQ(image.Handle()->size(), QSize(2, 9));
  image.Release();
  ExpectEmpty(image);
}

TEST(GdipImageTest, CopyKeepsItsPictureWhenTheOriginalIsReleased) {
  auto* original = new GdipImage;
  ASSERT_TRUE(original->Load(Encoded(5, 5, "PNG")));
  GdipImage copy = original->Copy();
  original->Release();
  ExpectEmpty(*original);
  GdipImage::Destroy(original);
  ASSERT_NE(copy.Handle(), nullptr);
  EXPECT_EQ(copy.Width(), 5u);
  // The fill has blue 30, so 255 proves the copy still holds real pixels after the original is
  // destroyed.
  EXPECT_EQ(copy.Handle()->pixelColor(4, 4).blue(), 255);
}

}  // namespace
