// The reading window on a real X server with a window manager (a private
// Xvfb with openbox and xcompmgr), driven by the real pointer: a chapter
// from the local sites with its list; resizing from the edges and moving by
// the title, which the window manager carries out; the windows opened over
// a pinned reading window; the main window brought back from minimised.
// Screenshots of the screen go to tests/output. Skipped where Xvfb,
// openbox, xcompmgr, xprop or libXtst is missing.
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSlider>

#include "app/reading_window.h"
#include "books/bookshelf.h"
#include "kit/window_shadow.h"
#include "../x11_desktop.h"
#include "sites_window_support.h"

namespace {

X11Desktop& kDesktop = X11Desktop::Get({.tools = {"xprop"}});

const Text kBook = "https://www.tanglebrook.example/book/1001/";    // 12 chapters
const Text kLongBook = "https://www.tanglebrook.example/book/1006/";  // 25 chapters

QPoint CentreOf(const QWidget* w) { return kDesktop.CentreOf(w); }

class ReadingWindowX11Test : public SitesWindowTest {
 protected:
  void SetUp() override {
    if (!kDesktop.Ready()) GTEST_SKIP() << kDesktop.WhyNot();
    SitesWindowTest::SetUp();
  }
  void TearDown() override {
    if (kDesktop.Ready()) SitesWindowTest::TearDown();
  }

  // Starts the program with these [ReadWindows] settings, puts the main
  // window at the right of the screen and opens the reading window on a
  // book, as the main window does; returns once the chapter shows.
  void OpenReading(const std::string& readWindows, const Text& url, int chapter) {
    std::ofstream(dir_ / "config.ini", std::ios::binary) << "[ReadWindows]\r\n" << readWindows;
    Start();
    window_->move(620, 300);
    ShelfEntry entry;
    entry.Url = url;
    entry.ChapterIndex = chapter;
    reading_ = qobject_cast<ReadingWindow*>(OpenReadingOn(std::move(entry)));
    ASSERT_NE(reading_, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reading_));
    ASSERT_TRUE(WaitFor([this] { return Status(reading_).endsWith(U(" 加载完成")); }))
        << Status(reading_).toStdString();
  }

  template <typename T = QWidget>
  T* R(const char* name) {
    return FindIn<T>(reading_, name);
  }
  QTreeWidget* Chapters() { return R<QTreeWidget>("超级列表框"); }
  static QString Status(QWidget* w) { return FindIn<QLabel>(w, "标签_状态")->text(); }
  static bool Pinned(const QWidget* w) {
    return X11Desktop::Property(w, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos;
  }
  static void Shot(const char* name) {
    fs::create_directories(QV_TEST_OUTPUT);
    EXPECT_TRUE(X11Desktop::Screen().save(QString::fromStdString((fs::path(QV_TEST_OUTPUT) / name).string())));
  }
  // Drags with the real pointer until the window has the size asked for.
  bool DragTo(QPoint from, QPoint by, QSize size) {
    return kDesktop.Drag(from, from + by, [&] {
      return std::abs(reading_->width() - size.width()) <= 2 &&
             std::abs(reading_->height() - size.height()) <= 2;
    });
  }

  ReadingWindow* reading_ = nullptr;
};

TEST_F(ReadingWindowX11Test, AChapterThenAResizeAndAMoveByTheWindowManager) {
  OpenReading("left_edge=120\r\ntop_edge=80\r\n", kBook, 3);
  EXPECT_EQ(Chapters()->topLevelItemCount(), 12);
  QTest::qWait(300);
  Shot("reading_window.png");

  // The bottom-right corner: the window manager sizes.
  const QRect before = kDesktop.ScreenRect(reading_);
  const QPoint corner = before.bottomRight() - QPoint(1, 1);
  kDesktop.MoveTo(corner);
  EXPECT_TRUE(WaitFor([] { return ResizeEdge == 2; }));
  EXPECT_TRUE(DragTo(corner, QPoint(160, 110), before.size() + QSize(160, 110)));
  EXPECT_NEAR(reading_->width(), before.width() + 160, 4);
  EXPECT_NEAR(reading_->height(), before.height() + 110, 4);
  EXPECT_EQ(kDesktop.ServerPosition(reading_), before.topLeft());
  EXPECT_EQ(R("标签_状态")->geometry().y(), reading_->height() - 21);
  QTest::qWait(300);
  Shot("reading_window_resized.png");

  // The title label moves the window.
  const QPoint grip = kDesktop.ScreenPoint(reading_, QPoint(200, 12));
  const QPoint start = reading_->pos();
  const QPoint origin = kDesktop.ServerPosition(reading_);
  EXPECT_TRUE(kDesktop.Drag(grip, grip + QPoint(-70, 50), [&] {
    return (kDesktop.ServerPosition(reading_) - origin - QPoint(-70, 50)).manhattanLength() <= 2;
  }));
  ASSERT_TRUE(WaitFor([&] { return reading_->pos() != start; }));
  EXPECT_NEAR(reading_->x(), start.x() - 70, 4);
  EXPECT_NEAR(reading_->y(), start.y() + 50, 4);

  // Pinned on top is a state the window manager keeps (_NET_WM_STATE_ABOVE).
  kDesktop.Click(CentreOf(R("置顶按钮")));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(reading_));
  EXPECT_TRUE(WaitFor([&] { return Pinned(reading_); }))
      << X11Desktop::Property(reading_, "_NET_WM_STATE");
  kDesktop.Click(CentreOf(R("置顶按钮")));
  EXPECT_TRUE(WaitFor([&] { return !Pinned(reading_); }));

