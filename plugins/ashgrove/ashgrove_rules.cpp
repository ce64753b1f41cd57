#include "plugins/ashgrove/ashgrove_rules.h"

#include <vector>

#include "host/text_helpers.h"
#include "plugins/common/http_client.h"
#include "plugins/common/plugin_records.h"
#include "plugins/common/regex_matcher.h"
#include "plugins/common/reply_builders.h"
#include "plugins/common/url_encoding.h"

namespace ashgrove {
namespace {

constexpr std::string_view kRowPattern =
    "<img src=\"(.*?)\" class[\\s\\S]*?href=\"(.*?)\" title=\"(.*?)\" class[\\s\\S]*?desc\">"
    "([\\s\\S]*?)</p>[\\s\\S]*?<span>\\s+(.*?)\\s+</span>[\\s\\S]*?title\">(.*?)</span>"
    "[\\s\\S]*?title\">(.*?)</span>[\\s\\S]*?_blank\">(.*?)</a>";
// The bracket lets a link carry class="empty" or nothing.
constexpr std::string_view kChapterPattern =
    "<dd><a href=\"(/\\d*_\\d*/\\d*.html)\"[ class=\"empty\"]*>(.*?)</a></dd>";
constexpr std::string_view kMetaEnd = "\"/>";
constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

Text Meta(std::string_view page, std::string_view property) {
  return TextBetween(page, "<meta property=\"" + std::string(property) + "\" content=\"", kMetaEnd);
}

Text PageText(const Bytes& body) { return Utf8ToGbkText(body); }



}  // namespace


const Text& BaseAddress() {
  static const Text base = "https://read.ashgrove.example";
  return base;
}

Text ScrapeSearch(const Text& keyword, int32_t page, PageFetch fetch) {
  const Text address = BaseAddress() + "/search.php?keyword=" + UrlEncode(keyword, false, true) +
                       "&page=" + std::to_string(page);
  int32_t status = 0;
  const Text text = PageText(fetch(address, &status));
  // An error page has no result rows either, but it is a failed search, not
  // one that found nothing.
  if (!SiteAnswered(status) || text.empty()) return BuildSearchReply(-1, {}, 0);

  RegexMatcherPtr m(RegexMatcher::Construct());
  m->Execute(kRowPattern, text);
  if (m->MatchCount() == 0) return BuildSearchReply(0, {}, 0);
  std::vector<SearchItem> items;
  for (int32_t i = 1; i <= m->MatchCount(); ++i) {
    SearchItem item;
    item.PicUrl = m->SubMatchText(i, 1);
    item.Url = m->SubMatchText(i, 2);
    item.Name = m->SubMatchText(i, 3);
    item.Introduction = m->SubMatchText(i, 4);
    item.Author = m->SubMatchText(i, 5);
    item.Type = m->SubMatchText(i, 6);
    item.Time = m->SubMatchText(i, 7);
    item.LastChapter = m->SubMatchText(i, 8);
    items.push_back(std::move(item));
  }
  // The site shows no page links: every search is one page.
  return BuildSearchReply(1, items, 1);
}

Text ScrapeBook(const Text& url, int32_t withCover, int32_t latestOnly, PageFetch fetch) {
  BookItem book;
  book.Url = url;
  // Chapters stay on the mirror the book was found on.
  const Text chapterBase = "https://" + UrlHost(url, false, false);
  int32_t status = 0;
  const Text text = PageText(fetch(url, &status));
  if (!SiteAnswered(status) || text.empty()) return BuildBookReply(false, book);
  book.Name = Meta(text, "og:title");
  // A page without a book name is no book either; answered as a success it
  // would show an empty book and blank a favourite's row on refresh.
  if (book.Name.empty()) return BuildBookReply(false, book);
  book.Author = Meta(text, "og:novel:author");
  book.Introduction = Meta(text, "og:description");
  book.Stats = Meta(text, "og:novel:status");
  if (withCover != 0) book.Cover = FetchCover(fetch, Meta(text, "og:image"));
  book.Time = Meta(text, "og:novel:update_time");

  RegexMatcherPtr m(RegexMatcher::Construct());
  m->Execute(kChapterPattern, text);
  const int32_t count = m->MatchCount();
  if (latestOnly != 0) {
    book.Chapters.push_back(
        {m->SubMatchText(count, 2), Text(), chapterBase + m->SubMatchText(count, 1)});
  } else {
    book.Chapters.reserve(static_cast<size_t>(count));
    for (int32_t i = 1; i <= count; ++i)
      book.Chapters.push_back({m->SubMatchText(i, 2), Text(), chapterBase + m->SubMatchText(i, 1)});
  }
  return BuildBookReply(true, book);
}

Text ScrapeChapter(const Text& url, PageFetch fetch) {
  ChapterItem chapter;
  chapter.Url = url;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int32_t status = 0;
    const Bytes body = fetch(url, &status);
    // An error page's heading and text are no chapter: that try failed.
    const Text text = SiteAnswered(status) ? ReplaceAll(PageText(body), "\t", "") : Text();
    chapter.Title = TextBetween(text, "<h1>", "</h1>");
    Text content = TextBetween(text, "<div id=\"content\">", "</div>");
    content = ReplaceAll(std::move(content), " ", "");
    content = ReplaceAll(std::move(content), kFullWidthSpace, "");
    content = ReplaceAll(std::move(content), "&nbsp;", " ");
    content = ReplaceAll(std::move(content), "<br/>", "\r\n");
    // What a byte-order mark or a stray script end leaves behind.
    if (!content.empty() && content.front() == '?') content.erase(0, 1);
    if (!content.empty() && content.back() == ';') content.pop_back();
    chapter.Content = std::move(content);
    if (!chapter.Title.empty() && !chapter.Content.empty()) break;
  }
  return BuildChapterReply(!chapter.Title.empty() && !chapter.Content.empty(), chapter);
}

}  // namespace ashgrove
