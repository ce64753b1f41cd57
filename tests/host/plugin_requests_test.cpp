/*
 * Sends book, chapter and search requests through the plug-in manager to canned plug-ins and
 * compares the records that come back, for good replies and failing ones. The plug-ins are
 * installed first and discovered next; lists, routes and requests depend on both steps. The end of
 * the address or the search keyword picks the canned answer, and a call counter exported by the
 * modules shows which plug-ins were really asked. The date table at the end needs no plug-in and
 * checks the text parser alone.
 */
#include "plugin_fixture.h"

#include "platform/library.h"

namespace {

// The export is looked up by name at each reading. A module without it reads -1 both times, which
// looks like "no calls", so a test that expects silence should also show the counter moving once.
int32_t CallsOf(const PluginInfo& plugin) {
  using Counter = int32_t (*)();
  auto counter = reinterpret_cast<Counter>(platform::GetProcAddress(plugin.Module, "CannedCalls"));
  return counter ? counter() : -1;
}

// Tests compare two of these sums; the sum itself means nothing, as the counters run on between
// requests.
int32_t AllCalls(const std::vector<PluginInfo>& list) {
  int32_t sum = 0;
  for (const auto& p : list) sum += CallsOf(p);
  return sum;
}

// Parts left out stand for midnight: At(2020, 8, 16) is the start of that day.
DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return CivilToDateTime({y, mo, d, h, mi, s});
}

// The failure value of TextToDateTime. It is also the day number of 0100-01-01, so equality cannot
// tell that date from refused text.
constexpr DateTime kNotADate = -657434.0;

// Url is checked as well: a failed book does not carry the address it was asked for, while a
// failed chapter does.
void ExpectEmptyBook(const BookRecord& b, const std::string& label) {
  EXPECT_TRUE(b.Name.empty() && b.Author.empty() && b.Stats.empty() && b.Type.empty() &&
              b.Introduction.empty() && b.Cover.empty() && b.Url.empty())
      << label;
  EXPECT_EQ(b.Time, 0) << label;
  EXPECT_EQ(b.ChapterCount, 0) << label;
  EXPECT_EQ(b.SelectedCount, 0) << label;
  EXPECT_TRUE(b.Chapters.empty()) << label;
}

const Text kAlpha = "http://www.alpha.example";

}  // namespace

class RequestTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    Install({"Alpha", "Beta", "Gamma", "Delta"});
    Discover();
    // The list is sorted by name, not by installation: Gamma goes in third and is listed fourth.
    // The tests count from 1 in this order, so 3 is Delta and 4 is Gamma. A fatal failure here
    // keeps the test body from running with the wrong numbers.
    ASSERT_EQ(Listed().size(), 4u);  // Alpha, Beta, Delta, Gamma
  }
};

