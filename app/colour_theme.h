// The reader's colour theme: six colours made from fixed greens by one hue
// shift in HLS space, and the notice every open window follows when the
// hue changes.
//
// A window takes part like this, in its creation handler:
//
//   ApplyThemeToMyWindow();                              // the colours of now
//   ConnectTheme(this, [this] { ApplyThemeToMyWindow(); });  // and of later
//
// The connection ends by itself when the window is destroyed. The theme
// knows no window: it only recomputes Theme and tells whoever listens, so
// no window file has to be included here.
#pragma once

#include <cstdint>
#include <functional>

#include <QObject>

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

// The program-wide scheme: zeroed at start-up, filled by SetThemeHue. Read
// on the GUI thread; the shelf's loader reads BackgroundColour, each colour
// being one word written whole.
extern ColourScheme Theme;

// The colour moved by the three shifts in HLS space. A component that ends
// above 255 loses 255 once, so the slider's hue range 0..255 wraps as the
// original did (a sum from 241 to 255 is passed on as it is). Shifts of any
// size, config.ini's included, are summed without overflow.
int32_t ShiftColourHls(int32_t colour, int hueShift, int luminanceShift, int saturationShift);

// Recomputes the program-wide Theme, then tells every connected window
// (ThemeNotifier::Changed), in the order they connected.
void SetThemeHue(int hueShift, int luminanceShift = 0, int saturationShift = 0);

// Every pixel of a picture (BMP, PNG or JPEG bytes) moved by ShiftColourHls;
// the result is a BMP. Bytes that do not load give empty bytes.
Bytes ShiftBitmapColours(const Bytes& picture, int hueShift, int luminanceShift,
                         int saturationShift);

// The theme's notices. One instance, living on the GUI thread; emitted
// only there, so receivers run at once (direct connections).
class ThemeNotifier : public QObject {
  Q_OBJECT
 public:
  static ThemeNotifier& Instance();

 signals:
  // Theme has new colours: apply them to your controls now.
  void Changed();
  // The settings window closed after the hue had changed: a window that
  // draws rows of its own (the main window's result list and shelf)
  // brings the page it shows into the new colours.
  void Settled();

 private:
  ThemeNotifier() = default;
};

// Runs `apply` on every Changed notice until `receiver` is destroyed.
void ConnectTheme(QObject* receiver, std::function<void()> apply);
// Runs `refresh` on every Settled notice until `receiver` is destroyed.
void ConnectThemeSettled(QObject* receiver, std::function<void()> refresh);
// Sends the Settled notice (the settings window, on closing after a move).
void NotifyThemeSettled();
