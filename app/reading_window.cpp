// The reading window's book and chapters: the chapter list, the chapter
// loaders, navigation, the favourite toggle and closing.
#include "app/reading_window.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>

#include "app/colour_theme.h"
#include "app/controls.h"
#include "app/icons.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/window_openers.h"
#include "app/workers.h"
#include "books/bookshelf.h"
#include "host/date_time.h"
#include "host/plugin_manager.h"
#include "kit/window_utils.h"

namespace {

constexpr int32_t kBlack = 0;
constexpr int32_t kGrey = 0x606060;
constexpr int32_t kRed = 255;

constexpr int kKeySpace = 0x20, kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28;
constexpr unsigned kDoublePressMs = 300;

// Counts the replacements of ReadingBook (guarded by ReadingBookLock), so a
// chapter loader can tell that the book it fetched for is gone.
uint64_t g_readingBookSerial = 0;

std::function<int()>& NavigationClock() {
  static std::function<int()> clock;
  return clock;
}

int SystemUptimeMs() {
  using namespace std::chrono;
  return static_cast<int>(static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()));
}

int NowMs() { return NavigationClock() ? NavigationClock()() : SystemUptimeMs(); }

// The double-press rule shared by Left, Right and Space: true when this
// press acts (a second press less than 300 ms after the first).
bool SecondPress() {
  const int now = NowMs();
  // 0 means the last press acted, whatever the clock reads now. The
  // milliseconds wrap around after 24.8 days up; the unsigned difference
  // stays right across the wrap.
  const unsigned elapsed = static_cast<unsigned>(now) - static_cast<unsigned>(LastNavKeyTime);
  if (LastNavKeyTime == 0 || elapsed >= kDoublePressMs) {
    LastNavKeyTime = now;
    return false;
  }
  LastNavKeyTime = 0;
  return true;
}

bool MainWindowExists() { return !MainWindowInstance.isNull(); }

Text ReadingBookUrl() {
  std::lock_guard lock(ReadingBookLock);
  return ReadingBook.Url;
}

int ReadingBookChapterCount() {
  std::lock_guard lock(ReadingBookLock);
  return ReadingBook.ChapterCount;
}

// The 1-based chapter number a list row stands for.
int RowChapter(const QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toInt() : 0; }

}  // namespace

void ReadingWindow::SetNavigationClock(std::function<int()> clock) {
  NavigationClock() = std::move(clock);
}

void ReadingWindow::ReadingWindow_Created() {
  SetReadingWindowTitle("Quirevale - " + Gbk("阅读"));
  iconBox_->setPixmap(ProgramIconPicture());
  setWindowIcon(ProgramIcon());
  ApplyThemeToReadingWindow();
  ConnectTheme(this, [this] { ApplyThemeToReadingWindow(); });
  RestoreReadingWindowSettings();
  StartChapterListLoad();
}

void ReadingWindow::SetReadingWindowTitle(const Text& text) { SetTitleTexts(this, titleLabel_, text); }

void ReadingWindow::ShowReadingStatus(const Text& text, int32_t colour) {
  ShowStatusText(statusLabel_, text, colour);
}

void ReadingWindow::StartChapterListLoad() {
  if (ReadingListThread && ReadingListThread->Running()) ReadingListThread->RequestStop();
  const uint64_t generation = ++listGeneration_;
  // A chapter still loading belongs to the book shown before: it lands on
  // nothing now.
  ++navigation_;
  listed_ = false;
  ShowReadingStatus(Gbk("正在加载章节列表，请稍等.."), kBlack);
  chapterList_->clear();
  Text url;
  int chapterIndex = 0;
  int scrollPosition = 0;
  bool isFavourite = false;
  {
    // The saved line is taken with the rest of the book to open: anything
    // that replaces CurrentEntry while the list loads (a search result's
    // details) must not take it away.
    std::lock_guard lock(CurrentEntryLock);
    url = CurrentEntry.Url;
    chapterIndex = CurrentEntry.ChapterIndex;
    scrollPosition = std::exchange(CurrentEntry.ScrollPosition, 0);
    isFavourite = CurrentEntry.IsFavourite;
  }
  QPointer<ReadingWindow> self(this);
  ReadingListThread = StartWorker([self, generation, url, chapterIndex, isFavourite,
                                   scrollPosition](std::stop_token stop) {
    if (stop.stop_requested()) return;
    bool ok = false;
    BookRecord book = FetchBook(url, true, true, ok);
    if (stop.stop_requested()) return;
    QMetaObject::invokeMethod(
        qApp,
        [self, stop, generation, ok, chapterIndex, isFavourite, scrollPosition,
         book = std::move(book)]() mutable {
          if (stop.stop_requested() || !self) return;
          self->ShowChapterList(generation, std::move(book), ok, chapterIndex, isFavourite,
                                scrollPosition);
        },
        Qt::QueuedConnection);
  });
}

