// A download of 200 chapters on 16 workers through the Ashgrove plug-in and
// the local sites, with resets, 503s and slow answers on: every chapter
// ends exactly once, the failed ones are left out, and the book file holds
// the rest. Run under ThreadSanitizer with the concurrency tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "books/book_files.h"
#include "books/download_session.h"
#include "host/plugin_manager.h"
#include "local_sites.h"
#include "platform/codepage.h"

namespace fs = std::filesystem;

namespace {

TEST(DownloadSites, TwoHundredChaptersOnSixteenWorkersWithFaults) {
  LocalSites& sites = LocalSites::Get();
  DiscoverPlugins(std::string(std::getenv("QV_BIN_DIR")) + "/plugins");
  const Text book = "https://read.ashgrove.example/3_3003/";
  bool ok = false;
  BookRecord listed = FetchBook(book, true, true, ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(listed.ChapterCount, 3200);

  // Chapters ending in 3 are reset, in 7 answered with 503, in 5 slow.
  ASSERT_TRUE(sites.AddFault("reset", book + "*3.html"));
  ASSERT_TRUE(sites.AddFault("503", book + "*7.html"));
  ASSERT_TRUE(sites.AddFault("slow=0.3", book + "*5.html"));

  std::vector<bool> ticked(200, true);
  auto session = DownloadSession::Create(listed, ticked);
  std::mutex mutex;
  struct Joined : std::vector<std::thread> {
    ~Joined() {
      for (auto& t : *this) t.join();
    }
  } threads;
  std::atomic<int> told{0};
  session->SetChapterEnded([&](const DownloadSession& s) {
    told.fetch_add(1);
    EXPECT_LE(s.Done() + s.Failed(), 200);
  });
  ASSERT_TRUE(session->Run(16, FetchChapter, [&](std::function<void(std::stop_token)> body) {
    std::lock_guard l(mutex);
    threads.emplace_back([body = std::move(body)] { body(std::stop_token{}); });
    return true;
  }));
  EXPECT_EQ(session->Done(), 160);
  EXPECT_EQ(session->Failed(), 40);

  const BookRecord& got = session->Book();
  for (int i = 1; i <= 200; ++i) {
    const ChapterRecord& c = got.Chapters[static_cast<size_t>(i - 1)];
    const bool fails = i % 10 == 3 || i % 10 == 7;
    ASSERT_EQ(c.Selected, fails ? 0 : 1) << i;
    EXPECT_EQ(c.Title, listed.Chapters[static_cast<size_t>(i - 1)].Title);
    if (!fails) {
      EXPECT_GT(c.Content.size(), 100u) << i;
    }
  }
  EXPECT_EQ(got.Chapters[200].Selected, 0);

  const fs::path file = fs::temp_directory_path() / ("qv_sites_" + std::to_string(::getpid()) + ".vmk");
  EXPECT_EQ(WriteVmkFile(file.string(), got), 0);
  EXPECT_GT(fs::file_size(file), 160u * 100);
  fs::remove(file);

  for (auto& t : threads) t.join();
  threads.clear();
  EXPECT_EQ(told.load(), 200);
  ASSERT_TRUE(sites.Clear());
}

}  // namespace
