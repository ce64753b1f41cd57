// A private X desktop for a test program: Xvfb on a free display, openbox as
// the window manager and xcompmgr as the compositor where the program asks
// for them, the program's QApplication on it (the xcb platform), and the
// real pointer through the server's XTest extension. Made once, before the
// first test; where a program or library it needs is missing, Ready() is
// false and WhyNot() says what, so the tests can skip.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/process_threads.h"

namespace x11_session {

// Polls `done`, letting the event loop run between tries, for up to
// `milliseconds`.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QTest::qWait(20);
  }
  return true;
}

// Runs a program with its output thrown away; the pipe of -displayfd is
// inherited as it is. The program ends with the test process, however that
// ends (a crash in the set-up, a time-out's kill): the kernel sends it
// SIGTERM when the thread that started it goes, and every program of the
// desktop is started from the main thread.
inline pid_t Spawn(std::vector<std::string> args) {
  // Found before the fork: the child only does what is safe there.
  std::string program;
  if (args[0].find('/') != std::string::npos) {
    program = args[0];
  } else if (const char* path = std::getenv("PATH")) {
    std::string dirs = path;
    for (size_t at = 0; at <= dirs.size() && program.empty();) {
      size_t colon = dirs.find(':', at);
      if (colon == std::string::npos) colon = dirs.size();
      const std::string candidate = dirs.substr(at, colon - at) + "/" + args[0];
      if (colon > at && access(candidate.c_str(), X_OK) == 0) program = candidate;
      at = colon + 1;
    }
  }
  if (program.empty()) return -1;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;  // the parent, or -1
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);  // too late: the test is gone
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2) close(null);
  }
  execv(program.c_str(), argv.data());
  _exit(127);
}

inline void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

inline bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace x11_session

// What a test program's desktop runs.
struct X11DesktopOptions {
  bool windowManager = true;  // openbox
  bool compositor = true;     // xcompmgr, from the start
  // Further programs the tests run (xdotool, xcompmgr started later...).
  std::vector<std::string> tools;
};

class X11Desktop : public ::testing::Environment {
 public:
  using Options = X11DesktopOptions;

  // The desktop of this test program; the first call's options hold.
  static X11Desktop& Get(const Options& options = Options()) {
    static X11Desktop* desktop = [&options] {
      auto* d = new X11Desktop(options);
      ::testing::AddGlobalTestEnvironment(d);
      return d;
    }();
    return *desktop;
  }

  bool Ready() const { return ready_; }
  const std::string& WhyNot() const { return whyNot_; }

  void SetUp() override {
    std::vector<std::string> needed = {"Xvfb"};
    if (options_.windowManager) needed.push_back("openbox");
    if (options_.compositor) needed.push_back("xcompmgr");
    needed.insert(needed.end(), options_.tools.begin(), options_.tools.end());
    for (const std::string& tool : needed) {
      if (!x11_session::OnPath(tool)) {
        whyNot_ = tool + " is not installed";
        return;
      }
    }
    if (!LoadXlib()) {
      whyNot_ = "libX11 or libXtst is not installed";
      return;
    }
    xvfb_ = StartXServer("1280x1024x24");
    if (xvfb_ <= 0 || !(display_ = openDisplay_(nullptr))) {
      whyNot_ = "Xvfb did not start";
      return;
    }
    if (options_.windowManager) {
      openbox_ = x11_session::Spawn({"openbox"});
      // The window manager holds the screen's selection once it manages it.
      if (!WaitForSelection("WM_S0", true)) {
        whyNot_ = "openbox did not start";
        return;
      }
    }
    if (options_.compositor && !StartCompositor()) {
      whyNot_ = "xcompmgr did not start";
      return;
    }
    // For the test that the desktop ends with the test program.
    if (const char* file = std::getenv("QV_X11_DESKTOP_PIDS")) {
      if (FILE* f = std::fopen(file, "w")) {
        std::fprintf(f, "%d %d %d\n", static_cast<int>(xvfb_), static_cast<int>(openbox_),
                     static_cast<int>(xcompmgr_));
        std::fclose(f);
      }
    }
    static int argc = 1;
    static char name[] = "quirevale_x11_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    app_->installEventFilter(&presses_);
    ready_ = true;
  }
  void TearDown() override {
    app_.reset();
    // The leak check at exit must come after Qt's pooled threads have freed
    // their thread data.
    EXPECT_TRUE(platform::WaitUntilNoThreadNamed(platform::kQtPooledThreadName, std::chrono::seconds(30)));
    if (display_) closeDisplay_(display_);
    display_ = nullptr;
    x11_session::Stop(xcompmgr_);
    x11_session::Stop(openbox_);
    x11_session::Stop(xvfb_);
  }

