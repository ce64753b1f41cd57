// The main window's book details, page switch and shelf page, over the
// shipped plug-ins and the local sites.
#include <fstream>

#include <QPlainTextEdit>
#include <QScreen>
#include <QWheelEvent>
#include <QScrollBar>

#include "app/colour_theme.h"
#include "app/icons.h"
#include "app/shelf_canvas.h"
#include "books/bookshelf.h"
#include "kit/picture_decoder.h"
#include "platform/replacing_file.h"
#include "sites_window_support.h"

namespace {

Text CurrentUrl() {
  std::lock_guard lock(CurrentEntryLock);
  return CurrentEntry.Url;
}

QByteArray FileBytes(const fs::path& path) {
  QFile f(QString::fromStdString(path.string()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Colours close enough to be the same picture after scaling.
bool NearColour(QRgb a, QRgb b) {
  // Each channel may differ by up to 23: 100 against 123 passes, 100 against 124 does not.
  return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
         std::abs(qBlue(a) - qBlue(b)) < 24;
}

// Favourites and history as book.dat holds them; the favourites are books
// of the local Tanglebrook, so the refresh at start answers.
ShelfEntry Book(const char* name, const std::string& url, int chapter, const char* coverFile) {
  // Name, author and chapter label are GBK, as the shelf keeps them; chapter 3 gives the label 第3章
  // in GBK bytes. LatestChapter and Update stay at their defaults, which lets a test see what the
  // refresh filled in. A null coverFile leaves the cover empty.
  ShelfEntry e;
  e.Name = Gbk(name);
  e.Author = Gbk("测试");
  e.Url = url;
  e.ChapterIndex = chapter;
  e.ReadToChapter = Gbk("第") + std::to_string(chapter) + Gbk("章");
  e.LastReadTime = 45356.5;
  e.RowColour = 0xFFFFFF;
  if (coverFile) {
    const QByteArray file = FileBytes(fs::path(QV_SITE_COVERS) / coverFile);
    e.Cover = MakeCoverThumbnail(Bytes(file.constData(), file.size()), 108, 144);
  }
  return e;
}

std::string TanglebrookBook(int id) {
  return "https://www.tanglebrook.example/book/" + std::to_string(id) + "/";
}

std::vector<ShelfEntry> FiveFavourites() {
  // Chapters and covers differ from book to book, so an entry taken for another shows up in the
  // comparisons.
  return {Book("雾港来信", TanglebrookBook(1001), 3, "cover0.jpg"),
          Book("青石巷的猫", TanglebrookBook(1002), 5, "cover3.png"),
          Book("山海旧梦", TanglebrookBook(1004), 2, "cover4.png"),
          Book("长夜灯火", TanglebrookBook(1005), 9, "cover2.jpg"),
          Book("旅人手记1", TanglebrookBook(1101), 1, "cover1.jpg")};
}

std::vector<ShelfEntry> ThreeHistoryEntries() {
  // These addresses are also among the favourites, so removing a history entry must leave the
  // favourite with the same address alone.
  return {Book("甲", "https://www.tanglebrook.example/book/1001/", 4, nullptr),
          Book("乙", "https://www.tanglebrook.example/book/1002/", 6, nullptr),
          Book("丙", "https://www.tanglebrook.example/book/1004/", 8, nullptr)};
}

QStringList Names(const std::vector<ShelfEntry>& list) {
  QStringList out;
  for (const ShelfEntry& e : list) out << FromGbk(e.Name);
  return out;
}

class ShelfWindowTest : public SitesWindowTest {
 protected:
  void WriteBookDat(const std::vector<ShelfEntry>& favourites, const std::vector<ShelfEntry>& history) {
    // Without the leading :: the call would find this member, which hides the program's function
    // of the same name.
    const Bytes bytes = ::WriteBookDat(favourites, history);
    std::ofstream(dir_ / "book.dat", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Starts over book.dat and waits for the loader's refresh and drawing.
  void StartWithShelf(const std::vector<ShelfEntry>& favourites, const std::vector<ShelfEntry>& history) {
    // book.dat and the engine setting have to be on disk before Start, because the shelf is loaded
    // during it.
    WriteBookDat(favourites, history);
    ConfigureEngine("Tanglebrook.dll");
    Start();
    Settle();
  }
  ShelfCanvas* Canvas() { return Find<ShelfCanvas>("画板_书架"); }
  QScrollBar* ShelfBar() { return Find<QScrollBar>("纵向滚动条_书架"); }
  void Wheel(QWidget* over, int angle) {
    // The turn goes only into the vertical angle, with no pixel distance, as a plain mouse wheel
    // reports it.
    QWheelEvent e(QPointF(5, 100), over->mapToGlobal(QPointF(5, 100)), QPoint(), QPoint(0, angle),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &e);
  }
  // A press in the delete corner of `row` (1-based) of the page shown.
  void PressDeleteCorner(int row) {
    // The point is in canvas coordinates, so scrolling does not change it. With rows of 150
    // pixels, row 2 gives y = 1 * 150 + 10 = 160; with rows of 100 it gives 110.
    const int h = ShelfRowHeight(Shelf->Mode());
    QTest::mousePress(Canvas(), Qt::LeftButton, {}, QPoint(ShelfCanvasWidth - 10, (row - 1) * h + 10));
  }

  QLineEdit* Box(const char* name) { return Find<QLineEdit>(name); }
  QString Intro() { return Find<QPlainTextEdit>("编辑框_简介")->toPlainText(); }
  QPixmap Cover() { return Find<QLabel>("图片框_封面")->pixmap(); }
  // Chooses a result with the mouse, as a reader does.
  void ClickRow(int row) {
    QTreeWidgetItem* item = List()->topLevelItem(row);
    // A failed ASSERT returns from this helper only; the test that called it goes on.
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                      List()->visualItemRect(item).center());
  }
  void ChooseAndSettle(int row) {
    ClickRow(row);
    Settle();
  }
  // Starts the window with `plugin` as the engine and searches it.
  void SearchOn(const char* plugin, const QString& keyword) {
    ConfigureEngine(plugin);
    Start();
    TypeAndEnter(keyword);
    ASSERT_GE(List()->topLevelItemCount(), 1);
  }
};

TEST_F(ShelfWindowTest, ChoosingAResultFillsTheDetailsAndTheCover) {
  struct Case {
    const char* plugin;
    const char* name;
    const char* author;
    const char* intro;
    const char* date;
    const char* coverFile;
  } cases[] = {
      {"Tanglebrook.dll", "雾港来信", "沈遥",
       "雾港的邮局每天只开一个小时。沈家的小女儿在那里收到了一封写给十年后的信。", "2024-03-05",
       "cover0.jpg"},
      {"Fernquill.dll", "青石巷的猫", "顾南枝", "一只不肯离开老巷的猫，和一群陆续搬走的邻居。",
       "2024-01-25", "cover3.png"},
      {"Ashgrove.dll", "山海旧梦", "苏明远", "山中的守灯人世代守着一盏不灭的灯，直到有人从海上来。",
       "2023-01-30", "cover4.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    SearchOn(c.plugin, U(c.name));
    // Taken from the result list before the click, so the details can be checked against the row
    // they came from.
    const QString latest = Column(5)[0];
    const QString url = Column(6)[0];
    ASSERT_FALSE(latest.isEmpty());
    ChooseAndSettle(0);
    EXPECT_EQ(Box("编辑框_书名")->text(), U(c.name));
    EXPECT_EQ(Box("编辑框_作者")->text(), U(c.author));
    EXPECT_EQ(Intro(), U("    ") + U(c.intro));
    // No site's book page carries a type; the reply's empty one is shown.
    EXPECT_EQ(Box("编辑框_类型")->text(), QString());
    EXPECT_EQ(Box("编辑框_最后更新")->text(), U(c.date) + U("  (") + latest + U(")"));
    EXPECT_EQ(FromGbk(CurrentUrl()), url);
    EXPECT_TRUE(Button("超级按钮_下载书籍")->isEnabled());
    EXPECT_TRUE(Button("超级按钮_在线观看")->isEnabled());

    // The site's own picture fills the box, proportions kept.
    const QImage shown = Cover().toImage();
    const QByteArray file = FileBytes(fs::path(QV_SITE_COVERS) / c.coverFile);
    const QImage source = DecodePicture(std::string_view(file.constData(), file.size()));
    ASSERT_FALSE(shown.isNull());
    ASSERT_FALSE(source.isNull());
    // The expected size is the largest that fits 126 by 172 at the source's proportions: 300 by
    // 400 would give 126 by 168.
    EXPECT_EQ(shown.size(), source.size().scaled(126, 172, Qt::KeepAspectRatio));
    // Only the middle pixel is compared, and loosely, since scaling blends neighbouring pixels.
    EXPECT_TRUE(NearColour(shown.pixel(shown.width() / 2, shown.height() / 2),
                           source.pixel(source.width() / 2, source.height() / 2)));
    Stop();
  }
}

TEST_F(ShelfWindowTest, OnlyTheLastOfTwoQuickChoicesShows) {
  SearchOn("Tanglebrook.dll", U("旅人"));
  const QStringList names = Column(0), urls = Column(6);
  // The delay of 1.5 seconds outlasts the 200 ms wait below, so the second choice is made while
  // the first request still runs.
  ASSERT_TRUE(LocalSites::Get().AddFault("slow=1.5", urls[0].toStdString()));
  ClickRow(0);
  QTest::qWait(200);  // the first request is in flight
  EXPECT_EQ(Box("编辑框_书名")->text(), U("加载中,请稍等··"));
  ChooseAndSettle(1);  // settles only once the slow request has ended too
  EXPECT_EQ(Box("编辑框_书名")->text(), names[1]);
  // The late reply to the first choice must not overwrite the second, neither in the boxes nor in
  // CurrentEntry.
  EXPECT_EQ(FromGbk(CurrentUrl()), urls[1]);
  EXPECT_EQ(DetailsThread, nullptr);
}

TEST_F(ShelfWindowTest, AFailedLoadKeepsTheEarlierBookAndTheButtons) {
  SearchOn("Tanglebrook.dll", U("旅人"));
  const QStringList urls = Column(6);
  ChooseAndSettle(0);
  // The first load has to succeed with a cover, or the empty cover expected below would prove
  // nothing.
  ASSERT_FALSE(Cover().isNull());
  ASSERT_TRUE(LocalSites::Get().AddFault("reset", urls[1].toStdString()));
  ChooseAndSettle(1);
  EXPECT_EQ(Box("编辑框_书名")->text(), U("加载失败"));
  for (const char* name : {"编辑框_作者", "编辑框_类型", "编辑框_最后更新"})
    EXPECT_EQ(Box(name)->text(), QString()) << name;
  EXPECT_EQ(Intro(), QString());
  EXPECT_TRUE(Cover().isNull());
  EXPECT_TRUE(Button("超级按钮_下载书籍")->isEnabled());
  EXPECT_TRUE(Button("超级按钮_在线观看")->isEnabled());
  // The boxes are cleared, but CurrentEntry still holds the first book, and the two buttons stay
  // enabled for it.
  EXPECT_EQ(FromGbk(CurrentUrl()), urls[0]);
  EXPECT_EQ(Status(), U(" 当前页数：1 / 3"));  // the status line is not the details' place
}

TEST_F(ShelfWindowTest, ReadOnlineAlwaysStartsAtTheFirstChapter) {
  SearchOn("Tanglebrook.dll", U("雾港来信"));
  ChooseAndSettle(0);
  {
    // The block ends the lock before the click, whose handling changes this same entry. Starting
    // from 9 makes sure that the 1 read below was set by the click.
    std::lock_guard lock(CurrentEntryLock);
    CurrentEntry.ChapterIndex = 9;
  }
  QTest::mouseClick(Button("超级按钮_在线观看"), Qt::LeftButton);
  std::lock_guard lock(CurrentEntryLock);
  EXPECT_EQ(CurrentEntry.ChapterIndex, 1);
}

TEST_F(ShelfWindowTest, AboutButtonOpensTheAboutWindowModally) {
  ConfigureEngine("Tanglebrook.dll");
  Start();
  QString opened;
  // Armed before the click, because the click does not return while the modal window is open.
  WhenReady([] { return QApplication::activeModalWidget() != nullptr; }, [&opened] {
    QWidget* modal = QApplication::activeModalWidget();
    opened = modal->objectName();
    modal->close();
  });
  QTest::mouseClick(Button("关于按钮"), Qt::LeftButton);  // returns once the window is closed
  EXPECT_EQ(opened, U("AboutWindow"));
}

TEST_F(ShelfWindowTest, SwitchButtonCyclesThePagesBothWays) {
  ConfigureEngine("Tanglebrook.dll");
  Start();
  auto* search = Find<QWidget>("外形框_搜索");
  auto* shelf = Find<QWidget>("外形框_书架");
  FlatButton* button = Button("切换按钮");
  const QString tips[] = {U("搜索"), U("收藏夹"), U("阅读记录")};
  QImage icons[3];
  for (int kind = 1; kind <= 3; ++kind) {
    icons[kind - 1] = SwitchButtonPicture(kind).toImage();
    EXPECT_EQ(icons[kind - 1].size(), QSize(22, 23));
  }
  // The pictures must differ from each other, or comparing the button's icon in expectPage could
  // not tell the pages apart.
  EXPECT_NE(icons[0], icons[1]);
  EXPECT_NE(icons[1], icons[2]);
  EXPECT_NE(icons[0], icons[2]);

  // kind counts from 1, so tips and icons are read at kind - 1. Page 1 shows the search frame;
  // pages 2 and 3 share the shelf frame, and the tip and icon tell them apart.
  auto expectPage = [&](int kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(MainPageKind, kind);
    EXPECT_EQ(search->isVisible(), kind == 1);
    EXPECT_EQ(shelf->isVisible(), kind != 1);
    EXPECT_EQ(button->toolTip(), tips[kind - 1]);
    EXPECT_EQ(button->icon().pixmap(QSize(22, 23)).toImage(), icons[kind - 1]);
  };
  expectPage(1);
  // From page 1, left clicks go to 2, 3 and back to 1, and the right clicks below go to 3, 2 and
  // 1. The first loop ends where it began, so the second starts from page 1 again.
  for (int kind : {2, 3, 1}) {
    QTest::mouseClick(button, Qt::LeftButton);
    expectPage(kind);
  }
  for (int kind : {3, 2, 1}) {
    QTest::mouseClick(button, Qt::RightButton);
    expectPage(kind);
  }
}

TEST_F(ShelfWindowTest, TheShelfIsLoadedAtStartAndShownByThePageSwitch) {
  StartWithShelf(FiveFavourites(), ThreeHistoryEntries());
  const std::vector<ShelfEntry> favourites = Shelf->Favourites();
  ASSERT_EQ(Names(favourites), Names(FiveFavourites()));
  // The refresh asked the site for each favourite.
  for (const ShelfEntry& e : favourites) {
    EXPECT_EQ(e.Update, UpdateState::Answered) << e.Url;
    // FiveFavourites does not set LatestChapter, so a text here comes from the refresh.
    EXPECT_FALSE(e.LatestChapter.empty()) << e.Url;
  }
  EXPECT_EQ(Names(Shelf->History()), Names(ThreeHistoryEntries()));

  QTest::mouseClick(Button("切换按钮"), Qt::LeftButton);
  EXPECT_EQ(Shelf->Mode(), 1);
  // Five rows of 150 give 750 pixels; the view shows 502 of them, which leaves 248 to scroll.
  EXPECT_EQ(Canvas()->height(), 5 * 150);
  EXPECT_EQ(ShelfBar()->maximum(), 5 * 150 - 502);
  QTest::mouseClick(Button("切换按钮"), Qt::LeftButton);
  EXPECT_EQ(Shelf->Mode(), 2);
  EXPECT_EQ(Canvas()->height(), 3 * 100);  // the rows do not fill the view
  // 300 pixels are fewer than the 502 in view, so the range is 0, not -202.
  EXPECT_EQ(ShelfBar()->maximum(), 0);
}

TEST_F(ShelfWindowTest, WheelAndScrollBarSlideTheCanvas) {
  StartWithShelf(FiveFavourites(), {});
  QTest::mouseClick(Button("切换按钮"), Qt::LeftButton);
  const int maximum = 5 * 150 - 502;
  // Each step starts where the last one ended, and 120 units move 50 pixels. The maximum is 248,
  // so -1200 from 100 would reach 600 and stops at 248; 240 then goes back 100 to 148, and 1200
  // stops at 0.
  struct Step {
    int angle;  // QWheelEvent units: 120 a notch, positive away from the reader
    int position;
  } steps[] = {
      {-120, 50},      // one notch towards the reader: 50 pixels down
      {-60, 50},       // half a notch waits for the other half
      {-60, 100},
      {-1200, maximum},  // held at the end of the range
      {240, maximum - 100},
      {1200, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.angle);
    Wheel(Canvas(), s.angle);
    EXPECT_EQ(ShelfBar()->value(), s.position);
    // The canvas slides up under a fixed view, so its y is the negative of the bar's value.
    EXPECT_EQ(Canvas()->y(), -s.position);
  }
  ShelfBar()->setValue(120);
  EXPECT_EQ(Canvas()->y(), -120);
  Wheel(ShelfBar(), -120);  // over the bar the step is the same
  EXPECT_EQ(ShelfBar()->value(), 170);
  EXPECT_EQ(Canvas()->y(), -170);
}

TEST_F(ShelfWindowTest, F5AloneRedrawsTheChangedRows) {
  StartWithShelf(FiveFavourites(), {});
  QTest::mouseClick(Button("切换按钮"), Qt::LeftButton);
  auto dirtyRows = [] {
    int n = 0;
    for (const ShelfEntry& e : Shelf->Favourites()) n += e.Dirty ? 1 : 0;
    return n;
  };
  // Changes one row's colours without drawing it, which leaves that row alone marked dirty for the
  // keys to act on.
  Shelf->HighlightFavourite(2, 0x00FF00, 0xFFFFFF, false);
  ASSERT_EQ(dirtyRows(), 1);
  // With a modifier held, F5 must leave the row dirty; plain F5 at the end is the one that clears
  // it. Only key releases are sent, so the redraw has to come on the release.
  for (Qt::KeyboardModifier held : {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier}) {
    QTest::keyRelease(Canvas(), Qt::Key_F5, held);
    EXPECT_EQ(dirtyRows(), 1) << held;
  }
  QTest::keyRelease(Canvas(), Qt::Key_F6);
  EXPECT_EQ(dirtyRows(), 1);
  QTest::keyRelease(Canvas(), Qt::Key_F5);
  EXPECT_EQ(dirtyRows(), 0);
}

TEST_F(ShelfWindowTest, CancelInTheRemovalQuestionChangesNothing) {
  StartWithShelf(FiveFavourites(), ThreeHistoryEntries());
  struct Case {
    int clicks;  // on the switch button before the press: page 1 -> 2 -> 3
    int row;
    const char* caption;
    const char* text;
  } cases[] = {
      {1, 2, "取消收藏", "你确定要取消收藏 青石巷的猫 吗？"},
      {1, 3, "删除记录", "你确定要删除关于 丙 的阅读记录吗？"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // The clicks add up over the cases: the first case goes from page 1 to 2, the second from
    // there to 3.
    for (int i = 0; i < c.clicks; ++i) QTest::mouseClick(Button("切换按钮"), Qt::LeftButton);
    BoxAnswer answer;
    // Armed before the press, since the press does not return until the question is answered.
    AnswerNextBox(QMessageBox::Cancel, &answer);
    PressDeleteCorner(c.row);
    ASSERT_TRUE(answer.seen);
    EXPECT_EQ(answer.title, U(c.caption));
    EXPECT_EQ(answer.text, U(c.text));
    EXPECT_EQ(answer.icon, QMessageBox::Question);
    EXPECT_EQ(Names(Shelf->Favourites()), Names(FiveFavourites()));
    EXPECT_EQ(Names(Shelf->History()), Names(ThreeHistoryEntries()));
  }
}

TEST_F(ShelfWindowTest, OkRemovesTheEntryAskedAboutEvenAfterTheHistoryMoved) {
  StartWithShelf(FiveFavourites(), ThreeHistoryEntries());
  QTest::mouseClick(Button("切换按钮"), Qt::RightButton);  // history
  ASSERT_EQ(Shelf->Mode(), 2);
  bool asked = false;
  // While the question about row 2 (乙) is open, reading 丙 moves it to row 1.
  WhenReady([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
            [&asked] {
              auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
              asked = box->text().contains(U("乙"));
              // The history becomes 丙, 甲, 乙, so row 2 is now 甲. Removing by row number would take
              // the wrong entry; the one asked about, now in row 3, has to go.
              Shelf->UpdateProgress(ThreeHistoryEntries()[2].Url, 9);
              box->button(QMessageBox::Ok)->click();
            });
  PressDeleteCorner(2);
  ASSERT_TRUE(asked);
  EXPECT_EQ(Names(Shelf->History()), QStringList({U("丙"), U("甲")}));
  EXPECT_EQ(Canvas()->height(), 2 * 100);

  // On the favourites page the removal shortens the canvas and the range.
  QTest::mouseClick(Button("切换按钮"), Qt::RightButton);
  // Scrolled to the end, at 248, so the shorter range after the removal has to pull the value
  // back.
  ShelfBar()->setValue(ShelfBar()->maximum());
  BoxAnswer answer;
  AnswerNextBox(QMessageBox::Ok, &answer);
  PressDeleteCorner(5);
  ASSERT_TRUE(answer.seen);
  EXPECT_EQ(Names(Shelf->Favourites()).size(), 4);
  // Four rows give 600 pixels, so the range ends at 600 - 502 = 98. The bar drops from 248 to 98,
  // and the canvas follows to y = -98.
  EXPECT_EQ(ShelfBar()->maximum(), 4 * 150 - 502);
  EXPECT_EQ(ShelfBar()->value(), 4 * 150 - 502);
  EXPECT_EQ(Canvas()->y(), -(4 * 150 - 502));
}

// Two entries of a list share an address here, so the address alone cannot tell them apart. What
// must go is the entry named in the question, the one in row 2, and not the first with that
// address.
TEST_F(ShelfWindowTest, TheBinRemovesTheEntryItAskedAboutWhenAddressesRepeat) {
  // book.dat allows one address on several entries.
  const std::vector<ShelfEntry> favourites = {Book("收藏书0", TanglebrookBook(1001), 1, nullptr),
                                              Book("收藏书1", TanglebrookBook(1001), 2, nullptr)};
  const std::vector<ShelfEntry> history = {Book("记录0", TanglebrookBook(1002), 1, nullptr),
                                           Book("记录1", TanglebrookBook(1002), 2, nullptr)};
  struct Case {
    const char* what;
    Qt::MouseButton page;  // on the switch button: left shows the favourites, right the history
    const char* text;
    bool goneMeanwhile;  // the entry asked about is removed while the question is open
    QStringList favouritesLeft, historyLeft;
  } cases[] = {
      {"favourites", Qt::LeftButton, "你确定要取消收藏 收藏书1 吗？", false, {U("收藏书0")},
       {U("记录0"), U("记录1")}},
      {"history", Qt::RightButton, "你确定要删除关于 记录1 的阅读记录吗？", false,
       {U("收藏书0"), U("收藏书1")}, {U("记录0")}},
      {"favourite gone meanwhile", Qt::LeftButton, "你确定要取消收藏 收藏书1 吗？", true, {U("收藏书0")},
       {U("记录0"), U("记录1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartWithShelf(favourites, history);
    QTest::mouseClick(Button("切换按钮"), c.page);
    const int mode = Shelf->Mode();
    QString asked;
    WhenReady([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                asked = box->text();
                // Takes 收藏书1 away before the answer. OK then has nothing left to remove: 收藏书0 has
                // the same address and must stay.
                if (c.goneMeanwhile) Shelf->RemoveFavourite(2, true, "");
                box->button(QMessageBox::Ok)->click();
              });
    PressDeleteCorner(2);
    EXPECT_EQ(asked, U(c.text));
    EXPECT_EQ(Names(Shelf->Favourites()), c.favouritesLeft);
    EXPECT_EQ(Names(Shelf->History()), c.historyLeft);
    // The height follows what is left: one favourite gives 150, one history entry 100.
    EXPECT_EQ(Canvas()->height(), ShelfRowHeight(mode) * Shelf->RowCount(mode));
    Stop();
  }
}

TEST_F(ShelfWindowTest, LeftoversOfKilledSavesGoAtStart) {
  const std::vector<std::string> leftovers = {"book.dat.tmp-Ab12Cd", "book.dat.tmp-zz9Y8x", ".qv-a1B2c3.tmp",
                                              "config.ini.tmp4242"};
  // .qv-notes.tmp resembles the leftover .qv-a1B2c3.tmp but has five characters in the middle, not
  // six, and must survive. book.dat is not made by the loops below; StartWithShelf writes it.
  const std::vector<std::string> kept = {"book.dat", "config.ini", "book.dat.damaged", "notes.txt", ".qv-notes.tmp"};
  for (const std::string& name : leftovers) std::ofstream(dir_ / name) << "half a save";
  for (const char* name : {"book.dat.damaged", "notes.txt", ".qv-notes.tmp"}) std::ofstream(dir_ / name) << "mine";
  // A save of another running copy, still being written.
  platform::ReplacingFile live(dir_ / "book.dat");
  // live stays open until the test ends, so its temporary file is still in use while the start
  // clears the folder.
  ASSERT_TRUE(live.Opened());
  StartWithShelf(FiveFavourites(), {});
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  for (const std::string& name : leftovers) EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
  for (const std::string& name : kept) EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  EXPECT_TRUE(fs::exists(live.TemporaryPath()));
  EXPECT_EQ(Names(Shelf->Favourites()), Names(FiveFavourites()));
}

TEST_F(ShelfWindowTest, DoubleClickMakesTheEntryTheCurrentBook) {
  StartWithShelf(FiveFavourites(), ThreeHistoryEntries());
  QTest::mouseClick(Button("切换按钮"), Qt::LeftButton);
  // y = 210 lies 60 pixels into row 2, and x = 200 keeps clear of the delete corner at the right.
  QTest::mouseDClick(Canvas(), Qt::LeftButton, {}, QPoint(200, 150 + 60));
  ShelfEntry current;
  {
    std::lock_guard lock(CurrentEntryLock);
    current = CurrentEntry;
  }
  const ShelfEntry second = Shelf->GetEntry(2, 1);
  EXPECT_EQ(current.Url, TanglebrookBook(1002));
  EXPECT_EQ(current.ChapterIndex, 5);
  EXPECT_EQ(current.Cover, second.Cover);
  // The refresh filled this in, not the book.dat written here, so the current book has to take
  // over the shelf's live entry.
  EXPECT_EQ(current.LatestChapter, second.LatestChapter);
}

TEST_F(ShelfWindowTest, ANewThemeRecoloursTheShelfRows) {
  StartWithShelf(FiveFavourites(), {});
  QTest::mouseClick(Button("切换按钮"), Qt::LeftButton);
  QTest::mouseClick(Canvas(), Qt::LeftButton, {}, QPoint(200, 150 + 60));  // chooses row 2
  SetThemeHue(100);
  NotifyThemeSettled();
  // The chosen row, at index 1, must take the new highlight colour and the others the new
  // background, in place of the 0xFFFFFF stored in book.dat.
  const std::vector<ShelfEntry> rows = Shelf->Favourites();
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].RowColour, i == 1 ? Theme.HighlightColour : Theme.BackgroundColour) << i;
}

// Pictures to look at: the window alone, and under a real display (run with
// QT_QPA_PLATFORM=xcb) the whole screen, so the drop shadow shows too.
TEST_F(ShelfWindowTest, ScreenshotsOfTheDetailsAndTheShelf) {
  StartWithShelf(FiveFavourites(), ThreeHistoryEntries());
  TypeAndEnter(U("旅人"));
  ChooseAndSettle(2);
  fs::create_directories(QV_TEST_OUTPUT);
  // A failed ASSERT in the lambda leaves only the lambda, so the remaining pictures are still
  // taken.
  auto save = [&](const char* name) {
    QTest::qWait(300);  // let the window system draw
    const fs::path out = fs::path(QV_TEST_OUTPUT) / name;
    const QPixmap window = window_->grab();
    EXPECT_EQ(window.size(), QSize(635, 550));
    ASSERT_TRUE(window.save(QString::fromStdString(out.string() + ".png")));
    if (QGuiApplication::platformName() == U("xcb")) {
      ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
          QString::fromStdString(out.string() + "_screen.png")));
    }
  };
  save("main_window_details");
  QTest::mouseClick(Button("切换按钮"), Qt::LeftButton);
  save("main_window_favourites");
  QTest::mouseClick(Button("切换按钮"), Qt::LeftButton);
  save("main_window_history");
}

}  // namespace
