// The Fernquill plug-in, called through its exports, against the local sites.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "local_sites.h"
#include "plugins/fernquill/fernquill_rules.h"
#include "site_plugin.h"

namespace {

// Checks the plug-in's search, book and chapter replies, the requests behind them and the pauses
// between repeated chapter requests. A book address /book/N is not fetched as it stands: the
// details and the latest chapter come from /xs/N/index.html, and /book/N/ is read in addition when
// the whole list is wanted. A fault is therefore set on the page that should break, which may
// differ from the address given to the plug-in. Faults live in the shared LocalSites object and
// are cleared between cases. TextAfter is tested by a direct call, the rest through the fixture's
// plug-in.
const std::string kBase = "https://www.fernquill.example";
const std::string kSearch = kBase + "/search.htm?keyword=";
// Has no slash at the end: with one the book fails to load, as BookFailureShapes shows, although
// the chapter list page itself does end in a slash.
const std::string kBook = kBase + "/book/5001";
// The reply when the search page could not be had; a page that arrives without books gives Return
// 1 instead.
const std::string kFailed = R"({"Return":-1,"TNOfPages":0,"Book":{}})";

class Fernquill : public ::testing::Test {
 protected:
  // Clears faults left behind when an ASSERT ends a test before its own Clear.
  void TearDown() override { ASSERT_TRUE(sites.Clear()); }
  LocalSites& sites = LocalSites::Get();
  SitePlugin plugin{"Fernquill"};
};

TEST_F(Fernquill, InfoText) {
  const std::vector<std::pair<std::string, std::string>> want = {
      {"插件名称", "Fernquill"},
      {"插件版本", "1.2.0"},
      {"插件作者", "Orvane"},
      {"插件说明", "添加Fernquill(www.fernquill.example)站内小说搜索，查看"},
      {"域名", "fernquill.example"},
      {"插件KEY", ""}};
  EXPECT_EQ(InfoLines(plugin.Init()), want);
}

TEST_F(Fernquill, SearchPagesWithUtf8Keyword) {
  const size_t mark = sites.LogMark();
  const Json reply = plugin.Search("旅人", 2);
  EXPECT_EQ(sites.GetsSince(mark),
            (std::vector<std::string>{kSearch + "%E6%97%85%E4%BA%BA&pn=2 200"}));
  EXPECT_EQ(reply.Keys(), (std::vector<std::string>{"Return", "TNOfPages", "Book"}));
  EXPECT_EQ(reply["Return"].text, "1");
  EXPECT_EQ(reply["TNOfPages"].text, "3");
  ASSERT_EQ(reply["Book"].members.size(), 20u);
  // Row keys start again at "1" on each page. With 20 rows a page, the first row of page 2 is the
  // 21st book, hence the name ending in 21.
  const Json& row = reply["Book"]["1"];
  EXPECT_EQ(row.Keys(), kSearchRowKeys);
  EXPECT_EQ(Utf8Of(row["Name"]), "旅人手记21");
  EXPECT_EQ(Decode(row["Url"].text), kBase + "/book/5121");
  EXPECT_EQ(Utf8Of(row["Type"]), "游记");
  EXPECT_EQ(Utf8Of(row["Author"]), "言川");
  EXPECT_EQ(Utf8Of(row["LastChapter"]).rfind("第4章 ", 0), 0u);
  // Pins the length and not the value: a date and time to the minute, such as "2024-03-05 21:14",
  // has 16 characters.
  EXPECT_EQ(Utf8Of(row["Time"]).size(), 16u) << Utf8Of(row["Time"]);
  EXPECT_EQ(Utf8Of(row["Introduction"]), "点击查看");
  EXPECT_EQ(row["Stats"].text, "");
  EXPECT_EQ(row["PicUrl"].text, "");
}

TEST_F(Fernquill, SearchNeedsStatus200) {
  const std::string url = kSearch + "%61%62&pn=1";
  std::string links;
  // Five page links and no book rows: the page count is read from such links, so the reply has 5
  // pages and an empty Book. Return stays 1, because the status alone decides between success and
  // failure here.
  for (int i = 1; i <= 5; ++i) links += "<a href=\"/s?pn=" + std::to_string(i) + "\">" + std::to_string(i) + "</a>\n";
  struct Case {
    const char* fault;
    std::string page;
    std::string want;
  } cases[] = {
      {"404", "", kFailed},
      {"503", "", kFailed},
      {"reset", "", kFailed},
      {nullptr, links, R"({"Return":1,"TNOfPages":5,"Book":{}})"},
      {nullptr, "", R"({"Return":1,"TNOfPages":0,"Book":{}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault ? c.fault : c.page);
    ASSERT_TRUE(sites.FaultOrPage(c.fault, url, c.fault ? "" : c.page));
    const size_t mark = sites.LogMark();
    EXPECT_EQ(plugin.SearchText("ab", 1), c.want);
    // The status after the address differs between the cases, so it is left out. The space ends
    // the address, so that pn=1 cannot match pn=10.
    EXPECT_EQ(sites.GetsSince(mark).at(0).rfind(url + " ", 0), 0u);
    ASSERT_TRUE(sites.Clear());
  }
}

TEST_F(Fernquill, BookFromMetaTags) {
  size_t mark = sites.LogMark();
  // With the latest chapter alone the index page is enough, so the log below shows no request for
  // /book/5001/.
  Json book = plugin.GetBook(kBook, 1, 1);
  EXPECT_EQ(book.Keys(), kBookKeys);
  EXPECT_EQ(Utf8Of(book["Name"]), "雾港来信");
  EXPECT_EQ(Utf8Of(book["Author"]), "沈遥");
  EXPECT_EQ(Utf8Of(book["Stats"]), "连载中");
  EXPECT_EQ(Utf8Of(book["Type"]), "");
  EXPECT_EQ(Utf8Of(book["Time"]), "2024-03-05 21:14:09");
  EXPECT_EQ(Decode(book["Url"].text), kBook);
  // The cover address stood in Base64 behind the cover host's prefix.
  EXPECT_EQ(Decode(book["PicUrl"].text), CoverFile("cover0.jpg"));
  auto chapters = Chapters(book);
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].first.rfind("第12章 ", 0), 0u);
  EXPECT_EQ(chapters[0].second, kBook + "/12.html");
  EXPECT_EQ(sites.GetsSince(mark),
            (std::vector<std::string>{kBase + "/xs/5001/index.html 200",
                                      "https://img.fernquill.example/pic/5001.jpg 200"}));