  // The compositor, also for a test that watches it come and go.
  bool StartCompositor() {
    if (xcompmgr_ > 0) return true;
    xcompmgr_ = x11_session::Spawn({"xcompmgr"});
    return xcompmgr_ > 0 && WaitForSelection("_NET_WM_CM_S0", true);
  }
  void StopCompositor() { x11_session::Stop(xcompmgr_); }
  bool Composited() const { return xcompmgr_ > 0; }

  // The real pointer, at screen points. Each call returns once the server
  // has taken the input and the program has had a moment to read it.
  void MoveTo(QPoint p) {
    motion_(display_, -1, p.x(), p.y(), 0);
    Settle();
  }
  void Button(bool press, unsigned button = 1) {
    button_(display_, button, press ? 1 : 0, 0);
    Settle();
  }
  void Click(QPoint p, unsigned button = 1) {
    MoveTo(p);
    Button(true, button);
    Button(false, button);
  }
  // Presses at `from` and moves to `to` in steps; then, until `arrived`
  // holds, keeps nudging the pointer about `to` (a window manager that took
  // the drag over late still sees the pointer move there); lets go at `to`.
  bool Drag(QPoint from, QPoint to, const std::function<bool()>& arrived) {
    MoveTo(from);
    const int before = presses_.count;
    Button(true);
    // A window that hands the drag to the window manager tells it where the
    // pointer is when the press is handled: moved on before that, on a busy
    // machine, the drag would start part of the way along and fall short.
    if (!x11_session::WaitFor([&] { return presses_.count > before; })) return false;
    for (int i = 1; i <= 5; ++i) MoveTo(from + (to - from) * i / 5);
    int nudge = 0;
    const bool done = x11_session::WaitFor([&] {
      MoveTo(to + QPoint(++nudge % 2, 0));
      MoveTo(to);
      return arrived();
    }, 30000);
    Button(false);
    return done;
  }

