// The Ashgrove plug-in, called through its exports, against the local sites.
#include <gtest/gtest.h>

#include "local_sites.h"
#include "site_plugin.h"

namespace {

// Drives the plug-in's search, book and chapter exports and compares their JSON replies, and the
// requests the sites logged for them, with fixed expectations. A test takes a log mark before a
// call and then reads the requests made since that mark. Faults and replacement pages are state of
// one LocalSites object that the tests share, so a loop that sets one clears it before the next
// case. The same addresses serve as what the plug-in should ask for and as the place where a fault
// is set, so both must be spelled exactly as the plug-in sends them.
const std::string kBase = "https://read.ashgrove.example";
const std::string kSearch = kBase + "/search.php?keyword=";

class Ashgrove : public ::testing::Test {
 protected:
  // Still runs when an ASSERT has left a test early and skipped the loop's own Clear, so a
  // leftover fault cannot reach the next test.
  void TearDown() override { ASSERT_TRUE(sites.Clear()); }
  LocalSites& sites = LocalSites::Get();
  SitePlugin plugin{"Ashgrove"};
};

TEST_F(Ashgrove, InfoText) {
  const std::vector<std::pair<std::string, std::string>> want = {
      {"插件名称", "Ashgrove"},
      {"插件版本", "1.2.0"},
      {"插件作者", "Orvane"},
      {"插件说明", "添加Ashgrove(read.ashgrove.example)站内小说搜索，查看"},
      {"域名", "www.ashgrove.example;m.ashgrove.example;read.ashgrove.example"},
      {"插件KEY", ""}};
  EXPECT_EQ(InfoLines(plugin.Init()), want);
}

TEST_F(Ashgrove, SearchIsOnePage) {
  // Page 2 goes into the address, yet the reply still reports one page in all.
  for (int page : {1, 2}) {
    SCOPED_TRACE(page);
    const size_t mark = sites.LogMark();
    const Json reply = plugin.Search("旅人", page);
    // The keyword is sent as percent-encoded UTF-8: 旅 is E6 97 85 and 人 is E4 BA BA. Comparing the
    // whole list also proves that one search makes a single request.
    EXPECT_EQ(sites.GetsSince(mark), (std::vector<std::string>{
                                         kSearch + "%E6%97%85%E4%BA%BA&page=" + std::to_string(page) + " 200"}));
    EXPECT_EQ(reply.Keys(), (std::vector<std::string>{"Return", "TNOfPages", "Book"}));
    EXPECT_EQ(reply["Return"].text, "1");
    EXPECT_EQ(reply["TNOfPages"].text, "1");
    EXPECT_EQ(reply["Book"].members.size(), 20u);
  }
  // Kept by value, because the reply it is taken from is a temporary that ends with this
  // statement.
  const Json row = plugin.Search("雾港", 1)["Book"]["1"];
  EXPECT_EQ(row.Keys(), kSearchRowKeys);
  EXPECT_EQ(Utf8Of(row["Name"]), "雾港来信");
  EXPECT_EQ(Utf8Of(row["Author"]), "沈遥");
  EXPECT_EQ(Utf8Of(row["Type"]), "都市");
  EXPECT_EQ(Utf8Of(row["Time"]), "2024-03-05");
  EXPECT_EQ(Utf8Of(row["Introduction"]),
            "雾港的邮局每天只开一个小时。\n沈家的小女儿在那里收到了一封写给十年后的信。");
  EXPECT_EQ(Decode(row["PicUrl"].text), kBase + "/files/cover/3001.jpg");
  EXPECT_EQ(Decode(row["Url"].text), kBase + "/3_3001/");
  // rfind with position 0 can match at the very start alone, so this is a "starts with" test; the
  // rest of the title is left open.
  EXPECT_EQ(Utf8Of(row["LastChapter"]).rfind("第12章 ", 0), 0u);
  EXPECT_EQ(row["Stats"].text, "");
}

TEST_F(Ashgrove, SearchFailureShapes) {
  // Plain letters are percent-encoded too, so "ab" is asked for as %61%62 and the fault has to be
  // set on that spelling.
  const std::string url = kSearch + "%61%62&page=1";
  const size_t mark = sites.LogMark();
  // A page that was answered but has no rows gives Return 0, while an empty or broken answer below
  // gives -1. The raw text is compared, so key order and number format count as well.
  EXPECT_EQ(plugin.SearchText("ab", 1), R"({"Return":0,"TNOfPages":0,"Book":{}})");
  EXPECT_EQ(sites.GetsSince(mark).at(0), url + " 200");
  for (const char* fault : {"empty", "reset"}) {
    ASSERT_TRUE(sites.AddFault(fault, url));
    EXPECT_EQ(plugin.SearchText("ab", 1), R"({"Return":-1,"TNOfPages":0,"Book":{}})") << fault;
    ASSERT_TRUE(sites.Clear());
  }
}

// An HTTP error page, or the real page behind an error status or a redirect
// that was not followed, is a failed search or no book; only a page the site
// answered can say "nothing found".
TEST_F(Ashgrove, ErrorAnswersAreNoResults) {
  const std::string search = kSearch + "%E6%97%85%E4%BA%BA&page=1";  // 旅人, page 1
  const std::string book = kBase + "/3_3001/";
  // At status 200 such a title alone is enough for a book (see BookFailureShapes), so the failure
  // expected at 503 comes from the status and not from the page.
  const std::string named = "<meta property=\"og:title\" content=\"N\"/>";
  // A plain number such as "503" serves an error page, while "status=503" keeps the site's real
  // page and changes its status. Rows with neither a fault nor a page show that the same request
  // succeeds undisturbed.
  CheckAnswers(sites,
               {
                   {"search", Ask::kSearch, search, nullptr, "Return 1, 20 rows"},
                   {"search 503 page", Ask::kSearch, search, "503", "Return -1, 0 rows"},
                   {"search not found", Ask::kSearch, search, "404", "Return -1, 0 rows"},
                   {"search 500 around the results", Ask::kSearch, search, "status=500", "Return -1, 0 rows"},
                   {"search without rows", Ask::kSearch, search, nullptr, "Return 0, 0 rows",
                    "<html>no rows</html>"},
                   {"search 301 without a Location around the results", Ask::kSearch, search,
                    "status=301", "Return -1, 0 rows"},
                   {"book", Ask::kBook, book, nullptr, "Turn, 12 chapters"},
                   {"book 503 around the book", Ask::kBook, book, "status=503", "Flase"},
                   {"book 503 with a name", Ask::kBook, book, nullptr, "Flase", named, 503},
                   {"book 302 to plain http", Ask::kBook, book, "downgrade=302", "Flase"},
               },
               [&](Ask ask) {
                 // The 0, 0 asks for no cover and the whole list; with the latest chapter alone
                 // the count of 12 could not come out.
                 return ask == Ask::kSearch ? plugin.SearchText("旅人", 1) : plugin.GetBookText(book, 0, 0);
               });
}

TEST_F(Ashgrove, ChaptersStayOnTheBooksMirror) {
  struct Case {
    std::string url;
    std::string chapterBase;
  } cases[] = {
      {kBase + "/3_3001/", kBase},
      {"https://M.AshGrove.Example:8443/3_3001/", "https://m.ashgrove.example"},
      {"http://www.ashgrove.example/3_3001/", "https://www.ashgrove.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Json book = plugin.GetBook(c.url, 0, 0);
    EXPECT_EQ(book.Keys(), kBookKeys);
    EXPECT_EQ(Decode(book["Url"].text), c.url);
    const auto chapters = Chapters(book);
    ASSERT_EQ(chapters.size(), 12u) << "links with and without class=\"empty\" count";
    for (size_t i = 0; i < chapters.size(); ++i)
      EXPECT_EQ(chapters[i].second, c.chapterBase + "/3_3001/" + std::to_string(i + 1) + ".html");
  }

  const size_t mark = sites.LogMark();
  // Asks for the cover and the latest chapter alone, so the first entry is chapter 3200 and not
  // chapter 1.
  const Json book = plugin.GetBook("https://m.ashgrove.example/3_3003/", 1, 1);
  EXPECT_EQ(Utf8Of(book["Name"]), "星河渡口");
  EXPECT_EQ(Utf8Of(book["Author"]), "林澈");
  EXPECT_EQ(Utf8Of(book["Stats"]), "连载中");
  EXPECT_EQ(Utf8Of(book["Type"]), "");
  EXPECT_EQ(Utf8Of(book["Time"]), "2024-03-06 02:16:09");
  EXPECT_EQ(Utf8Of(book["Introduction"]).rfind("最后一班星际渡船", 0), 0u);
  // In a book reply PicUrl carries the picture's bytes; in a search row it is the picture's
  // address.
  EXPECT_EQ(Decode(book["PicUrl"].text), CoverFile("cover1.jpg"));
  EXPECT_EQ(Chapters(book).at(0).second, "https://m.ashgrove.example/3_3003/3200.html");
  // The cover is fetched after the book page and from the same mirror.
  EXPECT_EQ(sites.GetsSince(mark),
            (std::vector<std::string>{"https://m.ashgrove.example/3_3003/ 200",
                                      "https://m.ashgrove.example/files/cover/3003.jpg 200"}));
  EXPECT_EQ(Chapters(plugin.GetBook("https://m.ashgrove.example/3_3003/", 0, 0)).size(), 3200u);
}

TEST_F(Ashgrove, BookFailureShapes) {
  const std::string url = kBase + "/3_3001/";
  // Nothing, an error page or any page without a book name: no book.
  struct Case {
    const char* fault;  // or a page served at the address
    const char* page;
  } cases[] = {{"empty", nullptr},
               {"404", nullptr},
               {"503", nullptr},
               {"reset", nullptr},
               {nullptr, "<html>nothing here</html>"},
               {nullptr, "<meta property=\"og:title\" content=\"\"/><meta property=\"og:novel:author\" "
                         "content=\"A\"/>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault ? c.fault : c.page);
    // A fault case has a null page pointer, so an empty string is passed in its place.
    ASSERT_TRUE(sites.FaultOrPage(c.fault, url, c.fault ? "" : c.page));
    EXPECT_EQ(plugin.GetBookText(url, 1, 1), R"({"Success":"Flase"})");
    ASSERT_TRUE(sites.Clear());
  }

  // A page with a name is a book, whatever else it lacks.
  ASSERT_TRUE(sites.SetPage(url, "<html><meta property=\"og:title\" content=\"N\"/></html>"));
  const Json book = plugin.GetBook(url, 1, 1);
  EXPECT_EQ(book["Success"].text, "Turn");
  EXPECT_EQ(Decode(book["Name"].text), "N");
  EXPECT_EQ(book["Author"].text, "");
  EXPECT_EQ(book["PicUrl"].text, "");
  // The latest chapter is asked for and the page names none: the list then holds one entry with an
  // empty title and the bare site as its address.
  EXPECT_EQ(Chapters(book), (std::vector<std::pair<std::string, std::string>>{
                                {"", "https://read.ashgrove.example"}}));
}

TEST_F(Ashgrove, ChapterCleaningAndThreeTries) {
  const std::string url = "https://m.ashgrove.example/3_3001/3.html";
  Json chapter = plugin.GetDetails(url);
  EXPECT_EQ(chapter.Keys(), kChapterKeys);
  EXPECT_EQ(Decode(chapter["Url"].text), url);
  EXPECT_EQ(Utf8Of(chapter["Title"]).rfind("第3章 ", 0), 0u);
  const std::string data = Utf8Of(chapter["Data"]);
  EXPECT_EQ(data.rfind("    ", 0), 0u) << "the byte-order mark's \"?\" is gone";
  // "。" takes three bytes in UTF-8, hence the last three.
  EXPECT_EQ(data.substr(data.size() - 3), "。") << "the stray \";\" is gone";
  EXPECT_NE(data.find("。\r\n\r\n    "), std::string::npos);
  EXPECT_EQ(data.find('\t'), std::string::npos);

  const std::string fixture = kBase + "/3_3001/99.html";
  // Traced: the leading "?" and the space in "a b" go, &nbsp; leaves a space, <br/> becomes a line
  // break and the final ";" goes. The page's own spaces must not be confused with the one from
  // &nbsp;, or "b c" would run together.
  ASSERT_TRUE(sites.SetPage(fixture, "<h1>T</h1><div id=\"content\">?a b&nbsp;c<br/>d;</div>"));
  EXPECT_EQ(Decode(plugin.GetDetails(fixture)["Data"].text), "ab c\r\nd");

  struct Case {
    const char* fault;
    // How many requests the fault hits, 0 meaning no limit. With "empty" and 2 the first two tries
    // fail and the third gets the real page; with "reset" and 3 no try is left.
    int count;
    const char* success;
  } cases[] = {{"404", 0, "Flase"},
               {"empty", 2, "Turn"},
               {"reset", 3, "Flase"},
               // The chapter's own title and text behind an error status: each
               // such try fails, and the next is asked at once.
               {"status=500", 0, "Flase"},
               {"status=503", 2, "Turn"},
               // Nor is it behind a redirect that was not followed.
               {"status=301", 0, "Flase"},
               {"downgrade=302", 0, "Flase"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(sites.AddFault(c.fault, url, c.count));
    const size_t mark = sites.LogMark();
    EXPECT_EQ(plugin.GetDetails(url)["Success"].text, c.success);
    // Three in each case: the successes come on the third try, and the failures stop after it.
    EXPECT_EQ(sites.GetsSince(mark).size(), 3u);
    ASSERT_TRUE(sites.Clear());
  }
}

TEST_F(Ashgrove, BrokenPagesGiveWellFormedReplies) {
  for (const char* kind : {"truncate", "garble", "cut"}) {
    SCOPED_TRACE(kind);
    // The pattern covers the mirrors and the covers as well as the pages.
    ASSERT_TRUE(sites.AddFault(kind, "https://*ashgrove.example/*"));
    for (int i = 0; i < 4; ++i) {
      // The results are dropped because a damaged page has no fixed outcome; the calls that return
      // Json are used, not the ones that return raw text, since the form of the reply is what
      // matters.
      plugin.Search("旅人", 1);
      plugin.GetBook(kBase + "/3_3001/", 1, 0);
      plugin.GetDetails(kBase + "/3_3001/1.html");
    }
    ASSERT_TRUE(sites.Clear());
  }
}

}  // namespace
