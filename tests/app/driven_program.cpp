// The program as its own main runs it, with a hand for the tests of its end:
// each line on standard input is something a reader does in the main
// window, done once that window shows.
//   search KEYWORD  types KEYWORD (UTF-8) into the search box, presses Return
//   close           clicks × and answers the exit question with 确定; the
//                   line "确定" goes to standard output just before the click
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include "app/controls.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/program_entry.h"

namespace {

std::string g_input;
std::deque<std::string> g_commands;

void AnswerTheExitQuestion() {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    poll->stop();
    poll->deleteLater();
    std::printf("确定\n");
    std::fflush(stdout);
    box->button(QMessageBox::Ok)->click();
  });
  poll->start(10);
}

void Do(const std::string& command) {
  MainWindow* window = MainWindowInstance.data();
  if (command.starts_with("search ")) {
    auto* box = window->findChild<QLineEdit*>(QString::fromUtf8("编辑框_搜索内容"));
    box->setText(QString::fromStdString(command.substr(7)));
    QTest::keyClick(box, Qt::Key_Return);
  } else if (command == "close") {
    AnswerTheExitQuestion();
    QTest::mouseClick(window->findChild<FlatButton*>(QString::fromUtf8("关闭按钮")), Qt::LeftButton);
  } else {
    std::fprintf(stderr, "driven_program: unknown command %s\n", command.c_str());
  }
}

// Polled from the message loop: the commands wait for the main window, and
// each runs from the loop itself, not inside the input's notification.
void DoWhatCame() {
  if (g_commands.empty() || ProgramEnding() || !MainWindowInstance || !MainWindowInstance->isVisible())
    return;
  const std::string command = g_commands.front();
  g_commands.pop_front();
  Do(command);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &input, [&input] {
    char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      input.setEnabled(false);  // the test closed its end
      return;
    }
    g_input.append(bytes, static_cast<size_t>(n));
    for (size_t end; (end = g_input.find('\n')) != std::string::npos; g_input.erase(0, end + 1))
      g_commands.push_back(g_input.substr(0, end));
  });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &DoWhatCame);
  poll.start(20);
  return RunProgram();
}
