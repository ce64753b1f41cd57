// The reader's favourites and reading history, kept in book.dat.
//
// The lists live here without any widget; the shelf canvas of the main
// window draws them (app/shelf_canvas.*) through the BookshelfView it
// attaches. Every operation takes BookshelfLock for its whole length, and
// the lock is never held while a view or a callback runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "books/shelf_entry.h"

// What the bookshelf asks of whatever draws it. Called from any thread:
// an implementation only marks work and posts it to the GUI thread.
class BookshelfView {
 public:
  virtual ~BookshelfView() = default;
  // force: every row; otherwise the rows whose Dirty flag is set.
  virtual void RequestRedraw(bool force) = 0;
};

// (row 1-based, mode 1 favourites / 2 history)
using ShelfCallback = std::function<void(int row, int mode)>;

// The two theme colours rows are painted in.
struct ShelfColours {
  int32_t Background = 0xFFFFFF;  // every row that is not chosen
  int32_t Highlight = 0xFFFFFF;   // the row last pressed
};

// The canvas's layout: rows span the canvas's width, one under the other.
constexpr int FavouriteRowHeight = 150;
constexpr int HistoryRowHeight = 100;
constexpr int ShelfCanvasWidth = 613;
constexpr int ShelfViewHeight = 502;
constexpr int DeleteCornerSize = 24;
// 150 in mode 1, 100 in mode 2, 0 in any other mode.
int ShelfRowHeight(int mode);

class Bookshelf {
 public:
  Bookshelf();
  // Teardown: Save with no path.
  ~Bookshelf();
  Bookshelf(const Bookshelf&) = delete;
  Bookshelf& operator=(const Bookshelf&) = delete;

  void SetView(BookshelfView* view);
  void SetMode(int mode);
  int Mode() const;
  void SetDeleteCallback(ShelfCallback callback);
  void SetOpenCallback(ShelfCallback callback);
  // Where the theme's colours come from (read whenever a row is added,
  // loaded or pressed); white rows without one.
  void SetColourSource(std::function<ShelfColours()> source);
  // The directory whose book.dat Save writes when no path was ever given
  // (the program's directory; without one such a Save writes nothing).
  void SetDefaultDirectory(const std::filesystem::path& directory);
  std::filesystem::path FilePath() const;

  void AddFavourite(const Bytes& cover, const Text& name, const Text& author, const Text& status,
                    DateTime updateTime, const Text& latestChapter, const Text& readToChapter,
                    DateTime lastReadTime, const Text& url, int chapterIndex, int scrollPosition);
  void RemoveFavourite(int row, bool byRow, const Text& url);
  void AddHistory(const Bytes& cover, const Text& name, const Text& author,
                  const Text& readToChapter, DateTime lastReadTime, const Text& url,
                  int chapterIndex, int scrollPosition);
  void RemoveHistory(int row, bool byRow, const Text& url);
  // Removes the entry with this ShelfId from the favourites (mode 1) or the
  // history (mode 2); false, with nothing removed, when it is gone.
  bool RemoveEntry(int mode, uint64_t shelfId);
  // A deep copy of entry `row` of the favourites (mode 1) or the history
  // (mode 2); an empty entry for any other row or mode.
  ShelfEntry GetEntry(int row, int mode) const;
  bool IsValidRow(int row) const;
  bool HistoryContains(const Text& url) const;
  bool FavouritesContain(const Text& url) const;
  // Every favourite with this Url and every history entry with it (moved
  // to row 1) take the values given and the current time as last read.
  void UpdateProgress(const Text& url, std::optional<int> chapterIndex = std::nullopt,
                      std::optional<int> scrollPosition = std::nullopt,
                      std::optional<Text> readToChapter = std::nullopt);
  // Reads book.dat, then refreshes every favourite through its plug-in,
  // one request at a time, until `stop` is asked. -1 when the file cannot
  // be opened, else the history count read. A file that is there but
  // cannot be read is never saved over in this run; one that is damaged
  // is kept by the save that replaces it, as "<name>.damaged" or, when
  // that name is taken, the first free "<name>.damaged.N".
  int Load(const std::filesystem::path& path, std::stop_token stop = {});
  // Writes book.dat (FilePath, or the program's directory). True when the
  // file was written or there was nothing to write; false, with the old
  // file left as it was, when it could not be written or must not be.
  bool Save(const std::filesystem::path& path = {}, bool usePath = false);
  // Asks the view to draw the current list.
  void Redraw(bool force);

  // Colour one row (row omitted: the one last highlighted in that list)
  // and, with resetOthers, give every other row normalColour. Rows that
  // change are marked Dirty; nothing is drawn.
  void HighlightFavourite(std::optional<int> row, int32_t colour, int32_t normalColour, bool resetOthers);
  void HighlightHistory(std::optional<int> row, int32_t colour, int32_t normalColour, bool resetOthers);
  // New theme colours for both lists: the row last highlighted in each
  // takes `colour`, every other row normalColour, rows never highlighted
  // included (so no row keeps the colours of an earlier theme). Rows that
  // change are marked Dirty; nothing is drawn.
  void RecolourRows(int32_t colour, int32_t normalColour);