  // Transparency shows where the compositor blends the window with what
  // lies under it.
  const QPoint inside = kDesktop.ScreenPoint(reading_, QPoint(60, reading_->height() - 60));
  // The reading box's own light green, once the window is back on screen.
  QColor opaque;
  ASSERT_TRUE(WaitFor([&] {
    opaque = X11Desktop::Screen().pixelColor(inside);
    return opaque.green() > 200;
  }));
  R<QSlider>("多功能条_透明度")->setValue(110);
  QColor seen;
  ASSERT_TRUE(WaitFor([&] {
    seen = X11Desktop::Screen().pixelColor(inside);
    return seen != opaque;
  }));
  EXPECT_LT(seen.green(), opaque.green());
  Shot("reading_window_translucent.png");
}

// The 4-pixel band of the right edge sizes the window wherever the pointer
// meets it: over the chapter list's scroll bar and header, and with the list
// collapsed, over the collapse button and beside it.
TEST_F(ReadingWindowX11Test, TheRightEdgeSizesOverTheListAndTheCollapseButton) {
  // A short window, so the 25 chapters need the list's scroll bar.
  OpenReading("left_edge=40\r\ntop_edge=40\r\nheight=360\r\n", kLongBook, 1);
  auto* collapse = R<QAbstractButton>("图形按钮_收缩");
  QScrollBar* listBar = Chapters()->verticalScrollBar();
  ASSERT_TRUE(listBar->isVisible());
  struct Case {
    const char* name;
    bool listShown;
    std::function<int()> y;  // in the window
  } cases[] = {
      {"list_scroll_bar", true, [&] { return listBar->mapTo(reading_, listBar->rect().center()).y(); }},
      {"list_header", true,
       [&] { return Chapters()->header()->mapTo(reading_, QPoint(0, Chapters()->header()->height() / 2)).y(); }},
      {"collapse_button", false, [&] { return collapse->mapTo(reading_, collapse->rect().center()).y(); }},
      {"beside_the_box", false, [&] { return 60; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (collapse->isChecked() != c.listShown) collapse->click();
    QTest::qWait(200);
    const QRect before = kDesktop.ScreenRect(reading_);
    // 2 pixels inside the right edge.
    const QPoint at = kDesktop.ScreenPoint(reading_, QPoint(reading_->width() - 3, c.y()));
    kDesktop.MoveTo(at);
    EXPECT_TRUE(WaitFor([] { return ResizeEdge == 6; })) << ResizeEdge;
    Shot((std::string("reading_window_edge_") + c.name + ".png").c_str());
    EXPECT_TRUE(DragTo(at, QPoint(90, 0), before.size() + QSize(90, 0)));
    EXPECT_EQ(kDesktop.ServerPosition(reading_), before.topLeft());
    EXPECT_EQ(collapse->isChecked(), c.listShown) << "the press went to the button";
    EXPECT_EQ(listBar->value(), 0) << "the press went to the scroll bar";
  }
}

// A modal window opened while a window is pinned on top opens above it and
// answers: the download window from the pinned reading window's menu, and
// the about window from the main window while the pinned reading window
// lies where it opens.
TEST_F(ReadingWindowX11Test, ModalWindowsOpenAboveAPinnedReadingWindow) {
  OpenReading("left_edge=30\r\ntop_edge=30\r\ntop=true\r\n", kBook, 1);
  ASSERT_TRUE(WaitFor([&] { return Pinned(reading_); }));

  // 下载本书 from the reading box's menu.
  kDesktop.Click(kDesktop.ScreenPoint(reading_, QPoint(150, 150)), 3);
  QMenu* menu = reading_->ReadingMenu();
  ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }));
  kDesktop.Click(kDesktop.ScreenPoint(menu, menu->actionGeometry(reading_->MenuAction("下载本书")).center()));
  ASSERT_TRUE(WaitFor([] { return DownloadWindowInstance && DownloadWindowInstance->isVisible(); }));
  QWidget* download = DownloadWindowInstance.data();
  double share = 0;
  EXPECT_TRUE(WaitFor([&] { return (share = kDesktop.ShownShare(download)) > 0.9; })) << share;
  Shot("download_window_over_pinned_reading_window.png");
  auto* threads = FindIn<QLineEdit>(download, "编辑框_下载线程数");
  kDesktop.Click(CentreOf(threads));
  EXPECT_TRUE(WaitFor([threads] { return QApplication::focusWidget() == threads; }));
  delete download;

  // 关于&设置 opens its modal window inside this click; it is looked at
  // and closed from the message loop that runs it.
  std::optional<double> aboutShare;
  bool aboutAnswered = false;
  auto about = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("AboutWindow") && w->isVisible()) return w;
    return static_cast<QWidget*>(nullptr);
  };
  WhenReady([&] { return about() != nullptr; }, [&] {
    QWidget* w = about();
    EXPECT_TRUE(kDesktop.ScreenRect(w).intersects(kDesktop.ScreenRect(reading_))) << "the test wants them to overlap";
    double seen = 0;
    WaitFor([&] { return (seen = kDesktop.ShownShare(w)) > 0.9; });
    aboutShare = seen;
    Shot("about_window_over_pinned_reading_window.png");
    auto* notes = FindIn<QWidget>(w, "编辑框_说明");
    kDesktop.Click(CentreOf(notes));
    aboutAnswered = WaitFor([notes] { return QApplication::focusWidget() == notes; });
    kDesktop.Click(CentreOf(FindIn<QWidget>(w, "关闭按钮")));
    // A window that did not answer is closed all the same, so the test ends.
    if (!WaitFor([&] { return about() == nullptr; })) w->close();
  });
  kDesktop.Click(CentreOf(Find<QWidget>("关于按钮")));
  ASSERT_TRUE(aboutShare.has_value()) << "no about window";
  EXPECT_GT(*aboutShare, 0.9);
  EXPECT_TRUE(aboutAnswered);
}

