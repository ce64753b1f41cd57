// book.dat's reader on any bytes: it never reads outside them or allocates
// more than they could hold, it stops only at an entry that really does not
// fit, it calls a file whole only when every byte belongs to a count or an
// announced entry, and what it accepts writes back and reads again as the
// same lists.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "books/bookshelf.h"

namespace {

bool SameEntries(const std::vector<ShelfEntry>& a, const std::vector<ShelfEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const ShelfEntry& x = a[i];
    const ShelfEntry& y = b[i];
    if (x.Cover != y.Cover || x.Name != y.Name || x.Author != y.Author || x.ReadToChapter != y.ReadToChapter ||
        x.Url != y.Url || x.ChapterIndex != y.ChapterIndex || x.ScrollPosition != y.ScrollPosition)
      return false;
    // Compare the date's bytes: a NaN in the file must come back as well.
    if (std::memcmp(&x.LastReadTime, &y.LastReadTime, sizeof(DateTime)) != 0) return false;
  }
  return true;
}

// The bytes an entry takes in the file.
size_t EntryBytes(const ShelfEntry& e) {
  return 5 * 4 + 8 + 4 + 4 + e.Cover.size() + e.Name.size() + e.Author.size() + e.ReadToChapter.size() +
         e.Url.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const BookDatContents read = ReadBookDat(in);
  size_t bytes = 0;
  for (const auto* list : {&read.Favourites, &read.History})
    for (const ShelfEntry& e : *list)
      bytes += e.Cover.size() + e.Name.size() + e.Author.size() + e.ReadToChapter.size() + e.Url.size();
  if (bytes > size) std::abort();
  // Where the entries read end: after the favourites and, once those are
  // all there, after the history count and the history.
  const size_t favourites = read.FavouriteCount > 0 ? static_cast<size_t>(read.FavouriteCount) : 0;
  const size_t history = read.HistoryCount > 0 ? static_cast<size_t>(read.HistoryCount) : 0;
  size_t at = 4;
  for (const ShelfEntry& e : read.Favourites) at += EntryBytes(e);
  const size_t afterFavourites = at;
  const bool favouritesWhole = read.Favourites.size() == favourites;
  if (favouritesWhole) {
    at += 4;
    for (const ShelfEntry& e : read.History) at += EntryBytes(e);
  }
  const bool listsWhole = favouritesWhole && read.History.size() == history;
  if (!read.Damaged) {
    // A whole file is its counts and their entries, every byte of it; it
    // may end before its first count or right after the favourites.
    if (!listsWhole) std::abort();
    if (size != 0 && size != afterFavourites && (size != at || read.FavouriteCount < 0)) std::abort();
  } else if (listsWhole) {
    // Damaged with every entry there: bytes the counts leave over, or
    // anything after a negative favourites count.
    if (size == at && read.FavouriteCount >= 0) std::abort();
  } else {
    // Reading stopped after the entries read, in the list that has fewer
    // than its count: no whole entry starts there.
    const int32_t one = 1;
    Bytes rest(reinterpret_cast<const char*>(&one), 4);
    rest.append(in.substr(at < size ? at : size));
    if (!ReadBookDat(rest).Favourites.empty()) std::abort();
  }
  const Bytes again = WriteBookDat(read.Favourites, read.History);
  const BookDatContents back = ReadBookDat(again);
  if (back.Damaged || !SameEntries(back.Favourites, read.Favourites) || !SameEntries(back.History, read.History))
    std::abort();
  return 0;
}
