#include "capture/gif/gif_thread.h"

#include <exception>

namespace capture {

GifEncoderThread::GifEncoderThread(ByteSink& sink, int32_t width, int32_t height, int32_t repeat,
                                   GifOptions options)
    : m_encoder(sink, width, height, repeat, options), m_thread([this] { Run(); }) {}

GifEncoderThread::~GifEncoderThread() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void GifEncoderThread::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stop || m_hasWaiting; });
    if (m_stop) return;
    platform::Image frame = std::move(m_waiting);
    const int32_t delay = m_waitingDelay;
    m_hasWaiting = false;
    m_busy = true;
    const bool skip = m_failed;
    lock.unlock();
    m_changed.notify_all();
    bool ok = false;
    if (!skip) {
      try {
        ok = m_encoder.AddFrame(std::move(frame), delay);
      } catch (const std::exception&) {
        ok = false;  // out of memory: the GIF cannot be completed
      }
    }
    lock.lock();
    m_spare = std::move(frame);
    m_busy = false;
    if (!ok) m_failed = true;
    m_changed.notify_all();
  }
}

bool GifEncoderThread::AddFrame(platform::Image&& frame, int32_t delay) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_hasWaiting; });
  if (m_failed) return false;
  m_waiting = std::move(frame);
  frame = std::move(m_spare);
  m_spare = platform::Image();
  m_waitingDelay = delay;
  m_hasWaiting = true;
  lock.unlock();
  m_changed.notify_all();
  return true;
}

bool GifEncoderThread::Finish() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_hasWaiting && !m_busy; });
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
  return !m_failed && m_encoder.Finish();
}

}  // namespace capture
