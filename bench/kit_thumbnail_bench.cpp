// The bookshelf's thumbnail road against Qt's own smooth scaling of the same
// picture, in one run. Read the ratios of the Road_* rows to the Qt_* rows:
//   Road_Smooth / Qt_Scaled       our whole road vs QImage::scaled alone
//   Road_Smooth / Qt_WholeRoad    vs Qt decoding, scaling and writing a BMP
// Road_Nearest is the road as the program runs it (no smoothing).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>

#include "kit/dib_bitmap.h"
#include "kit/pixel_array.h"
#include "tests/kit/bmp_samples.h"

namespace {

constexpr int kWidth = 600, kHeight = 800, kThumbWidth = 144, kThumbHeight = 108;

const Bytes& Cover() {
  static const Bytes bytes = MakeBmp(Plain(40, 24), kWidth, kHeight, PatternPixels(kWidth, kHeight));
  return bytes;
}

template <bool kSmooth>
void Road(benchmark::State& state) {
  const Bytes& cover = Cover();
  for (auto _ : state) {
    DibBitmap dib;
    PixelArray pa;
    ColourArray colours, scaled;
    dib.LoadFromImageBytes(cover);
    pa.FromBitmap(dib, colours);
    if (kSmooth)
      pa.ResizeSmooth(colours, dib.Width(), dib.Height(), kThumbWidth, kThumbHeight, scaled);
    else
      pa.ResizeNearest(colours, dib.Width(), dib.Height(), kThumbWidth, kThumbHeight, scaled);
    dib.Create(1, 1, 24);
    pa.ToBitmap(dib, scaled, kThumbWidth, kThumbHeight);
    Bytes file = dib.ToBmpFile();
    benchmark::DoNotOptimize(file);
  }
}

void Road_Smooth(benchmark::State& state) { Road<true>(state); }
void Road_Nearest(benchmark::State& state) { Road<false>(state); }

void Qt_Scaled(benchmark::State& state) {
  const Bytes& cover = Cover();
  const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(cover.data()), static_cast<int>(cover.size()), "BMP");
  for (auto _ : state) {
    QImage small = picture.scaled(kThumbWidth, kThumbHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(small);
  }
}

void Qt_WholeRoad(benchmark::State& state) {
  const Bytes& cover = Cover();
  for (auto _ : state) {
    const QImage picture =
        QImage::fromData(reinterpret_cast<const uchar*>(cover.data()), static_cast<int>(cover.size()), "BMP");
    const QImage small = picture.scaled(kThumbWidth, kThumbHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB888);
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "BMP");
    benchmark::DoNotOptimize(file);
  }
}

}  // namespace

BENCHMARK(Road_Smooth)->Unit(benchmark::kMillisecond);
BENCHMARK(Road_Nearest)->Unit(benchmark::kMillisecond);
BENCHMARK(Qt_Scaled)->Unit(benchmark::kMillisecond);
BENCHMARK(Qt_WholeRoad)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
