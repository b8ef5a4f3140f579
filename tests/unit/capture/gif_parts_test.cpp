// The helper threads of one frame's work: every part runs once, and what a
// part throws comes out of Run only after every other part has ended, as
// the parts work on the caller's data.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "capture/gif/gif_parts.h"

namespace {

TEST(PartRunner, EveryPartRunsOnceAndAThrowWaitsForTheRest) {
  capture::gif::PartRunner runner;
  for (size_t threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> ran(7);
    runner.Run(ran.size(), threads, [&](size_t part) { ++ran[part]; });
    for (const auto& r : ran) EXPECT_EQ(r.load(), 1);

    std::atomic<int> finished{0};
    EXPECT_THROW(runner.Run(ran.size(), threads,
                            [&](size_t part) {
                              if (part == 2) throw std::runtime_error("part 2");
                              std::this_thread::sleep_for(std::chrono::milliseconds(5));
                              ++finished;
                            }),
                 std::runtime_error);
    // The later parts of the failed one's thread may be skipped; no part
    // may still be running.
    const int seen = finished.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(finished.load(), seen);
  }
  // A job beside the caller, and one after it: Wait waits for each.
  std::atomic<int> jobs{0};
  runner.Start([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ++jobs;
  });
  runner.Wait();
  EXPECT_EQ(jobs.load(), 1);
  // On one core the job runs within Start, which then throws.
  EXPECT_THROW(
      {
        runner.Start([] { throw std::runtime_error("job"); });
        runner.Wait();
      },
      std::runtime_error);
}

}  // namespace
