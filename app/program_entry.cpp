#include "app/program_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <set>

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTranslator>

#include "app/colour_theme.h"
#include "app/controls.h"
#include "app/gui_message_pump.h"
#include "app/ini_settings.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/workers.h"
#include "books/bookshelf.h"
#include "host/app_services.h"
#include "host/message_pump.h"
#include "host/plugin_manager.h"
#include "kit/gdip_image.h"
#include "platform/replacing_file.h"
#include "kit/window_utils.h"

namespace {

void ShowErrorBox(const Text& caption, const Text& message) {
  QWidget* owner = QApplication::activeWindow();
  if (!owner) owner = MainWindowInstance.data();
  AskWithBox(owner, QMessageBox::Critical, FromGbk(caption), FromGbk(message), QMessageBox::Ok, "ErrorBox");
}

const AppServices kAppServices{&ShowErrorBox, &QuitProgram};

// The signals that ask the program to end: Ctrl+C in its terminal, the
// session's or a service manager's end, the terminal going away.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The handler's way to the GUI thread: it writes, the GUI thread reads.
int g_signalPipe[2] = {-1, -1};
// How many ending signals have come; counted by the handlers of signals that
// may land on two threads at once.
std::atomic<int> g_endingSignals{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler counts without a lock");

// Runs on whichever thread the signal lands on, where almost nothing is
// safe: it only writes a byte for the GUI thread. A second signal means
// the user will not wait for the exit routine (its short wait for the
// workers, or the save of a large shelf): the signal's own action ends the
// process now.
void OnEndingSignal(int signal) {
  if (g_endingSignals.fetch_add(1) > 0) {
    struct sigaction own {};
    own.sa_handler = SIG_DFL;
    sigemptyset(&own.sa_mask);
    sigaction(signal, &own, nullptr);
    raise(signal);  // delivered as soon as this handler returns
    return;
  }
  const int savedErrno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &byte, 1);
  errno = savedErrno;
}

// The end a signal asks for is the one 确定 on the exit question gives,
// without the question: every window closes as it does then (the reading
// window records the line read to, the download window stops its work),
// the loop ends, and the exit routine stops the workers and writes
// book.dat.
void EndProgramOnSignal() {
  if (ProgramEnding()) return;
  QuitProgram(0);
  const QPointer<QWidget> windows[] = {ReadingWindowInstance, DownloadWindowInstance,
                                       QPointer<QWidget>(MainWindowInstance.data())};
  for (const QPointer<QWidget>& w : windows)
    if (w) w->close();
}

// Turns the ending signals into EndProgramOnSignal for as long as it
// lives, and makes a file-size limit a failed write (EFBIG, which the
// writers report) rather than the signal that ends the program without a
// word. What was there before is put back at the end.
class EndingSignals {
 public:
  EndingSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      g_signalPipe[0] = g_signalPipe[1] = -1;
      return;
    }
    g_endingSignals = 0;
    notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
      char bytes[16];
      while (read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
      }
      EndProgramOnSignal();
    });
    struct sigaction handler {};
    handler.sa_handler = &OnEndingSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], nullptr, &previous_[i]);
      // Started with the signal ignored (nohup ignores SIGHUP): it stays so.
      if (previous_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &handler, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previousFileSize_);
    installed_ = true;
  }
  ~EndingSignals() {
    if (!installed_) return;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &previous_[i], nullptr);
    sigaction(SIGXFSZ, &previousFileSize_, nullptr);
    notifier_.reset();
    for (int& fd : g_signalPipe) {
      close(fd);
      fd = -1;
    }
  }
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

 private:
  bool installed_ = false;
  struct sigaction previous_[std::size(kEndingSignals)] {};
  struct sigaction previousFileSize_ {};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

int StartProgram() {
  // Saves killed part-way leave their temporary files beside the program
  // (this version's, and the names earlier ones gave book.dat's and
  // config.ini's); a live writer's stays, as it holds a lock on it.
  const std::filesystem::path directory = ProgramDirectory();
  platform::RemoveLeftoverTemporaries(directory, {"book.dat.tmp-", "config.ini.tmp"});
  // A save through a link writes its temporary file beside the file the
  // link ends at, which may be in another folder.
  std::set<std::filesystem::path> linkedFolders;
  for (const char* name : {"book.dat", "config.ini"}) {
    const std::filesystem::path folder = platform::ResolveWriteTarget(directory / name).parent_path();
    if (folder.lexically_normal() != directory.lexically_normal()) linkedFolders.insert(folder.lexically_normal());
  }
  for (const std::filesystem::path& folder : linkedFolders) platform::RemoveLeftoverTemporaries(folder);
  ConfigPath = directory / "config.ini";
  ConfiguredEngineId = ReadIniText(ConfigPath, "Set", "engine");
  SetThemeHue(ReadIniInt(ConfigPath, "Set", "color", 0));
  auto* window = new MainWindow;
  MainWindowInstance = window;
  window->MainWindow_Created();
  if (!ProgramEnding()) window->show();
  return 0;
}

bool LoadQtTranslation() {
  static QPointer<QTranslator> loaded;
  if (loaded) return true;
  if (qApp == nullptr) return false;
  auto* translator = new QTranslator(qApp);
  const QString name = QStringLiteral("qtbase_zh_CN");
  const QString beside = QString::fromStdString((ProgramDirectory() / "translations").string());
  if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) && !translator->load(name, beside)) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  loaded = translator;
  return true;
}

int RunProgram() {
  // For the whole run, the exit routine included: a first signal during the
  // exit lets it finish writing book.dat, a second ends the process.
  EndingSignals endingSignals;
  LimitMallocArenas();
  LoadQtTranslation();
  InstallGuiMessagePump();
  CreateGlobals();
  SetAppServices(&kAppServices);
  StartGdiplusModule();
  StartProgram();
  int code = ProgramEnding() ? ProgramExitCode() : QApplication::exec();
  if (ProgramEnding()) code = ProgramExitCode();

  // The exit routine. Windows first, so that nothing a worker still posts
  // finds a window; then the workers, which use what ReleaseGlobals frees.
  QList<QPointer<QWidget>> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!w->parentWidget()) windows << w;
  for (const QPointer<QWidget>& w : windows) delete w.data();
  if (!StopAllWorkers(std::chrono::milliseconds(kWorkerStopWaitMs))) {
    // A worker still waits on a site, and the end does not wait on a site:
    // its work is abandoned. Releasing what it uses would crash it when its
    // request returns, so the process ends as it stands, after the one thing
    // of ReleaseGlobals that is more than freeing memory: the shelf's save,
    // the same Save its teardown makes. Save works from a copy taken under
    // the shelf's lock, which no worker holds while it waits on a site; a
    // worker that comes back checks its stop under that lock and writes
    // nothing. What the windows keep (config.ini, the line read to) they
    // wrote as they closed, and the download their close stopped writes no
    // file.
    if (Shelf) Shelf->Save();
    std::fflush(nullptr);
    std::_Exit(code);
  }
  ReleaseGlobals();
  SetAppServices(nullptr);
  SetThreadMessagePump(nullptr);
  return code;
}
