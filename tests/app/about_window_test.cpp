// The about and settings window over the three shipped plug-ins and the
// local sites, with the main window open behind it.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QSlider>

#include "app/about_window.h"
#include "app/shelf_canvas.h"
#include "books/bookshelf.h"
#include "app/colour_theme.h"
#include "app/ini_settings.h"
#include "sites_window_support.h"

namespace {

const char kAllEngines[] = "自动使用所有引擎，即当一个引擎失败或无法找到时，自动切换下一引擎搜索。";

class AboutWindowTest : public SitesWindowTest {
 protected:
  void TearDown() override {
    delete about_.data();
    SitesWindowTest::TearDown();
  }

  // The window as the about button makes it, shown without its modal loop
  // so the test can work it.
  void OpenAbout() {
    about_ = new AboutWindow(window_);
    about_->AboutWindow_Created();
    about_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about_));
  }
  template <typename T>
  T* InAbout(const char* name) {
    return FindIn<T>(about_, name);
  }
  QComboBox* Combo() { return InAbout<QComboBox>("组合框1"); }
  QSlider* Slider() { return InAbout<QSlider>("多功能条_设置颜色"); }
  QLineEdit* Notes() { return InAbout<QLineEdit>("编辑框_说明"); }
  QString Author() { return InAbout<QLabel>("标签_作者名")->text(); }
  Text Setting(const char* key) { return ReadIniText(dir_ / "config.ini", "Set", key, "<none>"); }
  Text IdOf(const char* file) { return Plugins.ComputePluginId((dir_ / "plugins" / file).string()); }
  void WriteConfig(const std::string& lines) {
    std::ofstream(dir_ / "config.ini", std::ios::binary) << "[Set]\r\n" << lines;
  }
  // Picks a combo item as the reader does: focus and arrow keys.
  void ChooseEngine(int index) {
    Combo()->setFocus();
    while (Combo()->currentIndex() < index) QTest::keyClick(Combo(), Qt::Key_Down);
    while (Combo()->currentIndex() > index) QTest::keyClick(Combo(), Qt::Key_Up);
  }
  void CloseAbout() {
    QTest::mouseClick(InAbout<FlatButton>("关闭按钮"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return about_.isNull() || !about_->isVisible(); }));
  }

  QPointer<AboutWindow> about_;
};

TEST_F(AboutWindowTest, EngineListAndTheSavedEngine) {
  struct Case {
    const char* name;
    const char* savedFile;  // the plug-in whose identity config.ini names
    int index;
  } cases[] = {
      {"no saved engine", nullptr, 0},
      {"the second plug-in", "Fernquill.dll", 2},
      {"a removed plug-in", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.savedFile) WriteConfig("engine=" + (*c.savedFile ? IdOf(c.savedFile) : "0123456789ABCDEF") + "\r\n");
    Start();
    OpenAbout();
    QStringList items;
    QList<int> values;
    for (int i = 0; i < Combo()->count(); ++i) {
      items << Combo()->itemText(i);
      values << Combo()->itemData(i).toInt();
    }
    EXPECT_EQ(items, QStringList({U("智能搜索"), U("Ashgrove(V1.2.0)"), U("Fernquill(V1.2.0)"),
                                  U("Tanglebrook(V1.2.0)")}));
    EXPECT_EQ(values, QList<int>({0, 1, 2, 3}));
    EXPECT_EQ(Combo()->currentIndex(), c.index);
    EXPECT_EQ(EngineIndex.load(), c.index);
    if (c.index == 0) {
      EXPECT_EQ(Notes()->text(), U(kAllEngines));
      EXPECT_EQ(Author(), QString());
      EXPECT_EQ(Setting("engine"), "");  // written, and empty
      EXPECT_EQ(ConfiguredEngineId, "");
    } else {
      EXPECT_EQ(Notes()->text(), U("添加Fernquill(www.fernquill.example)站内小说搜索，查看"));
      EXPECT_EQ(Author(), U("作者:Orvane"));
      EXPECT_EQ(Setting("engine"), IdOf("Fernquill.dll"));
      EXPECT_EQ(ConfiguredEngineId, IdOf("Fernquill.dll"));
    }
    delete about_.data();
    Stop();
    fs::remove(dir_ / "config.ini");
  }
}

