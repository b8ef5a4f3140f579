/*
 * Runs tasks through the pool to check their order, the storing of exceptions, the wait at
 * shutdown and the wake-up of idle workers. The tasks report into shared globals, which the
 * fixture resets before each test. A test stops the workers before it compares g_log, so that it
 * can read the log without the mutex.
 */
#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The pool takes plain function pointers, so the tasks talk through globals.
std::mutex g_logMtx;
std::vector<int> g_log;
std::atomic<int> g_concurrent{0};
std::atomic<int> g_maxConcurrent{0};
std::atomic<bool> g_release{false};

void Record(int value) {
  std::lock_guard lock(g_logMtx);
  g_log.push_back(value);
}

void Throw(int) { throw std::runtime_error("lost on purpose"); }

void BlockUntilReleased(int value) {
  const int now = ++g_concurrent;
  int seen = g_maxConcurrent.load();
  // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once this
  // count is stored or another thread has stored one at least as high.
  while (now > seen && !g_maxConcurrent.compare_exchange_weak(seen, now)) {
  }
  while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  --g_concurrent;
  Record(value);
}

class ThreadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_concurrent = 0;
    g_maxConcurrent = 0;
    g_release = false;
  }
};

TEST_F(ThreadPoolTest, OneSlotRunsEveryTaskInQueueOrder) {
  ThreadPool pool(0);  // a hardware concurrency of 0 still gives one worker
  pool.StartWorkers();
  std::vector<std::future<void>> done;
  for (int i = 0; i < 50; ++i) done.push_back(pool.QueueTask(&Record, i));
  for (auto& f : done) f.wait();
  pool.StopWorkers();
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(g_log, expected);
}

TEST_F(ThreadPoolTest, ExceptionIsStoredInTheFutureAndTheWorkerLivesOn) {
  ThreadPool pool(1);
  pool.StartWorkers();
  auto failed = pool.QueueTask(&Throw, 0);
  auto next = pool.QueueTask(&Record, 7);
  // With one worker and queue order, the end of the second task proves that the first has already
  // thrown, so failed.get() finds its result ready.
  next.wait();
  EXPECT_THROW(failed.get(), std::runtime_error);
  pool.StopWorkers();
  EXPECT_EQ(g_log, std::vector<int>{7});
}

TEST_F(ThreadPoolTest, StopWaitsForTheRunningTaskAndIdleWorkersJustLeave) {
  ThreadPool pool(4);
  pool.StartWorkers();
  (void)pool.QueueTask(&BlockUntilReleased, 1);  // callers drop the future
  while (g_concurrent.load() == 0) std::this_thread::yield();

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    pool.StopWorkers();
    stopped = true;
  });
  // A slow machine cannot make this check fail wrongly, since the task stays blocked until
  // g_release is set.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stopped.load()) << "StopWorkers returned while a task was running";
  // The release has to come before the join, or the stopper would wait for a task that never ends.
  g_release = true;
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(g_log, std::vector<int>{1});
  EXPECT_EQ(g_maxConcurrent.load(), 1) << "one queued task runs on exactly one worker";
}

TEST_F(ThreadPoolTest, ManyProducersLoseNoWakeUp) {
  ThreadPool pool(3);
  pool.StartWorkers();
  std::vector<std::thread> producers;
  std::mutex futuresMtx;
  std::vector<std::future<void>> futures;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < 200; ++i) {
        auto f = pool.QueueTask(&Record, p * 1000 + i);
        // Taken after queueing, so the lock guards the vector without making the producers queue
        // in turn.
        std::lock_guard lock(futuresMtx);
        futures.push_back(std::move(f));
      }
    });
  }
  for (auto& t : producers) t.join();
  for (auto& f : futures) {
    // The time limit turns a task that was never picked up into a failure here, where a plain
    // wait() would hang.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
  pool.StopWorkers();
  EXPECT_EQ(g_log.size(), 800u);
}

}  // namespace
