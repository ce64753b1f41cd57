// Showing a 1 MB chapter in the reading box (GBK to text, line ends, the
// box's own settings, back to the top) against QPlainTextEdit::setPlainText
// of the same text alone, in one run. Each iteration does both in turn; the
// "ratio" counter is show / setPlainText, the figure to watch.
//
//   build/release/bench/bench_reading_window --benchmark_counters_tabular=true
//
// Runs offscreen unless QT_QPA_PLATFORM is set.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include <QApplication>
#include <QPlainTextEdit>

#include "app/controls.h"
#include "app/reading_window.h"

namespace {

using Clock = std::chrono::steady_clock;

// About 1 MB of GBK chapter text: paragraphs of Chinese with CR LF ends,
// as the site plug-ins hand chapters over.
Bytes MegabyteChapter() {
  const Text paragraph =
      Gbk("　　老船夫慢慢走过湿漉漉的石阶，像是在等一个迟到的消息。守灯人望着那盏昏黄的灯，"
          "什么也没有说。雾里的旅人翻开一页泛黄的地图，心里忽然安静下来。") + "\r\n";
  Bytes text;
  while (text.size() < (1u << 20)) text += paragraph;
  return text;
}

void BM_ShowMegabyteChapter(benchmark::State& state) {
  const Bytes chapter = MegabyteChapter();
  const QString plain = ChapterDisplayText(chapter);
  QWidget window;
  window.resize(635, 653);
  auto* box = new ReadingBox(&window);
  box->setGeometry(1, 25, 318, 607);
  auto* reference = new QPlainTextEdit(&window);
  reference->setGeometry(1, 25, 318, 607);
  reference->setFont(box->font());
  window.show();
  QCoreApplication::processEvents();

  Clock::duration shown{}, alone{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    box->ShowChapterText(chapter);
    auto t1 = Clock::now();
    reference->setPlainText(plain);
    auto t2 = Clock::now();
    shown += t1 - t0;
    alone += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    benchmark::DoNotOptimize(box->document()->characterCount());
    benchmark::DoNotOptimize(reference->document()->characterCount());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["show_ms"] = std::chrono::duration<double, std::milli>(shown).count() / n;
  state.counters["setPlainText_ms"] = std::chrono::duration<double, std::milli>(alone).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(shown) / std::chrono::duration<double>(alone);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chapter.size()));
}
BENCHMARK(BM_ShowMegabyteChapter)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
