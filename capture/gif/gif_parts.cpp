#include "capture/gif/gif_parts.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include "platform/platform.h"

namespace capture::gif {

// Runs one job at a time on a thread of its own.
class PartRunner::Helper {
 public:
  Helper() : m_thread([this] { Loop(); }) {}
  ~Helper() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  void Start(std::function<void()> job) {
    {
      // A job still ending (it may have told its caller it is done before
      // it returned) ends first, so Wait waits for this one.
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [this] { return m_done; });
      m_job = std::move(job);
      m_done = false;
    }
    m_changed.notify_all();
  }
  // Waits for the job; what it threw (no memory) is thrown here.
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_done; });
    if (m_error) std::rethrow_exception(std::exchange(m_error, nullptr));
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [this] { return m_stop || m_job; });
      if (m_stop) return;
      std::function<void()> job = std::move(m_job);
      m_job = nullptr;
      lock.unlock();
      std::exception_ptr error;
      try {
        job();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      m_error = error;
      m_done = true;
      m_changed.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::function<void()> m_job;
  std::exception_ptr m_error;
  bool m_done = true;
  bool m_stop = false;
  std::thread m_thread;  // last: started once everything above exists
};

namespace {
// Asked once: a frame's work starts many jobs.
size_t Processors() {
  static const size_t processors = platform::UsableProcessors();
  return processors;
}
}  // namespace

PartRunner::PartRunner() = default;
PartRunner::~PartRunner() = default;

PartRunner::Helper& PartRunner::HelperAt(size_t i) {
  while (m_helpers.size() <= i) m_helpers.push_back(std::make_unique<Helper>());
  return *m_helpers[i];
}

void PartRunner::Run(size_t parts, size_t threads, const std::function<void(size_t part)>& work) {
  threads =
      std::clamp<size_t>(std::min<size_t>(threads, Processors()), 1, std::max<size_t>(parts, 1));
  // Thread t takes parts t, t + threads, ...; this thread is t = 0.
  auto share = [&](size_t t) {
    for (size_t part = t; part < parts; part += threads) work(part);
  };
  size_t started = 0;
  try {
    for (; started + 1 < threads; ++started) {
      const size_t t = started + 1;
      HelperAt(started).Start([&share, t] { share(t); });
    }
  } catch (...) {
    // No thread to be had: this thread does the shares of the missing ones.
  }
  std::exception_ptr error;
  try {
    share(0);
    for (size_t t = started + 1; t < threads; ++t) share(t);
  } catch (...) {
    error = std::current_exception();
  }
  // The helpers work on the caller's data: all of them finish first.
  for (size_t h = 0; h < started; ++h) {
    try {
      m_helpers[h]->Wait();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

void PartRunner::Start(std::function<void()> job) {
  m_startedInline = Processors() <= 1;
  if (!m_startedInline) {
    try {
      HelperAt(0);
    } catch (const std::system_error&) {
      m_startedInline = true;  // no thread to be had
    }
  }
  if (m_startedInline) {
    job();
    return;
  }
  m_helpers[0]->Start(std::move(job));
}

void PartRunner::Wait() {
  if (!m_startedInline) HelperAt(0).Wait();
}

}  // namespace capture::gif
