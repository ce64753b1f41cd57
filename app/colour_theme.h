// The reader's colour theme: six colours made from fixed greens by one hue
// shift in HLS space.
#pragma once

#include <cstdint>

#include "host/types.h"

struct ColourScheme {
  int32_t LineColour = 0;
  int32_t BackgroundColour = 0;
  int32_t TitleBarColour = 0;
  int32_t HighlightColour = 0;
  int32_t ButtonColour = 0;
  int32_t HotColour = 0;
  int32_t HueShift = 0;
  int32_t LuminanceShift = 0;
  int32_t SaturationShift = 0;
};

// The colour moved by the three shifts in HLS space. A component that ends
// above 255 loses 255 once, so the slider's hue range 0..255 wraps as the
// original did (a sum from 241 to 255 is passed on as it is).
int32_t ShiftColourHls(int32_t colour, int hueShift, int luminanceShift, int saturationShift);

// Recomputes the program-wide Theme and re-colours the windows that are open.
void SetThemeHue(int hueShift, int luminanceShift = 0, int saturationShift = 0);

// Every pixel of a picture (BMP, PNG or JPEG bytes) moved by ShiftColourHls;
// the result is a BMP. Bytes that do not load give empty bytes.
Bytes ShiftBitmapColours(const Bytes& picture, int hueShift, int luminanceShift,
                         int saturationShift);
