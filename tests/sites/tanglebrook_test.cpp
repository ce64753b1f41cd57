// The Tanglebrook plug-in, called through its exports, against the local sites.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <ctime>

#include "local_sites.h"
#include "plugins/tanglebrook/tanglebrook_rules.h"
#include "site_plugin.h"

namespace {

const std::string kBase = "https://www.tanglebrook.example";
// Ends at the equals sign: a test appends the keyword already percent-escaped, then "&page=N", to
// get the exact address the plug-in is expected to ask for.
const std::string kSearch = kBase + "/modules/article/search.php?searchkey=";
const std::string kBook = kBase + "/book/1001/";

// On Linux ru_maxrss is the process's highest resident size so far, in KiB. It never falls, so the
// difference between two calls is how far the peak rose in between, and 0 when the work fitted
// under an earlier peak.
long PeakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Each test gets a new plug-in object, while the sites belong to the whole program. Faults and
// pages set on them would therefore reach the next test, which is why TearDown clears them, also
// after a test that stopped at a failed ASSERT.
class Tanglebrook : public ::testing::Test {
 protected:
  void TearDown() override { ASSERT_TRUE(sites.Clear()); }
  LocalSites& sites = LocalSites::Get();
  SitePlugin plugin{"Tanglebrook"};
};

TEST_F(Tanglebrook, InfoText) {
  // Kept as a vector of pairs rather than a map, so the comparison covers the order of the lines
  // as well as their text.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"插件名称", "Tanglebrook"},
      {"插件版本", "1.2.0"},
      {"插件作者", "Orvane"},
      {"插件说明", "添加Tanglebrook(www.tanglebrook.example)站内小说搜索，查看"},
      {"域名", "www.tanglebrook.example"},
      {"插件KEY", ""}};
  EXPECT_EQ(InfoLines(plugin.Init()), want);
}

// The keyword goes in as UTF-8 and must reach the site as GBK: 旅人 becomes the bytes C2 C3 C8 CB,
// each one percent-escaped.
TEST_F(Tanglebrook, SearchPagesWithGbkKeyword) {
  size_t mark = sites.LogMark();
  Json reply = plugin.Search("旅人", 1);
  EXPECT_EQ(reply.Keys(), (std::vector<std::string>{"Return", "TNOfPages", "Book"}));
  EXPECT_EQ(reply["Return"].text, "1");
  EXPECT_EQ(reply["TNOfPages"].text, "3");
  ASSERT_EQ(reply["Book"].members.size(), 20u);
  // One search costs one request: the page count and the rows are read from the same page.
  EXPECT_EQ(sites.GetsSince(mark),
            (std::vector<std::string>{kSearch + "%C2%C3%C8%CB&page=1 200"}));
  const Json& row = reply["Book"]["1"];
  EXPECT_EQ(row.Keys(), kSearchRowKeys);
  EXPECT_EQ(Utf8Of(row["Name"]), "旅人手记1");
  EXPECT_EQ(Utf8Of(row["Author"]), "言川");
  EXPECT_EQ(Utf8Of(row["Type"]), "游记");
  EXPECT_EQ(Utf8Of(row["Introduction"]), "点击查看");
  EXPECT_EQ(Decode(row["Url"].text), kBase + "/book/1101/");
  // rfind(text, 0) looks at position 0 alone, so a result of 0 means "starts with"; the chapter's
  // title after the number is left open.
  EXPECT_EQ(Utf8Of(row["LastChapter"]).rfind("第4章 ", 0), 0u);
  EXPECT_EQ(row["Stats"].text, "");
  EXPECT_EQ(row["PicUrl"].text, "");
  EXPECT_FALSE(Utf8Of(row["Time"]).empty());

  reply = plugin.Search("旅人", 3);
  EXPECT_EQ(reply["TNOfPages"].text, "3");
  EXPECT_EQ(reply["Book"].members.size(), 10u);
  // Row keys start again at "1" on each page. Two pages of 20 rows come before this one, so its
  // row 10 is the 50th book.
  EXPECT_EQ(Utf8Of(reply["Book"]["10"]["Name"]), "旅人手记50");
}

