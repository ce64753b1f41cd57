// The reading window's look and feel: the form and its layout, font and
// colours, the [ReadWindows] settings, auto-scroll, transparency, pinning,
// copying, and moving and resizing the borderless window.
#include "app/reading_window.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include "app/colour_theme.h"
#include "app/controls.h"
#include "app/ini_settings.h"
#include "app/program.h"
#include "kit/window_utils.h"
#include "platform/gbk_utf8_table.h"

namespace {

constexpr int32_t kBlack = 0;
constexpr char kSection[] = "ReadWindows";
constexpr int kFormWidth = 635, kFormHeight = 653;
constexpr int kPanelWidth = 314;
constexpr int32_t kDefaultBackground = 14613197;  // 0xDEFACD
// The base colours the collapse button's pictures are drawn in, the same
// greens the theme shifts.
constexpr int32_t kPictureBack = 0xDEFACD, kPictureRing = 0xBAF497, kPictureArrow = 0x67E81A;
// Faces tried after the reader's own, so Chinese text shows on a machine
// without it.
const char* const kCjkFallbacks[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Serif CJK SC",
                                     "AR PL UMing CN", "Droid Sans Fallback"};

FlatButton* TitleButton(QWidget* parent, const char* name, int x, const char* glyph,
                        const char* tip) {
  FlatButton* b = MakeFlatButton(parent, name, x, 1, 22, 23, glyph, tip);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

// A picture button with two states: its normal picture while unticked, its
// pressed picture while ticked.
class PictureButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;
  void SetPictures(const QPixmap& normal, const QPixmap& pressed) {
    normal_ = normal;
    pressed_ = pressed;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(rect(), isChecked() ? pressed_ : normal_);
  }

 private:
  QPixmap normal_, pressed_;
};

Bytes BmpBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return Bytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QPixmap PixmapOf(const Bytes& bmp) {
  QPixmap p;
  p.loadFromData(reinterpret_cast<const uchar*>(bmp.data()), static_cast<uint>(bmp.size()), "BMP");
  return p;
}

// A round tab with an arrow: pointing right hides the chapter list,
// pointing left shows it.
QImage CollapsePicture(bool pointRight) {
  QImage image(32, 32, QImage::Format_RGB32);
  image.fill(ColourFromRef(kPictureBack));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ColourFromRef(kPictureRing));
  p.drawEllipse(QRectF(2, 2, 28, 28));
  QPainterPath arrow;
  if (pointRight) {
    arrow.moveTo(12, 9);
    arrow.lineTo(21, 16);
    arrow.lineTo(12, 23);
  } else {
    arrow.moveTo(20, 9);
    arrow.lineTo(11, 16);
    arrow.lineTo(20, 23);
  }
  p.setPen(QPen(ColourFromRef(kPictureArrow), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(arrow);
  return image;
}

QPlainTextDocumentLayout* LayoutOf(const QPlainTextEdit* box) {
  return qobject_cast<QPlainTextDocumentLayout*>(box->document()->documentLayout());
}

}  // namespace

// --- The reading box ---

ReadingBox::ReadingBox(QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setUndoRedoEnabled(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // A scroll bar that came and went would change the text's width, and a
  // saved position would land on another line than the one it was taken at.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void ReadingBox::LineScroll(int lines) {
  QScrollBar* bar = verticalScrollBar();
  const long long target = static_cast<long long>(bar->value()) + lines;
  bar->setValue(static_cast<int>(std::clamp<long long>(target, INT_MIN, INT_MAX)));
}

int ReadingBox::LineFromChar(int position) const {
  QTextDocument* doc = document();
  QPlainTextDocumentLayout* layout = LayoutOf(this);
  position = std::clamp(position, 0, std::max(0, doc->characterCount() - 1));
  const QTextBlock target = doc->findBlock(position);
  // The scroll bar counts the display lines of every block above; those not
  // laid out yet count as one until they are, so lay them out first.
  int line = 0;
  for (QTextBlock b = doc->begin(); b.isValid() && b != target; b = b.next()) {
    layout->ensureBlockLayout(b);
    line += b.lineCount();
  }
  layout->ensureBlockLayout(target);
  const QTextLine inBlock = target.layout()->lineForTextPosition(position - target.position());
  return line + (inBlock.isValid() ? inBlock.lineNumber() : 0);
}

int ReadingBox::FirstVisibleLineIndex() const {
  const QTextBlock block = firstVisibleBlock();
  if (!block.isValid()) return 0;
  LayoutOf(this)->ensureBlockLayout(block);
  const QTextLayout* layout = block.layout();
  if (layout->lineCount() == 0) return block.position();
  const int topLine = std::clamp(verticalScrollBar()->value() - block.firstLineNumber(), 0,
                                 layout->lineCount() - 1);
  return block.position() + layout->lineAt(topLine).textStart();
}

void ReadingBox::ShowChapterText(const Bytes& content) {
  setPlainText(ChapterDisplayText(content));
  verticalScrollBar()->setValue(0);
}

QString ChapterDisplayText(const Bytes& content) {
  // Decoded by table straight into the string, several times faster than
  // the codec: a chapter can be megabytes and is shown on the GUI thread.
  QString text(static_cast<qsizetype>(content.size()), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  const char16_t* in = out;
  const char16_t* end = in + platform::GbkToUtf16Fast(content, out);
  char16_t* w = out;
  for (; in != end; ++in) {
    if (*in == u'\r') {
      *w++ = u'\n';
      if (in + 1 != end && in[1] == u'\n') ++in;
    } else {
      *w++ = *in;
    }
  }
  text.truncate(w - out);
  return text;
}

// --- Edges ---

int ReadingEdgeAt(int x, int y, int w, int h) {
  const bool left = x <= 3, right = x >= w - 4, top = y <= 3, bottom = y >= h - 4;
  if (left && top) return 1;
  if (right && bottom) return 2;
  if (right && top) return 3;
  if (left && bottom) return 4;
  if (left) return 5;
  if (right) return 6;
  if (top) return 7;
  if (bottom) return 8;
  return 0;
}

Qt::CursorShape ReadingEdgeCursor(int edge) {
  switch (edge) {
    case 1:
    case 2:
      return Qt::SizeFDiagCursor;
    case 3:
    case 4:
      return Qt::SizeBDiagCursor;
    case 5:
    case 6:
      return Qt::SizeHorCursor;
    case 7:
    case 8:
      return Qt::SizeVerCursor;
    default:
      return Qt::ArrowCursor;
  }
}

Qt::Edges ReadingEdgeSides(int edge) {
  switch (edge) {
    case 1: return Qt::TopEdge | Qt::LeftEdge;
    case 2: return Qt::BottomEdge | Qt::RightEdge;
    case 3: return Qt::TopEdge | Qt::RightEdge;
    case 4: return Qt::BottomEdge | Qt::LeftEdge;
    case 5: return Qt::LeftEdge;
    case 6: return Qt::RightEdge;
    case 7: return Qt::TopEdge;
    case 8: return Qt::BottomEdge;
    default: return {};
  }
}

QRect ResizedGeometry(const QRect& start, int edge, QPoint delta, QSize minimum) {
  const Qt::Edges sides = ReadingEdgeSides(edge);
  int left = start.x(), top = start.y();
  int right = left + start.width(), bottom = top + start.height();
  if (sides & Qt::LeftEdge) left = std::min(left + delta.x(), right - minimum.width());
  if (sides & Qt::RightEdge) right = std::max(right + delta.x(), left + minimum.width());
  if (sides & Qt::TopEdge) top = std::min(top + delta.y(), bottom - minimum.height());
  if (sides & Qt::BottomEdge) bottom = std::max(bottom + delta.y(), top + minimum.height());
  return QRect(left, top, right - left, bottom - top);
}

int OpacityFromSetting(int stored) {
  if (stored < 0 || stored > 255) return 255;
  return std::max(stored, kLowestOpacity);
}

// --- The form ---

ReadingWindow::ReadingWindow(QWidget* parent) : QWidget(parent) {
  MakeBorderlessWindow(this, QStringLiteral("ReadingWindow"));
  setMinimumSize(kReadingMinWidth, kReadingMinHeight);
  resize(kFormWidth, kFormHeight);
  font_.Face = Gbk("宋体");
  BuildForm();
  BuildMenu();
}

ReadingWindow::~ReadingWindow() {
  // A list still loading has no window to fill.
  if (ReadingListThread && ReadingListThread->Running()) ReadingListThread->RequestStop();
}

void ReadingWindow::BuildForm() {
  mainFrame_ = MakeControl<FrameBox>(this, "外形框_主框", 0, 0, kFormWidth, kFormHeight);

  titleLabel_ = MakeFilledLabel(mainFrame_, "标签_标题", 1, 1, kFormWidth - 2, 24);
  titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  titleLabel_->setContentsMargins(18, 0, 0, 0);  // clear of the icon
  topLine_ = MakeControl<FrameBox>(mainFrame_, "外形框_顶边线条", 1, 24, kFormWidth - 2, 1);
  iconBox_ = MakeFilledLabel(mainFrame_, "图片框_图标", 4, 3, 20, 20);
  iconBox_->setAlignment(Qt::AlignCenter);
  mainWindowButton_ = TitleButton(mainFrame_, "主窗口按钮", kFormWidth - 92, "⌂", "打开主窗口");
  pinButton_ = TitleButton(mainFrame_, "置顶按钮", kFormWidth - 69, "↑", "窗口置顶");
  pinButton_->setCheckable(true);
  minimiseButton_ = TitleButton(mainFrame_, "最小化按钮", kFormWidth - 46, "—", "最小化");
  closeButton_ = TitleButton(mainFrame_, "关闭按钮", kFormWidth - 23, "×", "关闭");

  readingBox_ = MakeControl<ReadingBox>(mainFrame_, "阅读框", 1, 25, kFormWidth - 2, kFormHeight - 46);

  listPanel_ = MakeControl<FrameBox>(mainFrame_, "外形框_超级列表框", kFormWidth - kPanelWidth - 1, 24,
                              kPanelWidth, kFormHeight - 46);
  chapterList_ = MakeControl<QTreeWidget>(listPanel_, "超级列表框", 1, 1, kPanelWidth - 1,
                                   kFormHeight - 48);
  chapterList_->setFrameShape(QFrame::NoFrame);
  chapterList_->setRootIsDecorated(false);
  chapterList_->setUniformRowHeights(true);
  chapterList_->setAllColumnsShowFocus(true);
  chapterList_->setSelectionMode(QAbstractItemView::SingleSelection);
  chapterList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  chapterList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  chapterList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chapterList_->setHeaderLabels({QStringLiteral("#"), QString::fromUtf8("章节名"),
                                 QString::fromUtf8("章节链接")});
  chapterList_->header()->setStretchLastSection(false);
  chapterList_->header()->setMinimumSectionSize(0);
  chapterList_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  chapterList_->setColumnWidth(0, 40);
  chapterList_->setColumnWidth(1, 255);
  chapterList_->setColumnWidth(2, 0);

  auto* collapse = new PictureButton(mainFrame_);
  collapse->setObjectName(QString::fromUtf8("图形按钮_收缩"));
  collapseButton_ = collapse;
  collapse->setCheckable(true);
  collapse->setChecked(true);
  collapse->setFocusPolicy(Qt::NoFocus);
  collapse->setGeometry(listPanel_->x() - 16, listPanel_->height() / 2 - 16, 32, 32);
  MakeCollapsePictures();

  transparencyPanel_ = MakeControl<FrameBox>(mainFrame_, "外形框_透明度设置", (kFormWidth - 352) / 2,
                                      (kFormHeight - 40) / 2, 352, 40);
  transparencyBar_ = MakeControl<QSlider>(transparencyPanel_, "多功能条_透明度", 16, 12, 320, 16);
  transparencyBar_->setOrientation(Qt::Horizontal);
  transparencyBar_->setRange(kLowestOpacity, 255);
  transparencyBar_->setValue(255);
  transparencyPanel_->hide();

  statusLabel_ = MakeFilledLabel(mainFrame_, "标签_状态", 1, kFormHeight - 21, kFormWidth - 2, 20);

  autoScrollTimer_ = new QTimer(this);
  autoScrollTimer_->setObjectName(QString::fromUtf8("时钟1"));

  // Everything that lies in the 4-pixel band along the edges takes part in
  // the edge handling, so the band sizes the window wherever the pointer
  // meets it: the list's scroll bar and header and the collapse button lie
  // in the right edge's band too. (The box's scroll bar ends before the
  // collapse button, away from the band.)
  for (QWidget* w : {static_cast<QWidget*>(mainFrame_), static_cast<QWidget*>(titleLabel_),
                     static_cast<QWidget*>(iconBox_), static_cast<QWidget*>(statusLabel_),
                     readingBox_->viewport(), chapterList_->viewport(),
                     static_cast<QWidget*>(chapterList_->verticalScrollBar()),
                     chapterList_->header()->viewport(), static_cast<QWidget*>(collapse)}) {
    w->setMouseTracking(true);
    w->installEventFilter(this);
  }
  readingBox_->installEventFilter(this);
  chapterList_->installEventFilter(this);
  readingBox_->setFocus();

  connect(closeButton_, &QAbstractButton::clicked, this,
          [this] { ReadingWindow_CloseButton_Clicked(); });
  connect(minimiseButton_, &QAbstractButton::clicked, this,
          [this] { ReadingWindow_MinimiseButton_Clicked(); });
  connect(pinButton_, &QAbstractButton::clicked, this, [this] { ReadingWindow_PinButton_Clicked(); });
  connect(mainWindowButton_, &QAbstractButton::clicked, this,
          [this] { ReadingWindow_MainWindowButton_Clicked(); });
  connect(collapse, &QAbstractButton::clicked, this,
          [this] { ReadingWindow_CollapseButton_Clicked(); });
  connect(autoScrollTimer_, &QTimer::timeout, this, [this] { ReadingWindow_AutoScrollTimer_Tick(); });
  connect(transparencyBar_, &QSlider::valueChanged, this,
          [this](int position) { ReadingWindow_TransparencyBar_Changed(position); });
  connect(chapterList_, &QAbstractItemView::clicked, this,
          [this] { ReadingWindow_ChapterList_Clicked(); });
}

void ReadingWindow::BuildMenu() {
  menu_ = new QMenu(this);
  menu_->setObjectName(QString::fromUtf8("菜单"));
  auto add = [this](const char* text, void (ReadingWindow::*handler)()) {
    QAction* a = menu_->addAction(QString::fromUtf8(text));
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  add("设置字体", &ReadingWindow::ReadingWindow_FontMenu_Selected);
  add("设置字体颜色", &ReadingWindow::ReadingWindow_FontColourMenu_Selected);
  add("设置背景颜色", &ReadingWindow::ReadingWindow_BackgroundColourMenu_Selected);
  transparencyAction_ = add("设置透明度", &ReadingWindow::ReadingWindow_TransparencyMenu_Selected);
  menu_->addSeparator();
  add("设置自动滚动速度", &ReadingWindow::ReadingWindow_ScrollSpeedMenu_Selected);
  autoScrollAction_ = add("自动滚动", &ReadingWindow::ReadingWindow_AutoScrollMenu_Selected);
  menu_->addSeparator();
  add("上一章", &ReadingWindow::ReadingWindow_PrevChapterMenu_Selected);
  add("下一章", &ReadingWindow::ReadingWindow_NextChapterMenu_Selected);
  favouriteAction_ = add("收藏", &ReadingWindow::ReadingWindow_FavouriteMenu_Selected);
  add("下载本书", &ReadingWindow::ReadingWindow_DownloadMenu_Selected);
  menu_->addSeparator();
  add("复制全文", &ReadingWindow::ReadingWindow_CopyAllMenu_Selected);
  // A tick item inverts its tick before its handler runs, which then acts
  // on the tick.
  for (QAction* a : {transparencyAction_, autoScrollAction_, favouriteAction_}) a->setCheckable(true);
}

QAction* ReadingWindow::MenuAction(const char* utf8Text) const {
  const QString text = QString::fromUtf8(utf8Text);
  for (QAction* a : menu_->actions())
    if (a->text() == text) return a;
  return nullptr;
}

void ReadingWindow::MakeCollapsePictures() {
  collapseNormal_ = BmpBytes(CollapsePicture(false));
  collapsePressed_ = BmpBytes(CollapsePicture(true));
  static_cast<PictureButton*>(collapseButton_)
      ->SetPictures(PixmapOf(collapseNormal_), PixmapOf(collapsePressed_));
}

// --- Theme ---

void ReadingWindow::ApplyThemeToReadingWindow() {
  const ColourScheme& t = Theme;
  for (FrameBox* f : {topLine_, mainFrame_, transparencyPanel_, listPanel_}) {
    f->SetLineColour(t.LineColour);
    f->SetBackgroundColour(t.BackgroundColour);
  }
  SetWindowBackgroundColour(this, t.BackgroundColour);
  SetBackgroundColour(readingBox_, t.BackgroundColour);
  for (QWidget* w : {static_cast<QWidget*>(titleLabel_), static_cast<QWidget*>(statusLabel_),
                     static_cast<QWidget*>(iconBox_)})
    SetBackgroundColour(w, t.TitleBarColour);
  for (FlatButton* b : {minimiseButton_, mainWindowButton_, pinButton_, closeButton_}) {
    b->SetNormalBackground(t.TitleBarColour);
    b->SetFocusBackground(t.TitleBarColour);
    b->SetHotBackground(t.HotColour);
  }
  // Always from the form's pictures, so two changes do not add up.
  static_cast<PictureButton*>(collapseButton_)
      ->SetPictures(PixmapOf(ShiftBitmapColours(collapseNormal_, t.HueShift, t.LuminanceShift, 0)),
                    PixmapOf(ShiftBitmapColours(collapsePressed_, t.HueShift, t.LuminanceShift, 0)));
}

// --- Settings ---

namespace {

// The window's top strip: its frame line and the title label.
constexpr int kTitleBarHeight = 25;
// The title buttons at the strip's right end; the strip left of them drags
// the window, and this much of it must be in reach.
constexpr int kTitleButtonsWidth = 92, kTitleGrip = 60;

// Where a window stored at (left, top) with the given size stands; -1 keeps
// that dimension of `current`. A window whose title bar can be dragged on
// one of the screens stays where the reader put it, in part off screen or
// not; one placed elsewhere (a screen no longer attached, a value out of
// all reason) is brought wholly onto the screen it would be on, or the
// primary one. Either way it is no larger than that screen's free area,
// and one cut down to it is brought wholly onto it, edges and all.
QRect PlacedOnScreen(int left, int top, int width, int height, QSize current, QSize minimum) {
  width = std::max(width == -1 ? current.width() : width, minimum.width());
  height = std::max(height == -1 ? current.height() : height, minimum.height());
  // An edge whose far side would lie past the int range counts as not there.
  if (left > INT_MAX - width) left = 0;
  if (top > INT_MAX - std::max(height, kTitleBarHeight)) top = 0;
  QScreen* home = nullptr;
  int64_t most = 0;
  const QRect titleBar(left, top, width, kTitleBarHeight);
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect shared = titleBar.intersected(screen->availableGeometry());
    const int64_t area = static_cast<int64_t>(shared.width()) * shared.height();
    if (area > most) most = area, home = screen;
  }
  const bool onAScreen = home != nullptr;
  if (!home) home = QGuiApplication::primaryScreen();
  if (!home) return QRect(left, top, width, height);
  const QRect free = home->availableGeometry();
  const bool tooLarge = width > free.width() || height > free.height();
  width = std::clamp(width, std::min(minimum.width(), free.width()), free.width());
  height = std::clamp(height, std::min(minimum.height(), free.height()), free.height());
  const QRect grip =
      QRect(left, top, std::max(width - kTitleButtonsWidth, 1), kTitleBarHeight).intersected(free);
  const bool inReach = onAScreen && grip.height() == kTitleBarHeight &&
                       grip.width() >= std::min(width - kTitleButtonsWidth, kTitleGrip);
  if (!inReach || tooLarge) {
    left = std::clamp(left, free.left(), free.left() + free.width() - width);
    top = std::clamp(top, free.top(), free.top() + free.height() - height);
  }
  return QRect(left, top, width, height);
}

}  // namespace

void ReadingWindow::RestoreReadingWindowSettings() {
  std::error_code ec;
  if (ConfigPath.empty() || !std::filesystem::exists(ConfigPath, ec)) {
    // Nothing is restored, but the box takes the reading font every later
    // opening reads from the file's defaults: a first opening in another
    // font would wrap the chapter into other lines, and the reading
    // position saved then would open on another line after a restart.
    const Text face = Gbk("宋体");
    const int size = 12;
    const int32_t colour = 0;
    const bool off = false;
    ApplyReadingFont(false, &face, &size, &colour, nullptr, &off, &off, &off, &off);
    return;
  }
  const int w = ReadIniInt(ConfigPath, kSection, "width", -1);
  const int h = ReadIniInt(ConfigPath, kSection, "height", -1);
  const QRect place = PlacedOnScreen(ReadIniInt(ConfigPath, kSection, "left_edge", 0),
                                     ReadIniInt(ConfigPath, kSection, "top_edge", 0), w, h, size(), minimumSize());
  move(place.topLeft());
  resize(place.size());
  ApplyReadingFont(true);
  const bool pinned = ReadIniBool(ConfigPath, kSection, "top");
  pinButton_->setChecked(pinned);
  SetPinned(pinned);
  AutoScrollPeriod = ReadIniInt(ConfigPath, kSection, "Rolling_speed", 1000);
  // The stored value stays as it is; only what the window takes is kept
  // in the range where it can be seen.
  const QSignalBlocker quiet(transparencyBar_);
  transparencyBar_->setValue(OpacityFromSetting(ReadIniInt(ConfigPath, kSection, "Transparency", 255)));
  SetOpacity(transparencyBar_->value());
}

void ReadingWindow::ApplyReadingFont(bool fromFile, const Text* face, const int* size,
                                     const int32_t* colour, const int32_t* background,
                                     const bool* bold, const bool* italic, const bool* underline,
                                     const bool* strikeout) {
  Text fileFace;
  int fileSize = 0;
  int32_t fileColour = 0, fileBackground = 0;
  bool fileBold = false, fileItalic = false, fileUnderline = false, fileStrikeout = false;
  if (fromFile) {
    fileFace = ReadIniText(ConfigPath, kSection, "Font_name", Gbk("宋体"));
    fileSize = ReadIniInt(ConfigPath, kSection, "Font_size", 12);
    fileColour = ReadIniInt(ConfigPath, kSection, "Font_color", 0);
    fileBackground = ReadIniInt(ConfigPath, kSection, "Background_color", kDefaultBackground);
    fileBold = ReadIniBool(ConfigPath, kSection, "Font_bold");
    fileItalic = ReadIniBool(ConfigPath, kSection, "Font_italics");
    fileUnderline = ReadIniBool(ConfigPath, kSection, "Font_underline");
    fileStrikeout = ReadIniBool(ConfigPath, kSection, "Font_delline");
    face = &fileFace;
    size = &fileSize;
    colour = &fileColour;
    background = &fileBackground;
    bold = &fileBold;
    italic = &fileItalic;
    underline = &fileUnderline;
    strikeout = &fileStrikeout;
  }
  if (background) SetBackgroundColour(readingBox_, *background);
  if (face) font_.Face = *face;
  if (size) font_.Size = *size;
  if (colour) font_.Colour = *colour;
  auto effect = [this](const bool* on, int bit) {
    if (on) font_.Effects = *on ? (font_.Effects | bit) : (font_.Effects & ~bit);
  };
  effect(bold, kEffectBold);
  effect(italic, kEffectItalic);
  effect(underline, kEffectUnderline);
  effect(strikeout, kEffectStrikeout);
  ApplyFontToBox();
}

void ReadingWindow::ApplyFontToBox() {
  QFont f = readingBox_->font();
  // The reader's face first; it keeps its saved name even where this
  // machine lacks it, and the fallbacks show the text meanwhile.
  QStringList families{FromGbk(font_.Face)};
  for (const char* fallback : kCjkFallbacks) families << QString::fromUtf8(fallback);
  f.setFamilies(families);
  f.setPointSize(std::max(1, font_.Size));
  f.setBold(font_.Effects & kEffectBold);
  f.setItalic(font_.Effects & kEffectItalic);
  f.setUnderline(font_.Effects & kEffectUnderline);
  f.setStrikeOut(font_.Effects & kEffectStrikeout);
  readingBox_->setFont(f);
  QPalette pal = readingBox_->palette();
  const bool automatic = static_cast<uint32_t>(font_.Colour) == 0xFF000000u;
  pal.setColor(QPalette::Text, automatic ? QApplication::palette().color(QPalette::Text)
                                         : ColourFromRef(font_.Colour));
  readingBox_->setPalette(pal);
}

void ReadingWindow::ReadingWindow_FontMenu_Selected() {
  QFontDialog dialog(this);
  dialog.setObjectName(QString::fromUtf8("通用对话框_字体"));
  StackAboveOpener(&dialog, this);
  QFont preset = readingBox_->font();
  preset.setFamily(FromGbk(font_.Face));
  dialog.setCurrentFont(preset);
  if (dialog.exec() != QDialog::Accepted) return;
  const QFont chosen = dialog.selectedFont();
  const Text face = ToGbk(chosen.family());
  const int size = chosen.pointSize() > 0 ? chosen.pointSize() : font_.Size;
  // Qt's font dialog has no colour; the text keeps the colour it has.
  const int32_t colour = font_.Colour;
  const bool bold = chosen.bold(), italic = chosen.italic(), underline = chosen.underline(),
             strikeout = chosen.strikeOut();
  WriteIniText(ConfigPath, kSection, "Font_name", face);
  WriteIniInt(ConfigPath, kSection, "Font_size", size);
  WriteIniInt(ConfigPath, kSection, "Font_color", colour);
  WriteIniBool(ConfigPath, kSection, "Font_bold", bold);
  WriteIniBool(ConfigPath, kSection, "Font_italics", italic);
  WriteIniBool(ConfigPath, kSection, "Font_underline", underline);
  WriteIniBool(ConfigPath, kSection, "Font_delline", strikeout);
  ApplyReadingFont(false, &face, &size, &colour, nullptr, &bold, &italic, &underline, &strikeout);
}

void ReadingWindow::ReadingWindow_FontColourMenu_Selected() {
  const int32_t colour = ChooseColourDialog(this);
  if (colour == -1) return;
  WriteIniInt(ConfigPath, kSection, "Font_color", colour);
  ApplyReadingFont(false, nullptr, nullptr, &colour);
}

void ReadingWindow::ReadingWindow_BackgroundColourMenu_Selected() {
  const int32_t colour = ChooseColourDialog(this);
  if (colour == -1) return;
  WriteIniInt(ConfigPath, kSection, "Background_color", colour);
  ApplyReadingFont(false, nullptr, nullptr, nullptr, &colour);
}

// --- Auto-scroll, transparency, pinning, copying ---

void ReadingWindow::ReadingWindow_TransparencyMenu_Selected() {
  transparencyPanel_->setVisible(transparencyAction_->isChecked());
}

void ReadingWindow::ReadingWindow_ScrollSpeedMenu_Selected() {
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ScrollSpeedBox"));
  StackAboveOpener(&dialog, this);
  dialog.setInputMode(QInputDialog::IntInput);
  dialog.setIntRange(INT_MIN, INT_MAX);
  dialog.setIntValue(AutoScrollPeriod);
  dialog.setWindowTitle(QString::fromUtf8("自动滚动"));
  dialog.setLabelText(QString::fromUtf8("请输入一个整数，速度是多少毫秒滚动一行。 1秒 = 1000毫秒"));
  if (dialog.exec() != QDialog::Accepted) return;
  AutoScrollPeriod = dialog.intValue();
  WriteIniInt(ConfigPath, kSection, "Rolling_speed", AutoScrollPeriod);
}

void ReadingWindow::ReadingWindow_AutoScrollMenu_Selected() {
  if (autoScrollAction_->isChecked() && AutoScrollPeriod > 0)
    autoScrollTimer_->start(AutoScrollPeriod);
  else
    autoScrollTimer_->stop();
}

void ReadingWindow::ReadingWindow_AutoScrollTimer_Tick() { readingBox_->LineScroll(1); }

void ReadingWindow::ReadingWindow_CopyAllMenu_Selected() {
  QApplication::clipboard()->setText(readingBox_->toPlainText());
  ShowReadingStatus(Gbk("复制全文成功"), kBlack);
}

void ReadingWindow::ReadingWindow_ReadingBox_RightMouseReleased(QPoint globalPos) {
  menu_->popup(globalPos);
}

void ReadingWindow::ReadingWindow_TransparencyBar_Changed(int position) {
  SetOpacity(position);
  WriteIniInt(ConfigPath, kSection, "Transparency", position);
}

void ReadingWindow::SetOpacity(int position) {
  setWindowOpacity(OpacityFromSetting(position) / 255.0);
}

void ReadingWindow::ReadingWindow_PinButton_Clicked() {
  const bool pinned = pinButton_->isChecked();
  SetPinned(pinned);
  WriteIniBool(ConfigPath, kSection, "top", pinned);
}

void ReadingWindow::SetPinned(bool pinned) {
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == pinned) return;
  const bool visible = isVisible();
  // Changing a top-level window's flags hides it; show it again in place.
  setWindowFlag(Qt::WindowStaysOnTopHint, pinned);
  if (visible) show();
}

void ReadingWindow::ReadingWindow_MinimiseButton_Clicked() { showMinimized(); }

void ReadingWindow::ReadingWindow_CollapseButton_Clicked() { LayOutChapterPanel(); }

// --- Layout ---

void ReadingWindow::LayOutChapterPanel() {
  const int w = width(), h = height();
  const bool shown = collapseButton_->isChecked();
  const int pw = listPanel_->width();
  listPanel_->setGeometry(shown ? w - pw - 1 : w - 1, 24, pw, h - 46);
  listPanel_->setVisible(shown);
  chapterList_->setGeometry(1, 1, pw - 1, listPanel_->height() - 2);
  collapseButton_->move(listPanel_->x() - 16, listPanel_->height() / 2 - 16);
  // The box, its scroll bar with it, ends where the collapse button begins:
  // no line hides under the list or the button, and the button covers no
  // part of the scroll bar.
  readingBox_->setGeometry(1, 25, collapseButton_->x() - 1, h - 46);
  collapseButton_->raise();
}

void ReadingWindow::ReadingWindow_SizeChanged() {
  const int w = width(), h = height();
  mainFrame_->resize(w, h);
  titleLabel_->resize(w - 2, titleLabel_->height());
  topLine_->resize(w - 2, topLine_->height());
  statusLabel_->setGeometry(statusLabel_->x(), h - 21, w - 2, statusLabel_->height());
  closeButton_->move(w - 23, closeButton_->y());
  minimiseButton_->move(w - 46, minimiseButton_->y());
  pinButton_->move(w - 69, pinButton_->y());
  mainWindowButton_->move(w - 92, mainWindowButton_->y());
  LayOutChapterPanel();
  transparencyPanel_->move((mainFrame_->width() - transparencyPanel_->width()) / 2,
                           (mainFrame_->height() - transparencyPanel_->height()) / 2);
  if (!ConfigPath.empty()) {
    WriteIniInt(ConfigPath, kSection, "width", w);
    WriteIniInt(ConfigPath, kSection, "height", h);
  }
}

void ReadingWindow::ReadingWindow_PositionChanged() {
  if (isMinimized() || isMaximized() || ConfigPath.empty()) return;
  WriteIniInt(ConfigPath, kSection, "left_edge", x());
  WriteIniInt(ConfigPath, kSection, "top_edge", y());
}

void ReadingWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ReadingWindow_SizeChanged();
}

void ReadingWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  ReadingWindow_PositionChanged();
}

