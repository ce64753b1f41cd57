// The refresh of favourites at start, through the shipped plug-ins and the
// local sites: answers, failures, a slow site while the program ends, and
// rows that change while a request runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <thread>

#include <malloc.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZED_HEAP 1
#endif
#ifdef QV_SANITIZED_HEAP
// The sanitizers' own allocator keeps the count (their runtimes export it;
// GCC installs no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "books/bookshelf.h"
#include "platform/replacing_file.h"
#include "host/plugin_manager.h"
#include "local_sites.h"
#include "platform/codepage.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

Text G(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// Bytes the allocator has handed out and not yet had back, every thread's.
size_t HeapInUse() {
#ifdef QV_SANITIZED_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

class ShelfRefresh : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LocalSites::Get();
    DiscoverPlugins(std::string(std::getenv("QV_BIN_DIR")) + "/plugins");
    // One book of each site, as a search finds it.
    for (int engine = 1; engine <= 3; ++engine) {
      std::vector<SearchResult> results;
      int pages = 0;
      ASSERT_EQ(Plugins.Search(engine, G("星河"), 1, results, pages), 1);
      ASSERT_EQ(results.size(), 1u);
      urls_.push_back(results[0].Url);
    }
  }
  void SetUp() override {
    file_ = fs::temp_directory_path() / ("qv_refresh_" + std::to_string(::getpid()) + ".dat");
  }
  void TearDown() override {
    ASSERT_TRUE(sites.Clear());
    fs::remove(file_);
  }

  // book.dat with one favourite per address.
  void WriteShelf(const std::vector<Text>& urls) {
    std::vector<ShelfEntry> favourites;
    for (const Text& u : urls) {
      ShelfEntry e;
      e.Name = "n";
      e.Url = u;
      favourites.push_back(e);
    }
    ASSERT_TRUE(platform::ReplaceFileAtomically(file_, WriteBookDat(favourites, {})));
  }
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
  }

  static inline std::vector<Text> urls_;  // Ashgrove, Fernquill, Tanglebrook
  LocalSites& sites = LocalSites::Get();
  fs::path file_;
};

TEST_F(ShelfRefresh, AnswersAndFailuresReachTheirRows) {
  WriteShelf(urls_);
  ASSERT_TRUE(sites.AddFault("503", "https://www.fernquill.example/*"));
  Bookshelf shelf;
  EXPECT_EQ(shelf.Load(file_), 0);
  const auto f = shelf.Favourites();
  ASSERT_EQ(f.size(), 3u);
  for (int i : {0, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f[i].Update, UpdateState::Answered);
    EXPECT_GT(f[i].UpdateTime, 45000.0);
    EXPECT_FALSE(f[i].Status.empty());
    EXPECT_NE(f[i].Status, G("拼命加载中.."));
    EXPECT_EQ(platform::GbkToUtf8(f[i].LatestChapter).rfind("第3200章 ", 0), 0u);
  }
  EXPECT_EQ(f[1].Update, UpdateState::Failed);
  EXPECT_EQ(f[1].UpdateTime, UpdateTimeFailed);
  EXPECT_EQ(f[1].Status, G("加载失败"));
  EXPECT_EQ(f[1].LatestChapter, G("加载失败"));
  EXPECT_EQ(f[1].Name, "n") << "the stored data stays";
}

TEST_F(ShelfRefresh, ASlowSiteDoesNotHoldTheShelfWhenTheProgramEnds) {
  WriteShelf({urls_[0], urls_[2], urls_[1]});
  ASSERT_TRUE(sites.AddFault("slow=2", urls_[2] + "*"));
  const size_t mark = sites.LogMark();
  Bookshelf shelf;
  std::stop_source stop;
  std::thread loader([&] { shelf.Load(file_, stop.get_token()); });
  ASSERT_TRUE(WaitFor([&] {
    const auto f = shelf.Favourites();
    return !f.empty() && f[0].Update == UpdateState::Answered;
  }));
  // The loader now waits on the slow site; nobody else waits on the shelf.
  std::this_thread::sleep_for(100ms);
  shelf.AddHistory("", "h", "", "", 1, "u", 0, 0);
  EXPECT_TRUE(shelf.Save(file_, true));
  stop.request_stop();
  loader.join();
  const auto f = shelf.Favourites();
  EXPECT_EQ(f[1].Update, UpdateState::Loading) << "an answer that comes after the stop is dropped";
  EXPECT_EQ(f[2].Update, UpdateState::Loading);
  EXPECT_EQ(f[2].Status, G("拼命加载中.."));
  for (const std::string& line : sites.GetsSince(mark))
    EXPECT_EQ(line.find("fernquill"), std::string::npos) << line;
}

TEST_F(ShelfRefresh, TheFileBytesAreGoneWhileTheRefreshRuns) {
  // One favourite on a slow site, and a history of large entries.
  ShelfEntry favourite;
  favourite.Name = "n";
  favourite.Url = urls_[2];
  std::vector<ShelfEntry> history(6);
  for (size_t i = 0; i < history.size(); ++i) {
    history[i].Cover = Bytes(size_t{8} << 20, static_cast<char>('a' + i));
    history[i].Url = "h" + std::to_string(i);
  }
  ASSERT_TRUE(platform::ReplaceFileAtomically(file_, WriteBookDat({favourite}, history)));
  history.clear();
  const size_t fileSize = fs::file_size(file_);
  ASSERT_TRUE(sites.AddFault("slow=3", urls_[2] + "*"));
  const size_t mark = sites.LogMark();
  const size_t before = HeapInUse();
  Bookshelf shelf;
  std::stop_source stop;
  std::thread loader([&] { shelf.Load(file_, stop.get_token()); });
  // The refresh's request has reached the site: the refresh is running.
  ASSERT_TRUE(WaitFor([&] { return !sites.GetsSince(mark).empty(); }));
  const size_t during = HeapInUse() - before;
  stop.request_stop();
  loader.join();
  ASSERT_EQ(shelf.RowCount(2), 6);
  // The lists hold one file's worth of bytes; a second, the file's own
  // buffer, must not live on through the refresh.
  EXPECT_GT(during, fileSize / 2);
  EXPECT_LT(during, fileSize * 3 / 2) << "file " << fileSize << " bytes, in use " << during;
}

TEST_F(ShelfRefresh, AnAnswerNeverLandsOnAnotherFavourite) {
  WriteShelf({urls_[0], urls_[2]});
  ASSERT_TRUE(sites.AddFault("slow=1.5", urls_[2] + "*"));
  Bookshelf shelf;
  std::thread loader([&] { shelf.Load(file_); });
  ASSERT_TRUE(WaitFor([&] {
    const auto f = shelf.Favourites();
    return !f.empty() && f[0].Update == UpdateState::Answered;
  }));
  // While row 2's request runs, the reader removes it and adds the same book
  // again (same row, same address, the data of this run).
  shelf.RemoveFavourite(2, true, "");
  shelf.AddFavourite("", "again", "", "mine", 46000, "latest", "", 0, urls_[2], 0, 0);
  loader.join();
  const auto f = shelf.Favourites();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].Status, "mine");
  EXPECT_EQ(f[1].UpdateTime, 46000);
  EXPECT_EQ(f[1].LatestChapter, "latest");
}

}  // namespace
