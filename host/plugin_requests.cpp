// Search, book and chapter requests, and the records made from the replies.
#include <climits>
#include <string>

#include "host/json_document.h"
#include "host/plugin_manager.h"
#include "host/text_helpers.h"
#include "platform/codepage.h"

namespace {

// A reply stays the plug-in's; the host takes its own copy at once.
Text CopyReply(const char* reply) { return reply ? Text(reply) : Text(); }

// The leading decimal integer of a text, 0 when there is none; numbers in a
// reply may be JSON numbers or numeric strings.
int LeadingInteger(const Text& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

// Builds the paths "List['n'].Field" of one list in a buffer that is
// reused for every entry: a long chapter list costs two reads per chapter.
class EntryPaths {
 public:
  explicit EntryPaths(std::string_view list) : path_(list) { path_ += "['"; listLength_ = path_.size(); }

  void Entry(int n) {
    path_.resize(listLength_);
    path_ += std::to_string(n);
    path_ += "'].";
    entryLength_ = path_.size();
  }

  std::string_view Field(std::string_view field) {
    path_.resize(entryLength_);
    path_ += field;
    return path_;
  }

 private:
  std::string path_;
  size_t listLength_ = 0, entryLength_ = 0;
};

Text DecodedMember(const JsonDocument& doc, std::string_view path) {
  return Base64DecodeText(doc.GetText(path));
}

bool Succeeded(const JsonDocument& doc) { return doc.GetText("Success") == "Turn"; }

}  // namespace

int PluginManager::FindPluginByUrl(const Text& url) const {
  const Text key = UrlHost(url, true, false);
  if (key.empty()) return 0;
  for (size_t p = 0; p < plugins_.size(); ++p) {
    const Text& domains = plugins_[p].Domains;
    size_t start = 0;
    while (start <= domains.size()) {
      size_t end = domains.find(';', start);
      if (end == Text::npos) end = domains.size();
      // An empty entry (no domain list at all, or a stray ";") claims nothing.
      if (end > start && UrlHost(domains.substr(start, end - start), true, false) == key) {
        return static_cast<int>(p + 1);
      }
      start = end + 1;
    }
  }
  return 0;
}

BookRecord PluginManager::GetBook(const Text& url, bool withCover, bool fullList, bool& ok) const {
  ok = false;
  BookRecord book;
  const int p = FindPluginByUrl(url);
  if (p == 0) return book;
  void* address = platform::GetProcAddress(plugins_[p - 1].Module, kPluginGetBookExport);
  if (!address) return book;
  const Text reply =
      CopyReply(CallPluginExport(address, TextPointer(url), withCover ? 1 : 0, fullList ? 0 : 1));

  JsonDocumentPtr doc(JsonDocument::Construct());
  doc->Parse(reply);
  ok = Succeeded(*doc);
  if (!ok) return book;

  book.Name = DecodedMember(*doc, "Name");
  book.Author = DecodedMember(*doc, "Author");
  book.Stats = DecodedMember(*doc, "Stats");
  book.Type = DecodedMember(*doc, "Type");
  book.Introduction = DecodedMember(*doc, "Introduction");
  book.Url = DecodedMember(*doc, "Url");
  book.Time = TextToDateTime(DecodedMember(*doc, "Time"));
  book.Cover = Base64Decode(doc->GetText("PicUrl"));

  std::vector<Text> keys;
  book.ChapterCount = doc->GetKeys(keys, "Chapter");
  keys.clear();
  keys.shrink_to_fit();
  if (book.ChapterCount > 0) {
    book.Chapters.resize(static_cast<size_t>(book.ChapterCount));
    EntryPaths paths("Chapter");
    for (int n = 1; n <= book.ChapterCount; ++n) {
      ChapterRecord& chapter = book.Chapters[static_cast<size_t>(n - 1)];
      chapter.Number = n;
      paths.Entry(n);
      chapter.Title = DecodedMember(*doc, paths.Field("Title"));
      chapter.Url = DecodedMember(*doc, paths.Field("Url"));
    }
  }
  return book;
}

ChapterRecord PluginManager::GetDetails(const Text& url, bool& ok) const {
  ok = false;
  ChapterRecord chapter;
  chapter.Url = url;
  const int p = FindPluginByUrl(url);
  if (p == 0) return chapter;
  void* address = platform::GetProcAddress(plugins_[p - 1].Module, kPluginGetDetailsExport);
  if (!address) return chapter;
  const Text reply = CopyReply(CallPluginExport(address, TextPointer(url)));

  JsonDocumentPtr doc(JsonDocument::Construct());
  doc->Parse(reply);
  ok = Succeeded(*doc);
  if (ok) {
    chapter.Title = DecodedMember(*doc, "Title");
    chapter.Content = Base64Decode(doc->GetText("Data"));
    chapter.Selected = 1;
    chapter.Loaded = 1;
  }
  return chapter;
}

int PluginManager::Search(int engineIndex, const Text& keyword, int page,
                          std::vector<SearchResult>& results, int& pageCount,
                          std::stop_token stop) const {
  const int count = static_cast<int>(plugins_.size());
  if (engineIndex == 0) {
    // Every engine in list order until one has results; the outputs keep
    // what the last one asked wrote. An engine that answers 1 without a row
    // found nothing either, so the next one is asked (else one site's empty
    // answer would hide every other site's books). Only when every engine
    // failed is the search a failure rather than "nothing found".
    // A stopped search asks no further site: each one can take a whole
    // request time-out, and the program waits for the search when it ends.
    bool allFailed = count > 0;
    for (int p = 1; p <= count; ++p) {
      if (stop.stop_requested()) break;
      const int code = Search(p, keyword, page, results, pageCount);
      if (code == 1 && !results.empty()) return 1;
      if (code != -1) allFailed = false;
    }
    return allFailed ? -1 : 0;
  }
  if (engineIndex < 1 || engineIndex > count) return -1;
  void* address = platform::GetProcAddress(plugins_[engineIndex - 1].Module, kPluginSearchExport);
  if (!address) return -1;
  const Text reply = CopyReply(CallPluginExport(address, TextPointer(keyword), page));

  JsonDocumentPtr doc(JsonDocument::Construct());
  doc->Parse(reply);
  const int code = LeadingInteger(doc->GetText("Return"));
  pageCount = LeadingInteger(doc->GetText("TNOfPages"));

  std::vector<Text> keys;
  const int found = doc->GetKeys(keys, "Book");
  results.assign(static_cast<size_t>(found), SearchResult{});
  EntryPaths paths("Book");
  for (int n = 1; n <= found; ++n) {
    SearchResult& r = results[static_cast<size_t>(n - 1)];
    paths.Entry(n);
    r.Name = DecodedMember(*doc, paths.Field("Name"));
    r.Author = DecodedMember(*doc, paths.Field("Author"));
    r.Stats = DecodedMember(*doc, paths.Field("Stats"));
    r.Type = DecodedMember(*doc, paths.Field("Type"));
    r.Time = DecodedMember(*doc, paths.Field("Time"));
    r.Introduction = DecodedMember(*doc, paths.Field("Introduction"));
    r.PicUrl = DecodedMember(*doc, paths.Field("PicUrl"));
    r.Url = DecodedMember(*doc, paths.Field("Url"));
    r.LastChapter = DecodedMember(*doc, paths.Field("LastChapter"));
  }
  return code;
}

BookRecord FetchBook(const Text& url, bool withCover, bool fullList, bool& ok) {
  return Plugins.GetBook(url, withCover, fullList, ok);
}

ChapterRecord FetchChapter(const Text& url, bool& ok) { return Plugins.GetDetails(url, ok); }

namespace {

// Full-width ASCII forms (GBK A3A1..A3FE) and the ideographic space (A1A1)
// as their ASCII counterparts; other characters unchanged.
std::string NarrowFullWidth(const Text& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (platform::IsGbkLeadByte(c) && i + 1 < text.size()) {
      const unsigned char t = static_cast<unsigned char>(text[i + 1]);
      if (c == 0xA3 && t >= 0xA1 && t <= 0xFE) {
        out += static_cast<char>(t - 0x80);
      } else if (c == 0xA1 && t == 0xA1) {
        out += ' ';
      } else {
        out += text[i];
        out += text[i + 1];
      }
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}

  int Digits(int most) {
    int value = 0;
    for (int n = 0; n < most && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9';
         ++n) {
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }

  // One optional separator: an ASCII one, or the GBK character `unit`.
  void Separator(const Text& unit, bool spaceToo = false) {
    if (pos_ >= text_.size()) return;
    const char c = text_[pos_];
    if (c == '-' || c == '/' || c == '.' || c == ':' || (spaceToo && c == ' ')) {
      ++pos_;
    } else if (text_.substr(pos_, unit.size()) == unit) {
      pos_ += unit.size();
    }
  }

  // Nothing left, or only the unit: "12秒" is a time, "12秒后" is not.
  bool AtEndOrOnly(const Text& unit) const {
    return pos_ == text_.size() || text_.substr(pos_) == unit;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

struct DateUnits {
  Text year, month, day, hour, minute, second;
};
const DateUnits& Units() {
  static const DateUnits units{platform::Utf8ToGbk("年"), platform::Utf8ToGbk("月"),
                               platform::Utf8ToGbk("日"), platform::Utf8ToGbk("时"),
                               platform::Utf8ToGbk("分"), platform::Utf8ToGbk("秒")};
  return units;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

DateTime TextToDateTime(const Text& text) {
  constexpr DateTime kNotADate = -657434.0;
  const DateUnits& units = Units();
  const std::string narrow = NarrowFullWidth(text);
  DateReader reader(narrow);
  CivilTime t{};
  t.year = reader.Digits(4);
  reader.Separator(units.year);
  t.month = reader.Digits(2);
  reader.Separator(units.month);
  t.day = reader.Digits(2);
  reader.Separator(units.day, true);
  t.hour = reader.Digits(2);
  reader.Separator(units.hour);
  t.minute = reader.Digits(2);
  reader.Separator(units.minute);
  t.second = reader.Digits(2);
  if (!reader.AtEndOrOnly(units.second)) return kNotADate;

  if (t.year < 100 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return kNotADate;
  }
  return CivilToDateTime(t);
}
