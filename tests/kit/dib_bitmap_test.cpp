/*
 * Drives a bitmap class through creation, pixel access, loading, saving, drawing and the exchange
 * with Qt, and compares the results with bytes worked out by hand or with Qt's own BMP reader. The
 * bitmap holds a picture that is drawn into and a byte copy made of header, colour table and rows;
 * writes reach the copy later, so some tests watch which calls bring it up to date. Input refused
 * by Create, Attach or the byte loaders must leave the object empty, and these tests fill it first
 * where leftovers could hide. MakeBmp supplies sample files, DibHeader bare headers with chosen
 * faults.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "kit/dib_bitmap.h"
#include "tests/kit/bmp_samples.h"

namespace {

std::uint32_t U32At(const Bytes& b, size_t at) {
  // The fourth byte is widened to unsigned before its shift, because a byte of 0x80 or more
  // shifted by 24 does not fit a signed int.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8) |
                                    (static_cast<unsigned char>(b[at + 2]) << 16) |
                                    (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24));
}
unsigned U16At(const Bytes& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
// Takes ints, so that values such as 0xFE can stand in the list; a list of char would reject them
// as narrowing.
Bytes Hex(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}
// Red is in the high byte here: 0x402000 is red 0x40, green 0x20, blue 0.
ColourRef Rgb(std::uint32_t rrggbb) {
  return MakeColourRef(static_cast<int>(rrggbb >> 16), static_cast<int>((rrggbb >> 8) & 0xFF),
                       static_cast<int>(rrggbb & 0xFF));
}
Bytes Encoded(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return Bytes(data.constData(), static_cast<size_t>(data.size()));
}
// The full meaning of "empty" for these tests, for a bitmap never filled, released, or refused.
void ExpectEmpty(DibBitmap& dib) {
  EXPECT_EQ(dib.Width(), 0);
  EXPECT_EQ(dib.Height(), 0);
  EXPECT_EQ(dib.BitCount(), 0);
  EXPECT_EQ(dib.DataAddress(), nullptr);
  EXPECT_EQ(dib.ObjectWidth(), 0);
  // No pixel has its own answer, distinct from black, which is 0.
  EXPECT_EQ(dib.GetPixel(0, 0), kInvalidColour);
  // An empty bitmap still writes the 14-byte file header. Its size field says 14, while the offset
  // field keeps the 54 of a file without a colour table.
  EXPECT_EQ(dib.ToBmpFile(), Hex({'B', 'M', 14, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0}));
}

// ---- Create and the byte layouts -------------------------------------------

struct CreateCase {
  int width, height, bits;
  // Bytes of one row, padding included.
  int stride;
  size_t fileSize;
  std::uint32_t offBits;
  // Picks the default table expected in the file; null at the depths that have none.
  const Bytes& (DibBitmap::*palette)() const;
};

// The expected numbers add up as 14 bytes of file header, 40 of info header, the table and the
// rows. For 33 x 1 at 1 bit, 33 bits round up to 8 bytes, so the file has 14 + 40 + 8 + 8 = 70
// bytes and the rows start at 62.
TEST(DibBitmapCreate, FileAndHeaderLayout) {
  const CreateCase cases[] = {
      {144, 108, 24, 432, 46710, 54, nullptr},
      {100, 75, 24, 300, 22554, 54, nullptr},
      {1, 1, 24, 4, 58, 54, nullptr},
      {5, 2, 24, 16, 54 + 32, 54, nullptr},
      {8, 8, 8, 8, 14 + 40 + 1024 + 64, 1078, &DibBitmap::Palette256},
      {3, 1, 4, 4, 14 + 40 + 64 + 4, 118, &DibBitmap::Palette16},
      {33, 1, 1, 8, 14 + 40 + 8 + 8, 62, &DibBitmap::Palette2},
      {3, 2, 16, 8, 54 + 16, 54, nullptr},
      {2, 3, 32, 8, 54 + 24, 54, nullptr},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
    DibBitmap dib;
    ASSERT_TRUE(dib.Create(c.width, c.height, c.bits));
    EXPECT_EQ(dib.RowStride(), c.stride);
    EXPECT_EQ(dib.PixelBytesSize(), c.stride * c.height);
    const Bytes file = dib.ToBmpFile();
    ASSERT_EQ(file.size(), c.fileSize);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(U32At(file, 2), c.fileSize);
    EXPECT_EQ(U32At(file, 6), 0u);
    EXPECT_EQ(U32At(file, 10), c.offBits);
    EXPECT_EQ(U32At(file, 14), 40u);
    EXPECT_EQ(static_cast<int>(U32At(file, 18)), c.width);
    EXPECT_EQ(static_cast<int>(U32At(file, 22)), c.height);
    EXPECT_EQ(U16At(file, 26), 1u);
    EXPECT_EQ(static_cast<int>(U16At(file, 28)), c.bits);
    // Everything behind the depth is zero, the image size and the colour counts included, so a
    // reader has to work these out from the size and depth.
    EXPECT_EQ(file.substr(30, 24), Bytes(24, '\0'));
    const Bytes table = file.substr(54, c.offBits - 54);
    EXPECT_EQ(table, c.palette ? (dib.*c.palette)() : Bytes());
    EXPECT_EQ(file.substr(c.offBits), Bytes(file.size() - c.offBits, '\0'));  // a new image is black
    EXPECT_EQ(file.substr(14), dib.DibBytes());
    // DibBytes is the file without its first 14 bytes, so offsets inside the object are 14 less
    // than in the file.
    EXPECT_EQ(dib.PixelAddress() - dib.DataAddress(), static_cast<long>(c.offBits) - 14);
    EXPECT_EQ(dib.PaletteAddress() != nullptr, c.palette != nullptr);
  }
}

TEST(DibBitmapCreate, RefusedSizesAndDepthsLeaveItEmpty) {
  // 100000 x 100000 at 32 bits needs 40,000,000,000 bytes, and a row of 2147483647 such pixels
  // does not fit an int even when counted in bytes. Both must be refused, not wrapped to a small
  // size.
  const int cases[][3] = {{10, 10, 12}, {10, 10, 0}, {10, 10, 2}, {0, 5, 24}, {5, 0, 24}, {-3, 5, 24},
                          {5, -3, 24}, {100000, 100000, 32}, {2147483647, 1, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << "x" << c[1] << "x" << c[2]);
    DibBitmap dib;
    // A valid picture goes in first, so the emptiness below is the work of the refused call.
    ASSERT_TRUE(dib.Create(4, 4, 24));
    EXPECT_FALSE(dib.Create(c[0], c[1], c[2]));
    ExpectEmpty(dib);
  }
}

// The default tables can be read from a bitmap that was never created. Each entry takes 4 bytes,
// so 2, 16 and 256 entries give 8, 64 and 1024.
TEST(DibBitmapPalettes, DefaultTables) {
  DibBitmap dib;
  ASSERT_EQ(dib.Palette2().size(), 8u);
  ASSERT_EQ(dib.Palette16().size(), 64u);
  ASSERT_EQ(dib.Palette256().size(), 1024u);
  struct Entry {
    // A reference into `dib`, which therefore has to outlive the entries.
    const Bytes& table;
    int index;
    std::uint32_t rrggbb;
  };
  // The entries checked from 10 to 245 follow the bits of their index: three low bits for red and
  // three for green in steps of 0x20, two high bits for blue in steps of 0x40. Index 245 is 11 110
  // 101 in binary: red 5 * 0x20 = 0xA0, green 6 * 0x20 = 0xC0, blue 3 * 0x40 = 0xC0.
  const Entry entries[] = {
      {dib.Palette2(), 0, 0x000000},   {dib.Palette2(), 1, 0xFFFFFF},   {dib.Palette16(), 1, 0x800000},
      {dib.Palette16(), 7, 0x808080},  {dib.Palette16(), 8, 0xC0C0C0},  {dib.Palette16(), 9, 0xFF0000},
      {dib.Palette16(), 15, 0xFFFFFF}, {dib.Palette256(), 0, 0x000000}, {dib.Palette256(), 7, 0xC0C0C0},
      {dib.Palette256(), 8, 0xC0DCC0}, {dib.Palette256(), 9, 0xA6CAF0}, {dib.Palette256(), 10, 0x402000},
      {dib.Palette256(), 63, 0xE0E000}, {dib.Palette256(), 64, 0x000040}, {dib.Palette256(), 245, 0xA0C0C0},
      {dib.Palette256(), 246, 0xFFFBF0}, {dib.Palette256(), 247, 0xA0A0A4}, {dib.Palette256(), 248, 0x808080},
      {dib.Palette256(), 255, 0xFFFFFF},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(testing::Message() << "entry " << e.index);
    // Entries are stored blue, green, red, zero: 0x402000 becomes 00 20 40 00.
    const Bytes expected = Hex({static_cast<int>(e.rrggbb & 0xFF), static_cast<int>((e.rrggbb >> 8) & 0xFF),
                                static_cast<int>(e.rrggbb >> 16), 0});
    EXPECT_EQ(e.table.substr(static_cast<size_t>(e.index) * 4, 4), expected);
  }
}

// ---- single pixels ----------------------------------------------------------

TEST(DibBitmapPixels, WritesLandAtTheirBytes) {
  struct Case {
    int bits, x, y;
    ColourRef colour;
    size_t offset;  // into the pixel rows (bottom row first)
    Bytes bytes;
    // Can differ from `colour`, because an indexed picture stores the place of the nearest table
    // entry and gives that entry back.
    ColourRef readBack;
  };
  const ColourRef red = MakeColourRef(255, 0, 0);
  // All pictures are 4 x 2, so y = 1 is stored first and y = 0 one stride later. At 4 bits a row
  // takes 4 bytes: pixel (2, 0) is the high half of byte 4 + 1, and entry 8 there gives 0x80. At 1
  // bit x = 1 is the second bit from the top, 0x40.
  const Case cases[] = {
      {24, 2, 0, red, 12 + 6, Hex({0, 0, 0xFF}), red},                            // top row is the second stored
      {24, 0, 1, MakeColourRef(1, 2, 3), 0, Hex({3, 2, 1}), MakeColourRef(1, 2, 3)},
      {32, 1, 1, MakeColourRef(0x11, 0x22, 0x33), 4, Hex({0x33, 0x22, 0x11, 0}), MakeColourRef(0x11, 0x22, 0x33)},
      {16, 0, 0, MakeColourRef(255, 255, 255), 8, Hex({0xFF, 0x7F}), MakeColourRef(255, 255, 255)},
      {8, 3, 0, Rgb(0x402000), 4 + 3, Hex({10}), Rgb(0x402000)},
      {8, 1, 0, MakeColourRef(250, 250, 250), 4 + 1, Hex({255}), MakeColourRef(255, 255, 255)},  // nearest entry
      {4, 1, 1, red, 0, Hex({0x09}), red},
      {4, 2, 0, Rgb(0xC0C0C0), 4 + 1, Hex({0x80}), Rgb(0xC0C0C0)},
      {1, 1, 0, MakeColourRef(255, 255, 255), 4, Hex({0x40}), MakeColourRef(255, 255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits at " << c.x << "," << c.y);
    DibBitmap dib;
    ASSERT_TRUE(dib.Create(4, 2, c.bits));
    ASSERT_TRUE(dib.SetPixel(c.x, c.y, c.colour));
    const Bytes file = dib.ToBmpFile();
    // The start of the rows is read from the file, since it moves with the size of the colour
    // table.
    const size_t rows = U32At(file, 10);
    EXPECT_EQ(file.substr(rows + c.offset, c.bytes.size()), c.bytes);
    EXPECT_EQ(dib.GetPixel(c.x, c.y), c.readBack);
  }
}

// PixelAddress hands out the copy as it stands. Code that reads through the pointer after SetPixel
// must call SyncBits first, while GetPixel, PixelBytes and ToBmpFile show earlier writes by
// themselves.
TEST(DibBitmapPixels, CopyFollowsTheSectionOnlyWhenRead) {
  DibBitmap dib;
  ASSERT_TRUE(dib.Create(4, 2, 24));
  ASSERT_TRUE(dib.SetPixel(0, 1, MakeColourRef(9, 8, 7)));
  EXPECT_TRUE(dib.Stale());
  EXPECT_EQ(Bytes(dib.PixelAddress(), 3), Bytes(3, '\0'));  // not yet copied
  dib.SyncBits();
  EXPECT_EQ(Bytes(dib.PixelAddress(), 3), Hex({7, 8, 9}));
  EXPECT_TRUE(dib.Stale());  // SyncBits leaves the flag
  EXPECT_EQ(dib.GetPixel(0, 1), MakeColourRef(9, 8, 7));
  // GetPixel clears the flag that SyncBits left set.
  EXPECT_FALSE(dib.Stale());

  // A refused write changes nothing and keeps the earlier ones.
  ASSERT_TRUE(dib.SetPixel(3, 0, MakeColourRef(1, 1, 1)));
  // One step outside each of the four edges of the 4 x 2 picture.
  for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, 2}, {0, -1}}) {
    EXPECT_FALSE(dib.SetPixel(x, y, MakeColourRef(5, 5, 5)));
    EXPECT_EQ(dib.GetPixel(x, y), kInvalidColour);
  }
  const Bytes pixels = dib.PixelBytes();
  // Pixel (3, 0) is in the top row, which is stored second: 12 bytes for the row below it and 3 *
  // 3 for the pixels to its left.
  EXPECT_EQ(pixels.substr(12 + 9, 3), Hex({1, 1, 1}));
  EXPECT_EQ(pixels.substr(0, 3), Hex({7, 8, 9}));
  EXPECT_EQ(dib.ToBmpFile().substr(54), pixels);
}

TEST(DibBitmapState, ReleaseAndEmptyAnswers) {
  DibBitmap dib;
  ExpectEmpty(dib);
  dib.Release();
  ExpectEmpty(dib);
  ASSERT_TRUE(dib.Create(3, 3, 8));
  DibBitmap copy = dib.Copy();
  dib.Release();
  // A second Release on an emptied bitmap must do no harm.
  dib.Release();
  ExpectEmpty(dib);
  EXPECT_EQ(copy.Width(), 3);  // the copy owns its own pixels
  EXPECT_TRUE(copy.SetPixel(2, 2, MakeColourRef(255, 255, 255)));
  EXPECT_EQ(copy.GetPixel(2, 2), MakeColourRef(255, 255, 255));
  EXPECT_FALSE(dib.SetPixel(0, 0, 0));
}

TEST(DibBitmapState, StaticHelpers) {
  for (auto [bits, bytes] : {std::pair{0, 0}, {1, 4}, {32, 4}, {33, 8}, {432 * 8, 432}, {300 * 8, 300}})
    EXPECT_EQ(DibBitmap::RowBytesForBits(bits), bytes) << bits;
  BitmapFileHeader file;
  // Four different bytes, so a wrong byte order would show.
  file.bfSize = 0x01020304;
  file.bfOffBits = 54;
  EXPECT_EQ(DibBitmap::FileHeaderBytes(file), Hex({'B', 'M', 4, 3, 2, 1, 0, 0, 0, 0, 54, 0, 0, 0}));
  BitmapInfoHeader info;
  info.biWidth = -2;
  info.biBitCount = 8;
  const Bytes header = DibBitmap::InfoHeaderBytes(info);
  ASSERT_EQ(header.size(), 40u);
  EXPECT_EQ(header.substr(4, 4), Hex({0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(DibBitmap::PaletteEntryCount(header), 256);
  // The depth lies at bytes 14 and 15 of the info header, so a header cut to 10 bytes has none and
  // counts no entries.
  EXPECT_EQ(DibBitmap::PaletteEntryCount(header.substr(0, 10)), 0);
}

// ---- loading BMP bytes -------------------------------------------------------

TEST(DibBitmapLoad, ImageBytesOfEveryShapeMatchQtsReader) {
  // Four entries fill only part of a 4- or 8-bit table, so the count in the header matters. The
  // 1-bit case takes the two entries that are not black and white; a reader that fell back on the
  // default table would fail.
  const std::vector<ColourRef> grey = {0, MakeColourRef(255, 255, 255), MakeColourRef(90, 20, 200),
                                       MakeColourRef(10, 250, 30)};
  struct Case {
    const char* name;
    BmpShape shape;
  };
  // The 32-bit masks put red in the lowest byte, the reverse of the usual order, so a reader that
  // ignored them would swap red and blue.
  const Case cases[] = {
      {"24 bits", Plain(40, 24)},
      {"24 bits top-down", Plain(40, 24, true)},
      {"32 bits", Plain(40, 32)},
      {"32 bits with masks", Masked(32, 0xFF, 0xFF00, 0xFF0000)},
      {"16 bits 5-6-5", Masked(16, 0xF800, 0x07E0, 0x001F)},
      {"8 bits", Indexed(40, 8, grey)},
      {"4 bits", Indexed(40, 4, grey)},
      {"1 bit", Indexed(40, 1, {grey[2], grey[3]})},
      {"core header", Plain(12, 24)},
      {"core header 8 bits", Indexed(12, 8, grey)},
      {"version 4 header", Plain(108, 24)},
      {"version 5 header", Plain(124, 32)},
  };
  // Seven pixels leave padding at the end of a row at each depth below 32, which shows up errors
  // in the stride.
  const int width = 7, height = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ColourRef> pixels = PatternPixels(width, height);
    // Indexed shapes can hold just their own colours, so the pattern is replaced by the table
    // entries in turn.
    if (!c.shape.palette.empty())
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = c.shape.palette[i % c.shape.palette.size()];
    const Bytes bmp = MakeBmp(c.shape, width, height, pixels);
    const QImage reference = QImage::fromData(reinterpret_cast<const uchar*>(bmp.data()), static_cast<int>(bmp.size()), "BMP");
    // Shows that the sample itself is a valid BMP before our reader is judged by it.
    ASSERT_FALSE(reference.isNull());
    DibBitmap dib;
    ASSERT_TRUE(dib.LoadFromImageBytes(bmp));
    EXPECT_EQ(dib.Width(), width);
    EXPECT_EQ(dib.Height(), height);
    EXPECT_EQ(dib.BitCount(), 32);  // the display's depth, not the file's
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const QRgb q = reference.pixel(x, y);
        const ColourRef ours = dib.GetPixel(x, y);
        if (c.shape.bits == 16) {
          // Qt widens 5 and 6 bits by a plain shift, we fill the low bits too.
          ASSERT_NEAR(RedOf(ours), qRed(q), 7);
          ASSERT_NEAR(GreenOf(ours), qGreen(q), 7);
          ASSERT_NEAR(BlueOf(ours), qBlue(q), 7);
        } else {
          ASSERT_EQ(ours, MakeColourRef(qRed(q), qGreen(q), qBlue(q))) << x << "," << y;
        }
      }
  }
}

TEST(DibBitmapLoad, BigPictureKeepsSizeAndColours) {
  const std::vector<ColourRef> pixels = PatternPixels(200, 300);
  DibBitmap dib;
  ASSERT_TRUE(dib.LoadFromImageBytes(MakeBmp(Plain(40, 24), 200, 300, pixels)));
  EXPECT_EQ(dib.Width(), 200);
  EXPECT_EQ(dib.Height(), 300);
  // 200 pixels at the 32 bits kept in memory, not the 600 bytes per row of the file.
  EXPECT_EQ(dib.RowStride(), 800);
  for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 299}, {199, 299}, {57, 123}})
    EXPECT_EQ(dib.GetPixel(x, y), pixels[static_cast<size_t>(y * 200 + x)]);
}

TEST(DibBitmapLoad, RefusedBytesLeaveItEmpty) {
  QImage picture(6, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const Bytes good = MakeBmp(Plain(40, 24), 6, 4, PatternPixels(6, 4));
  Bytes huge = good;  // a 100000 x 100000 header over a few bytes of rows
  // Width and height lie at bytes 18 and 22, low byte first; 100000 is 0x000186A0.
  huge.replace(18, 8, Hex({0xA0, 0x86, 0x01, 0, 0xA0, 0x86, 0x01, 0}));
  Bytes compressed = MakeBmp(Indexed(40, 8, {0, MakeColourRef(255, 0, 0)}), 6, 4,
                             std::vector<ColourRef>(24, 0));
  compressed[30] = 1;  // run-length coded
  Bytes badHeader = good;
  // Byte 14 is the low byte of the header's own size, here one more than 40.
  badHeader[14] = 41;
  Bytes badDepth = good;
  badDepth[28] = 2;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The good file has rows of 18 pixel bytes and 2 of padding. Cutting 24 bytes therefore takes a
  // whole row and the end of the one before it.
  const Case cases[] = {
      {"empty", ""},
      {"PNG", Encoded(picture, "PNG")},
      {"JPEG", Encoded(picture, "JPG")},
      {"garbage", "BM" + Bytes(100, '\x7F')},
      {"header only", good.substr(0, 54)},
      {"last row cut", good.substr(0, good.size() - 24)},
      {"oversized", huge},
      {"run-length coded", compressed},
      {"unknown header size", badHeader},
      {"unknown depth", badDepth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibBitmap dib;
    ASSERT_TRUE(dib.Create(2, 2, 24));
    EXPECT_FALSE(dib.LoadFromImageBytes(c.bytes));
    ExpectEmpty(dib);
  }
  // Only the last row's padding may be missing.
  DibBitmap dib;
  // The last 2 bytes are padding, so no pixel is lost and the load succeeds.
  EXPECT_TRUE(dib.LoadFromImageBytes(good.substr(0, good.size() - 2)));
}

// White exists in each default table, so it comes back unchanged at every depth. The two pixels
// are opposite corners, which would show a picture turned upside down.
TEST(DibBitmapLoad, BmpBytesReadBackWhatToBmpFileWrote) {
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    DibBitmap source;
    ASSERT_TRUE(source.Create(5, 3, bits));
    ASSERT_TRUE(source.SetPixel(4, 0, MakeColourRef(255, 255, 255)));
    ASSERT_TRUE(source.SetPixel(0, 2, MakeColourRef(255, 255, 255)));
    const Bytes file = source.ToBmpFile();
    DibBitmap dib;
    ASSERT_TRUE(dib.LoadFromBmpBytes(file));
    // This loader keeps the depth of the file; LoadFromImageBytes turns everything into 32 bits.
    EXPECT_EQ(dib.BitCount(), bits);
    EXPECT_EQ(dib.ToBmpFile(), file);
    EXPECT_EQ(dib.GetPixel(4, 0), MakeColourRef(255, 255, 255));
    EXPECT_EQ(dib.GetPixel(1, 1), 0);
  }
}

TEST(DibBitmapLoad, BmpBytesUseTheFilesColourTable) {
  // An 8-bit file whose entry 1 is not the default one.
  const ColourRef teal = MakeColourRef(0, 128, 128);
  // With 256 equal entries MakeBmp stores index 255, which is white in the default table. Teal can
  // therefore come only from the table in the file.
  const Bytes file = MakeBmp(Indexed(40, 8, std::vector<ColourRef>(256, teal)), 4, 1,
                             std::vector<ColourRef>(4, teal));
  DibBitmap dib;
  ASSERT_TRUE(dib.LoadFromBmpBytes(file));
  EXPECT_EQ(dib.GetPixel(0, 0), teal);
}

TEST(DibBitmapLoad, BmpBytesRefuseOtherLayouts) {
  DibBitmap maker;
  ASSERT_TRUE(maker.Create(4, 2, 24));
  const Bytes good = maker.ToBmpFile();
  Bytes zeroWidth = good;
  zeroWidth[18] = 0;
  Bytes topDown = good;
  // Height -2, the sign of a top-down file.
  topDown.replace(22, 4, Hex({0xFE, 0xFF, 0xFF, 0xFF}));
  Bytes wide = good;  // 16-bit width 4 but 32-bit width 65540
  wide[20] = 1;
  // LoadFromImageBytes takes this longer header; this loader accepts just the 40-byte one.
  const Bytes v4 = MakeBmp(Plain(108, 24), 4, 2, std::vector<ColourRef>(8, 0));
  // Rows of 4 pixels at 24 bits are 12 bytes without padding, so dropping even the last byte loses
  // part of a pixel.
  const Bytes cases[] = {good.substr(0, 54), Bytes(55, '\0'), zeroWidth, topDown, wide, v4,
                         good.substr(0, good.size() - 1), good.substr(14)};
  for (const Bytes& c : cases) {
    DibBitmap dib;
    EXPECT_FALSE(dib.LoadFromBmpBytes(c)) << c.size();
    ExpectEmpty(dib);
  }
}

TEST(DibBitmapLoad, FileGoesThroughTheSameReader) {
  const std::string path = testing::TempDir() + "kit_load_from_file.bmp";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const Bytes bmp = MakeBmp(Plain(40, 24), 3, 2, PatternPixels(3, 2));
    std::fwrite(bmp.data(), 1, bmp.size(), f);
    // Closed before the load, so that the bytes are in the file and not still in the stream's
    // buffer.
    std::fclose(f);
  }
  DibBitmap dib;
  EXPECT_TRUE(dib.LoadFromFile(path));
  // Pixel (2, 1) of a picture 3 wide is number 1 * 3 + 2 = 5.
  EXPECT_EQ(dib.GetPixel(2, 1), PatternPixels(3, 2)[5]);
  std::remove(path.c_str());
  // The bitmap still holds the picture just loaded, and a file that cannot be opened must empty
  // it.
  EXPECT_FALSE(dib.LoadFromFile(path));
  ExpectEmpty(dib);
}

// ---- whole files -------------------------------------------------------------

// Two small pictures written out byte for byte: every field of both headers,
// the colour table, the bottom row first, the padding of each row. Qt's own
// reader must see the same pixels.
TEST(DibBitmapFile, WholeFilesByteForByte) {
  struct Case {
    const char* name;
    int width, height, bits;
    std::vector<std::vector<std::uint32_t>> rows;  // RRGGBB, top row first
    Bytes expected;
  };
  // The table is written out here and not taken from Palette16(), so an error in the class cannot
  // confirm itself.
  Bytes palette16;
  for (std::uint32_t c : {0x000000u, 0x800000u, 0x008000u, 0x808000u, 0x000080u, 0x800080u, 0x008080u, 0x808080u,
                          0xC0C0C0u, 0xFF0000u, 0x00FF00u, 0xFFFF00u, 0x0000FFu, 0xFF00FFu, 0x00FFFFu, 0xFFFFFFu})
    palette16 += Hex({static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c >> 16), 0});
  const Bytes info0 = Bytes(24, '\0');  // compression, image size, resolutions, colours used and important
  // The first file has two rows of 15 pixel bytes and 1 of padding: 54 + 32 = 86. The second has
  // 54 + 64 + 4 = 122 bytes with its rows at 118, and its entries 9, 15 and 7 pack into 0x9F and
  // 0x70.
  const Case cases[] = {
      {"5 x 2 at 24 bits",
       5,
       2,
       24,
       {{0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA}, {0x010203, 0x808080, 0xFFFFFF, 0x0A0B0C, 0x998877}},
       Hex({'B', 'M', 86, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                  // file header
            40, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0}) + info0 +       // info header
           Hex({0x03, 0x02, 0x01, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF, 0x0C, 0x0B, 0x0A, 0x77, 0x88, 0x99, 0,  // bottom
                0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x56, 0x34, 0x12, 0xBA, 0xDC, 0xFE, 0})},
      {"3 x 1 at 4 bits",
       3,
       1,
       4,
       {{0xFF0000, 0xFFFFFF, 0x808080}},  // table entries 9, 15 and 7
       Hex({'B', 'M', 122, 0, 0, 0, 0, 0, 0, 0, 118, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 4, 0}) +
           info0 + palette16 + Hex({0x9F, 0x70, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibBitmap dib;
    ASSERT_TRUE(dib.Create(c.width, c.height, c.bits));
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) ASSERT_TRUE(dib.SetPixel(x, y, Rgb(c.rows[y][x])));
    const Bytes file = dib.ToBmpFile();
    EXPECT_EQ(file, c.expected);
    const QImage read = QImage::fromData(reinterpret_cast<const uchar*>(file.data()), static_cast<int>(file.size()), "BMP");
    // Stops here if Qt could not read the file, before pixels of a null image are asked for.
    ASSERT_EQ(read.size(), QSize(c.width, c.height));
    // The mask drops the alpha byte that Qt adds to a pixel.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) EXPECT_EQ(read.pixel(x, y) & 0xFFFFFF, c.rows[y][x]) << x << "," << y;
  }
}

// ---- adopting a DIB ---------------------------------------------------------------

Bytes DibHeader(std::int32_t width, std::int32_t height, int bits, int planes = 1, int compression = 0) {
  // Takes negative sizes and odd planes or compression values as given, without checks. The 20
  // zero bytes at the end bring the header to 40.
  Bytes out;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out += static_cast<char>(i < 4 ? (v >> (8 * i)) & 0xFF : 0);
  };
  put(40, 4);
  put(static_cast<std::uint32_t>(width), 4);
  put(static_cast<std::uint32_t>(height), 4);
  put(static_cast<std::uint32_t>(planes), 2);
  put(static_cast<std::uint32_t>(bits), 2);
  put(static_cast<std::uint32_t>(compression), 4);
  put(0, 20);
  return out;
}

// The header comes from outside: sizes are worked out in 64 bits and a DIB
// is adopted only when its bytes are exactly header, table and rows. Width
// 2^30 + 1 at 32 bits wrapped to a 4-byte stride in 32 bits, and the pixel
// calls then wrote past the rows.
TEST(DibBitmapAttach, AdoptsWholeDibsAndRefusesTheRest) {
  struct Case {
    const char* name;
    Bytes dib;
    bool adopted;
  };
  // The top-down, two-plane, compressed and 12-bit entries carry just as many bytes as their
  // numbers ask for: 3 pixels at 12 bits need 36 bits, so 8 bytes a row and 16 for two. Their
  // length cannot be the reason for refusal; the header field has to be.
  const Case cases[] = {
      {"3 x 2 at 24 bits", DibHeader(3, 2, 24) + Bytes(2 * 12, '\x11'), true},
      {"9 x 1 at 1 bit", DibHeader(9, 1, 1) + Bytes(8, '\0') + Bytes(4, '\xFF'), true},
      {"2 x 2 at 8 bits", DibHeader(2, 2, 8) + Bytes(1024, '\x40') + Bytes(8, '\x01'), true},
      {"width 2^30 + 1 at 32 bits", DibHeader((1 << 30) + 1, 3, 32) + Bytes(3 * 4, '\0'), false},
      {"width 2^31 - 1 at 24 bits", DibHeader(2147483647, 1, 24) + Bytes(4, '\0'), false},
      {"height 2^31 - 1", DibHeader(1, 2147483647, 32) + Bytes(4, '\0'), false},
      {"both 2^31 - 1", DibHeader(2147483647, 2147483647, 24) + Bytes(4, '\0'), false},
      {"a row short", DibHeader(3, 2, 24) + Bytes(12, '\0'), false},
      {"a byte too many", DibHeader(3, 2, 24) + Bytes(25, '\0'), false},
      {"top-down", DibHeader(3, -2, 24) + Bytes(24, '\0'), false},
      {"two planes", DibHeader(3, 2, 24, 2) + Bytes(48, '\0'), false},
      {"compressed", DibHeader(3, 2, 24, 1, 1) + Bytes(24, '\0'), false},
      {"12 bits", DibHeader(3, 2, 12) + Bytes(16, '\0'), false},
      {"header alone cut", DibHeader(3, 2, 24).substr(0, 39), false},
  };
  // Two pixels wide and one high, so drawing it reaches (0, 0) and (1, 0) and leaves the other
  // adopted rows alone.
  QImage picture(2, 1, QImage::Format_RGB32);
  picture.fill(qRgb(1, 2, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibBitmap dib;
    ASSERT_TRUE(dib.Create(2, 2, 24));
    dib.Attach(picture, nullptr, c.dib);
    if (!c.adopted) {
      ExpectEmpty(dib);
      // After a refusal there must be no size left that would let a write through.
      EXPECT_FALSE(dib.SetPixel(1, 0, 0x123456));
      continue;
    }
    EXPECT_EQ(dib.DibBytes().size(), c.dib.size());
    // Multiplied in 64 bits, so the check itself cannot wrap.
    EXPECT_EQ(static_cast<std::int64_t>(dib.RowStride()) * dib.Height(), dib.PixelBytesSize());
    // The picture drawn over the adopted rows, the rest as the rows hold it.
    if (dib.BitCount() >= 24) {
      // Checked from 24 bits up, because an indexed picture can show only the colours of its
      // table.
      EXPECT_EQ(dib.GetPixel(1, 0), MakeColourRef(1, 2, 3));
    }
    const int w = dib.Width(), h = dib.Height();
    // A write to the far corner works only if the rows really cover the size in the header; one
    // column further must be refused.
    EXPECT_TRUE(dib.SetPixel(w - 1, h - 1, 0xFFFFFF));
    EXPECT_FALSE(dib.SetPixel(w, 0, 0xFFFFFF));
    EXPECT_EQ(dib.GetPixel(0, h), kInvalidColour);
  }
  // The adopted copy keeps the rows it was given where nothing drew.
  DibBitmap dib;
  // An empty picture draws nothing, so the given bytes show through.
  dib.Attach(QImage(), nullptr, DibHeader(3, 2, 24) + Bytes(24, '\x11'));
  EXPECT_EQ(dib.GetPixel(2, 1), MakeColourRef(0x11, 0x11, 0x11));
}

// DrawTo walks only the part of the area inside both pictures, however large
// or far off the area given; the pixels that land are the same either way.
TEST(DibBitmapDrawTo, ClipsToBothPictures) {
  struct Case {
    const char* name;
    int sourceX, sourceY;
    // Left out, width and height take in the whole source.
    std::optional<int> width, height;
    int targetX, targetY;
    // The first and last pairs are opposite corners of the rectangle that lands; an empty list
    // means that nothing does.
    std::vector<std::pair<QPoint, QPoint>> landed;  // source pixel -> target pixel
  };
  // The smallest int is written as a difference, because 2147483648 by itself does not fit an int.
  const int kMax = 2147483647, kMin = -2147483647 - 1;
  // In "partly off the target" the source has 2 columns left from x = 2 and 3 rows, and the target
  // has 2 columns from x = 4 and 2 rows from y = 2. So 2 x 2 pixels land, from (4, 2) to (5, 3).
  const Case cases[] = {
      {"whole picture", 0, 0, std::nullopt, std::nullopt, 0, 0, {{{0, 0}, {0, 0}}, {{3, 2}, {3, 2}}}},
      {"an area of 2^31 - 1 squared", 1, 1, kMax, kMax, 0, 0, {{{1, 1}, {0, 0}}, {{3, 2}, {2, 1}}}},
      {"offsets at the ends of int", kMax, kMax, kMax, kMax, kMin, kMin, {}},
      {"a target far to the left", 0, 0, kMax, 3, kMin + 1, 0, {}},
      {"a source far up", 0, kMin, 4, kMax, 1, 0, {}},
      {"partly off the target", 2, 0, 5, 5, 4, 2, {{{2, 0}, {4, 2}}, {{3, 1}, {5, 3}}}},
      {"negative source", -1, -1, 3, 3, 0, 0, {{{0, 0}, {1, 1}}, {{1, 1}, {2, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibBitmap source, target;
    ASSERT_TRUE(source.Create(4, 3, 24));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) source.SetPixel(x, y, MakeColourRef(10 + x, 20 + y, 30));
    ASSERT_TRUE(target.Create(6, 4, 24));
    // The call succeeds even when the clipped area is empty.
    ASSERT_TRUE(source.DrawTo(target, c.sourceX, c.sourceY, c.width, c.height, c.targetX, c.targetY));
    // A new target is black and each source pixel has blue 30, so every pixel that is not 0 was
    // drawn. The count also finds pixels that landed outside the expected rectangle.
    int drawn = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) drawn += target.GetPixel(x, y) != 0;
    int expected = 0;
    for (const auto& [from, to] : c.landed) EXPECT_EQ(target.GetPixel(to.x(), to.y()), source.GetPixel(from.x(), from.y()));
    if (!c.landed.empty()) {
      const QPoint first = c.landed.front().second, last = c.landed.back().second;
      expected = (last.x() - first.x() + 1) * (last.y() - first.y() + 1);
    }
    EXPECT_EQ(drawn, expected);
  }
  // Onto itself, overlapping: read before written.
  DibBitmap dib;
  ASSERT_TRUE(dib.Create(3, 1, 24));
  for (int x = 0; x < 3; ++x) dib.SetPixel(x, 0, MakeColourRef(x + 1, 0, 0));
  // Reds 1, 2, 3 with the first two moved right by one must give 1, 1, 2. Writing while reading
  // from the left would carry the 1 on and give 1, 1, 1.
  ASSERT_TRUE(dib.DrawTo(dib, 0, 0, 2, 1, 1, 0));
  EXPECT_EQ(dib.GetPixel(1, 0), MakeColourRef(1, 0, 0));
  EXPECT_EQ(dib.GetPixel(2, 0), MakeColourRef(2, 0, 0));
}

// ---- the Qt forms of the platform's bitmaps ---------------------------------------

TEST(DibBitmapQt, PicturesInAndOut) {
  QImage picture(3, 2, QImage::Format_ARGB32);
  picture.fill(QColor(10, 20, 30));
  picture.setPixel(2, 1, qRgb(200, 100, 50));

  DibBitmap dib;
  ASSERT_TRUE(dib.LoadFromHbitmap(picture));
  EXPECT_EQ(dib.BitCount(), 32);
  EXPECT_EQ(dib.GetPixel(2, 1), MakeColourRef(200, 100, 50));
  EXPECT_EQ(dib.Handle().pixel(2, 1), qRgb(200, 100, 50));
  EXPECT_FALSE(dib.LoadFromHbitmap(QImage()));
  EXPECT_FALSE(dib.LoadFromHbitmap(picture, 12));

  // Outside the surface comes out black.
  ASSERT_TRUE(dib.CaptureDc(picture, QRect(1, 0, 4, 2), 24));
  EXPECT_EQ(dib.GetPixel(1, 1), MakeColourRef(200, 100, 50));
  EXPECT_EQ(dib.GetPixel(3, 0), 0);

  // Down to 4 bits and back: the nearest default colours.
  ASSERT_TRUE(dib.ConvertDepth(4));
  EXPECT_EQ(dib.BitCount(), 4);
  EXPECT_EQ(dib.PaletteSize(), 64);
  // From (200, 100, 50) to (128, 128, 0) the squared distance is 72² + 28² + 50² = 8468, the
  // smallest in the default table; grey 0x808080 comes next with 12052.
  EXPECT_EQ(dib.GetPixel(1, 1), Rgb(0x808000));
  EXPECT_FALSE(dib.ConvertDepth(7));
  // A refused depth keeps the picture, unlike a refused Create, which empties it.
  EXPECT_EQ(dib.BitCount(), 4);

  DibBitmap target;
  ASSERT_TRUE(target.Create(4, 4, 24));
  ASSERT_TRUE(dib.DrawTo(target, 1, 1, 1, 1, 3, 3));
  EXPECT_EQ(target.GetPixel(3, 3), Rgb(0x808000));
  // y = 3 is the bottom row of the target and is stored first, so the pixel at x = 3 starts at
  // byte 9.
  EXPECT_EQ(Bytes(target.PixelAddress() + 9, 3), Hex({0, 0x80, 0x80}));  // synced
  DibBitmap empty;
  EXPECT_FALSE(empty.DrawTo(target));
}

TEST(DibBitmapQt, ClipboardWindowAndIcon) {
  DibBitmap dib;
  ASSERT_TRUE(dib.Create(2, 2, 24));
  dib.SetPixel(1, 0, MakeColourRef(0, 0, 255));
  ASSERT_TRUE(dib.CopyToClipboard());
  DibBitmap back;
  ASSERT_TRUE(back.LoadFromClipboard(24));
  EXPECT_EQ(back.GetPixel(1, 0), MakeColourRef(0, 0, 255));

  QWidget window;
  window.resize(40, 30);
  QPalette green = window.palette();
  green.setColor(QPalette::Window, QColor(0, 200, 0));
  window.setPalette(green);
  // Makes the widget paint its background in the palette colour, the green looked for below.
  window.setAutoFillBackground(true);
  EXPECT_FALSE(dib.CaptureWindow(&window, 0, 0));  // not shown
  window.show();
  ASSERT_TRUE(dib.CaptureWindow(&window, 5, 5));
  // The capture runs from (5, 5) to the window's edge: 40 - 5 = 35 columns.
  EXPECT_EQ(dib.Width(), 35);
  EXPECT_EQ(dib.BitCount(), 24);
  EXPECT_EQ(dib.GetPixel(10, 10), MakeColourRef(0, 200, 0));

  ASSERT_TRUE(back.DrawToWindow(&window));
  // grab() paints the widget anew, so the picture must still be there after a repaint.
  EXPECT_EQ(window.grab().toImage().pixel(1, 0), qRgb(0, 0, 255));

  QPixmap square(16, 16);
  square.fill(QColor(255, 0, 0));
  ASSERT_TRUE(dib.LoadFromIcon(QIcon(square), 8, 8, 24));
  EXPECT_EQ(dib.GetPixel(4, 4), MakeColourRef(255, 0, 0));
}

TEST(SpecialFolderPath, Kinds) {
  const std::string temp = testing::TempDir() + "qv temp";
  // The folder has to exist before canonical() is called, which throws on a path that does not.
  std::filesystem::create_directories(temp);
  setenv("TMPDIR", temp.c_str(), 1);
  // Kind 11 follows TMPDIR and gives the resolved path with a slash behind it.
  EXPECT_EQ(SpecialFolderPath(11), std::filesystem::canonical(temp).string() + "/");
  setenv("TMPDIR", (temp + "/missing").c_str(), 1);
  // A folder that does not exist gives an empty text, not a path that would fail later.
  EXPECT_EQ(SpecialFolderPath(11), "");
  unsetenv("TMPDIR");
  EXPECT_EQ(SpecialFolderPath(0), SpecialFolderPath(3));
  // Which folders exist depends on the machine, so an empty answer passes here; one that is not
  // empty must end in a slash, so a file name can be added directly.
  for (int kind = 0; kind <= 12; ++kind) {
    const Text path = SpecialFolderPath(kind);
    if (!path.empty()) {
      EXPECT_EQ(path.back(), '/') << kind;
    }
  }
  // Numbers without a folder, outside the range or within it, answer with an empty text.
  for (int kind : {-1, 2, 5, 9, 10, 12, 13}) EXPECT_EQ(SpecialFolderPath(kind), "") << kind;
}

}  // namespace
