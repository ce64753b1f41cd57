#include "kit/picture_decoder.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "kit/bmp_reader.h"

namespace {

QImage DecodePng(std::string_view bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return QImage();
  if (image.width == 0 || image.height == 0 ||
      static_cast<std::int64_t>(image.width) * image.height > kMaxBmpPixels) {
    png_image_free(&image);
    return QImage();
  }
  // Blue, green, red, alpha in memory is Qt's ARGB32 on a little-endian
  // machine.
  image.format = PNG_FORMAT_BGRA;
  QImage out(static_cast<int>(image.width), static_cast<int>(image.height), QImage::Format_ARGB32);
  if (out.isNull()) {
    png_image_free(&image);
    return QImage();
  }
  if (!png_image_finish_read(&image, nullptr, out.bits(), static_cast<png_int_32>(out.bytesPerLine()), nullptr)) {
    png_image_free(&image);
    return QImage();
  }
  return out;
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
  QImage image;
  std::unique_ptr<JSAMPLE[]> cmykRow;
};

QImage DecodeJpeg(std::string_view bytes) {
  const auto state = std::make_unique<JpegState>();
  jpeg_decompress_struct* info = &state->info;
  info->err = jpeg_std_error(&state->error.manager);
  state->error.manager.error_exit = OnJpegError;
  state->error.manager.output_message = OnJpegMessage;
  if (setjmp(state->error.jump) != 0) {
    jpeg_destroy_decompress(info);
    return QImage();
  }
  jpeg_create_decompress(info);
  jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK ||
      static_cast<std::int64_t>(info->image_width) * info->image_height > kMaxBmpPixels) {
    jpeg_destroy_decompress(info);
    return QImage();
  }
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(info);
  state->image = QImage(static_cast<int>(info->output_width), static_cast<int>(info->output_height),
                        QImage::Format_RGB32);
  if (state->image.isNull()) {
    jpeg_destroy_decompress(info);
    return QImage();
  }
  if (cmyk) state->cmykRow = std::make_unique<JSAMPLE[]>(static_cast<size_t>(info->output_width) * 4);
  while (info->output_scanline < info->output_height) {
    const int y = static_cast<int>(info->output_scanline);
    auto* line = reinterpret_cast<QRgb*>(state->image.scanLine(y));
    if (!cmyk) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(line);
      jpeg_read_scanlines(info, &row, 1);
      continue;
    }
    JSAMPROW row = state->cmykRow.get();
    jpeg_read_scanlines(info, &row, 1);
    // Photoshop's CMYK JPEGs store the inks inverted.
    for (JDIMENSION x = 0; x < info->output_width; ++x) {
      const int c = row[4 * x], m = row[4 * x + 1], yy = row[4 * x + 2], k = row[4 * x + 3];
      line[x] = qRgb(c * k / 255, m * k / 255, yy * k / 255);
    }
  }
  jpeg_finish_decompress(info);
  jpeg_destroy_decompress(info);
  return std::move(state->image);
}

}  // namespace

QImage DecodePicture(std::string_view bytes) {
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePng(bytes);
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0) return DecodeJpeg(bytes);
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
