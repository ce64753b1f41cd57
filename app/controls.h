// The control kinds the windows are built from, on Qt widgets, and the
// conversions between the program's GBK texts and COLORREF colours and Qt.
#pragma once

#include <cstdint>
#include <string_view>

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include "host/types.h"

class QKeyEvent;
class QLabel;

QColor ColourFromRef(int32_t colour);
int32_t RefFromColour(const QColor& colour);
QString FromGbk(std::string_view text);
Text ToGbk(const QString& text);
// A GBK text from a UTF-8 literal of the source.
Text Gbk(std::string_view utf8);

// A rectangle with a one-pixel line around a filled background; other
// controls sit inside it.
class FrameBox : public QWidget {
  Q_OBJECT
 public:
  explicit FrameBox(QWidget* parent = nullptr);
  int32_t LineColour() const { return line_; }
  int32_t BackgroundColour() const { return background_; }
  void SetLineColour(int32_t colour);
  void SetBackgroundColour(int32_t colour);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int32_t line_ = 0;
  int32_t background_ = 0xFFFFFF;
};

// A flat button with three backgrounds: normal, with the input focus, and
// under the mouse. Its text is drawn as it is ("&" is no mnemonic).
class FlatButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit FlatButton(QWidget* parent = nullptr);
  int32_t NormalBackground() const { return normal_; }
  int32_t FocusBackground() const { return focus_; }
  int32_t HotBackground() const { return hot_; }
  void SetNormalBackground(int32_t colour);
  void SetFocusBackground(int32_t colour);
  void SetHotBackground(int32_t colour);
  // The background that is drawn now.
  int32_t CurrentBackground() const;
  QSize sizeHint() const override;

 signals:
  void rightReleased();

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  int32_t normal_ = 0xF0F0F0;
  int32_t focus_ = 0xF0F0F0;
  int32_t hot_ = 0xE0E0E0;
  bool hovered_ = false;
};

// A top-level window of ours: borderless, deleted when closed, named, in
// the windows' own font.
void MakeBorderlessWindow(QWidget* window, const QString& name);

class QAbstractItemView;
// The chosen row keeps its focused colours while the focus is elsewhere.
void KeepFocusedSelectionLook(QAbstractItemView* list);

// Background colour of a label, picture box or edit box (the palette's
// window or base role).
void SetBackgroundColour(QWidget* control, int32_t colour);
int32_t BackgroundColourOf(const QWidget* control);

// Background colour of a window itself, painted under its controls. Unlike
// a palette it does not pass into the children, so a control that keeps
// the colours of its form (a list view, a scroll bar) stays as it was.
void SetWindowBackgroundColour(QWidget* window, int32_t colour);
// The colour given to SetWindowBackgroundColour, -1 when none was.
int32_t WindowBackgroundColourOf(const QWidget* window);

// Key handlers see a key as the original platform's key code and modifier
// state (1 Ctrl, 2 Shift, 4 Alt).
constexpr int kModCtrl = 1, kModShift = 2, kModAlt = 4;
constexpr int kKeyEnter = 13;
constexpr int kKeyC = 67;
// The key code of a key event: letters and digits as their upper-case
// character, Enter as 13, 0 for keys no handler looks at. Keypad digits
// count as digits, so the page box's filter sees them too.
int VirtualKey(const QKeyEvent* e);
int ModifierState(const QKeyEvent* e);

// A control of a form: its design name as objectName (tests find it by
// that), its place and size in the parent.
template <typename T>
T* MakeControl(QWidget* parent, const char* name, int x, int y, int w, int h) {
  T* c = new T(parent);
  c->setObjectName(QString::fromUtf8(name));
  c->setGeometry(x, y, w, h);
  return c;
}
FlatButton* MakeFlatButton(QWidget* parent, const char* name, int x, int y, int w, int h,
                           const char* text, const char* tip = nullptr);
// A label that fills its background (so it can take a theme colour).
QLabel* MakeFilledLabel(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const char* text = "");
// One colour for a button's normal and focus background, one under the mouse.
void SetButtonColours(FlatButton* button, int32_t normalAndFocus, int32_t hot);

// A status line: one leading space, then the text, in the colour given.
void ShowStatusText(QLabel* statusLabel, const Text& text, int32_t colour);
// A window's title: the title label shows four spaces and the text, the
// window's caption the text alone.
void SetTitleTexts(QWidget* window, QLabel* titleLabel, const Text& text);
