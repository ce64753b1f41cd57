// The shelf canvas as the main window holds it: drawing, scrolling and the
// mouse, on the real widget (offscreen), with grabs of what it shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <unistd.h>

#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "app/controls.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/shelf_canvas.h"
#include "books/bookshelf.h"
#include "platform/replacing_file.h"
#include "platform/codepage.h"

namespace fs = std::filesystem;

namespace {

// Each fixture test fills a real Bookshelf, has the ShelfCanvas draw it on an offscreen window,
// then either reads pixels from a grab or sends mouse events and reads what the shelf's callbacks
// recorded. Pixels and mouse points share the canvas's coordinates, so a row starts at its index
// times the row height, while rows reported by callbacks count from 1. Redraws may be posted, so a
// test lets the event loop run through Shown() before it looks at a pixel. The last two tests need
// no fixture: one checks the text of the update line, the other the main window's wiring.
constexpr int32_t kBackground = 0xCDFADE;  // COLORREF
constexpr int32_t kHighlight = 0xA6F7C5;
constexpr int W = ShelfCanvasWidth;

Text G(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// A cover of one main colour with a lighter band, as PNG bytes.
Bytes CoverPng(QColor colour) {
  QImage image(120, 160, QImage::Format_RGB32);
  image.fill(colour);
  QPainter p(&image);
  // The band covers y 60 to 89 of 160, which scales to about 54 to 80 in the 144 high favourite
  // box and 37 to 55 in the 98 high history box. Colour probes must stay outside it to meet the
  // main colour.
  p.fillRect(10, 60, 100, 30, colour.lighter(160));
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

const QColor kCoverColours[] = {QColor(200, 40, 40), QColor(40, 90, 200), QColor(30, 150, 60)};

// Packs a pixel as a COLORREF with red in the low byte, the reverse of QRgb, and drops alpha.
// QColor(200, 40, 40) becomes 0x2828C8, so results compare directly with kBackground and the bin's
// colours.
int32_t Ref(QRgb rgb) { return qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16; }

class ShelfCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shelf_.SetColourSource([] { return ShelfColours{kBackground, kHighlight}; });
    host_ = new QWidget;
    host_->resize(635, 502);
    auto* viewport = new QWidget(host_);
    viewport->setGeometry(2, 0, 615, 502);
    canvas_ = new ShelfCanvas(viewport);
    canvas_->setObjectName(QString::fromUtf8("画板_书架"));
    canvas_->setGeometry(1, 0, W, 502);
    SetBackgroundColour(canvas_, kBackground);
    bar_ = new QScrollBar(Qt::Vertical, host_);
    bar_->setGeometry(617, 0, 17, 502);
    ASSERT_TRUE(canvas_->Bind(&shelf_, bar_));
    host_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host_));
    // Both callbacks only record the call. No row is removed by a press on a bin, so a test can go
    // on pressing the same rows.
    shelf_.SetDeleteCallback([this](int row, int mode) {
      // The lock is probed without blocking and given back at once, or the shelf's next use of it
      // would hang.
      lockFreeInCallback_ = shelf_.Lock().try_lock();
      if (lockFreeInCallback_) shelf_.Lock().unlock();
      deletes_.emplace_back(row, mode);
    });
    shelf_.SetOpenCallback([this](int row, int mode) { opens_.emplace_back(row, mode); });
  }
  // The viewport, canvas and scroll bar are children of host_ and die with it. This runs before
  // the fixture's members are destroyed, so the canvas goes while shelf_ still exists.
  void TearDown() override { delete host_; }

  // Rows come out in the order added: row 1 is "h1" with the first colour, and the colours repeat
  // from row 4. The read times rise by one day per row, and the "h" keys are what UpdateProgress
  // looks a book up by.
  void AddHistory(int count) {
    for (int i = 0; i < count; ++i)
      shelf_.AddHistory(CoverPng(kCoverColours[i % 3]), G("归途") + std::to_string(i + 1), G("林澈"),
                        G("第12章 雨夜"), 45658.5 + i, "h" + std::to_string(i + 1), 12, 0);
  }
  // One favourite read from book.dat whose refresh has not answered, and
  // one added in this run.
  void AddFavourites() {
    ShelfEntry stored;
    stored.Cover = MakeCoverThumbnail(CoverPng(kCoverColours[0]), 144, 108);
    stored.Name = G("星河渡口");
    stored.Author = G("林澈");
    stored.ReadToChapter = G("第41章 初雪");
    stored.Url = "f1";
    stored.LastReadTime = 45658.5;
    // The process id keeps test programs that run at the same time from sharing one file.
    const fs::path file = fs::temp_directory_path() / ("qv_canvas_" + std::to_string(::getpid()) + ".dat");
    ASSERT_TRUE(platform::ReplaceFileAtomically(file, WriteBookDat({stored}, {})));
    std::stop_source stop;
    // Stopped before Load gets the token, so the stored favourite is read but its refresh is not
    // carried out, and Load reports 0.
    stop.request_stop();
    ASSERT_EQ(shelf_.Load(file, stop.get_token()), 0);
    fs::remove(file);
    shelf_.Save({}, true);  // forget the path: the test's shelf writes no file at its end
    shelf_.AddFavourite(CoverPng(kCoverColours[1]), G("旧书店的店主"), G("青禾"), G("已完结"), 45600.25,
                        G("第88章 回声"), G("第7章 长街"), 45657.25, "f2", 7, 0);
  }
  // Lets posted redraws and paints run, then grabs what the view shows.
  QImage Shown() {
    // Several rounds, because handling a posted redraw can itself post a paint that only a later
    // round delivers.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // The grab starts at the scroll value, so y 0 of the image is the top of the view: with the
    // bar at 300, image row 11 is canvas row 311.
    return canvas_->grab(QRect(0, bar_->value(), W, 502)).toImage();
  }
  QImage Canvas() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return canvas_->grab().toImage();
  }
  void Press(int x, int y) { QTest::mousePress(canvas_, Qt::LeftButton, {}, QPoint(x, y)); }
  void Release(int x, int y) { QTest::mouseRelease(canvas_, Qt::LeftButton, {}, QPoint(x, y)); }
  // The event is sent straight to the canvas and handled before this returns. That also allows
  // points beyond the widget's edge, which the bin test uses.
  void Move(int x, int y) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), canvas_->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas_, &move);
  }
  static void Save(const QImage& image, const char* name) {
    fs::create_directories(QV_TEST_OUTPUT);
    EXPECT_TRUE(image.save(QString::fromStdString((fs::path(QV_TEST_OUTPUT) / name).string())));
  }
  // Near enough to a colour (the cover is scaled, PNG is exact).
  static bool Near(QRgb a, QColor b) {
    return std::abs(qRed(a) - b.red()) < 8 && std::abs(qGreen(a) - b.green()) < 8 && std::abs(qBlue(a) - b.blue()) < 8;
  }
  // Whether some pixel of the area is far from the row's background: text.
  static bool HasInk(const QImage& image, QRect area, int32_t background) {
    // QRect::bottom() is top + height - 1, so the inclusive bounds scan exactly the given box. The
    // comparison is exact: one pixel that differs at all counts as ink.
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (Ref(image.pixel(x, y)) != background) return true;
    return false;
  }
  // The bin's lid colour in row rowIndex of a list of row height h.
  static int32_t Lid(const QImage& image, int rowIndex, int h) { return Ref(image.pixel(W - 10, rowIndex * h + 4)); }

  Bookshelf shelf_;
  QWidget* host_ = nullptr;
  ShelfCanvas* canvas_ = nullptr;
  QScrollBar* bar_ = nullptr;
  std::vector<std::pair<int, int>> deletes_, opens_;
  bool lockFreeInCallback_ = false;
};

