// The shelf under the threads that use it at once: the loader's refresh,
// four chapter loaders recording progress, and the GUI thread's mouse and
// painting. Built with ThreadSanitizer in CI (label concurrency).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <unistd.h>

#include "app/shelf_canvas.h"
#include "books/bookshelf.h"
#include "platform/replacing_file.h"

namespace fs = std::filesystem;

namespace {

void RunAtOnce(const fs::path& file);

TEST(ShelfThreads, RefreshProgressAndMouseAtOnce) {
  const fs::path file = fs::temp_directory_path() / ("qv_shelf_threads_" + std::to_string(::getpid()) + ".dat");
  std::vector<ShelfEntry> favourites(40), history(40);
  for (size_t i = 0; i < favourites.size(); ++i) {
    favourites[i].Url = "https://www.tanglebrook.example/book/" + std::to_string(i % 8) + "/";
    history[i].Url = favourites[i].Url;
  }
  ASSERT_TRUE(platform::ReplaceFileAtomically(file, WriteBookDat(favourites, history)));
  RunAtOnce(file);
  fs::remove(file);  // after the shelf's end wrote it again
}

void RunAtOnce(const fs::path& file) {
  Bookshelf shelf;
  QWidget host;
  host.resize(635, 502);
  auto* canvas = new ShelfCanvas(&host);
  canvas->setGeometry(1, 0, ShelfCanvasWidth, ShelfViewHeight);
  auto* bar = new QScrollBar(Qt::Vertical, &host);
  bar->setGeometry(617, 0, 17, 502);
  ASSERT_TRUE(canvas->Bind(&shelf, bar));
  std::atomic<int> deletes{0}, opens{0};
  // The callbacks call back into the shelf, as the main window's do.
  shelf.SetDeleteCallback([&](int row, int mode) {
    deletes += shelf.GetEntry(row, mode).Url.empty() ? 0 : 1;
  });
  shelf.SetOpenCallback([&](int row, int mode) { opens += shelf.IsValidRow(row) && mode >= 1; });
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

  // No plug-in is loaded: every refresh fails at once, so the loader keeps
  // taking and releasing the lock while the others run.
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int i = 0; i < 20; ++i) {
      shelf.Load(file);
      shelf.Redraw(true);
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      for (int i = 0; !done && i < 2000; ++i)
        shelf.UpdateProgress("https://www.tanglebrook.example/book/" + std::to_string((t + i) % 8) + "/", i, t);
    });
  int round = 0;
  while (readers.size() && !done) {
    shelf.SetMode(round % 7 == 0 ? 2 : 1);
    canvas->Redraw(true);
    const int y = (round * 37) % 600;
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(300, y));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(300, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(600, y), canvas->mapToGlobal(QPointF(600, y)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(600, y - y % 100 + 5));
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, QPoint(200, y));
    canvas->HighlightFavourite(std::nullopt, 0x123456, 0x654321, true);
    QCoreApplication::processEvents();
    host.repaint();
    if (++round >= 300) done = true;
  }
  done = true;
  loader.join();
  for (std::thread& r : readers) r.join();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  EXPECT_GT(deletes.load(), 0);
  EXPECT_GT(opens.load(), 0);
  EXPECT_EQ(shelf.Favourites().size(), 40u);
  EXPECT_EQ(shelf.History().size(), 40u);
  for (const ShelfEntry& e : shelf.Favourites()) EXPECT_EQ(e.Update, UpdateState::Failed);
  delete canvas;  // before the shelf it draws
}

}  // namespace
