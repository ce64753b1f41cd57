// Cutting fetched pages into replies: Tanglebrook's 3,200-chapter book page
// and a search page of 50 rows, with the fetch answered from memory. Each
// benchmark runs the Python reference (re over the same page, the same
// reply) once and reports how many times faster the plug-in's cut is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "plugins/tanglebrook/tanglebrook_rules.h"

#ifndef QV_PYTHON
#define QV_PYTHON "python3"
#endif

namespace {

const std::string kSource = QV_SOURCE_DIR;

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

struct Rendered {
  std::string page;
  double pythonNs = 0;
};

// The page as the local site serves it, and the Python reference's time for
// it; both made once per kind (the benchmark function runs several times).
const Rendered& Render(const std::string& kind, const std::string& url) {
  static Rendered rendered[2];
  Rendered& r = rendered[kind == "book" ? 0 : 1];
  if (r.page.empty()) {
    const std::string file = "/tmp/quirevale-bench-" + kind + "-" + std::to_string(getpid()) + ".html";
    Run(std::string(QV_PYTHON) + " " + kSource + "/tests/sites/site_server.py --page-size 50 --render '" +
        url + "' > " + file);
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    r.page = s.str();
    r.pythonNs = std::atof(Run(std::string(QV_PYTHON) + " " + kSource +
                               "/bench/site_scrapers_reference.py " + kind + " " + file + " " +
                               (kind == "book" ? "20" : "200"))
                               .c_str());
    std::remove(file.c_str());
  }
  return r;
}

std::string page;
Bytes FromMemory(std::string_view, int32_t* status) {
  if (status) *status = 200;
  return page;
}

template <typename Cut>
void Measure(benchmark::State& state, const std::string& kind, const std::string& url, Cut cut) {
  const Rendered& r = Render(kind, url);
  page = r.page;
  if (page.empty()) {
    state.SkipWithError("the page could not be rendered");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Text reply = cut();
    benchmark::DoNotOptimize(reply);
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["python_ms"] = r.pythonNs / 1e6;
  state.counters["speedup_vs_python"] = r.pythonNs / ns;
  state.SetBytesProcessed(static_cast<int64_t>(page.size() * state.iterations()));
}

void BM_TanglebrookBook3200Chapters(benchmark::State& state) {
  Measure(state, "book", "https://www.tanglebrook.example/book/1003/", [] {
    return tanglebrook::ScrapeBook("https://www.tanglebrook.example/book/1003/", 0, 0, FromMemory);
  });
}
BENCHMARK(BM_TanglebrookBook3200Chapters)->Unit(benchmark::kMillisecond);

void BM_TanglebrookSearch50Rows(benchmark::State& state) {
  Measure(state, "search",
          "https://www.tanglebrook.example/modules/article/search.php?searchkey=%C2%C3%C8%CB&page=1",
          [] { return tanglebrook::ScrapeSearch("\xC2\xC3\xC8\xCB", 1, FromMemory); });
}
BENCHMARK(BM_TanglebrookSearch50Rows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
