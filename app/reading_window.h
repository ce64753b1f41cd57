// The online reading window: a book's chapter list beside the reading box.
//
// reading_window.cpp holds the book and its chapters (the list loader, the
// chapter loaders, navigation, the favourite toggle, closing);
// reading_window_display.cpp the look and feel (font, colours, the
// [ReadWindows] settings, auto-scroll, transparency, pinning, moving and
// resizing, the layout).
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>

#include <QPlainTextEdit>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "host/plugin_records.h"
#include "host/types.h"

class FlatButton;
class QAbstractButton;
class FrameBox;
class QAction;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QTreeWidget;

// The reading box: a plain-text box measured in display lines, the way the
// saved reading position is kept (a character index of the first visible
// line).
class ReadingBox : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit ReadingBox(QWidget* parent = nullptr);
  // Scrolls by `lines` display lines (negative: up), clamped at both ends.
  void LineScroll(int lines);
  // The display line that holds character `position` (0-based).
  int LineFromChar(int position) const;
  // The character index where the first visible display line starts.
  int FirstVisibleLineIndex() const;
  // A chapter's GBK text (CR LF line ends) shown from its first line.
  void ShowChapterText(const Bytes& content);
};

// The chapter's GBK bytes as the box shows them: CR LF and lone CR become
// one line break.
QString ChapterDisplayText(const Bytes& content);

// The window edge under a point of the main frame (x, y inside a frame of
// W x H): 0 none, 1 top-left, 2 bottom-right, 3 top-right, 4 bottom-left,
// 5 left, 6 right, 7 top, 8 bottom. The band is 4 pixels wide.
int ReadingEdgeAt(int x, int y, int width, int height);
// The cursor shown over an edge, and the edges the window system moves.
Qt::CursorShape ReadingEdgeCursor(int edge);
Qt::Edges ReadingEdgeSides(int edge);
// The geometry a resize from `edge` gives when the mouse has moved by
// `delta` from where it was pressed; never smaller than `minimum`, and the
// sides that do not move stay where they were.
QRect ResizedGeometry(const QRect& start, int edge, QPoint delta, QSize minimum);

// The lowest opacity the window takes: a window that cannot be seen cannot
// be found again to be fixed.
constexpr int kLowestOpacity = 51;
// The opacity a stored Transparency value gives: outside 0..255 opaque,
// below the floor the floor.
int OpacityFromSetting(int stored);

// The reading font: face, size in points, effects (1 bold, 2 italic,
// 4 underline, 8 strikeout) and colour (0xFF000000: automatic).
struct ReadingFontSpec {
  Text Face;
  int Size = 9;
  int Offset = 0;
  int Effects = 0;
  int32_t Colour = static_cast<int32_t>(0xFF000000);
};
constexpr int kEffectBold = 1, kEffectItalic = 2, kEffectUnderline = 4, kEffectStrikeout = 8;

class ReadingWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ReadingWindow(QWidget* parent = nullptr);
  ~ReadingWindow() override;

  // --- Book and chapters ---
  void ReadingWindow_Created();
  void SetReadingWindowTitle(const Text& text);
  void ShowReadingStatus(const Text& text, int32_t colour);
  // Starts the chapter-list loader on CurrentEntry's book; a loader still
  // running is asked to stop first.
  void StartChapterListLoad();
  // Opens chapter n (1-based) on a chapter loader: false, with nothing
  // changed, when n is no chapter of ReadingBook. A scroll position (a
  // character index) puts that line at the top once the chapter is shown.
  bool StartChapterLoad(int n, int scrollPosition = 0);
  void ReadingWindow_NextChapterMenu_Selected();
  void ReadingWindow_PrevChapterMenu_Selected();
  void ReadingWindow_ChapterList_Clicked();
  // Key code and modifier state (1 Ctrl, 2 Shift, 4 Alt); true when the key
  // passes on to the box.
  bool ReadingWindow_ReadingBox_KeyPressed(int key, int modifiers);
  // The tick items' handlers (收藏 here, 设置透明度 and 自动滚动 below) act
  // on the tick their menu item has just inverted. 收藏 and 下载本书 act
  // only once the window has listed its book.
  void ReadingWindow_FavouriteMenu_Selected();
  void ReadingWindow_DownloadMenu_Selected();
  void ReadingWindow_MainWindowButton_Clicked();
  void ReadingWindow_ChapterList_LostFocus();
  bool PrepareReadingWindowClose();
  void ReadingWindow_CloseButton_Clicked();
  bool ReadingWindow_CanBeClosed();

  // The clock of the double-press rule, milliseconds of up-time; tests put
  // their own in. Null: the system's.
  static void SetNavigationClock(std::function<int()> clock);

  // --- Display ---
  void ApplyThemeToReadingWindow();
  void RestoreReadingWindowSettings();
  void ApplyReadingFont(bool fromFile, const Text* face = nullptr, const int* size = nullptr,
                        const int32_t* colour = nullptr, const int32_t* background = nullptr,
                        const bool* bold = nullptr, const bool* italic = nullptr,
                        const bool* underline = nullptr, const bool* strikeout = nullptr);
  const ReadingFontSpec& ReadingFont() const { return font_; }
  void ReadingWindow_FontMenu_Selected();
  void ReadingWindow_FontColourMenu_Selected();
  void ReadingWindow_BackgroundColourMenu_Selected();
  void ReadingWindow_TransparencyMenu_Selected();
  void ReadingWindow_ScrollSpeedMenu_Selected();
  void ReadingWindow_AutoScrollMenu_Selected();
  void ReadingWindow_CopyAllMenu_Selected();
  void ReadingWindow_ReadingBox_RightMouseReleased(QPoint globalPos);
  void ReadingWindow_AutoScrollTimer_Tick();
  void ReadingWindow_TransparencyBar_Changed(int position);
  void ReadingWindow_PinButton_Clicked();
  void ReadingWindow_MinimiseButton_Clicked();
  void ReadingWindow_CollapseButton_Clicked();
  void ReadingWindow_SizeChanged();
  void ReadingWindow_PositionChanged();
  // x, y in the main frame.
  void ReadingWindow_MainFrame_MouseMoved(int x, int y);
  void ReadingWindow_MainFrame_LeftMousePressed(QPoint globalPos);
  void ReadingWindow_TitleLabel_LeftMousePressed(int x, int y, QPoint globalPos);

  // Results of the loaders, on the GUI thread.
  void ShowChapterList(uint64_t generation, BookRecord book, bool ok, int chapterIndex,
                       bool isFavourite, int scrollPosition);
  void ShowLoadedChapter(uint64_t navigation, int n, bool ok, const Text& title, Bytes content,
                         int scrollPosition);

  QMenu* ReadingMenu() const { return menu_; }
  QAction* MenuAction(const char* utf8Text) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void BuildForm();
  void BuildMenu();
  void LayOutChapterPanel();
  void SetOpacity(int position);
  void SetPinned(bool pinned);
  void ApplyFontToBox();
  void MakeCollapsePictures();
  // Mouse plumbing of the frame and the controls that cover its edges.
  bool FilterFrameMouse(QWidget* control, QEvent* event);
  void DragResize(QPoint globalPos);

  FrameBox* mainFrame_;
  QLabel* titleLabel_;
  QLabel* iconBox_;
  FlatButton* mainWindowButton_;
  FlatButton* pinButton_;
  FlatButton* minimiseButton_;
  FlatButton* closeButton_;
  FrameBox* topLine_;
  ReadingBox* readingBox_;
  FrameBox* listPanel_;
  QTreeWidget* chapterList_;
  QAbstractButton* collapseButton_;
  FrameBox* transparencyPanel_;
  QSlider* transparencyBar_;
  QLabel* statusLabel_;
  QTimer* autoScrollTimer_;
  QMenu* menu_ = nullptr;
  QAction* favouriteAction_ = nullptr;
  QAction* autoScrollAction_ = nullptr;
  QAction* transparencyAction_ = nullptr;

  ReadingFontSpec font_;
  // The collapse button's pictures as the form made them; the theme shifts
  // these, never its own earlier result.
  Bytes collapseNormal_, collapsePressed_;
  // Each list load and each chapter navigation gets a new number; a result
  // of an older one is not shown.
  uint64_t listGeneration_ = 0;
  uint64_t navigation_ = 0;
  // The window lists ReadingBook: its latest list load succeeded and no
  // newer one runs. Until then ReadingBook may still be the book listed
  // before, which the menus must not keep or download in its place.
  bool listed_ = false;
  // The reading box shows a chapter of ReadingBook, so its first visible
  // line is a place in that book.
  bool boxShowsReadingBook_ = false;
  bool closeConfirmed_ = false;
  // A resize the window system could not take over: we follow the mouse.
  int dragEdge_ = 0;
  QPoint dragStart_;
  QRect dragGeometry_;
};

// The smallest size the reader can drag the window to: the title buttons,
// the status line and a few lines of text stay in view.
constexpr int kReadingMinWidth = 420, kReadingMinHeight = 200;
