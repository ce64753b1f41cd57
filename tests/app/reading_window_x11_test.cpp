// The reading window on a real X server with a window manager (a private
// Xvfb with openbox and xcompmgr): a chapter from the local sites with its
// list, then a resize from the bottom-right edge and a move by the title
// with the real pointer (XTest), which the window manager carries out.
// Screenshots of the screen go to tests/output. Skipped where Xvfb, openbox
// or the XTest library is missing.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/program.h"
#include "app/reading_window.h"
#include "app/window_openers.h"
#include "app/workers.h"
#include "host/plugin_manager.h"
#include "../x11_session.h"
#include "local_sites.h"

namespace fs = std::filesystem;

namespace {

using x11_session::OnPath;
using x11_session::Spawn;
using x11_session::Stop;
using x11_session::WaitFor;

// The real pointer, through the XTest extension of the server (libXtst is
// loaded at run time; only the four calls used are declared).
class Pointer {
 public:
  bool Open() {
    x11_ = dlopen("libX11.so.6", RTLD_NOW);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11_ || !xtst_) return false;
    open_ = reinterpret_cast<void* (*)(const char*)>(dlsym(x11_, "XOpenDisplay"));
    flush_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XFlush"));
    motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(
        dlsym(xtst_, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
        dlsym(xtst_, "XTestFakeButtonEvent"));
    if (!open_ || !flush_ || !motion_ || !button_) return false;
    display_ = open_(nullptr);
    return display_ != nullptr;
  }
  void MoveTo(QPoint p) {
    motion_(display_, -1, p.x(), p.y(), 0);
    flush_(display_);
    QTest::qWait(60);
  }
  void Button(bool press) {
    button_(display_, 1, press ? 1 : 0, 0);
    flush_(display_);
    QTest::qWait(60);
  }
  // Press at `from`, move to `to` in steps, release.
  void Drag(QPoint from, QPoint to) {
    MoveTo(from);
    Button(true);
    for (int i = 1; i <= 5; ++i) MoveTo(from + (to - from) * i / 5);
    Button(false);
  }

 private:
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  int (*flush_)(void*) = nullptr;
  int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
  int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
};

class X11Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!OnPath("Xvfb") || !OnPath("openbox")) return;
    xvfb_ = x11_session::StartXServer("1280x1024x24");
    if (xvfb_ <= 0) return;
    openbox_ = Spawn({"openbox"});
    if (OnPath("xcompmgr")) xcompmgr_ = Spawn({"xcompmgr"});
    usleep(800 * 1000);  // the window manager takes over the screen
    static int argc = 1;
    static char name[] = "app_reading_window_x11_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    ready_ = pointer.Open();
  }
  void TearDown() override {
    app_.reset();
    Stop(xcompmgr_);
    Stop(openbox_);
    Stop(xvfb_);
  }
  bool Ready() const { return ready_; }
  bool Composited() const { return xcompmgr_ > 0; }
  Pointer pointer;

 private:
  pid_t xvfb_ = -1, openbox_ = -1, xcompmgr_ = -1;
  bool ready_ = false;
  std::unique_ptr<QApplication> app_;
};
auto* const kX11 = static_cast<X11Environment*>(::testing::AddGlobalTestEnvironment(new X11Environment));

void SaveScreen(const char* name) {
  fs::create_directories(QV_TEST_OUTPUT);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  EXPECT_TRUE(screen.save(QString::fromStdString((fs::path(QV_TEST_OUTPUT) / name).string())));
}