// The answer is a place in the list counted from 1, and 0 when no plug-in claims the host.
// "books.other.co.uk" is looked up as "co.uk", which Gamma (4) claims.
TEST_F(RequestTest, RoutesByTheLastTwoLabelsOfTheHost) {
  struct Case {
    Text url;
    int plugin;
  } cases[] = {
      {"http://www.alpha.example/book/1", 1},
      {"https://ALPHA.Example:8443/book/1", 1},  // case, port, no leading label
      {"http://m.www.alpha.example/", 1},        // more leading labels
      {"alpha.example", 1},                      // bare host
      {"http://beta.example/", 2},
      {"http://www.beta.example:8080/x", 2},
      {"http://read.shared.example/", 1},  // claimed by Alpha and Beta: the first wins
      {"http://www.shared.example/", 1},
      {"http://books.other.co.uk/", 4},  // a two-part suffix is all that is left of a host
      {"http://www.delta.example/", 0},  // Delta has no domain list
      {"http://www.nobody.example/", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Plugins.FindPluginByUrl(c.url), c.plugin) << c.url;
}

TEST_F(RequestTest, UnclaimedAddressesCallNoExport) {
  const auto list = Listed();
  const int32_t before = AllCalls(list);
  // Set to true before the request, so a false afterwards must have been written by the call.
  bool ok = true;
  ExpectEmptyBook(FetchBook("http://www.delta.example/book/ok", true, true, ok), "book");
  EXPECT_FALSE(ok);
  ok = true;
  const ChapterRecord chapter = FetchChapter("http://www.nobody.example/chapter/ok", ok);
  EXPECT_FALSE(ok);
  // The address asked for stays in the failed record; title and text are empty.
  EXPECT_EQ(chapter.Url, "http://www.nobody.example/chapter/ok");
  EXPECT_TRUE(chapter.Title.empty() && chapter.Content.empty());
  EXPECT_EQ(AllCalls(list), before);

  FetchChapter(kAlpha + "/chapter/ok", ok);  // the counter itself works
  EXPECT_EQ(AllCalls(list), before + 1);
}

// Nothing from a reply that was given up may stay in the record, and ok, true beforehand, must be
// turned to false. The path ending in "true" is a failure too.
TEST_F(RequestTest, BookRepliesThatFail) {
  for (const char* what : {"flase", "turn", "true", "notjson", "null"}) {
    bool ok = true;
    ExpectEmptyBook(FetchBook(kAlpha + "/book/" + what, true, true, ok), what);
    EXPECT_FALSE(ok) << what;
  }
}

TEST_F(RequestTest, BookReplies) {
  bool ok = false;
  const Text url = kAlpha + "/book/ok";
  BookRecord book = FetchBook(url, true, true, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(book.Name, "ok");
  EXPECT_EQ(book.Author, G("作者"));
  EXPECT_EQ(book.Stats, G("完结"));
  EXPECT_EQ(book.Type, "fantasy");
  EXPECT_EQ(book.Introduction, "intro\r\nsecond line");
  EXPECT_EQ(book.Url, url);
  EXPECT_EQ(book.Time, At(2020, 8, 16, 12, 30, 45));
  // The length is spelled out because the constructor without it would stop at the first zero byte
  // and keep 4 bytes of 6.
  EXPECT_EQ(book.Cover, std::string("\x89PNG\0\0", 6));  // zero bytes kept
  EXPECT_EQ(book.SelectedCount, 0);
  ASSERT_EQ(book.ChapterCount, 3);
  ASSERT_EQ(book.Chapters.size(), 3u);
  const char* titles[] = {"one", "two", "three"};
  // Chapter numbers count from 1 and the vector from 0, so chapter n lies at n - 1.
  for (int n = 1; n <= 3; ++n) {
    const ChapterRecord& c = book.Chapters[n - 1];
    EXPECT_EQ(c.Number, n);
    EXPECT_EQ(c.Title, titles[n - 1]);
    EXPECT_EQ(c.Url, url + "/" + std::to_string(n));
    EXPECT_EQ(c.Loaded + c.Selected, 0);
    // A book request brings the list without the texts; those take a FetchChapter, which also sets
    // Loaded to 1.
    EXPECT_TRUE(c.Content.empty());
  }

  // A copy owns its chapters.
  BookRecord copy = book;
  copy.Chapters[0].Title = "changed";
  EXPECT_EQ(book.Chapters[0].Title, "one");

  // The two flags reach the export as withCover and latestOnly.
  struct Case {
    // fullList is the opposite of the export's latestOnly: true gives the three chapters, false
    // the single one titled "latest".
    bool withCover, fullList;
    bool cover;
    int chapters;
  } cases[] = {{true, false, true, 1}, {false, false, false, 1}, {false, true, false, 3}};
  for (const auto& c : cases) {
    // The same record is filled again in each round. The first round leaves a cover in it, so the
    // two rounds without one also show that old contents are replaced.
    book = FetchBook(url, c.withCover, c.fullList, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(!book.Cover.empty(), c.cover) << c.withCover << c.fullList;
    ASSERT_EQ(book.ChapterCount, c.chapters) << c.withCover << c.fullList;
    EXPECT_EQ(book.Chapters[0].Number, 1);
    if (!c.fullList) {
      EXPECT_EQ(book.Chapters[0].Title, "latest");
    }
  }
}

TEST_F(RequestTest, OddButSuccessfulBookReplies) {
  bool ok = false;
  BookRecord book = FetchBook(kAlpha + "/book/nochapters", true, true, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(book.ChapterCount, 0);
  EXPECT_TRUE(book.Chapters.empty());

  // A list keyed from "0": two keys, so entries "1" and "2" are read.
  book = FetchBook(kAlpha + "/book/zero", true, true, ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(book.ChapterCount, 2);
  EXPECT_EQ(book.Chapters[0].Title, "first");
  // The number of keys sets the number of chapters. With keys "0" and "1", entry "1" becomes
  // chapter 1, and the absent "2" still becomes a chapter that has its number but neither title
  // nor address.
  EXPECT_EQ(book.Chapters[1].Number, 2);
  EXPECT_EQ(book.Chapters[1].Title, "");
  EXPECT_EQ(book.Chapters[1].Url, "");

  book = FetchBook(kAlpha + "/book/badtime", true, true, ok);
  EXPECT_TRUE(ok);
  // A time that cannot be read does not fail the book. The value differs from the 0 of a failed
  // request.
  EXPECT_EQ(book.Time, kNotADate);
}

TEST_F(RequestTest, ChapterReplies) {
  bool ok = false;
  const Text url = kAlpha + "/chapter/ok";
  const ChapterRecord chapter = FetchChapter(url, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(chapter.Title, G("章节 ok"));
  EXPECT_EQ(chapter.Content, G("正文") + std::string("\r\n\0", 3) + url);
  EXPECT_EQ(chapter.Url, url);
  // A chapter fetched by itself has no place in a list, so Number stays 0 while Loaded and
  // Selected become 1.
  EXPECT_EQ(chapter.Number, 0);
  EXPECT_EQ(chapter.Loaded, 1);
  EXPECT_EQ(chapter.Selected, 1);

  for (const char* what : {"flase", "notjson", "null"}) {
    ok = true;
    const Text failing = kAlpha + "/chapter/" + what;
    const ChapterRecord c = FetchChapter(failing, ok);
    EXPECT_FALSE(ok) << what;
    EXPECT_EQ(c.Url, failing);
    EXPECT_TRUE(c.Title.empty() && c.Content.empty()) << what;
    EXPECT_EQ(c.Number + c.Loaded + c.Selected, 0) << what;
  }
}

TEST_F(RequestTest, SearchReplies) {
  std::vector<SearchResult> results;
  int pages = 0;
  // Engine 1 is Alpha. The page asked for, 2, comes back in the address of each row checked below,
  // which shows that it reached the plug-in.
  EXPECT_EQ(Plugins.Search(1, "three", 2, results, pages), 1);
  EXPECT_EQ(pages, 5);
  ASSERT_EQ(results.size(), 3u);
  const SearchResult& r = results[1];
  EXPECT_EQ(r.Name, G("书2"));
  EXPECT_EQ(r.Author, G("作者2"));
  EXPECT_EQ(r.Stats, G("连载中"));
  EXPECT_EQ(r.Type, "fantasy");
  EXPECT_EQ(r.Introduction, "intro 2");
  EXPECT_EQ(r.Url, "http://www.Alpha.example/book/2?page=2");
  // A search row keeps its time as text, unlike BookRecord::Time, which is a day number.
  EXPECT_EQ(r.Time, "2020-08-16");
  EXPECT_EQ(r.PicUrl, "http://img.example/2.jpg");
  EXPECT_EQ(r.LastChapter, "last 2");
  EXPECT_EQ(results[0].Name, G("书1"));
  EXPECT_EQ(results[2].Name, G("书3"));

  struct Case {
    Text keyword;
    int code, pages;
    std::vector<Text> names;
  } cases[] = {
      {"empty", 1, 0, {}},
      {"strnum", 1, 7, {"only"}},      // numbers written as strings
      {"zero", 1, 1, {"first", ""}},  // keys from "0": entry "0" is never read
      {"notjson", 0, 0, {}},
      {"null", 0, 0, {}},
      {"anything else", 0, 0, {}},
  };
  for (const auto& c : cases) {
    // Four old rows and a page count of 99 go in, so leftovers would show. Failing replies have to
    // clear both: "notjson" ends with no rows and 0 pages.
    results.assign(4, SearchResult{});
    pages = 99;
    EXPECT_EQ(Plugins.Search(1, c.keyword, 1, results, pages), c.code) << c.keyword;
    EXPECT_EQ(pages, c.pages) << c.keyword;
    std::vector<Text> names;
    for (const auto& result : results) names.push_back(result.Name);
    EXPECT_EQ(names, c.names) << c.keyword;
  }

  // Delta has no domain list but still searches.
  EXPECT_EQ(Plugins.Search(3, "three", 1, results, pages), 1);
}

// With four plug-ins, 5 and -1 name no engine. The code is -1 and the caller's rows and page count
// stay as they were, whereas a failing reply from a real engine clears them. Engine 0 is not tried
// here because it asks the engines in turn.
TEST_F(RequestTest, SearchWithAnEngineThatDoesNotExist) {
  for (int engine : {5, -1}) {
    std::vector<SearchResult> results(2);
    results[0].Name = "kept";
    int pages = 42;
    EXPECT_EQ(Plugins.Search(engine, "three", 1, results, pages), -1);
    EXPECT_EQ(pages, 42);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Name, "kept");
  }
}

class SmartSearchTest : public PluginFixture {};

// The keyword scripts the code each plug-in returns; an "x" behind a 1 means no rows. An engine's
// row bears its own name and its page count is 10 plus its code, so 9, 10 or 11 shows which answer
// was kept. For "Alpha=0;Beta=1;Gamma=1" Alpha is asked, Beta ends the search with 11 pages, and
// Gamma's counter stands still.
TEST_F(SmartSearchTest, AsksEachEngineInTurnUntilOneHasResults) {
  Install({"Alpha", "Beta", "Gamma"});
  Discover();
  const auto list = Listed();
  struct Case {
    Text keyword;
    int code;
    Text from;  // whose results are left
    int pages;
    int betaCalls, gammaCalls;
  } cases[] = {
      {"codes:Alpha=-1;Beta=0;Gamma=1", 1, "Gamma", 11, 1, 1},
      {"codes:Alpha=-1;Beta=-1;Gamma=0", 0, "Gamma", 10, 1, 1},
      // Every engine failed: the search failed, it did not find nothing.
      {"codes:Alpha=-1;Beta=-1;Gamma=-1", -1, "Gamma", 9, 1, 1},
      {"codes:Alpha=0;Beta=1;Gamma=1", 1, "Beta", 11, 1, 0},
      {"codes:Alpha=1;Beta=1;Gamma=1", 1, "Alpha", 11, 0, 0},
      // A 1 without rows found nothing: the next engine is asked.
      {"codes:Alpha=1x;Beta=1;Gamma=1", 1, "Beta", 11, 1, 0},
      {"codes:Alpha=1x;Beta=-1;Gamma=1x", 0, "", 11, 1, 1},
      {"codes:Alpha=-1;Beta=-1;Gamma=1x", 0, "", 11, 1, 1},
  };
  for (const auto& c : cases) {
    // The counters run on from case to case, so each case takes its own starting values.
    const int32_t beta = CallsOf(list[1]), gamma = CallsOf(list[2]);
    std::vector<SearchResult> results;
    int pages = 0;
    EXPECT_EQ(Plugins.Search(0, c.keyword, 1, results, pages), c.code) << c.keyword;
    EXPECT_EQ(pages, c.pages) << c.keyword;
    if (c.from.empty()) {
      EXPECT_TRUE(results.empty()) << c.keyword;
    } else {
      ASSERT_EQ(results.size(), 1u) << c.keyword;
      EXPECT_EQ(results[0].Name, c.from) << c.keyword;
    }
    EXPECT_EQ(CallsOf(list[1]) - beta, c.betaCalls) << c.keyword;
    EXPECT_EQ(CallsOf(list[2]) - gamma, c.gammaCalls) << c.keyword;
  }
}

// A stop asked while one engine answers leaves the engines after it
// unasked, and one asked before the search leaves every engine unasked.
TEST_F(SmartSearchTest, AStoppedSearchAsksNoFurtherEngine) {
  Install({"Alpha", "Beta", "Gamma"});
  Discover();
  const auto list = Listed();
  using Hook = void (*)(void*);
  using SetHook = void (*)(Hook, void*);
  auto setHook = reinterpret_cast<SetHook>(platform::GetProcAddress(list[0].Module, "CannedOnSearch"));
  ASSERT_NE(setHook, nullptr);
  struct Case {
    const char* when;
    bool stopFirst;  // else the stop is asked inside Alpha's request
    int alphaCalls;
  } cases[] = {{"before the search", true, 0}, {"while the first engine answers", false, 1}};
  for (const auto& c : cases) {
    const int32_t alpha = CallsOf(list[0]), beta = CallsOf(list[1]), gamma = CallsOf(list[2]);
    // A stop request cannot be withdrawn, so each case needs a fresh source.
    std::stop_source stop;
    // The lambda captures nothing and so converts to the plain function pointer the export takes;
    // the source travels through the void* argument.
    if (c.stopFirst)
      stop.request_stop();
    else
      setHook([](void* source) { static_cast<std::stop_source*>(source)->request_stop(); }, &stop);
    std::vector<SearchResult> results;
    int pages = 0;
    // Unstopped, Beta would be asked next and answer with a row.
    EXPECT_NE(Plugins.Search(0, "codes:Alpha=0;Beta=1;Gamma=1", 1, results, pages, stop.get_token()), 1)
        << c.when;
    // The hook holds the address of `stop`, which dies at the end of this round, so it has to be
    // taken out first.
    setHook(nullptr, nullptr);
    EXPECT_EQ(CallsOf(list[0]) - alpha, c.alphaCalls) << c.when;
    EXPECT_EQ(CallsOf(list[1]) - beta, 0) << c.when;
    EXPECT_EQ(CallsOf(list[2]) - gamma, 0) << c.when;
  }
}

// Values out of range are refused, not carried over: 24:00 does not become the next day. 2000 is a
// leap year and 1900 is not. Bare digits are cut as 4, 2, 2, 2 and 2, so "202008161230" reads as
// 2020, 08, 16, 12, 30.
TEST(TextToDateTime, Table) {
  struct Case {
    std::string text;
    DateTime want;
  } cases[] = {
      {"2020-08-16 12:30:45", At(2020, 8, 16, 12, 30, 45)},
      {"2020/8/16", At(2020, 8, 16)},
      {G("2020年8月16日8时5分"), At(2020, 8, 16, 8, 5)},
      {G("2020年8月16日8时5分6秒"), At(2020, 8, 16, 8, 5, 6)},
      {"2020.08.16 12:30", At(2020, 8, 16, 12, 30)},
      {G("２０２０－０８－１６　１２：３０"), At(2020, 8, 16, 12, 30)},  // full-width forms
      {"202008161230", At(2020, 8, 16, 12, 30)},  // parts by their widths
      {"2020-02-29", At(2020, 2, 29)},
      {"2000-02-29", At(2000, 2, 29)},
      {"0100-01-01", kNotADate},  // the same value, but as a date
      {"1900-02-29", kNotADate},
      {"20-08-16", kNotADate},
      {"2020-02-30", kNotADate},
      {"2020-13-01", kNotADate},
      {"2020-08-16 24:00", kNotADate},
      {"2020-08-16 12:60", kNotADate},
      {"2020-08-16T12:30", kNotADate},
      {G("2020年8月16日 8时"), kNotADate},
      {"2020-08-16 12:30:45 ", kNotADate},
      {G("2020年8月16日8时5分6秒后"), kNotADate},  // only the end may follow 秒
      {G("2020-08-16 12:30:45秒 "), kNotADate},
      {G("2020-08-16 12:30:45秒秒"), kNotADate},
      {G("2020-08-16 12:30秒"), At(2020, 8, 16, 12, 30)},
      {"", kNotADate},
  };
  for (const auto& c : cases) {
    // The text may hold GBK bytes, so it is turned into UTF-8 for the failure message.
    EXPECT_EQ(TextToDateTime(c.text), c.want) << platform::GbkToUtf8(c.text);
  }
  EXPECT_EQ(At(100, 1, 1), kNotADate);
}
