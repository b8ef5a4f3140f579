#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/state.h"
#include "core/thread_pool.h"

namespace {

std::atomic<int> g_framesAfterStop{0};
std::atomic<int> g_runs{0};

// A run in the shape of the real one: loops until a stop is requested; the
// run start adds the run end on every path.
void LoopingRun() {
  ++g_runs;
  while (!g_bStop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ++g_framesAfterStop;
}

void ThrowingRun() {
  throw std::runtime_error("failure inside a run");
}

class HandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    g_runs = 0;
    g_framesAfterStop = 0;
    g_pool = &m_pool;
    m_pool.StartWorkers();
  }
  void TearDown() override {
    m_pool.StopWorkers();
    g_pool = nullptr;
  }
  ThreadPool m_pool{2};
};

TEST_F(HandoffTest, StopHandshakeWaitsForTheRunEndWhichIsToldBeforeTheCountDrops) {
  static std::atomic<int> runningWhenTold{-1};
  runningWhenTold = -1;
  core::SetRunObserver([](const core::RunEvent& event) {
    if (event.kind == core::RunEvent::Kind::kEnded) runningWhenTold = g_nRunning.load();
  });
  core::RunStart(&LoopingRun);
  EXPECT_EQ(g_nRunning.load(), 1) << "counted before it is queued";
  core::StopHandshake("已经终止旧线程");
  EXPECT_EQ(g_nRunning.load(), 0);
  EXPECT_FALSE(g_bStop.load()) << "cleared after the wait";
  EXPECT_EQ(g_framesAfterStop.load(), 1) << "the handshake returned before the run ended";
  EXPECT_EQ(runningWhenTold.load(), 1) << "told before the waiter can go on";
  core::SetRunObserver(nullptr);
}

TEST_F(HandoffTest, ARunThatThrowsStillReleasesTheWaiter) {
  core::RunStart(&ThrowingRun);
  core::StopHandshake("x");  // would wait for ever without the run end
  EXPECT_EQ(g_nRunning.load(), 0);
}

// A run that needs 300 ms after the stop request, as a GIF assembly does.
void SlowEndingRun() {
  while (!g_bStop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

std::atomic<int> g_waitCalls{0};
std::atomic<bool> g_lockFreeDuringWait{true};

TEST_F(HandoffTest, AWaitingWindowThreadGetsToRepaintWithoutTheLock) {
  g_waitCalls = 0;
  core::RunStart(&SlowEndingRun);
  core::StopHandshake("x", [] {
    ++g_waitCalls;
    // The run end needs g_mtx; a repaint holding it would stall the run.
    if (!g_mtx.try_lock()) {
      g_lockFreeDuringWait = false;
    } else {
      g_mtx.unlock();
    }
  });
  EXPECT_EQ(g_nRunning.load(), 0);
  EXPECT_FALSE(g_bStop.load());
  EXPECT_GE(g_waitCalls.load(), 3) << "about every 50 ms of 300";
  EXPECT_TRUE(g_lockFreeDuringWait.load());
}

TEST_F(HandoffTest, RepeatedStopAndStartNeverLosesARun) {
  // Every start command stops the old run first; the counter and the wait
  // must hold under any interleaving of a run's end with the next wait.
  for (int i = 0; i < 200; ++i) {
    if (g_nRunning.load() > 0) core::StopHandshake("old");
    core::RunStart(&LoopingRun);
  }
  core::StopHandshake("last");
  EXPECT_EQ(g_nRunning.load(), 0);
  EXPECT_EQ(g_runs.load(), 200);
  EXPECT_EQ(g_framesAfterStop.load(), 200);
}

}  // namespace