TEST_F(AboutWindowTest, TheNextSearchUsesTheChosenEngine) {
  Start();
  OpenAbout();
  ChooseEngine(3);
  EXPECT_EQ(EngineIndex.load(), 3);
  EXPECT_EQ(Setting("engine"), IdOf("Tanglebrook.dll"));
  EXPECT_EQ(Author(), U("作者:Orvane"));
  CloseAbout();

  size_t mark = LocalSites::Get().LogMark();
  TypeAndEnter(U("旅人"));
  EXPECT_EQ(Status(), U(" 当前页数：1 / 3"));
  std::vector<std::string> gets = LocalSites::Get().GetsSince(mark);
  ASSERT_FALSE(gets.empty());
  for (const std::string& line : gets)
    EXPECT_EQ(line.rfind("https://www.tanglebrook.example/", 0), 0u) << line;

  // Back to every engine in turn: the first asked is the first plug-in.
  OpenAbout();
  ChooseEngine(0);
  EXPECT_EQ(EngineIndex.load(), 0);
  EXPECT_EQ(Notes()->text(), U(kAllEngines));
  EXPECT_EQ(Setting("engine"), "");
  CloseAbout();
  mark = LocalSites::Get().LogMark();
  TypeAndEnter(U("旅人"));
  gets = LocalSites::Get().GetsSince(mark);
  ASSERT_FALSE(gets.empty());
  EXPECT_NE(gets.front().find("ashgrove.example"), std::string::npos) << gets.front();
}

