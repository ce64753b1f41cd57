// FetchBook of a long chapter list from a test plug-in, against parsing the
// very same reply with JsonDocument alone. BM_FetchBookOverParse runs both
// in turn in every iteration and reports fetch/parse, the figure to watch
// (it stays meaningful on a busy machine); the plain rows give the times,
// the 20000 row against the 10000 row of each shows linearity.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/json_document.h"
#include "host/plugin_manager.h"
#include "platform/library.h"

namespace {

// Loads the canned test plug-in once from a directory of its own.
const PluginInfo& Plugin() {
  static const PluginInfo plugin = [] {
    const char* canned = std::getenv("QV_CANNED_DIR");
    const std::filesystem::path from = std::filesystem::path(canned ? canned : QV_CANNED_DIR) / "Alpha.dll";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(from, dir / "Alpha.dll",
                               std::filesystem::copy_options::overwrite_existing);
    DiscoverPlugins(dir.string());
    std::vector<PluginInfo> list;
    Plugins.ListPlugins(list);
    std::filesystem::remove_all(dir);
    return list.at(0);
  }();
  return plugin;
}

Text BigBookUrl(int64_t chapters) {
  return "http://www.alpha.example/book/big/" + std::to_string(chapters);
}

void BM_FetchBook(benchmark::State& state) {
  Plugin();
  const Text url = BigBookUrl(state.range(0));
  bool ok = false;
  FetchBook(url, false, true, ok);  // the plug-in builds the reply once
  for (auto _ : state) {
    BookRecord book = FetchBook(url, false, true, ok);
    benchmark::DoNotOptimize(book.Chapters.data());
  }
  if (!ok) state.SkipWithError("the request failed");
}

void BM_ParseReply(benchmark::State& state) {
  using GetBookFn = const char* (*)(const char*, int32_t, int32_t);
  auto getBook = reinterpret_cast<GetBookFn>(platform::GetProcAddress(Plugin().Module, "GetBook"));
  const Text reply = getBook(BigBookUrl(state.range(0)).c_str(), 0, 0);
  for (auto _ : state) {
    JsonDocumentPtr doc(JsonDocument::Construct());
    benchmark::DoNotOptimize(doc->Parse(reply));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(reply.size()));
}

void BM_FetchBookOverParse(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  using GetBookFn = const char* (*)(const char*, int32_t, int32_t);
  auto getBook = reinterpret_cast<GetBookFn>(platform::GetProcAddress(Plugin().Module, "GetBook"));
  const Text url = BigBookUrl(state.range(0));
  const Text reply = getBook(url.c_str(), 0, 0);
  Clock::duration fetching{}, parsing{};
  bool ok = false;
  for (auto _ : state) {
    const auto start = Clock::now();
    {
      JsonDocumentPtr doc(JsonDocument::Construct());
      benchmark::DoNotOptimize(doc->Parse(reply));
    }
    const auto parsed = Clock::now();
    {
      BookRecord book = FetchBook(url, false, true, ok);
      benchmark::DoNotOptimize(book.Chapters.data());
    }
    fetching += Clock::now() - parsed;
    parsing += parsed - start;
  }
  if (!ok) state.SkipWithError("the request failed");
  state.counters["fetch/parse"] =
      std::chrono::duration<double>(fetching) / std::chrono::duration<double>(parsing);
}

}  // namespace

BENCHMARK(BM_FetchBookOverParse)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchBook)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseReply)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
