// DibBitmap: one device-independent bitmap and its BMP file bytes.
//
// The bookshelf makes its cover thumbnails with it (together with
// PixelArray): load the cover as BMP file bytes, read every pixel, create a
// 24-bit image of the thumbnail's size, write the pixels, take ToBmpFile.
//
// The object keeps two things side by side:
//  - the section: the live pixels (our own buffer, laid out exactly like the
//    pixel rows below, with its own colour table at 1, 4 and 8 bits);
//  - DibBytes: a byte copy of the whole DIB, as it stands in a BMP file
//    behind the 14-byte file header (little-endian):
//        0  biSize 40       4  biWidth         8  biHeight (positive:
//       12  biPlanes 1     14  biBitCount          bottom row first)
//       16  biCompression 0, then biSizeImage, biXPelsPerMeter,
//           biYPelsPerMeter, biClrUsed, biClrImportant, all 0
//       40  colour table: 2 entries at 1 bit, 16 at 4, 256 at 8, none at
//           16, 24 and 32; each entry blue, green, red, 0
//       40 + table: the rows, bottom row first, each RowStride bytes
//           (whole 32-bit words; the bytes behind the last pixel are 0).
//           A 24-bit pixel is blue, green, red; 32-bit blue, green, red, 0;
//           16-bit is 5-5-5.
// Every operation that fills the section copies its rows into DibBytes at
// once. SetPixel only writes the section and marks the copy stale; the next
// GetPixel, ToBmpFile or PixelBytes brings the copy up to date first.
// Width, Height and BitCount are always read from the header in DibBytes.
//
// A loaded picture (LoadFromImageBytes, LoadFromHbitmap and the captures)
// keeps only the header and colour table of its copy at first: its rows
// would be the section's rows byte for byte, and a cover's are megabytes
// that the thumbnail road never reads. They are appended the moment
// anything reads the copy (DibBytes, DataAddress, PixelAddress,
// PaletteAddress) or before SetPixel makes the section run ahead of it;
// ToBmpFile and PixelBytes take them from the section. What every operation
// answers is the same as with an eager copy.
//
// Coordinates are 0-based with y = 0 the top row. Colours are COLORREFs.
// Failures are results: a failed load, Create or capture leaves the object
// empty and returns false. One thread at a time.
//
// In this build the platform's handles have Qt forms: a "bitmap" is a
// QImage, a window is a QWidget, the clipboard is QClipboard. A loaded
// picture has the depth of the display, which is 32 bits here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <QImage>

#include "host/types.h"
#include "kit/colour_ref.h"
#include "kit/pixel_rows.h"

class QIcon;
class QRect;
class QWidget;

// The eleven fields of the 40-byte info header, in file order.
struct BitmapInfoHeader {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};

// The 14-byte file header of a BMP file.
struct BitmapFileHeader {
  std::uint16_t bfType = 0x4D42;  // "BM"
  std::uint32_t bfSize = 0;
  std::uint16_t bfReserved1 = 0;
  std::uint16_t bfReserved2 = 0;
  std::uint32_t bfOffBits = 0;
};

class DibBitmap {
 public:
  // An empty object with the three default colour tables.
  DibBitmap();
  ~DibBitmap();
  // Copies own their pixels; destroying both releases nothing twice.
  DibBitmap(const DibBitmap&) = default;
  DibBitmap& operator=(const DibBitmap&) = default;
  DibBitmap(DibBitmap&&) noexcept = default;
  DibBitmap& operator=(DibBitmap&&) noexcept = default;

  // Ends the object: the image and the colour tables are freed.
  void Destroy();
  // A second, independent object holding the same image.
  DibBitmap Copy() const;
  // Back to empty. Does nothing on an empty object.
  void Release();
  // Fills Palette2, Palette16 and Palette256 with the default tables.
  void BuildDefaultPalettes();

