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

QColor ColourFromRef(int32_t colour);
int32_t RefFromColour(const QColor& colour);
QString FromGbk(std::string_view text);
Text ToGbk(const QString& text);
// A GBK text from a UTF-8 literal of the source.
Text Gbk(std::string_view utf8);

// A rectangle with a one-pixel line around a filled background; other
// controls sit inside it.
class QKeyEvent;
class QLabel;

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

// Background colour of a label, picture box or edit box (the palette's
// window or base role).
void SetBackgroundColour(QWidget* control, int32_t colour);
int32_t BackgroundColourOf(const QWidget* control);

// The windows' forms are built from these: a control of type T with its
// design name as objectName at (x, y), w x h, inside `parent`.
template <typename T>
T* MakeControl(QWidget* parent, const char* name, int x, int y, int w, int h) {
  T* c = new T(parent);
  c->setObjectName(QString::fromUtf8(name));
  c->setGeometry(x, y, w, h);
  return c;
}
FlatButton* MakeButton(QWidget* parent, const char* name, int x, int y, int w, int h,
                       const char* text, const char* tip = nullptr);
// A label that paints its own background.
QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int w, int h,
                  const char* text = "");
// One colour for the normal and the focus background, one under the mouse.
void SetButtonColours(FlatButton* button, int32_t normalAndFocus, int32_t hot);

// A status line: one leading space, then the text, in the colour given.
void ShowStatusText(QLabel* statusLabel, const Text& text, int32_t colour);
// A window's title: the title label shows four spaces and the text, the
// window's caption the text alone.
void SetTitleTexts(QWidget* window, QLabel* titleLabel, const Text& text);

// The modifier state of a key event: 1 Ctrl, 2 Shift, 4 Alt.
int ModifierState(const QKeyEvent* event);
