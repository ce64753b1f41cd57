// The colour value the kit exchanges with the windows.
#pragma once

#include <cstdint>

// A Windows-style COLORREF: red in the lowest byte, then green, then blue,
// the top byte 0 (0x00BBGGRR). It is signed so that -1 can stand for "leave
// this colour as it is" wherever a colour is optional.
using ColourRef = std::int32_t;

// What GetPixel answers for a point outside the picture (0xFFFFFFFF).
inline constexpr ColourRef kInvalidColour = -1;

constexpr ColourRef MakeColourRef(int red, int green, int blue) {
  return static_cast<ColourRef>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int RedOf(ColourRef c) { return c & 0xFF; }
constexpr int GreenOf(ColourRef c) { return (c >> 8) & 0xFF; }
constexpr int BlueOf(ColourRef c) { return (c >> 16) & 0xFF; }
