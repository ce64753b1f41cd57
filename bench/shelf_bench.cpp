// The bookshelf's file and canvas, each against a yardstick in the same run:
//   Load_BookDat / Read_FileBytes      reading book.dat (1,000 favourites and
//                                      1,000 history entries) into the lists
//                                      vs only reading the file's bytes
//   Frame_ForcedRedraw, Frame_ScrollStep with 10,000 history rows vs
//   Frame_EmptyShelf: time per frame (max_ms is the slowest frame) and the
//   resident memory the drawing added (draw_mb), next to what the list's
//   own data takes (list_mb).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <malloc.h>
#include <unistd.h>

#include "app/controls.h"
#include "app/shelf_canvas.h"
#include "books/bookshelf.h"
#include "platform/replacing_file.h"
#include "platform/codepage.h"
#include "tests/kit/bmp_samples.h"

namespace fs = std::filesystem;

namespace {

double ResidentMb() {
  // Freed heap that the allocator still keeps would hide what is new.
  ::malloc_trim(0);
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

Bytes Thumbnail(bool favourite) {
  return MakeCoverThumbnail(MakeBmp(Plain(40, 24), 300, 400, PatternPixels(300, 400)), favourite ? 144 : 100,
                            favourite ? 108 : 75);
}

std::vector<ShelfEntry> Entries(int count, bool favourite) {
  const Bytes cover = Thumbnail(favourite);
  std::vector<ShelfEntry> list(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    ShelfEntry& e = list[static_cast<size_t>(i)];
    e.Cover = cover;
    e.Name = platform::Utf8ToGbk("星河渡口 第") + std::to_string(i);
    e.Author = platform::Utf8ToGbk("林澈");
    e.ReadToChapter = platform::Utf8ToGbk("第41章 初雪");
    e.Url = "https://www.tanglebrook.example/book/" + std::to_string(1000 + i) + "/";
    e.LastReadTime = 45658.5;
  }
  return list;
}

const fs::path& BookDat() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("qv_shelf_bench_" + std::to_string(::getpid()) + ".dat");
    platform::ReplaceFileAtomically(p, WriteBookDat(Entries(1000, true), Entries(1000, false)));
    return p;
  }();
  return path;
}

void Read_FileBytes(benchmark::State& state) {
  const fs::path& path = BookDat();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["file_mb"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
}

void Load_BookDat(benchmark::State& state) {
  const fs::path& path = BookDat();
  std::stop_source stop;
  stop.request_stop();  // the file only; the refresh asks the sites
  for (auto _ : state) {
    auto shelf = std::make_unique<Bookshelf>();
    benchmark::DoNotOptimize(shelf->Load(path, stop.get_token()));
    // Its end writes book.dat again (the thumbnails anew): not the load.
    state.PauseTiming();
    shelf.reset();
    state.ResumeTiming();
  }
}

// A canvas as the main window holds it, with `rows` history entries.
struct CanvasRig {
  explicit CanvasRig(int rows) {
    host.resize(635, 502);
    viewport = new QWidget(&host);
    viewport->setGeometry(2, 0, 615, 502);
    canvas = new ShelfCanvas(viewport);
    canvas->setGeometry(1, 0, ShelfCanvasWidth, ShelfViewHeight);
    SetBackgroundColour(canvas, 0xCDFADE);
    bar = new QScrollBar(Qt::Vertical, &host);
    bar->setGeometry(617, 0, 17, 502);
    canvas->Bind(&shelf, bar);
    shelf.SetMode(2);
    host.show();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    listMb = ResidentMb();
    if (rows) {
      const Bytes cover = Thumbnail(false);
      for (int i = 0; i < rows; ++i)
        shelf.AddHistory(cover, platform::Utf8ToGbk("归途") + std::to_string(i), platform::Utf8ToGbk("林澈"),
                         platform::Utf8ToGbk("第12章 雨夜"), 45658.5, "h" + std::to_string(i), 12, 0);
    }
    listMb = ResidentMb() - listMb;
  }
  ~CanvasRig() { delete viewport; }
  QWidget host;
  QWidget* viewport;
  ShelfCanvas* canvas;
  QScrollBar* bar;
  Bookshelf shelf;
  double listMb = 0;
};

template <typename Frame>
void RunFrames(benchmark::State& state, int rows, Frame frame) {
  CanvasRig rig(rows);
  const double before = ResidentMb();
  double slowest = 0;
  int i = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    frame(rig, i++);
    rig.host.repaint();  // paint now, as the screen would show it
    slowest = std::max(slowest, static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  state.counters["max_ms"] = slowest;
  state.counters["draw_mb"] = ResidentMb() - before;
  state.counters["list_mb"] = rig.listMb;
}

void ForcedRedraw(CanvasRig& rig, int) { rig.canvas->DrawHistory(true); }

void Frame_EmptyShelf(benchmark::State& state) { RunFrames(state, 0, ForcedRedraw); }
void Frame_ForcedRedraw(benchmark::State& state) { RunFrames(state, 10000, ForcedRedraw); }
void Frame_ScrollStep(benchmark::State& state) {
  RunFrames(state, 10000, [](CanvasRig& rig, int i) {
    if (i == 0) rig.canvas->DrawHistory(true);
    // Down the whole list in steps of 37 pixels, then back to the top.
    rig.bar->setValue((i * 37) % (rig.bar->maximum() + 1));
  });
}

}  // namespace

BENCHMARK(Read_FileBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_BookDat)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_EmptyShelf)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_ForcedRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_ScrollStep)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove(BookDat());
  return 0;
}
