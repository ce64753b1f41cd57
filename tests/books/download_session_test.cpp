// The download session's scheduling with a stand-in for the chapter
// requests: how many run at once, in which order they start, what a
// failure, a worker that cannot start and a stop leave behind; and the
// save held while the reader is asked whether to close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "books/book_files.h"
#include "books/download_session.h"

namespace {

using namespace std::chrono_literals;

BookRecord ListedBook(int count) {
  BookRecord b;
  b.Name = "book";
  for (int i = 1; i <= count; ++i) {
    ChapterRecord c;
    c.Number = i;
    c.Title = "title " + std::to_string(i);
    c.Url = "chapter/" + std::to_string(i);
    b.Chapters.push_back(c);
  }
  b.ChapterCount = count;
  return b;
}

// Chapter requests that take `delay`, fail for the listed addresses and
// record the order they started in and the most that ran at once.
struct FakeSite {
  std::chrono::milliseconds delay{5};
  std::vector<std::string> failing;
  std::mutex mutex;
  std::condition_variable filled;
  std::vector<std::string> started;
  int inFlight = 0, peak = 0;
  // The first requests hold on until this many run at once (or a generous
  // while has passed), so a loaded machine cannot finish one before the
  // driver has started the next.
  int gather = 0;
  // While set, every request waits (bounded) until the test lets go.
  bool hold = false;
  void Release() {
    {
      std::lock_guard l(mutex);
      hold = false;
    }
    filled.notify_all();
  }

