// The main window's shelf canvas (画板_书架): draws the bookshelf's current
// list and turns the mouse into the shelf's hit tests.
//
// The canvas keeps the shelf's geometry: it is exactly as high as its rows
// (row r spans (r - 1) x h to r x h), its top sits at minus the scroll bar's
// value, and mouse positions are canvas coordinates. It paints only the rows
// in view, from copies of those rows, in its paint event; drawing a list
// only sets the canvas's size and the scroll range and marks what to
// repaint, so a long history costs no more per frame than a short one.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include <QCache>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "books/bookshelf.h"

#include <QScrollBar>

class ShelfCanvas : public QWidget, public BookshelfView {
  Q_OBJECT
 public:
  explicit ShelfCanvas(QWidget* parent = nullptr);
  ~ShelfCanvas() override;

  // Draws `shelf` (its view from now on, mode 1) and follows `scrollBar`,
  // whose value moves the canvas up. False, and nothing bound, when either
  // is missing.
  bool Bind(Bookshelf* shelf, QScrollBar* scrollBar);
  Bookshelf* BoundShelf() const { return shelf_; }
  QScrollBar* ScrollBar() const { return scrollBar_; }

  // The base font's point size and weight and the text colour; each only
  // when given. The rows' own sizes are drawn in the same face.
  void SetFont(std::optional<int> size = std::nullopt, std::optional<bool> bold = std::nullopt,
               std::optional<int32_t> colour = std::nullopt);

  // The mouse in canvas coordinates (the mouse events of the canvas come
  // here; tests may call them directly).
  void OnLeftPress(int x, int y);
  void OnMouseMove(int x, int y);
  void OnDoubleClick(int x, int y);
  // Colour one row (omitted: the one last highlighted) and with resetOthers
  // give the others normalColour; no drawing.
  void HighlightFavourite(std::optional<int> row, int32_t colour, int32_t normalColour, bool resetOthers);
  void HighlightHistory(std::optional<int> row, int32_t colour, int32_t normalColour, bool resetOthers);

  // The current list (mode 1 favourites, 2 history); nothing in other modes.
  void Redraw(bool force);
  // Size the canvas and the scroll range for that list and repaint every
  // row (force) or the rows marked Dirty. An empty list shows the empty
  // shelf. Callers set the shelf's mode first: the canvas paints the
  // current list.
  void DrawFavourites(bool force);
  void DrawHistory(bool force);
  void DrawEmpty();
  // Lights (hot) or puts out the delete icon of row rowIndex (0-based).
  void DrawDeleteIcon(int rowIndex, bool hot = false);

  // BookshelfView: from any thread; the drawing is posted to this canvas.
  void RequestRedraw(bool force) override;

  // A favourite's update line: "更新时间: " and the date, or the refresh's
  // state while it has not answered or when it failed.
  static QString UpdateLine(const ShelfEntry& entry);
  // The empty-shelf picture with white made transparent.
  static const QImage& EmptyShelfPicture();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void DrawList(int mode, bool force);
  void SetScrollMaximum(int maximum);
  QRect RowRect(int mode, int rowIndex) const;
  QRect IconRect(int mode, int rowIndex) const;
  void PaintRow(class QPainter& painter, int mode, int rowIndex, const ShelfEntry& entry);
  void PaintDeleteIcon(class QPainter& painter, int top, bool hot);
  // The cover stretched to the box, decoded once and kept while in view.
  QPixmap CoverPixmap(const Bytes& cover, QSize box);

  Bookshelf* shelf_ = nullptr;
  QPointer<QScrollBar> scrollBar_;
  int32_t textColour_ = 0;
  QCache<quint64, QPixmap> covers_;
  // A redraw posted and not yet run, and whether any request forced it.
  std::atomic<bool> redrawPosted_{false};
  std::atomic<bool> forcePending_{false};
};