// --- Moving and resizing ---

void ReadingWindow::ReadingWindow_MainFrame_MouseMoved(int x, int y) {
  ResizeEdge = ReadingEdgeAt(x, y, mainFrame_->width(), mainFrame_->height());
}

void ReadingWindow::ReadingWindow_MainFrame_LeftMousePressed(QPoint globalPos) {
  if (ResizeEdge < 1 || ResizeEdge > 8) return;
  // The window system sizes the window while the button is down; where it
  // cannot (no window manager), the window follows the mouse itself.
  if (windowHandle() && windowHandle()->startSystemResize(ReadingEdgeSides(ResizeEdge))) return;
  dragEdge_ = ResizeEdge;
  dragStart_ = globalPos;
  dragGeometry_ = geometry();
}

void ReadingWindow::ReadingWindow_TitleLabel_LeftMousePressed(int x, int y, QPoint globalPos) {
  ReadingWindow_MainFrame_LeftMousePressed(globalPos);
  if (dragEdge_ != 0 || ResizeEdge != 0) return;
  if (x >= 6 && x < titleLabel_->width() - 5 && y >= 5 && y <= titleLabel_->height() - 4) {
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragEdge_ = -1;
    dragStart_ = globalPos;
    dragGeometry_ = geometry();
  }
}

