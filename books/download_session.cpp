#include "books/download_session.h"

#include <chrono>
#include <system_error>

std::shared_ptr<DownloadSession> DownloadSession::Create(BookRecord book,
                                                         const std::vector<bool>& ticked) {
  std::shared_ptr<DownloadSession> s(new DownloadSession);
  int selected = 0;
  for (size_t k = 0; k < book.Chapters.size(); ++k) {
    const bool on = k < ticked.size() && ticked[k];
    book.Chapters[k].Selected = on ? 1 : 0;
    selected += on ? 1 : 0;
  }
  book.SelectedCount = selected;
  s->selectedCount_ = selected;
  s->book_ = std::move(book);
  return s;
}

void DownloadSession::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    stopped_.store(true);
  }
  changed_.notify_all();
}

bool DownloadSession::BeginCloseQuestion() {
  std::lock_guard lock(mutex_);
  if (replacing_) return false;
  ++closeQuestions_;
  return true;
}

void DownloadSession::EndCloseQuestion() {
  {
    std::lock_guard lock(mutex_);
    if (closeQuestions_ > 0) --closeQuestions_;
  }
  changed_.notify_all();
}

bool DownloadSession::SaveStopped(bool replacing) {
  std::unique_lock lock(mutex_);
  // RequestStop and EndCloseQuestion both wake this wait.
  changed_.wait(lock, [&] { return closeQuestions_ == 0 || stopped_.load(); });
  if (stopped_.load()) return true;
  if (replacing) replacing_ = true;
  return false;
}

bool DownloadSession::Run(int maxThreads, FetchChapterFn fetch, const StartThreadFn& startThread) {
  if (maxThreads < 1) maxThreads = 1;
  auto shared = std::make_shared<const FetchChapterFn>(std::move(fetch));
  const auto poll = std::chrono::milliseconds(kPollMs);
  for (size_t j = 0; j < book_.Chapters.size(); ++j) {
    if (stopped_.load()) return false;
    if (!book_.Chapters[j].Selected) continue;
    {
      std::lock_guard lock(mutex_);
      running_.fetch_add(1);
    }
    bool started = false;
    try {
      started = startThread([self = shared_from_this(), j, shared](std::stop_token stop) {
        self->DownloadChapter(j, stop, *shared);
      });
    } catch (const std::system_error&) {
      started = false;
    }
    if (!started) {
      // Nobody will report this chapter: report it here, so the count of
      // ended chapters still reaches the number selected.
      book_.Chapters[j].Selected = 0;
      book_.Chapters[j].Loaded = 0;
      ChapterEnded(false);
    }
    // Woken as soon as a worker ends; the time-out only bounds the wait.
    std::unique_lock lock(mutex_);
    while (running_.load() >= maxThreads && !stopped_.load()) changed_.wait_for(lock, poll);
  }
  std::unique_lock lock(mutex_);
  while ((done_.load() + failed_.load() != selectedCount_ || running_.load() != 0) && !stopped_.load())
    changed_.wait_for(lock, poll);
  return !stopped_.load();
}

void DownloadSession::DownloadChapter(size_t index, std::stop_token workerStop,
                                      const FetchChapterFn& fetch) {
  // Only this worker writes this chapter, and the driver reads the book
  // only after every worker has reported under the lock.
  ChapterRecord& chapter = book_.Chapters[index];
  bool ok = false;
  ChapterRecord record;
  if (!stopped_.load() && !workerStop.stop_requested()) record = fetch(chapter.Url, ok);
  if (!stopped_.load() && !workerStop.stop_requested()) {
    // The file carries the list's titles, numbers and addresses; a failed
    // chapter is left out of it.
    record.Title = std::move(chapter.Title);
    record.Number = chapter.Number;
    record.Url = std::move(chapter.Url);
    record.Loaded = ok ? 1 : 0;
    record.Selected = ok ? 1 : 0;
    if (!ok) record.Content.clear();
    chapter = std::move(record);
  } else {
    ok = false;
  }
  ChapterEnded(ok);
}

void DownloadSession::ChapterEnded(bool ok) {
  {
    std::lock_guard lock(mutex_);
    (ok ? done_ : failed_).fetch_add(1);
  }
  // The worker still counts as running while it reports, so Run does not
  // return before the last chapter's report has been made.
  if (onEnded_) onEnded_(*this);
  {
    std::lock_guard lock(mutex_);
    running_.fetch_sub(1);
  }
  changed_.notify_all();
}