void ReadingWindow::ShowChapterList(uint64_t generation, BookRecord book, bool ok,
                                    int chapterIndex, bool isFavourite, int scrollPosition) {
  if (generation != listGeneration_) return;
  ReadingListThread.reset();
  if (!ok || book.ChapterCount <= 0) {
    // Nothing to remember: the record of a failed load is empty, or it is
    // whatever page the site answered with instead of the book.
    ShowReadingStatus(Gbk("加载章节列表失败！ 请重新尝试."), kRed);
    return;
  }
  if (MainWindowExists() && Shelf && !Shelf->HistoryContains(book.Url))
    Shelf->AddHistory(book.Cover, book.Name, book.Author, Text(), NowAsDateTime(), book.Url, 0, 0);

  chapterList_->setUpdatesEnabled(false);
  QList<QTreeWidgetItem*> rows;
  rows.reserve(book.ChapterCount);
  QTreeWidgetItem* current = nullptr;
  for (int i = 1; i <= book.ChapterCount; ++i) {
    const ChapterRecord& c = book.Chapters[static_cast<size_t>(i - 1)];
    auto* item = new QTreeWidgetItem;
    item->setData(0, Qt::UserRole, i);
    item->setText(0, FromGbk(PadWithZeros(std::to_string(c.Number), 4)));
    item->setText(1, FromGbk(c.Title));
    item->setText(2, FromGbk(c.Url));
    if (i == chapterIndex) current = item;
    rows.append(item);
  }
  chapterList_->addTopLevelItems(rows);
  if (current) {
    chapterList_->setCurrentItem(current);
    chapterList_->scrollToItem(current);
  }
  chapterList_->setUpdatesEnabled(true);

  const Text url = book.Url, name = book.Name;
  const int count = book.ChapterCount;
  {
    std::lock_guard lock(ReadingBookLock);
    ReadingBook = std::move(book);
    ++g_readingBookSerial;
  }
  listed_ = true;
  // The chapter last shown belongs to the book that was listed before.
  ReadingChapter = 0;
  boxShowsReadingBook_ = false;
  ++navigation_;
  // A book already among the favourites is one, whatever the entry it was
  // opened from says.
  favouriteAction_->setChecked(isFavourite || (Shelf && Shelf->FavouritesContain(url)));
  ShowReadingStatus(Gbk("加载章节列表完毕，共 ") + std::to_string(count) + Gbk(" 章.."), kBlack);
  SetReadingWindowTitle(name + " - Quirevale");
  StartChapterLoad(chapterIndex <= 0 ? 1 : chapterIndex, scrollPosition);
}

bool ReadingWindow::StartChapterLoad(int n, int scrollPosition) {
  Text url, title;
  Bytes content;
  bool present = false;
  uint64_t serial = 0;
  {
    std::lock_guard lock(ReadingBookLock);
    if (n < 1 || n > ReadingBook.ChapterCount) return false;
    const ChapterRecord& c = ReadingBook.Chapters[static_cast<size_t>(n - 1)];
    present = c.Selected != 0;
    url = c.Url;
    title = c.Title;
    if (present) content = c.Content;
    serial = g_readingBookSerial;
  }
  ShowReadingStatus(Gbk("正在加载章节数据，请稍等.."), kGrey);
  const uint64_t navigation = ++navigation_;
  if (present) {
    ShowLoadedChapter(navigation, n, true, title, std::move(content), scrollPosition);
    return true;
  }
  QPointer<ReadingWindow> self(this);
  StartWorker([self, navigation, n, url, serial, scrollPosition](std::stop_token stop) {
    if (stop.stop_requested()) return;
    bool ok = false;
    ChapterRecord record = FetchChapter(url, ok);
    record.Number = n;
    Text shownTitle;
    Bytes shownContent;
    {
      std::lock_guard lock(ReadingBookLock);
      // The book was listed again meanwhile: this chapter is not its own.
      if (serial != g_readingBookSerial) return;
      ChapterRecord& slot = ReadingBook.Chapters[static_cast<size_t>(n - 1)];
      if (!ok) record.Title = slot.Title;
      shownTitle = record.Title;
      if (ok) {
        shownContent = record.Content;
        slot = std::move(record);
      } else if (!slot.Selected) {
        // A failure never throws away the text another loader brought in.
        slot = std::move(record);
      }
    }
    if (stop.stop_requested()) return;
    QMetaObject::invokeMethod(
        qApp,
        [self, stop, navigation, n, ok, shownTitle, scrollPosition,
         shownContent = std::move(shownContent)]() mutable {
          if (stop.stop_requested() || !self) return;
          self->ShowLoadedChapter(navigation, n, ok, shownTitle, std::move(shownContent),
                                  scrollPosition);
        },
        Qt::QueuedConnection);
  });
  return true;
}