// The page count decides the outcome, not the rows: rows without a last-page link give Return -1,
// while a last-page link without rows gives Return 1 and an empty Book.
TEST_F(Tanglebrook, SearchFailureShapes) {
  // One result row as the site writes it. The stamp 0000086400 is ten digits, hence seconds:
  // exactly one day after the epoch.
  const std::string row =
      "<tr id=\"nr\">\n<td class=\"odd\"><a href=\"https://www.tanglebrook.example/book/9/\">N</a></td>\n"
      "<td class=\"even\"><a href=\"x\" target=\"_blank\">L</a></td>\n<td class=\"odd\">A</td>\n"
      "<td class=\"even\">0000086400</td>\n<td class=\"odd\" align=\"center\">T</td>\n</tr>\n";
  struct Case {
    const char* name;
    std::string page;
    // Three meanings: nullptr leaves the site's own answer, "" serves `page` instead, and any
    // other text is the fault to switch on. In the last case the full-width digit 7 (GBK A3 B7)
    // must still be read as the number 7.
    const char* fault;
    std::string want;
  } cases[] = {
      {"no results page", "", nullptr, R"({"Return":-1,"TNOfPages":0,"Book":{}})"},
      {"rows but no last-page link", row + row, "", R"({"Return":-1,"TNOfPages":0,"Book":{}})"},
      {"connection reset", "", "reset", R"({"Return":-1,"TNOfPages":0,"Book":{}})"},
      {"a page that never ends", "", "endless", R"({"Return":-1,"TNOfPages":0,"Book":{}})"},
      {"count without rows", "<a class=\"last\">\xA3\xB7</a>", "",
       R"({"Return":1,"TNOfPages":7,"Book":{}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Even plain letters are escaped, "ab" as %61%62. A fault or page set on the unescaped address
    // would not be the one the plug-in asks for.
    const std::string url = kSearch + "%61%62&page=1";
    if (c.fault && *c.fault) {
      ASSERT_TRUE(sites.AddFault(c.fault, url));
    }
    if (c.fault && !*c.fault) {
      ASSERT_TRUE(sites.SetPage(url, c.page));
    }
    const size_t mark = sites.LogMark();
    const long peak = PeakKib();
    // The raw reply is compared, not the parsed one, so the order of the keys, the lack of spaces
    // and the unquoted numbers count too.
    EXPECT_EQ(plugin.SearchText("ab", 1), c.want);
    // The endless page sends 256 MiB: a client that kept it would grow by twice that.
    EXPECT_LT(PeakKib() - peak, 256 * 1024);
    // Exactly one request in all cases, so a failed search is not tried again, not even after a
    // reset.
    ASSERT_EQ(sites.GetsSince(mark).size(), 1u);
    // The log line is the address, a space and the outcome; the outcome differs from case to case
    // and is not compared.
    EXPECT_EQ(sites.GetsSince(mark)[0].rfind(url + " ", 0), 0u) << "every byte is escaped";
    // The cases share one address, so what this one set must be gone before the next begins.
    ASSERT_TRUE(sites.Clear());
  }

  // Three pages, two rows: both rows with the fixed texts.
  ASSERT_TRUE(sites.SetPage(kSearch + "%61%62&page=2", row + row + "class=\"last\">3</a>"));
  const Json reply = plugin.Search("ab", 2);
  EXPECT_EQ(reply["Return"].text, "1");
  EXPECT_EQ(reply["TNOfPages"].text, "3");
  ASSERT_EQ(reply["Book"].members.size(), 2u);
  EXPECT_EQ(Utf8Of(reply["Book"]["2"]["Introduction"]), "点击查看");
  // 86400 seconds is midnight UTC on 2 January, shown eight hours later because such stamps are
  // given in UTC+8.
  EXPECT_EQ(Utf8Of(reply["Book"]["2"]["Time"]), "1970-01-02 08:00:00");
}

TEST_F(Tanglebrook, BookWithCoverAndLatestChapter) {
  size_t mark = sites.LogMark();
  // The second argument asks for the cover, the third for the latest chapter alone instead of the
  // whole list.
  Json book = plugin.GetBook(kBook, 1, 1);
  EXPECT_EQ(book.Keys(), kBookKeys);
  EXPECT_EQ(book["Success"].text, "Turn");
  EXPECT_EQ(Utf8Of(book["Name"]), "雾港来信");
  EXPECT_EQ(Utf8Of(book["Author"]), "沈遥");
  EXPECT_EQ(Utf8Of(book["Stats"]), "——");
  EXPECT_EQ(Utf8Of(book["Type"]), "");
  EXPECT_EQ(Utf8Of(book["Time"]), "2024-03-05 21:14:09");
  EXPECT_EQ(Utf8Of(book["Introduction"]).rfind("雾港的邮局", 0), 0u);
  EXPECT_EQ(Decode(book["Url"].text), kBook);
  // Once decoded, PicUrl holds the picture's own bytes, not its address.
  EXPECT_EQ(Decode(book["PicUrl"].text), CoverFile("cover0.jpg"));
  auto chapters = Chapters(book);
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].first.rfind("第12章 ", 0), 0u);
  EXPECT_EQ(chapters[0].second, kBase + "/book/1001/12.html");
  // The book page comes first, then the cover; asking for the latest chapter adds no request of
  // its own.
  EXPECT_EQ(sites.GetsSince(mark),
            (std::vector<std::string>{kBook + " 200", kBase + "/files/article/image/1001s.jpg 200"}));

  // Without the cover and with the whole list: one page, chapters in order.
  mark = sites.LogMark();
  book = plugin.GetBook(kBook, 0, 0);
  EXPECT_EQ(book["PicUrl"].text, "");
  chapters = Chapters(book);
  ASSERT_EQ(chapters.size(), 12u);
  for (size_t i = 0; i < chapters.size(); ++i) {
    EXPECT_EQ(chapters[i].first.rfind("第" + std::to_string(i + 1) + "章 ", 0), 0u);
    EXPECT_EQ(chapters[i].second, kBase + "/book/1001/" + std::to_string(i + 1) + ".html");
  }
  EXPECT_EQ(sites.GetsSince(mark).size(), 1u);

  // The PNG cover comes back byte for byte, zero bytes and all.
  EXPECT_EQ(Decode(plugin.GetBook(kBase + "/book/1002/", 1, 1)["PicUrl"].text), CoverFile("cover3.png"));
}

