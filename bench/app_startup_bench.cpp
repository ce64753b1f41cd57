// Start-up of the reader: from process start to the main window on screen
// with the three shipped plug-ins loaded, against a bare window of the same
// size in the same run (what Qt itself costs). Each measurement is a fresh
// process: this program runs itself again as a probe. A last case reports
// the resident memory after one search against the local sites.
//
//   build/release/bench/bench_app_startup --benchmark_counters_tabular=true
//
// The probes use QT_QPA_PLATFORM=offscreen unless QT_QPA_PLATFORM is set.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTreeWidget>
#include <QWindow>

#include <sys/wait.h>
#include <unistd.h>

#include "app/main_window.h"
#include "app/program.h"
#include "app/program_entry.h"
#include "local_sites.h"

namespace fs = std::filesystem;

namespace {

// Writes straight to the descriptor with no stdio buffer, so the parent can read the line at once
// and stamp its time of arrival.
void Say(int fd, const std::string& line) {
  std::string l = line + "\n";
  (void)!write(fd, l.data(), l.size());
}

// Pumps the Qt event loop between tests of the condition, since exposure and search results arrive
// as events. Each pass handles events for about 2 ms at most and does not sleep when there are
// none, which keeps the delay in noticing the change small. False once more than ms milliseconds
// have passed.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  return true;
}

long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    // Skips the rest of the line, so the next read starts at the following line's key.
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

// The process id in the name gives each probe its own directory. The plug-ins are linked, not
// copied.
fs::path ProgramDirWithPlugins() {
  fs::path dir = fs::temp_directory_path() / ("qv_startup_" + std::to_string(getpid()));
  fs::create_directories(dir / "plugins");
  for (const char* name : {"Ashgrove.dll", "Fernquill.dll", "Tanglebrook.dll"})
    fs::create_symlink(fs::path(QV_PLUGIN_DIR) / name, dir / "plugins" / name);
  return dir;
}

// The child side: start, report "shown", and for the search probe report
// the resident memory once one search has filled the list.
int Probe(const std::string& kind, int fd) {
  // QApplication keeps references to argc and argv, so both are locals that outlive it here.
  int argc = 1;
  char name[] = "probe";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  if (kind == "window") {
    QWidget w;
    w.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    w.resize(635, 550);
    w.show();
    WaitUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }, 10000);
    Say(fd, "shown");
    return 0;
  }
  const fs::path dir = ProgramDirWithPlugins();
  SetProgramDirectory(dir);
  CreateGlobals();
  StartProgram();
  MainWindow* window = MainWindowInstance.data();
  WaitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10000);
  Say(fd, "shown");
  if (kind == "search") {
    // The local sites start only after "shown" is sent, so they add nothing to the start-up time.
    LocalSites::Get();
    window->findChild<QLineEdit*>(QString::fromUtf8("编辑框_搜索内容"))->setText(QString::fromUtf8("旅人"));
    window->MainWindow_SearchButton_Clicked();
    auto* list = window->findChild<QTreeWidget*>(QString::fromUtf8("超级列表框_搜索结果"));
    WaitUntil([&] { return list->topLevelItemCount() > 0; }, 30000);
    Say(fd, "rss " + std::to_string(ResidentKb()));
  }
  delete window;
  StopAllWorkers(std::chrono::seconds(30));
  ReleaseGlobals();
  fs::remove_all(dir);
  return 0;
}

struct ProbeResult {
  double shownSeconds = 0;
  long rssKb = 0;
};

// The clock starts before fork, so the time covers process creation, exec and library loading. A
// field stays 0 if its line never arrives.
ProbeResult RunProbe(const char* kind) {
  ProbeResult r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", 1);
    std::string fd = std::to_string(fds[1]);
    // Four arguments, as main expects for a probe. The pipe's write end stays open across exec, so
    // its number is enough for the child to find it.
    execl("/proc/self/exe", "bench_app_startup", "--probe", kind, fd.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit skips the exit handlers and stdio buffers inherited from
    // the parent.
    _exit(127);
  }
  // Without this the parent would hold a write end itself and the read loop would never see end of
  // file.
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  char line[256];
  while (in && std::fgets(line, sizeof line, in)) {
    std::string l(line);
    if (l.rfind("shown", 0) == 0)
      r.shownSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    else if (l.rfind("rss ", 0) == 0)
      r.rssKb = std::atol(l.c_str() + 4);
  }
  if (in) std::fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

// The two probes alternate, so a change in machine load falls on both. Only the program's time is
// the reported one; the bare window appears in the counters. For example, 0.5 s summed over 10
// iterations gives 50 ms.
void BM_StartupToMainWindow(benchmark::State& state) {
  double program = 0, bare = 0;
  for (auto _ : state) {
    ProbeResult b = RunProbe("window");
    ProbeResult p = RunProbe("program");
    bare += b.shownSeconds;
    program += p.shownSeconds;
    state.SetIterationTime(p.shownSeconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["program_ms"] = program / n * 1000;
  state.counters["bare_window_ms"] = bare / n * 1000;
  state.counters["ratio"] = bare > 0 ? program / bare : 0;
}
BENCHMARK(BM_StartupToMainWindow)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ResidentMemoryAfterOneSearch(benchmark::State& state) {
  long rss = 0;
  for (auto _ : state) {
    ProbeResult p = RunProbe("search");
    rss = p.rssKb;
    state.SetIterationTime(p.shownSeconds);
  }
  // VmRSS is in units of 1024 bytes, so 81920 gives 80.
  state.counters["rss_MB"] = static_cast<double>(rss) / 1024.0;
}
BENCHMARK(BM_ResidentMemoryAfterOneSearch)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Tested before the benchmark library parses the arguments, so a probe runs no benchmarks and
  // starts no further probes.
  if (argc == 4 && std::string(argv[1]) == "--probe") return Probe(argv[2], std::atoi(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
