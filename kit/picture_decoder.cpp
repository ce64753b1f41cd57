#include "kit/picture_decoder.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "kit/bmp_reader.h"
#include "kit/dib_bitmap.h"

namespace {

// Where a decoder puts a picture of width x height: `make` makes room and
// gives the lowest address of the pixel memory and the distance from one row
// to the next, negative for rows stored bottom row first. Every pixel is
// written as blue, green, red, alpha; null from `make` fails the decode.
using MakeCanvas = std::function<std::uint8_t*(int width, int height, std::ptrdiff_t& stride)>;

std::uint8_t* RowOf(std::uint8_t* base, std::ptrdiff_t stride, int height, int y) {
  return stride >= 0 ? base + y * stride : base + static_cast<std::ptrdiff_t>(height - 1 - y) * -stride;
}

bool DecodePng(std::string_view bytes, const MakeCanvas& make) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  if (image.width == 0 || image.height == 0 ||
      static_cast<std::int64_t>(image.width) * image.height > kMaxBmpPixels) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;
  std::ptrdiff_t stride = 0;
  std::uint8_t* base = make(static_cast<int>(image.width), static_cast<int>(image.height), stride);
  if (base == nullptr) {
    png_image_free(&image);
    return false;
  }
  // libpng takes the lowest address and a negative stride for bottom-up rows.
  if (!png_image_finish_read(&image, nullptr, base, static_cast<png_int_32>(stride), nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void OnJpegMessage(j_common_ptr) {}

// Everything the decoder changes after setjmp lives behind a pointer made
// before it, so a jump out of libjpeg finds it intact.
struct JpegState {
  jpeg_decompress_struct info;
  JpegError error;
  std::unique_ptr<JSAMPLE[]> cmykRow;
};

// Clears every fourth byte of `count` pixels: the alpha a DIB row holds as 0.
void ClearFourthBytes(std::uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    std::uint32_t px;
    std::memcpy(&px, pixels + 4 * i, 4);
    px &= std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;
    std::memcpy(pixels + 4 * i, &px, 4);
  }
}

// `dibRows`: the fourth byte of each pixel 0, cleared while the row is
// still in the cache, instead of 255.
bool DecodeJpeg(std::string_view bytes, const MakeCanvas& make, bool dibRows) {
  const auto state = std::make_unique<JpegState>();
  jpeg_decompress_struct* info = &state->info;
  info->err = jpeg_std_error(&state->error.manager);
  state->error.manager.error_exit = OnJpegError;
  state->error.manager.output_message = OnJpegMessage;
  if (setjmp(state->error.jump) != 0) {
    jpeg_destroy_decompress(info);
    return false;
  }
  jpeg_create_decompress(info);
  jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK ||
      static_cast<std::int64_t>(info->image_width) * info->image_height > kMaxBmpPixels) {
    jpeg_destroy_decompress(info);
    return false;
  }
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(info);
  const int width = static_cast<int>(info->output_width), height = static_cast<int>(info->output_height);
  std::ptrdiff_t stride = 0;
  std::uint8_t* base = make(width, height, stride);
  if (base == nullptr) {
    jpeg_destroy_decompress(info);
    return false;
  }
  if (cmyk) state->cmykRow = std::make_unique<JSAMPLE[]>(static_cast<size_t>(width) * 4);
  while (info->output_scanline < info->output_height) {
    std::uint8_t* line = RowOf(base, stride, height, static_cast<int>(info->output_scanline));
    if (!cmyk) {
      JSAMPROW row = line;
      jpeg_read_scanlines(info, &row, 1);
      if (dibRows) ClearFourthBytes(line, static_cast<size_t>(width));
      continue;
    }
    JSAMPROW row = state->cmykRow.get();
    jpeg_read_scanlines(info, &row, 1);
    // Photoshop's CMYK JPEGs store the inks inverted.
    for (int x = 0; x < width; ++x) {
      const int c = row[4 * x], m = row[4 * x + 1], yy = row[4 * x + 2], k = row[4 * x + 3];
      const QRgb pixel = qRgb(c * k / 255, m * k / 255, yy * k / 255);
      std::memcpy(line + 4 * static_cast<size_t>(x), &pixel, 4);
    }
    if (dibRows) ClearFourthBytes(line, static_cast<size_t>(width));
  }
  jpeg_finish_decompress(info);
  jpeg_destroy_decompress(info);
  return true;
}

bool IsPng(std::string_view bytes) { return bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }
bool IsJpeg(std::string_view bytes) { return bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0; }

}  // namespace

