#include "core/state.h"

#include <chrono>

#include "core/thread_pool.h"
#include "core/trace.h"

int32_t g_nMode = 0;
int32_t g_nGifWait = 0;
bool g_bBmpSequence = false;
int32_t g_nLastFrame = 0;
std::atomic<bool> g_bStop{false};
std::atomic<int32_t> g_nRunning{0};
std::mutex g_mtx;
std::condition_variable cv;
platform::Rect g_rcSelect;
core::FixedText now_file;
core::FixedText g_szOutDir;
core::FixedText save_Img_name;
int32_t g_nScreenWidth = 0;
int32_t g_nScreenHeight = 0;
ThreadPool* g_pool = nullptr;

namespace core {
namespace {

// Guards the waiting failure and the run observer. The run end takes it
// inside g_mtx; nothing takes g_mtx while holding it.
std::mutex g_failureMtx;
bool g_bFailurePending = false;
RunFailure g_failure;
std::function<void(const RunEvent&)> g_runObserver;

}  // namespace

void ReportRunFailure(std::string file, std::string reason, bool written) {
  TRACE_LOG("保存失败: %s: %s", file.c_str(), reason.c_str());
  std::lock_guard lock(g_failureMtx);
  if (g_bFailurePending) return;
  g_failure = {std::move(file), std::move(reason), written};
  g_bFailurePending = true;
}

void SetRunObserver(std::function<void(const RunEvent&)> observer) {
  std::lock_guard lock(g_failureMtx);
  g_runObserver = std::move(observer);
}

void TellRunProgress(int done, int total, bool reading) {
  std::lock_guard lock(g_failureMtx);
  if (g_runObserver) g_runObserver({RunEvent::Kind::kProgress, done, total, false, reading});
}

bool TakeRunFailure(RunFailure& out) {
  std::lock_guard lock(g_failureMtx);
  if (!g_bFailurePending) return false;
  out = std::move(g_failure);
  g_failure = {};
  g_bFailurePending = false;
  return true;
}

void StopHandshake(const char* traceMessage, void (*whileWaiting)()) {
  g_bStop.exchange(true);
  {
    std::unique_lock lock(g_mtx);
    const auto ended = [] { return g_nRunning.load() == 0; };
    if (whileWaiting == nullptr) {
      cv.wait(lock, ended);
    } else {
      while (!cv.wait_for(lock, std::chrono::milliseconds(50), ended)) {
        lock.unlock();
        whileWaiting();
        lock.lock();
      }
    }
  }
  g_bStop.exchange(false);
  TRACE_LOG("%s", traceMessage);
}

void RunStart(std::function<void()> run) {
  g_nRunning.fetch_add(1);
  // Nobody waits for the future: a run reports through files and the run end.
  (void)g_pool->QueueTask([run = std::move(run)] {
    RunEndGuard runEnd;  // on every way out, exceptions included
    run();
  });
}

void RunEnd() {
  {
    std::lock_guard lock(g_mtx);
    {
      // Told before the count drops: the stop command greyed after it, a
      // command that starts the next run at once would find its stop
      // command greyed by the old run. Under the failure lock, so that once
      // the observer has been cleared no call of it is still under way.
      std::lock_guard failureLock(g_failureMtx);
      if (g_runObserver) g_runObserver({RunEvent::Kind::kEnded, 0, 0, g_bFailurePending});
    }
    g_nRunning.fetch_sub(1);
    // Every waiter: the stop handshake and the overlay thread may both wait.
    cv.notify_all();
  }
  TRACE_LOG("Deal_Img_Save _ cv.notify_one() 将退出");
}

bool RunActive() {
  std::lock_guard lock(g_mtx);
  return g_nRunning.load() > 0;
}

void ResetSharedState() {
  g_nMode = 0;
  g_nGifWait = 0;
  g_bBmpSequence = false;
  g_nLastFrame = 0;
  g_bStop = false;
  g_nRunning = 0;
  g_rcSelect = {};
  now_file.Clear();
  g_szOutDir.Clear();
  save_Img_name.Clear();
  g_nScreenWidth = g_nScreenHeight = 0;
  RunFailure dropped;
  TakeRunFailure(dropped);
}

}  // namespace core
