// The reading window over the shipped plug-ins and the local sites: the
// chapter list, chapters fetched once, navigation by menu and keys, the
// favourite toggle and closing. The server's request log counts fetches.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <utility>

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>

#include "app/reading_window.h"
#include "app/window_openers.h"
#include "books/bookshelf.h"
#include "sites_window_support.h"

namespace {

const Text kBook = "https://www.tanglebrook.example/book/1001/";  // 12 chapters
std::string ChapterUrl(int n) {
  return "https://www.tanglebrook.example/book/1001/" + std::to_string(n) + ".html";
}

// Waits, with the message loop standing still, until every worker has
// ended: what they posted stays queued and reaches the windows only after
// whatever the test does next, as a result arriving during that step would.
void LetWorkersEndUnseen() {
  QElapsedTimer t;
  t.start();
  while (RunningWorkerCount() > 0 && t.elapsed() < 30000) QTest::qSleep(5);
  ASSERT_EQ(RunningWorkerCount(), 0);
}

// Counts what the shelf asks of its view.
class CountingView : public BookshelfView {
 public:
  void RequestRedraw(bool force) override { (force ? forced : partial)++; }
  int forced = 0, partial = 0;
};

class ReadingWindowTest : public SitesWindowTest {
 protected:
  void TearDown() override {
    ReadingWindow::SetNavigationClock(nullptr);
    if (Shelf) Shelf->SetView(nullptr);
    SitesWindowTest::TearDown();
  }

  void StartMain() {
    Start();
    ASSERT_NE(Shelf, nullptr);
    Shelf->SetView(&view_);
  }
  // Opens the reading window on a book as the main window does.
  void Open(const Text& url, int chapterIndex, int scrollPosition = 0, bool favourite = false) {
    ShelfEntry entry;
    entry.Url = url;
    entry.ChapterIndex = chapterIndex;
    entry.ScrollPosition = scrollPosition;
    entry.IsFavourite = favourite;
    reading_ = qobject_cast<ReadingWindow*>(OpenReadingOn(std::move(entry)));
    ASSERT_NE(reading_, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reading_));
    Settle();
    Settle();  // the list's own chapter load
  }

