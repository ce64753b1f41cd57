// RegexMatcher over a search page of the Tanglebrook shape (1 MB, 2,000
// rows): Execute and every SubMatchText read, side by side with Python's re
// module running the same pattern over the same page (decoded from GBK, the
// groups encoded back to GBK). The Python figure is the time per pass that
// the script measures itself, so its start-up is left out.
//
// Also a hostile page: 1 MB of rows that almost match, where every lazy gap
// could stretch over the rest of the page; the match limit ends it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "plugins/common/regex_matcher.h"

namespace {

const char kRowPattern[] =
    "<tr id=\"nr\">[\\s\\S]*?f=\"(.*?)\">(.*?)</a>[\\s\\S]*?k\">(.*?)</a>[\\s\\S]*?\">(.*?)</td>"
    "[\\s\\S]*?\">(\\d*)</td>[\\s\\S]*?\"center\">(.*?)</td>";

std::string Row(int i, bool complete) {
  std::string n = std::to_string(i);
  std::string row = platform::Utf8ToGbk(
      "<tr id=\"nr\">\n  <td class=\"odd\"><a href=\"https://www.tanglebrook.example/book/" + n +
      "/\">第" + n + "本书的名字</a></td>\n  <td class=\"even\"><a href=\"https://www.tanglebrook."
      "example/book/" + n + "/99.html\" target=\"_blank\" title=\"最新章节\" class=\"k\">第九十九章 "
      "风起云涌</a></td>\n  <td class=\"odd\">作者" + n + "</td>\n  <td class=\"even\">1700000" +
      std::string(3 - std::min<size_t>(3, n.size() % 4), '0') + "</td>\n  <td class=\"center\">玄幻"
      "魔法</td>\n</tr>\n");
  if (!complete) row.replace(row.find("center"), 6, "centre");
  return row;
}

// n rows padded with page text to 1 MB.
std::string Page(bool complete) {
  std::string rows;
  for (int i = 0; i < 2000; ++i) rows += Row(i, complete);
  std::string page = "<html><head><title>search</title></head><body><table>\n";
  std::string filler = "<div class=\"ad\">" + platform::Utf8ToGbk("广告位招租，") + "</div>\n";
  size_t pad = rows.size() < (1 << 20) ? (1 << 20) - rows.size() - 32 : 0;
  std::string padding;
  while (padding.size() + filler.size() < pad) padding += filler;
  // Padding between the rows, as real pages carry markup around them.
  size_t cut = rows.size() / 2;
  cut = rows.find("<tr", cut);
  return page + rows.substr(0, cut) + padding + rows.substr(cut) + "</table></body></html>";
}

const std::string& SearchPage() {
  static const std::string page = Page(true);
  return page;
}

void BM_RegexMatcherSearchPage(benchmark::State& state) {
  const std::string& page = SearchPage();
  size_t groups = 0;
  for (auto _ : state) {
    RegexMatcherPtr m(RegexMatcher::Construct());
    m->Execute(kRowPattern, page);
    for (int32_t i = 1; i <= m->MatchCount(); ++i)
      for (int32_t g = 1; g <= 6; ++g) groups += m->SubMatchText(i, g).size();
    state.counters["rows"] = m->MatchCount();
  }
  benchmark::DoNotOptimize(groups);
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_RegexMatcherSearchPage)->Unit(benchmark::kMillisecond);

void BM_PythonReSearchPage(benchmark::State& state) {
  const std::string& page = SearchPage();
  char path[] = "/tmp/qv_regex_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  { std::ofstream(path, std::ios::binary) << page; }
  std::string script =
      "import re,sys,time\n"
      "page=open(sys.argv[1],'rb').read()\n"
      "pat=re.compile(sys.argv[2],re.I|re.M)\n"
      "n=int(sys.argv[3]); best=[]\n"
      "for _ in range(n):\n"
      "  t=time.perf_counter(); text=page.decode('gbk'); rows=0\n"
      "  for m in pat.finditer(text):\n"
      "    rows+=1\n"
      "    for g in range(1,7): (m.group(g) or '').encode('gbk')\n"
      "  best.append(time.perf_counter()-t)\n"
      "print(rows, *best)\n";
  std::string scriptPath = std::string(path) + ".py";
  { std::ofstream(scriptPath) << script; }
  for (auto _ : state) {
    std::string cmd = "python3 " + scriptPath + " " + path + " '" + kRowPattern + "' 1";
    FILE* p = popen(cmd.c_str(), "r");
    int rows = 0;
    double seconds = 0;
    if (!p || std::fscanf(p, "%d %lf", &rows, &seconds) != 2) {
      if (p) pclose(p);
      state.SkipWithError("python3 failed");
      break;
    }
    pclose(p);
    state.SetIterationTime(seconds);
    state.counters["rows"] = rows;
  }
  std::remove(path);
  std::remove(scriptPath.c_str());
  close(fd);
}
BENCHMARK(BM_PythonReSearchPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RegexMatcherHostilePage(benchmark::State& state) {
  static const std::string page = Page(false);
  for (auto _ : state) {
    RegexMatcherPtr m(RegexMatcher::Construct());
    m->Execute(kRowPattern, page);
    state.counters["rows"] = m->MatchCount();
  }
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_RegexMatcherHostilePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
