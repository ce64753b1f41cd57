#include "app/workers.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include <malloc.h>

namespace {

class ThreadWorker : public Worker {
 public:
  void RequestStop() override { stop_.request_stop(); }
  bool StopRequested() const override { return stop_.stop_requested(); }
  bool Running() const override { return running_.load(); }
  std::stop_token StopToken() const override { return stop_.get_token(); }

  std::stop_source stop_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

struct Registry {
  std::mutex mutex;
  std::condition_variable ended;
  std::list<std::shared_ptr<ThreadWorker>> workers;
};

// Never destroyed: a worker that outlives the exit routine's wait still
// reports to it while the process ends.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// Joins the workers that have ended. Their threads have left the body and
// only return, so the join is immediate.
void ReapEnded(std::unique_lock<std::mutex>& lock) {
  Registry& r = TheRegistry();
  std::list<std::shared_ptr<ThreadWorker>> done;
  for (auto it = r.workers.begin(); it != r.workers.end();) {
    if (!(*it)->running_.load()) {
      done.push_back(*it);
      it = r.workers.erase(it);
    } else {
      ++it;
    }
  }
  lock.unlock();
  for (auto& w : done)
    if (w->thread_.joinable()) w->thread_.join();
  lock.lock();
}

}  // namespace

WorkerHandle StartWorker(std::function<void(std::stop_token)> body) {
  Registry& r = TheRegistry();
  auto worker = std::make_shared<ThreadWorker>();
  std::unique_lock lock(r.mutex);
  ReapEnded(lock);
  r.workers.push_back(worker);
  std::stop_token token = worker->stop_.get_token();
  ThreadWorker* raw = worker.get();
  // The registry's reference keeps the worker alive until it is joined.
  try {
    worker->thread_ = std::thread([raw, token, body = std::move(body)]() mutable {
      body(token);
      body = nullptr;  // the body's captures die on this thread, before the end is reported
      Registry& reg = TheRegistry();
      std::lock_guard g(reg.mutex);
      raw->running_.store(false);
      reg.ended.notify_all();
    });
  } catch (const std::system_error&) {
    // Out of threads: a worker that never ran must not keep the exit
    // routine waiting for it.
    r.workers.remove(worker);
    return nullptr;
  }
  return worker;
}

bool StopAllWorkers(std::chrono::milliseconds timeout) {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mutex);
  for (auto& w : r.workers) w->RequestStop();
  bool allEnded = r.ended.wait_for(lock, timeout, [&] {
    for (auto& w : r.workers)
      if (w->running_.load()) return false;
    return true;
  });
  ReapEnded(lock);
  return allEnded;
}

int RunningWorkerCount() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  int n = 0;
  for (auto& w : r.workers) n += w->running_.load() ? 1 : 0;
  return n;
}

void LimitMallocArenas() { mallopt(M_ARENA_MAX, 4); }