void ReadingWindow::ShowLoadedChapter(uint64_t navigation, int n, bool ok, const Text& title,
                                      Bytes content, int scrollPosition) {
  // Only the chapter asked for last is shown and recorded; an older one
  // that finishes late keeps its text in ReadingBook and nothing more.
  if (navigation != navigation_) return;
  if (ok) {
    readingBox_->ShowChapterText(content);
    boxShowsReadingBook_ = true;
    ShowReadingStatus(Gbk("章节 ") + title + Gbk(" 加载完成"), kGrey);
  } else {
    ShowReadingStatus(Gbk("章节 ") + title + Gbk(" 加载失败"), kRed);
  }
  if (scrollPosition != 0) readingBox_->LineScroll(readingBox_->LineFromChar(scrollPosition));
  if (MainWindowExists() && Shelf) Shelf->UpdateProgress(ReadingBookUrl(), n, std::nullopt, title);
  ReadingChapter = n;
}

void ReadingWindow::ReadingWindow_NextChapterMenu_Selected() {
  const int cur = chapterList_->indexOfTopLevelItem(chapterList_->currentItem());
  const int count = std::min(ReadingBookChapterCount(), chapterList_->topLevelItemCount());
  if (cur + 2 > count) {
    ShowReadingStatus(Gbk("哎呀呀，到最后一章了唉"), kRed);
    return;
  }
  QTreeWidgetItem* row = chapterList_->topLevelItem(cur + 1);
  chapterList_->setCurrentItem(row);
  StartChapterLoad(RowChapter(row));
}

void ReadingWindow::ReadingWindow_PrevChapterMenu_Selected() {
  const int cur = chapterList_->indexOfTopLevelItem(chapterList_->currentItem());
  if (cur <= 0) {
    ShowReadingStatus(Gbk("哎呀呀，已经到第一章了唉"), kRed);
    return;
  }
  QTreeWidgetItem* row = chapterList_->topLevelItem(cur - 1);
  chapterList_->setCurrentItem(row);
  StartChapterLoad(RowChapter(row));
}

void ReadingWindow::ReadingWindow_ChapterList_Clicked() {
  if (QTreeWidgetItem* row = chapterList_->currentItem()) StartChapterLoad(RowChapter(row));
}

bool ReadingWindow::ReadingWindow_ReadingBox_KeyPressed(int key, int modifiers) {
  if (modifiers != 0) return true;
  switch (key) {
    case kKeyUp:
      readingBox_->LineScroll(-2);
      return false;
    case kKeyDown:
      readingBox_->LineScroll(2);
      return false;
    case kKeyLeft:
      if (SecondPress()) ReadingWindow_PrevChapterMenu_Selected();
      return false;
    case kKeyRight:
      if (SecondPress()) ReadingWindow_NextChapterMenu_Selected();
      return false;
    case kKeySpace:
      // As the menu item does: the tick turns, then its handler acts.
      if (SecondPress()) autoScrollAction_->trigger();
      return false;
    default:
      return true;
  }
}

