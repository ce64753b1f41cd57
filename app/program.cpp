/*
 * Holds the state that windows and workers share, and takes it from a fresh start to its release.
 * CreateGlobals sets the starting values and builds the shelf, and ReleaseGlobals undoes that at
 * the end. QuitProgram only records the request and stops the loop; RunProgram then reads the flag
 * and the code. A directory override has to be set before CreateGlobals, which hands the directory
 * to the shelf.
 */
#include "app/program.h"

#include <QCoreApplication>

#include "books/bookshelf.h"
#include "host/plugin_manager.h"
#include "kit/gdip_image.h"
#include "kit/window_shadow.h"

std::filesystem::path ConfigPath;
int SearchPage = 0;
WorkerHandle SearchThread;
int SearchPageCount = 0;
// 0 until ShowMainPage first runs, then 1 to 3; a click on page 3 asks for 4, which wraps to 1.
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
Bookshelf* Shelf = nullptr;
ShelfEntry CurrentEntry;
std::mutex CurrentEntryLock;
BookRecord ReadingBook;
std::mutex ReadingBookLock;
BookRecord DownloadBook;
std::mutex DownloadBookLock;
std::vector<PluginInfo> PluginInfos;

// These become null by themselves when their window is destroyed.
QPointer<MainWindow> MainWindowInstance;
QPointer<QWidget> ReadingWindowInstance;
QPointer<QWidget> DownloadWindowInstance;

namespace {

std::filesystem::path g_programDirectory;
bool g_ending = false;
int g_exitCode = 0;

}  // namespace

std::filesystem::path ProgramDirectory() {
  // Without an override the path is asked of Qt on each call, which needs the application object
  // to exist.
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

int ProgramExitCode() { return g_exitCode; }

namespace {

// The current book, the two windows' books and the engine list, each
// emptied under its own lock.
void EmptyBookRecords() {
  {
    // Each lock is let go before the next is taken, so no lock order arises here.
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
}

}  // namespace

void CreateGlobals() {
  Theme = ColourScheme{};
  Plugins.Destroy();
  delete Shelf;  // a second start in one process (tests) begins empty
  Shelf = new Bookshelf;
  Shelf->SetDefaultDirectory(ProgramDirectory());
  // Theme is read when the shelf asks, so the hue StartProgram applies later still reaches it.
  Shelf->SetColourSource([] { return ShelfColours{Theme.BackgroundColour, Theme.HighlightColour}; });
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
  EmptyBookRecords();
  // A quit requested before this point is forgotten; one made during StartProgram is kept.
  g_ending = false;
  g_exitCode = 0;
}

// Windows must be deleted and workers stopped first; RunProgram skips this call when a worker
// outlasts the wait.
void ReleaseGlobals() {
  ConfigPath.clear();
  ConfiguredEngineId.clear();
  Theme = ColourScheme{};
  // The plug-in libraries stay loaded until the process ends.
  Plugins.Destroy();
  // Its teardown writes book.dat.
  delete Shelf;
  Shelf = nullptr;
  SearchThread.reset();
  ReadingListThread.reset();
  DownloadThread.reset();
  DetailsThread.reset();
  EmptyBookRecords();
  GdipImage::Destroy(ShadowImage5);
  GdipImage::Destroy(ShadowImage10);
  // CreateGlobals makes new images only where these are null.
  ShadowImage5 = nullptr;
  ShadowImage10 = nullptr;
}