// Question boxes open above a pinned reading window and take a real click:
// 下载完成 of a download started from the pinned window (a box that once had
// no owner), and the 删除记录 question of the main window's bin while the
// pinned window covers the main window. Both are modal: hidden, they would
// leave no window that answers.
TEST_F(ReadingWindowX11Test, QuestionBoxesOpenAboveAPinnedReadingWindow) {
  OpenReading("left_edge=300\r\ntop_edge=200\r\nwidth=900\r\nheight=700\r\ntop=true\r\n", kBook, 1);
  ASSERT_TRUE(WaitFor([&] { return Pinned(reading_); }));
  ASSERT_TRUE(kDesktop.ScreenRect(reading_).contains(kDesktop.CentreOf(window_)))
      << "the test wants the pinned window over the main window's middle";

  // Looks at the box once it is up, from the loop that runs it, and
  // answers it with the real pointer; a box that does not take the click is
  // answered all the same, so the test goes on.
  struct Seen {
    double share = 0;
    bool overPinned = false, answered = false, handled = false;
  };
  auto answerWith = [&](const char* name, QMessageBox::StandardButton button, const char* shot, Seen* seen) {
    auto box = [name] {
      auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      return b && b->objectName() == QLatin1String(name) && b->isVisible() ? b : nullptr;
    };
    WhenReady([box] { return box() != nullptr; }, [this, box, button, shot, seen] {
      QMessageBox* b = box();
      WaitFor([&] { return (seen->share = kDesktop.ShownShare(b)) > 0.9; });
      seen->overPinned = kDesktop.ScreenRect(b).intersects(kDesktop.ScreenRect(reading_));
      Shot(shot);
      kDesktop.Click(CentreOf(b->button(button)));
      seen->answered = WaitFor([&] { return box() == nullptr; });
      if (!seen->answered) b->button(button)->click();
      seen->handled = true;
    });
  };

  // 下载完成, from a download opened on the pinned window's menu.
  reading_->MenuAction("下载本书")->trigger();
  ASSERT_TRUE(WaitFor([] { return DownloadWindowInstance && DownloadWindowInstance->isVisible(); }));
  QWidget* download = DownloadWindowInstance.data();
  ASSERT_TRUE(WaitFor([download] { return Status(download).contains(U("共 12 章")); }))
      << Status(download).toStdString();
  FindIn<QLineEdit>(download, "编辑框_保存路径")->setText(QString::fromStdString((dir_ / "pinned.vmk").string()));
  Seen done;
  answerWith("DownloadDoneBox", QMessageBox::No, "download_done_over_pinned_reading_window.png", &done);
  QTest::mouseClick(FindIn<QWidget>(download, "超级按钮_开始下载"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return done.handled; }, 60000)) << Status(download).toStdString();
  EXPECT_TRUE(done.overPinned) << "the test wants the box over the pinned window";
  EXPECT_GT(done.share, 0.9);
  EXPECT_TRUE(done.answered) << "the box did not take the click";
  EXPECT_TRUE(fs::exists(dir_ / "pinned.vmk"));
  delete download;

  // The bin of the book just read, on the history page of the main window.
  const Text url = CurrentEntry.Url;
  ASSERT_TRUE(Shelf->HistoryContains(url));
  QTest::mouseClick(Find<QWidget>("切换按钮"), Qt::RightButton);
  ASSERT_EQ(Shelf->Mode(), 2);
  Seen removal;
  answerWith("ConfirmRemoveBox", QMessageBox::Ok, "bin_question_over_pinned_reading_window.png", &removal);
  QTest::mousePress(Find<QWidget>("画板_书架"), Qt::LeftButton, {}, QPoint(ShelfCanvasWidth - 10, 10));
  ASSERT_TRUE(removal.handled) << "no question";
  EXPECT_TRUE(removal.overPinned) << "the test wants the box over the pinned window";
  EXPECT_GT(removal.share, 0.9);
  EXPECT_TRUE(removal.answered) << "the box did not take the click";
  EXPECT_FALSE(Shelf->HistoryContains(url)) << "确定 removes the entry";
}

