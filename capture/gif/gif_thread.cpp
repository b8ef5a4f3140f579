#include "capture/gif/gif_thread.h"

#include <algorithm>
#include <exception>

namespace capture {

GifEncoderThread::GifEncoderThread(ByteSink& sink, int32_t width, int32_t height, int32_t repeat,
                                   GifOptions options)
    : m_encoder(sink, width, height, repeat, options),
      m_slotCount(std::clamp<size_t>(std::thread::hardware_concurrency(), 2, kMaxSlots)),
      m_preparer([this] { Prepare(); }) {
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
  if (m_preparer.joinable()) m_preparer.join();
  if (m_writer.joinable()) m_writer.join();
}

void GifEncoderThread::Prepare() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    const size_t slot = m_nextPrepare % m_slotCount;
    m_changed.wait(lock, [&] { return m_stop || (m_hasWaiting && m_slots[slot] == Slot::kFree); });
    if (m_stop) return;
    platform::Image frame = std::move(m_waiting);
    const int32_t delay = m_waitingDelay;
    m_hasWaiting = false;
    m_slots[slot] = Slot::kPreparing;
    const bool skip = m_failed;
    lock.unlock();
    m_changed.notify_all();
    bool ok = false;
    if (!skip) {
      try {
        ok = m_encoder.Prepare(std::move(frame), delay, m_frames[slot].prepared);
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

bool GifEncoderThread::BeginFrame(Frame& f) {
  f.coderStarted = false;
  m_encoder.Begin(f.prepared, f.coding);
  if (f.coding.pending) {
    f.coder.Start([this, &f] { m_encoder.Code(f.prepared, f.coding, f.lzw); });
    f.coderStarted = true;
  }
  return true;
}

bool GifEncoderThread::EmitFrame(Frame& f) {
  if (f.coderStarted) {
    f.coderStarted = false;
    f.coder.Wait();
  }
  return m_encoder.Emit(f.coding);
}

void GifEncoderThread::Write() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // The next frame is begun as soon as it is ready while a slot stays
    // for the preparer; otherwise the oldest begun frame is written.
    const size_t slot = m_nextWrite % m_slotCount;
    auto canBegin = [&] {
      return m_slots[slot] == Slot::kReady && m_nextWrite - m_nextEmit + 1 < m_slotCount;
    };
    m_changed.wait(lock, [&] { return m_stop || canBegin() || m_nextEmit < m_nextWrite; });
    if (m_stop) {
      // Coding threads work on the slots: they end before this one does.
      lock.unlock();
      for (Frame& f : m_frames) {
        try {
          if (f.coderStarted) f.coder.Wait();
        } catch (...) {
        }
        f.coderStarted = false;
      }
      return;
    }
    const bool begin = canBegin();
    const size_t at = begin ? slot : m_nextEmit % m_slotCount;
    if (begin) m_slots[at] = Slot::kWriting;
    const bool skip = m_failed;
    lock.unlock();
    bool ok = false;
    Frame& f = m_frames[at];
    try {
      if (begin) {
        // A frame that failed to be prepared is still passed on, so the
        // counts stay in step; nothing of it is written.
        f.coding.out.clear();
        f.coding.pending = false;
        ok = skip || BeginFrame(f);
      } else {
        ok = EmitFrame(f);
      }
    } catch (const std::exception&) {
      ok = false;  // out of memory: the GIF cannot be completed
    }
    lock.lock();
    if (!ok) m_failed = true;
    if (begin) {
      ++m_nextWrite;
    } else {
      m_slots[at] = Slot::kFree;
      ++m_nextEmit;
      m_changed.notify_all();
    }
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
      return !m_hasWaiting && std::all_of(m_slots, m_slots + m_slotCount,
                                          [](Slot s) { return s == Slot::kFree; });
    });
  }
  Stop();
  return !m_failed && m_encoder.Finish();
}

}  // namespace capture