TEST_F(Tanglebrook, LongBook) {
  const Json book = plugin.GetBook(kBase + "/book/1003/", 0, 0);
  const auto chapters = Chapters(book);
  ASSERT_EQ(chapters.size(), 3200u);
  EXPECT_EQ(chapters.back().second, kBase + "/book/1003/3200.html");
  // The latest chapter is the last one in the list, here number 3200, also when the list is this
  // long.
  EXPECT_EQ(Chapters(plugin.GetBook(kBase + "/book/1003/", 0, 1)).at(0).second,
            kBase + "/book/1003/3200.html");
}

TEST_F(Tanglebrook, BookFailureShapes) {
  const std::string url = kBase + "/book/77/";
  struct Case {
    const char* name;
    const char* fault;
    std::string page;
  } cases[] = {
      {"empty name", nullptr, "<h1></h1><li class=\"chapter\"><a href=\"/1.html\">x</a></li>"},
      {"not found", "404", ""},
      {"empty body", "empty", ""},
      {"reset", "reset", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) {
      ASSERT_TRUE(sites.AddFault(c.fault, kBook));
      // "Turn" and "Flase" are the literal words of the replies. They are compared letter by
      // letter, so respelling them here makes the tests fail.
      EXPECT_EQ(plugin.GetBookText(kBook, 1, 0), R"({"Success":"Flase"})");
    } else {
      ASSERT_TRUE(sites.SetPage(url, c.page));
      EXPECT_EQ(plugin.GetBookText(url, 1, 0), R"({"Success":"Flase"})");
    }
    ASSERT_TRUE(sites.Clear());
  }

  // A name without chapter rows or cover: success, and with latestOnly the one
  // empty entry on the bare base address.
  ASSERT_TRUE(sites.SetPage(url, "<h1>N</h1>"));
  Json book = plugin.GetBook(url, 1, 1);
  EXPECT_EQ(book["Success"].text, "Turn");
  EXPECT_EQ(book["PicUrl"].text, "");
  EXPECT_EQ(Chapters(book), (std::vector<std::pair<std::string, std::string>>{{"", kBase}}));
  EXPECT_TRUE(Chapters(plugin.GetBook(url, 0, 0)).empty());
}

