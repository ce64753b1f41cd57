// The main window's book details, page switch and shelf page, over the
// shipped plug-ins and the local sites.
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>

#include "app/icons.h"
#include "kit/picture_decoder.h"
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
  return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
         std::abs(qBlue(a) - qBlue(b)) < 24;
}

class ShelfWindowTest : public SitesWindowTest {
 protected:
  QLineEdit* Box(const char* name) { return Find<QLineEdit>(name); }
  QString Intro() { return Find<QPlainTextEdit>("编辑框_简介")->toPlainText(); }
  QPixmap Cover() { return Find<QLabel>("图片框_封面")->pixmap(); }
  // Chooses a result with the mouse, as a reader does.
  void ClickRow(int row) {
    QTreeWidgetItem* item = List()->topLevelItem(row);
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
    EXPECT_EQ(shown.size(), source.size().scaled(126, 172, Qt::KeepAspectRatio));
    EXPECT_TRUE(NearColour(shown.pixel(shown.width() / 2, shown.height() / 2),
                           source.pixel(source.width() / 2, source.height() / 2)));
    Stop();
  }
}

TEST_F(ShelfWindowTest, OnlyTheLastOfTwoQuickChoicesShows) {
  SearchOn("Tanglebrook.dll", U("旅人"));
  const QStringList names = Column(0), urls = Column(6);
  ASSERT_TRUE(LocalSites::Get().AddFault("slow=1.5", urls[0].toStdString()));
  ClickRow(0);
  QTest::qWait(200);  // the first request is in flight
  EXPECT_EQ(Box("编辑框_书名")->text(), U("加载中,请稍等··"));
  ChooseAndSettle(1);  // settles only once the slow request has ended too
  EXPECT_EQ(Box("编辑框_书名")->text(), names[1]);
  EXPECT_EQ(FromGbk(CurrentUrl()), urls[1]);
  EXPECT_EQ(DetailsThread, nullptr);
}

TEST_F(ShelfWindowTest, AFailedLoadKeepsTheEarlierBookAndTheButtons) {
  SearchOn("Tanglebrook.dll", U("旅人"));
  const QStringList urls = Column(6);
  ChooseAndSettle(0);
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
  EXPECT_EQ(FromGbk(CurrentUrl()), urls[0]);
  EXPECT_EQ(Status(), U(" 当前页数：1 / 3"));  // the status line is not the details' place
}

TEST_F(ShelfWindowTest, ReadOnlineAlwaysStartsAtTheFirstChapter) {
  SearchOn("Tanglebrook.dll", U("雾港来信"));
  ChooseAndSettle(0);
  {
    std::lock_guard lock(CurrentEntryLock);
    CurrentEntry.ChapterIndex = 9;
  }
  QTest::mouseClick(Button("超级按钮_在线观看"), Qt::LeftButton);
  std::lock_guard lock(CurrentEntryLock);
  EXPECT_EQ(CurrentEntry.ChapterIndex, 1);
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
  EXPECT_NE(icons[0], icons[1]);
  EXPECT_NE(icons[1], icons[2]);
  EXPECT_NE(icons[0], icons[2]);

  auto expectPage = [&](int kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(MainPageKind, kind);
    EXPECT_EQ(search->isVisible(), kind == 1);
    EXPECT_EQ(shelf->isVisible(), kind != 1);
    EXPECT_EQ(button->toolTip(), tips[kind - 1]);
    EXPECT_EQ(button->icon().pixmap(QSize(22, 23)).toImage(), icons[kind - 1]);
  };
  expectPage(1);
  for (int kind : {2, 3, 1}) {
    QTest::mouseClick(button, Qt::LeftButton);
    expectPage(kind);
  }
  for (int kind : {3, 2, 1}) {
    QTest::mouseClick(button, Qt::RightButton);
    expectPage(kind);
  }
}

// Pictures to look at: the window alone, and under a real display (run with
// QT_QPA_PLATFORM=xcb) the whole screen, so the drop shadow shows too.
TEST_F(ShelfWindowTest, ScreenshotsOfTheDetailsAndTheShelf) {
  SearchOn("Tanglebrook.dll", U("旅人"));
  ChooseAndSettle(2);
  fs::create_directories(QV_TEST_OUTPUT);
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
}

}  // namespace
