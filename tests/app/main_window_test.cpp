// The main window as a reader uses it: controls found by their names, real
// key and mouse events, a canned plug-in behind the search.
#include "window_test_support.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <unistd.h>

#include "app/colour_theme.h"
#include "app/controls.h"
#include "app/program.h"
#include "host/plugin_manager.h"

namespace {

// Gives each test a plugins folder with one library in it. That library is then engine 1; index 0
// is what the window falls back to when no saved engine matches.
class MainWindowTest : public WindowTest {
 protected:
  void InstallPlugins(const fs::path& plugins) override {
    // The target name matters: tests find the library again under FakeSite.dll, to compute its
    // plug-in id, to configure it as the engine or to remove it. copy_file throws if the file is
    // already there.
    fs::copy_file(QV_FAKE_PLUGIN, plugins / "FakeSite.dll");
  }
};

TEST_F(MainWindowTest, StartsWithTitleStatusAndFormState) {
  Start();
  EXPECT_EQ(window_->size(), QSize(635, 550));
  EXPECT_TRUE(window_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window_->windowTitle(), U("Quirevale"));
  EXPECT_EQ(Find<QLabel>("标签_标题")->text(), U("    Quirevale"));
  EXPECT_EQ(Status(), U(" 欢迎使用Quirevale"));
  EXPECT_EQ(StatusColour(), 0x606060);
  EXPECT_EQ(Find<QWidget>("外形框_标题栏")->geometry(), QRect(0, 0, 635, 24));
  EXPECT_EQ(Find<QLabel>("图片框_图标")->pixmap().size(), QSize(20, 20));
  EXPECT_EQ(Button("关于按钮")->text(), U("关于&设置"));
  EXPECT_EQ(Button("最小化按钮")->toolTip(), U("最小化"));
  EXPECT_EQ(Button("关闭按钮")->toolTip(), U("关闭"));

  // Titles and widths are gathered first, so a mismatch prints the whole row of columns. The last
  // three are 0 wide: the rows carry the last chapter and both links without showing them.
  QStringList titles;
  QList<int> widths;
  for (int i = 0; i < List()->columnCount(); ++i) {
    titles << List()->headerItem()->text(i);
    widths << List()->columnWidth(i);
  }
  EXPECT_EQ(titles, QStringList({U("  书  籍  名  称"), U("类  型"), U("作  者"), U(" 简 介"),
                                 U("更新时间"), U("最后章节"), U("书籍链接"), U("封面链接")}));
  EXPECT_EQ(widths, QList<int>({160, 80, 80, 210, 100, 0, 0, 0}));

  // Nothing has been searched or chosen yet, so there is no page to turn to and no book to read or
  // download.
  for (const char* name : {"超级按钮_上一页", "超级按钮_下一页", "超级按钮_跳转", "超级按钮_下载书籍",
                           "超级按钮_在线观看"})
    EXPECT_FALSE(Button(name)->isEnabled()) << name;
  EXPECT_FALSE(PageBox()->isEnabled());
  for (const char* name : {"编辑框_书名", "编辑框_作者", "编辑框_类型", "编辑框_最后更新"})
    EXPECT_EQ(Find<QLineEdit>(name)->text(), U("请先选择书籍")) << name;
  EXPECT_EQ(Find<QPlainTextEdit>("编辑框_简介")->toPlainText(), QString());
}

TEST_F(MainWindowTest, SettingsFileChoosesEngineAndHueAndIsNeverWrittenAtStart) {
  // The id is computed from the installed copy, so the saved-engine case names a plug-in that the
  // window can find.
  const Text id = Plugins.ComputePluginId((dir_ / "plugins" / "FakeSite.dll").string());
  // A value that cannot be used falls back on its own: the unknown engine gives index 0 while its
  // color=20 still counts. The last case also spells section and key in another letter case, which
  // must not matter.
  struct Case {
    const char* name;
    std::string ini;  // "" = no file
    int engine;
    int hue;
  } cases[] = {
      {"no file", "", 0, 0},
      {"color is no number", "[Set]\r\ncolor=blue\r\n", 0, 0},
      {"unknown engine", "[Set]\r\nengine=0123456789abcdef\r\ncolor=20\r\n", 0, 20},
      {"saved engine", "[SET]\r\nEngine=" + id + "\r\ncolor=161\r\n", 1, 161},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the file of the case before, or "no file" would not be one.
    fs::remove(dir_ / "config.ini");
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before Start reads it. Binary mode keeps the \r\n as written.
    if (!c.ini.empty()) std::ofstream(dir_ / "config.ini", std::ios::binary) << c.ini;
    Start();
    EXPECT_EQ(EngineIndex.load(), c.engine);
    EXPECT_EQ(Theme.HueShift, c.hue);
    // The line colour is one base colour with its hue shifted by the saved number, so hue 0 checks
    // the unshifted theme and 161 a strongly shifted one.
    EXPECT_EQ(Theme.LineColour, ShiftColourHls(0x67E81A, c.hue, 0, 0));
    EXPECT_EQ(Find<FrameBox>("外形框_标题栏")->LineColour(), Theme.LineColour);
    // The file exists exactly when the test wrote it: a start without settings must not create
    // one.
    EXPECT_EQ(fs::exists(dir_ / "config.ini"), !c.ini.empty());
    // The settings are taken in at a start, so each case needs a window of its own.
    Stop();
  }
}

TEST_F(MainWindowTest, EmptySearchBoxAsksForAKeyword) {
  Start();
  // The shelf loader started with the window ends on its own first.
  ASSERT_TRUE(WaitFor([] { return RunningWorkerCount() == 0; }));
  QTest::mouseClick(Button("超级按钮_搜索"), Qt::LeftButton);
  EXPECT_EQ(Status(), U(" 请先输入搜索内容"));
  EXPECT_EQ(StatusColour(), 255);
  EXPECT_EQ(SearchThread, nullptr);
  // Zero can be demanded here only because the shelf loader was waited out above; otherwise its
  // worker would be counted too.
  EXPECT_EQ(RunningWorkerCount(), 0);
}

TEST_F(MainWindowTest, EnterSearchesAndCtrlEnterDoesNot) {
  Start();
  QTest::keyClicks(SearchBox(), "abc");
  QTest::keyClick(SearchBox(), Qt::Key_Return, Qt::ControlModifier);
  // Gives a search started by mistake the time to finish and show itself before the test checks
  // that nothing happened.
  Settle();
  EXPECT_EQ(Status(), U(" 欢迎使用Quirevale"));
  EXPECT_EQ(SearchThread, nullptr);

  QTest::keyClick(SearchBox(), Qt::Key_Return);
  Settle();
  EXPECT_EQ(Status(), U(" 当前页数：1 / 1"));
  EXPECT_EQ(StatusColour(), 0);
  // The canned plug-in answers with three rows a page and puts keyword, page and row number into
  // each title, so the title shows which search and page a row came from.
  EXPECT_EQ(Column(0), QStringList({U("abc 第1页 1"), U("abc 第1页 2"), U("abc 第1页 3")}));
  EXPECT_EQ(Column(1)[0], U("玄幻"));
  EXPECT_EQ(Column(2)[0], U("作者1"));
  EXPECT_EQ(Column(3)[0], U("intro 1"));
  EXPECT_EQ(Column(4)[0], U("2024-05-01"));
  EXPECT_EQ(Column(5)[0], U("last 1"));
  EXPECT_EQ(Column(6)[0], U("https://www.fakesite.example/book/1"));
  EXPECT_EQ(Column(7)[0], U("https://www.fakesite.example/cover/1.jpg"));
  // With 1 page of 1 there is neither a page before nor one after, yet the jump box and its button
  // do come on.
  EXPECT_FALSE(Button("超级按钮_上一页")->isEnabled());
  EXPECT_FALSE(Button("超级按钮_下一页")->isEnabled());
  EXPECT_TRUE(PageBox()->isEnabled());
  EXPECT_TRUE(Button("超级按钮_跳转")->isEnabled());
  EXPECT_EQ(SearchBox()->text(), U("abc"));  // Enter added nothing to the box
}

TEST_F(MainWindowTest, PagingButtonsFollowThePage) {
  Start();
  TypeAndEnter("pages5 k");
  // An action is null for the state right after the search, a digit string for a jump through the
  // page box, or the name of a button to click. The steps visit pages 1, 2, 5 and 4, so both ends
  // and the middle are seen.
  struct Step {
    const char* action;
    QString status;
    bool prev, next;
  } steps[] = {
      {nullptr, U(" 当前页数：1 / 5"), false, true},
      {"超级按钮_下一页", U(" 当前页数：2 / 5"), true, true},
      {"5", U(" 当前页数：5 / 5"), true, false},
      {"超级按钮_上一页", U(" 当前页数：4 / 5"), true, true},
  };
  for (const auto& s : steps) {
    // Button names start with a UTF-8 byte above 127, which is negative where char is signed;
    // isdigit is undefined for such values, hence the cast.
    if (s.action && std::isdigit(static_cast<unsigned char>(s.action[0]))) {
      QTest::keyClicks(PageBox(), s.action);
      Click("超级按钮_跳转");
    } else if (s.action) {
      Click(s.action);
    }
    EXPECT_EQ(Status(), s.status);
    EXPECT_EQ(Button("超级按钮_上一页")->isEnabled(), s.prev) << s.status.toStdString();
    EXPECT_EQ(Button("超级按钮_下一页")->isEnabled(), s.next) << s.status.toStdString();
  }
  EXPECT_EQ(Column(0)[0], U("pages5 k 第4页 1"));
  // 5 less 1 is 4: the page back counts from the page jumped to, not from the page before the
  // jump.
  EXPECT_EQ(SearchPage, 4);
}

TEST_F(MainWindowTest, PageBoxTakesOnlyDigitsThatMakeAValidPage) {
  Start();
  // The box is judged key by key. With 9 pages, "12" keeps the 1 and refuses the 2, as 12 is above
  // 9; "05" refuses the 0 and then takes the 5.
  struct Case {
    const char* keyword;
    const char* typed;
    QString box;
  } cases[] = {
      {"pages12 k", "12", U("12")},
      {"pages12 k", "123", U("12")},  // 123 is above the count
      {"pages9 k", "12", U("1")},
      {"pages12 k", "0", U("")},      // never 0 first
      {"pages12 k", "05", U("5")},
      {"pages12 k", "1a", U("1a")},   // other keys pass
  };
  for (const auto& c : cases) {
    TypeAndEnter(c.keyword);
    PageBox()->clear();
    // Sent as single key events so that the filter sees each one; setText would go round it.
    QTest::keyClicks(PageBox(), c.typed);
    EXPECT_EQ(PageBox()->text(), c.box) << c.keyword << " / " << c.typed;
  }
  // Enter in the page box jumps.
  TypeAndEnter("pages12 k");
  PageBox()->clear();
  QTest::keyClicks(PageBox(), "7");
  QTest::keyClick(PageBox(), Qt::Key_Return);
  Settle();
  EXPECT_EQ(Status(), U(" 当前页数：7 / 12"));
  EXPECT_EQ(PageBox()->text(), U("7"));
}

TEST_F(MainWindowTest, InvalidJumpSaysSoAndEmptiesTheBox) {
  Start();
  TypeAndEnter("pages12 k");
  // 0 and 13 lie just outside the valid pages 1 to 12; the others are no number at all.
  for (const char* text : {"0", "13", "abc", ""}) {
    PageBox()->setText(U(text));  // as pasted: the digit filter never saw it
    QTest::mouseClick(Button("超级按钮_跳转"), Qt::LeftButton);
    EXPECT_EQ(Status(), U(" 无效页数，请重新输入..")) << text;
    EXPECT_EQ(StatusColour(), 255);
    EXPECT_EQ(PageBox()->text(), QString());
    // A refused jump leaves the current page alone, so the page buttons still count from 1.
    EXPECT_EQ(SearchPage, 1);
  }
}

TEST_F(MainWindowTest, FailedSearchesKeepTheListEmptyAndThePagingAsItWas) {
  ConfigureEngine("FakeSite.dll");  // the search over every engine in turn turns -1 into 0
  Start();
  // With any other engine chosen the -1 case would show another status, so the test stops here if
  // the setting did not take.
  ASSERT_EQ(EngineIndex.load(), 1);
  struct Case {
    const char* keyword;
    QString status;
    int32_t colour;
  } cases[] = {
      {"fail k", U(" 搜索失败了呀，你再试试看行不行.."), 255},
      {"none k", U(" 哎呀呀，找不到这本书哎，换一个关键词试试吧.."), 0x606060},
      {"odd k", U(" 错误：错误的搜索返回值"), 255},
  };
  for (const auto& c : cases) {
    // Each case starts again from page 2 of 5. Only a middle page has both buttons on, so a
    // failure that reset the paging would turn at least one of them off.
    TypeAndEnter("pages5 k");
    Click("超级按钮_下一页");  // page 2 of 5: both page buttons on
    TypeAndEnter(c.keyword);
    EXPECT_EQ(Status(), c.status) << c.keyword;
    EXPECT_EQ(StatusColour(), c.colour) << c.keyword;
    EXPECT_EQ(List()->topLevelItemCount(), 0) << c.keyword;
    EXPECT_TRUE(Button("超级按钮_上一页")->isEnabled()) << c.keyword;
    EXPECT_TRUE(Button("超级按钮_下一页")->isEnabled()) << c.keyword;
    // The failed search has emptied the list but not the page count, which still belongs to the
    // search before it.
    EXPECT_EQ(SearchPageCount, 5);
  }
}

TEST_F(MainWindowTest, ANewSearchSupersedesTheRunningOne) {
  Start();
  // The first search is held back by the plug-in. There is no Settle between the two, so the
  // second starts while the first is still in flight.
  QTest::keyClicks(SearchBox(), "slow600 first");
  QTest::keyClick(SearchBox(), Qt::Key_Return);
  SearchBox()->clear();
  QTest::keyClicks(SearchBox(), "second");
  QTest::keyClick(SearchBox(), Qt::Key_Return);
  Settle();  // both workers have ended, the slow one last
  // Exactly the three rows of the second search: the late answer of the first may neither replace
  // them nor add to them.
  EXPECT_EQ(Column(0), QStringList({U("second 第1页 1"), U("second 第1页 2"), U("second 第1页 3")}));
  EXPECT_EQ(Status(), U(" 当前页数：1 / 1"));
}

TEST_F(MainWindowTest, PagingSearchesWhatTheBoxHoldsNow) {
  Start();
  TypeAndEnter("pages3 one");
  // Changes the text without Enter, so no search has run for it when the page button is clicked.
  SearchBox()->setText(U("pages3 two"));
  Click("超级按钮_下一页");
  // The keyword is the new one, but the page goes on from the old search: 1 plus 1 is 2.
  EXPECT_EQ(Column(0)[0], U("pages3 two 第2页 1"));
}

TEST_F(MainWindowTest, EditBoxesShowNoContextMenu) {
  Start();
  // A plain edit box under the same click does show one, so the click is real.
  QLineEdit plain(window_);
  // The box is a local whose parent is the window. It is destroyed when the test body ends, before
  // the fixture tears the window down, and then leaves the window's list of children, so it is not
  // deleted twice.
  plain.setGeometry(300, 300, 60, 20);
  plain.show();
  auto rightClick = [](QWidget* w) {
    QWidget* target = w;
    // A scroll area gets its mouse and context menu events through its viewport, so the event is
    // sent there, as Qt itself would do.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) target = area->viewport();
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &e);
    QCoreApplication::processEvents();
    QWidget* popup = QApplication::activePopupWidget();
    // A menu left open would still be the active popup at the next call and make that box look as
    // if it had a menu.
    if (popup) popup->close();
    return popup != nullptr;
  };
  ASSERT_TRUE(rightClick(&plain));
  for (const char* name : {"编辑框_搜索内容", "编辑框_跳转页数", "编辑框_书名", "编辑框_作者",
                           "编辑框_类型", "编辑框_最后更新", "编辑框_简介"})
    EXPECT_FALSE(rightClick(Find<QWidget>(name))) << name;
}