// Two rows of 150 make the 300 high canvas. The cover probes at offsets (20, 20) and (107, 143)
// show the box filled to its last pixel, and those at x 2 and 3 + 108 show that it does not spill
// over.
TEST_F(ShelfCanvasTest, TwoFavouritesFillTheirRows) {
  AddFavourites();
  canvas_->DrawFavourites(true);
  const QImage shown = Shown();
  Save(shown, "shelf_favourites.png");
  EXPECT_EQ(canvas_->size(), QSize(W, 300));
  EXPECT_EQ(bar_->maximum(), 0) << "rows shorter than the view scroll nowhere";
  EXPECT_EQ(canvas_->y(), 0);
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const int t = row * FavouriteRowHeight;
    EXPECT_EQ(Ref(shown.pixel(300, t + 145)), kBackground);
    // The cover stretched into its 108 x 144 box at (3, T + 3).
    EXPECT_TRUE(Near(shown.pixel(3 + 20, t + 3 + 20), kCoverColours[row]));
    EXPECT_TRUE(Near(shown.pixel(3 + 107, t + 3 + 143), kCoverColours[row]));
    EXPECT_EQ(Ref(shown.pixel(2, t + 3)), kBackground);
    EXPECT_EQ(Ref(shown.pixel(3 + 108, t + 3 + 20)), kBackground);
    // Name, author and status, update line, latest chapter, read-to, last read.
    for (int y : {5, 32, 56, 76, 108, 128}) EXPECT_TRUE(HasInk(shown, QRect(124, t + y, 200, 14), kBackground)) << y;
    EXPECT_TRUE(HasInk(shown, QRect(350, t + 32, 100, 14), kBackground));
    // The bin, grey when cold.
    EXPECT_EQ(Lid(shown, row, FavouriteRowHeight), 0x525252);
    EXPECT_EQ(Ref(shown.pixel(W - 16, t + 10)), 0x808080);
  }
  EXPECT_EQ(Ref(shown.pixel(300, 400)), kBackground) << "below the rows";
}

