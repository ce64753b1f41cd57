// One book on the bookshelf, or the book a window opens next.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/date_time.h"
#include "host/types.h"

// The two special update times of a favourite: the refresh at start has not
// answered yet, or it failed.
constexpr DateTime UpdateTimeLoading = -657434.0;
constexpr DateTime UpdateTimeFailed = -657433.0;

// Whether the refresh at start has answered for a favourite. Kept apart from
// the update time: a site's date that does not parse reads as the same value
// as UpdateTimeLoading, and such a book must not show "loading" for ever.
enum class UpdateState : int8_t { Answered, Loading, Failed };

struct ShelfEntry {
  Bytes Cover;  // picture bytes as given, or the BMP thumbnail read from book.dat
  Text Name;
  Text Author;
  Text Status;  // favourites only
  DateTime UpdateTime = 0;  // favourites only
  Text LatestChapter;       // favourites only
  Text ReadToChapter;
  DateTime LastReadTime = 0;
  int32_t RowColour = 0;
  bool Dirty = false;
  bool DeleteIconHot = false;
  Text Url;  // every look-up by book compares this, byte for byte
  int32_t ChapterIndex = 0;    // 1-based; 0 or less opens the first chapter
  int32_t ScrollPosition = 0;  // 0: none
  bool IsFavourite = false;
  UpdateState Update = UpdateState::Answered;  // favourites only
  // The shelf's own number for this entry, given when it joins a list and
  // never reused in the run: it tells apart two entries with one address.
  // 0 for an entry on no shelf.
  uint64_t ShelfId = 0;
};