// A page that came with an HTTP error, or did not come, is no result however
// much of one it looks like: the server's own error page, the real page
// behind an error status, a fixture with the site's page bar. A redirect
// that was not followed (none given, or one to plain http) did not bring the
// page either.
TEST_F(Tanglebrook, ErrorAnswersAreNoResults) {
  const std::string search = kSearch + "%C2%C3%C8%CB&page=1";  // 旅人, page 1
  // The link of class "last" alone is enough for Return 1, as the case that serves this text
  // without an error status shows. With status 500 the same text must give Return -1, so the
  // status has to be checked before the page is read.
  const std::string pageBar = "<h1>500 Internal Server Error</h1><a href=\"/\" class=\"last\">3</a>";
  CheckAnswers(sites,
               {
                   {"search", Ask::kSearch, search, nullptr, "Return 1, 20 rows"},
                   {"search 503 around the results", Ask::kSearch, search, "status=503", "Return -1, 0 rows"},
                   {"search error page with a page bar", Ask::kSearch, search, nullptr, "Return -1, 0 rows",
                    pageBar, 500},
                   {"search page bar without rows", Ask::kSearch, search, nullptr, "Return 1, 0 rows",
                    pageBar},
                   {"search 301 without a Location around the results", Ask::kSearch, search,
                    "status=301", "Return -1, 0 rows"},
                   {"search 302 to plain http", Ask::kSearch, search, "downgrade=302", "Return -1, 0 rows"},
                   {"book", Ask::kBook, kBook, nullptr, "Turn, 12 chapters"},
                   {"book 503 page with its <h1>", Ask::kBook, kBook, "503", "Flase"},
                   {"book 500 around the book", Ask::kBook, kBook, "status=500", "Flase"},
                   {"book not found", Ask::kBook, kBook, "404", "Flase"},
                   {"book reset", Ask::kBook, kBook, "reset", "Flase"},
                   {"book 301 without a Location", Ask::kBook, kBook, "status=301", "Flase"},
                   {"book 302 to plain http", Ask::kBook, kBook, "downgrade=302", "Flase"},
               },
               [&](Ask ask) {
                 // These calls must lead to the addresses in the table, `search` and kBook;
                 // otherwise the faults would sit on pages nobody asks for.
                 return ask == Ask::kSearch ? plugin.SearchText("旅人", 1)
                                            : plugin.GetBookText(kBook, 0, 0);
               });
}

TEST_F(Tanglebrook, ChapterCleaning) {
  const std::string url = kBase + "/book/1001/3.html";
  Json chapter = plugin.GetDetails(url);
  EXPECT_EQ(chapter.Keys(), kChapterKeys);
  EXPECT_EQ(chapter["Success"].text, "Turn");
  EXPECT_EQ(Decode(chapter["Url"].text), url);
  EXPECT_EQ(Utf8Of(chapter["Title"]).rfind("第3章 ", 0), 0u);
  const std::string data = Utf8Of(chapter["Data"]);
  EXPECT_EQ(data.rfind("    ", 0), 0u);
  // Paragraphs are parted by an empty line, and the next one starts with the indent again.
  EXPECT_NE(data.find("。\r\n\r\n    "), std::string::npos);
  EXPECT_EQ(data.find("&nbsp;"), std::string::npos);
  EXPECT_EQ(data.find("<br"), std::string::npos);

  const std::string fixture = kBase + "/book/77/1.html";
  ASSERT_TRUE(sites.SetPage(fixture, "<h1>T</h1><div id=\"content\">a&nbsp;b<br />c\r\n</div>"));
  chapter = plugin.GetDetails(fixture);
  // Traced through: &nbsp; becomes a space, <br /> becomes CR LF, and the line break before the
  // closing tag is dropped.
  EXPECT_EQ(Decode(chapter["Data"].text), "a b\r\nc");

}

// A chapter succeeds when it has a title or a text; it fails when both are empty, when the page
// came with an error status, or when it did not come.
TEST_F(Tanglebrook, ChapterFailureShapes) {
  const std::string url = kBase + "/book/1001/3.html";
  const std::string fixture = kBase + "/book/77/2.html";
  const std::string failure = R"({"Success":"Flase"})";
  struct Case {
    const char* name;
    const char* fault;  // a fault on the real chapter, or
    std::string page;   // a page served at the fixture address
    // Must agree with the columns before it: faults are set on the real chapter and pages on the
    // fixture address, so a row that asks for the other one would test nothing.
    std::string address;
    bool success;
    // Stands last with a default so that rows whose page arrives normally can leave it out.
    int status = 200;  // of the fixture page
  } cases[] = {
      {"reset", "reset", "", url, false},
      {"not found", "404", "", url, false},
      {"service unavailable", "503", "", url, false},
      {"the chapter itself behind a 500", "status=500", "", url, false},
      {"the chapter itself behind a 301 without a Location", "status=301", "", url, false},
      {"the chapter itself behind a 302 to plain http", "downgrade=302", "", url, false},
      {"error page with a chapter's shape", nullptr, "<h1>T</h1><div id=\"content\">x</div>", fixture, false, 500},
      {"not found with a title", nullptr, "<h1>404 Not Found</h1>", fixture, false, 404},
      {"empty body", "empty", "", url, false},
      {"no address", nullptr, "", "", false},
      {"neither title nor text", nullptr, "<html><body>gone</body></html>", fixture, false},
      {"empty title and text", nullptr, "<h1></h1><div id=\"content\"></div>", fixture, false},
      {"title without text", nullptr, "<h1>T</h1><div id=\"content\"></div>", fixture, true},
      {"text without title", nullptr, "<div id=\"content\">x</div>", fixture, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) {
      ASSERT_TRUE(sites.AddFault(c.fault, url));
    }
    if (!c.page.empty()) {
      ASSERT_TRUE(sites.SetPage(fixture, c.page, c.status));
    }
    const std::string reply = plugin.GetDetailsText(c.address);
    if (c.success) {
      Json chapter;
      ASSERT_TRUE(ParseJson(reply, chapter)) << reply;
      EXPECT_EQ(chapter.Keys(), kChapterKeys);
      EXPECT_EQ(chapter["Success"].text, "Turn");
    } else {
      EXPECT_EQ(reply, failure);
    }
    ASSERT_TRUE(sites.Clear());
  }
}