void ReadingWindow::ReadingWindow_FavouriteMenu_Selected() {
  // The menu has inverted the tick already; it is put back when there is
  // no shelf or no listed book to keep.
  const bool ticked = favouriteAction_->isChecked();
  Bytes cover;
  Text name, author, status, latest, readTo, url;
  DateTime updated = 0;
  int chapter = 1;
  bool listed = false;
  {
    std::lock_guard lock(ReadingBookLock);
    const BookRecord& b = ReadingBook;
    listed = b.ChapterCount > 0;
    if (listed) {
      // Before a chapter of this book is shown, the entry points at chapter 1.
      if (ReadingChapter >= 1 && ReadingChapter <= b.ChapterCount) chapter = ReadingChapter;
      cover = b.Cover;
      name = b.Name;
      author = b.Author;
      status = b.Stats;
      updated = b.Time;
      latest = b.Chapters.back().Title;
      readTo = b.Chapters[static_cast<size_t>(chapter - 1)].Title;
      url = b.Url;
    }
  }
  if (!MainWindowExists() || !Shelf || !listed || !listed_) {
    favouriteAction_->setChecked(!ticked);
    return;
  }
  if (ticked) {
    // A book already among the favourites gets no second entry.
    if (!Shelf->FavouritesContain(url))
      Shelf->AddFavourite(cover, name, author, status, updated, latest, readTo, NowAsDateTime(), url,
                          chapter, readingBox_->FirstVisibleLineIndex());
  } else {
    Shelf->RemoveFavourite(0, false, url);
  }
  Shelf->Redraw(true);
}

void ReadingWindow::ReadingWindow_DownloadMenu_Selected() {
  // Before this window has listed its book, ReadingBook is the book listed
  // before (or none): downloading it, and making it the main window's
  // current book, would hand the reader a book they did not open.
  if (!listed_) return;
  const Text url = ReadingBookUrl();
  {
    std::lock_guard lock(CurrentEntryLock);
    CurrentEntry.Url = url;
  }
  OpenDownloadWindow(this);
}

void ReadingWindow::ReadingWindow_MainWindowButton_Clicked() {
  if (MainWindow* main = MainWindowInstance.data()) {
    // A minimised window stays down through show() and activation alike.
    main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
    main->show();
    main->raise();
    main->activateWindow();
    return;
  }
  auto* main = new MainWindow;
  MainWindowInstance = main;
  main->MainWindow_Created();
  main->show();
}

void ReadingWindow::ReadingWindow_ChapterList_LostFocus() {
  // The chosen chapter keeps its focused colours while the reader works in
  // the box.
  KeepFocusedSelectionLook(chapterList_);
}

bool ReadingWindow::PrepareReadingWindowClose() {
  // Only a line of ReadingBook's own text is a place in it: an empty box,
  // or the book shown before while a newer one was listed, would write its
  // line over the place the shelf keeps.
  if (MainWindowExists() && Shelf && boxShowsReadingBook_) {
    const Text url = ReadingBookUrl();
    if (!url.empty())
      Shelf->UpdateProgress(url, std::nullopt, readingBox_->FirstVisibleLineIndex(), std::nullopt);
  }
  bool mayClose = true;
  // A program that is already ending (a signal asked for it) asks nothing.
  if (MainWindow* main = MainWindowInstance.data(); main && !main->isVisible() && !ProgramEnding()) {
    mayClose = ConfirmExit(this);
    if (mayClose) delete MainWindowInstance.data();
  }
  if (mayClose && ReadingListThread && ReadingListThread->Running())
    ReadingListThread->RequestStop();
  return mayClose;
}

void ReadingWindow::ReadingWindow_CloseButton_Clicked() {
  if (!PrepareReadingWindowClose()) return;
  closeConfirmed_ = true;
  close();
}

bool ReadingWindow::ReadingWindow_CanBeClosed() { return PrepareReadingWindowClose(); }

void ReadingWindow::closeEvent(QCloseEvent* event) {
  if (closeConfirmed_ || ReadingWindow_CanBeClosed()) {
    closeConfirmed_ = true;
    event->accept();
  } else {
    event->ignore();
  }
}

void OpenReadingWindow() {
  if (auto* window = qobject_cast<ReadingWindow*>(ReadingWindowInstance.data())) {
    window->StartChapterListLoad();
    window->showNormal();
    window->raise();
    window->activateWindow();
    return;
  }
  auto* window = new ReadingWindow;
  ReadingWindowInstance = window;
  window->ReadingWindow_Created();
  window->show();
  window->activateWindow();
}