QImage DecodePicture(std::string_view bytes) {
  if (IsPng(bytes) || IsJpeg(bytes)) {
    QImage out;
    const QImage::Format format = IsPng(bytes) ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // Blue, green, red, alpha in memory is Qt's (A)RGB32 on a little-endian
    // machine.
    const MakeCanvas make = [&out, format](int width, int height, std::ptrdiff_t& stride) -> std::uint8_t* {
      out = QImage(width, height, format);
      if (out.isNull()) return nullptr;
      stride = out.bytesPerLine();
      return out.bits();
    };
    if (!(IsPng(bytes) ? DecodePng(bytes, make) : DecodeJpeg(bytes, make, false))) return QImage();
    return out;
  }
  BmpPicture bmp;
  if (!ReadBmpFile(bytes, bmp)) return QImage();
  QImage out(bmp.width, bmp.height, QImage::Format_RGB32);
  if (out.isNull()) return out;
  for (int y = 0; y < bmp.height; ++y) {
    const std::uint8_t* src = bmp.rows.data() + static_cast<size_t>(bmp.height - 1 - y) * 4 * static_cast<size_t>(bmp.width);
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < bmp.width; ++x, src += 4) line[x] = qRgb(src[2], src[1], src[0]);
  }
  return out;
}

Bytes DecodePictureAsBmp(std::string_view bytes) {
  BitmapFileHeader fileHeader;
  fileHeader.bfSize = 14;
  fileHeader.bfOffBits = 54;
  const Bytes failed = DibBitmap::FileHeaderBytes(fileHeader);
  try {
    Bytes file;
    int width = 0, height = 0;
    // The picture's rows go straight into the file: no picture in between.
    const MakeCanvas make = [&](int w, int h, std::ptrdiff_t& stride) -> std::uint8_t* {
      width = w;
      height = h;
      file.resize(54 + static_cast<size_t>(w) * 4 * static_cast<size_t>(h));
      stride = -static_cast<std::ptrdiff_t>(w) * 4;
      return reinterpret_cast<std::uint8_t*>(file.data()) + 54;
    };
    BmpPicture bmp;
    if (IsPng(bytes) || IsJpeg(bytes)) {
      if (IsJpeg(bytes)) {
        if (!DecodeJpeg(bytes, make, true)) return failed;
      } else {
        if (!DecodePng(bytes, make)) return failed;
        // A DIB's fourth byte is 0 whatever the picture's alpha was.
        ClearFourthBytes(reinterpret_cast<std::uint8_t*>(file.data()) + 54, (file.size() - 54) / 4);
      }
    } else if (ReadBmpFile(bytes, bmp)) {
      // The reader's rows are a 32-bit DIB's rows already.
      width = bmp.width;
      height = bmp.height;
      file.reserve(54 + bmp.rows.size());
      file.resize(54);
      file.append(reinterpret_cast<const char*>(bmp.rows.data()), bmp.rows.size());
    } else {
      return failed;
    }
    BitmapInfoHeader info;
    info.biWidth = width;
    info.biHeight = height;
    info.biBitCount = 32;
    fileHeader.bfSize = static_cast<std::uint32_t>(file.size());
    const Bytes headers = DibBitmap::FileHeaderBytes(fileHeader) + DibBitmap::InfoHeaderBytes(info);
    file.replace(0, headers.size(), headers);
    return file;
  } catch (const std::bad_alloc&) {
    return failed;
  }
}