  template <typename T>
  T* R(const char* name) {
    T* w = reading_->findChild<T*>(U(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  ReadingBox* Box() { return R<ReadingBox>("阅读框"); }
  QTreeWidget* Chapters() { return R<QTreeWidget>("超级列表框"); }
  QString RStatus() { return R<QLabel>("标签_状态")->text(); }
  int32_t RStatusColour() {
    return RefFromColour(R<QLabel>("标签_状态")->palette().color(QPalette::WindowText));
  }
  QString RowText(int row, int column) { return Chapters()->topLevelItem(row)->text(column); }
  int CurrentRow() { return Chapters()->indexOfTopLevelItem(Chapters()->currentItem()); }
  QString Loaded(int n) { return U(" 章节 ") + RowText(n - 1, 1) + U(" 加载完成"); }
  void Menu(const char* item) {
    QAction* a = reading_->MenuAction(item);
    ASSERT_NE(a, nullptr) << item;
    a->trigger();
    Settle();
  }
  int Gets(size_t mark, int chapter) {
    const std::string url = ChapterUrl(chapter) + " ";
    int n = 0;
    for (const std::string& line : LocalSites::Get().GetsSince(mark)) n += line.rfind(url, 0) == 0;
    return n;
  }
  std::vector<ShelfEntry> History() { return Shelf->History(); }
  std::vector<ShelfEntry> Favourites() { return Shelf->Favourites(); }

  ReadingWindow* reading_ = nullptr;
  CountingView view_;
};

TEST_F(ReadingWindowTest, OpensAtTheEntrysChapter) {
  StartMain();
  struct Case {
    int chapterIndex;
    int shown;  // 0: none
  } cases[] = {{0, 1}, {-3, 1}, {5, 5}, {12, 12}, {13, 0}, {99, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chapterIndex);
    Open(kBook, c.chapterIndex);
    ASSERT_EQ(Chapters()->topLevelItemCount(), 12) << RStatus().toStdString();
    EXPECT_EQ(reading_->windowTitle(), U("雾港来信 - Quirevale"));
    EXPECT_EQ(R<QLabel>("标签_标题")->text(), U("    雾港来信 - Quirevale"));
    if (c.shown == 0) {
      EXPECT_EQ(RStatus(), U(" 加载章节列表完毕，共 12 章.."));
      EXPECT_EQ(CurrentRow(), -1);
      EXPECT_EQ(ReadingChapter, 0);
      EXPECT_TRUE(Box()->toPlainText().isEmpty());
    } else {
      EXPECT_EQ(RStatus(), Loaded(c.shown));
      EXPECT_EQ(RStatusColour(), 0x606060);
      EXPECT_EQ(ReadingChapter, c.shown);
      EXPECT_FALSE(Box()->toPlainText().isEmpty());
      EXPECT_FALSE(Box()->toPlainText().contains(QChar(u'\r')));
      EXPECT_EQ(CurrentRow(), c.chapterIndex >= 1 ? c.shown - 1 : -1);
    }
    delete reading_;
  }
  // The history holds the book once, however often it was opened.
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Url, kBook);
}

TEST_F(ReadingWindowTest, ListColumnsAndNumbers) {
  StartMain();
  Open(kBook, 1);
  QStringList titles;
  QList<int> widths;
  for (int i = 0; i < Chapters()->columnCount(); ++i) {
    titles << Chapters()->headerItem()->text(i);
    widths << Chapters()->columnWidth(i);
  }
  EXPECT_EQ(titles, QStringList({U("#"), U("章节名"), U("章节链接")}));
  EXPECT_EQ(widths, QList<int>({40, 255, 0}));
  EXPECT_EQ(RowText(0, 0), U("0001"));
  EXPECT_EQ(RowText(6, 0), U("0007"));
  EXPECT_TRUE(RowText(6, 1).startsWith(U("第7章 ")));
  EXPECT_EQ(RowText(6, 2), QString::fromStdString(ChapterUrl(7)));
}

TEST_F(ReadingWindowTest, AChapterIsFetchedOnceAndAFailedOneAgain) {
  StartMain();
  const size_t mark = LocalSites::Get().LogMark();
  Open(kBook, 2);
  Menu("下一章");  // 3
  Menu("上一章");  // 2 again, from memory
  EXPECT_EQ(RStatus(), Loaded(2));
  EXPECT_EQ(Gets(mark, 2), 1);
  EXPECT_EQ(Gets(mark, 3), 1);

}

TEST_F(ReadingWindowTest, AFailedChapterIsFetchedAgain) {
  StartMain();
  // Fernquill's rules try a chapter page three times before they give up.
  const Text book = "https://www.fernquill.example/book/5001";
  Open(book, 1);
  ASSERT_EQ(Chapters()->topLevelItemCount(), 12) << RStatus().toStdString();
  const std::string second = RowText(1, 2).toStdString();
  ASSERT_TRUE(LocalSites::Get().AddFault("reset", second, 3));
  const size_t mark = LocalSites::Get().LogMark();
  auto gets = [&] {
    int n = 0;
    for (const std::string& line : LocalSites::Get().GetsSince(mark)) n += line.rfind(second + " ", 0) == 0;
    return n;
  };
  const QString first = Box()->toPlainText();
  Menu("下一章");
  EXPECT_EQ(RStatus(), U(" 章节 ") + RowText(1, 1) + U(" 加载失败"));
  EXPECT_EQ(RStatusColour(), 255);
  EXPECT_EQ(Box()->toPlainText(), first);
  EXPECT_EQ(ReadingChapter, 2);
  EXPECT_EQ(History()[0].ChapterIndex, 2) << "the progress is kept even so";
  {
    std::lock_guard lock(ReadingBookLock);
    EXPECT_EQ(ReadingBook.Chapters[1].Selected, 0);
    EXPECT_EQ(ReadingBook.Chapters[1].Title, ToGbk(RowText(1, 1)));
    EXPECT_EQ(ReadingBook.Chapters[1].Url, second);
  }
  EXPECT_EQ(gets(), 3);

  // A click on its row asks again.
  QTest::mouseClick(Chapters()->viewport(), Qt::LeftButton, {},
                    Chapters()->visualItemRect(Chapters()->topLevelItem(1)).center());
  Settle();
  EXPECT_EQ(RStatus(), U(" 章节 ") + RowText(1, 1) + U(" 加载完成"));
  EXPECT_NE(Box()->toPlainText(), first);
  EXPECT_EQ(gets(), 4);
}

TEST_F(ReadingWindowTest, EndTextsAtBothEnds) {
  StartMain();
  Open(kBook, 1);
  Menu("上一章");
  EXPECT_EQ(RStatus(), U(" 哎呀呀，已经到第一章了唉"));
  EXPECT_EQ(RStatusColour(), 255);
  EXPECT_EQ(CurrentRow(), 0);
  delete reading_;

  Open(kBook, 12);
  Menu("下一章");
  EXPECT_EQ(RStatus(), U(" 哎呀呀，到最后一章了唉"));
  EXPECT_EQ(CurrentRow(), 11);
  EXPECT_EQ(ReadingChapter, 12);
  delete reading_;

  // With no row chosen, Right opens the first chapter and Left has nowhere
  // to go.
  Open(kBook, 40);
  Menu("上一章");
  EXPECT_EQ(RStatus(), U(" 哎呀呀，已经到第一章了唉"));
  Menu("下一章");
  EXPECT_EQ(RStatus(), Loaded(1));
  EXPECT_EQ(CurrentRow(), 0);
}

TEST_F(ReadingWindowTest, DoublePressRule) {
  StartMain();
  Open(kBook, 5);
  int now = 0;
  ReadingWindow::SetNavigationClock([&now] { return now; });
  struct Press {
    Qt::Key key;
    int at;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
    int chapter;  // shown afterwards
    int lastNavKeyTime;
  } cases[] = {
      {"one press", {{Qt::Key_Right, 10000}}, 5, 10000},
      {"second under 300 ms", {{Qt::Key_Right, 10000}, {Qt::Key_Right, 10299}}, 6, 0},
      {"second at 300 ms", {{Qt::Key_Right, 10000}, {Qt::Key_Right, 10300}}, 5, 10300},
      {"Left then Right", {{Qt::Key_Left, 10000}, {Qt::Key_Right, 10100}}, 6, 0},
      {"Left twice", {{Qt::Key_Left, 10000}, {Qt::Key_Left, 10010}}, 4, 0},
      {"third press is a first", {{Qt::Key_Right, 10000}, {Qt::Key_Right, 10010}, {Qt::Key_Right, 10020}}, 6, 10020},
      {"across the clock's wrap", {{Qt::Key_Right, INT_MAX - 100}, {Qt::Key_Right, INT_MIN + 100}}, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chapters()->setCurrentItem(Chapters()->topLevelItem(4));
    ASSERT_TRUE(reading_->StartChapterLoad(5));
    Settle();
    LastNavKeyTime = 0;
    Box()->setFocus();
    for (const Press& p : c.presses) {
      now = p.at;
      QTest::keyClick(Box(), p.key);
    }
    Settle();
    EXPECT_EQ(ReadingChapter, c.chapter);
    EXPECT_EQ(RStatus(), Loaded(c.chapter));
    EXPECT_EQ(LastNavKeyTime, c.lastNavKeyTime);
  }

  // Space twice switches auto-scroll on and off.
  QAction* autoScroll = reading_->MenuAction("自动滚动");
  now = 20000;
  QTest::keyClick(Box(), Qt::Key_Space);
  EXPECT_FALSE(autoScroll->isChecked());
  now = 20100;
  QTest::keyClick(Box(), Qt::Key_Space);
  EXPECT_TRUE(autoScroll->isChecked());
  now = 20200;
  QTest::keyClick(Box(), Qt::Key_Space);
  now = 20300;
  QTest::keyClick(Box(), Qt::Key_Space);
  EXPECT_FALSE(autoScroll->isChecked());
}

TEST_F(ReadingWindowTest, KeysWithModifiersPassOnAndUpDownScroll) {
  StartMain();
  Open(kBook, 1);
  int now = 10000;
  ReadingWindow::SetNavigationClock([&now] { return now; });
  // Modifier presses reach nothing of ours.
  struct Case {
    int key, modifiers;
  } cases[] = {{0x27, 1}, {0x25, 2}, {0x20, 2}, {0x26, 4}, {0x28, 1}, {0x41, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(reading_->ReadingWindow_ReadingBox_KeyPressed(c.key, c.modifiers));
    EXPECT_EQ(LastNavKeyTime, 0);
  }
  // Without one ours are swallowed (single presses, far apart: no action).
  for (int key : {0x25, 0x26, 0x27, 0x28, 0x20}) {
    now += 1000;
    EXPECT_FALSE(reading_->ReadingWindow_ReadingBox_KeyPressed(key, 0)) << key;
  }
  LastNavKeyTime = 0;

  // A long text in a big font, so the box can scroll.
  const int big = 28;
  reading_->ApplyReadingFont(false, nullptr, &big);
  QString many;
  for (int i = 1; i <= 80; ++i) many += QString::number(i) + U(" 行\r\n");
  Box()->ShowChapterText(ToGbk(many));
  QScrollBar* bar = Box()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 10);
  QTest::keyClick(Box(), Qt::Key_Down);
  EXPECT_EQ(bar->value(), 2);
  QTest::keyClick(Box(), Qt::Key_Up);
  EXPECT_EQ(bar->value(), 0);
  // Ctrl+End goes to the box itself, which moves to the end of the text.
  QTest::keyClick(Box(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), bar->maximum());
  // Ctrl+Right is the box's too: no chapter changes.
  now = 20000;
  QTest::keyClick(Box(), Qt::Key_Right, Qt::ControlModifier);
  now = 20010;
  QTest::keyClick(Box(), Qt::Key_Right, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(ReadingChapter, 1);
}

TEST_F(ReadingWindowTest, ASavedPositionReopensItsLineOnce) {
  StartMain();
  // A small window and a big font, so a chapter spans several screens.
  std::ofstream(dir_ / "config.ini", std::ios::binary)
      << "[ReadWindows]\r\nwidth=420\r\nheight=240\r\nFont_size=26\r\n";
  Open(kBook, 3);
  ASSERT_GT(Box()->verticalScrollBar()->maximum(), 8);
  // The start of a display line a few screens down, as the shelf keeps it.
  Box()->LineScroll(7);
  const int saved = Box()->FirstVisibleLineIndex();
  ASSERT_GT(saved, 0);
  delete reading_;

  Open(kBook, 3, saved);
  EXPECT_EQ(Box()->FirstVisibleLineIndex(), saved);
  EXPECT_EQ(Box()->verticalScrollBar()->value(), 7);
  {
    std::lock_guard lock(CurrentEntryLock);
    EXPECT_EQ(CurrentEntry.ScrollPosition, 0);
  }
  Menu("下一章");
  EXPECT_EQ(RStatus(), Loaded(4));
  EXPECT_EQ(Box()->FirstVisibleLineIndex(), 0);
  EXPECT_EQ(Box()->verticalScrollBar()->value(), 0);

  // Closing keeps the place on the shelf.
  Box()->LineScroll(5);
  const int place = Box()->FirstVisibleLineIndex();
  QTest::mouseClick(R<FlatButton>("关闭按钮"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([] { return ReadingWindowInstance.isNull(); }));
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].ChapterIndex, 4);
  EXPECT_EQ(History()[0].ScrollPosition, place);
}

// A place saved on the shelf is shown, and kept by closing, although a
// result of an earlier step lands while the book's list loads: a chapter
// of the book shown before, or the details of a search result. Closing
// before the list is in keeps it too.
TEST_F(ReadingWindowTest, ASavedPlaceOutlivesResultsLandingDuringTheListLoad) {
  ConfigureEngine("Tanglebrook.dll");
  // A small window and a big font, so a chapter spans several screens.
  std::ofstream(dir_ / "config.ini", std::ios::binary | std::ios::app)
      << "[ReadWindows]\r\nwidth=420\r\nheight=240\r\nFont_size=26\r\n";
  StartMain();
  const Text other = "https://www.tanglebrook.example/book/1002/";  // 青石巷的猫
  auto entry = [this](const Text& url) {
    const std::vector<ShelfEntry> history = History();
    for (size_t i = 0; i < history.size(); ++i)
      if (history[i].Url == url) return std::make_pair(static_cast<int>(i) + 1, history[i]);
    return std::make_pair(0, ShelfEntry{});
  };
  auto close = [this] {
    QTest::mouseClick(R<FlatButton>("关闭按钮"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return ReadingWindowInstance.isNull(); }));
  };
  // The place: seven lines into chapter 3, kept in the history by closing.
  Open(kBook, 3);
  Box()->LineScroll(7);
  const int saved = Box()->FirstVisibleLineIndex();
  ASSERT_GT(saved, 0);
  close();
  ASSERT_EQ(entry(kBook).second.ScrollPosition, saved);

  struct Case {
    const char* name;
    std::function<void()> before;  // the earlier step, its result still to land
    bool closeAtOnce;
  } cases[] = {
      {"closed before the list is in", [] {}, true},
      {"a chapter of the book shown before",
       [&] {
         Open(other, 1);
         reading_->MenuAction("下一章")->trigger();
       },
       false},
      {"the details of a search result",
       [&] {
         TypeAndEnter(U("青石巷"));
         ASSERT_GE(List()->topLevelItemCount(), 1);
         QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                           List()->visualItemRect(List()->topLevelItem(0)).center());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    LetWorkersEndUnseen();
    // The reader opens the history entry, as a double click on it does.
    window_->OpenShelfEntry(entry(kBook).first, 2);
    reading_ = qobject_cast<ReadingWindow*>(ReadingWindowInstance.data());
    ASSERT_NE(reading_, nullptr);
    if (!c.closeAtOnce) {
      Settle();
      Settle();  // the list's own chapter load
      EXPECT_EQ(ReadingChapter, 3);
      EXPECT_EQ(Box()->FirstVisibleLineIndex(), saved);
    }
    close();
    Settle();
    EXPECT_EQ(entry(kBook).second.ChapterIndex, 3);
    EXPECT_EQ(entry(kBook).second.ScrollPosition, saved);
  }
}

// 下载本书 and 收藏 act on the book the window has listed: while a newer
// one still loads, or after its list failed, they do nothing, and the main
// window's current book stays the one the reader chose.
TEST_F(ReadingWindowTest, DownloadAndFavouriteWaitForTheListedBook) {
  StartMain();
  const Text other = "https://www.tanglebrook.example/book/1002/";
  struct Case {
    const char* name;
    bool newWindow;
    const char* fault;  // on the newer book's list
    bool listIn;        // the list's outcome is in before the reader acts
  } cases[] = {
      {"a newer book still loads", false, "slow=1", false},
      {"a new window still loads", true, "slow=1", false},
      {"the newer book's list failed", false, "503", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(kBook, 2);
    ASSERT_EQ(Chapters()->topLevelItemCount(), 12);
    if (c.newWindow) delete reading_;
    ASSERT_TRUE(LocalSites::Get().AddFault(c.fault, other));
    ShelfEntry entry;
    entry.Url = other;
    reading_ = qobject_cast<ReadingWindow*>(OpenReadingOn(std::move(entry)));
    ASSERT_NE(reading_, nullptr);
    // Until the message loop runs, the newer list cannot be in.
    if (c.listIn) Settle();
    reading_->MenuAction("下载本书")->trigger();
    reading_->MenuAction("收藏")->trigger();
    EXPECT_TRUE(DownloadWindowInstance.isNull());
    {
      std::lock_guard lock(CurrentEntryLock);
      EXPECT_EQ(CurrentEntry.Url, other);
    }
    EXPECT_FALSE(reading_->MenuAction("收藏")->isChecked());
    EXPECT_TRUE(Favourites().empty());
    Settle();
    Settle();
    delete DownloadWindowInstance.data();
    ASSERT_TRUE(LocalSites::Get().Clear());
  }
}

TEST_F(ReadingWindowTest, FavouriteToggle) {
  StartMain();
  QAction* favourite = nullptr;
  // Before any chapter is shown the entry points at chapter 1.
  Open(kBook, 50);
  favourite = reading_->MenuAction("收藏");
  EXPECT_FALSE(favourite->isChecked());
  const QString first = RowText(0, 1), last = RowText(11, 1);
  favourite->trigger();
  EXPECT_TRUE(favourite->isChecked());
  ASSERT_EQ(Favourites().size(), 1u);
  EXPECT_EQ(Favourites()[0].Url, kBook);
  EXPECT_EQ(Favourites()[0].ChapterIndex, 1);
  EXPECT_EQ(Favourites()[0].ReadToChapter, ToGbk(first));
  EXPECT_EQ(Favourites()[0].LatestChapter, ToGbk(last));
  EXPECT_EQ(Favourites()[0].Name, Gbk("雾港来信"));
  EXPECT_GE(view_.forced, 1);
  favourite->trigger();
  EXPECT_FALSE(favourite->isChecked());
  EXPECT_TRUE(Favourites().empty());
  const int redraws = view_.forced;
  delete reading_;

  // A book already a favourite shows ticked whatever the entry says, and
  // ticking it again adds nothing.
  Shelf->AddFavourite({}, Gbk("雾港来信"), {}, {}, 0, {}, {}, 0, kBook, 2, 0);
  Open(kBook, 6, 0, false);
  favourite = reading_->MenuAction("收藏");
  EXPECT_TRUE(favourite->isChecked());
  favourite->trigger();  // off
  EXPECT_TRUE(Favourites().empty());
  EXPECT_GT(view_.forced, redraws);
  for (int i = 0; i < 3; ++i) {
    const int before = view_.forced;
    favourite->trigger();  // on, off, on: chapter 6 now
    EXPECT_GT(view_.forced, before);
  }
  ASSERT_EQ(Favourites().size(), 1u);
  EXPECT_EQ(Favourites()[0].ChapterIndex, 6);

  // Without the main window the toggle does nothing and the tick stays.
  delete MainWindowInstance.data();
  favourite->trigger();
  EXPECT_TRUE(favourite->isChecked());
  EXPECT_EQ(Favourites().size(), 1u);
}

TEST_F(ReadingWindowTest, AFailedListRecordsNoHistory) {
  StartMain();
  // A reset or a 503 fails the request; a book page without chapter rows
  // is a book of no chapters.
  struct Case {
    const char* fault;  // or the book page
    const char* page;
  } cases[] = {{"reset", ""}, {"503", ""}, {nullptr, "<h1>N</h1>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault ? c.fault : c.page);
    ASSERT_TRUE(LocalSites::Get().FaultOrPage(c.fault, kBook, c.page));
    Open(kBook, 1);
    EXPECT_EQ(RStatus(), U(" 加载章节列表失败！ 请重新尝试."));
    EXPECT_EQ(RStatusColour(), 255);
    EXPECT_EQ(Chapters()->topLevelItemCount(), 0);
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(reading_->windowTitle(), U("Quirevale - 阅读"));
    ASSERT_TRUE(LocalSites::Get().Clear());
    if (!c.fault) break;
    delete reading_;
  }

  // "收藏" before any book has been listed does nothing.
  reading_->MenuAction("收藏")->trigger();
  EXPECT_FALSE(reading_->MenuAction("收藏")->isChecked());
  EXPECT_TRUE(Favourites().empty());
}

TEST_F(ReadingWindowTest, ThreeQuickNextsOnASlowSiteShowTheLastAsked) {
  StartMain();
  Open(kBook, 1);
  // The later the chapter, the sooner it answers.
  ASSERT_TRUE(LocalSites::Get().AddFault("slow=1.6", ChapterUrl(2)));
  ASSERT_TRUE(LocalSites::Get().AddFault("slow=0.8", ChapterUrl(3)));
  for (int i = 0; i < 3; ++i) reading_->MenuAction("下一章")->trigger();
  Settle();
  EXPECT_EQ(CurrentRow(), 3);
  EXPECT_EQ(ReadingChapter, 4);
  EXPECT_EQ(RStatus(), Loaded(4));
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].ChapterIndex, 4);
  EXPECT_EQ(History()[0].ReadToChapter, ToGbk(RowText(3, 1)));
  Text four;
  {
    std::lock_guard lock(ReadingBookLock);
    // The late ones kept their text for later.
    EXPECT_EQ(ReadingBook.Chapters[1].Selected, 1);
    EXPECT_EQ(ReadingBook.Chapters[2].Selected, 1);
    four = ReadingBook.Chapters[3].Content;
  }
  EXPECT_EQ(Box()->toPlainText(), ChapterDisplayText(four));
}

TEST_F(ReadingWindowTest, ANewerListLoadSupersedesARunningOne) {
  StartMain();
  const Text other = "https://www.tanglebrook.example/book/1002/";  // 8 chapters
  ASSERT_TRUE(LocalSites::Get().AddFault("slow=1.0", kBook));
  {
    std::lock_guard lock(CurrentEntryLock);
    CurrentEntry.Url = kBook;
  }
  OpenReadingWindow();
  reading_ = qobject_cast<ReadingWindow*>(ReadingWindowInstance.data());
  ASSERT_NE(reading_, nullptr);
  QTest::qWait(100);
  // The main window opens another book while the first still loads: the
  // same window lists the second, and the first changes nothing.
  {
    std::lock_guard lock(CurrentEntryLock);
    CurrentEntry.Url = other;
    CurrentEntry.ChapterIndex = 2;
  }
  OpenReadingWindow();
  EXPECT_EQ(ReadingWindowInstance.data(), reading_);
  Settle();
  Settle();
  EXPECT_EQ(Chapters()->topLevelItemCount(), 8);
  EXPECT_EQ(reading_->windowTitle(), U("青石巷的猫 - Quirevale"));
  EXPECT_EQ(RStatus(), Loaded(2));
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Url, other);
  EXPECT_EQ(ReadingListThread, nullptr);
}

TEST_F(ReadingWindowTest, LoadersStillRunningWhenTheWindowClosesChangeNothing) {
  StartMain();
  Open(kBook, 1);
  ASSERT_TRUE(LocalSites::Get().AddFault("slow=0.8", ChapterUrl(2)));
  reading_->MenuAction("下一章")->trigger();
  QTest::mouseClick(R<FlatButton>("关闭按钮"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([] { return ReadingWindowInstance.isNull(); }));
  Settle();
  EXPECT_EQ(ReadingChapter, 1);
  EXPECT_EQ(History()[0].ChapterIndex, 1);
  std::lock_guard lock(ReadingBookLock);
  EXPECT_EQ(ReadingBook.Chapters[1].Selected, 1) << "the text is kept for the next opening";
}

TEST_F(ReadingWindowTest, ClosingWhileTheMainWindowIsHiddenAsksToExit) {
  StartMain();
  Open(kBook, 1);
  window_->hide();
  BoxAnswer answer;
  AnswerNextBox(QMessageBox::Cancel, &answer);
  QTest::mouseClick(R<FlatButton>("关闭按钮"), Qt::LeftButton);
  ASSERT_TRUE(answer.seen);
  EXPECT_EQ(answer.title, U("关闭"));
  EXPECT_FALSE(ReadingWindowInstance.isNull());
  EXPECT_FALSE(MainWindowInstance.isNull());
  EXPECT_EQ(History()[0].ChapterIndex, 1);

  // The main-window button brings it back.
  QTest::mouseClick(R<FlatButton>("主窗口按钮"), Qt::LeftButton);
  EXPECT_TRUE(window_->isVisible());
  window_->hide();

  answer = BoxAnswer{};
  AnswerNextBox(QMessageBox::Ok, &answer);
  QTest::mouseClick(R<FlatButton>("关闭按钮"), Qt::LeftButton);
  ASSERT_TRUE(answer.seen);
  ASSERT_TRUE(WaitFor([] { return ReadingWindowInstance.isNull() && MainWindowInstance.isNull(); }));
}

TEST_F(ReadingWindowTest, DownloadMenuAndCopyAll) {
  StartMain();
  Open(kBook, 2);
  {
    std::lock_guard lock(CurrentEntryLock);
    CurrentEntry.Url = "elsewhere";
  }
  Menu("下载本书");
  {
    std::lock_guard lock(CurrentEntryLock);
    EXPECT_EQ(CurrentEntry.Url, kBook);
  }
  QApplication::clipboard()->clear();
  Menu("复制全文");
  EXPECT_EQ(QApplication::clipboard()->text(), Box()->toPlainText());
  EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());
  EXPECT_EQ(RStatus(), U(" 复制全文成功"));
  EXPECT_EQ(RStatusColour(), 0);
}

}  // namespace