TEST(ReadingWindowOnX11, AChapterThenAResizeAndAMoveByTheWindowManager) {
  if (!kX11->Ready()) GTEST_SKIP() << "Xvfb, openbox or libXtst missing";
  const fs::path dir = fs::temp_directory_path() / ("qv_reading_x11_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "plugins");
  LocalSites::Get();
  for (const char* name : {"Ashgrove.dll", "Fernquill.dll", "Tanglebrook.dll"})
    fs::create_symlink(fs::path(std::getenv("QV_BIN_DIR")) / "plugins" / name, dir / "plugins" / name);
  SetProgramDirectory(dir);
  CreateGlobals();
  ConfigPath = dir / "config.ini";
  SetThemeHue(0);
  DiscoverPlugins((dir / "plugins").string() + "/");
  std::ofstream(ConfigPath, std::ios::binary) << "[ReadWindows]\r\nleft_edge=120\r\ntop_edge=80\r\n";
  {
    std::lock_guard lock(CurrentEntryLock);
    CurrentEntry.Url = "https://www.tanglebrook.example/book/1001/";
    CurrentEntry.ChapterIndex = 3;
  }
  OpenReadingWindow();
  auto* window = qobject_cast<ReadingWindow*>(ReadingWindowInstance.data());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* status = window->findChild<QLabel*>(QString::fromUtf8("标签_状态"));
  ASSERT_TRUE(WaitFor([status] { return status->text().endsWith(QString::fromUtf8(" 加载完成")); }));
  auto* list = window->findChild<QTreeWidget*>(QString::fromUtf8("超级列表框"));
  EXPECT_EQ(list->topLevelItemCount(), 12);
  QTest::qWait(300);
  SaveScreen("reading_window.png");

  // The bottom-right corner with the real pointer: the window manager sizes.
  const QRect before = window->frameGeometry();
  const QPoint corner = before.bottomRight() - QPoint(1, 1);
  kX11->pointer.MoveTo(corner);
  EXPECT_EQ(ResizeEdge, 2);
  kX11->pointer.Drag(corner, corner + QPoint(160, 110));
  ASSERT_TRUE(WaitFor([&] { return window->size() != before.size(); }, 5000));
  EXPECT_NEAR(window->width(), before.width() + 160, 4);
  EXPECT_NEAR(window->height(), before.height() + 110, 4);
  EXPECT_EQ(window->pos(), before.topLeft());
  EXPECT_EQ(status->geometry().y(), window->height() - 21);
  QTest::qWait(300);
  SaveScreen("reading_window_resized.png");

  // The title label moves the window.
  const QPoint grip = window->mapToGlobal(QPoint(200, 12));
  const QPoint start = window->pos();
  kX11->pointer.Drag(grip, grip + QPoint(-70, 50));
  ASSERT_TRUE(WaitFor([&] { return window->pos() != start; }, 5000));
  EXPECT_NEAR(window->x(), start.x() - 70, 4);
  EXPECT_NEAR(window->y(), start.y() + 50, 4);

  // Pinned on top is a state the window manager keeps (_NET_WM_STATE_ABOVE).
  if (OnPath("xprop")) {
    auto state = [window] {
      const std::string command = "xprop -id " + std::to_string(window->windowHandle()->winId()) + " _NET_WM_STATE";
      std::string out;
      if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
      }
      return out;
    };
    QTest::mouseClick(window->findChild<QAbstractButton*>(QString::fromUtf8("置顶按钮")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(WaitFor([&] { return state().find("_NET_WM_STATE_ABOVE") != std::string::npos; }, 5000))
        << state();
    QTest::mouseClick(window->findChild<QAbstractButton*>(QString::fromUtf8("置顶按钮")), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return state().find("_NET_WM_STATE_ABOVE") == std::string::npos; }, 5000))
        << state();
  }

  // Transparency shows only where a compositor blends the window with what
  // lies under it.
  if (kX11->Composited()) {
    const QPoint inside = window->mapToGlobal(QPoint(60, window->height() - 60));
    // The reading box's own light green, once the window is back on screen.
    QColor opaque;
    ASSERT_TRUE(WaitFor([&] {
      opaque = QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(inside);
      return opaque.green() > 200;
    }, 5000));
    window->findChild<QSlider*>(QString::fromUtf8("多功能条_透明度"))->setValue(110);
    QColor seen;
    ASSERT_TRUE(WaitFor([&] {
      seen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(inside);
      return seen != opaque;
    }, 5000));
    EXPECT_LT(seen.green(), opaque.green());
    SaveScreen("reading_window_translucent.png");
  }

  delete window;
  EXPECT_TRUE(StopAllWorkers(std::chrono::seconds(30)));
  ReleaseGlobals();
  fs::remove_all(dir);
}

}  // namespace
