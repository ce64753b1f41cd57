// Search, book and chapter from each site through the program's plug-in
// host, with the three built libraries found in the plug-ins directory.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/plugin_manager.h"
#include "local_sites.h"
#include "platform/codepage.h"

namespace {

std::string Utf8(const Text& gbk) { return platform::GbkToUtf8(gbk); }

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LocalSites::Get();
    DiscoverPlugins(std::string(std::getenv("QV_BIN_DIR")) + "/plugins");
  }
  void TearDown() override { ASSERT_TRUE(sites.Clear()); }
  LocalSites& sites = LocalSites::Get();
};

TEST_F(EndToEnd, EverySiteFromSearchToChapter) {
  std::vector<PluginInfo> list;
  ASSERT_EQ(Plugins.ListPlugins(list), 3);
  const char* names[] = {"Ashgrove", "Fernquill", "Tanglebrook"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(list[i].Name, names[i]);

    std::vector<SearchResult> results;
    int pages = 0;
    ASSERT_EQ(Plugins.Search(i + 1, platform::Utf8ToGbk("星河"), 1, results, pages), 1);
    EXPECT_EQ(pages, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(Utf8(results[0].Name), "星河渡口");
    EXPECT_EQ(Utf8(results[0].Author), "林澈");

    bool ok = false;
    BookRecord latest = FetchBook(results[0].Url, true, false, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Utf8(latest.Name), "星河渡口");
    EXPECT_FALSE(latest.Cover.empty());
    EXPECT_GT(latest.Time, 45000.0) << "the update text reads as a date";
    ASSERT_EQ(latest.ChapterCount, 1);
    EXPECT_EQ(Utf8(latest.Chapters[0].Title).rfind("第3200章 ", 0), 0u);

    BookRecord full = FetchBook(results[0].Url, false, true, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(full.ChapterCount, 3200);
    EXPECT_TRUE(full.Cover.empty());
    EXPECT_EQ(full.Chapters.back().Url, latest.Chapters[0].Url);

    ChapterRecord chapter = FetchChapter(full.Chapters[41].Url, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Utf8(chapter.Title).rfind("第42章 ", 0), 0u);
    EXPECT_GT(chapter.Content.size(), 200u);
    EXPECT_NE(chapter.Content.find("\r\n"), Bytes::npos);
  }
}

TEST_F(EndToEnd, SmartSearchAsksTheEnginesInListOrder) {
  const std::string ashgrove = "https://read.ashgrove.example/search.php*";
  const std::string fernquill = "https://www.fernquill.example/search.htm*";
  const std::string tanglebrook = "https://www.tanglebrook.example/modules/article/search.php*";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> faults;  // kind, pattern
    int code;
    const char* resultsFrom;  // host of the results' addresses; "" for none
    size_t asked;
  } cases[] = {
      // Ashgrove has an error page, Fernquill answers 1 without a row: that
      // is no result, so Tanglebrook is asked and its books are found.
      {"only the last site finds them", {{"404", ashgrove}, {"empty", fernquill}}, 1,
       "www.tanglebrook.example", 3},
      {"the first site finds them", {}, 1, "read.ashgrove.example", 1},
      // Every site failed: the search failed, it did not come back empty.
      {"every site down", {{"reset", ashgrove}, {"reset", fernquill}, {"reset", tanglebrook}}, -1, "", 3},
      {"nothing anywhere", {{"404", ashgrove}, {"empty", fernquill}, {"reset", tanglebrook}}, 0, "", 3},
      // Error pages are failures, not empty answers: 搜索失败, not 找不到.
      {"every site answers 503", {{"503", ashgrove}, {"503", fernquill}, {"503", tanglebrook}}, -1, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [kind, pattern] : c.faults) ASSERT_TRUE(sites.AddFault(kind, pattern));
    const size_t mark = sites.LogMark();
    std::vector<SearchResult> results;
    int pages = -1;
    EXPECT_EQ(Plugins.Search(0, platform::Utf8ToGbk("旅人"), 1, results, pages), c.code);
    if (*c.resultsFrom) {
      ASSERT_FALSE(results.empty());
      EXPECT_NE(results[0].Url.find(c.resultsFrom), std::string::npos) << results[0].Url;
    } else {
      EXPECT_TRUE(results.empty());
    }
    EXPECT_EQ(sites.GetsSince(mark).size(), c.asked);
    ASSERT_TRUE(sites.Clear());
  }
}

// A book whose page came with an HTTP error, behind a redirect that was not
// followed, or (a chapter list) with nothing in it reaches the windows as a
// failed load (加载失败), not as a book with no chapters that a download
// would write out as an empty file.
TEST_F(EndToEnd, BookPagesWithAnErrorStatusAreFailedLoads) {
  struct Case {
    const char* url;  // asked for with its whole list
    const char* fault;
    const char* faultOn;
  } cases[] = {
      {"https://www.tanglebrook.example/book/1001/", "503", "https://www.tanglebrook.example/book/1001/"},
      {"https://www.fernquill.example/book/5001", "503", "https://www.fernquill.example/book/5001/"},
      {"https://read.ashgrove.example/3_3001/", "status=503", "https://read.ashgrove.example/3_3001/"},
      {"https://www.tanglebrook.example/book/1001/", "status=301", "https://www.tanglebrook.example/book/1001/"},
      {"https://www.fernquill.example/book/5001", "downgrade=302", "https://www.fernquill.example/book/5001/"},
      {"https://www.fernquill.example/book/5001", "empty", "https://www.fernquill.example/book/5001/"},
      {"https://read.ashgrove.example/3_3001/", "downgrade=302", "https://read.ashgrove.example/3_3001/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + ", " + c.fault);
    bool ok = false;
    ASSERT_EQ(FetchBook(c.url, false, true, ok).ChapterCount, 12);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(sites.AddFault(c.fault, c.faultOn));
    const BookRecord book = FetchBook(c.url, false, true, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(book.Name, "");
    EXPECT_EQ(book.ChapterCount, 0);
    ASSERT_TRUE(sites.Clear());
  }
}

TEST_F(EndToEnd, AddressesRouteToTheirSite) {
  struct Case {
    const char* url;
    int plugin;  // 1 Ashgrove, 2 Fernquill, 3 Tanglebrook
  } cases[] = {
      {"https://www.ashgrove.example/3_3001/", 1},
      {"https://M.ASHGROVE.EXAMPLE:8443/3_3001/1.html", 1},
      {"https://read.ashgrove.example/3_3001/", 1},
      {"https://img.fernquill.example/pic/5001.jpg", 2},
      {"https://www.fernquill.example/book/5001", 2},
      {"https://www.tanglebrook.example/book/1001/", 3},
      {"https://www.example.org/book/1/", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Plugins.FindPluginByUrl(c.url), c.plugin) << c.url;
}

}  // namespace