TEST_F(MainWindowTest, DetailBoxesOnlyCopy) {
  Start();
  for (const char* name : {"编辑框_书名", "编辑框_作者", "编辑框_类型", "编辑框_最后更新"}) {
    auto* box = Find<QLineEdit>(name);
    QTest::keyClicks(box, "x");
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->text(), U("请先选择书籍")) << name;
    box->setSelection(0, 2);
    // The four boxes hold the same text, so without this a box that copies nothing would pass on
    // what the box before it copied.
    QApplication::clipboard()->clear();
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), U("请先")) << name;
  }
  auto* intro = Find<QPlainTextEdit>("编辑框_简介");
  // Set from code, which a read-only box still allows; only the keys after it must change nothing.
  intro->setPlainText(U("简介文字"));
  QTest::keyClicks(intro, "x");
  QTest::keyClick(intro, Qt::Key_Return);
  EXPECT_EQ(intro->toPlainText(), U("简介文字"));
  intro->selectAll();
  QTest::keyClick(intro, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), U("简介文字"));
}

TEST_F(MainWindowTest, SearchBoxFrameShowsTheFocus) {
  fs::remove(dir_ / "config.ini");
  std::ofstream(dir_ / "config.ini", std::ios::binary) << "[Set]\r\ncolor=30\r\n";
  Start();
  window_->activateWindow();
  // A widget has the keyboard focus only while its window is the active one, so the focus checks
  // below would time out without this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  auto* frame = Find<FrameBox>("外形框_搜索内容");
  SearchBox()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return SearchBox()->hasFocus(); }));
  EXPECT_EQ(frame->LineColour(), ShiftColourHls(0x67E81A, 30, 0, 0));
  List()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return !SearchBox()->hasFocus(); }));
  // The frame has two base colours, one with and one without the focus, and the saved hue of 30
  // shifts both.
  EXPECT_EQ(frame->LineColour(), ShiftColourHls(0xBEF59C, 30, 0, 0));
}

