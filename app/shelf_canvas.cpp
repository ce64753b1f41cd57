/*
 * Shows a bookshelf as a tall widget that slides behind a fixed-height view, in one of two row
 * layouts picked by the shelf's mode. Bind must come first: until a shelf is attached, the drawing
 * and mouse methods do nothing. Redraws size the canvas from the row count, set the scroll range
 * and invalidate rectangles, and Qt then calls paintEvent, which copies the exposed rows and
 * paints them. Mouse events go the other way, to the shelf, which answers a move with the rows
 * whose icons need repainting. Redraw requests are merged through two atomic flags and carried out
 * later on the widget's own thread.
 */
#include "app/shelf_canvas.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/controls.h"
#include "host/date_time.h"
#include "kit/picture_decoder.h"

namespace {

constexpr int32_t kGreyText = 0x606060;       // RGB (96, 96, 96)
constexpr int32_t kIconLines = 0x525252;      // RGB (82, 82, 82)
constexpr int32_t kIconStripes = 0x808080;    // RGB (128, 128, 128)
constexpr int32_t kHotIconStripes = 0x606060;
// Upper bound for the dates UpdateLine prints; later values are pulled back to it before they are
// formatted.
constexpr DateTime kLatestDate = 2958465.0;

QString DateText(DateTime time) { return FromGbk(TimeToText(time, 1, 0)); }

}  // namespace

QString ShelfCanvas::UpdateLine(const ShelfEntry& e) {
  const DateTime t = std::clamp(e.UpdateTime, UpdateTimeLoading, kLatestDate);
  // Whether the refresh answered decides "loading" or "failed", not the
  // date's value: a date the site wrote badly reads as UpdateTimeLoading.
  if (e.Update == UpdateState::Loading) return QString::fromUtf8("更新时间: 拼命加载中..");
  if (e.Update == UpdateState::Failed) return QString::fromUtf8("更新时间: 加载失败");
  return QString::fromUtf8("更新时间: ") + DateText(t);
}

// The 48 caps the cover cache: entries go in at the default cost of 1, so at most 48 scaled
// pictures stay in memory.
ShelfCanvas::ShelfCanvas(QWidget* parent) : QWidget(parent), covers_(48) {
  setAutoFillBackground(true);
  // Without tracking, Qt reports moves only while a button is held, and the delete icons could not
  // react to hovering.
  setMouseTracking(true);
  // Rows are painted whole over the background; Qt need not clear first.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Detaches from the shelf so that it is not left pointing at a destroyed view.
ShelfCanvas::~ShelfCanvas() {
  if (shelf_) shelf_->SetView(nullptr);
}

// A null argument returns false and leaves any earlier binding as it was. Calling again with other
// objects moves the canvas over to them.
bool ShelfCanvas::Bind(Bookshelf* shelf, QScrollBar* scrollBar) {
  if (!shelf || !scrollBar) return false;
  if (shelf_ && shelf_ != shelf) shelf_->SetView(nullptr);
  // Drops the earlier connection; otherwise a replaced bar would still move the canvas, and
  // rebinding the same bar would connect it twice.
  if (scrollBar_) disconnect(scrollBar_, nullptr, this, nullptr);
  shelf_ = shelf;
  scrollBar_ = scrollBar;
  scrollBar->setPageStep(ShelfViewHeight);
  // Scrolling moves the whole widget inside its parent: a value of 200 puts the canvas top at y =
  // -200.
  connect(scrollBar, &QScrollBar::valueChanged, this, [this](int value) { move(x(), -value); });
  // The view is attached before the mode is set, so the shelf already has its canvas when it
  // switches to mode 1.
  shelf->SetView(this);
  shelf->SetMode(1);
  return true;
}

// An argument left empty keeps the present setting. The colour applies to the main text of a row;
// the reading-progress lines use kGreyText.
void ShelfCanvas::SetFont(std::optional<int> size, std::optional<bool> bold, std::optional<int32_t> colour) {
  QFont f = font();
  if (size) f.setPointSize(*size);
  if (bold) f.setBold(*bold);
  QWidget::setFont(f);
  if (colour) textColour_ = *colour;
  update();
}

void ShelfCanvas::OnLeftPress(int x, int y) {
  if (shelf_) shelf_->OnLeftPress(x, y);
}

void ShelfCanvas::OnMouseMove(int x, int y) {
  if (!shelf_) return;
  const int mode = shelf_->Mode();
  for (int row : shelf_->OnMouseMove(x, y)) update(IconRect(mode, row));
}

void ShelfCanvas::OnDoubleClick(int x, int y) {
  if (shelf_) shelf_->OnDoubleClick(x, y);
}

void ShelfCanvas::HighlightFavourite(std::optional<int> row, int32_t colour, int32_t normalColour,
                                     bool resetOthers) {
  if (shelf_) shelf_->HighlightFavourite(row, colour, normalColour, resetOthers);
}

void ShelfCanvas::HighlightHistory(std::optional<int> row, int32_t colour, int32_t normalColour,
                                   bool resetOthers) {
  if (shelf_) shelf_->HighlightHistory(row, colour, normalColour, resetOthers);
}

void ShelfCanvas::Redraw(bool force) {
  if (!shelf_) return;
  const int mode = shelf_->Mode();
  if (mode == 1) DrawFavourites(force);
  if (mode == 2) DrawHistory(force);
}

void ShelfCanvas::DrawFavourites(bool force) { DrawList(1, force); }

void ShelfCanvas::DrawHistory(bool force) { DrawList(2, force); }

void ShelfCanvas::DrawList(int mode, bool force) {
  if (!shelf_) return;
  const int count = shelf_->RowCount(mode);
  if (count == 0) {
    // Discards pending row numbers, which refer to rows that no longer exist.
    shelf_->TakeDirtyRows();
    DrawEmpty();
    return;
  }
  const int h = ShelfRowHeight(mode);
  // Multiplies in 64 bits so a huge count cannot overflow, then caps the result at the tallest
  // widget Qt allows.
  const int height = static_cast<int>(std::min<long long>(static_cast<long long>(count) * h, QWIDGETSIZE_MAX));
  if (this->height() != height || width() != ShelfCanvasWidth) resize(ShelfCanvasWidth, height);
  SetScrollMaximum(height - ShelfViewHeight);
  // Taken even when force is set, because the full repaint covers these rows and they must not
  // linger for the next call.
  const std::vector<int> dirty = shelf_->TakeDirtyRows();
  if (force) {
    update();
    return;
  }
  for (int row : dirty) update(RowRect(mode, row));
}

void ShelfCanvas::DrawEmpty() {
  resize(ShelfCanvasWidth, ShelfViewHeight);
  // The canvas is no taller than the view: nothing to scroll, and a bar
  // left scrolled would push the picture out of sight.
  SetScrollMaximum(0);
  update();
}

void ShelfCanvas::SetScrollMaximum(int maximum) {
  // Rows that do not fill the view give a negative range; the canvas then
  // stays at the top rather than being pushed down.
  if (scrollBar_) scrollBar_->setRange(0, std::max(0, maximum));
}

void ShelfCanvas::DrawDeleteIcon(int rowIndex, bool hot) {
  if (!shelf_) return;
  const int mode = shelf_->Mode();
  if (!ShelfRowHeight(mode)) return;
  shelf_->SetDeleteIconHot(rowIndex, hot);
  update(IconRect(mode, rowIndex));
}

// Merges bursts of calls into one queued redraw. The force flag is stored before the posted flag
// is tested, so a call that finds a redraw already queued still passes its force on to it.
void ShelfCanvas::RequestRedraw(bool force) {
  if (force) forcePending_.store(true);
  if (redrawPosted_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before drawing, so a request arriving during Redraw queues another pass instead
        // of being lost.
        redrawPosted_.store(false);
        Redraw(forcePending_.exchange(false));
      },
      Qt::QueuedConnection);
}

