/*
 * Passes frames through two stages: AddFrame leaves one in a single waiting place, the preparing
 * thread turns it into one of two slots, and the writing thread codes the slots in the same order.
 * One mutex guards the hand-over state and one condition variable serves every wait, while the
 * encoder runs unlocked. Finish drains the stages before it calls Stop, which abandons whatever
 * still waits.
 */
#include "capture/gif/gif_thread.h"

#include <exception>

namespace capture {

GifEncoderThread::GifEncoderThread(ByteSink& sink, int32_t width, int32_t height, int32_t repeat,
                                   GifOptions options)
    : m_encoder(sink, width, height, repeat, options), m_preparer([this] { Prepare(); }) {
  // A throwing constructor skips the destructor, and destroying a joinable std::thread terminates
  // the process.
  try {
    m_writer = std::thread([this] { Write(); });
  } catch (...) {
    Stop();  // no second thread to be had: the first must not outlive this
    throw;
  }
}

GifEncoderThread::~GifEncoderThread() { Stop(); }

void GifEncoderThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  // Finish and then the destructor both get here; joinable() makes the second pass do nothing.
  if (m_preparer.joinable()) m_preparer.join();
  if (m_writer.joinable()) m_writer.join();
}

void GifEncoderThread::Prepare() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // Frames 0, 1, 2 use slots 0, 1, 0; Write counts the same way, which keeps them in order.
    const size_t slot = m_nextPrepare % 2;
    m_changed.wait(lock, [&] { return m_stop || (m_hasWaiting && m_slots[slot] == Slot::kFree); });
    if (m_stop) return;
    platform::Image frame = std::move(m_waiting);
    const int32_t delay = m_waitingDelay;
    m_hasWaiting = false;
    m_slots[slot] = Slot::kPreparing;
    const bool skip = m_failed;
    lock.unlock();
    // Wakes AddFrame before the slow work, so the caller can hand over the next frame meanwhile.
    m_changed.notify_all();
    bool ok = false;
    if (!skip) {
      try {
        ok = m_encoder.Prepare(std::move(frame), delay, m_frames[slot]);
      } catch (const std::exception&) {
        ok = false;  // out of memory: the GIF cannot be completed
      }
    }
    lock.lock();
    m_spare = std::move(frame);
    if (!ok) m_failed = true;
    // A frame that failed is still passed on, so the count of frames taken
    // and written stays in step; the writer skips it.
    m_slots[slot] = Slot::kReady;
    ++m_nextPrepare;
    m_changed.notify_all();
  }
}

void GifEncoderThread::Write() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    const size_t slot = m_nextWrite % 2;
    m_changed.wait(lock, [&] { return m_stop || m_slots[slot] == Slot::kReady; });
    if (m_stop) return;
    m_slots[slot] = Slot::kWriting;
    const bool skip = m_failed;
    lock.unlock();
    bool ok = false;
    if (!skip) {
      try {
        ok = m_encoder.Write(m_frames[slot]);
      } catch (const std::exception&) {
        ok = false;
      }
    }
    lock.lock();
    if (!ok) m_failed = true;
    // Freed only after coding ends, since Prepare then overwrites m_frames[slot].
    m_slots[slot] = Slot::kFree;
    ++m_nextWrite;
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
    m_changed.wait(lock, [this] {
      // Prepare empties the waiting place and claims the slot under one lock, so no frame is
      // missed between them.
      return !m_hasWaiting && m_slots[0] == Slot::kFree && m_slots[1] == Slot::kFree;
    });
  }
  Stop();
  return !m_failed && m_encoder.Finish();
}

}  // namespace capture