  ChapterRecord Fetch(const Text& url, bool& ok) {
    {
      std::unique_lock l(mutex);
      started.push_back(url);
      peak = std::max(peak, ++inFlight);
      if (static_cast<int>(started.size()) <= gather) {
        filled.notify_all();
        filled.wait_for(l, 10s, [&] { return peak >= gather; });
      }
      filled.notify_all();
      filled.wait_for(l, 30s, [&] { return !hold; });
    }
    std::this_thread::sleep_for(delay);
    {
      std::lock_guard l(mutex);
      --inFlight;
    }
    ok = std::find(failing.begin(), failing.end(), url) == failing.end();
    ChapterRecord r;
    if (ok) {
      r.Title = "the site's own title";
      r.Content = "text of " + url;
      r.Loaded = 1;
      r.Selected = 1;
    }
    return r;
  }
  DownloadSession::FetchChapterFn Fn() {
    return [this](const Text& url, bool& ok) { return Fetch(url, ok); };
  }
};

// Plain threads, kept so the test can wait for every one of them.
struct Threads {
  std::mutex mutex;
  std::vector<std::thread> threads;
  int refuse = 0;  // how many starts fail, from the first on
  DownloadSession::StartThreadFn Fn() {
    return [this](std::function<void(std::stop_token)> body) {
      std::lock_guard l(mutex);
      if (refuse > 0) {
        --refuse;
        return false;
      }
      threads.emplace_back([body = std::move(body)] { body(std::stop_token{}); });
      return true;
    };
  }
  void JoinAll() {
    for (auto& t : threads) t.join();
    threads.clear();
  }
  ~Threads() { JoinAll(); }
};

// Every ticked chapter is asked for exactly once; with one worker strictly
// in chapter order. (With more, a started worker's thread may reach its
// request after later ones: only the start order is the driver's, and the
// window test checks it against the server's log with slow answers.)
void ExpectStartedInOrder(const std::vector<std::string>& arrived,
                          const std::vector<std::string>& order, int threads) {
  if (threads == 1) {
    EXPECT_EQ(arrived, order);
    return;
  }
  std::vector<std::string> a = arrived, o = order;
  std::sort(a.begin(), a.end());
  std::sort(o.begin(), o.end());
  EXPECT_EQ(a, o) << "every chapter exactly once";
}

TEST(DownloadSession, AtMostNAtOnceInChapterOrder) {
  struct Case {
    int threads, chapters;
    std::vector<bool> ticked;  // empty: every chapter
  } cases[] = {{4, 25, {}}, {1, 6, {}}, {30, 10, {}}, {3, 12, {true, false, true, true, false, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threads);
    FakeSite site;
    Threads threads;
    std::vector<bool> ticked = c.ticked.empty() ? std::vector<bool>(c.chapters, true) : c.ticked;
    auto session = DownloadSession::Create(ListedBook(c.chapters), ticked);
    const int selected = static_cast<int>(std::count(ticked.begin(), ticked.end(), true));
    site.gather = std::min(c.threads, selected);
    EXPECT_EQ(session->SelectedCount(), selected);
    ASSERT_TRUE(session->Run(c.threads, site.Fn(), threads.Fn()));
    EXPECT_EQ(session->Done(), selected);
    EXPECT_EQ(session->Running(), 0);
    EXPECT_LE(site.peak, c.threads);
    EXPECT_EQ(site.peak, std::min(c.threads, selected)) << "the slots are used";
    std::vector<std::string> order;
    for (int i = 0; i < c.chapters; ++i)
      if (i < static_cast<int>(ticked.size()) && ticked[i]) order.push_back("chapter/" + std::to_string(i + 1));
    ExpectStartedInOrder(site.started, order, c.threads);
    const BookRecord& book = session->Book();
    EXPECT_EQ(book.SelectedCount, selected);
    for (int i = 0; i < c.chapters; ++i) {
      const ChapterRecord& ch = book.Chapters[static_cast<size_t>(i)];
      EXPECT_EQ(ch.Title, "title " + std::to_string(i + 1)) << "the list's title stays";
      EXPECT_EQ(ch.Selected, std::find(order.begin(), order.end(), ch.Url) != order.end() ? 1 : 0);
    }
  }
}

TEST(DownloadSession, FailuresAndWorkersThatCannotStart) {
  FakeSite site;
  site.failing = {"chapter/2", "chapter/9"};
  Threads threads;
  threads.refuse = 1;  // chapter 1's worker never starts
  std::atomic<int> told{0};
  auto session = DownloadSession::Create(ListedBook(10), std::vector<bool>(10, true));
  session->SetChapterEnded([&](const DownloadSession&) { told.fetch_add(1); });
  ASSERT_TRUE(session->Run(2, site.Fn(), threads.Fn()));
  EXPECT_EQ(session->Done(), 7);
  EXPECT_EQ(session->Failed(), 3);
  threads.JoinAll();  // the last worker may still be reporting
  EXPECT_EQ(told.load(), 10);
  const BookRecord& book = session->Book();
  EXPECT_EQ(book.SelectedCount, 10) << "the count keeps the failed chapters";
  for (int i : {0, 1, 8}) {
    EXPECT_EQ(book.Chapters[i].Selected, 0) << i;
    EXPECT_EQ(book.Chapters[i].Loaded, 0) << i;
    EXPECT_EQ(book.Chapters[i].Title, "title " + std::to_string(i + 1));
  }
  EXPECT_EQ(book.Chapters[2].Content, "text of chapter/3");
  EXPECT_EQ(book.Chapters[2].Number, 3);
}

TEST(DownloadSession, AStoppedDownloadStartsNothingMoreAndDropsLateResults) {
  FakeSite site;
  site.hold = true;  // the four first requests stay in flight until released
  Threads threads;
  auto session = DownloadSession::Create(ListedBook(20), std::vector<bool>(20, true));
  std::thread stopper([&] {
    {
      std::unique_lock l(site.mutex);
      site.filled.wait(l, [&] { return site.started.size() >= 4; });
    }
    session->RequestStop();
  });
  EXPECT_FALSE(session->Run(4, site.Fn(), threads.Fn()));
  EXPECT_EQ(session->Running(), 4) << "the driver does not wait for its workers";
  stopper.join();
  site.Release();
  threads.JoinAll();
  EXPECT_EQ(site.started.size(), 4u);
  for (const ChapterRecord& c : session->Book().Chapters) EXPECT_TRUE(c.Content.empty());
}

// The reader is asked whether to close while the book is being saved, half
// way or just as the file is about to replace the earlier one: the save
// holds until the answer; stopping leaves the earlier file whole and no
// temporary file, going on writes the book.
TEST(DownloadSession, ACloseQuestionHoldsTheSave) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qv_session_save_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct Case {
    const char* what;
    int askAt;  // the chapter check at which the question opens; 0: the check before the rename
    bool stop;
  } cases[] = {
      {"half way, stop", 150, true},
      {"half way, go on", 150, false},
      {"at the rename, stop", 0, true},
      {"at the rename, go on", 0, false},
  };
  for (const char* format : {".txt", ".vmk"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(format) + ": " + c.what);
      FakeSite site;
      site.delay = 0ms;
      Threads threads;
      auto session = DownloadSession::Create(ListedBook(300), std::vector<bool>(300, true));
      ASSERT_TRUE(session->Run(8, site.Fn(), threads.Fn()));
      threads.JoinAll();
      const fs::path file = dir / (std::string("book") + format);
      // The reader's earlier file; the book written over it is far longer.
      std::ofstream(file, std::ios::binary) << "old";
      auto untouched = [&] { return fs::file_size(file) == 3; };

      std::promise<void> asked;
      int result = 0, checks = 0;
      std::thread saver([&] {
        const BookFileStopCheck check = [&](bool replacing) {
          if (replacing ? c.askAt == 0 : ++checks == c.askAt) {
            EXPECT_TRUE(session->BeginCloseQuestion());
            asked.set_value();
          }
          return session->SaveStopped(replacing);
        };
        const bool txt = std::string(format) == ".txt";
        result = txt ? WriteTxtFile(file, session->Book(), check) : WriteVmkFile(file, session->Book(), check);
      });
      EXPECT_EQ(asked.get_future().wait_for(30s), std::future_status::ready);
      EXPECT_TRUE(untouched()) << "nothing is replaced while the question is open";
      if (c.stop) session->RequestStop();
      session->EndCloseQuestion();
      saver.join();

      EXPECT_EQ(result, c.stop ? kBookFileStopped : kBookFileWritten);
      EXPECT_EQ(untouched(), c.stop);
      // A file that has replaced its target leaves nothing to ask about.
      EXPECT_EQ(session->BeginCloseQuestion(), c.stop);
      for (auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename(), file.filename()) << "left behind: " << e.path();
      fs::remove(file);
    }
  }
  fs::remove_all(dir);
}

TEST(DownloadSession, NothingTickedEndsAtOnce) {
  FakeSite site;
  Threads threads;
  auto session = DownloadSession::Create(ListedBook(5), {});
  EXPECT_TRUE(session->Run(3, site.Fn(), threads.Fn()));
  EXPECT_TRUE(site.started.empty());
  EXPECT_EQ(session->Book().SelectedCount, 0);
}

}  // namespace
