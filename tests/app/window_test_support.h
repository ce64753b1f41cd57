// Shared helpers of the window tests: waiting with the message loop
// running, answering message boxes, and a fixture that starts the program's
// main window over a plug-ins directory of the test's choice.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <unistd.h>

#include "app/controls.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/program_entry.h"
#include "app/window_openers.h"
#include "host/plugin_manager.h"
#include "../test_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE


inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A file's bytes; empty when it cannot be read.
inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qSleep(1);
  }
  return true;
}

// A button's text as the user reads it: "是(&Y)" reads 是, "&OK" reads OK.
inline QString ButtonText(QString text) {
  text.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
  return text.remove(QLatin1Char('&'));
}

// What a message box showed, and the button the "user" chose.
struct BoxAnswer {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;  // as the box showed them, mnemonics taken out
  bool seen = false;
};

// Runs `action` once, from the message loop, as soon as `ready` holds.
inline void WhenReady(std::function<bool()> ready, std::function<void()> action) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, action] {
    if (!ready()) return;
    timer->stop();
    timer->deleteLater();
    action();
  });
  timer->start(0);
}

// Answers the next modal message box with `button`.
inline void AnswerNextBox(QMessageBox::StandardButton button, BoxAnswer* answer) {
  WhenReady([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
            [button, answer] {
              auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
              answer->seen = true;
              answer->title = box->windowTitle();
              answer->text = box->text();
              answer->icon = box->icon();
              answer->buttons.clear();
              for (QAbstractButton* b : box->buttons()) answer->buttons << ButtonText(b->text());
              box->button(button)->click();
            });
}

// Makes `entry` the current book and opens the reading window on it, as
// the main window does; the reading window, or null.
inline QWidget* OpenReadingOn(ShelfEntry entry) {
  {
    std::lock_guard lock(CurrentEntryLock);
    std::swap(CurrentEntry, entry);
  }
  OpenReadingWindow();
  return ReadingWindowInstance.data();
}

// The control of that design name inside `root`.
template <typename T>
T* FindIn(QWidget* root, const char* name) {
  T* w = root->findChild<T*>(U(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("qv_main");
    fs::create_directories(dir_ / "plugins");
    InstallPlugins(dir_ / "plugins");
    SetProgramDirectory(dir_);
  }
  void TearDown() override {
    Stop();
    fs::remove_all(dir_);
  }

  // Puts the plug-in libraries the test runs with into `plugins`.
  virtual void InstallPlugins(const fs::path& plugins) = 0;

  void Start() {
    CreateGlobals();
    StartProgram();
    window_ = MainWindowInstance.data();
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  }
  void Stop() {
    // Windows the test opened from the main window (read online, download)
    // go too: they would outlive the test's program directory.
    delete DownloadWindowInstance.data();
    delete ReadingWindowInstance.data();
    delete MainWindowInstance.data();
    EXPECT_TRUE(StopAllWorkers(30s));
    ReleaseGlobals();
  }

  template <typename T>
  T* Find(const char* name) {
    return FindIn<T>(window_, name);
  }
  QLineEdit* SearchBox() { return Find<QLineEdit>("编辑框_搜索内容"); }
  QLineEdit* PageBox() { return Find<QLineEdit>("编辑框_跳转页数"); }
  QTreeWidget* List() { return Find<QTreeWidget>("超级列表框_搜索结果"); }
  FlatButton* Button(const char* name) { return Find<FlatButton>(name); }
  QString Status() { return Find<QLabel>("标签_状态")->text(); }
  int32_t StatusColour() {
    return RefFromColour(Find<QLabel>("标签_状态")->palette().color(QPalette::WindowText));
  }
  QStringList Column(int column) {
    QStringList out;
    for (int i = 0; i < List()->topLevelItemCount(); ++i) out << List()->topLevelItem(i)->text(column);
    return out;
  }

  // Lets every running search end and its outcome reach the window.
  void Settle() {
    ASSERT_TRUE(WaitFor([] { return RunningWorkerCount() == 0; }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // Picks a plug-in as the engine, as the settings window would.
  void ConfigureEngine(const char* file) {
    const Text id = Plugins.ComputePluginId((dir_ / "plugins" / file).string());
    std::ofstream(dir_ / "config.ini", std::ios::binary) << "[Set]\r\nengine=" << id << "\r\n";
  }
  void TypeAndEnter(const QString& keyword) {
    SearchBox()->setText(keyword);
    QTest::keyClick(SearchBox(), Qt::Key_Return);
    Settle();
  }
  void Click(const char* button) {
    QTest::mouseClick(Button(button), Qt::LeftButton);
    Settle();
  }

  fs::path dir_;
  MainWindow* window_ = nullptr;
};

