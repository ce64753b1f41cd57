#include "kit/gdip_image.h"

#include <QByteArrayView>

uintptr_t GdiplusToken = 0;

void StartGdiplusOnce() {
  if (GdiplusToken != 0) return;
  // QImage decodes and draws without any set-up of its own, and the built-in
  // pictures are registered by the resource system when the program loads,
  // so starting only records that it happened.
  GdiplusToken = 1;
}

void StartGdiplusModule() { StartGdiplusOnce(); }

void GdipImage::Destroy(GdipImage* image) { delete image; }

GdipImage GdipImage::Copy() const { return *this; }

void GdipImage::Release() {
  image_ = QImage();
  width_ = 0;
  height_ = 0;
}

bool GdipImage::Load(std::string_view bytes) {
  Release();
  if (bytes.size() <= 4) return false;
  QImage decoded;
  if (!decoded.loadFromData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))))
    return false;
  // Drawn many times (every move of a shadowed window), so keep it in the
  // format the painter blends fastest.
  image_ = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return !image_.isNull();
}

void GdipImage::QuerySize(uint32_t& width, uint32_t& height) {
  if (!image_.isNull() && width_ == 0) {
    width_ = static_cast<uint32_t>(image_.width());
    height_ = static_cast<uint32_t>(image_.height());
    if (width_ == 0 || height_ == 0) Release();
  }
  width = width_;
  height = height_;
}

uint32_t GdipImage::Width() {
  uint32_t width = 0, height = 0;
  QuerySize(width, height);
  return width;
}

uint32_t GdipImage::Height() {
  uint32_t width = 0, height = 0;
  QuerySize(width, height);
  return height;
}

const QImage* GdipImage::Handle() const { return image_.isNull() ? nullptr : &image_; }