// Positioning the slider from config.ini is no move: only the reader's
// moves change the theme and "color", the first one included (a saved 0
// gives the slider no change to report).
TEST_F(AboutWindowTest, OnlyTheReadersMovesChangeTheTheme) {
  struct Case {
    const char* config;
    int position;
    const char* savedText;
  } cases[] = {
      {"color=030\r\n", 30, "030"},  // a write would turn "030" into "30"
      {"", 0, "<none>"},
      {"color=2147483647\r\n", 255, "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    WriteConfig(c.config);
    Start();
    SetThemeHue(77);
    OpenAbout();
    EXPECT_EQ(Slider()->value(), c.position);
    EXPECT_EQ(Theme.HueShift, 77);
    EXPECT_EQ(Setting("color"), c.savedText);
    EXPECT_FALSE(ThemeChanged);

    Slider()->setFocus();
    QTest::keyClick(Slider(), c.position < 255 ? Qt::Key_Right : Qt::Key_Left);
    const int moved = c.position < 255 ? c.position + 1 : c.position - 1;
    EXPECT_EQ(Theme.HueShift, moved);
    EXPECT_EQ(Setting("color"), std::to_string(moved));
    EXPECT_TRUE(ThemeChanged);
    delete about_.data();
    Stop();
    fs::remove(dir_ / "config.ini");
  }
}

TEST_F(AboutWindowTest, EveryOpenWindowFollowsAMoveAtOnce) {
  Start();
  OpenAbout();
  QWidget* list = List()->viewport();
  const QColor listBase = list->palette().color(QPalette::Base);
  const QColor sliderWindow = Slider()->palette().color(QPalette::Window);
  const QColor comboBase = Combo()->palette().color(QPalette::Base);
  Slider()->setFocus();
  QTest::keyClick(Slider(), Qt::Key_PageUp);
  const int hue = Slider()->value();
  ASSERT_GT(hue, 0);
  const ColourScheme& t = Theme;
  EXPECT_EQ(t.LineColour, ShiftColourHls(0x67E81A, hue, 0, 0));

  // The main window's rows.
  EXPECT_EQ(Find<FrameBox>("外形框_搜索")->LineColour(), t.LineColour);
  EXPECT_EQ(BackgroundColourOf(Find<QWidget>("编辑框_书名")), t.BackgroundColour);
  EXPECT_EQ(Button("超级按钮_搜索")->NormalBackground(), t.ButtonColour);
  EXPECT_EQ(list->palette().color(QPalette::Base), listBase);

  // The about window's rows.
  for (const char* name : {"外形框_主框", "外形框_顶边线条", "外形框_设置"})
    EXPECT_EQ(InAbout<FrameBox>(name)->LineColour(), t.LineColour) << name;
  for (const char* name : {"外形框_主框", "外形框_设置"})
    EXPECT_EQ(InAbout<FrameBox>(name)->BackgroundColour(), t.BackgroundColour) << name;
  for (const char* name : {"标签_内容", "标签_设置", "标签_作者名", "编辑框_说明"})
    EXPECT_EQ(BackgroundColourOf(InAbout<QWidget>(name)), t.BackgroundColour) << name;
  for (const char* name : {"标签_标题", "图片框_图标"})
    EXPECT_EQ(BackgroundColourOf(InAbout<QWidget>(name)), t.TitleBarColour) << name;
  auto* close = InAbout<FlatButton>("关闭按钮");
  EXPECT_EQ(close->NormalBackground(), t.TitleBarColour);
  EXPECT_EQ(close->FocusBackground(), t.TitleBarColour);
  EXPECT_EQ(close->HotBackground(), t.HotColour);
  // Controls no row names keep their form's colours.
  EXPECT_EQ(Slider()->palette().color(QPalette::Window), sliderWindow);
  EXPECT_EQ(Combo()->palette().color(QPalette::Base), comboBase);

  // A window opened after the move starts in the new colours; a closed one
  // hears no more.
  delete about_.data();
  SetThemeHue(hue + 10);
  OpenAbout();
  EXPECT_EQ(InAbout<FrameBox>("外形框_主框")->LineColour(), Theme.LineColour);
  EXPECT_EQ(Find<FrameBox>("外形框_搜索")->LineColour(), Theme.LineColour);
}

TEST_F(AboutWindowTest, TitleAndLayout) {
  Start();
  OpenAbout();
  EXPECT_EQ(about_->windowTitle(), U("Quirevale 关于"));
  EXPECT_EQ(InAbout<QLabel>("标签_标题")->text(), U("    Quirevale 关于"));
  EXPECT_EQ(InAbout<QLabel>("图片框_图标")->pixmap().size(), QSize(20, 20));
  EXPECT_EQ(InAbout<FlatButton>("关闭按钮")->toolTip(), U("关闭"));
  EXPECT_EQ(InAbout<QLabel>("标签_设置")->text(),
            U("设置颜色：\r\n\r\n搜索引擎：\r\n\r\n插件说明："));
  EXPECT_EQ(Slider()->minimum(), 0);
  EXPECT_EQ(Slider()->maximum(), 255);
  struct Case {
    QSize size;
    int lineWidth, closeLeft;
    QRect content;
  } cases[] = {
      {{425, 297}, 423, 402, {5, 25, 415, 267}},  // the form's size
      {{500, 330}, 498, 477, {5, 25, 490, 300}},
  };
  for (const Case& c : cases) {
    about_->resize(c.size);
    EXPECT_EQ(InAbout<QWidget>("外形框_主框")->size(), c.size);
    EXPECT_EQ(InAbout<QWidget>("标签_标题")->width(), c.lineWidth);
    EXPECT_EQ(InAbout<QWidget>("外形框_顶边线条")->width(), c.lineWidth);
    EXPECT_EQ(InAbout<QWidget>("关闭按钮")->x(), c.closeLeft);
    EXPECT_EQ(InAbout<QWidget>("标签_内容")->geometry(), c.content);
  }
}

TEST_F(AboutWindowTest, NotesBoxLetsOnlyCtrlCThrough) {
  Start();
  OpenAbout();
  ChooseEngine(1);
  QLineEdit* notes = Notes();
  const QString text = notes->text();
  notes->setFocus();
  notes->setSelection(2, 8);
  QApplication::clipboard()->setText(U("剪贴板"));
  QTest::keyClick(notes, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), text.mid(2, 8));

  const int cursor = notes->cursorPosition();
  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {
      {Qt::Key_V, Qt::ControlModifier}, {Qt::Key_X, Qt::ControlModifier},
      {Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Delete, Qt::NoModifier},
      {Qt::Key_Backspace, Qt::NoModifier}, {Qt::Key_A, Qt::NoModifier},
      {Qt::Key_C, Qt::NoModifier},      {Qt::Key_Left, Qt::NoModifier},
      {Qt::Key_Right, Qt::NoModifier},  {Qt::Key_Home, Qt::NoModifier},
      {Qt::Key_End, Qt::ShiftModifier}, {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier},
  };
  QApplication::clipboard()->setText(U("剪贴板"));
  for (const Key& k : keys) {
    QTest::keyClick(notes, k.key, k.modifiers);
    EXPECT_EQ(notes->text(), text) << k.key;
    EXPECT_EQ(notes->cursorPosition(), cursor) << k.key;
    EXPECT_EQ(notes->selectedText(), text.mid(2, 8)) << k.key;
  }
  EXPECT_EQ(QApplication::clipboard()->text(), U("剪贴板"));
}

