/*
 * Draws the program's flat look on Qt widgets and translates texts, colours and keys between the
 * program's forms and Qt's. Colour setters store a value and call update(), so the change shows at
 * the next paint, when ColourFromRef turns the stored integer into a QColor. Labels and edit boxes
 * take their colour through the palette, while a window's own colour lives in a dynamic property
 * that an event filter reads at each paint. The Make functions build on the MakeControl template
 * and then set texts and fill.
 */
#include "app/controls.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVariant>
#include <QWindow>

#include "platform/codepage.h"

// Red sits in the low byte and blue in the third: 0x67E81A gives red 0x1A, green 0xE8, blue 0x67.
// Higher bits are ignored.
QColor ColourFromRef(int32_t colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

int32_t RefFromColour(const QColor& colour) {
  return colour.red() | colour.green() << 8 | colour.blue() << 16;
}

QString FromGbk(std::string_view text) {
  // The length is passed along, so the text need not end in a zero and may contain one.
  std::u16string u = platform::GbkToUtf16(text);
  return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

Text ToGbk(const QString& text) {
  return platform::Utf16ToGbk(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

Text Gbk(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

FrameBox::FrameBox(QWidget* parent) : QWidget(parent) {}

void FrameBox::SetLineColour(int32_t colour) {
  line_ = colour;
  update();
}

void FrameBox::SetBackgroundColour(int32_t colour) {
  background_ = colour;
  update();
}

void FrameBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ColourFromRef(background_));
  p.setPen(ColourFromRef(line_));
  // A one-pixel pen draws one pixel beyond the given width and height, so both shrink by one: a
  // box 566 wide passes 565 and its right edge lands on column 565, the last visible one.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

FlatButton::FlatButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

void FlatButton::SetNormalBackground(int32_t colour) {
  normal_ = colour;
  update();
}

void FlatButton::SetFocusBackground(int32_t colour) {
  focus_ = colour;
  update();
}

void FlatButton::SetHotBackground(int32_t colour) {
  hot_ = colour;
  update();
}

// The mouse wins over the focus. A disabled button never shows the hot colour, but hovered_ stays
// set, so the colour returns if the button is enabled under a resting mouse.
int32_t FlatButton::CurrentBackground() const {
  if (hovered_ && isEnabled()) return hot_;
  if (hasFocus()) return focus_;
  return normal_;
}

QSize FlatButton::sizeHint() const { return QSize(60, 24); }

void FlatButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ColourFromRef(CurrentBackground()));
  // A thin black veil darkens whichever background is current, so pressed and ticked need no
  // colour of their own: a 255 component becomes 231.
  if (isDown() || isChecked()) p.fillRect(rect(), QColor(0, 0, 0, 24));
  if (!icon().isNull()) {
    QSize s = iconSize();
    QRect r(QPoint(0, 0), s);
    r.moveCenter(rect().center());
    icon().paint(&p, r, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
  }
  if (!text().isEmpty()) {
    p.setPen(isEnabled() ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    p.drawText(rect(), Qt::AlignCenter, text());
  }
}

void FlatButton::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(e);
}

void FlatButton::leaveEvent(QEvent* e) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(e);
}

// QAbstractButton clicks only with the left button, so the right one gets its own signal. Letting
// go outside the button cancels it.
void FlatButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton && rect().contains(e->position().toPoint()) && isEnabled())
    emit rightReleased();
  QAbstractButton::mouseReleaseEvent(e);
}

void SetBackgroundColour(QWidget* control, int32_t colour) {
  QPalette pal = control->palette();
  QColor c = ColourFromRef(colour);
  // Labels paint with the Window role and edit boxes with Base; setting both lets one function
  // serve either kind. BackgroundColourOf picks the role by the same split.
  pal.setColor(QPalette::Window, c);
  pal.setColor(QPalette::Base, c);
  control->setPalette(pal);
  control->setAutoFillBackground(true);
  // The viewport is a separate widget covering the inside of a scroll area, so it needs the
  // palette too.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) {
    area->viewport()->setPalette(pal);
    area->viewport()->setAutoFillBackground(true);
  }
  control->update();
}