TEST_F(ShelfCanvasTest, ThreeHistoryRowsFillTheirRows) {
  AddHistory(3);
  // Mode 2 is the history list and mode 1 the favourites. The callbacks report this number, so it
  // has to agree with the list being drawn.
  shelf_.SetMode(2);
  canvas_->DrawHistory(true);
  const QImage shown = Shown();
  Save(shown, "shelf_history.png");
  EXPECT_EQ(canvas_->size(), QSize(W, 300));
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const int t = row * HistoryRowHeight;
    EXPECT_TRUE(Near(shown.pixel(3 + 10, t + 1 + 10), kCoverColours[row]));
    // The last pixel of a 75 x 98 cover box at (3, T + 1); the next column, 3 + 75, must already
    // be background.
    EXPECT_TRUE(Near(shown.pixel(3 + 74, t + 1 + 97), kCoverColours[row]));
    EXPECT_EQ(Ref(shown.pixel(3 + 75, t + 50)), kBackground);
    for (int y : {3, 26, 56, 76}) EXPECT_TRUE(HasInk(shown, QRect(85, t + y, 200, 14), kBackground)) << y;
    EXPECT_EQ(Lid(shown, row, HistoryRowHeight), 0x525252);
  }
}

TEST_F(ShelfCanvasTest, AnEmptyListShowsTheEmptyShelfAndIgnoresTheMouse) {
  // Scrolled down a long list, then every row removed.
  AddHistory(10);
  shelf_.SetMode(2);
  canvas_->DrawHistory(true);
  bar_->setValue(400);
  // Row 1 is removed each time because the rows below move up, so ten calls empty the list.
  for (int i = 0; i < 10; ++i) shelf_.RemoveHistory(1, true, "");
  canvas_->DrawHistory(true);
  const QImage shown = Shown();
  Save(shown, "shelf_empty.png");
  EXPECT_EQ(canvas_->size(), QSize(W, ShelfViewHeight));
  EXPECT_EQ(canvas_->y(), 0) << "the picture is not pushed out of sight";
  // The picture's own size at (121, 50): its corner is clear, its box is not.
  const QImage& picture = ShelfCanvas::EmptyShelfPicture();
  EXPECT_EQ(picture.size(), QSize(370, 402));
  EXPECT_EQ(Ref(shown.pixel(121 + 2, 50 + 2)), kBackground);
  EXPECT_NE(Ref(shown.pixel(121 + 185, 50 + 220)), kBackground);
  EXPECT_TRUE(HasInk(shown, QRect(121 + 100, 50 + 330, 170, 40), kBackground)) << "the words";
  EXPECT_EQ(Ref(shown.pixel(121 + 369, 50 + 200)), kBackground);
  // Both points would hit row 1 if it existed, the first its bin and the second its body, so
  // silence here means the empty list was recognised.
  Press(600, 5);
  QTest::mouseDClick(canvas_, Qt::LeftButton, {}, QPoint(300, 50));
  EXPECT_TRUE(deletes_.empty());
  EXPECT_TRUE(opens_.empty());
}

