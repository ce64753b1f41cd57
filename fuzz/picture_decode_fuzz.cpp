// Cover pictures are outside data: PNG, JPEG and BMP bytes of any shape must
// decode or be refused, within the input and the picture; decoded straight
// into BMP bytes they must give the file the decoded picture gives.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/bmp_reader.h"
#include "kit/dib_bitmap.h"
#include "kit/picture_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const QImage picture = DecodePicture(bytes);
  DibBitmap dib;
  dib.LoadFromHbitmap(picture);
  if (DecodePictureAsBmp(bytes) != dib.ToBmpFile()) std::abort();
  if (picture.isNull()) return 0;
  if (picture.width() < 1 || picture.height() < 1 ||
      static_cast<std::int64_t>(picture.width()) * picture.height() > kMaxBmpPixels)
    std::abort();
  volatile QRgb corner = picture.pixel(picture.width() - 1, picture.height() - 1);
  (void)corner;
  return 0;
}
