// Base64 encoding, the info text and the three JSON replies of a plug-in.
//
// Every text value in an info text or reply is the standard Base64 of its
// GBK bytes. The plain exceptions: "Success" ("Turn" / "Flase"), the numbers
// "Return" and "TNOfPages", the book's "PicUrl" (Base64 of the picture
// bytes) and the lists "Book" and "Chapter" (objects keyed "1".."N").
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/types.h"
#include "plugins/common/plugin_records.h"

// Standard Base64 (RFC 4648) with "=" padding and no line breaks; "" for
// no bytes.
Text Base64Encode(std::string_view bytes);
// Base64 of the text's GBK bytes.
Text Base64EncodeText(std::string_view text);

// Six lines "label{Base64 of value}\r\n" for Name, Version, Author,
// Description, Domains and Key.
Text FormatPluginInfo(const PluginInfoValues& values);

// {"Return":code,"TNOfPages":pages,"Book":{"1":{...},...}}; each row holds
// Name, Author, Stats, Type, Introduction, Url, Time, PicUrl, LastChapter.
Text BuildSearchReply(int32_t code, const std::vector<SearchItem>& items, int32_t pageCount);
// {"Success":"Turn", Name, Author, Stats, Type, Introduction, Url, Time,
// PicUrl (the cover bytes), "Chapter":{"1":{"Title","Url"},...}}, or
// {"Success":"Flase"} alone.
Text BuildBookReply(bool success, const BookItem& book);
// {"Success":"Turn","Url","Title","Data"}, or {"Success":"Flase"} alone.
Text BuildChapterReply(bool success, const ChapterItem& chapter);
