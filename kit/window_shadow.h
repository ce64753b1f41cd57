// The soft drop shadow around the borderless windows.
//
// The shadow is a second top-level window owned by the window it belongs to
// (the owner). It covers the owner and reaches `size` pixels beyond it on
// every side, lets every mouse event through, and is fully transparent except
// for the band around the owner, drawn with per-pixel alpha. It follows every
// move, resize, show and hide of the owner, stays directly above the owner
// however the window manager restacks it, and hides while the owner is
// minimised or maximised, or while no compositor can show per-pixel alpha
// (without one the band would come out as solid black).
//
//   AttachWindowShadow(window);   // in the window's created handler
//
// Colours are COLORREF values (red in the lowest byte); 0 means the built-in
// black pictures for sizes 5 and 10, and drawn rings for any other size.
#pragma once

#include <cstdint>
#include <optional>

#include <QImage>
#include <QPainterPath>
#include <QWidget>

class GdipImage;
class QPainter;

// The built-in shadow pictures, decoded on the first draw of each size. The
// program makes them at start and destroys them at the end; a shadow drawn
// while a slot is empty fills it itself.
extern GdipImage* ShadowImage5;
extern GdipImage* ShadowImage10;

// Object names and dynamic property names of the shadow's state.
inline constexpr char kShadowClassName[] = "Kestrelle.Shadow";        // the shadow's objectName
inline constexpr char kShadowProperty[] = "Kestrelle.WndShadow";      // owner: its shadow
inline constexpr char kShadowProcProperty[] = "Kestrelle.WndShadow.Proc";   // owner: the follower
inline constexpr char kShadowColorProperty[] = "Kestrelle.WndShadow.Color"; // shadow: COLORREF
inline constexpr char kShadowSizeProperty[] = "Kestrelle.WndShadow.Size";   // shadow: pixels

// The shadow window. It also watches its owner's events, so it stops
// following the moment it is destroyed.
class ShadowWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ShadowWindow(QWidget* owner);

  QWidget* Owner() const { return owner_; }
  // What the window shows: premultiplied ARGB of the window's size.
  const QImage& Picture() const { return picture_; }
  void SetPicture(QImage picture);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* owner_;
  QImage picture_;
};

// SetWindowShadow with a size given. Callers ignore the result.
int AttachWindowShadow(QWidget* owner, uint32_t colour = 0, int size = 5);
// Attaches (or, with a size of 0 or less, removes) the owner's shadow. A
// second call changes colour and size and keeps the one shadow window.
// Returns 1 when a shadow is attached, else 0. Without a size, 5.
int SetWindowShadow(QWidget* owner, uint32_t colour, std::optional<int> size = std::nullopt);
// The owner's shadow window, made on first use; nullptr without an owner.
ShadowWindow* CreateShadowWindow(QWidget* owner);
// The owner's shadow window, or nullptr when it has none.
ShadowWindow* OwnerShadow(const QWidget* owner);
// Shows, hides, places and redraws the shadow for the owner's state; without
// `visible`, the owner's own visibility counts.
void UpdateShadowPosition(QWidget* owner, std::optional<bool> visible = std::nullopt);
// Draws the shadow afresh at width x height (0: the shadow window's size).
void RenderShadow(QWidget* owner, int width = 0, int height = 0);
// Draws the shadow's band into a transparent width x height surface.
void DrawShadow(ShadowWindow* shadow, QPainter& painter, int width, int height);
// Draws `image` stretched to the rectangle with its corners kept at their
// size (20 pixels for pictures over 80 x 80, 10 over 50 x 50, else 5).
void DrawNineSlice(QPainter& painter, const QImage& image, int x, int y, int width, int height);
// ARGB of a COLORREF with the given alpha (0-255).
uint32_t ColourRefToArgb(uint32_t colour, int alpha);
// A rectangle with round corners of `radius` (held to 1..100; 0 or less: a
// plain rectangle).
QPainterPath CreateRoundRectPath(float x, float y, float width, float height, int radius);
// What the owner's events do to its shadow; the event always goes on to the
// owner afterwards.
void ShadowOwnerProc(QWidget* owner, QEvent* event);
// Whether a shadow can be shown here: top-level windows show per-pixel alpha
// (a compositor runs) and can be placed next to their owner (not Wayland).
bool CompositorRunning();