TEST_F(MainWindowTest, ThemeColoursReachEveryNamedControl) {
  Start();
  // Controls the theme does not name keep the colours of their form; a
  // palette set on the whole window once turned the result list pink.
  QWidget* list = List()->viewport();
  QWidget* shelfBar = Find<QWidget>("纵向滚动条_书架");
  // Colours and a picture of the list are taken before the hue changes. The picture also catches a
  // change in the painting that the two palette colours would not show.
  const QColor listBase = list->palette().color(QPalette::Base);
  const QColor listWindow = List()->palette().color(QPalette::Window);
  const QColor barWindow = shelfBar->palette().color(QPalette::Window);
  const QImage listBefore = list->grab().toImage();
  SetThemeHue(100);
  EXPECT_EQ(list->palette().color(QPalette::Base), listBase);
  EXPECT_EQ(List()->palette().color(QPalette::Window), listWindow);
  EXPECT_EQ(shelfBar->palette().color(QPalette::Window), barWindow);
  EXPECT_EQ(list->grab().toImage(), listBefore);
  // A reference, read after SetThemeHue, so the expected values below are those of hue 100.
  const ColourScheme& t = Theme;
  for (const char* name : {"外形框_搜索", "外形框_书架", "外形框_封面", "外形框_状态条", "外形框_标题栏",
                           "外形框_书架_套", "外形框_跳转页数", "外形框_搜索结果", "外形框_搜索内容"}) {
    // The frame around the search box wears this colour while its box has the focus, and that is
    // where the keyboard starts.
    EXPECT_EQ(Find<FrameBox>(name)->LineColour(), t.LineColour) << name;
    EXPECT_EQ(Find<FrameBox>(name)->BackgroundColour(), t.BackgroundColour) << name;
  }
  for (const char* name : {"标签_状态", "标签_类型", "标签_作者", "标签_最后更新", "编辑框_简介",
                           "编辑框_类型", "编辑框_作者", "编辑框_书名", "编辑框_最后更新",
                           "编辑框_跳转页数", "编辑框_搜索内容", "图片框_封面", "画板_书架"})
    EXPECT_EQ(BackgroundColourOf(Find<QWidget>(name)), t.BackgroundColour) << name;
  EXPECT_EQ(WindowBackgroundColourOf(window_), t.BackgroundColour);
  EXPECT_EQ(BackgroundColourOf(Find<QWidget>("标签_标题")), t.TitleBarColour);
  EXPECT_EQ(BackgroundColourOf(Find<QWidget>("图片框_图标")), t.TitleBarColour);
  struct ButtonCase {
    const char* name;
    int32_t normal;
  } buttons[] = {
      {"切换按钮", t.TitleBarColour},       {"关于按钮", t.TitleBarColour},
      {"最小化按钮", t.TitleBarColour},     {"关闭按钮", t.TitleBarColour},
      {"超级按钮_跳转", t.ButtonColour},    {"超级按钮_搜索", t.ButtonColour},
      {"超级按钮_上一页", t.ButtonColour},  {"超级按钮_下一页", t.ButtonColour},
      {"超级按钮_在线观看", t.ButtonColour}, {"超级按钮_下载书籍", t.ButtonColour},
  };
  for (const auto& b : buttons) {
    EXPECT_EQ(Button(b.name)->NormalBackground(), b.normal) << b.name;
    // The focus does not change a button's background; only the mouse over it does.
    EXPECT_EQ(Button(b.name)->FocusBackground(), b.normal) << b.name;
    EXPECT_EQ(Button(b.name)->HotBackground(), t.HotColour) << b.name;
  }
  // The mouse over a button shows its hot colour.
  QTest::mouseMove(Button("超级按钮_搜索"));
  // The colour need not be there as soon as the move is sent, so it is polled for up to 2 s.
  ASSERT_TRUE(WaitFor([&] { return Button("超级按钮_搜索")->CurrentBackground() == t.HotColour; }, 2000));
}