  // The bytes of a BMP file (what the platform's BMP loader accepts: the
  // usual info headers, 1 to 32 bits, uncompressed or bit fields, bottom-up
  // or top-down), decoded from memory into a 32-bit image of the picture's
  // size. Anything else (empty, PNG, JPEG, truncated) gives false, empty.
  // Nothing goes through a file: a fixed-name file in the shared temporary
  // folder could be planted as a link by another user, and loads on two
  // threads would overwrite each other's picture.
  bool LoadFromImageBytes(std::string_view bytes);
  // A strict reader of the files ToBmpFile writes: 14-byte file header,
  // 40-byte info header, colour table, rows. Width, height and bit count
  // are the 16-bit values at offsets 18, 22 and 28; the image keeps the
  // file's depth and the DIB is the last bytes of the input. False (empty)
  // for 54 bytes or fewer, a size below 1, or bytes that are not laid out
  // that way.
  bool LoadFromBmpBytes(std::string_view bytes);
  // The file's bytes through LoadFromImageBytes.
  bool LoadFromFile(const Text& path);
  // The picture at its own size; bitCount 0 keeps the picture's depth
  // (QImage::depth()), anything else converts. False (empty) for a null
  // picture or a depth not in 1, 4, 8, 16, 24, 32.
  bool LoadFromHbitmap(const QImage& bitmap, int bitCount = 0);
  // The icon drawn at width x height on white, at the given depth.
  bool LoadFromIcon(const QIcon& icon, std::optional<int> width = std::nullopt,
                    std::optional<int> height = std::nullopt, std::optional<int> bitCount = std::nullopt);
  // A part of the primary screen from (x, y); width, height and depth
  // default to the rest of the screen and the screen's depth.
  bool CaptureScreen(int x, int y, std::optional<int> width = std::nullopt, std::optional<int> height = std::nullopt,
                     std::optional<int> bitCount = std::nullopt);
  // A part of a visible, not minimised window's client area from (x, y);
  // width and height default to the rest of it, the depth to 24.
  bool CaptureWindow(QWidget* window, int x, int y, std::optional<int> width = std::nullopt,
                     std::optional<int> height = std::nullopt, std::optional<int> bitCount = std::nullopt);
  // The rectangle (left, top, right, bottom) of a drawing surface; what lies
  // outside the surface comes out black.
  bool CaptureDc(const QImage& dc, const QRect& rectangle, int bitCount);
  // Adopts a DIB: dibBytes (header, table, rows) becomes the copy and the
  // picture `section` the live pixels. `secondHandle` is not kept. A DIB
  // that is not laid out as above leaves the object empty.
  void Attach(const QImage& section, const void* secondHandle, const Bytes& dibBytes);
  // The clipboard's picture through LoadFromHbitmap.
  bool LoadFromClipboard(std::optional<int> bitCount = std::nullopt);

  // A new all-zero (black) image. False (empty) for a bit count not in 1, 4,
  // 8, 16, 24, 32, a size below 1 or an image too large to hold.
  bool Create(int width, int height, int bitCount);
  // Copies the section's rows into DibBytes; leaves the stale flag alone.
  void SyncBits();
  // DibBytes := header, default colour table, zero rows. False for a bit
  // count not allowed or a size the image cannot hold; nothing changes then.
  bool BuildHeader(int width, int height, int bitCount);
  // The same picture at another depth. False (unchanged) when empty or for
  // a depth not allowed.
  bool ConvertDepth(int bitCount);
  // Copies an area (default: all of this image) to (targetX, targetY) of
  // another image, converting to its depth. False when this one is empty.
  bool DrawTo(DibBitmap& target, int sourceX = 0, int sourceY = 0, std::optional<int> width = std::nullopt,
              std::optional<int> height = std::nullopt, int targetX = 0, int targetY = 0);

  // The picture as a 32-bit QImage (null when empty).
  QImage Handle() const;
  // The surface that holds the section: its pixel memory (null when empty).
  const void* Dc() const;

  // Read from the header in DibBytes (0 when empty).
  int Width() const;
  int Height() const;
  int BitCount() const;
  // The section's own size and depth (0 when there is none).
  int ObjectWidth() const;
  int ObjectHeight() const;
  int ObjectBitsPixel() const;

  // Addresses inside DibBytes (null when empty).
  const char* DataAddress() const;
  const char* PixelAddress() const;
  const char* PaletteAddress() const;  // null at 16 bits and more
  int PixelBytesSize() const;          // RowStride x Height
  int PaletteSize() const;             // entries x 4
  int PaletteEntryCount() const;
  int RowStride() const;
  // Colour table entries for the bit count at offset 14 of an info header:
  // 2, 16 or 256 at 1, 4 and 8 bits, else 0 (also for fewer than 16 bytes).
  static int PaletteEntryCount(std::string_view infoHeader);
  // ((bits + 31) >> 5) << 2: a row of that many bits in whole 32-bit words.
  static int RowBytesForBits(std::int64_t bits);
  static Bytes InfoHeaderBytes(const BitmapInfoHeader& header);
  static Bytes FileHeaderBytes(const BitmapFileHeader& header);

