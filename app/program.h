// The program-wide values and their life from start to end. Windows
// include this; none of it includes a window (the entry that opens the
// windows is app/program_entry.h).
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/colour_theme.h"
#include "app/workers.h"
#include "books/shelf_entry.h"
#include "host/plugin_records.h"
#include "host/types.h"

class MainWindow;
class Bookshelf;

// The theme (Theme, SetThemeHue) lives in app/colour_theme.h.
// Program-wide values (the plug-in list, the configured engine and the
// engine index live with the plug-in host). They are made by CreateGlobals and released by
// ReleaseGlobals; windows and workers share them.
extern std::filesystem::path ConfigPath;
extern int SearchPage;
extern WorkerHandle SearchThread;
extern int SearchPageCount;
extern int MainPageKind;
extern WorkerHandle ReadingListThread;
extern int AutoScrollPeriod;
extern int ReadingChapter;
extern bool AboutInitialising;
extern int ResizeEdge;
extern bool ThemeChanged;
extern WorkerHandle DownloadThread;
extern int LastNavKeyTime;
extern std::atomic<int> ChaptersDone;
extern std::atomic<int> ChaptersFailed;
extern WorkerHandle DetailsThread;
extern std::atomic<int> RunningWorkers;

// The bookshelf (favourites and history), made at start and destroyed at
// the end, when it writes book.dat.
extern Bookshelf* Shelf;
// The book the reading and download windows open next. Replaced as a whole
// or changed field by field only under CurrentEntryLock; readers copy what
// they need under the lock.
extern ShelfEntry CurrentEntry;
extern std::mutex CurrentEntryLock;
// The reading window's and the download window's books, each under its lock.
extern BookRecord ReadingBook;
extern std::mutex ReadingBookLock;
extern BookRecord DownloadBook;
extern std::mutex DownloadBookLock;
// The plug-ins as the settings window lists them.
extern std::vector<PluginInfo> PluginInfos;

// The windows that are open, or null.
extern QPointer<MainWindow> MainWindowInstance;
extern QPointer<QWidget> ReadingWindowInstance;
extern QPointer<QWidget> DownloadWindowInstance;

// The directory of the running program, without a trailing separator.
std::filesystem::path ProgramDirectory();
// Points the program at another directory (config.ini, plugins/, book.dat);
// used when the program's files live apart from its binary, as in tests.
void SetProgramDirectory(const std::filesystem::path& directory);

// Makes every program-wide value fresh, and releases them at the end.
void CreateGlobals();
void ReleaseGlobals();

// Ends the program with the given exit code: the windows close, the message
// loop ends and the exit routine runs. Safe to call before the loop runs.
void QuitProgram(int exitCode);
// Whether the program is ending (QuitProgram was called).
bool ProgramEnding();
// The code QuitProgram was given.
int ProgramExitCode();

// How long the exit routine waits for running workers to end once asked.
// A worker that is not waiting on a site ends at once; one inside a site's
// request cannot be cut short (each plug-in makes its own requests) and
// may wait there for as long as the site trickles, so the end gives up on
// it after this short wait rather than wait on any site.
constexpr int kWorkerStopWaitMs = 2000;