// With rows 100 high, the bin takes a press from x 589 on and in the top 25 pixels of its row.
// (612, 124) is offset 24 in row 2 and deletes; (612, 125) is offset 25 and highlights. (589, 200)
// is already row 3.
TEST_F(ShelfCanvasTest, PressesAtTheCornerAndRowBoundaries) {
  AddHistory(3);
  shelf_.SetMode(2);
  canvas_->DrawHistory(true);
  struct Case {
    int x, y;
    int deleteRow;     // the delete callback's row, or 0
    int highlighted;   // else the row that is highlighted
  } cases[] = {
      {589, 24, 1, 0}, {588, 24, 0, 1}, {589, 25, 0, 1}, {612, 100, 2, 0},
      {612, 124, 2, 0}, {612, 125, 0, 2}, {0, 299, 0, 3}, {589, 200, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    deletes_.clear();
    lockFreeInCallback_ = false;
    Press(c.x, c.y);
    Release(c.x, c.y);
    if (c.deleteRow) {
      EXPECT_EQ(deletes_, (std::vector<std::pair<int, int>>{{c.deleteRow, 2}}));
      EXPECT_TRUE(lockFreeInCallback_) << "the callback runs after the shelf's lock is released";
      continue;
    }
    EXPECT_TRUE(deletes_.empty());
    const QImage shown = Shown();
    for (int row = 1; row <= 3; ++row)
      EXPECT_EQ(Ref(shown.pixel(300, (row - 1) * HistoryRowHeight + 95)), row == c.highlighted ? kHighlight : kBackground)
          << row;
  }
}

TEST_F(ShelfCanvasTest, DoubleClickOpensTheRowInTheCurrentMode) {
  AddFavourites();
  AddHistory(3);
  canvas_->DrawFavourites(true);
  // In favourites y 160 falls in row 2, as 160 / 150 is 1 and rows count from 1. In history y 250
  // is row 3, and 99 is the last pixel line of row 1.
  QTest::mouseDClick(canvas_, Qt::LeftButton, {}, QPoint(300, 160));
  shelf_.SetMode(2);
  canvas_->DrawHistory(true);
  QTest::mouseDClick(canvas_, Qt::LeftButton, {}, QPoint(300, 250));
  QTest::mouseDClick(canvas_, Qt::LeftButton, {}, QPoint(300, 99));
  EXPECT_EQ(opens_, (std::vector<std::pair<int, int>>{{2, 1}, {3, 2}, {1, 2}}));
}

TEST_F(ShelfCanvasTest, MovingThePointerLightsExactlyOneBin) {
  AddHistory(3);
  shelf_.SetMode(2);
  canvas_->DrawHistory(true);
  struct Step {
    int x, y;
    int lit;  // 1-based row whose bin is black, 0 none
  } steps[] = {{600, 110, 2}, {600, 5, 1}, {600, 400, 1}, {588, 5, 0}, {612, 224, 3}, {100, 250, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.x << "," << s.y);
    Move(s.x, s.y);
    const QImage shown = Shown();
    int hot = 0;
    for (int row = 1; row <= 3; ++row) {
      const bool lit = Lid(shown, row - 1, HistoryRowHeight) == 0;
      EXPECT_EQ(lit, row == s.lit) << row;
      if (lit) {
        EXPECT_EQ(Ref(shown.pixel(W - 16, (row - 1) * HistoryRowHeight + 10)), 0x606060);
      }
      // Counts the flags kept in the shelf's rows, so a stale flag fails the test even if the
      // picture looks right.
      hot += shelf_.History()[static_cast<size_t>(row - 1)].DeleteIconHot;
    }
    EXPECT_EQ(hot, s.lit ? 1 : 0);
  }
}

TEST_F(ShelfCanvasTest, ScrollingMovesTheCanvasAndKeepsItsCoordinates) {
  AddHistory(10);
  shelf_.SetMode(2);
  canvas_->DrawHistory(true);
  EXPECT_EQ(canvas_->height(), 1000);
  EXPECT_EQ(bar_->maximum(), 1000 - ShelfViewHeight);
  bar_->setValue(300);
  EXPECT_EQ(canvas_->y(), -300);
  const QImage shown = Shown();
  EXPECT_TRUE(Near(shown.pixel(13, 11), kCoverColours[3 % 3])) << "row 4 at the top of the view";
  // Mouse points stay in canvas coordinates after scrolling: 310 is offset 10 in row 4, although
  // it shows only 10 pixels below the top of the view.
  Press(600, 310);
  EXPECT_EQ(deletes_, (std::vector<std::pair<int, int>>{{4, 2}}));
}

TEST_F(ShelfCanvasTest, ARedrawAskedByAWorkerReachesTheCanvas) {
  AddHistory(3);
  shelf_.SetMode(2);
  canvas_->DrawHistory(true);
  EXPECT_TRUE(Near(Shown().pixel(13, 11), kCoverColours[0]));
  std::thread reader([this] { shelf_.UpdateProgress("h3", 13); });
  // The worker has finished before the grab, so what is left is the redraw it asked for, which
  // runs when Shown() processes events on this thread.
  reader.join();
  EXPECT_TRUE(Near(Shown().pixel(13, 11), kCoverColours[2])) << "the book read moved to the top";
}

TEST(ShelfUpdateLine, TellsTheRefreshStateApartFromTheDate) {
  struct Case {
    UpdateState state;
    DateTime time;
    const char* line;
  } cases[] = {
      {UpdateState::Loading, UpdateTimeLoading, "更新时间: 拼命加载中.."},
      {UpdateState::Failed, UpdateTimeFailed, "更新时间: 加载失败"},
      {UpdateState::Answered, 45658.5, "更新时间: 2025-01-01 12:00:00"},
      // A site's date that did not parse: answered, not loading for ever.
      {UpdateState::Answered, UpdateTimeLoading, "更新时间: 0100-01-01 00:00:00"},
      {UpdateState::Answered, -1e9, "更新时间: 0100-01-01 00:00:00"},
  };
  for (const Case& c : cases) {
    ShelfEntry e;
    e.Update = c.state;
    e.UpdateTime = c.time;
    EXPECT_EQ(ShelfCanvas::UpdateLine(e), QString::fromUtf8(c.line));
  }
}

TEST(ShelfOnTheMainWindow, TheCanvasIsBoundToTheProgramShelf) {
  CreateGlobals();
  {
    MainWindow window;
    auto* canvas = window.findChild<ShelfCanvas*>(QString::fromUtf8("画板_书架"));
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->BoundShelf(), Shelf);
    EXPECT_EQ(canvas->ScrollBar(), window.findChild<QScrollBar*>(QString::fromUtf8("纵向滚动条_书架")));
    EXPECT_EQ(Shelf->Mode(), 1);
  }
  ReleaseGlobals();
}

}  // namespace