// The download window opened over a pinned reading window is pinned as
// well; its shadow stays directly over it (and so over the reading window)
// whatever the window manager restacks: when the window opens, after a click
// on its title bar raises it, and while a question box stands over it.
TEST_F(ReadingWindowX11Test, TheDownloadWindowsShadowStaysWithItOverAPinnedReadingWindow) {
  OpenReading("left_edge=100\r\ntop_edge=80\r\nwidth=1000\r\nheight=800\r\ntop=true\r\n", kBook, 1);
  ASSERT_TRUE(WaitFor([&] { return Pinned(reading_); }));
  reading_->MenuAction("下载本书")->trigger();
  ASSERT_TRUE(WaitFor([] { return DownloadWindowInstance && DownloadWindowInstance->isVisible(); }));
  QWidget* download = DownloadWindowInstance.data();
  ASSERT_TRUE(WaitFor([download] { return Status(download).contains(U("共 12 章")); }))
      << Status(download).toStdString();
  ASSERT_TRUE(WaitFor([&] { return Pinned(download); }));
  ShadowWindow* shadow = OwnerShadow(download);
  ASSERT_TRUE(shadow && WaitFor([shadow] { return shadow->isVisible(); })) << "no shadow: no compositor?";
  ASSERT_TRUE(kDesktop.ScreenRect(reading_).contains(kDesktop.ScreenRect(download).adjusted(-10, -10, 10, 10)))
      << "the test wants the shadow's band all over the reading window";

  // The order of the root's children as the server has it: the shadow right
  // over the download window's frame, which lies over the reading window's
  // (and under `above`, when given). Empty when so, else what is wrong.
  auto misplaced = [&](QWidget* above) -> std::string {
    const int own = kDesktop.StackingPlace(kDesktop.TopWindow(download));
    const int band = kDesktop.StackingPlace(shadow->winId());
    const int pinned = kDesktop.StackingPlace(kDesktop.TopWindow(reading_));
    const int top = above ? kDesktop.StackingPlace(kDesktop.TopWindow(above)) : INT_MAX;
    if (band == own + 1 && own > pinned && top > band) return {};
    return "shadow " + std::to_string(band) + ", its window " + std::to_string(own) + ", the reading window " +
           std::to_string(pinned) + (above ? ", the box " + std::to_string(top) : "");
  };
  // On screen, the band beside the download window's left edge darkens the
  // reading window under it (the pixels of its own that are not too dark to
  // tell).
  auto bandShows = [&] {
    const QImage screen = X11Desktop::Screen();
    const QImage own = reading_->grab().toImage();
    const QRect rect = kDesktop.ScreenRect(download);
    int seen = 0;
    for (int y = rect.top() + 30; y < rect.bottom() - 30; y += 10) {
      const QPoint at(rect.left() - 2, y);
      const QColor mine = own.pixelColor(at - kDesktop.ServerPosition(reading_));
      const QColor shown = screen.pixelColor(at);
      const int light = mine.red() + mine.green() + mine.blue();
      if (light < 150) continue;
      if ((shown.red() + shown.green() + shown.blue()) * 100 > light * 85) return false;
      ++seen;
    }
    return seen > 0;
  };
  std::string wrong;
  EXPECT_TRUE(WaitFor([&] { return (wrong = misplaced(nullptr)).empty(); })) << "opened: " << wrong;
  EXPECT_TRUE(WaitFor(bandShows)) << "opened";
  Shot("download_window_shadow_over_pinned_reading_window.png");

  // The window manager raises the window it is pressed on before the press
  // reaches the window.
  auto* title = FindIn<QWidget>(download, "标签_标题");
  const int presses = kDesktop.Presses();
  kDesktop.Click(kDesktop.ScreenPoint(title, QPoint(title->width() / 2, title->height() / 2)));
  ASSERT_TRUE(WaitFor([&] { return kDesktop.Presses() > presses; }));
  EXPECT_TRUE(WaitFor([&] { return (wrong = misplaced(nullptr)).empty(); })) << "title clicked: " << wrong;
  EXPECT_TRUE(WaitFor(bandShows)) << "title clicked";
  Shot("download_window_shadow_after_title_click.png");

  // 确认替换 over the window, looked at from the loop that runs it.
  const fs::path existing = dir_ / "existing.vmk";
  std::ofstream(existing, std::ios::binary) << "kept";
  FindIn<QLineEdit>(download, "编辑框_保存路径")->setText(QString::fromStdString(existing.string()));
  std::optional<std::string> underBox;
  bool bandUnderBox = false;
  auto box = [] {
    auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return b && b->objectName() == QLatin1String("ReplaceFileBox") && b->isVisible() ? b : nullptr;
  };
  WhenReady([&] { return box() != nullptr; }, [&] {
    QMessageBox* b = box();
    double share = 0;
    WaitFor([&] { return (share = kDesktop.ShownShare(b)) > 0.9; });
    std::string seen;
    WaitFor([&] { return (seen = misplaced(b)).empty(); });
    underBox = seen;
    bandUnderBox = WaitFor(bandShows);
    Shot("download_window_shadow_under_a_box.png");
    kDesktop.Click(CentreOf(b->button(QMessageBox::No)));
    if (!WaitFor([&] { return box() == nullptr; })) b->button(QMessageBox::No)->click();
  });
  QTest::mouseClick(FindIn<QWidget>(download, "超级按钮_开始下载"), Qt::LeftButton);
  ASSERT_TRUE(underBox.has_value()) << "no question";
  EXPECT_EQ(*underBox, "") << "box open";
  EXPECT_TRUE(bandUnderBox) << "box open";
  delete download;
}

TEST_F(ReadingWindowX11Test, TheMainWindowButtonBringsBackAMinimisedMainWindow) {
  OpenReading("left_edge=30\r\ntop_edge=30\r\n", kBook, 1);
  auto state = [this] { return X11Desktop::Property(window_, "WM_STATE"); };
  kDesktop.Click(CentreOf(Find<QWidget>("最小化按钮")));
  ASSERT_TRUE(WaitFor([&] { return state().find("Iconic") != std::string::npos; })) << state();

  kDesktop.Click(CentreOf(R("主窗口按钮")));
  EXPECT_TRUE(WaitFor([&] { return state().find("Normal") != std::string::npos; })) << state();
  EXPECT_TRUE(WaitFor([&] { return !(window_->windowState() & Qt::WindowMinimized); }));
  double share = 0;
  EXPECT_TRUE(WaitFor([&] { return (share = kDesktop.ShownShare(window_)) > 0.9; })) << share;
  Shot("main_window_brought_back.png");
}

}  // namespace
