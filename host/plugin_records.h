// The records the program keeps of plug-ins and of their replies.
//
// All of them are plain values: copying one duplicates every text, byte
// string and chapter, so a window that keeps a book owns it alone. Texts are
// GBK, byte strings are counted bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "host/date_time.h"
#include "host/types.h"
#include "platform/library.h"

// One loaded plug-in. A copy shares the library handle but never frees it.
struct PluginInfo {
  Text Path;      // the library file as it was loaded
  Text FileName;  // last component of Path, with its extension
  platform::ModuleHandle Module = nullptr;
  Text Id;  // 16 characters taken from the MD5 of the file
  Text Name;
  Text Author;
  Text Version;
  Text Description;
  Text Domains;  // hosts separated by ";"
  Text Key;      // kept, never used
};

// One search hit, every field the decoded member of the same name.
struct SearchResult {
  Text Name;
  Text Author;
  Text Stats;
  Text Type;
  Text Time;  // the site's own last-update text
  Text Introduction;
  Text PicUrl;  // address of the cover picture
  Text Url;     // book address for FetchBook
  Text LastChapter;
};

// One chapter. Number is its 1-based place in the book's list (0 when the
// record came from a chapter request); Loaded and Selected are 0 or 1.
struct ChapterRecord {
  int32_t Number = 0;
  int32_t Loaded = 0;
  Text Title;
  Bytes Content;  // GBK text with CR LF line breaks
  Text Url;
  int32_t Selected = 0;
};

// One book with its chapters in reading order.
struct BookRecord {
  Text Name;
  Text Author;
  Text Stats;
  Text Type;
  DateTime Time = 0;  // last update
  Text Introduction;
  Bytes Cover;  // picture bytes as the site served them; empty when none
  Text Url;
  int32_t ChapterCount = 0;   // == Chapters.size()
  int32_t SelectedCount = 0;  // set by the download driver
  std::vector<ChapterRecord> Chapters;
};
