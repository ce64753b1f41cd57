// The reading window's look and feel: the edge table, the [ReadWindows]
// settings, auto-scroll, transparency, pinning, the layout and the mouse
// moves and sizes, the theme. No site is asked: the window's list load of
// an empty address fails at once.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <unistd.h>

#include "app/colour_theme.h"
#include "app/controls.h"
#include "app/program.h"
#include "app/reading_window.h"
#include "app/window_openers.h"
#include "app/workers.h"
#include "window_test_support.h"
#include "../test_folder.h"

namespace {

// The three helpers share one edge number: ReadingEdgeAt turns a point into it, and
// ReadingEdgeCursor and ReadingEdgeSides turn it into a cursor and a set of sides. Number 0 means
// no edge, with the arrow cursor and no sides. A row that fails on the number only says nothing
// about the other two, as they are fed the expected number.
TEST(ReadingEdges, HitTestTable) {
  // The border is four pixels deep on each side: columns 0 to 3 and W - 4 to W - 1, here 631 to
  // 634. The cases sit on both sides of that limit. A point inside two borders counts as a corner,
  // so (W - 4, 3) is 3, while one row lower, at (W - 4, 4), it is the right edge alone.
  constexpr int W = 635, H = 653;
  struct Case {
    int x, y, edge;
    Qt::CursorShape cursor;
    Qt::Edges sides;
  } cases[] = {
      {0, 0, 1, Qt::SizeFDiagCursor, Qt::TopEdge | Qt::LeftEdge},
      {3, 3, 1, Qt::SizeFDiagCursor, Qt::TopEdge | Qt::LeftEdge},
      {W - 1, H - 1, 2, Qt::SizeFDiagCursor, Qt::BottomEdge | Qt::RightEdge},
      {W - 4, H - 4, 2, Qt::SizeFDiagCursor, Qt::BottomEdge | Qt::RightEdge},
      {W - 4, 3, 3, Qt::SizeBDiagCursor, Qt::TopEdge | Qt::RightEdge},
      {2, H - 2, 4, Qt::SizeBDiagCursor, Qt::BottomEdge | Qt::LeftEdge},
      {3, 300, 5, Qt::SizeHorCursor, Qt::LeftEdge},
      {W - 2, 300, 6, Qt::SizeHorCursor, Qt::RightEdge},  // 2 px inside the right edge
      {W - 4, 4, 6, Qt::SizeHorCursor, Qt::RightEdge},
      {300, 0, 7, Qt::SizeVerCursor, Qt::TopEdge},
      {4, 3, 7, Qt::SizeVerCursor, Qt::TopEdge},
      {300, H - 4, 8, Qt::SizeVerCursor, Qt::BottomEdge},
      {4, H - 5, 0, Qt::ArrowCursor, {}},
      {W - 5, 4, 0, Qt::ArrowCursor, {}},
      {300, 300, 0, Qt::ArrowCursor, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(ReadingEdgeAt(c.x, c.y, W, H), c.edge);
    EXPECT_EQ(ReadingEdgeCursor(c.edge), c.cursor);
    EXPECT_EQ(ReadingEdgeSides(c.edge), c.sides);
  }
}

// The rectangle is worked out from the one at the start of the drag and the whole distance moved,
// and the side opposite the dragged edge stays fixed. Edge 1 moved by (-20, -10) therefore shifts
// the origin to (80, 40) and grows the size to 655x663. A straight edge ignores the other axis, as
// edge 5 does with its 99.
TEST(ReadingEdges, ResizedGeometry) {
  const QRect start(100, 50, 635, 653);
  // The minimum limits the size first and the origin follows from it. Edge 7 moved down by 600
  // would leave 653 - 600 = 53 rows, so the height becomes 200 and the top 50 + 653 - 200 = 503.
  // Edge 4 likewise ends at left 100 + 635 - 420 = 315.
  const QSize minimum(420, 200);
  struct Case {
    int edge;
    QPoint delta;
    QRect want;
  } cases[] = {
      {2, {100, 50}, QRect(100, 50, 735, 703)},
      {1, {-20, -10}, QRect(80, 40, 655, 663)},
      {5, {30, 99}, QRect(130, 50, 605, 653)},
      {7, {99, 600}, QRect(100, 503, 635, 200)},   // held at the smallest height
      {4, {500, 0}, QRect(315, 50, 420, 653)},     // the right side stays put
      {6, {-1000, 0}, QRect(100, 50, 420, 653)},
      {0, {40, 40}, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    EXPECT_EQ(ResizedGeometry(start, c.edge, c.delta, minimum), c.want);
  }
}

// A stored opacity outside 0 to 255 means fully opaque, while one inside the range but too low is
// raised to the floor. So -1 gives 255, but 0 gives kLowestOpacity, and a window can't be restored
// invisible.
TEST(ReadingDisplay, OpacityFloorAndChapterText) {
  struct Case {
    int stored, opacity;
  } cases[] = {{-1, 255}, {256, 255}, {0, kLowestOpacity}, {50, kLowestOpacity},
               {51, 51},  {200, 200}, {255, 255}};
  for (const Case& c : cases) EXPECT_EQ(OpacityFromSetting(c.stored), c.opacity) << c.stored;
  // Each \r\n pair, lone \r and lone \n becomes exactly one \n. The pair has to count as one
  // break: the ending \n\r\n gives two line ends, where treating \r and \n separately would give
  // three.
  EXPECT_EQ(ChapterDisplayText(Gbk("第一行\r\n第二行\r第三行\n\r\n")), U("第一行\n第二行\n第三行\n\n"));
}

// One reading window over a config.ini of the test's choosing.
class ReadingDisplayTest : public ::testing::Test {
 protected:
  // The program directory and ConfigPath point into a fresh folder before a window exists, so no
  // test reads another's settings. The hue is reset because the theme is global and
  // TransparencyPinAndTheme leaves it at 90.
  void SetUp() override {
    dir_ = FreshTestFolder("qv_reading");
    SetProgramDirectory(dir_);
    CreateGlobals();
    ConfigPath = dir_ / "config.ini";
    SetThemeHue(0);
  }
  // The order matters: the window goes first, then the workers are stopped, and only then are the
  // globals released and the folder removed, so no running worker outlives what it may use. The
  // check on the workers is an EXPECT, so the rest of the cleanup runs even when it fails.
  void TearDown() override {
    Close();
    EXPECT_TRUE(StopAllWorkers(30s));
    ReleaseGlobals();
    fs::remove_all(dir_);
  }
  // Replaces the whole file. Binary mode keeps the \r\n endings and the GBK bytes exactly as
  // given, and the temporary stream is closed at the end of the statement, so an Open right after
  // it sees the full text.
  void WriteIni(const std::string& text) {
    std::ofstream(ConfigPath, std::ios::binary) << text;
  }
  // Reads the file afresh on each call, so a test sees what the window has written so far. A
  // missing file gives an empty string, in which no key is found.
  std::string Ini() {
    std::ifstream in(ConfigPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Returns with the window exposed and idle. The list load is waited for until no worker runs,
  // and the events it posted are then delivered, so a late result can't disturb the checks that
  // follow. The ASSERTs leave only this helper, not the calling test.
  void Open() {
    OpenReadingWindow();
    w_ = qobject_cast<ReadingWindow*>(ReadingWindowInstance.data());
    ASSERT_NE(w_, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w_));
    ASSERT_TRUE(WaitFor([] { return RunningWorkerCount() == 0; }));
    QCoreApplication::processEvents();
  }
  // Deleting through the instance pointer also covers a test that has already closed its window:
  // the pointer is then null and the delete does nothing. TearDown relies on this.
  void Close() {
    delete ReadingWindowInstance.data();
    w_ = nullptr;
  }
  // Finds a control of the window by object name and type. A wrong name or type is reported with
  // the name looked for, as a null pointer alone would not tell which control was meant.
  template <typename T>
  T* R(const char* name) {
    T* c = w_->findChild<T*>(U(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  ReadingBox* Box() { return R<ReadingBox>("阅读框"); }
  // Gives the colour in the form the settings use, with red in the lowest byte: QColor(0x12, 0x34,
  // 0x56) reads as 0x563412.
  int32_t TextColour() { return RefFromColour(Box()->palette().color(QPalette::Text)); }
  // The rectangle is relative to the control's parent, not to the window. That is why the chapter
  // list, which lies inside a frame, is expected at (1, 1).
  QRect Geo(const char* name) { return R<QWidget>(name)->geometry(); }
  // Sends a left drag through the control: press at `from` (control
  // coordinates), move by `by`, release.
  void Drag(QWidget* control, QPoint from, QPoint by) {
    // The hover comes before the press because the window works out ResizeEdge from mouse moves
    // without a button.
    QTest::mouseMove(control, from);
    QTest::mousePress(control, Qt::LeftButton, {}, from);
    // The move is built by hand so that it carries the left button as held, which makes it a drag
    // rather than a hover. Its global position is taken before the window reacts, while the
    // control is still where the press found it.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + by), control->mapToGlobal(QPointF(from + by)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the move before it returns, so the new geometry can be checked as soon as
    // Drag is done.
    QApplication::sendEvent(control, &move);
    QTest::mouseRelease(control, Qt::LeftButton, {}, from + by);
  }

  fs::path dir_;
  // Not owned here: the window belongs to ReadingWindowInstance, and this pointer is good only
  // between Open and Close.
  ReadingWindow* w_ = nullptr;
};

TEST_F(ReadingDisplayTest, RestoresTheSavedSettings) {
  const std::string defaults =
      "[ReadWindows]\r\nFont_name=" + Gbk("宋体") +
      "\r\nFont_size=12\r\nFont_color=0\r\nBackground_color=14613197\r\nFont_bold=false\r\n"
      "Font_italics=false\r\nFont_underline=false\r\nFont_delline=false\r\nleft_edge=0\r\n"
      "top_edge=0\r\nwidth=-1\r\nheight=-1\r\ntop=false\r\nRolling_speed=1000\r\nTransparency=255\r\n";
  // The switches are spelled in different ways on purpose. Both true and the Chinese word count as
  // on, but TRUE does not, so the expected effects lack the underline. Transparency=0 checks that
  // the opacity floor also holds for a value from the file.
  const std::string custom =
      "[ReadWindows]\r\nFont_name=" + Gbk("楷体") +
      "\r\nFont_size=20\r\nFont_color=255\r\nBackground_color=16777215\r\nFont_bold=true\r\n"
      "Font_italics=" + Gbk("真") + "\r\nFont_underline=TRUE\r\nFont_delline=true\r\nleft_edge=40\r\n"
      "top_edge=30\r\nwidth=700\r\nheight=500\r\ntop=" + Gbk("真") +
      "\r\nRolling_speed=50\r\nTransparency=0\r\n";
  struct Case {
    const char* name;
    std::string ini;  // "": no file
    Text face;
    int size, effects;
    int32_t text, background;
    QRect geometry;
    bool top;
    int period, slider;
  } cases[] = {
      {"defaults", defaults, Gbk("宋体"), 12, 0, 0, 0xDEFACD, QRect(0, 0, 635, 653), false, 1000, 255},
      {"custom", custom, Gbk("楷体"), 20, kEffectBold | kEffectItalic | kEffectStrikeout, 255,
       0xFFFFFF, QRect(40, 30, 700, 500), true, 50, kLowestOpacity},
      {"empty section", "[ReadWindows]\r\n", Gbk("宋体"), 12, 0, 0, 0xDEFACD, QRect(0, 0, 635, 653),
       false, 1000, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni(c.ini);
    // The period is global and outlives the window. Clearing it makes sure that the value checked
    // below came from this case's file and not from the case before.
    AutoScrollPeriod = 0;
    Open();
    EXPECT_EQ(w_->ReadingFont().Face, c.face);
    EXPECT_EQ(w_->ReadingFont().Size, c.size);
    EXPECT_EQ(w_->ReadingFont().Effects, c.effects);
    EXPECT_EQ(w_->ReadingFont().Colour, c.text);
    EXPECT_EQ(Box()->font().pointSize(), c.size);
    EXPECT_EQ(Box()->font().bold(), (c.effects & kEffectBold) != 0);
    EXPECT_EQ(Box()->font().strikeOut(), (c.effects & kEffectStrikeout) != 0);
    EXPECT_FALSE(Box()->font().underline());
    EXPECT_EQ(TextColour(), c.text);
    EXPECT_EQ(BackgroundColourOf(Box()), c.background) << "the saved colour wins over the theme";
    EXPECT_EQ(w_->geometry(), c.geometry);
    EXPECT_EQ(R<FlatButton>("置顶按钮")->isChecked(), c.top);
    // The button's state and the window flag are checked separately, since a restored tick alone
    // would not keep the window on top.
    EXPECT_EQ(w_->windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.top);
    EXPECT_TRUE(w_->isVisible());
    EXPECT_EQ(AutoScrollPeriod, c.period);
    EXPECT_EQ(R<QSlider>("多功能条_透明度")->value(), c.slider);
    EXPECT_DOUBLE_EQ(w_->windowOpacity(), c.slider / 255.0);
    // The face is kept as saved even where it is missing; the box shows
    // Chinese text in a face that has it.
    EXPECT_EQ(Box()->font().families().first(), FromGbk(c.face));
    EXPECT_TRUE(QFontDatabase::writingSystems(QFontInfo(Box()->font()).family())
                    .contains(QFontDatabase::SimplifiedChinese))
        << QFontInfo(Box()->font()).family().toStdString();
    // Opening must leave the saved face name alone, even when another font is used to draw the
    // text. The empty section has no such key, so there is nothing to compare.
    if (c.ini.find("Font_name") != std::string::npos) {
      EXPECT_NE(Ini().find("Font_name=" + c.face + "\r\n"), std::string::npos) << "not rewritten";
    }
    // The window reads its settings when it is created, and opening while one exists would reuse
    // it, so each case needs its own window.
    Close();
  }

  // Without the file nothing is restored and nothing about the font written.
  fs::remove(ConfigPath);
  // A missing file differs from an empty section: the section gives the default period of 1000,
  // while without a file the period keeps the 0 set here.
  AutoScrollPeriod = 0;
  Open();
  EXPECT_EQ(AutoScrollPeriod, 0);
  EXPECT_EQ(w_->size(), QSize(635, 653));
  EXPECT_DOUBLE_EQ(w_->windowOpacity(), 1.0);
  EXPECT_EQ(Ini().find("Font_name"), std::string::npos);
  // ...but the box shows the font of the defaults, as after a restart.
  EXPECT_EQ(Box()->font().families().first(), U("宋体"));
  EXPECT_EQ(Box()->font().pointSize(), 12);
}

// A stored place is kept as long as the title bar can be reached, and otherwise moved just far
// enough. At left 40000 the window goes to 800 - 635 = 165, and at top 40000 to 800 - 653 = 147.
// At left 760 with width 600 it goes to 200 and keeps its top of 50. Extreme integers must not
// wrap around during these sums.
TEST_F(ReadingDisplayTest, ARestoredWindowStaysOnScreenAndInRange) {
  // The offscreen platform's one screen; the window's smallest size is
  // 420x200, its form 635x653.
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
  const std::string big = std::to_string(INT_MAX), small = std::to_string(INT_MIN);
  struct Case {
    const char* what;
    std::string left, top, width, height;  // "": the key is missing
    QRect geometry;
  } cases[] = {
      {"wholly on the screen, as stored", "40", "30", "700", "500", QRect(40, 30, 700, 500)},
      {"partly off, the title bar in reach, as stored", "-300", "100", "500", "400", QRect(-300, 100, 500, 400)},
      {"larger than the screen", "10", "10", "100000", "100000", QRect(0, 0, 800, 800)},
      {"edges whose arithmetic overflows", big, big, "", "", QRect(0, 0, 635, 653)},
      {"a size whose arithmetic overflows", "5", "5", big, big, QRect(0, 0, 800, 800)},
      {"edges far below the screen", small, small, "", "", QRect(0, 0, 635, 653)},
      {"far past the screen's corner", "40000", "40000", "", "", QRect(165, 147, 635, 653)},
      {"on a screen no longer attached", "1500", "200", "600", "400", QRect(200, 200, 600, 400)},
      {"the title bar above the screen", "100", "-10", "600", "400", QRect(100, 0, 600, 400)},
      {"only the title buttons on the screen", "760", "50", "600", "400", QRect(200, 50, 600, 400)},
      {"no size", "0", "0", "0", "0", QRect(0, 0, 420, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string ini = "[ReadWindows]\r\n";
    // An empty value leaves the key out, which is not the same as a stored 0: without a width and
    // height the window takes its form size of 635x653, while 0 is raised to the minimum of
    // 420x200.
    for (const auto& [key, value] : {std::pair{"left_edge", c.left}, std::pair{"top_edge", c.top},
                                     std::pair{"width", c.width}, std::pair{"height", c.height}})
      if (!value.empty()) ini += std::string(key) + "=" + value + "\r\n";
    WriteIni(ini);
    Open();
    EXPECT_EQ(w_->geometry(), c.geometry);
    // What is written back is where the window is, so the next start is
    // no different.
    const QRect g = c.geometry;
    // Each line is searched together with the line breaks around it. Without them width=600 would
    // also be found inside width=6000, and top=... inside a longer key.
    for (const std::string& line : {"left_edge=" + std::to_string(g.x()), "top_edge=" + std::to_string(g.y()),
                                   "width=" + std::to_string(g.width()), "height=" + std::to_string(g.height())})
      EXPECT_NE(Ini().find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << Ini();
    Close();
  }
}

TEST_F(ReadingDisplayTest, EveryKeyIsWrittenAndReadBack) {
  Open();
  // The font dialog: a face, a size, bold and underline.
  const QString face = QStringLiteral("DejaVu Serif");
  // The answer has to be set up before the menu action is triggered: the dialog is modal, so
  // trigger() returns only once it has been closed. The same holds for each dialog below.
  WhenReady([] { return qobject_cast<QFontDialog*>(QApplication::activeModalWidget()) != nullptr; },
            [face] {
              auto* d = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
              QFont f(face);
              f.setPointSize(15);
              f.setBold(true);
              f.setUnderline(true);
              d->setCurrentFont(f);
              d->accept();
            });
  w_->MenuAction("设置字体")->trigger();
  // The colour is captured by value because the inner function runs later, from the dialog's own
  // event loop.
  auto answerColour = [](QColor colour) {
    WhenReady([] { return qobject_cast<QColorDialog*>(QApplication::activeModalWidget()) != nullptr; },
              [colour] {
                auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
                d->setCurrentColor(colour);
                d->accept();
              });
  };
  // The file holds colours as decimal numbers with red lowest. 0x12, 0x34, 0x56 becomes 0x563412,
  // which is 5649426, and the background below becomes 0xD0E0F0, which is 13689072.
  answerColour(QColor(0x12, 0x34, 0x56));
  w_->MenuAction("设置字体颜色")->trigger();
  answerColour(QColor(0xF0, 0xE0, 0xD0));
  w_->MenuAction("设置背景颜色")->trigger();
  WhenReady([] { return qobject_cast<QInputDialog*>(QApplication::activeModalWidget()) != nullptr; },
            [] {
              auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
              EXPECT_EQ(d->windowTitle(), U("自动滚动"));
              EXPECT_EQ(d->labelText(), U("请输入一个整数，速度是多少毫秒滚动一行。 1秒 = 1000毫秒"));
              d->setIntValue(75);
              d->accept();
            });
  w_->MenuAction("设置自动滚动速度")->trigger();
  QTest::mouseClick(R<FlatButton>("置顶按钮"), Qt::LeftButton);
  R<QSlider>("多功能条_透明度")->setValue(180);
  w_->move(50, 60);
  w_->resize(700, 500);
  // Lets the move and the resize reach the window, which writes the new geometry in response,
  // before the file is read.
  QCoreApplication::processEvents();

  // The file is read while the window is still open, so this checks that each change is written
  // when it is made and not only on closing.
  const std::string ini = Ini();
  for (const std::string line :
       {"Font_name=DejaVu Serif", "Font_size=15", "Font_bold=true", "Font_italics=false",
        "Font_underline=true", "Font_delline=false", "Font_color=5649426", "Background_color=13689072",
        "Rolling_speed=75", "top=true", "Transparency=180", "left_edge=50", "top_edge=60",
        "width=700", "height=500"})
    EXPECT_NE(ini.find("\r\n" + line + "\r\n"), std::string::npos) << line;
  EXPECT_EQ(AutoScrollPeriod, 75);
  EXPECT_EQ(TextColour(), 0x563412);
  Close();

  // A name in Chinese is kept byte for byte as GBK.
  std::string withChinese = Ini();
  // 12 is the length of the old name in bytes. Only the name is exchanged, so the second opening
  // has to restore all the other values from what the first one wrote.
  withChinese.replace(withChinese.find("DejaVu Serif"), 12, Gbk("文泉驿微米黑"));
  WriteIni(withChinese);
  AutoScrollPeriod = 0;
  Open();
  EXPECT_EQ(w_->ReadingFont().Face, Gbk("文泉驿微米黑"));
  EXPECT_EQ(w_->ReadingFont().Size, 15);
  EXPECT_EQ(w_->ReadingFont().Effects, kEffectBold | kEffectUnderline);
  EXPECT_EQ(TextColour(), 0x563412);
  EXPECT_EQ(BackgroundColourOf(Box()), 0xD0E0F0);
  EXPECT_EQ(AutoScrollPeriod, 75);
  EXPECT_TRUE(R<FlatButton>("置顶按钮")->isChecked());
  EXPECT_EQ(R<QSlider>("多功能条_透明度")->value(), 180);
  EXPECT_EQ(w_->geometry(), QRect(50, 60, 700, 500));
  EXPECT_NE(Ini().find("Font_name=" + Gbk("文泉驿微米黑") + "\r\n"), std::string::npos);
}

TEST_F(ReadingDisplayTest, RightClickInTheBoxPopsUpTheMenu) {
  Open();
  QStringList items;
  // Separators have no text to compare, so they become a dash. The list then checks the grouping
  // as well as the order.
  for (QAction* a : w_->ReadingMenu()->actions()) items << (a->isSeparator() ? U("-") : a->text());
  EXPECT_EQ(items, QStringList({U("设置字体"), U("设置字体颜色"), U("设置背景颜色"), U("设置透明度"), U("-"),
                                U("设置自动滚动速度"), U("自动滚动"), U("-"), U("上一章"), U("下一章"),
                                U("收藏"), U("下载本书"), U("-"), U("复制全文")}));
  for (const char* tick : {"设置透明度", "自动滚动", "收藏"}) EXPECT_TRUE(w_->MenuAction(tick)->isCheckable());
  // The click goes to the viewport because a scrolling control receives its mouse events there,
  // not on its outer frame.
  QTest::mouseClick(Box()->viewport(), Qt::RightButton, {}, QPoint(100, 100));
  ASSERT_TRUE(WaitFor([this] { return w_->ReadingMenu()->isVisible(); }));
  EXPECT_NEAR(w_->ReadingMenu()->pos().x(), Box()->viewport()->mapToGlobal(QPoint(100, 100)).x(), 2);
  // The popup is closed here so that it is not still holding the mouse when the window is
  // destroyed.
  w_->ReadingMenu()->hide();
}

TEST_F(ReadingDisplayTest, ColourChangesKeepTheRest) {
  WriteIni("[ReadWindows]\r\nFont_size=14\r\nFont_italics=true\r\nFont_color=255\r\n");
  Open();
  // Both colours read the same with red or blue in the lowest byte, so this test does not depend
  // on the byte order.
  const int32_t colour = 0x00FF00, background = 0x202020;
  // A null argument means keep the current value. Passing only the text colour must leave the size
  // of 14 and the italics from the file, and the background call below must in turn leave the new
  // text colour.
  w_->ApplyReadingFont(false, nullptr, nullptr, &colour);
  EXPECT_EQ(w_->ReadingFont().Size, 14);
  EXPECT_EQ(w_->ReadingFont().Effects, kEffectItalic);
  EXPECT_TRUE(Box()->font().italic());
  EXPECT_EQ(TextColour(), colour);
  w_->ApplyReadingFont(false, nullptr, nullptr, nullptr, &background);
  EXPECT_EQ(TextColour(), colour);
  EXPECT_EQ(BackgroundColourOf(Box()), background);
  EXPECT_EQ(Box()->font().pointSize(), 14);
  // A cancelled colour dialog changes and writes nothing.
  WhenReady([] { return qobject_cast<QColorDialog*>(QApplication::activeModalWidget()) != nullptr; },
            [] { QApplication::activeModalWidget()->close(); });
  // The whole file is compared, so a cancelled dialog may not even rewrite another key with a
  // different value. The copy is taken before the trigger, which blocks until the dialog is
  // closed.
  const std::string before = Ini();
  w_->MenuAction("设置字体颜色")->trigger();
  EXPECT_EQ(TextColour(), colour);
  EXPECT_EQ(Ini(), before);
}

TEST_F(ReadingDisplayTest, AutoScrollFollowsThePeriodAndStopsAtTheEnd) {
  // The low height makes the 60 lines overflow the box, so there is something to scroll. The
  // period of 0 is the case tested first.
  WriteIni("[ReadWindows]\r\nRolling_speed=0\r\nheight=300\r\n");
  Open();
  QString text;
  for (int i = 1; i <= 60; ++i) text += QString::number(i) + U(" 行\r\n");
  Box()->ShowChapterText(ToGbk(text));
  QScrollBar* bar = Box()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 20);
  auto* timer = w_->findChild<QTimer*>(U("时钟1"));
  ASSERT_NE(timer, nullptr);
  QAction* autoScroll = w_->MenuAction("自动滚动");

  // With no period the tick shows but nothing scrolls.
  autoScroll->trigger();
  EXPECT_TRUE(autoScroll->isChecked());
  EXPECT_FALSE(timer->isActive());
  QTest::qWait(50);
  EXPECT_EQ(bar->value(), 0);
  // Triggering flips the tick, so this switches auto-scroll off again. Without it the next trigger
  // would switch off instead of starting the timer with the new period.
  autoScroll->trigger();

  AutoScrollPeriod = 5;
  autoScroll->trigger();
  ASSERT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 5);
  ASSERT_TRUE(WaitFor([bar] { return bar->value() >= 3; }));
  // Each tick is one line: the box reaches its end and stays there.
  ASSERT_TRUE(WaitFor([bar] { return bar->value() == bar->maximum(); }));
  // Waits for several more ticks of 5 ms to show that scrolling past the end neither wraps to the
  // top nor moves the bar.
  QTest::qWait(40);
  EXPECT_EQ(bar->value(), bar->maximum());
  autoScroll->trigger();
  EXPECT_FALSE(timer->isActive());

  // A new speed waits for the next switch on.
  AutoScrollPeriod = 40;
  // The timer takes the period at the moment it is switched on. Changing the global to 80
  // afterwards leaves the running interval at 40.
  autoScroll->trigger();
  AutoScrollPeriod = 80;
  EXPECT_EQ(timer->interval(), 40);
}

TEST_F(ReadingDisplayTest, LayoutFollowsTheSize) {
  Open();
  struct Case {
    int w, h;
  } cases[] = {{635, 653}, {800, 500}, {420, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    w_->resize(c.w, c.h);
    QCoreApplication::processEvents();
    // The controls must meet without gaps. At a width of 635 the box covers columns 1 to 303, the
    // collapse button starts at 304 and reaches 16 pixels over the list's frame, which starts at
    // 320. In height the box starts at 25 and ends where the status line begins, as 25 + H - 46 =
    // H - 21.
    const int W = c.w, H = c.h;
    EXPECT_EQ(Geo("外形框_主框"), QRect(0, 0, W, H));
    EXPECT_EQ(Geo("标签_标题").width(), W - 2);
    EXPECT_EQ(Geo("外形框_顶边线条").width(), W - 2);
    EXPECT_EQ(Geo("标签_状态"), QRect(1, H - 21, W - 2, 20));
    EXPECT_EQ(Geo("关闭按钮").x(), W - 23);
    EXPECT_EQ(Geo("最小化按钮").x(), W - 46);
    EXPECT_EQ(Geo("置顶按钮").x(), W - 69);
    EXPECT_EQ(Geo("主窗口按钮").x(), W - 92);
    EXPECT_EQ(Geo("外形框_超级列表框"), QRect(W - 315, 24, 314, H - 46));
    EXPECT_EQ(Geo("超级列表框"), QRect(1, 1, 313, H - 48));
    EXPECT_EQ(Geo("图形按钮_收缩"), QRect(W - 331, (H - 46) / 2 - 16, 32, 32));
    // The box ends where the collapse button begins, so no line hides
    // under the list and the button covers none of the box's scroll bar.
    EXPECT_EQ(Geo("阅读框"), QRect(1, 25, W - 332, H - 46));
    EXPECT_EQ(Geo("外形框_透明度设置").topLeft(), QPoint((W - 352) / 2, (H - 40) / 2));
    EXPECT_NE(Ini().find("\r\nwidth=" + std::to_string(W) + "\r\n"), std::string::npos);
    EXPECT_NE(Ini().find("\r\nheight=" + std::to_string(H) + "\r\n"), std::string::npos);
  }
  // With the list hidden the box spans the window up to the button, whose
  // left half shows at the right edge.
  w_->resize(700, 500);
  // With the list hidden the button moves to 700 - 17 = 683 and the box widens to 682, so from
  // column 1 it again ends just before the button.
  QTest::mouseClick(R<QAbstractButton>("图形按钮_收缩"), Qt::LeftButton);
  EXPECT_FALSE(R<QWidget>("外形框_超级列表框")->isVisible());
  EXPECT_EQ(Geo("阅读框"), QRect(1, 25, 682, 454));
  EXPECT_EQ(Geo("图形按钮_收缩").x(), 700 - 17);
  // The click names a point because only the button's first 17 columns are still inside the
  // window; (8, 16) lies well within them.
  QTest::mouseClick(R<QAbstractButton>("图形按钮_收缩"), Qt::LeftButton, {}, QPoint(8, 16));
  EXPECT_TRUE(R<QWidget>("外形框_超级列表框")->isVisible());
  EXPECT_EQ(Geo("阅读框").width(), 700 - 332);
}

TEST_F(ReadingDisplayTest, TheMouseMovesAndSizesTheWindow) {
  Open();
  w_->move(100, 100);
  QCoreApplication::processEvents();
  const QRect start = w_->geometry();

  // The bottom-right corner, over the status line.
  auto* status = R<QLabel>("标签_状态");
  // Two pixels short of the label's size is still inside the window's four-pixel border on both
  // axes, although the label itself starts one pixel in from the window's left.
  const QPoint corner(status->width() - 2, status->height() - 2);
  QTest::mouseMove(status, corner);
  EXPECT_EQ(ResizeEdge, 2);
  EXPECT_EQ(status->cursor().shape(), Qt::SizeFDiagCursor);
  Drag(status, corner, QPoint(120, 60));
  EXPECT_EQ(w_->geometry(), QRect(start.topLeft(), start.size() + QSize(120, 60)));
  EXPECT_EQ(Geo("标签_状态").y(), w_->height() - 21);
  EXPECT_EQ(Geo("关闭按钮").x(), w_->width() - 23);

  // 2 pixels inside the right edge, over the chapter list.
  QWidget* list = R<QTreeWidget>("超级列表框")->viewport();
  // The point is chosen in window coordinates, where the border is defined, and then converted to
  // those of the list, which receives the event.
  const QPoint right = list->mapFrom(w_, QPoint(w_->width() - 3, 300));
  QTest::mouseMove(list, right);
  EXPECT_EQ(ResizeEdge, 6);
  EXPECT_EQ(list->cursor().shape(), Qt::SizeHorCursor);
  const QRect before = w_->geometry();
  // The 30 pixels downwards must have no effect, because the right edge changes the width only.
  Drag(list, right, QPoint(-50, 30));
  EXPECT_EQ(w_->geometry(), QRect(before.topLeft(), before.size() - QSize(50, 0)));

  // Inside the label, away from its edges, the title moves the window.
  auto* title = R<QLabel>("标签_标题");
  const QRect sized = w_->geometry();
  QTest::mouseMove(title, QPoint(200, 12));
  EXPECT_EQ(ResizeEdge, 0);
  Drag(title, QPoint(200, 12), QPoint(30, 20));
  EXPECT_EQ(w_->geometry(), sized.translated(30, 20));
  EXPECT_NE(Ini().find("\r\nleft_edge=" + std::to_string(w_->x()) + "\r\n"), std::string::npos);
  // ...but not 5 pixels from its left.
  Drag(title, QPoint(5, 12), QPoint(30, 20));
  EXPECT_EQ(w_->geometry(), sized.translated(30, 20));
}

TEST_F(ReadingDisplayTest, TransparencyPinAndTheme) {
  Open();
  QAction* transparency = w_->MenuAction("设置透明度");
  transparency->trigger();
  EXPECT_TRUE(R<QWidget>("外形框_透明度设置")->isVisible());
  auto* slider = R<QSlider>("多功能条_透明度");
  // The slider's own minimum stops the value, so the file and the window opacity receive the floor
  // and never the 0.
  slider->setValue(0);
  EXPECT_EQ(slider->value(), kLowestOpacity);
  EXPECT_DOUBLE_EQ(w_->windowOpacity(), kLowestOpacity / 255.0);
  EXPECT_NE(Ini().find("\r\nTransparency=" + std::to_string(kLowestOpacity) + "\r\n"),
            std::string::npos);
  transparency->trigger();
  EXPECT_FALSE(R<QWidget>("外形框_透明度设置")->isVisible());

  QTest::mouseClick(R<FlatButton>("置顶按钮"), Qt::LeftButton);
  EXPECT_TRUE(w_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // Qt hides a window when its flags change, so the window has to be shown again after pinning.
  EXPECT_TRUE(w_->isVisible());
  QTest::mouseClick(R<FlatButton>("置顶按钮"), Qt::LeftButton);
  EXPECT_FALSE(w_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_NE(Ini().find("\r\ntop=false\r\n"), std::string::npos);

  // Two hue changes: the second colours everything, the collapse button's
  // pictures from the form's, not from the first change's.
  SetThemeHue(40);
  SetThemeHue(90);
  EXPECT_EQ(R<FrameBox>("外形框_主框")->LineColour(), Theme.LineColour);
  EXPECT_EQ(R<FrameBox>("外形框_超级列表框")->BackgroundColour(), Theme.BackgroundColour);
  EXPECT_EQ(BackgroundColourOf(Box()), Theme.BackgroundColour);
  EXPECT_EQ(BackgroundColourOf(R<QLabel>("标签_标题")), Theme.TitleBarColour);
  EXPECT_EQ(BackgroundColourOf(R<QLabel>("标签_状态")), Theme.TitleBarColour);
  EXPECT_EQ(R<FlatButton>("关闭按钮")->NormalBackground(), Theme.TitleBarColour);
  EXPECT_EQ(R<FlatButton>("主窗口按钮")->HotBackground(), Theme.HotColour);
  const QImage collapse = R<QWidget>("图形按钮_收缩")->grab().toImage();
  // The expected colour is the original one shifted once by 90. Shifting the pictures left by the
  // first change would add up to 40 + 90 = 130 instead.
  EXPECT_EQ(RefFromColour(collapse.pixelColor(6, 16)), ShiftColourHls(0xBAF497, 90, 0, 0));
  EXPECT_EQ(RefFromColour(collapse.pixelColor(0, 0)), ShiftColourHls(0xDEFACD, 90, 0, 0));
}

}  // namespace
