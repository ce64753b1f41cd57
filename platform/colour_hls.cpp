/*
 * Both directions use integers alone, adding half the divisor before most divisions so that
 * results round to nearest. One way reads luminance and saturation from the largest and smallest
 * channel and hue from which channel is largest. The other bounds its inputs, derives two channel
 * levels and interpolates between them once per channel.
 */
#include "platform/colour_hls.h"

#include <algorithm>

namespace platform {
namespace {

constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

// Components far outside 0..240 have no colour of their own; past this
// bound they are held at it, which keeps every product below in 64 bits
// (a "color" of 2147483647 in config.ini reaches here as a hue).
constexpr long long kComponentBound = 65535;

long long Bounded(int component) {
  return std::clamp<long long>(component, -kComponentBound, kComponentBound);
}

// Rises from n1 to n2 over hues 0 to 40, holds n2 up to 120, falls back by 160, then stays at n1.
// The single wrap covers the caller's shift of 80 either way for a hue within 0..240.
long long HueToChannel(long long n1, long long n2, long long hue) {
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
  if (hue < kHlsMax / 6) return n1 + ((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6);
  if (hue < kHlsMax / 2) return n2;
  if (hue < kHlsMax * 2 / 3)
    return n1 + ((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
  return n1;
}

// A channel keeps only its low byte, as on the original platform.
int32_t MakeRgb(long long r, long long g, long long b) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(r)) |
                              static_cast<uint32_t>(static_cast<uint8_t>(g)) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16);
}

}  // namespace

void ColorRGBToHLS(int32_t colour, int& hue, int& luminance, int& saturation) {
  const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  const int maxc = std::max({r, g, b}), minc = std::min({r, g, b});
  luminance = ((maxc + minc) * kHlsMax + kRgbMax) / (2 * kRgbMax);
  if (maxc == minc) {
    saturation = 0;
    hue = kUndefinedHue;
    return;
  }
  const int spread = maxc - minc;
  // Neither divisor can be zero, since unequal channels rule out both black and white.
  if (luminance <= kHlsMax / 2)
    saturation = (spread * kHlsMax + (maxc + minc) / 2) / (maxc + minc);
  else
    saturation = (spread * kHlsMax + (2 * kRgbMax - maxc - minc) / 2) / (2 * kRgbMax - maxc - minc);

  // Distances from the largest channel, 0 to 40. For (255, 128, 0) they are 0, 20 and 40, giving
  // hue 20.
  const int rd = ((maxc - r) * (kHlsMax / 6) + spread / 2) / spread;
  const int gd = ((maxc - g) * (kHlsMax / 6) + spread / 2) / spread;
  const int bd = ((maxc - b) * (kHlsMax / 6) + spread / 2) / spread;
  if (r == maxc)
    hue = bd - gd;
  else if (g == maxc)
    hue = kHlsMax / 3 + rd - bd;
  else
    hue = kHlsMax * 2 / 3 + gd - rd;
  // Red largest with blue above green goes negative: (255, 0, 128) gives -20, stored as 220.
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
}

int32_t ColorHLSToRGB(int hueIn, int luminanceIn, int saturationIn) {
  const long long hue = Bounded(hueIn), luminance = Bounded(luminanceIn),
                  saturation = Bounded(saturationIn);
  if (saturation == 0) {
    // Greys truncate, unlike the coloured path: luminance 120 gives 127.
    const long long v = luminance * kRgbMax / kHlsMax;
    return MakeRgb(v, v, v);
  }
  // Luminance 120 with saturation 240 gives m2 = 240 and m1 = 0; hue 0 then yields pure red.
  const long long m2 = luminance <= kHlsMax / 2
                     ? (luminance * (kHlsMax + saturation) + kHlsMax / 2) / kHlsMax
                     : luminance + saturation - (luminance * saturation + kHlsMax / 2) / kHlsMax;
  const long long m1 = 2 * luminance - m2;
  const long long r = (HueToChannel(m1, m2, hue + kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
  const long long g = (HueToChannel(m1, m2, hue) * kRgbMax + kHlsMax / 2) / kHlsMax;
  const long long b = (HueToChannel(m1, m2, hue - kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
  return MakeRgb(r, g, b);
}

}  // namespace platform
