// The strict BMP reader on any bytes: refused input leaves the bitmap empty,
// accepted input reads back as the same file.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/dib_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  DibBitmap dib;
  if (!dib.LoadFromBmpBytes(in)) {
    if (dib.Width() != 0 || dib.DataAddress() != nullptr) std::abort();
    return 0;
  }
  const int w = dib.Width(), h = dib.Height();
  if (w < 1 || h < 1) std::abort();
  dib.GetPixel(w - 1, h - 1);
  dib.SetPixel(w - 1, 0, 0xFFFFFF);
  const Bytes file = dib.ToBmpFile();
  if (file.size() < 14 + dib.DibBytes().size() || in.substr(in.size() - (file.size() - 14)).size() != file.size() - 14)
    std::abort();
  DibBitmap back;
  if (!back.LoadFromBmpBytes(file) || back.ToBmpFile() != file) std::abort();
  return 0;
}