  // A whole BMP file: "BM", bfSize = 14 + DibBytes, 0, 0, bfOffBits =
  // 54 + PaletteSize, then DibBytes. An empty object gives the 14-byte
  // header alone (size 14, offset 54).
  Bytes ToBmpFile();
  // The pixel rows of DibBytes (brought up to date first).
  Bytes PixelBytes();

  // The colour at (x, y); kInvalidColour outside the image.
  ColourRef GetPixel(int x, int y);
  // Writes (x, y); at 1, 4 and 8 bits the nearest colour of the table.
  // False, and nothing changed, outside the image.
  bool SetPixel(int x, int y, ColourRef colour);

  // The picture onto the clipboard; true when the clipboard took it.
  bool CopyToClipboard() const;
  // Shows the picture at (0, 0) of the window (as its background).
  bool DrawToWindow(QWidget* window) const;

  // The default colour tables and the DIB copy, for raw access.
  const Bytes& Palette2() const { return palette2_; }
  const Bytes& Palette16() const { return palette16_; }
  const Bytes& Palette256() const { return palette256_; }
  const Bytes& DibBytes() const {
    EnsureRows();
    return dib_;
  }
  bool Stale() const { return stale_ != 0; }

 private:
  // Reads and writes the section a whole row at a time, the way GetPixel
  // and SetPixel would pixel by pixel.
  friend class PixelArray;

  // The live pixels: rows bottom row first, `stride` bytes each.
  struct Section {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    int stride = 0;
    std::vector<ColourRef> colours;  // colour table at 1, 4 and 8 bits
    PixelRows bits;
  };

  void Teardown();
  bool HasSection() const { return section_.has_value(); }
  // A new image: header, colour table and an all-zero section; the copy's
  // rows now (Create) or when first read (an image about to be filled).
  bool MakeImage(int width, int height, int bitCount, bool rowsNow);
  // BuildHeader; without rows the copy is the header and colour table alone.
  bool BuildHeader(int width, int height, int bitCount, bool withRows);
  // Appends the section's rows to a copy that holds only the header.
  void EnsureRows() const;
  // Makes the section for the header now in DibBytes; `rows`, when given,
  // become its pixels (they must have the section's size), else all zero.
  bool MakeSection(PixelRows* rows = nullptr);
  // The rows of the section into DibBytes.
  void CopyRows();
  void RefreshIfStale();
  ColourRef ReadSection(int x, int y) const;
  void WriteSection(int x, int y, ColourRef colour);
  // Row y (0 = top) of the section: the colours ReadSection gives for
  // x = 0 .. width - 1, and WriteSection of `colours[x]` at every x.
  void ReadSectionRow(int y, ColourRef* colours) const;
  void WriteSectionRow(int y, const ColourRef* colours);
  // Fills the section from a picture, converting to its depth.
  void FillFrom(const QImage& picture, int sourceX, int sourceY);

  Bytes palette2_;
  Bytes palette16_;
  Bytes palette256_;
  std::optional<Section> section_;
  // Mutable: reading the copy may first append the rows it defers.
  mutable Bytes dib_;
  mutable bool rowsPending_ = false;
  int stale_ = 0;
};

// Inline: the thumbnail maker reads every pixel of a cover through here.
inline ColourRef DibBitmap::GetPixel(int x, int y) {
  if (!section_) return kInvalidColour;
  if (stale_ == 1) RefreshIfStale();
  if (x < 0 || y < 0 || x >= section_->width || y >= section_->height) return kInvalidColour;
  if (section_->bitCount == 32) {
    const std::uint8_t* p = section_->bits.data() +
                            static_cast<size_t>(section_->height - 1 - y) * static_cast<size_t>(section_->stride) +
                            static_cast<size_t>(x) * 4;
    return MakeColourRef(p[2], p[1], p[0]);
  }
  return ReadSection(x, y);
}

// A folder of the user's, with a '/' at its end; "" for a kind that this
// platform has not (or when it cannot be found):
//   0 and 3 desktop, 1 documents, 4 fonts, 6 programs (application menu
//   entries), 7 startup (autostart), 8 application data, 11 the temporary
//   folder; 2 favourites, 5 start menu, 9 the system's own folder, 10 the
//   system folder, 12 the internet cache and every other kind give "".
Text SpecialFolderPath(int kind);
