// One download of a book's ticked chapters: its own copy of the book, its
// counters and its stop flag, shared by the driver and its chapter workers.
//
// Every worker holds the session, so a worker that returns from its request
// after the download was stopped finds its own session, drops its result
// and can never touch the next download.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "host/plugin_records.h"
#include "host/types.h"

class DownloadSession : public std::enable_shared_from_this<DownloadSession> {
 public:
  // Fetches one chapter (FetchChapter in the program).
  using FetchChapterFn = std::function<ChapterRecord(const Text& url, bool& ok)>;
  // Runs the body on a new thread; false when no thread could be started.
  using StartThreadFn = std::function<bool(std::function<void(std::stop_token)>)>;
  // Told on a worker's thread, with no lock held, each time a chapter ends.
  using ChapterEndedFn = std::function<void(const DownloadSession&)>;

  // The driver never waits longer than this before it looks at its
  // conditions again, even when no worker wakes it.
  static constexpr int kPollMs = 100;

  // `book` is the listed book; `ticked[k]` says whether chapter k (0-based)
  // is to be downloaded (missing entries count as not ticked). Every
  // chapter's Selected flag and the book's SelectedCount are set from it.
  static std::shared_ptr<DownloadSession> Create(BookRecord book, const std::vector<bool>& ticked);

  void SetChapterEnded(ChapterEndedFn onEnded) { onEnded_ = std::move(onEnded); }

  // The driver, on the calling thread: starts one worker per selected
  // chapter in chapter order, never more than maxThreads at a time, and
  // returns when every one has ended (true) or the session was stopped
  // (false, at once, without waiting for the workers). A worker that cannot
  // start counts as a failed chapter.
  bool Run(int maxThreads, FetchChapterFn fetch, const StartThreadFn& startThread);

  // Stops the driver within its poll and makes every worker drop its
  // result. Any thread.
  void RequestStop();
  bool StopRequested() const { return stopped_.load(); }

  // The file is written only while nobody is asking the reader whether to
  // close the window: the save waits for the answer, so an answer to stop
  // leaves no file. GUI thread: Begin before the question (false when the
  // finished file is already replacing its target: nothing is left to
  // cancel, so there is nothing to ask), End after it, with RequestStop
  // first when the answer was to stop.
  bool BeginCloseQuestion();
  void EndCloseQuestion();
  // The save's stop check (a BookFileStopCheck): waits while a close
  // question is open, then true when the download was stopped. Once it
  // answers false with `replacing` set, no close question begins any more.
  bool SaveStopped(bool replacing = false);

  int Done() const { return done_.load(); }
  int Failed() const { return failed_.load(); }
  int Running() const { return running_.load(); }
  int SelectedCount() const { return selectedCount_; }

  // The book with the fetched chapters. Only after Run returned true.
  const BookRecord& Book() const { return book_; }
  BookRecord TakeBook() { return std::move(book_); }

 private:
  DownloadSession() = default;
  void DownloadChapter(size_t index, std::stop_token workerStop, const FetchChapterFn& fetch);
  void ChapterEnded(bool ok);

  BookRecord book_;
  int selectedCount_ = 0;
  ChapterEndedFn onEnded_;
  std::atomic<int> done_{0}, failed_{0}, running_{0};
  std::atomic<bool> stopped_{false};
  // Close questions open, and whether the file is replacing its target;
  // under mutex_.
  int closeQuestions_ = 0;
  bool replacing_ = false;
  // Guards the waits on the counters and the close questions; a worker or
  // the window changes them under it and then wakes the driver.
  std::mutex mutex_;
  std::condition_variable changed_;
};
