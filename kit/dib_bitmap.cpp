/*
 * Keeps one picture in two forms: dib_, the packed bytes of a 40-byte header, a colour table and
 * bottom-up rows, and section_, the same rows with size, depth and colours ready for pixel access.
 * Loaders and captures drop the old picture, write the header and table into dib_, let MakeSection
 * derive the section from them, then fill the pixels. Pixel writes go to the section, and CopyRows
 * carries them back to dib_. While rowsPending_ is set, dib_ stops after the colour table and the
 * section's rows stand in for the missing ones; stale_ marks a section that SetPixel has moved
 * ahead of dib_.
 */
#include "kit/dib_bitmap.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "kit/bmp_reader.h"
#include "platform/codepage.h"

namespace {

// The largest pixel block an image may have. Covers are a few hundred
// pixels a side; this only keeps absurd sizes from exhausting memory.
constexpr std::int64_t kMaxPixelBytes = std::int64_t{1} << 28;

// These are the depths the section code can address; the table branches divide 8 by the bit count,
// so 0 or an odd value must be stopped before it reaches them.
bool AllowedBitCount(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// A table is always full size for its depth: 4 bits mean 16 entries or 64 bytes, so the rows start
// at 40 + 64 = 104. From 16 bits up there is no table.
int EntriesFor(int bits) { return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0; }

// The bytes of one row in whole 32-bit words, in 64 bits: a width from a
// header times 32 bits does not fit an int.
std::int64_t StrideOf(std::int64_t width, std::int64_t bits) { return ((width * bits + 31) >> 5) << 2; }

// Assembles the value low byte first, so it does not depend on the machine's byte order or
// alignment. Bytes past the end read as 0, which is why Width and Height answer 0 for an empty
// dib_.
std::int32_t ReadI32(const Bytes& b, size_t at) {
  if (b.size() < at + 4) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}
std::uint16_t ReadU16(const Bytes& b, size_t at) {
  if (b.size() < at + 2) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Writes the low byte first on any machine, as DIB and BMP fields are stored.
void Put16(Bytes& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A colour table given as RRGGBB values, stored blue, green, red, 0.
Bytes TableOf(const std::vector<std::uint32_t>& rgb) {
  Bytes out;
  // For example 0x800000, dark red, becomes the bytes 00 00 80 00.
  for (std::uint32_t c : rgb) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>((c >> 8) & 0xFF);
    out += static_cast<char>((c >> 16) & 0xFF);
    out += '\0';
  }
  return out;
}

ColourRef FromQRgb(QRgb c) { return MakeColourRef(qRed(c), qGreen(c), qBlue(c)); }

// 5 bits to 8 and back, as a 5-5-5 pixel holds them (white stays white).
int Expand5(int v) { return (v << 3) | (v >> 2); }

}  // namespace

// The default tables must exist before the first image of 1, 4 or 8 bits, because BuildHeader
// copies its colour table from them.
DibBitmap::DibBitmap() { BuildDefaultPalettes(); }

DibBitmap::~DibBitmap() { Teardown(); }

// Drops the section and both flags but leaves dib_ and the default tables; Destroy clears those as
// well.
void DibBitmap::Teardown() {
  section_.reset();
  rowsPending_ = false;
  stale_ = 0;
}

// Unlike Release, this empties the default tables too. A table image made afterwards gets all-zero
// entries unless BuildDefaultPalettes runs again.
void DibBitmap::Destroy() {
  Teardown();
  palette2_.clear();
  palette16_.clear();
  palette256_.clear();
  dib_.clear();
}

DibBitmap DibBitmap::Copy() const { return *this; }

// Empties the picture but keeps the default tables, so the object can take a new image straight
// away. The loaders call it first, so a failed load leaves no picture rather than the former one.
void DibBitmap::Release() {
  if (dib_.empty() && !HasSection()) return;
  section_.reset();
  dib_.clear();
  rowsPending_ = false;
  stale_ = 0;
}

// The position in each list is the pixel value that selects the colour, so the order matters: 0 is
// black and the last entry is white in all three tables.
void DibBitmap::BuildDefaultPalettes() {
  palette2_ = TableOf({0x000000, 0xFFFFFF});
  palette16_ = TableOf({0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080, 0xC0C0C0,
                        0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF});
  std::vector<std::uint32_t> table = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                      0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
  // Fills the 236 places between the ten fixed colours at each end, 256 in all. The low three bits
  // of k give red, the next three green and the top two blue: k = 10 has 2, 1 and 0, so the colour
  // is 0x402000.
  for (std::uint32_t k = 10; k <= 245; ++k) {
    std::uint32_t r = 0x20 * (k % 8), g = 0x20 * ((k / 8) % 8), b = 0x40 * (k / 64);
    table.push_back((r << 16) | (g << 8) | b);
  }
  for (std::uint32_t c : {0xFFFBF0u, 0xA0A0A4u, 0x808080u, 0xFF0000u, 0x00FF00u, 0xFFFF00u, 0x0000FFu, 0xFF00FFu,
                          0x00FFFFu, 0xFFFFFFu})
    table.push_back(c);
  palette256_ = TableOf(table);
}

// ---- header and sizes -----------------------------------------------------

int DibBitmap::RowBytesForBits(std::int64_t bits) {
  // A row longer than an int can count is no row any image here can have.
  if (bits < 0 || bits > std::int64_t{INT32_MAX} * 8 - 31) return 0;
  // Rounds up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 3 words or 12 bytes. The
  // bound above keeps even the largest result within an int.
  return static_cast<int>(((bits + 31) >> 5) << 2);
}

// Writing field by field gives exactly 40 bytes in file order, whatever padding or byte order the
// struct has in memory. The fixed offsets used elsewhere (4 width, 8 height, 12 planes, 14 bit
// count, 16 compression) rest on this order.
Bytes DibBitmap::InfoHeaderBytes(const BitmapInfoHeader& h) {
  Bytes out;
  Put32(out, h.biSize);
  Put32(out, static_cast<std::uint32_t>(h.biWidth));
  Put32(out, static_cast<std::uint32_t>(h.biHeight));
  Put16(out, h.biPlanes);
  Put16(out, h.biBitCount);
  Put32(out, h.biCompression);
  Put32(out, h.biSizeImage);
  Put32(out, static_cast<std::uint32_t>(h.biXPelsPerMeter));
  Put32(out, static_cast<std::uint32_t>(h.biYPelsPerMeter));
  Put32(out, h.biClrUsed);
  Put32(out, h.biClrImportant);
  return out;
}

// The fields add up to 14 bytes without padding, which is the 14 that ToBmpFile counts in the file
// size and in the pixel offset.
Bytes DibBitmap::FileHeaderBytes(const BitmapFileHeader& h) {
  Bytes out;
  Put16(out, h.bfType);
  Put32(out, h.bfSize);
  Put16(out, h.bfReserved1);
  Put16(out, h.bfReserved2);
  Put32(out, h.bfOffBits);
  return out;
}

// Goes by the bit count at bytes 14 and 15 alone; the header's own count of used colours is not
// consulted. Fewer than 16 bytes count as no table.
int DibBitmap::PaletteEntryCount(std::string_view infoHeader) {
  if (infoHeader.size() < 16) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(infoHeader.data());
  return EntriesFor(p[14] | (p[15] << 8));
}

int DibBitmap::Width() const { return ReadI32(dib_, 4); }
int DibBitmap::Height() const { return ReadI32(dib_, 8); }
// Taken as signed, so a field of 0x8000 or more turns negative and fails AllowedBitCount.
int DibBitmap::BitCount() const { return static_cast<std::int16_t>(ReadU16(dib_, 14)); }
int DibBitmap::PaletteEntryCount() const { return PaletteEntryCount(std::string_view(dib_).substr(0, 40)); }
int DibBitmap::PaletteSize() const { return PaletteEntryCount() * 4; }
// Multiplies by the planes field as well, so a header with other than one plane gives a stride
// that MakeSection finds unequal to its own. A negative width gives 0.
int DibBitmap::RowStride() const {
  if (dib_.empty()) return 0;
  return RowBytesForBits(std::int64_t{Width()} * ReadU16(dib_, 12) * ReadU16(dib_, 14));
}
// The int product cannot overflow for an image that passed MakeSection, since that caps stride
// times height at 2^28.
int DibBitmap::PixelBytesSize() const { return RowStride() * Height(); }

// Addresses into the copy: its rows are there first, so no later append
// can move the bytes under the caller.
const char* DibBitmap::DataAddress() const {
  EnsureRows();
  return dib_.empty() ? nullptr : dib_.data();
}
// Null from 16 bits up, where no table lies between the header and the rows.
const char* DibBitmap::PaletteAddress() const {
  EnsureRows();
  if (dib_.empty() || BitCount() >= 16) return nullptr;
  return dib_.data() + 40;
}
const char* DibBitmap::PixelAddress() const {
  EnsureRows();
  if (dib_.empty()) return nullptr;
  return dib_.data() + 40 + PaletteSize();
}

// Completes dib_ by appending the section's rows behind the colour table; later calls return at
// once. It can run from const methods because the picture stays the same and just its storage
// changes. It must run before the section's pixels change if dib_ is to keep the earlier ones.
void DibBitmap::EnsureRows() const {
  if (!rowsPending_) return;
  rowsPending_ = false;
  if (HasSection()) dib_.append(reinterpret_cast<const char*>(section_->bits.data()), section_->bits.size());
}

int DibBitmap::ObjectWidth() const { return HasSection() ? section_->width : 0; }
int DibBitmap::ObjectHeight() const { return HasSection() ? section_->height : 0; }
int DibBitmap::ObjectBitsPixel() const { return HasSection() ? section_->bitCount : 0; }
// Points into the section's own rows, bottom row first, and is valid only while that section is
// kept.
const void* DibBitmap::Dc() const { return HasSection() ? section_->bits.data() : nullptr; }

bool DibBitmap::BuildHeader(int width, int height, int bitCount) { return BuildHeader(width, height, bitCount, true); }

// Builds the bytes in a local and moves them into dib_ last, so a refused size or a failed
// allocation leaves dib_ as it was. A 10 x 10 image at 4 bits has a stride of 8 and takes 40 + 64
// + 80 = 184 bytes.
bool DibBitmap::BuildHeader(int width, int height, int bitCount, bool withRows) {
  if (!AllowedBitCount(bitCount)) return false;
  // Zero passes here; MakeSection is what insists on at least one pixel each way.
  if (width < 0 || height < 0) return false;
  const int entries = EntriesFor(bitCount);
  // In 64 bits: a width near 2^31 must not wrap into a small stride.
  const std::int64_t stride = StrideOf(width, bitCount);
  if (stride > kMaxPixelBytes || stride * height > kMaxPixelBytes) return false;
  BitmapInfoHeader header;
  header.biWidth = width;
  header.biHeight = height;
  header.biBitCount = static_cast<std::uint16_t>(bitCount);
  Bytes dib;
  try {
    dib = InfoHeaderBytes(header);
    // The zero fill makes new rows black, or index 0 in a table image. Without rows the bytes end
    // after the table, the state that rowsPending_ describes.
    dib.resize(40 + static_cast<size_t>(entries) * 4 + (withRows ? static_cast<size_t>(stride * height) : 0), '\0');
  } catch (const std::exception&) {
    return false;
  }
  // For 16 bits and more this picks the 256-colour table, but entries is 0 then and nothing is
  // copied.
  const Bytes& table = bitCount == 1 ? palette2_ : bitCount == 4 ? palette16_ : palette256_;
  if (entries > 0) dib.replace(40, std::min(table.size(), static_cast<size_t>(entries) * 4), table, 0);
  dib_ = std::move(dib);
  return true;
}

// ---- the section ------------------------------------------------------------

bool DibBitmap::MakeSection(PixelRows* rows) {
  // Works entirely from the header and table already in dib_, so these must be in place before the
  // call. With rows given, it takes them over by move; without, it starts from zeros. section_ is
  // assigned at the very end, so on failure it is unchanged.
  const int width = Width(), height = Height(), bits = BitCount();
  if (width < 1 || height < 1 || !AllowedBitCount(bits)) return false;
  // The header must describe rows that an int stride and the cap can hold;
  // every reader of the section indexes with that stride.
  const std::int64_t stride = StrideOf(width, bits);
  if (stride > kMaxPixelBytes || stride * height > kMaxPixelBytes || RowStride() != stride) return false;
  Section s;
  s.width = width;
  s.height = height;
  s.bitCount = bits;
  s.stride = RowStride();
  const int entries = PaletteEntryCount();
  if (dib_.size() < 40 + static_cast<size_t>(entries) * 4) return false;
  const char* table = dib_.data() + 40;  // the table is there even while the rows are not
  for (int i = 0; i < entries; ++i) {
    const auto* e = reinterpret_cast<const unsigned char*>(table + 4 * i);
    // Table entries are stored blue, green, red, 0, so byte 2 is the red one.
    s.colours.push_back(MakeColourRef(e[2], e[1], e[0]));
  }
  const size_t size = static_cast<size_t>(s.stride) * static_cast<size_t>(height);
  if (rows != nullptr) {
    // The size must match exactly, because pixel access works out addresses from stride and height
    // without further checks. A mismatch leaves the caller's rows unmoved.
    if (rows->size() != size) return false;
    s.bits = std::move(*rows);
  } else {
    try {
      s.bits.assign(size, 0);
    } catch (const std::exception&) {
      return false;
    }
  }
  section_ = std::move(s);
  return true;
}

// Brings dib_ up to date after the section was written. Writers of the section other than SetPixel
// end with this call or with SyncBits.
void DibBitmap::CopyRows() {
  // Deferred rows are the section's own: nothing to copy.
  if (rowsPending_ || dib_.empty() || !HasSection()) return;
  const size_t offset = 40 + static_cast<size_t>(PaletteSize());
  if (offset > dib_.size()) return;
  // The smallest of three sizes, so the copy stays inside both blocks even if the header in dib_
  // and the section disagree.
  const size_t n = std::min({static_cast<size_t>(std::max(PixelBytesSize(), 0)), section_->bits.size(),
                             dib_.size() - offset});
  std::memcpy(dib_.data() + offset, section_->bits.data(), n);
}

// ToBmpFile and PixelBytes call this before they read dib_. DataAddress and PixelAddress do not,
// so after SetPixel they still show the earlier rows.
void DibBitmap::RefreshIfStale() {
  if (stale_ == 1) {
    CopyRows();
    stale_ = 0;
  }
}

// Copies whether or not the picture is marked stale, and leaves the mark alone; a later
// RefreshIfStale then merely repeats the copy.
void DibBitmap::SyncBits() {
  if (!dib_.empty()) CopyRows();
}

// Needs a section and a point inside it; neither is tested here. The rows are bottom-up, so in a
// picture 10 high y = 0 is stored as row 9.
ColourRef DibBitmap::ReadSection(int x, int y) const {
  const Section& s = *section_;
  const std::uint8_t* row = s.bits.data() + static_cast<size_t>(s.height - 1 - y) * static_cast<size_t>(s.stride);
  switch (s.bitCount) {
    case 32:
    case 24: {
      const std::uint8_t* p = row + static_cast<size_t>(x) * (s.bitCount / 8);
      return MakeColourRef(p[2], p[1], p[0]);
    }
    case 16: {
      // A 5-5-5 pixel, low byte first, with red in the upper bits: 0x7C00 has red 31, which
      // Expand5 turns into 255, and no green or blue.
      unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      return MakeColourRef(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    }
    default: {
      // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 2 is the upper
      // half of byte 1 (shift 4) and x = 3 the lower half (shift 0).
      const int perByte = 8 / s.bitCount;
      const unsigned index =
          (row[x / perByte] >> ((perByte - 1 - x % perByte) * s.bitCount)) & ((1u << s.bitCount) - 1);
      return index < s.colours.size() ? s.colours[index] : 0;
    }
  }
}

// Has the same preconditions as ReadSection and changes the section alone; the caller must see to
// dib_ with CopyRows, SyncBits or the stale mark. The top byte of c is ignored, so -1 writes white
// here.
void DibBitmap::WriteSection(int x, int y, ColourRef c) {
  Section& s = *section_;
  std::uint8_t* row = s.bits.data() + static_cast<size_t>(s.height - 1 - y) * static_cast<size_t>(s.stride);
  switch (s.bitCount) {
    case 32:
    case 24: {
      std::uint8_t* p = row + static_cast<size_t>(x) * (s.bitCount / 8);
      p[0] = static_cast<std::uint8_t>(BlueOf(c));
      p[1] = static_cast<std::uint8_t>(GreenOf(c));
      p[2] = static_cast<std::uint8_t>(RedOf(c));
      if (s.bitCount == 32) p[3] = 0;
      return;
    }
    case 16: {
      // Drops the low three bits of each part, so colours do not survive exactly: 100 is stored as
      // 12 and read back as 99.
      unsigned v = static_cast<unsigned>(((RedOf(c) >> 3) << 10) | ((GreenOf(c) >> 3) << 5) | (BlueOf(c) >> 3));
      row[2 * x] = static_cast<std::uint8_t>(v & 0xFF);
      row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      return;
    }
    default: {
      // The nearest colour of the table (the first of equals).
      unsigned best = 0;
      // The value -1 means that no entry has been measured yet. With the default two colours, grey
      // 0x808080 is 49152 from black and 48387 from white, so it becomes white.
      long bestDistance = -1;
      for (size_t i = 0; i < s.colours.size(); ++i) {
        long dr = RedOf(s.colours[i]) - RedOf(c), dg = GreenOf(s.colours[i]) - GreenOf(c),
             db = BlueOf(s.colours[i]) - BlueOf(c);
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
          bestDistance = d;
          best = static_cast<unsigned>(i);
        }
      }
      const int perByte = 8 / s.bitCount;
      const int shift = (perByte - 1 - x % perByte) * s.bitCount;
      // Just this pixel's bits are replaced, because a byte may hold up to eight pixels. At 1 bit
      // and x = 2 the shift is 5 and the mask 0x20.
      const unsigned mask = ((1u << s.bitCount) - 1) << shift;
      std::uint8_t& byte = row[x / perByte];
      byte = static_cast<std::uint8_t>((byte & ~mask) | ((best << shift) & mask));
      return;
    }
  }
}

// Gives the same colours as ReadSection for a whole row, but works out the row address once. The
// caller's buffer must hold the section's width in entries, and y must be in range.
void DibBitmap::ReadSectionRow(int y, ColourRef* colours) const {
  const Section& s = *section_;
  const std::uint8_t* row = s.bits.data() + static_cast<size_t>(s.height - 1 - y) * static_cast<size_t>(s.stride);
  const int width = s.width;
  switch (s.bitCount) {
    case 32: {
      int x = 0;
      if constexpr (std::endian::native == std::endian::little) {
        // Two pixels a word: blue and red change places, the fourth byte goes.
        for (; x + 2 <= width; x += 2, row += 8) {
          std::uint64_t w;
          std::memcpy(&w, row, 8);
          // Each half is handled alike: a pixel read as 0xFF112233 (red 11, green 22, blue 33)
          // becomes 0x00332211. The masks keep the bits of one pixel out of the other.
          w = ((w & 0x000000FF000000FFull) << 16) | (w & 0x0000FF000000FF00ull) | ((w >> 16) & 0x000000FF000000FFull);
          std::memcpy(colours + x, &w, 8);
        }
      }
      for (; x < width; ++x, row += 4) colours[x] = row[2] | (row[1] << 8) | (row[0] << 16);
      return;
    }
    case 24:
      for (int x = 0; x < width; ++x, row += 3) colours[x] = row[2] | (row[1] << 8) | (row[0] << 16);
      return;
    case 16:
      for (int x = 0; x < width; ++x, row += 2) {
        const unsigned v = row[0] | (row[1] << 8);
        colours[x] = MakeColourRef(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
      }
      return;
    default: {
      // Every index the bit count can hold, so the loop needs no range test.
      const unsigned bits = static_cast<unsigned>(s.bitCount);
      ColourRef table[256];
      // Indexes without a table entry read as black, as in ReadSection.
      for (unsigned i = 0; i < (1u << bits); ++i) table[i] = i < s.colours.size() ? s.colours[i] : 0;
      const unsigned perByte = 8 / bits, mask = (1u << bits) - 1;
      for (int x = 0; x < width; ++x) {
        const unsigned ux = static_cast<unsigned>(x);
        colours[x] = table[(row[ux / perByte] >> ((perByte - 1 - ux % perByte) * bits)) & mask];
      }
      return;
    }
  }
}

// The row form of WriteSection, with the same results and the same duty to update dib_ afterwards.
// Depths below 24 go pixel by pixel, since they need rounding or a search of the table.
void DibBitmap::WriteSectionRow(int y, const ColourRef* colours) {
  Section& s = *section_;
  std::uint8_t* row = s.bits.data() + static_cast<size_t>(s.height - 1 - y) * static_cast<size_t>(s.stride);
  const int width = s.width;
  switch (s.bitCount) {
    case 24:
      for (int x = 0; x < width; ++x, row += 3) {
        const ColourRef c = colours[x];
        row[0] = static_cast<std::uint8_t>(BlueOf(c));
        row[1] = static_cast<std::uint8_t>(GreenOf(c));
        row[2] = static_cast<std::uint8_t>(RedOf(c));
      }
      return;
    case 32:
      for (int x = 0; x < width; ++x, row += 4) {
        const ColourRef c = colours[x];
        row[0] = static_cast<std::uint8_t>(BlueOf(c));
        row[1] = static_cast<std::uint8_t>(GreenOf(c));
        row[2] = static_cast<std::uint8_t>(RedOf(c));
        row[3] = 0;
      }
      return;
    default:
      for (int x = 0; x < width; ++x) WriteSection(x, y, colours[x]);
      return;
  }
}

// The picture's point (sourceX, sourceY) lands on the section's top left corner. Section pixels
// that the picture does not cover keep their values, and a null picture changes nothing.
void DibBitmap::FillFrom(const QImage& picture, int sourceX, int sourceY) {
  if (!HasSection() || picture.isNull()) return;
  const QImage rgb = picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
  const int width = section_->width, height = section_->height;
  // The columns that the picture covers, in 64 bits so no offset wraps.
  const int x0 = static_cast<int>(std::clamp<std::int64_t>(-std::int64_t{sourceX}, 0, width));
  // With sourceX = -5, a picture 10 wide and a section 20 wide, x0 is 5 and x1 is 15, so columns 5
  // to 14 are filled. The lower limit x0 makes the range empty when the picture lies wholly to one
  // side.
  const int x1 = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{rgb.width()} - sourceX, x0, width));
  for (int y = 0; y < height; ++y) {
    const std::int64_t sy = std::int64_t{sourceY} + y;
    if (sy < 0 || sy >= rgb.height()) continue;
    const auto* scan = reinterpret_cast<const QRgb*>(rgb.constScanLine(static_cast<int>(sy)));
    auto line = [scan, sourceX](int x) { return scan[std::int64_t{sourceX} + x]; };
    std::uint8_t* row = section_->bits.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(section_->stride);
    switch (section_->bitCount) {
      // Whole rows at 24 and 32 bits (a loaded cover is 32): blue, green,
      // red as WriteSection lays them, the fourth byte 0.
      case 32:
        if constexpr (std::endian::native == std::endian::little) {
          // A QRgb in memory is already blue, green, red, alpha.
          for (int x = x0; x < x1; ++x) {
            // Clears the alpha byte, since the fourth byte of a 32-bit row is kept 0.
            const std::uint32_t c = line(x) & 0x00FFFFFFu;
            std::memcpy(row + 4 * static_cast<size_t>(x), &c, 4);
          }
          break;
        }
        [[fallthrough]];
      case 24: {
        const size_t size = static_cast<size_t>(section_->bitCount / 8);
        for (int x = x0; x < x1; ++x) {
          const QRgb c = line(x);
          std::uint8_t* p = row + size * static_cast<size_t>(x);
          p[0] = static_cast<std::uint8_t>(qBlue(c));
          p[1] = static_cast<std::uint8_t>(qGreen(c));
          p[2] = static_cast<std::uint8_t>(qRed(c));
          if (size == 4) p[3] = 0;
        }
        break;
      }
      default:
        for (int x = x0; x < x1; ++x) WriteSection(x, y, FromQRgb(line(x)));
        break;
    }
  }
}

// ---- making images ----------------------------------------------------------

bool DibBitmap::Create(int width, int height, int bitCount) { return MakeImage(width, height, bitCount, true); }

// Leaves either a complete image of zero pixels or none at all. With rowsNow false the rows exist
// in the section alone, which spares a second copy when the caller is about to fill them.
bool DibBitmap::MakeImage(int width, int height, int bitCount, bool rowsNow) {
  Release();
  if (!BuildHeader(width, height, bitCount, rowsNow)) return false;
  if (!MakeSection()) {
    Release();
    return false;
  }
  // Must be set before CopyRows, which then skips a dib_ that has no room for rows.
  rowsPending_ = !rowsNow;
  CopyRows();
  return true;
}

bool DibBitmap::LoadFromImageBytes(std::string_view bytes) {
  Release();
  // A picture within the reader's size limit can still meet a full memory;
  // that is a failed load like any other, never an exception for the caller.
  try {
    BmpPicture picture;
    if (!ReadBmpFile(bytes, picture)) return false;
    // A loaded picture takes the display's depth; the reader's rows are
    // already laid out as a 32-bit section and become it, and the copy's
    // rows wait until something reads them (the reader caps the size below
    // what an image may hold).
    BitmapInfoHeader header;
    header.biWidth = picture.width;
    header.biHeight = picture.height;
    header.biBitCount = 32;
    dib_ = InfoHeaderBytes(header);
    // The limits fit together: 2^26 pixels of 4 bytes are 2^28 bytes, exactly what MakeSection
    // allows. On success picture.rows has been moved into the section.
    if (!MakeSection(&picture.rows)) {
      Release();
      return false;
    }
    rowsPending_ = true;
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
  return true;
}

// The file is read whole and then decoded by LoadFromImageBytes, so the result has 32 bits
// whatever the file's depth. The former picture is gone even if the file cannot be opened.
bool DibBitmap::LoadFromFile(const Text& path) {
  Release();
  std::ifstream in(platform::GbkToUtf8(path), std::ios::binary);
  if (!in) return false;
  Bytes bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return LoadFromImageBytes(bytes);
}

// Unlike LoadFromImageBytes, this keeps the file's own depth and colour table. It needs more than
// 54 bytes, the 14-byte file header and the 40-byte info header.
bool DibBitmap::LoadFromBmpBytes(std::string_view bytes) {
  Release();
  if (bytes.size() <= 54) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // The fields lie at 14 + 4, 14 + 8 and 14 + 14, and just their low 16 bits are read, as signed.
  // A width of 40000 turns negative and is refused; one of 65546 reads as 10 and fails the header
  // comparison below.
  const int width = static_cast<std::int16_t>(p[18] | (p[19] << 8));
  const int height = static_cast<std::int16_t>(p[22] | (p[23] << 8));
  const int bits = static_cast<std::int16_t>(p[28] | (p[29] << 8));
  if (width < 1 || height < 1) return false;
  if (!Create(width, height, bits)) return false;
  const size_t n = dib_.size();
  // The DIB must be the file's last bytes behind at least a file header, and
  // its header must describe the image just made; anything else (a longer
  // info header, a top-down file, a short file) is refused.
  if (bytes.size() < 14 + n) {
    Release();
    return false;
  }
  const std::string_view dib = bytes.substr(bytes.size() - n);
  const Bytes made = dib_;
  // Bytes 4 to 15 are width, height, planes and bit count, compared at full length with the header
  // that Create wrote.
  if (ReadI32(Bytes(dib.substr(0, 16)), 0) != 40 || dib.compare(4, 12, std::string_view(made).substr(4, 12)) != 0) {
    Release();
    return false;
  }
  dib_.assign(dib);
  // The file's own colour table goes to the section too, so its pixels read
  // as the colours the file meant.
  const int entries = PaletteEntryCount();
  for (int i = 0; i < entries && i < static_cast<int>(section_->colours.size()); ++i) {
    const auto* e = reinterpret_cast<const unsigned char*>(dib_.data() + 40 + 4 * i);
    section_->colours[static_cast<size_t>(i)] = MakeColourRef(e[2], e[1], e[0]);
  }
  // Create gave the section zero rows, so the file's rows must be copied in after dib_ has
  // received them.
  std::memcpy(section_->bits.data(), PixelAddress(), std::min(section_->bits.size(), static_cast<size_t>(PixelBytesSize())));
  return true;
}

bool DibBitmap::LoadFromHbitmap(const QImage& bitmap, int bitCount) {
  Release();
  if (bitmap.isNull()) return false;
  int depth = bitCount;
  // A bitCount of 0 means the bitmap's own depth, or 32 if an image here cannot have that depth,
  // such as 64 bits.
  if (depth == 0) depth = AllowedBitCount(bitmap.depth()) ? bitmap.depth() : 32;
  if (!MakeImage(bitmap.width(), bitmap.height(), depth, false)) return false;
  FillFrom(bitmap, 0, 0);
  CopyRows();
  return true;
}

// The rectangle may reach outside dc; the pixels there stay zero. A null dc likewise gives an
// image of zeros, not a failure.
bool DibBitmap::CaptureDc(const QImage& dc, const QRect& rectangle, int bitCount) {
  Release();
  if (!AllowedBitCount(bitCount)) return false;
  if (!MakeImage(rectangle.width(), rectangle.height(), bitCount, false)) return false;
  FillFrom(dc, rectangle.left(), rectangle.top());
  CopyRows();
  return true;
}

// Defaults to 32 x 32 pixels at 32 bits. The icon is painted over white, so its transparent parts
// come out white.
bool DibBitmap::LoadFromIcon(const QIcon& icon, std::optional<int> width, std::optional<int> height,
                             std::optional<int> bitCount) {
  Release();
  const int w = width.value_or(32), h = height.value_or(32);
  if (w < 1 || h < 1 || qGuiApp == nullptr) return false;
  QImage canvas(w, h, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    icon.paint(&painter, QRect(0, 0, w, h));
  }
  CaptureDc(canvas, QRect(0, 0, w, h), bitCount.value_or(32));
  return HasSection();
}

// Without a width or height the area runs from (x, y) to the screen's right or bottom edge.
// Without a bit count the screen's depth is used, and a depth outside the allowed six is refused.
bool DibBitmap::CaptureScreen(int x, int y, std::optional<int> width, std::optional<int> height,
                              std::optional<int> bitCount) {
  Release();
  QScreen* screen = qGuiApp != nullptr ? QGuiApplication::primaryScreen() : nullptr;
  if (screen == nullptr) return false;
  const int bits = bitCount.value_or(screen->depth());
  const int w = width.value_or(screen->geometry().width() - x);
  const int h = height.value_or(screen->geometry().height() - y);
  if (!AllowedBitCount(bits) || w < 1 || h < 1) return false;
  const QPixmap grabbed = screen->grabWindow(0, x, y, w, h);
  if (grabbed.isNull()) return false;
  return CaptureDc(grabbed.toImage(), QRect(0, 0, w, h), bits);
}

bool DibBitmap::CaptureWindow(QWidget* window, int x, int y, std::optional<int> width, std::optional<int> height,
                              std::optional<int> bitCount) {
  Release();
  const int bits = bitCount.value_or(24);
  if (window == nullptr || window->window()->isMinimized() || !window->isVisible() || !AllowedBitCount(bits))
    return false;
  const QPixmap printed = window->grab();
  if (printed.isNull()) return false;
  QImage picture = printed.toImage();
  // On a scaled display the grab has more pixels than the widget has units: 100 x 80 at factor 2
  // gives 200 x 160. Scaling it back lets x, y, width and height count in widget units.
  if (picture.size() != window->size()) picture = picture.scaled(window->size());
  return CaptureDc(picture, QRect(x, y, width.value_or(window->width() - x), height.value_or(window->height() - y)),
                   bits);
}

// Takes size, depth and colours from dibBytes, which must be exactly one header, table and set of
// rows. There is no result value: after a refusal the object has no section.
void DibBitmap::Attach(const QImage& section, const void* /*secondHandle*/, const Bytes& dibBytes) {
  Release();
  if (dibBytes.size() < 40 || ReadI32(dibBytes, 0) != 40 || ReadU16(dibBytes, 12) != 1 ||
      ReadI32(dibBytes, 16) != 0)
    return;
  // Every size in 64 bits and checked before anything is narrowed to int:
  // the header is outside data, and a width of 2^30 + 1 at 32 bits would
  // wrap to a 4-byte row in 32 bits.
  const std::int64_t width = ReadI32(dibBytes, 4), height = ReadI32(dibBytes, 8);
  const int bits = static_cast<std::int16_t>(ReadU16(dibBytes, 14));
  if (width < 1 || height < 1 || !AllowedBitCount(bits)) return;
  // The stride is capped before it is multiplied: 2^31 - 1 rows of a
  // 6 GB stride do not fit even 64 bits.
  const std::int64_t stride = StrideOf(width, bits);
  if (stride > kMaxPixelBytes || stride * height > kMaxPixelBytes ||
      40 + 4 * std::int64_t{EntriesFor(bits)} + stride * height != static_cast<std::int64_t>(dibBytes.size()))
    return;
  dib_ = dibBytes;
  if (!MakeSection()) {
    dib_.clear();
    return;
  }
  // The rows from dibBytes go in first, then the picture is drawn over them, so they remain
  // wherever it is null or too small.
  std::memcpy(section_->bits.data(), PixelAddress(), section_->bits.size());
  FillFrom(section, 0, 0);
  CopyRows();
}

bool DibBitmap::LoadFromClipboard(std::optional<int> bitCount) {
  Release();
  if (qGuiApp == nullptr) return false;
  return LoadFromHbitmap(QGuiApplication::clipboard()->image(), bitCount.value_or(0));
}

// The new image gets the default table of its depth, and each pixel is converted through
// WriteSection, so going to fewer bits loses colour. On failure the old image is put back.
bool DibBitmap::ConvertDepth(int bitCount) {
  if (!HasSection() || !AllowedBitCount(bitCount)) return false;
  // Completes the old copy in case it has to be restored, and clears rowsPending_. Were the flag
  // left set, CopyRows would skip the new image and a later EnsureRows would append a second set
  // of rows.
  EnsureRows();
  Section old = std::move(*section_);
  const Bytes oldDib = std::move(dib_);
  section_.reset();
  dib_.clear();
  if (!BuildHeader(old.width, old.height, bitCount) || !MakeSection()) {
    section_ = std::move(old);
    dib_ = oldDib;
    return false;
  }
  // Read the old pixels through a temporary holder of the old section.
  DibBitmap source;
  source.section_ = std::move(old);
  for (int y = 0; y < source.section_->height; ++y)
    for (int x = 0; x < source.section_->width; ++x) WriteSection(x, y, source.ReadSection(x, y));
  CopyRows();
  stale_ = 0;
  return true;
}

// Copies the area at (sourceX, sourceY) to (targetX, targetY), converting to the target's depth.
// It answers true even if nothing overlaps or the target has no section; false means no source
// section or no memory for the copy.
bool DibBitmap::DrawTo(DibBitmap& target, int sourceX, int sourceY, std::optional<int> width,
                       std::optional<int> height, int targetX, int targetY) {
  if (!HasSection()) return false;
  const std::int64_t w = width.value_or(section_->width), h = height.value_or(section_->height);
  if (target.HasSection() && w > 0 && h > 0) {
    // Only the part of the area that lies inside both pictures is walked,
    // worked out in 64 bits: a caller's width of 2^31 - 1 or an offset near
    // the int range costs nothing and wraps nowhere.
    const std::int64_t sx = sourceX, sy = sourceY, tx = targetX, ty = targetY;
    // The offsets x count from the area's corner. With sourceX = -3 and targetX = 0 the walk
    // starts at x = 3, so source column 0 lands on target column 3.
    const std::int64_t x0 = std::max({std::int64_t{0}, -sx, -tx});
    const std::int64_t x1 = std::min({w, section_->width - sx, target.section_->width - tx});
    const std::int64_t y0 = std::max({std::int64_t{0}, -sy, -ty});
    const std::int64_t y1 = std::min({h, section_->height - sy, target.section_->height - ty});
    if (x0 < x1 && y0 < y1) {
      // Drawing onto itself reads from a copy, so overlapping areas work.
      DibBitmap copy;
      const DibBitmap* from = this;
      if (&target == this) {
        try {
          copy.section_ = section_;
        } catch (const std::bad_alloc&) {
          return false;
        }
        from = &copy;
      }
      for (std::int64_t y = y0; y < y1; ++y)
        for (std::int64_t x = x0; x < x1; ++x)
          target.WriteSection(static_cast<int>(tx + x), static_cast<int>(ty + y),
                              from->ReadSection(static_cast<int>(sx + x), static_cast<int>(sy + y)));
    }
  }
  target.SyncBits();
  return true;
}

// ---- reading and writing ----------------------------------------------------

QImage DibBitmap::Handle() const {
  if (!HasSection()) return QImage();
  QImage image(section_->width, section_->height, QImage::Format_RGB32);
  if (image.isNull()) return image;
  for (int y = 0; y < section_->height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < section_->width; ++x) {
      const ColourRef c = ReadSection(x, y);
      line[x] = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    }
  }
  return image;
}

bool DibBitmap::SetPixel(int x, int y, ColourRef colour) {
  if (!HasSection() || x < 0 || y < 0 || x >= section_->width || y >= section_->height) return false;
  // The copy keeps the rows from before this write until it is refreshed.
  EnsureRows();
  WriteSection(x, y, colour);
  stale_ = 1;
  return true;
}

// Without an image the result is a bare 14-byte file header. A 10 x 10 image at 24 bits has a
// stride of 32, so the file has 14 + 40 + 320 = 374 bytes.
Bytes DibBitmap::ToBmpFile() {
  RefreshIfStale();
  // Deferred rows come straight from the section into the file.
  const std::string_view rows = rowsPending_ && HasSection()
                                    ? std::string_view(reinterpret_cast<const char*>(section_->bits.data()),
                                                       section_->bits.size())
                                    : std::string_view();
  BitmapFileHeader header;
  header.bfSize = static_cast<std::uint32_t>(14 + dib_.size() + rows.size());
  // The pixels follow both headers and the table: offset 54 at 24 bits, 54 + 1024 = 1078 at 8
  // bits.
  header.bfOffBits = static_cast<std::uint32_t>(54 + PaletteSize());
  Bytes file = FileHeaderBytes(header);
  file.reserve(14 + dib_.size() + rows.size());
  file += dib_;
  file += rows;
  return file;
}

// The rows are the last bytes of dib_, or the section's own while they are deferred. Without an
// image the result is empty.
Bytes DibBitmap::PixelBytes() {
  RefreshIfStale();
  if (rowsPending_ && HasSection()) return Bytes(section_->bits.begin(), section_->bits.end());
  const size_t n = std::min(dib_.size(), static_cast<size_t>(std::max(PixelBytesSize(), 0)));
  return dib_.substr(dib_.size() - n);
}

bool DibBitmap::CopyToClipboard() const {
  if (!HasSection() || qGuiApp == nullptr) return false;
  QGuiApplication::clipboard()->setImage(Handle());
  // setImage reports nothing, so success is judged by reading an image back.
  return !QGuiApplication::clipboard()->image().isNull();
}

// Draws the picture over a grab of the window and makes the result the window's background brush,
// so it is still there after a repaint. The painter must end before the canvas goes into the
// brush.
bool DibBitmap::DrawToWindow(QWidget* window) const {
  if (!HasSection() || window == nullptr) return false;
  QPixmap canvas = window->grab();
  if (canvas.isNull()) return false;
  canvas.setDevicePixelRatio(1.0);
  {
    QPainter painter(&canvas);
    painter.drawImage(0, 0, Handle());
  }
  QPalette palette = window->palette();
  palette.setBrush(QPalette::Window, QBrush(canvas));
  window->setPalette(palette);
  // Without this a child widget need not paint its palette's background, and the picture would not
  // show.
  window->setAutoFillBackground(true);
  window->update();
  return true;
}

// Answers with a trailing slash, so a file name can be appended directly, or with an empty text
// for an unknown kind or a folder the platform cannot name.
Text SpecialFolderPath(int kind) {
  QString path;
  switch (kind) {
    case 0:
    case 3: path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); break;
    case 1: path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); break;
    case 4: path = QStandardPaths::writableLocation(QStandardPaths::FontsLocation); break;
    case 6: path = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation); break;
    case 7: {
      QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
      // Joined only to a known folder; otherwise the result would be a misleading /autostart at
      // the root.
      if (!config.isEmpty()) path = config + QStringLiteral("/autostart");
      break;
    }
    case 8: path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); break;
    case 11: path = QDir::tempPath(); break;
    default: return "";
  }
  if (path.isEmpty()) return "";
  Text text = platform::Utf16ToGbk(path.toStdU16String());
  // Testing the last byte is enough, because the second byte of a GBK character is 0x40 or higher
  // and cannot be a slash.
  if (text.back() != '/') text += '/';
  return text;
}