  // A plain og:image address; the whole list comes from the second page.
  mark = sites.LogMark();
  // Cover and whole list together take three requests, in the order index, cover, list.
  book = plugin.GetBook(kBase + "/book/5002", 1, 0);
  EXPECT_EQ(Decode(book["PicUrl"].text), CoverFile("cover3.png"));
  chapters = Chapters(book);
  ASSERT_EQ(chapters.size(), 8u);
  EXPECT_EQ(chapters[7].second, kBase + "/book/5002/8.html");
  EXPECT_EQ(sites.GetsSince(mark),
            (std::vector<std::string>{kBase + "/xs/5002/index.html 200",
                                      "https://img.fernquill.example/pic/5002.png 200",
                                      kBase + "/book/5002/ 200"}));

  EXPECT_EQ(Chapters(plugin.GetBook(kBase + "/book/5003", 0, 0)).size(), 3200u);
}

TEST_F(Fernquill, BookFailureShapes) {
  struct Case {
    std::string url;
    // Empty where the address is refused before anything is asked: no book number, plain http or
    // another host. With a slash at the end, the text after /book/ is "5001/", which gives
    // /xs/5001//index.html and a 404.
    std::vector<std::string> fetched;
  } cases[] = {
      {kBase + "/book/", {}},
      {"http://www.fernquill.example/book/5001", {}},
      {"https://img.fernquill.example/book/5001", {}},
      {kBase + "/book/5001/", {kBase + "/xs/5001//index.html 404"}},
      {kBase + "/book/99999", {kBase + "/xs/99999/index.html 404"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t mark = sites.LogMark();
    EXPECT_EQ(plugin.GetBookText(c.url, 1, 1), R"({"Success":"Flase"})");
    EXPECT_EQ(sites.GetsSince(mark), c.fetched);
  }
}

// Every page a request reads is arranged in turn. An HTTP error, a redirect
// that was not followed or no answer fails the search, the book index and
// the chapter list, whatever the page holds, and so does a list with nothing
// in it; a chapter is read whatever its status (a busy 503 aside, which is
// asked again), so a real chapter behind an error status stays a chapter.
TEST_F(Fernquill, ErrorAnswersAreNoResults) {
  const std::string search = kSearch + "%E6%97%85%E4%BA%BA&pn=1";  // 旅人, page 1
  // Both pages belong to the same book request, so the address a row names decides which of the
  // two steps fails.
  const std::string index = kBase + "/xs/5001/index.html", list = kBook + "/";
  const std::string chapter = kBook + "/3.html";
  // A catalog with a heading but no rows is still a list and gives a book with 0 chapters, unlike
  // an empty body, which fails the book.
  const std::string noRows =
      "<html><body><div class=\"catalog\"><h2>N</h2><ul>\n</ul></div></body></html>";
  // The two 404 chapter rows differ in their page: "status=404" keeps the real title and text and
  // yields a chapter, while "404" brings an error page without them and does not.
  CheckAnswers(sites,
               {
                   {"search 500 around the results", Ask::kSearch, search, "status=500", "Return -1, 0 rows"},
                   {"book", Ask::kBook, index, nullptr, "Turn, 12 chapters"},
                   {"index 503 around the book", Ask::kBook, index, "status=503", "Flase"},
                   {"index error page", Ask::kBook, index, "503", "Flase"},
                   {"index 301 without a Location", Ask::kBook, index, "status=301", "Flase"},
                   {"list 503", Ask::kBook, list, "503", "Flase"},
                   {"list not found", Ask::kBook, list, "404", "Flase"},
                   {"list 500 around the list", Ask::kBook, list, "status=500", "Flase"},
                   {"list reset", Ask::kBook, list, "reset", "Flase"},
                   {"list 301 without a Location", Ask::kBook, list, "status=301", "Flase"},
                   {"list 302 to plain http", Ask::kBook, list, "downgrade=302", "Flase"},
                   {"list not modified", Ask::kBook, list, "status=304", "Flase"},
                   {"list with an empty body", Ask::kBook, list, "empty", "Flase"},
                   {"list without rows", Ask::kBook, list, nullptr, "Turn, 0 chapters", noRows},
                   {"chapter 500 with its title and text", Ask::kChapter, chapter, "status=500", "Turn"},
                   {"chapter 404 with its title and text", Ask::kChapter, chapter, "status=404", "Turn"},
                   {"chapter 302 to plain http with its title and text", Ask::kChapter, chapter,
                    "downgrade=302", "Turn"},
                   {"chapter error page", Ask::kChapter, chapter, "404", "Flase"},
               },
               [&](Ask ask) {
                 // The whole list has to be asked for (the second 0); otherwise the list page
                 // would not be fetched and the faults set on it would have no effect.
                 return ask == Ask::kSearch ? plugin.SearchText("旅人", 1)
                        : ask == Ask::kBook ? plugin.GetBookText(kBook, 0, 0)
                                            : plugin.GetDetailsText(chapter);
               });
}

TEST_F(Fernquill, TextAfter) {
  // The result is what follows the first match found from start on, or nothing without a match; an
  // empty marker gives the whole text. A start of 2 still finds the marker at index 1. In
  // "a/b/1/b/2" a start of -1 finds the first "/b/" and leaves "1/b/2", while -3 passes it and
  // takes the second, leaving "2".
  struct Case {
    const char* text;
    const char* marker;
    int start;
    bool ignoreCase;
    const char* want;
  } cases[] = {
      {"x/book/12", "/book/", 0, false, "12"},
      {"x/book/", "/book/", 0, false, ""},
      {"a/book/1/book/", "/book/", 0, false, "1/book/"},
      {"a/book/1/book/2", "/book/", 2, false, "1/book/2"},
      {"a/BOOK/1", "/book/", 0, false, ""},
      {"a/b/1/b/2", "/b/", -1, false, "1/b/2"},
      {"a/b/1/b/2", "/b/", -3, false, "2"},
      {"a/B/1", "/b/", -1, true, "1"},
      {"abc", "", 0, false, "abc"},
      {"", "x", 0, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fernquill::TextAfter(c.text, c.marker, c.start, c.ignoreCase), c.want)
        << c.text << " " << c.marker << " " << c.start;
}

TEST_F(Fernquill, ChapterCleaning) {
  const std::string url = kBook + "/2.html";
  Json chapter = plugin.GetDetails(url);
  EXPECT_EQ(chapter.Keys(), kChapterKeys);
  EXPECT_EQ(Utf8Of(chapter["Title"]).rfind("第2章 ", 0), 0u);
  const std::string data = Utf8Of(chapter["Data"]);
  EXPECT_NE(data.find("。\r\n\r\n　　"), std::string::npos) << "the advert no longer cuts the text";
  // rfind at position 0 returns 0 or npos, so this says that the text does not begin with a
  // full-width space. The indent is trimmed at the start but kept in later paragraphs, as the
  // check above shows.
  EXPECT_EQ(data.rfind("　", 0), std::string::npos);
  for (const char* gone : {"gad2", "你正在阅读", "\t", "<br/>"}) EXPECT_EQ(data.find(gone), std::string::npos) << gone;
  EXPECT_EQ(data.substr(data.size() - 3), "。");

  const std::string fixture = kBase + "/book/77/1.html";
  // The page is set in GBK, so the notice has the bytes it would have in a GBK page. Leading
  // spaces, the tab, the source's own line break and the notice all go, and <br/> alone becomes a
  // line break, which leaves "a", CR LF, "b".
  ASSERT_TRUE(sites.SetPage(fixture, Gbk("<h1>T</h1><div id=\"txtContent\">  a<br/>b\t\r\n"
                                         "你正在阅读,如有错误,请及时联系我们纠正！</div>")));
  EXPECT_EQ(Decode(plugin.GetDetails(fixture)["Data"].text), "a\r\nb");
}

TEST_F(Fernquill, ChapterRetriesBusyAnswersWithPauses) {
  const std::string url = kBook + "/3.html";
  struct Case {
    // Number of 503 answers before the real page. After two, the third try succeeds; three use up
    // all the tries.
    int busy;
    const char* success;
  } cases[] = {{2, "Turn"}, {3, "Flase"}};
  // Starts far above any real gap, so the first measured one replaces it.
  double shortestPausedGap = 1e9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busy);
    ASSERT_TRUE(sites.AddFault("503", url, c.busy));
    const size_t mark = sites.LogMark();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin.GetDetails(url)["Success"].text, c.success);
    // Spans the whole call, and so includes a pause after the last answer that the request times
    // cannot show. For three busy answers the bound is 2.85 seconds, more than two pauses of about
    // one second would fill.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto times = sites.GetTimesSince(mark);
    // Must end the test on a mismatch, since the lines below index all three times.
    ASSERT_EQ(times.size(), 3u);
    // A lower bound alone: a slow machine can lengthen a gap but not make this fail.
    EXPECT_GE(times[1] - times[0], 0.9);
    EXPECT_GE(times[2] - times[1], 0.9);
    // Keeps the smallest of the four gaps from both cases, the strictest value to hold the
    // unpaused tries against.
    shortestPausedGap = std::min({shortestPausedGap, times[1] - times[0], times[2] - times[1]});
    // The third busy answer is paused after too.
    EXPECT_GE(took, c.busy * 0.95);
    ASSERT_TRUE(sites.Clear());
  }
  // Other failures are tried again at once, three times in all: all three
  // tries fit in less than one gap behind a pause (an order of two measured
  // spans, not a time limit, so a slow build does not miss it).
  ASSERT_TRUE(sites.AddFault("404", url));
  const size_t mark = sites.LogMark();
  EXPECT_EQ(plugin.GetDetailsText(url), R"({"Success":"Flase"})");
  const auto times = sites.GetTimesSince(mark);
  ASSERT_EQ(times.size(), 3u);
  // Two gaps together are compared with one paused gap, so a pause after either of the first two
  // tries would break this.
  EXPECT_LT(times[2] - times[0], shortestPausedGap);
}

TEST_F(Fernquill, BrokenPagesGiveWellFormedReplies) {
  for (const char* kind : {"truncate", "garble", "cut", "empty"}) {
    SCOPED_TRACE(kind);
    // The wildcard host takes in img.fernquill.example, so cover requests are damaged too.
    ASSERT_TRUE(sites.AddFault(kind, "https://*fernquill.example/*"));
    for (int i = 0; i < 4; ++i) {
      plugin.Search("旅人", 1);
      // Asks for the cover and the whole list, to reach the index, cover and list pages as far as
      // the damaged ones still lead there.
      plugin.GetBook(kBook, 1, 0);
      plugin.GetDetails(kBook + "/1.html");
    }
    ASSERT_TRUE(sites.Clear());
  }
}

}  // namespace
