// Picture bytes come from the sites: any bytes must load or be refused
// without reading or writing outside the input and the bitmap, and a
// picture that loads must survive its own BMP file.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/dib_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  DibBitmap dib;
  if (!dib.LoadFromImageBytes(in)) {
    if (dib.Width() != 0 || dib.DataAddress() != nullptr || dib.ToBmpFile().size() != 14) std::abort();
    return 0;
  }
  const int w = dib.Width(), h = dib.Height();
  if (w < 1 || h < 1 || dib.BitCount() != 32) std::abort();
  if (dib.GetPixel(w, 0) != kInvalidColour || dib.GetPixel(0, h) != kInvalidColour) std::abort();
  dib.GetPixel(w - 1, h - 1);
  dib.SetPixel(0, 0, 0x123456);
  const Bytes file = dib.ToBmpFile();
  if (file.size() != 54 + static_cast<size_t>(w) * 4 * static_cast<size_t>(h)) std::abort();
  DibBitmap back;
  // Widths and heights beyond 16 bits do not fit the strict reader.
  if (w <= 32767 && h <= 32767) {
    if (!back.LoadFromBmpBytes(file) || back.ToBmpFile() != file) std::abort();
  }
  return 0;
}