  // A property of a window as xprop prints it. (The native window, which
  // Qt makes anew when the window is pinned.)
  static std::string Property(const QWidget* window, const char* name) {
    if (!window->windowHandle()) return {};
    const std::string command =
        "xprop -id " + std::to_string(window->windowHandle()->winId()) + " " + name + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[512];
      while (fgets(buffer, sizeof buffer, p)) out += buffer;
      pclose(p);
    }
    return out;
  }

  // Where the window stands on the screen as the server has it now. Qt's
  // own idea may lag behind (a move the window manager makes is heard of
  // once it ends) or be wrong, so every place on the screen a test points
  // at or looks at is taken from here.
  QPoint ServerPosition(const QWidget* window) {
    int x = 0, y = 0;
    unsigned long child = 0;
    if (window->windowHandle())
      translate_(display_, window->windowHandle()->winId(), defaultRoot_(display_), 0, 0, &x, &y, &child);
    return QPoint(x, y);
  }
  // The screen point of `at` in `widget`, from where the server has its window.
  QPoint ScreenPoint(const QWidget* widget, QPoint at) {
    return ServerPosition(widget->window()) + widget->mapTo(widget->window(), at);
  }
  QPoint CentreOf(const QWidget* widget) { return ScreenPoint(widget, widget->rect().center()); }
  QRect ScreenRect(const QWidget* widget) { return QRect(ScreenPoint(widget, QPoint(0, 0)), widget->size()); }

  static QImage Screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

  // The root's children as the server stacks them, bottom first.
  std::vector<unsigned long> Stacking() {
    std::vector<unsigned long> order;
    unsigned long root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (queryTree_(display_, defaultRoot_(display_), &root, &parent, &children, &count) && children) {
      order.assign(children, children + count);
      free_(children);
    }
    return order;
  }
  // The root's child that holds the window: the window manager's frame
  // round it, or the window itself where it has none. 0 for no window.
  unsigned long TopWindow(const QWidget* window) {
    if (!window->windowHandle()) return 0;
    unsigned long top = window->windowHandle()->winId();
    for (int depth = 0; depth < 16; ++depth) {
      unsigned long root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!queryTree_(display_, top, &root, &parent, &children, &count)) return 0;
      if (children) free_(children);
      if (parent == root || parent == 0) break;
      top = parent;
    }
    return top;
  }
  // Where the window stands among the root's children (0 the bottom); -1
  // when it is not one of them.
  int StackingPlace(unsigned long window) {
    const std::vector<unsigned long> order = Stacking();
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == window) return static_cast<int>(i);
    return -1;
  }

  // Button presses the program has been given so far.
  int Presses() const { return presses_.count; }

  // The share of the window's own pixels (on a grid over it) that the screen
  // shows where the window stands: near 1 when nothing lies over it.
  double ShownShare(QWidget* window) {
    const QImage own = window->grab().toImage();
    const QImage screen = Screen();
    const QPoint origin = ServerPosition(window);
    int same = 0, all = 0;
    for (int y = 2; y < own.height(); y += 7) {
      for (int x = 2; x < own.width(); x += 7) {
        const QColor a = own.pixelColor(x, y), b = screen.pixelColor(origin + QPoint(x, y));
        ++all;
        same += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                    std::abs(a.blue() - b.blue()) <= 24;
      }
    }
    return all ? static_cast<double>(same) / all : 0;
  }

 private:
  explicit X11Desktop(Options options) : options_(std::move(options)) {}

  // libX11 and libXtst are loaded at run time; only the calls used are
  // declared.
  bool LoadXlib() {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return false;
    openDisplay_ = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    closeDisplay_ = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
    sync_ = reinterpret_cast<int (*)(void*, int)>(dlsym(x11, "XSync"));
    internAtom_ = reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(x11, "XInternAtom"));
    selectionOwner_ = reinterpret_cast<unsigned long (*)(void*, unsigned long)>(
        dlsym(x11, "XGetSelectionOwner"));
    defaultRoot_ = reinterpret_cast<unsigned long (*)(void*)>(dlsym(x11, "XDefaultRootWindow"));
    translate_ = reinterpret_cast<int (*)(void*, unsigned long, unsigned long, int, int, int*, int*,
                                          unsigned long*)>(dlsym(x11, "XTranslateCoordinates"));
    queryTree_ = reinterpret_cast<int (*)(void*, unsigned long, unsigned long*, unsigned long*,
                                          unsigned long**, unsigned*)>(dlsym(x11, "XQueryTree"));
    free_ = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFree"));
    motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(
        dlsym(xtst, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
        dlsym(xtst, "XTestFakeButtonEvent"));
    return openDisplay_ && closeDisplay_ && sync_ && internAtom_ && selectionOwner_ && defaultRoot_ &&
           translate_ && queryTree_ && free_ && motion_ && button_;
  }

  // Waits until the selection has an owner (or none), up to 30 s; the
  // message loop may not run yet.
  bool WaitForSelection(const char* selection, bool owned) {
    const unsigned long atom = internAtom_(display_, selection, 0);
    for (int i = 0; i < 1500; ++i) {
      if ((selectionOwner_(display_, atom) != 0) == owned) return true;
      usleep(20 * 1000);
    }
    return false;
  }

  void Settle() {
    sync_(display_, 0);
    QTest::qWait(40);
  }

  // Starts Xvfb on a free display with one screen of `screen` ("WxHxD") and
  // points DISPLAY and Qt's platform at it. The server's pid, or -1.
  static pid_t StartXServer(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t xvfb = x11_session::Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     screen, "-nolisten", "tcp"});
    close(fds[1]);
    std::string number;
    char c;
    while (xvfb > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      x11_session::Stop(xvfb);
      return -1;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return xvfb;
  }

  // Counts the button presses the program has been given.
  struct PressCount : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MouseButtonPress) ++count;
      return false;
    }
    int count = 0;
  };

  Options options_;
  PressCount presses_;
  pid_t xvfb_ = -1, openbox_ = -1, xcompmgr_ = -1;
  std::unique_ptr<QApplication> app_;
  bool ready_ = false;
  std::string whyNot_;
  void* display_ = nullptr;
  void* (*openDisplay_)(const char*) = nullptr;
  int (*closeDisplay_)(void*) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  unsigned long (*internAtom_)(void*, const char*, int) = nullptr;
  unsigned long (*selectionOwner_)(void*, unsigned long) = nullptr;
  unsigned long (*defaultRoot_)(void*) = nullptr;
  int (*translate_)(void*, unsigned long, unsigned long, int, int, int*, int*, unsigned long*) = nullptr;
  int (*queryTree_)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned*) = nullptr;
  int (*free_)(void*) = nullptr;
  int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
  int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
};
