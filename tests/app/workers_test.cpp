/*
 * Exercises the worker registry: StartWorker puts threads on it, StopAllWorkers asks them to stop
 * and waits up to a limit, and RunningWorkerCount and the handles show what is left.
 */
#include "app/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(Workers, StopAllAsksEveryWorkerAndWaitsForIt) {
  std::atomic<int> stopped{0};
  for (int i = 0; i < 3; ++i) {
    StartWorker([&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(20ms);  // finishing its request
      ++stopped;
    });
  }
  EXPECT_EQ(RunningWorkerCount(), 3);
  EXPECT_TRUE(StopAllWorkers(10s));
  EXPECT_EQ(stopped.load(), 3);
  EXPECT_EQ(RunningWorkerCount(), 0);
}

TEST(Workers, WaitIsBoundedForAWorkerThatDoesNotStop) {
  std::atomic<bool> release{false};
  WorkerHandle w = StartWorker([&](std::stop_token) {
    while (!release) std::this_thread::sleep_for(1ms);
  });
  EXPECT_FALSE(StopAllWorkers(50ms));
  EXPECT_TRUE(w->StopRequested());
  EXPECT_TRUE(w->Running());
  // The worker reads this local by reference, so it must be released and waited for before the
  // test returns.
  release = true;
  EXPECT_TRUE(StopAllWorkers(10s));
  EXPECT_FALSE(w->Running());
}

}  // namespace
