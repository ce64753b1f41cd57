#include "app/colour_theme.h"

#include <QBuffer>
#include <QImage>

#include "platform/colour_hls.h"

ColourScheme Theme;

namespace {

// A component (0..240) plus a shift of any size: summed in 64 bits, so a
// "color" of 2147483647 in config.ini cannot overflow. After the one
// reduction by 255 the sum fits an int again (at most INT_MAX + 240 - 255),
// and the HLS conversion copes with any int.
int Wrap(int component, int shift) {
  long long sum = static_cast<long long>(component) + shift;
  if (sum > 255) sum -= 255;
  return static_cast<int>(sum);
}

}  // namespace

int32_t ShiftColourHls(int32_t colour, int hueShift, int luminanceShift, int saturationShift) {
  int h = 0, l = 0, s = 0;
  platform::ColorRGBToHLS(colour, h, l, s);
  return platform::ColorHLSToRGB(Wrap(h, hueShift), Wrap(l, luminanceShift),
                                 Wrap(s, saturationShift));
}

void SetThemeHue(int hueShift, int luminanceShift, int saturationShift) {
  Theme.HueShift = hueShift;
  Theme.LuminanceShift = luminanceShift;
  Theme.SaturationShift = saturationShift;
  auto shift = [&](int32_t base) {
    return ShiftColourHls(base, hueShift, luminanceShift, saturationShift);
  };
  Theme.LineColour = shift(0x67E81A);
  Theme.BackgroundColour = shift(0xDEFACD);
  Theme.TitleBarColour = shift(0xBAF497);
  Theme.ButtonColour = shift(0xA3F174);
  Theme.HotColour = shift(0x7BEB38);
  Theme.HighlightColour = shift(0xC5F7A6);

  emit ThemeNotifier::Instance().Changed();
}

Bytes ShiftBitmapColours(const Bytes& picture, int hueShift, int luminanceShift,
                         int saturationShift) {
  QImage image;
  if (picture.empty() ||
      !image.loadFromData(reinterpret_cast<const uchar*>(picture.data()),
                          static_cast<int>(picture.size())))
    return {};
  image = image.convertToFormat(QImage::Format_RGB32);
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      QRgb p = image.pixel(x, y);
      int32_t ref = qRed(p) | qGreen(p) << 8 | qBlue(p) << 16;
      int32_t out = ShiftColourHls(ref, hueShift, luminanceShift, saturationShift);
      image.setPixel(x, y, qRgb(out & 0xFF, (out >> 8) & 0xFF, (out >> 16) & 0xFF));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "BMP")) return {};
  return Bytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

ThemeNotifier& ThemeNotifier::Instance() {
  // Made on first use, on the GUI thread, and never destroyed: windows
  // that outlive static destruction order still find it.
  static ThemeNotifier* instance = new ThemeNotifier;
  return *instance;
}

void ConnectTheme(QObject* receiver, std::function<void()> apply) {
  QObject::connect(&ThemeNotifier::Instance(), &ThemeNotifier::Changed, receiver,
                   std::move(apply), Qt::DirectConnection);
}

void ConnectThemeSettled(QObject* receiver, std::function<void()> refresh) {
  QObject::connect(&ThemeNotifier::Instance(), &ThemeNotifier::Settled, receiver,
                   std::move(refresh), Qt::DirectConnection);
}

void NotifyThemeSettled() { emit ThemeNotifier::Instance().Settled(); }
