#include "platform/colour_hls.h"

#include <gtest/gtest.h>

#include <climits>

using namespace platform;

TEST(ColourHls, RgbToHlsOnTheZeroTo240Scale) {
  struct Case {
    int32_t colour;
    int h, l, s;
  } cases[] = {
      {0x67E81A, 95, 121, 196},  // the theme's line colour
      {0xDEFACD, 95, 214, 196},  // luminance above half: the other saturation formula
      {0x0000FF, 0, 120, 240},   // pure red
      {0x808080, 160, 120, 0},   // grey: hue undefined, luminance 120.97 truncated
      {0xFFFFFF, 160, 240, 0},
      {0x000000, 160, 0, 0},
  };
  for (const auto& c : cases) {
    int h = -1, l = -1, s = -1;
    ColorRGBToHLS(c.colour, h, l, s);
    EXPECT_EQ(h, c.h) << std::hex << c.colour;
    EXPECT_EQ(l, c.l) << std::hex << c.colour;
    EXPECT_EQ(s, c.s) << std::hex << c.colour;
  }
}

TEST(ColourHls, HlsToRgbRoundsLikeThePlatform) {
  struct Case {
    int h, l, s;
    int32_t colour;
  } cases[] = {
      {95, 121, 196, 0x67E81A},
      {160, 120, 0, 0x7F7F7F},   // 120 * 255 / 240 = 127.5 truncates
      {1, 121, 196, 0x1A1FE8},
      {250, 121, 196, 0x1A4EE8}, // hue above 240 wraps once inside the conversion
      {-5, 121, 196, 0x331AE8},  // a negative hue too
  };
  for (const auto& c : cases) EXPECT_EQ(ColorHLSToRGB(c.h, c.l, c.s), c.colour) << c.h;
}

// Components of any size, as a hue shift read from config.ini can make
// them: far-out values are held at +-65535 and nothing overflows (these
// rows run in the sanitizer build too).
TEST(ColourHls, HlsToRgbTakesAnyInt) {
  constexpr int kMax = INT_MAX, kMin = INT_MIN;
  struct Case {
    int h, l, s;
    int32_t colour;
  } cases[] = {
      {kMax - 160, 121, 196, 0x1A1A1A},  // every channel past the hue scale: the low value
      {kMin + 95, 121, 196, 0x26C25E},
      {kMax, kMax, kMax, 0xDEDEDE},
      {kMin, kMin, kMin, 0x138B03},
      {160, kMax, 0, 0xFEFEFE},          // grey: only the low byte of each channel
      {160, kMin, 0, 0x020202},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ColorHLSToRGB(c.h, c.l, c.s), c.colour) << c.h << " " << c.l << " " << c.s;
}
