// Many workers making requests through one manager at once, as the download
// workers, the reading window and the bookshelf refresh do. Meant to run
// under ThreadSanitizer as well (-DQV_TSAN=ON).
#include <atomic>
#include <chrono>
#include <thread>

#include "plugin_fixture.h"

using PluginThreadsTest = PluginFixture;

TEST_F(PluginThreadsTest, SixteenWorkersGetTheirOwnReplies) {
  Install({"Alpha", "Beta"});
  Discover();
  ASSERT_EQ(Listed().size(), 2u);

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, requests{0};
  auto worker = [&](int id) {
    for (int i = 0; !stop.load(); ++i) {
      // Slow replies keep several calls inside the plug-in at once; the
      // numbers make every address unique, so a reply meant for another
      // thread would show.
      const Text tag = "slow-" + std::to_string(id) + "-" + std::to_string(i);
      const Text site = id % 2 ? "http://www.alpha.example" : "http://www.beta.example:8080";
      bool ok = false;
      const ChapterRecord chapter = FetchChapter(site + "/chapter/" + tag, ok);
      if (!ok || chapter.Title != G("章节 ") + tag ||
          chapter.Content != G("正文") + std::string("\r\n\0", 3) + site + "/chapter/" + tag) {
        ++wrong;
      }
      const BookRecord book = FetchBook(site + "/book/" + tag, i % 2 == 0, true, ok);
      if (!ok || book.Name != tag || book.ChapterCount != 3 ||
          book.Chapters[2].Url != site + "/book/" + tag + "/3") {
        ++wrong;
      }
      requests += 2;
    }
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < 16; ++id) threads.emplace_back(worker, id);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (auto& t : threads) t.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(requests.load(), 32);
}
