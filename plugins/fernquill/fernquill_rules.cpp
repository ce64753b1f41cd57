/*
 * Turns the site's search, book and chapter pages into reply texts, cutting values out by patterns
 * and markers over GBK bytes. A search row's numeric id becomes a /book/ address; the book scrape
 * cuts the id back out of it to reach both the info page and the chapter list. Chapter addresses
 * from that list are completed to the full form the chapter scrape fetches. Pages come through the
 * fetch function passed in, and a failed scrape still yields a reply that says so.
 */
#include "plugins/fernquill/fernquill_rules.h"

#include <vector>

#include "host/date_time.h"
#include "host/text_helpers.h"
#include "platform/codepage.h"
#include "plugins/common/http_client.h"
#include "plugins/common/plugin_records.h"
#include "plugins/common/regex_matcher.h"
#include "plugins/common/reply_builders.h"
#include "plugins/common/url_encoding.h"

namespace fernquill {
namespace {

Text Gbk(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

struct SiteTexts {
  Text statusMarker = Gbk("写作进度：");
  Text updateMarker = Gbk("更新时间：");
  Text clickToView = Gbk("点击查看");
  Text notice = Gbk("你正在阅读,如有错误,请及时联系我们纠正！");
};
const SiteTexts& Texts() {
  static const SiteTexts texts;
  return texts;
}

constexpr std::string_view kPageLinkPattern = "<a href=\".*?\">(\\d+)</a>";
// Groups in order: type, book id, name, latest chapter, author, time. The search scrape reads them
// by these numbers, so adding or moving a group means renumbering there.
constexpr std::string_view kRowPattern =
    "<li[\\s\\S]*?blue\">(.*?)</i>[\\s\\S]*?<a href=\"/xs/(\\d*)/index.html\">(.*?)</a>"
    "[\\s\\S]*?<a href=\".*?\">(.*?)</a>[\\s\\S]*?\">(.*?)</div>"
    "[\\s\\S]*?time\">(\\d*-\\d*-\\d* \\d*:\\d*)</[\\s\\S]*?</li>";
constexpr std::string_view kChapterPattern = "<li ><a href=\"(.*?)\">(.*?)</a></li>";
constexpr std::string_view kCoverMarker = "http://img.fernquill.example/cover/";
constexpr std::string_view kMetaEnd = "\"/>";
constexpr std::string_view kAdvert =
    "<div class='gad2'><script type='text/javascript'>try{mad1();} catch(ex){}</script></div>";

Text Meta(std::string_view page, std::string_view property) {
  return TextBetween(page, "<meta property=\"" + std::string(property) + "\" content=\"", kMetaEnd);
}

Text PageText(const Bytes& body) { return body.substr(0, body.find('\0')); }


bool SameByte(char a, char b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return lower(a) == lower(b);
}

// Needs at + marker.size() <= text.size(); both searches in TextAfter bound `at` so, since nothing
// is checked here.
bool MarkerAt(std::string_view text, size_t at, std::string_view marker, bool ignoreCase) {
  for (size_t k = 0; k < marker.size(); ++k)
    if (!SameByte(text[at + k], marker[k], ignoreCase)) return false;
  return true;
}


}  // namespace


const Text& BaseAddress() {
  static const Text base = "https://www.fernquill.example";
  return base;
}

Text TextAfter(std::string_view text, std::string_view marker, int start, bool ignoreCase) {
  if (text.empty()) return Text();
  if (marker.empty()) return Text(text);
  if (marker.size() > text.size()) return Text();
  if (start >= 0) {
    // From the end backwards: the last occurrence with start + 1 bytes behind it.
    const size_t behind = static_cast<size_t>(start) + 1;
    if (text.size() < marker.size() + behind) return Text();
    // Starts at the last place that leaves enough bytes behind. For "a/b/" with marker "/" and
    // start 0 that is 4 - 1 - 1 = 2, so the closing slash is passed over and the result is "b/".
    for (size_t at = text.size() - marker.size() - behind + 1; at-- > 0;)
      if (MarkerAt(text, at, marker, ignoreCase)) return Text(text.substr(at + marker.size()));
    return Text();
  }
  // Forwards, by whole characters, from the 1-based byte position -start.
  const size_t from = static_cast<size_t>(-static_cast<long long>(start)) - 1;
  // Walks from byte 0 even when `from` is later, because character boundaries can only be told
  // from the beginning.
  for (size_t at = 0; at + marker.size() <= text.size();
       at += platform::IsGbkLeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1) {
    if (at >= from && MarkerAt(text, at, marker, ignoreCase))
      return Text(text.substr(at + marker.size()));
  }
  return Text();
}

Text ScrapeSearch(const Text& keyword, int32_t page, PageFetch fetch) {
  const Text address = BaseAddress() + "/search.htm?keyword=" + UrlEncode(keyword, false, true) +
                       "&pn=" + std::to_string(page);
  int32_t status = 0;
  const Text text = PageText(fetch(address, &status));
  if (status != 200) return BuildSearchReply(-1, {}, 0);

  RegexMatcherPtr m(RegexMatcher::Construct());
  m->Execute(kPageLinkPattern, text);
  // Counts the numeric page links, and must be read before the next Execute, which drops these
  // matches.
  const int32_t pages = m->MatchCount();

  std::vector<SearchItem> items;
  m->Execute(kRowPattern, text);
  for (int32_t i = 1; i <= m->MatchCount(); ++i) {
    SearchItem item;
    item.Type = m->SubMatchText(i, 1);
    item.Url = BaseAddress() + "/book/" + m->SubMatchText(i, 2);
    item.Name = m->SubMatchText(i, 3);
    item.LastChapter = m->SubMatchText(i, 4);
    item.Author = m->SubMatchText(i, 5);
    item.Time = m->SubMatchText(i, 6);
    item.Introduction = Texts().clickToView;
    items.push_back(std::move(item));
  }
  return BuildSearchReply(1, items, pages);
}

Text ScrapeBook(const Text& url, int32_t withCover, int32_t latestOnly, PageFetch fetch) {
  BookItem book;
  book.Url = url;
  // The id is whatever follows the prefix, so "/book/123" on this site gives "123"; an address of
  // another form gives "" and fails without a fetch.
  const Text id = TextAfter(url, BaseAddress() + "/book/");
  if (id.empty()) return BuildBookReply(false, book);

  int32_t status = 0;
  const Text text = PageText(fetch(BaseAddress() + "/xs/" + id + "/index.html", &status));
  book.Name = Meta(text, "og:title");
  // A page that loaded but carries no title also fails, before any cover or list is fetched.
  if (!SiteAnswered(status) || book.Name.empty()) return BuildBookReply(false, book);
  book.Author = Meta(text, "og:novel:author");
  book.Introduction = Meta(text, "og:description");
  book.Stats = TextBetween(text, Texts().statusMarker, "</li>");
  book.Time = TextBetween(text, Texts().updateMarker, "</li>");

  if (withCover != 0) {
    // The real address often stands in Base64 behind the cover host's prefix.
    Text cover = Base64DecodeText(TextBetween(text, kCoverMarker, kMetaEnd));
    if (cover.empty()) cover = Meta(text, "og:image");
    book.Cover = FetchCover(fetch, cover);
  }

  if (latestOnly != 0) {
    // Only the info page is needed here; the address is taken as the page gives it, whereas list
    // links get the site's address in front.
    book.Chapters.push_back({Meta(text, "og:novel:latest_chapter_name"), Text(),
                             Meta(text, "og:novel:latest_chapter_url")});
  } else {
    int32_t listStatus = 0;
    const Text list = PageText(fetch(BaseAddress() + "/book/" + id + "/", &listStatus));
    // A list that did not load, or came with nothing in it, is no list of 0
    // chapters: a download of it would end at once in an empty file. A list
    // page that loads without rows is the site's own answer and stays a book
    // of 0 chapters.
    if (!SiteAnswered(listStatus) || list.empty()) return BuildBookReply(false, book);
    RegexMatcherPtr m(RegexMatcher::Construct());
    m->Execute(kChapterPattern, list);
    book.Chapters.reserve(static_cast<size_t>(m->MatchCount()));
    for (int32_t i = 1; i <= m->MatchCount(); ++i)
      book.Chapters.push_back({m->SubMatchText(i, 2), Text(), BaseAddress() + m->SubMatchText(i, 1)});
  }
  return BuildBookReply(true, book);
}

Text ScrapeChapter(const Text& url, PageFetch fetch) {
  ChapterItem chapter;
  chapter.Url = url;
  // Up to three tries. A page missing its title or content is asked for again at once; only a 503
  // pauses first.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int32_t status = 0;
    Text text = PageText(fetch(url, &status));
    if (status == 503) {
      // Busy: pause and ask again; what an earlier try found stays.
      WaitWithMessages(1, 1);
      continue;
    }
    chapter.Title = TextBetween(text, "<h1>", "</h1>");
    // The advert holds a closing div tag of its own, so it has to go before the content is cut at
    // that tag.
    text = ReplaceAll(std::move(text), kAdvert, "");
    Text content = TextBetween(text, "<div id=\"txtContent\">", "</div>");
    content = ReplaceAll(std::move(content), Texts().notice, "");
    content = ReplaceAll(std::move(content), "\t", "");
    // Source line breaks go before the break tags become line breaks, or the new ones would be
    // removed too: "a", CR LF, break tag, "b" ends as "a", CR LF, "b".
    content = ReplaceAll(std::move(content), "\r\n", "");
    chapter.Content = ReplaceAll(TrimSpaces(content), "<br/>", "\r\n");
    if (!chapter.Title.empty() && !chapter.Content.empty()) break;
  }
  return BuildChapterReply(!chapter.Title.empty() && !chapter.Content.empty(), chapter);
}

}  // namespace fernquill
