// A downloaded 600 x 800 JPEG cover to its 144 x 108 thumbnail, the whole
// road from the picture's bytes, against Qt's own road in the same run:
//   Kit_Road        MakeCoverThumbnail, as the shelf makes its thumbnails:
//                   the picture decoded straight into BMP bytes
//                   (DecodePictureAsBmp), LoadFromImageBytes, ResizeNearest
//                   straight from the bitmap, Create (1, 1, 24), ToBitmap,
//                   ToBmpFile
//   Kit_ArrayRoad   decoded to a picture, through a DibBitmap to BMP bytes,
//                   FromBitmap and ResizeNearest over the colour array: the
//                   road as it went before (same bytes out)
//   Qt_Road         QImage::fromData, scaled (nearest, as the kit road),
//                   saved as BMP into a QBuffer
//   Qt_SmoothRoad   the same with Qt's smooth scaling
//   Kit_SmoothRoad  the array road with ResizeSmooth (the shelf never asks it)
// Read Kit_Road / Qt_Road.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>

#include "books/bookshelf.h"
#include "kit/dib_bitmap.h"
#include "kit/picture_decoder.h"
#include "kit/pixel_array.h"

namespace {

constexpr int kWidth = 600, kHeight = 800, kThumbWidth = 144, kThumbHeight = 108;

// A cover with detail everywhere, so the JPEG is of a usual size (~100 KB).
const QByteArray& Cover() {
  static const QByteArray bytes = [] {
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        picture.setPixel(x, y, qRgb((x * 3 + y) & 0xFF, (y * 5 + (x ^ y)) & 0xFF, ((x * y) >> 6) & 0xFF));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 85);
    return out;
  }();
  return bytes;
}

Bytes PictureAsBmp(std::string_view picture) {
  DibBitmap dib;
  dib.LoadFromHbitmap(DecodePicture(picture));
  return dib.ToBmpFile();
}

void Kit_Road(benchmark::State& state) {
  const Bytes cover(Cover().constData(), static_cast<size_t>(Cover().size()));
  for (auto _ : state) {
    Bytes file = MakeCoverThumbnail(cover, kThumbWidth, kThumbHeight);
    benchmark::DoNotOptimize(file);
  }
}

template <bool kSmooth>
void ArrayRoad(benchmark::State& state) {
  const std::string_view cover(Cover().constData(), static_cast<size_t>(Cover().size()));
  for (auto _ : state) {
    const Bytes bmp = PictureAsBmp(cover);
    DibBitmap dib;
    PixelArray pa;
    ColourArray colours, scaled;
    dib.LoadFromImageBytes(bmp);
    pa.FromBitmap(dib, colours);
    if constexpr (kSmooth)
      pa.ResizeSmooth(colours, dib.Width(), dib.Height(), kThumbWidth, kThumbHeight, scaled);
    else
      pa.ResizeNearest(colours, dib.Width(), dib.Height(), kThumbWidth, kThumbHeight, scaled);
    dib.Create(1, 1, 24);
    pa.ToBitmap(dib, scaled, kThumbWidth, kThumbHeight);
    Bytes file = dib.ToBmpFile();
    benchmark::DoNotOptimize(file);
  }
}
void Kit_ArrayRoad(benchmark::State& state) { ArrayRoad<false>(state); }
void Kit_SmoothRoad(benchmark::State& state) { ArrayRoad<true>(state); }

template <Qt::TransformationMode kMode>
void QtRoad(benchmark::State& state) {
  const QByteArray& cover = Cover();
  for (auto _ : state) {
    const QImage picture = QImage::fromData(cover);
    const QImage small = picture.scaled(kThumbWidth, kThumbHeight, Qt::IgnoreAspectRatio, kMode);
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "BMP");
    benchmark::DoNotOptimize(file);
  }
}
void Qt_Road(benchmark::State& state) { QtRoad<Qt::FastTransformation>(state); }
void Qt_SmoothRoad(benchmark::State& state) { QtRoad<Qt::SmoothTransformation>(state); }

}  // namespace

BENCHMARK(Kit_Road)->Unit(benchmark::kMillisecond);
BENCHMARK(Kit_ArrayRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(Qt_Road)->Unit(benchmark::kMillisecond);
BENCHMARK(Qt_SmoothRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(Kit_SmoothRoad)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