TEST_F(MainWindowTest, ExitQuestionCancelKeepsOkCloses) {
  Start();
  // A QPointer turns null when its widget is deleted, which is how the test tells a deleted window
  // from a hidden one.
  QPointer<QWidget> download = new QWidget;
  DownloadWindowInstance = download;
  download->show();

  BoxAnswer answer;
  // Must be set up before the click: the question box runs its own event loop, and the click does
  // not return until the box is answered.
  AnswerNextBox(QMessageBox::Cancel, &answer);
  QTest::mouseClick(Button("关闭按钮"), Qt::LeftButton);
  ASSERT_TRUE(answer.seen);
  EXPECT_EQ(answer.title, U("关闭"));
  EXPECT_EQ(answer.text, U("          你 确 定 要 关 闭  Quirevale  吗？             "));
  EXPECT_EQ(answer.icon, QMessageBox::Question);
  // Lets a close that was wrongly queued take effect before the windows are checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(MainWindowInstance);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(download);

  AnswerNextBox(QMessageBox::Ok, &answer);
  // Watches the window through its own deletion, after which window_ itself must not be used.
  QPointer<MainWindow> main = window_;
  window_->close();  // the window system's close asks the same question
  ASSERT_TRUE(WaitFor([&] { return !main && !download; }, 5000));
}

