// The records a site's rules fill and the reply builders write. All texts
// are GBK; an unset text is "".
#pragma once

#include <vector>

#include "host/types.h"

// One search result row.
struct SearchItem {
  Text Name, Author, Stats, Type, Time, Introduction;
  Text PicUrl;  // the cover picture's address
  Text Url;     // the book's address, as GetBook will receive it
  Text LastChapter;
};

// One chapter.
struct ChapterItem {
  Text Title;
  Text Content;  // the chapter text
  Text Url;
};

// One book with its chapters in reading order.
struct BookItem {
  Text Name, Author, Stats, Type;
  Text Time;  // the site's last-update text
  Text Introduction;
  Bytes Cover;  // the cover picture as served; empty when there is none
  Text Url;
  std::vector<ChapterItem> Chapters;
};

// The six values of a plug-in's info text, in the order of its lines.
struct PluginInfoValues {
  Text Name, Version, Author, Description;
  Text Domains;  // hosts separated by ";"
  Text Key;
};
