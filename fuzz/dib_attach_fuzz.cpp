// DIB bytes handed to Attach come from outside the class: any bytes must be
// adopted whole or refused whole, and an adopted DIB must be read and
// written only inside its own rows. The first two bytes size the picture
// that is drawn over the adopted pixels (0 x 0 gives no picture).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <QImage>

#include "kit/dib_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int pw = data[0] % 9, ph = data[1] % 9;
  const Bytes dibBytes(reinterpret_cast<const char*>(data + 2), size - 2);
  QImage picture;
  if (pw > 0 && ph > 0) {
    picture = QImage(pw, ph, QImage::Format_RGB32);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) picture.setPixel(x, y, qRgb(x * 30, y * 30, (x ^ y) * 20));
  }
  DibBitmap dib;
  dib.Attach(picture, nullptr, dibBytes);
  if (dib.DibBytes().empty()) {
    if (dib.Width() != 0 || dib.ObjectWidth() != 0 || dib.GetPixel(0, 0) != kInvalidColour ||
        dib.ToBmpFile().size() != 14)
      std::abort();
    return 0;
  }
  const int w = dib.Width(), h = dib.Height();
  if (w < 1 || h < 1 || dib.ObjectWidth() != w || dib.ObjectHeight() != h || dib.BitCount() != dib.ObjectBitsPixel())
    std::abort();
  if (static_cast<std::int64_t>(dib.RowStride()) * h != dib.PixelBytesSize() ||
      40 + static_cast<size_t>(dib.PaletteSize()) + static_cast<size_t>(dib.PixelBytesSize()) != dib.DibBytes().size())
    std::abort();
  // The corners and one step past them on every side.
  for (int x : {-1, 0, w - 1, w})
    for (int y : {-1, 0, h - 1, h}) {
      const bool inside = x >= 0 && y >= 0 && x < w && y < h;
      if (dib.SetPixel(x, y, 0x345678) != inside) std::abort();
      if ((dib.GetPixel(x, y) == kInvalidColour) == inside) std::abort();
    }
  DibBitmap other;
  if (other.Create(5, 4, 24)) dib.DrawTo(other, w - 3, h - 2, 7, 6, 1, 1);
  dib.DrawTo(dib, 1, 1, w, h, 0, 0);
  const Bytes file = dib.ToBmpFile();
  if (file.size() != 14 + dib.DibBytes().size()) std::abort();
  return 0;
}