  // The canvas's mouse, in canvas coordinates, on the GUI thread. A press
  // in a row's delete corner calls the delete callback, elsewhere it
  // highlights the row; a double click calls the open callback. Callbacks
  // run after the lock is released.
  void OnLeftPress(int x, int y);
  void OnDoubleClick(int x, int y);
  // Lights the delete icon under the pointer and puts the others out.
  // Returns the 0-based rows whose icon changed colour.
  std::vector<int> OnMouseMove(int x, int y);

  // For the canvas: the current list's length, its mode and copies of rows
  // first .. last - 1 (0-based, clipped to the list), taken together.
  struct RowsInView {
    int Mode = 0;
    int Count = 0;
    int First = 0;
    std::vector<ShelfEntry> Rows;
  };
  RowsInView SnapshotRows(int first, int last) const;
  // The length of the favourites (mode 1) or the history (mode 2).
  int RowCount(int mode) const;
  // Marks the delete icon of row rowIndex (0-based) of the current list
  // lit or not; nothing for a row that is not there.
  void SetDeleteIconHot(int rowIndex, bool hot);
  // The 0-based rows of the current list whose Dirty flag was set; the
  // flags are cleared (the caller repaints those rows).
  std::vector<int> TakeDirtyRows();

  // Snapshots for drawing and tests, taken under the lock.
  std::vector<ShelfEntry> Favourites() const;
  std::vector<ShelfEntry> History() const;

  // The shelf's lock; the canvas takes it on the GUI thread to read rows.
  std::mutex& Lock() const { return lock_; }

 private:
  std::vector<ShelfEntry>* ListOf(int mode);
  const std::vector<ShelfEntry>* ListOf(int mode) const;
  // A new entry with the fields both lists keep, in the normal row colour.
  ShelfEntry NewEntry(const Bytes& cover, const Text& name, const Text& author, const Text& readToChapter,
                      DateTime lastReadTime, const Text& url, int chapterIndex, int scrollPosition) const;
  void Highlight(int mode, std::optional<int> row, int32_t colour, int32_t normalColour, bool resetOthers);
  // The row under (x, y) of the current list, 0 when none; `inCorner` says
  // whether the point is in that row's delete corner.
  int HitRow(int x, int y, bool* inCorner) const;
  void Refresh(std::stop_token stop);

  mutable std::mutex lock_;
  std::vector<ShelfEntry> favourites_;
  std::vector<ShelfEntry> history_;
  // The next ShelfId. The refresh writes its answer to the favourite it
  // asked for, and the delete question removes the entry it named, even
  // when rows were removed, added or moved meanwhile.
  uint64_t nextId_ = 1;
  ShelfCallback deleteCallback_;
  ShelfCallback openCallback_;
  std::function<ShelfColours()> colours_;
  std::filesystem::path filePath_;
  std::filesystem::path defaultDirectory_;
  int mode_ = 0;
  int highlightedFavourite_ = 0;
  int highlightedHistory_ = 0;
  // The lists came from book.dat or were changed in this run: only then
  // does Save write, so a run that never got as far as loading leaves the
  // file alone, and a shelf emptied on purpose is written empty.
  bool touched_ = false;
  // A book.dat that is there but could not be read: saving over it would
  // throw away every entry it holds.
  std::filesystem::path unreadableFile_;
  // A book.dat that loaded as damaged: the save that replaces it first
  // keeps it beside it, as it was, for the entries past the damage.
  std::filesystem::path damagedFile_;

  // The view has its own lock: posting a redraw never waits on the lists.
  mutable std::mutex viewLock_;
  BookshelfView* view_ = nullptr;
};

// What book.dat holds. Counts are as the file gives them; the lists hold
// the entries read whole. A count or a length that the rest of the file
// cannot hold, or an entry cut short, ends the reading: what was read
// before stands and `Damaged` is set. `Damaged` is also set when bytes
// are left after the last entry the counts announce (a count lower than
// the entries there, a count cut short, anything after a negative
// favourites count); the file may end right after the favourites.
struct BookDatContents {
  int32_t FavouriteCount = 0;
  int32_t HistoryCount = 0;
  std::vector<ShelfEntry> Favourites;
  std::vector<ShelfEntry> History;
  bool Damaged = false;
};
BookDatContents ReadBookDat(std::string_view bytes);
// The bytes of book.dat for these lists, each Cover written as it is.
Bytes WriteBookDat(const std::vector<ShelfEntry>& favourites, const std::vector<ShelfEntry>& history);

// The BMP file bytes of a 24-bit width x height thumbnail of a picture
// (PNG, JPEG or BMP). A picture that does not decode gives a 1 x 1 black
// bitmap.
Bytes MakeCoverThumbnail(const Bytes& picture, int width, int height, bool smooth = false);
