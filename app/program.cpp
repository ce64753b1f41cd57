#include "app/program.h"

#include <cstdio>
#include <cstdlib>

#include <malloc.h>

#include <QApplication>
#include <QMessageBox>

#include "app/controls.h"
#include "app/gui_message_pump.h"
#include "app/ini_settings.h"
#include "app/main_window.h"
#include "host/app_services.h"
#include "host/message_pump.h"
#include "host/plugin_manager.h"
#include "kit/gdip_image.h"
#include "kit/window_shadow.h"

std::filesystem::path ConfigPath;
ColourScheme Theme;
int SearchPage = 0;
WorkerHandle SearchThread;
int SearchPageCount = 0;
int MainPageKind = 0;
WorkerHandle ReadingListThread;
int AutoScrollPeriod = 0;
int ReadingChapter = 0;
bool AboutInitialising = false;
int ResizeEdge = 0;
bool ThemeChanged = false;
WorkerHandle DownloadThread;
int LastNavKeyTime = 0;
std::atomic<int> ChaptersDone{0};
std::atomic<int> ChaptersFailed{0};
WorkerHandle DetailsThread;
std::atomic<int> RunningWorkers{0};
ShelfEntry CurrentEntry;
std::mutex CurrentEntryLock;
BookRecord ReadingBook;
std::mutex ReadingBookLock;
BookRecord DownloadBook;
std::mutex DownloadBookLock;
std::vector<PluginInfo> PluginInfos;

QPointer<MainWindow> MainWindowInstance;
QPointer<QWidget> ReadingWindowInstance;
QPointer<QWidget> DownloadWindowInstance;

namespace {

std::filesystem::path g_programDirectory;
bool g_ending = false;
int g_exitCode = 0;

void ShowErrorBox(const Text& caption, const Text& message) {
  QMessageBox box(QMessageBox::Critical, FromGbk(caption), FromGbk(message), QMessageBox::Ok);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

const AppServices kAppServices{&ShowErrorBox, &QuitProgram};

}  // namespace

std::filesystem::path ProgramDirectory() {
  if (!g_programDirectory.empty()) return g_programDirectory;
  return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
}

void SetProgramDirectory(const std::filesystem::path& directory) {
  g_programDirectory = directory;
}

void QuitProgram(int exitCode) {
  g_ending = true;
  g_exitCode = exitCode;
  // Does nothing before the loop runs; RunProgram then skips the loop.
  QCoreApplication::exit(exitCode);
}

bool ProgramEnding() { return g_ending; }

void CreateGlobals() {
  Theme = ColourScheme{};
  Plugins.Destroy();
  if (!ShadowImage5) ShadowImage5 = new GdipImage;
  if (!ShadowImage10) ShadowImage10 = new GdipImage;
  ConfigPath.clear();
  ConfiguredEngineId.clear();
  EngineIndex = 0;
  SearchPage = 0;
  SearchPageCount = 0;
  MainPageKind = 0;
  AutoScrollPeriod = 0;
  ReadingChapter = 0;
  AboutInitialising = false;
  ResizeEdge = 0;
  ThemeChanged = false;
  LastNavKeyTime = 0;
  ChaptersDone = 0;
  ChaptersFailed = 0;
  RunningWorkers = 0;
  SearchThread.reset();
  ReadingListThread.reset();
  DownloadThread.reset();
  DetailsThread.reset();
  {
    std::lock_guard lock(CurrentEntryLock);
    CurrentEntry = ShelfEntry{};
  }
  {
    std::lock_guard lock(ReadingBookLock);
    ReadingBook = BookRecord{};
  }
  {
    std::lock_guard lock(DownloadBookLock);
    DownloadBook = BookRecord{};
  }
  PluginInfos.clear();
  g_ending = false;
  g_exitCode = 0;
}

void ReleaseGlobals() {
  ConfigPath.clear();
  ConfiguredEngineId.clear();
  Theme = ColourScheme{};
  // The plug-in libraries stay loaded until the process ends.
  Plugins.Destroy();
  SearchThread.reset();
  ReadingListThread.reset();
  DownloadThread.reset();
  DetailsThread.reset();
  {
    std::lock_guard lock(CurrentEntryLock);
    CurrentEntry = ShelfEntry{};
  }
  {
    std::lock_guard lock(ReadingBookLock);
    ReadingBook = BookRecord{};
  }
  {
    std::lock_guard lock(DownloadBookLock);
    DownloadBook = BookRecord{};
  }
  PluginInfos.clear();
  GdipImage::Destroy(ShadowImage5);
  GdipImage::Destroy(ShadowImage10);
  ShadowImage5 = nullptr;
  ShadowImage10 = nullptr;
}

int StartProgram() {
  ConfigPath = ProgramDirectory() / "config.ini";
  ConfiguredEngineId = ReadIniText(ConfigPath, "Set", "engine");
  SetThemeHue(ReadIniInt(ConfigPath, "Set", "color", 0));
  auto* window = new MainWindow;
  MainWindowInstance = window;
  window->MainWindow_Created();
  if (!ProgramEnding()) window->show();
  return 0;
}

void LimitMallocArenas() { mallopt(M_ARENA_MAX, 4); }

int RunProgram() {
  LimitMallocArenas();
  InstallGuiMessagePump();
  CreateGlobals();
  SetAppServices(&kAppServices);
  StartGdiplusModule();
  StartProgram();
  int code = ProgramEnding() ? g_exitCode : QApplication::exec();
  if (ProgramEnding()) code = g_exitCode;

  // The exit routine. Windows first, so that nothing a worker still posts
  // finds a window; then the workers, which use what ReleaseGlobals frees.
  QList<QPointer<QWidget>> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!w->parentWidget()) windows << w;
  for (const QPointer<QWidget>& w : windows) delete w.data();
  if (!StopAllWorkers(std::chrono::milliseconds(kWorkerStopWaitMs))) {
    // A worker is stuck inside a request beyond every time-out. Releasing
    // what it uses would crash it; end the process as it stands.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  ReleaseGlobals();
  SetAppServices(nullptr);
  SetThreadMessagePump(nullptr);
  return code;
}