QRect ShelfCanvas::RowRect(int mode, int rowIndex) const {
  const int h = ShelfRowHeight(mode);
  return QRect(0, rowIndex * h, width(), h);
}

// Must enclose what PaintDeleteIcon draws, as hover changes invalidate nothing else. For a width
// of 600 it spans x 579 to 598, and the icon's strokes lie between 580 and 597.
QRect ShelfCanvas::IconRect(int mode, int rowIndex) const {
  const int top = rowIndex * ShelfRowHeight(mode);
  return QRect(width() - 21, top + 2, 20, 20);
}

// Loaded and converted once, on the first call, then shared.
const QImage& ShelfCanvas::EmptyShelfPicture() {
  static const QImage picture = [] {
    QImage image(QStringLiteral(":/app/pictures/empty_shelf.png"));
    // This format stores a pixel as one 32-bit QRgb, which the cast in the loop below relies on.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // White is the picture's transparent colour, as well as its own alpha.
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if ((line[x] & 0xFFFFFF) == 0xFFFFFF) line[x] = 0;
    }
    return image;
  }();
  return picture;
}

// Returns the cover stretched to exactly the box, or a null pixmap when there are no bytes or they
// cannot be decoded.
QPixmap ShelfCanvas::CoverPixmap(const Bytes& cover, QSize box) {
  if (cover.empty()) return {};
  // The box size is part of the key because the two modes scale the same cover differently: 108 by
  // 144 against 75 by 98.
  const quint64 key = std::hash<std::string_view>{}(cover) ^ (static_cast<quint64>(box.width()) << 48) ^
                      (static_cast<quint64>(box.height()) << 32) ^ cover.size();
  if (QPixmap* cached = covers_.object(key)) return *cached;
  const QImage picture = DecodePicture(cover);
  QPixmap pixmap;
  if (!picture.isNull())
    pixmap = QPixmap::fromImage(picture.scaled(box, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  // A failed decode is cached too, as a null pixmap, so a bad cover is not decoded again at each
  // paint. The cache owns its copy and may evict it, hence the separate local one is returned.
  covers_.insert(key, new QPixmap(pixmap));
  return pixmap;
}

void ShelfCanvas::PaintDeleteIcon(QPainter& p, int top, bool hot) {
  const int w = width();
  const int t = top;
  p.setPen(ColourFromRef(hot ? 0 : kIconLines));
  p.drawLine(w - 15, t + 3, w - 8, t + 3);
  p.drawLine(w - 20, t + 4, w - 3, t + 4);
  p.drawLine(w - 18, t + 6, w - 18, t + 20);
  p.drawLine(w - 6, t + 6, w - 6, t + 20);
  p.drawLine(w - 18, t + 20, w - 5, t + 20);
  p.setPen(ColourFromRef(hot ? kHotIconStripes : kIconStripes));
  for (int d : {16, 14, 11, 9}) p.drawLine(w - d, t + 7, w - d, t + 18);
}

void ShelfCanvas::PaintRow(QPainter& p, int mode, int rowIndex, const ShelfEntry& e) {
  const int h = ShelfRowHeight(mode);
  const int t = rowIndex * h;
  const int w = width();
  p.fillRect(QRect(0, t, w, h), ColourFromRef(e.RowColour));

  // The text columns start to the right of these boxes: in mode 1 the cover ends at x 111 and text
  // begins at 124.
  const QRect box = mode == 1 ? QRect(3, t + 3, 108, 144) : QRect(3, t + 1, 75, 98);
  const QPixmap cover = CoverPixmap(e.Cover, box.size());
  if (!cover.isNull()) p.drawPixmap(box.topLeft(), cover);

  // The rectangle runs from y to the bottom of the row, so text is clipped there and cannot spill
  // into the next row.
  auto text = [&](int x, int y, const QString& s) {
    p.drawText(QRect(x, y, w - x, h - (y - t)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
  };
  // Starts from the widget's font to keep its family, while size and weight are fixed for each
  // line of the layout.
  auto useFont = [&](int points, bool bold) {
    QFont f = font();
    f.setPointSize(points);
    f.setBold(bold);
    p.setFont(f);
  };
  const QColor black = ColourFromRef(textColour_);
  const QColor grey = ColourFromRef(kGreyText);
  const QString author = QString::fromUtf8("作者: ") + FromGbk(e.Author);
  const QString readTo = QString::fromUtf8("阅读至: ") + FromGbk(e.ReadToChapter);
  const QString lastRead = QString::fromUtf8("最后阅读时间: ") + DateText(e.LastReadTime);
  if (mode == 1) {
    p.setPen(black);
    useFont(16, true);
    text(124, t + 5, FromGbk(e.Name));
    useFont(12, false);
    text(124, t + 32, author);
    text(350, t + 32, QString::fromUtf8("状态: ") + FromGbk(e.Status));
    text(124, t + 56, UpdateLine(e));
    text(124, t + 76, QString::fromUtf8("最新章节: ") + FromGbk(e.LatestChapter));
    p.setPen(grey);
    text(124, t + 108, readTo);
    text(124, t + 128, lastRead);
  } else {
    p.setPen(black);
    useFont(14, true);
    text(85, t + 3, FromGbk(e.Name));
    useFont(12, false);
    text(85, t + 26, author);
    p.setPen(grey);
    text(85, t + 56, readTo);
    text(85, t + 76, lastRead);
  }
  // Drawn last, since the text rectangles reach the right edge and a long title would otherwise
  // cover the icon.
  PaintDeleteIcon(p, t, e.DeleteIconHot);
}

void ShelfCanvas::paintEvent(QPaintEvent* event) {
  if (!shelf_) return;
  QPainter p(this);
  const QRect area = event->rect();
  const int mode = shelf_->Mode();
  const int h = ShelfRowHeight(mode);
  if (!h) return;
  // Copies of the rows in the exposed area only: the shelf's lock is held
  // for the copy, never while painting.
  const Bookshelf::RowsInView rows = shelf_->SnapshotRows(area.top() / h, area.bottom() / h + 1);
  if (rows.Mode != mode) return;  // the page switched meanwhile; its own redraw follows
  if (rows.Count == 0) {
    p.drawImage(121, 50, EmptyShelfPicture());
    return;
  }
  // Adding First turns a position in the copy back into a shelf row number, from which PaintRow
  // works out its y.
  for (size_t i = 0; i < rows.Rows.size(); ++i) PaintRow(p, mode, rows.First + static_cast<int>(i), rows.Rows[i]);
}

// Positions are relative to the canvas, which itself moves when scrolled, so no scroll offset has
// to be added.
void ShelfCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnLeftPress(event->position().toPoint().x(), event->position().toPoint().y());
}

void ShelfCanvas::mouseMoveEvent(QMouseEvent* event) {
  OnMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so
// OnLeftPress runs for the first press but not for the second.
void ShelfCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    OnDoubleClick(event->position().toPoint().x(), event->position().toPoint().y());
}
