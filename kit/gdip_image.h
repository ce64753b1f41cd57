// A picture decoded from bytes in memory, held for drawing (the drop shadow's
// built-in pictures), and the one-time start of the image layer.
#pragma once

#include <cstdint>
#include <string_view>

#include <QImage>

class GdipImage {
 public:
  GdipImage() = default;

  // Frees an object made with new. Holding nothing but the decoded picture,
  // it needs no Release first.
  static void Destroy(GdipImage* image);
  // A second object showing the same picture. The pixels are shared
  // copy-on-write, so releasing either object never pulls them from under
  // the other.
  GdipImage Copy() const;
  // Drops the picture; width and height go back to 0.
  void Release();
  // Replaces the held picture with one decoded from `bytes` (PNG, JPEG, BMP,
  // GIF, whatever the image layer reads). False, with nothing held, for 4
  // bytes or fewer and for bytes that do not decode.
  bool Load(std::string_view bytes);
  // The picture's size in pixels, 0 when nothing is held.
  uint32_t Width();
  uint32_t Height();
  // Reads the size once and keeps it; a picture without a size is released.
  void QuerySize(uint32_t& width, uint32_t& height);
  // The decoded picture (premultiplied ARGB), or nullptr when none is held.
  const QImage* Handle() const;

 private:
  QImage image_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// Non-zero once the image layer has been started.
extern uintptr_t GdiplusToken;
// Starts the image layer unless it is already started.
void StartGdiplusOnce();
// The program's entry calls this once, before any window exists.
void StartGdiplusModule();
