// The reader's favourites and reading history, kept in book.dat.
//
// The lists live here without any widget; the shelf canvas of the main
// window draws them (app/shelf_canvas.*) through the BookshelfView it
// attaches. Every operation takes BookshelfLock for its whole length, and
// the lock is never held while a view or a callback runs.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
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

  void AddFavourite(const Bytes& cover, const Text& name, const Text& author, const Text& status,
                    DateTime updateTime, const Text& latestChapter, const Text& readToChapter,
                    DateTime lastReadTime, const Text& url, int chapterIndex, int scrollPosition);
  void RemoveFavourite(int row, bool byRow, const Text& url);
  void AddHistory(const Bytes& cover, const Text& name, const Text& author,
                  const Text& readToChapter, DateTime lastReadTime, const Text& url,
                  int chapterIndex, int scrollPosition);
  void RemoveHistory(int row, bool byRow, const Text& url);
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
  // be opened, else the history count read.
  int Load(const std::filesystem::path& path, std::stop_token stop = {});
  // Writes book.dat (FilePath, or the program's directory). True when the
  // file was written or there was nothing to write.
  bool Save(const std::filesystem::path& path = {}, bool usePath = false);
  // Asks the view to draw the current list.
  void Redraw(bool force);

  // Snapshots for drawing and tests, taken under the lock.
  std::vector<ShelfEntry> Favourites() const;
  std::vector<ShelfEntry> History() const;

  // The shelf's lock; the canvas takes it on the GUI thread to read rows.
  std::mutex& Lock() const { return lock_; }

 private:
  mutable std::mutex lock_;
  // (the implementation's fields)
};

// The BMP file bytes of a 24-bit width x height thumbnail of a picture
// (PNG, JPEG or BMP). A picture that does not decode gives a 1 x 1 black
// bitmap.
Bytes MakeCoverThumbnail(const Bytes& picture, int width, int height, bool smooth = false);
