// book.dat's reader on any bytes: it never reads outside them or allocates
// more than they could hold, it stops only at an entry that really does not
// fit, and what it accepts writes back and reads again as the same lists.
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
  if (!read.Damaged) {
    if (read.FavouriteCount >= 1 && read.Favourites.size() != static_cast<size_t>(read.FavouriteCount))
      std::abort();
    if (read.HistoryCount >= 1 && read.History.size() != static_cast<size_t>(read.HistoryCount)) std::abort();
  }
  if (read.Damaged) {
    // Where the reading stopped: after the entries read, in the list that
    // has fewer than its count.
    size_t at = 4;
    for (const ShelfEntry& e : read.Favourites) at += EntryBytes(e);
    if (read.Favourites.size() == static_cast<size_t>(read.FavouriteCount > 0 ? read.FavouriteCount : 0)) {
      at += 4;
      for (const ShelfEntry& e : read.History) at += EntryBytes(e);
    }
    // No whole entry starts there.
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
