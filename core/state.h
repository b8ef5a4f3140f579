// The process-wide capture state shared by the user-interface thread, the
// overlay thread and the pool workers, and the three hand-off procedures
// through which they start, stop and end a capture run.
//
// Only g_bStop and g_nRunning are atomic. A run reads none of the others:
// it works from the job it was given (capture::Job). The run end (under
// g_mtx) publishes what the run wrote before it (g_nLastFrame, a failure).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "core/fixed_text.h"
#include "platform/types.h"

class ThreadPool;

// Capture modes (values of g_nMode). 7 and 8 are never used.
enum CaptureMode : int32_t {
  kModeOneBmp = 0,
  kModeOnePng = 1,
  kModeOneJpg = 2,
  kModeSeqBmp = 3,
  kModeSeqPng = 4,
  kModeSeqJpg = 5,
  kModeGif = 6,
  kModeSpecialGif = 9,
};

extern int32_t g_nMode;                  // current capture mode
extern int32_t g_nGifWait;               // 50 ms waits between two GIF frames
extern bool g_bBmpSequence;              // a BMP sequence was the last start command
extern int32_t g_nLastFrame;             // index of the last frame of the last BMP sequence
extern std::atomic<bool> g_bStop;        // a stop is in progress
extern std::atomic<int32_t> g_nRunning;  // capture runs queued or running (0 or 1)
extern std::mutex g_mtx;                 // pairs with cv
extern std::condition_variable cv;       // signals that a run has ended
extern platform::Rect g_rcSelect;        // the capture region
extern core::FixedText now_file;         // folder of the executable
extern core::FixedText
    g_szOutDir;  // output folder: `img` beside the executable, or the pictures folder's
extern core::FixedText save_Img_name;  // single image path without extension, or frame folder
extern int32_t g_nScreenWidth;  // primary screen size
extern int32_t g_nScreenHeight;
extern ThreadPool* g_pool;                    // the worker pool

namespace core {

// The stop handshake: raise g_bStop, wait under g_mtx until g_nRunning is 0,
// clear g_bStop, emit the caller's trace line. The caller has checked its
// own entry conditions. `whileWaiting`, when given, is called about every
// 50 ms of the wait without g_mtx held (a window thread repaints there).
void StopHandshake(const char* traceMessage, void (*whileWaiting)() = nullptr);

// The run start: the caller made sure no run is active. Counts the run,
// then queues `run` on g_pool followed by the run end, and drops the future.
void RunStart(std::function<void()> run);

// The run end: under g_mtx, tell the run's end on the run channel (the
// application greys its stop command there), decrement g_nRunning and wake
// every waiter. Every run started by RunStart performs it exactly once.
void RunEnd();

// Whether a run is queued or running, read under g_mtx: a window the run
// end repainted (told before the count drops) then sees the count dropped
// in that paint. Never called with g_mtx held.
bool RunActive();

// Performs the run end when it leaves scope, on every path out of a run,
// exceptions included.
class RunEndGuard {
 public:
  RunEndGuard() = default;
  RunEndGuard(const RunEndGuard&) = delete;
  RunEndGuard& operator=(const RunEndGuard&) = delete;
  ~RunEndGuard() { RunEnd(); }
};

// A file a run could not write, and why: kept by the run, told to the user
// once after it. The first failure of a run is kept; a later one of the
// same run is usually its consequence.
struct RunFailure {
  std::string file;      // UTF-8 path
  std::string reason;    // for the user
  bool written = false;  // the file was written, but holds nothing of the screen (all black)
};
// The run side: keeps the failure unless one is already waiting.
void ReportRunFailure(std::string file, std::string reason, bool written = false);
// The user-interface side: takes the waiting failure, once.
bool TakeRunFailure(RunFailure& out);

// What a run tells the user-interface side. Every such word goes through
// one channel, the run observer, called on the run's thread.
struct RunEvent {
  enum class Kind {
    kProgress,  // a GIF assembly: `done` of `total` frames added (or read, `reading`); (0, 0) once it has ended
    kEnded,     // the run is ending: no waiter of the stop handshake has gone on yet
  };
  Kind kind = Kind::kEnded;
  int done = 0;
  int total = 0;
  bool failed = false;  // kEnded: a failure waits for TakeRunFailure
  bool reading = false;  // kProgress: the first pass, reading the frames before any is added
};
// Installs the observer (null: nobody listens). It must not wait for
// another thread, nor take g_mtx; once this returns, the old one is not
// called any more.
void SetRunObserver(std::function<void(const RunEvent&)> observer);
// The run side of the progress of a GIF assembly.
void TellRunProgress(int done, int total, bool reading = false);

// Puts every shared variable back to its start-up value (tests, and a
// process that starts the application twice).
void ResetSharedState();

}  // namespace core