void ReadingWindow::DragResize(QPoint globalPos) {
  const QPoint delta = globalPos - dragStart_;
  if (dragEdge_ == -1) {
    move(dragGeometry_.topLeft() + delta);
    return;
  }
  setGeometry(ResizedGeometry(dragGeometry_, dragEdge_, delta, minimumSize()));
}

bool ReadingWindow::FilterFrameMouse(QWidget* control, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
      type != QEvent::MouseButtonRelease)
    return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint global = mouse->globalPosition().toPoint();
  if (dragEdge_ != 0) {
    if (type == QEvent::MouseMove) DragResize(global);
    if (type == QEvent::MouseButtonRelease) dragEdge_ = 0;
    return true;
  }
  const QPoint inFrame = control->mapTo(mainFrame_, mouse->position().toPoint());
  if (type == QEvent::MouseMove) {
    if (mouse->buttons() != Qt::NoButton) return false;
    ReadingWindow_MainFrame_MouseMoved(inFrame.x(), inFrame.y());
    if (ResizeEdge != 0) {
      control->setCursor(ReadingEdgeCursor(ResizeEdge));
      mainFrame_->setCursor(ReadingEdgeCursor(ResizeEdge));
    } else {
      mainFrame_->unsetCursor();
      if (control == readingBox_->viewport())
        control->setCursor(Qt::IBeamCursor);
      else
        control->unsetCursor();
    }
    return false;
  }
  if (type != QEvent::MouseButtonPress || mouse->button() != Qt::LeftButton) return false;
  // The press itself decides where it is, in case the pointer came here
  // over a control that reports no moves.
  ReadingWindow_MainFrame_MouseMoved(inFrame.x(), inFrame.y());
  if (control == titleLabel_) {
    ReadingWindow_TitleLabel_LeftMousePressed(mouse->position().toPoint().x(),
                                              mouse->position().toPoint().y(), global);
    return true;
  }
  if (ResizeEdge == 0) return false;
  ReadingWindow_MainFrame_LeftMousePressed(global);
  return true;
}

bool ReadingWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == readingBox_ && type == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    int vk = 0;
    switch (key->key()) {
      case Qt::Key_Up: vk = 0x26; break;
      case Qt::Key_Down: vk = 0x28; break;
      case Qt::Key_Left: vk = 0x25; break;
      case Qt::Key_Right: vk = 0x27; break;
      case Qt::Key_Space: vk = 0x20; break;
      default: break;
    }
    return !ReadingWindow_ReadingBox_KeyPressed(vk, ModifierState(key));
  }
  if (watched == chapterList_ && type == QEvent::FocusOut) {
    ReadingWindow_ChapterList_LostFocus();
    return false;
  }
  if (watched == readingBox_->viewport() && type == QEvent::MouseButtonRelease && dragEdge_ == 0) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
      ReadingWindow_ReadingBox_RightMouseReleased(mouse->globalPosition().toPoint());
      return true;
    }
  }
  if (auto* control = qobject_cast<QWidget*>(watched); control && control != readingBox_ &&
                                                        control != chapterList_)
    if (FilterFrameMouse(control, event)) return true;
  return QWidget::eventFilter(watched, event);
}
