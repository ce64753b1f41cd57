/*
 * Checks DecodePicture from both sides: valid PNG, JPEG and BMP bytes must give back the expected
 * pixels, and damaged or unsupported bytes must give a null image. Qt encodes the PNG and JPEG
 * inputs in memory, while the BMP input comes from the shared sample builder. Each result is
 * compared pixel by pixel with a QImage.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "kit/picture_decoder.h"
#include "tests/kit/bmp_samples.h"

namespace {

// A quality of -1 leaves the choice to Qt's default for the format; the exact JPEG comparisons
// pass 100 to keep the loss small.
Bytes Encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return Bytes(data.constData(), static_cast<size_t>(data.size()));
}

// The factors keep each channel within a byte: the last pixel (8, 6) gets 224, 216 and 210, so
// nothing wraps.
QImage Sample() {
  QImage image(9, 7, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x * 28, y * 36, (x + y) * 15, 255));
  return image;
}

TEST(DecodePicture, EveryFormatGivesThePicture) {
  QImage solid(16, 16, QImage::Format_RGB32);
  solid.fill(QColor(200, 40, 90));
  QImage translucent = Sample();
  // The pixel is fully transparent but keeps a colour, and the loop below compares that colour
  // too. A result with premultiplied alpha would read back as 0, 0, 0.
  translucent.setPixel(0, 0, qRgba(10, 20, 30, 0));
  struct Case {
    const char* name;
    Bytes bytes;
    QImage expected;
    int tolerance;  // JPEG is lossy
  };
  const Case cases[] = {
      {"PNG", Encoded(Sample(), "PNG"), Sample(), 0},
      {"PNG with alpha", Encoded(translucent, "PNG"), translucent, 0},
      {"PNG, grey", Encoded(Sample().convertToFormat(QImage::Format_Grayscale8), "PNG"),
       Sample().convertToFormat(QImage::Format_Grayscale8), 0},
      {"PNG, palette", Encoded(Sample().convertToFormat(QImage::Format_Indexed8), "PNG"),
       Sample().convertToFormat(QImage::Format_Indexed8), 0},
      {"JPEG", Encoded(solid, "JPG", 100), solid, 4},
      {"JPEG, grey", Encoded(solid.convertToFormat(QImage::Format_Grayscale8), "JPG", 100),
       solid.convertToFormat(QImage::Format_Grayscale8), 4},
      {"BMP", MakeBmp(Plain(40, 24), 9, 7, PatternPixels(9, 7)),
       QImage::fromData(reinterpret_cast<const uchar*>(MakeBmp(Plain(40, 24), 9, 7, PatternPixels(9, 7)).data()),
                        static_cast<int>(MakeBmp(Plain(40, 24), 9, 7, PatternPixels(9, 7)).size())),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage got = DecodePicture(c.bytes);
    // The sizes must match before the loops run, since they index the expected image with the
    // coordinates of the decoded one.
    ASSERT_EQ(got.size(), c.expected.size());
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x) {
        const QRgb a = got.pixel(x, y), b = c.expected.pixel(x, y);
        ASSERT_NEAR(qRed(a), qRed(b), c.tolerance) << x << "," << y;
        ASSERT_NEAR(qGreen(a), qGreen(b), c.tolerance);
        ASSERT_NEAR(qBlue(a), qBlue(b), c.tolerance);
        // Alpha has no tolerance even for JPEG, which stores none: the result must be fully
        // opaque.
        ASSERT_EQ(qAlpha(a), qAlpha(b));
      }
  }
}

TEST(DecodePicture, DamagedOrUnknownBytesGiveNothing) {
  const Bytes png = Encoded(Sample(), "PNG");
  Bytes hugePng = png;  // IHDR claims 100000 x 100000
  // Width and height are big-endian words at offset 16, after the 8-byte signature and the chunk's
  // length and type. The explicit length 8 is needed because the literal contains zero bytes.
  hugePng.replace(16, 8, Bytes("\x00\x01\x86\xA0\x00\x01\x86\xA0", 8));
  const Bytes jpeg = Encoded(Sample(), "JPG");
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", ""},
      {"GIF", "GIF89a\x01\x00\x01\x00"},
      {"text", "<html>not found</html>"},
      {"PNG cut short", png.substr(0, png.size() / 2)},
      {"PNG signature only", png.substr(0, 8)},
      {"PNG too large", hugePng},
      {"JPEG header only", jpeg.substr(0, 20)},
      {"JPEG signature and garbage", "\xFF\xD8\xFF" + Bytes(200, '\x13')},
  };
  for (const auto& c : cases) EXPECT_TRUE(DecodePicture(c.bytes).isNull()) << c.name;

  // A JPEG cut in its data still shows, the missing part filled in.
  const QImage big = Sample().scaled(120, 90);
  const Bytes bigJpeg = Encoded(big, "JPG");
  // The first three quarters still hold the headers, so the full 120 x 90 size is known although
  // the last rows have no data.
  const QImage partial = DecodePicture(bigJpeg.substr(0, bigJpeg.size() * 3 / 4));
  EXPECT_EQ(partial.size(), big.size());
}

}  // namespace
