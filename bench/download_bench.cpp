// Downloads against the local sites with 50 ms added to every chapter
// answer (Tanglebrook, one request per chapter).
//
//   build/release/bench/bench_download --benchmark_counters_tabular=true
//
// The memory figures want a fresh process per case:
//   bench_download --benchmark_filter='EndToEnd3200/10/|VmkWriter|Compress2'
//   bench_download --benchmark_filter='EndToEnd3200/64/'
//
// Driver/N: the download session with N workers, against the limit of
//   N / 0.05 s chapters a second and against a plain pool of N threads that
//   take the next chapter as soon as they are free (the best any scheduler
//   can do against this server), in the same run.
// PollingDriver/N: the same download with a driver that only looks every
//   100 ms whether a slot is free, for comparison.
// EndToEnd3200: list, download and VMK file of the 3,200-chapter book on
//   10 (the window's default) and 64 workers; peak resident memory against
//   twice the book's text plus the process before the download.
// DriverNoNetwork/N: the session's scheduling alone, each chapter a 50 ms
//   wait without any request.
// VmkWriter / Compress2Only: writing that book's VMK file against compress2
//   over the same fields alone; VmkWriterOverCompress2 runs the two in turn
//   and gives their ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include "app/workers.h"
#include "books/book_files.h"
#include "books/download_session.h"
#include "host/plugin_manager.h"
#include "local_sites.h"

namespace fs = std::filesystem;

