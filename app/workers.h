// The program's worker threads and the registry that lets the exit routine
// stop them.
//
// A worker is never ended by force. Asking it to stop only sets its stop
// token; the worker checks the token before each request and before it
// hands results to a window (or, under the data's own lock, before it
// writes them into shared data), so once asked it changes nothing more.
// Inside a site's request it sees the token only when the request returns:
// the exit routine waits for that only briefly, then ends the process
// without it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

class Worker {
 public:
  virtual ~Worker() = default;
  virtual void RequestStop() = 0;
  virtual bool StopRequested() const = 0;
  virtual bool Running() const = 0;
  virtual std::stop_token StopToken() const = 0;
};
using WorkerHandle = std::shared_ptr<Worker>;

// Runs body on a new thread, listed in the registry until it returns.
// Threads that have ended are joined on the next start, so finished workers
// do not pile up; that join never waits on a running worker.
// Null when no thread could be started: the body never runs.
WorkerHandle StartWorker(std::function<void(std::stop_token)> body);

// Asks every running worker to stop and waits up to `timeout` for all of
// them to end. True when none is left running.
bool StopAllWorkers(std::chrono::milliseconds timeout);

// The number of workers still running.
int RunningWorkerCount();

// Caps the C library's malloc arenas. A download fetches every chapter on
// a short-lived worker, and without a cap such threads may each get an
// arena whose freed memory stays resident. The program calls it at start.
void LimitMallocArenas();