// Qt's own Chinese translation gives its standard buttons the program's
// words, as the platform's message boxes have them.
TEST_F(MainWindowTest, StandardButtonsSpeakChinese) {
  // Comes before the box below is made, because a message box gives its standard buttons their
  // texts when it creates them.
  ASSERT_TRUE(LoadQtTranslation());
  EXPECT_TRUE(LoadQtTranslation());  // once is enough
  const struct {
    QMessageBox::StandardButton button;
    const char* text;
  } cases[] = {{QMessageBox::Ok, "确定"}, {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是"}, {QMessageBox::No, "否"}};
  QMessageBox box(QMessageBox::Question, U("关闭"), U("?"),
                  QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
  for (const auto& c : cases) EXPECT_EQ(ButtonText(box.button(c.button)->text()), U(c.text)) << c.text;
  Start();
  BoxAnswer answer;
  AnswerNextBox(QMessageBox::Cancel, &answer);
  QTest::mouseClick(Button("关闭按钮"), Qt::LeftButton);
  ASSERT_TRUE(answer.seen);
  QStringList shown = answer.buttons;
  // The order of the buttons depends on the platform's layout, so both lists are sorted and only
  // the words are compared.
  shown.sort();
  QStringList expected{U("确定"), U("取消")};
  expected.sort();
  EXPECT_EQ(shown, expected);
}

// Typing right after start goes into the search box.
TEST_F(MainWindowTest, KeyboardStartsInTheSearchBox) {
  Start();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  EXPECT_EQ(QApplication::focusWidget(), SearchBox());
  // The keys go to the native window and not to the box, so Qt itself has to pass them to the
  // widget with the focus. Sent to the box directly, they would arrive there whatever had the
  // focus.
  for (char c : std::string("qingyun")) QTest::keyClick(window_->windowHandle(), c);
  EXPECT_EQ(SearchBox()->text(), U("qingyun"));
}

// The visible columns are wider than the list: a horizontal scroll bar
// brings the last of them (更新时间) into view whole.
TEST_F(MainWindowTest, ResultListScrollsToColumnsThatDoNotFit) {
  Start();
  TypeAndEnter(U("pages7 青云"));
  ASSERT_GT(List()->topLevelItemCount(), 0);
  QScrollBar* bar = List()->horizontalScrollBar();
  ASSERT_TRUE(WaitFor([&] { return bar->isVisible(); }, 2000));
  QHeaderView* header = List()->header();
  // Column 4 is the last one with a width. Its right edge is its position in the viewport plus its
  // size, and at first that lies beyond the viewport.
  EXPECT_GT(header->sectionViewportPosition(4) + header->sectionSize(4), List()->viewport()->width());
  bar->setValue(bar->maximum());
  EXPECT_LE(header->sectionViewportPosition(4) + header->sectionSize(4), List()->viewport()->width());
  // Together with the check above this puts both edges inside the viewport; the right edge alone
  // would also pass if the column were scrolled out to the left.
  EXPECT_GE(header->sectionViewportPosition(4), 0);
}

TEST_F(MainWindowTest, CloseWhileReadingOnlyHides) {
  Start();
  // Never shown: that ReadingWindowInstance points to a window is enough for the close to hide the
  // main window.
  QWidget reading;
  ReadingWindowInstance = &reading;
  QTest::mouseClick(Button("关闭按钮"), Qt::LeftButton);  // no question: it would block here
  EXPECT_TRUE(MainWindowInstance);
  EXPECT_FALSE(window_->isVisible());
  // The widget is a local, so the global must let go of it before the body ends and the tear-down
  // runs. The checks above are EXPECTs, which do not leave the test early and skip this.
  ReadingWindowInstance = nullptr;
}

TEST_F(MainWindowTest, ABookWithoutChaptersShowsItsDateAlone) {
  Start();
  TypeAndEnter(U("books"));
  // Row 1 is the second book. visualItemRect gives viewport coordinates, so the click has to go to
  // the viewport too.
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                    List()->visualItemRect(List()->topLevelItem(1)).center());
  Settle();
  EXPECT_EQ(Find<QLineEdit>("编辑框_书名")->text(), U("no chapters"));
  EXPECT_EQ(Find<QLineEdit>("编辑框_最后更新")->text(), U("2024-05-02"));
  EXPECT_EQ(Find<QLineEdit>("编辑框_类型")->text(), U("玄幻"));
  EXPECT_EQ(Find<QPlainTextEdit>("编辑框_简介")->toPlainText(), U("    "));
  EXPECT_TRUE(Find<QLabel>("图片框_封面")->pixmap().isNull());  // the reply has no cover
  EXPECT_TRUE(Button("超级按钮_在线观看")->isEnabled());
}

TEST_F(MainWindowTest, ScreenshotAfterASearch) {
  Start();
  TypeAndEnter(U("pages7 青云"));
  // A point near the top left of the viewport, which begins below the header, so it falls on the
  // first row.
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, QPoint(20, 8));
  fs::create_directories(QV_TEST_OUTPUT);
  const QString path = QString::fromStdString((fs::path(QV_TEST_OUTPUT) / "main_window.png").string());
  ASSERT_TRUE(window_->grab().save(path));
  EXPECT_EQ(window_->grab().size(), QSize(635, 550));
}

// The program as a whole, from its entry to its end.
class ProgramTest : public MainWindowTest {
 protected:
  // Does not call the inherited tear-down: these tests never call Start, and RunProgram has
  // already ended the window it made. Only the folder is left to remove.
  void TearDown() override { fs::remove_all(dir_); }
};

TEST_F(ProgramTest, NoPluginTellsTheUserAndEnds) {
  // The only good library goes, and a text file with a library's name takes its place: a file in
  // the folder is not enough, it must load.
  fs::remove(dir_ / "plugins" / "FakeSite.dll");
  std::ofstream(dir_ / "plugins" / "broken.dll") << "not a library";
  BoxAnswer answer;
  // Set up before RunProgram, which shows the box and does not return until it is answered.
  AnswerNextBox(QMessageBox::Ok, &answer);
  EXPECT_EQ(RunProgram(), 0);
  ASSERT_TRUE(answer.seen);
  EXPECT_EQ(answer.icon, QMessageBox::Critical);
  EXPECT_EQ(answer.text, U("没有找到任何有效插件，请确认[软件目录\\plugins\\]下存在插件！\r\n\r\n[点击确认后退出软件]"));
  EXPECT_EQ(answer.buttons, QStringList{U("确定")});  // the button the text names
  EXPECT_TRUE(ProgramEnding());
  EXPECT_FALSE(MainWindowInstance);
  EXPECT_FALSE(fs::exists(dir_ / "config.ini"));
  std::vector<PluginInfo> list;
  EXPECT_EQ(Plugins.ListPlugins(list), 0);
}

// A request that ends within the exit routine's short wait is waited for,
// and the program then ends as it always does (a longer one would end the
// process from the exit routine, this test's process with it: the request
// is kept well inside that wait, so a late start on a busy machine still
// ends in time).
TEST_F(ProgramTest, ClosingDuringASearchWaitsForItAndEnds) {
  BoxAnswer answer;
  QElapsedTimer clock;
  // Set inside the callback and checked after RunProgram, so a callback that never ran fails the
  // test too.
  bool started = false;
  // Acts once the main window is up and the message loop runs.
  WhenReady([] { return MainWindowInstance && MainWindowInstance->isVisible(); }, [&] {
    // Looked up from MainWindowInstance, since the window comes from RunProgram and not from the
    // fixture's Start.
    auto* box = MainWindowInstance->findChild<QLineEdit*>(U("编辑框_搜索内容"));
    QTest::keyClicks(box, "slow500 late");
    // Started before Enter, so the time measured covers the whole of the request.
    clock.start();
    QTest::keyClick(box, Qt::Key_Return);
    // Shows that the search was in flight when the close was asked; without it the test could pass
    // by closing an idle program.
    started = SearchThread && SearchThread->Running();
    AnswerNextBox(QMessageBox::Ok, &answer);
    QTest::mouseClick(MainWindowInstance->findChild<FlatButton*>(U("关闭按钮")), Qt::LeftButton);
  });
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_TRUE(started);
  EXPECT_TRUE(answer.seen);
  EXPECT_EQ(RunningWorkerCount(), 0);
  // "slow500" holds the answer back for 500 ms, so a shorter run would mean that the program ended
  // without waiting for it.
  EXPECT_GE(clock.elapsed(), 500);  // it waited for the request in flight
  EXPECT_FALSE(MainWindowInstance);
}

}  // namespace