int32_t BackgroundColourOf(const QWidget* control) {
  if (qobject_cast<const QLineEdit*>(control) || qobject_cast<const QAbstractScrollArea*>(control))
    return RefFromColour(control->palette().color(QPalette::Base));
  return RefFromColour(control->palette().color(QPalette::Window));
}

namespace {

constexpr char kWindowBackground[] = "qvWindowBackground";

// Paints the window's colour first on every paint of the window; the
// window's own painting, if any, comes after.
class WindowBackgroundPainter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto* window = static_cast<QWidget*>(watched);
      QPainter p(window);
      p.fillRect(static_cast<QPaintEvent*>(event)->rect(),
                 ColourFromRef(WindowBackgroundColourOf(window)));
    }
    // False lets the window's own paint event follow. The painter above has ended with its block
    // by then, as two must not be active on one widget.
    return false;
  }
};

}  // namespace

void SetWindowBackgroundColour(QWidget* window, int32_t colour) {
  // The property doubles as the mark that the filter is installed, so this test must come before
  // setProperty. Later calls only change the colour; the filter is the window's child and goes
  // with it.
  if (!window->property(kWindowBackground).isValid())
    window->installEventFilter(new WindowBackgroundPainter(window));
  window->setProperty(kWindowBackground, colour);
  window->update();
}

int32_t WindowBackgroundColourOf(const QWidget* window) {
  const QVariant v = window->property(kWindowBackground);
  return v.isValid() ? v.toInt() : -1;
}

void MakeBorderlessWindow(QWidget* window, const QString& name) {
  // Changing the flags hides a visible window, so call this before show(). Because closing deletes
  // the window, it must be created with new.
  window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setObjectName(name);
  QFont f = window->font();
  f.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei")});
  f.setPixelSize(12);
  window->setFont(f);
}

void KeepFocusedSelectionLook(QAbstractItemView* list) {
  QPalette pal = list->palette();
  // The colours are copied once; a later change to the active ones needs another call.
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
  list->setPalette(pal);
}

int VirtualKey(const QKeyEvent* e) {
  const int k = e->key();
  if (k == Qt::Key_Return || k == Qt::Key_Enter) return kKeyEnter;
  // Qt's codes for digits and capitals equal their ASCII values, so they pass unchanged: Key_C is
  // 67, which is kKeyC.
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return k;
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return k;
  return 0;
}

int ModifierState(const QKeyEvent* e) {
  const Qt::KeyboardModifiers m = e->modifiers();
  // The bits add up, so Ctrl with Shift gives 3, and a handler comparing with kModCtrl turns that
  // combination down.
  return (m & Qt::ControlModifier ? kModCtrl : 0) | (m & Qt::ShiftModifier ? kModShift : 0) |
         (m & Qt::AltModifier ? kModAlt : 0);
}

FlatButton* MakeFlatButton(QWidget* parent, const char* name, int x, int y, int w, int h,
                           const char* text, const char* tip) {
  FlatButton* b = MakeControl<FlatButton>(parent, name, x, y, w, h);
  b->setText(QString::fromUtf8(text));
  if (tip) b->setToolTip(QString::fromUtf8(tip));
  return b;
}

QLabel* MakeFilledLabel(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const char* text) {
  QLabel* l = MakeControl<QLabel>(parent, name, x, y, w, h);
  l->setText(QString::fromUtf8(text));
  l->setAutoFillBackground(true);
  return l;
}

void SetButtonColours(FlatButton* button, int32_t normalAndFocus, int32_t hot) {
  button->SetNormalBackground(normalAndFocus);
  button->SetFocusBackground(normalAndFocus);
  button->SetHotBackground(hot);
}

void ShowStatusText(QLabel* statusLabel, const Text& text, int32_t colour) {
  // Starting from the label's present palette keeps a background set earlier; only the text colour
  // changes.
  QPalette pal = statusLabel->palette();
  pal.setColor(QPalette::WindowText, ColourFromRef(colour));
  statusLabel->setPalette(pal);
  statusLabel->setText(QStringLiteral(" ") + FromGbk(text));
}

void SetTitleTexts(QWidget* window, QLabel* titleLabel, const Text& text) {
  titleLabel->setText(QStringLiteral("    ") + FromGbk(text));
  window->setWindowTitle(FromGbk(text));
}