namespace {

const Text kBook = "https://www.tanglebrook.example/book/1003/";
constexpr double kDelay = 0.05;

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  long value = 0;
  while (in >> k) {
    if (k == key) {
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

// The local sites with the plug-ins loaded and the delay switched on; the
// listed book, fetched once.
const BookRecord& Listed() {
  static const BookRecord book = [] {
    LimitMallocArenas();  // as the program does at start
    LocalSites& sites = LocalSites::Get();
    DiscoverPlugins(QV_PLUGIN_DIR);
    sites.Clear();
    sites.AddFault("slow=" + std::to_string(kDelay), kBook + "*.html");
    bool ok = false;
    BookRecord b = FetchBook(kBook, true, true, ok);
    if (!ok || b.ChapterCount != 3200) std::abort();
    return b;
  }();
  return book;
}

// The chapter workers start as the program starts them (ended threads are
// joined on the next start); each run ends when all of them have.
struct Threads {
  DownloadSession::StartThreadFn Fn() {
    return [](std::function<void(std::stop_token)> body) { return StartWorker(std::move(body)) != nullptr; };
  }
  ~Threads() {
    while (RunningWorkerCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

std::vector<bool> FirstTicked(int n) {
  std::vector<bool> t(3200, false);
  for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = true;
  return t;
}

int ChaptersFor(int threads) { return threads * 25; }

// Chapters a second over the runs, and the limit of N workers.
void CountRate(benchmark::State& state, int chapters, int n) {
  state.counters["chapters_per_s"] =
      benchmark::Counter(chapters * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["limit_per_s"] = n / kDelay;
}

void Driver(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int chapters = ChaptersFor(n);
  const BookRecord& listed = Listed();
  for (auto _ : state) {
    Threads threads;
    auto session = DownloadSession::Create(listed, FirstTicked(chapters));
    if (!session->Run(n, FetchChapter, threads.Fn()) || session->Done() != chapters)
      state.SkipWithError("chapters failed");
  }
  CountRate(state, chapters, n);
}

// The same chapters with N threads that each take the next chapter as
// soon as they are free.
void Pool(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int chapters = ChaptersFor(n);
  const BookRecord& listed = Listed();
  for (auto _ : state) {
    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
      threads.emplace_back([&] {
        for (int i; (i = next.fetch_add(1)) < chapters;) {
          bool ok = false;
          ChapterRecord r = FetchChapter(listed.Chapters[static_cast<size_t>(i)].Url, ok);
          if (!ok) failed.fetch_add(1);
          benchmark::DoNotOptimize(r);
        }
      });
    for (auto& t : threads) t.join();
    if (failed.load()) state.SkipWithError("chapters failed");
  }
  CountRate(state, chapters, n);
}

// A driver that looks every 100 ms whether a slot has come free.
void PollingDriver(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int chapters = ChaptersFor(n);
  const BookRecord& listed = Listed();
  for (auto _ : state) {
    std::atomic<int> running{0}, ended{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < chapters; ++i) {
      running.fetch_add(1);
      threads.emplace_back([&, i] {
        bool ok = false;
        ChapterRecord r = FetchChapter(listed.Chapters[static_cast<size_t>(i)].Url, ok);
        benchmark::DoNotOptimize(r);
        ended.fetch_add(1);
        running.fetch_sub(1);
      });
      while (running.load() >= n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    while (ended.load() != chapters) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto& t : threads) t.join();
  }
  CountRate(state, chapters, n);
}

// The driver's scheduling alone: every chapter is a 50 ms wait and no
// request, so only the driver can fall short of the limit.
void DriverNoNetwork(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int chapters = ChaptersFor(n);
  const BookRecord& listed = Listed();
  auto wait = [](const Text&, bool& ok) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kDelay));
    ok = true;
    return ChapterRecord{};
  };
  for (auto _ : state) {
    Threads threads;
    auto session = DownloadSession::Create(listed, FirstTicked(chapters));
    session->Run(n, wait, threads.Fn());
  }
  CountRate(state, chapters, n);
}

// The whole book, downloaded once by EndToEnd3200 and kept for the writer
// benchmarks.
BookRecord g_downloaded;

void EndToEnd3200(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Listed();  // the server and the plug-ins are part of the empty program
    state.ResumeTiming();
    const long before = StatusKb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on
    bool ok = false;
    BookRecord listed = FetchBook(kBook, true, true, ok);
    Threads threads;
    auto session = DownloadSession::Create(std::move(listed), FirstTicked(3200));
    const int workers = static_cast<int>(state.range(0));
    if (!session->Run(workers, FetchChapter, threads.Fn()) || session->Done() != 3200) {
      state.SkipWithError("chapters failed");
      return;
    }
    const fs::path file = fs::temp_directory_path() / ("qv_bench_" + std::to_string(::getpid()) + ".vmk");
    if (WriteVmkFile(file.string(), session->Book()) != 0) state.SkipWithError("write failed");
    const long peak = StatusKb("VmHWM:");
    double text = 0;
    for (const ChapterRecord& c : session->Book().Chapters) text += static_cast<double>(c.Content.size() + c.Title.size());
    state.counters["text_MB"] = text / 1e6;
    state.counters["empty_MB"] = before / 1e3;
    state.counters["peak_MB"] = peak / 1e3;
    state.counters["peak_vs_allowed"] = peak * 1e3 / (2 * text + before * 1e3);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
    fs::remove(file);
    g_downloaded = session->TakeBook();
  }
}

void VmkWriter(benchmark::State& state) {
  if (g_downloaded.Chapters.empty()) {
    state.SkipWithError("run EndToEnd3200 first");
    return;
  }
  const fs::path file = fs::temp_directory_path() / ("qv_bench_w_" + std::to_string(::getpid()) + ".vmk");
  for (auto _ : state)
    if (WriteVmkFile(file.string(), g_downloaded) != 0) state.SkipWithError("write failed");
  fs::remove(file);
}

// compress2 over the fields the VMK file holds, at the default level.
void CompressFields(const BookRecord& b, std::string& out) {
  std::vector<std::string_view> fields = {b.Name, b.Author, b.Type, b.Introduction, b.Cover};
  for (const ChapterRecord& c : b.Chapters) {
    fields.push_back(c.Title);
    fields.push_back(c.Content);
  }
  for (std::string_view f : fields) {
    if (f.empty()) continue;
    uLongf room = compressBound(f.size());
    if (out.size() < room) out.resize(room);
    compress2(reinterpret_cast<Bytef*>(out.data()), &room, reinterpret_cast<const Bytef*>(f.data()),
              f.size(), Z_DEFAULT_COMPRESSION);
  }
  benchmark::DoNotOptimize(out.data());
}

void Compress2Only(benchmark::State& state) {
  if (g_downloaded.Chapters.empty()) {
    state.SkipWithError("run EndToEnd3200 first");
    return;
  }
  std::string out;
  for (auto _ : state) CompressFields(g_downloaded, out);
}

// The two in turn within each iteration, so that the machine's load
// falls on both alike; the counter is the writer's time over compress2's.
void VmkWriterOverCompress2(benchmark::State& state) {
  if (g_downloaded.Chapters.empty()) {
    state.SkipWithError("run EndToEnd3200 first");
    return;
  }
  const fs::path file = fs::temp_directory_path() / ("qv_bench_r_" + std::to_string(::getpid()) + ".vmk");
  std::string out;
  double writer = 0, compress = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    CompressFields(g_downloaded, out);
    const auto t1 = Clock::now();
    if (WriteVmkFile(file.string(), g_downloaded) != 0) state.SkipWithError("write failed");
    const auto t2 = Clock::now();
    compress += std::chrono::duration<double>(t1 - t0).count();
    writer += std::chrono::duration<double>(t2 - t1).count();
  }
  fs::remove(file);
  state.counters["writer_over_compress2"] = writer / compress;
}

}  // namespace

BENCHMARK(EndToEnd3200)->Arg(10)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(VmkWriter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Compress2Only)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(VmkWriterOverCompress2)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Driver)->Arg(10)->Arg(64)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pool)->Arg(10)->Arg(64)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DriverNoNetwork)->Arg(10)->Arg(64)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PollingDriver)->Arg(10)->Arg(64)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