// Ten-digit stamps are seconds shown in UTC+8 whatever the zone; everything
// else is milliseconds in local time.
TEST(TanglebrookTimestamp, BothBranches) {
  // In POSIX zone names the sign is reversed: CST-8 is eight hours ahead of UTC. The length picks
  // the branch: 123456789 has nine digits, so it is 123456.789 seconds, one day and 10:17:36. An
  // empty stamp counts as 0 milliseconds. The millisecond branch leaves month and day unpadded and
  // ends at 8640000000000000, 100 million days after the epoch; beyond that the text is empty. The
  // en_US locale shows 20:00 as 08:00, on a twelve-hour clock.
  struct Case {
    const char* zone;
    const char* locale;
    const char* stamp;
    const char* want;
  } cases[] = {
      {"UTC0", "C", "0000000000", "1970-01-01 08:00:00"},
      {"UTC0", "C", "0000086400", "1970-01-02 08:00:00"},
      {"UTC0", "C", "0000043200", "1970-01-01 20:00:00"},
      {"UTC0", "en_US.UTF-8", "0000043200", "1970-01-01 08:00:00"},
      {"CST-8", "C", "1709644449", "2024-03-05 21:14:09"},
      {"UTC0", "C", "", "1970-1-1 00:00:00"},
      {"CST-8", "C", "", "1970-1-1 08:00:00"},
      {"UTC0", "C", "123456789", "1970-1-2 10:17:36"},
      {"UTC0", "C", "1709644449250", "2024-3-5 13:14:09"},
      {"UTC0", "C", "17096444492", "1970-7-17 21:00:44"},
      {"UTC0", "C", "8640000000000000", "275760-9-13 00:00:00"},
      {"UTC0", "C", "8640000000000001", ""},
      {"UTC0", "C", "99999999999999999999999999999", ""},
  };
  const char* oldZone = std::getenv("TZ");
  // Copied before the loop, since setenv may invalidate the text getenv points to. Afterwards
  // oldZone only tells whether TZ was set at all, so that an unset zone is removed again rather
  // than left empty.
  const std::string savedZone = oldZone ? oldZone : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.locale + " " + c.stamp);
    setenv("TZ", c.zone, 1);
    // Makes the C library read the changed TZ; some conversions, such as localtime_r, need not
    // look at it again themselves.
    tzset();
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(tanglebrook::TimestampToText(c.stamp), c.want);
  }
  unsetenv("LC_ALL");
  if (oldZone) setenv("TZ", savedZone.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace

namespace {

// What the replies say is left open, since a damaged page may still hold enough for a result; the
// returned values are not looked at here.
TEST_F(Tanglebrook, BrokenPagesGiveWellFormedReplies) {
  for (const char* kind : {"truncate", "garble", "cut"}) {
    SCOPED_TRACE(kind);
    // The pattern covers the whole site, so search, book, cover and chapter requests all meet the
    // fault.
    ASSERT_TRUE(sites.AddFault(kind, "https://www.tanglebrook.example/*"));
    for (int i = 0; i < 4; ++i) {
      plugin.Search("旅人", 1);
      plugin.GetBook(kBook, 1, 0);
      plugin.GetDetails(kBase + "/book/1001/1.html");
    }
    ASSERT_TRUE(sites.Clear());
  }
}

}  // namespace
