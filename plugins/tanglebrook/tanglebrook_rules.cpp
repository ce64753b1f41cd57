#include "plugins/tanglebrook/tanglebrook_rules.h"

#include <time.h>

#include <cstdio>
#include <limits>
#include <vector>

#include "host/date_time.h"
#include "host/text_helpers.h"
#include "platform/codepage.h"
#include "plugins/common/http_client.h"
#include "plugins/common/plugin_records.h"
#include "plugins/common/regex_matcher.h"
#include "plugins/common/reply_builders.h"
#include "plugins/common/url_encoding.h"

namespace tanglebrook {
namespace {

Text Gbk(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

// The fixed texts of the site, made once from their UTF-8 spelling.
struct SiteTexts {
  Text authorMarker = Gbk("<p>作&nbsp;&nbsp;&nbsp;&nbsp;者：");
  Text introMarker = "<div id=\"intro\">\n\t\t\t\t\t<p>";
  Text updateMarker = Gbk("<p>最后更新：");
  Text clickToView = Gbk("点击查看");
  Text noStatus = Gbk("——");
};
const SiteTexts& Texts() {
  static const SiteTexts texts;
  return texts;
}

constexpr std::string_view kRowPattern =
    "<tr id=\"nr\">[\\s\\S]*?f=\"(.*?)\">(.*?)</a>[\\s\\S]*?k\">(.*?)</a>[\\s\\S]*?\">(.*?)</td>"
    "[\\s\\S]*?\">(\\d*)</td>[\\s\\S]*?\"center\">(.*?)</td>";
constexpr std::string_view kChapterPattern = "<li class=\"chapter\"><a href=\"(.*?)\">(.*?)</a></li>";

// A page is read as GBK text up to its first zero byte.
Text PageText(const Bytes& body) { return body.substr(0, body.find('\0')); }


// The local date and time of an instant given in milliseconds since 1970,
// as the script engine wrote it: year-month-day without leading zeros, then
// a 24-hour time of day.
Text MillisecondsToLocalText(long double ms) {
  // The script engine's dates reach 100 000 000 days either side of 1970.
  constexpr long double kLimit = 8.64e15L;
  if (ms > kLimit) return Text();
  const time_t seconds = static_cast<time_t>(ms / 1000.0L);
  struct tm local {};
  if (!localtime_r(&seconds, &local)) return Text();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lld-%d-%d %02d:%02d:%02d",
                static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}


}  // namespace


const Text& BaseAddress() {
  static const Text base = "https://www.tanglebrook.example";
  return base;
}

long long ReadLeadingInteger(std::string_view text) {
  // Half-width form of each character: GBK A3A1..A3FE are the full-width
  // forms of ASCII 21..7E, A1A1 the full-width space.
  std::string half;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (platform::IsGbkLeadByte(c) && i + 1 < text.size()) {
      const unsigned char t = static_cast<unsigned char>(text[i + 1]);
      if (c == 0xA3 && t >= 0xA1 && t <= 0xFE) half += static_cast<char>(t - 0x80);
      else if (c == 0xA1 && t == 0xA1) half += ' ';
      else half += '\x01';  // any other character ends a number
      ++i;
    } else {
      half += static_cast<char>(c);
    }
  }
  size_t i = 0;
  while (i < half.size() && (half[i] == ' ' || (half[i] >= '\t' && half[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < half.size() && (half[i] == '+' || half[i] == '-')) negative = half[i++] == '-';
  constexpr long long kMax = std::numeric_limits<long long>::max();
  long long value = 0;
  for (; i < half.size() && half[i] >= '0' && half[i] <= '9'; ++i) {
    const int digit = half[i] - '0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

Text TimestampToText(const Text& stamp) {
  if (stamp.size() == 10) {
    // Seconds since 1970-01-01 00:00 UTC, shown in UTC+8 whatever the
    // computer's zone: the day count of 1970-01-01 08:00 plus the seconds.
    const double seconds = static_cast<double>(ReadLeadingInteger(stamp));
    const DateTime when = 25569.0 + (8.0 * 3600.0 + seconds) / 86400.0;
    return FormatDateTime(when, "yyyy-MM-dd ", LocaleUses24Hour() ? "HH:mm:ss" : "hh:mm:ss");
  }
  // Milliseconds, digits only; an empty stamp is the epoch. Read as a
  // floating value so that any number of digits stays in range.
  long double ms = 0;
  for (char c : stamp) {
    if (c < '0' || c > '9') return Text();
    ms = ms * 10 + (c - '0');
  }
  return MillisecondsToLocalText(ms);
}

Text ScrapeSearch(const Text& keyword, int32_t page, PageFetch fetch) {
  const Text address = BaseAddress() + "/modules/article/search.php?searchkey=" +
                       UrlEncode(keyword, false, false) + "&page=" + std::to_string(page);
  int32_t status = 0;
  const Text text = PageText(fetch(address, &status));
  const long long pages = ReadLeadingInteger(TextBetween(text, "class=\"last\">", "</a>"));
  // A page that came with an HTTP error may still hold a "last" link and
  // rows (the site's page bar around its error text): no answer either.
  if (!SiteAnswered(status) || pages == 0) return BuildSearchReply(-1, {}, 0);

  std::vector<SearchItem> items;
  RegexMatcherPtr m(RegexMatcher::Construct());
  m->Execute(kRowPattern, text);
  for (int32_t i = 1; i <= m->MatchCount(); ++i) {
    SearchItem item;
    item.Url = m->SubMatchText(i, 1);
    item.Name = m->SubMatchText(i, 2);
    item.LastChapter = m->SubMatchText(i, 3);
    item.Author = m->SubMatchText(i, 4);
    item.Time = TimestampToText(m->SubMatchText(i, 5));
    item.Type = m->SubMatchText(i, 6);
    item.Introduction = Texts().clickToView;
    items.push_back(std::move(item));
  }
  // A reply number is 32 bits; a larger count on the page is held at the limit.
  constexpr long long kMax = std::numeric_limits<int32_t>::max();
  const long long count = pages > kMax ? kMax : pages < -kMax ? -kMax : pages;
  return BuildSearchReply(1, items, static_cast<int32_t>(count));
}

Text ScrapeBook(const Text& url, int32_t withCover, int32_t latestOnly, PageFetch fetch) {
  BookItem book;
  book.Url = url;
  int32_t status = 0;
  const Text text = PageText(fetch(url, &status));
  book.Name = TextBetween(text, "<h1>", "</h1>");
  // An error page's <h1> ("503 Service Unavailable") is no book name: taken
  // for one, it shows as a book of no chapters, a download of it ends as an
  // empty file, and a favourite's refresh loses its update time.
  if (!SiteAnswered(status) || book.Name.empty()) return BuildBookReply(false, book);
  book.Author = TextBetween(text, Texts().authorMarker, "</p>");
  book.Introduction = TextBetween(text, Texts().introMarker, "</p>");
  book.Time = TextBetween(text, Texts().updateMarker, "</p>");
  book.Stats = Texts().noStatus;
  if (withCover != 0) {
    const Text path = TextBetween(text, "' src='", "'");
    if (!path.empty()) book.Cover = FetchCover(fetch, BaseAddress() + path);
  }

  RegexMatcherPtr m(RegexMatcher::Construct());
  m->Execute(kChapterPattern, text);
  const int32_t count = m->MatchCount();
  if (latestOnly != 0) {
    // A page without chapter rows still gives the one entry, with the empty
    // texts of a match that does not exist.
    book.Chapters.push_back(
        {m->SubMatchText(count, 2), Text(), BaseAddress() + m->SubMatchText(count, 1)});
  } else {
    book.Chapters.reserve(static_cast<size_t>(count));
    for (int32_t i = 1; i <= count; ++i)
      book.Chapters.push_back(
          {m->SubMatchText(i, 2), Text(), BaseAddress() + m->SubMatchText(i, 1)});
  }
  return BuildBookReply(true, book);
}

Text ScrapeChapter(const Text& url, PageFetch fetch) {
  ChapterItem chapter;
  chapter.Url = url;
  int32_t status = 0;
  const Text text = PageText(fetch(url, &status));
  chapter.Title = TextBetween(text, "<h1>", "</h1>");
  Text content = TextBetween(text, "<div id=\"content\">", "</div>");
  content = ReplaceAll(std::move(content), "\r\n", "");
  content = ReplaceAll(std::move(content), "&nbsp;", " ");
  chapter.Content = ReplaceAll(std::move(content), "<br />", "\r\n");
  // Nothing fetched, an HTTP error (its page may well carry an <h1> such as
  // "503 Service Unavailable"), or a page with neither a title nor text is
  // no chapter: answered as a success it would be written into a download
  // as an empty chapter and never asked for again. A titled chapter with no
  // text is the site's own answer and stays one.
  const bool success =
      SiteAnswered(status) && !text.empty() && !(chapter.Title.empty() && chapter.Content.empty());
  return BuildChapterReply(success, chapter);
}

}  // namespace tanglebrook
