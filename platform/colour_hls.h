// RGB <-> HLS on the 0..240 integer scale of the Windows light-weight
// utility functions, with their rounding, so that colours derived through
// HLS come out exactly as they do there. Colours are COLORREF values
// (0x00BBGGRR).
#pragma once

#include <cstdint>

namespace platform {

// Hue, luminance and saturation, each 0..240. A grey (no saturation) has hue 160.
void ColorRGBToHLS(int32_t colour, int& hue, int& luminance, int& saturation);

// The inverse. The components are not range-checked: as on the original
// platform, a hue a little outside 0..240 wraps once, and channels that come
// out above 255 keep only their low byte. Any int is accepted: a component
// beyond +-65535 is taken as +-65535, so nothing overflows.
int32_t ColorHLSToRGB(int hue, int luminance, int saturation);

}  // namespace platform