// Closing brings the main window's page into the new colours only after
// the hue has changed in this run; Escape closes the same way.
TEST_F(AboutWindowTest, ClosingAfterAMoveTellsTheMainWindow) {
  Start();
  int settled = 0;
  QObject listener;
  ConnectThemeSettled(&listener, [&] { ++settled; });

  OpenAbout();
  CloseAbout();
  EXPECT_EQ(settled, 0);

  OpenAbout();
  Slider()->setFocus();
  QTest::keyClick(Slider(), Qt::Key_Right);
  EXPECT_EQ(settled, 0);  // a move re-colours at once; closing comes later
  CloseAbout();
  EXPECT_EQ(settled, 1);

  // The flag stays for the rest of the run.
  OpenAbout();
  QTest::keyClick(about_, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return about_.isNull() || !about_->isVisible(); }));
  EXPECT_EQ(settled, 2);
}

// The shelf's rows keep their colours in their entries; a move gives both
// lists the new ones at once (the pressed row stays highlighted, rows never
// pressed lose the old background too), and closing brings the page shown
// into line again.
TEST_F(AboutWindowTest, ShelfRowsFollowTheTheme) {
  Start();
  for (const char* name : {"one", "two", "three"})
    Shelf->AddFavourite({}, name, "a", "", 0, "", "", 0, std::string("https://x.example/") + name, 1, 0);
  Shelf->AddHistory({}, "h", "a", "", 0, "https://x.example/h", 1, 0);
  auto* canvas = Find<ShelfCanvas>("画板_书架");
  Shelf->SetMode(1);
  QTest::mouseClick(Button("切换按钮"), Qt::LeftButton);
  ASSERT_EQ(MainPageKind, 2);
  canvas->OnLeftPress(300, FavouriteRowHeight + 40);  // presses row 2
  canvas->DrawFavourites(true);

  OpenAbout();
  Slider()->setFocus();
  QTest::keyClick(Slider(), Qt::Key_PageUp);
  ASSERT_GT(Theme.HueShift, 0);
  auto colours = [](const std::vector<ShelfEntry>& rows) {
    std::vector<int32_t> out;
    for (const ShelfEntry& e : rows) out.push_back(e.RowColour);
    return out;
  };
  const int32_t hi = Theme.HighlightColour, bg = Theme.BackgroundColour;
  EXPECT_EQ(colours(Shelf->Favourites()), (std::vector<int32_t>{bg, hi, bg}));
  EXPECT_EQ(colours(Shelf->History()), (std::vector<int32_t>{bg}));
  // What the reader sees: row 2 painted in the new highlight.
  const QImage shown = canvas->grab().toImage();
  EXPECT_EQ(RefFromColour(shown.pixelColor(ShelfCanvasWidth - 60, 2 * FavouriteRowHeight - 10)), hi);
  EXPECT_EQ(RefFromColour(shown.pixelColor(ShelfCanvasWidth - 60, FavouriteRowHeight - 10)), bg);

  // Rows that lost the theme's colours meanwhile get them back on closing.
  Shelf->HighlightFavourite(3, 0x123456, 0x654321, true);
  CloseAbout();
  EXPECT_EQ(colours(Shelf->Favourites()), (std::vector<int32_t>{bg, bg, hi}));
}

// The main window's about button runs the window modally; it ends with its
// close button.
TEST_F(AboutWindowTest, AboutButtonShowsAModalWindowUntilItsCloseButton) {
  Start();
  QPointer<QWidget> seen;
  bool wasModal = false;
  QPoint place;
  WhenReady([] { return qobject_cast<AboutWindow*>(QApplication::activeModalWidget()) != nullptr; },
            [&] {
              seen = QApplication::activeModalWidget();
              wasModal = seen->isModal();
              place = seen->pos();
              QTest::mouseClick(seen->findChild<FlatButton*>(U("关闭按钮")), Qt::LeftButton);
            });
  QTest::mouseClick(Button("关于按钮"), Qt::LeftButton);  // returns once the window has closed
  EXPECT_TRUE(wasModal);
  EXPECT_EQ(place, QPoint(50, 50));
  EXPECT_TRUE(seen.isNull());  // destroyed on closing
  EXPECT_EQ(Setting("engine"), "");
}

}  // namespace
