#include "app/colour_theme.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>

#include "app/program.h"

namespace {

// Worked by hand from the integer HLS conversion; the line colour 0x67E81A
// is hue 95, luminance 121, saturation 196.
TEST(Theme, ShiftColourHlsWrapsAbove255Once) {
  struct Case {
    int32_t colour;
    int hue;
    int32_t want;
  } cases[] = {
      {0x67E81A, 0, 0x67E81A},
      {0x808080, 0, 0x7F7F7F},    // grey: luminance 120 comes back as 127, not 128
      {0x67E81A, 161, 0x1A1FE8},  // 95 + 161 = 256 becomes hue 1
      {0x67E81A, 155, 0x1A4EE8},  // 250 is passed on unchanged and wraps inside
      {0x67E81A, 145, 0x1A1AE8},  // 240: the top of the hue scale
      {0x67E81A, -100, 0x331AE8}, // negative sums are passed on too
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShiftColourHls(c.colour, c.hue, 0, 0), c.want) << std::hex << c.colour << " " << c.hue;
}

// "color" in config.ini can hold any int; the shift is summed without
// overflow (these rows run in the sanitizer build too).
TEST(Theme, ShiftsOfAnySizeDoNotOverflow) {
  struct Case {
    int hue, luminance, saturation;
    int32_t want;
  } cases[] = {
      {INT_MAX, 0, 0, 0x1A1A1A}, {INT_MIN, 0, 0, 0x26C25E}, {0, INT_MAX, 0, 0x54AE50},
      {0, INT_MIN, 0, 0x8BE222}, {0, 0, INT_MAX, 0xCB5DA5}, {0, 0, INT_MIN, 0x39A45F},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShiftColourHls(0x67E81A, c.hue, c.luminance, c.saturation), c.want)
        << c.hue << " " << c.luminance << " " << c.saturation;

  SetThemeHue(INT_MAX);
  EXPECT_EQ(Theme.HueShift, INT_MAX);
  EXPECT_EQ(Theme.BackgroundColour, 0xCDCDCD);
  SetThemeHue(INT_MIN);
  EXPECT_EQ(Theme.BackgroundColour, 0xE9429B);
  Theme = ColourScheme{};
}

// The notice reaches each connected receiver once per change, in the order
// they connected, and stops with the receiver.
TEST(Theme, ChangesReachConnectedReceiversUntilTheyGo) {
  std::vector<std::string> calls;
  auto first = std::make_unique<QObject>();
  QObject second;
  ConnectTheme(first.get(), [&] { calls.push_back("first " + std::to_string(Theme.HueShift)); });
  ConnectTheme(&second, [&] { calls.push_back("second " + std::to_string(Theme.HueShift)); });
  ConnectThemeSettled(&second, [&] { calls.push_back("settled"); });
  SetThemeHue(40);
  first.reset();
  SetThemeHue(41);
  NotifyThemeSettled();
  EXPECT_EQ(calls, (std::vector<std::string>{"first 40", "second 40", "second 41", "settled"}));
  Theme = ColourScheme{};
}

TEST(Theme, SetThemeHueShiftsEveryBaseColour) {
  SetThemeHue(0);
  EXPECT_EQ(Theme.LineColour, 0x67E81A);
  EXPECT_EQ(Theme.BackgroundColour, 0xDEFACD);
  EXPECT_EQ(Theme.TitleBarColour, 0xBAF497);
  EXPECT_EQ(Theme.HighlightColour, 0xC5F7A6);
  EXPECT_EQ(Theme.ButtonColour, 0xA3F174);
  EXPECT_EQ(Theme.HotColour, 0x7BEB38);
  SetThemeHue(161, 0, 0);
  EXPECT_EQ(Theme.HueShift, 161);
  EXPECT_EQ(Theme.LineColour, 0x1A1FE8);
  EXPECT_EQ(Theme.BackgroundColour, ShiftColourHls(0xDEFACD, 161, 0, 0));
  Theme = ColourScheme{};
}

TEST(Theme, ShiftBitmapColoursMovesEveryPixel) {
  EXPECT_EQ(ShiftBitmapColours("not a picture", 10, 0, 0), Bytes());
  EXPECT_EQ(ShiftBitmapColours(Bytes(), 10, 0, 0), Bytes());

  QImage image(2, 1, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(0x1A, 0xE8, 0x67));
  image.setPixel(1, 0, qRgb(0x80, 0x80, 0x80));
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "BMP"));
  Bytes out = ShiftBitmapColours(Bytes(bmp.constData(), bmp.size()), 161, 0, 0);
  QImage back;
  ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(out.data()), int(out.size()), "BMP"));
  EXPECT_EQ(back.pixel(0, 0), qRgb(0xE8, 0x1F, 0x1A));
  EXPECT_EQ(back.pixel(1, 0), qRgb(0x7F, 0x7F, 0x7F));
}

}  // namespace
