#include "capture/gif/gif_thread.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "platform/platform.h"

namespace capture {

size_t GifEncoderThread::SlotCount(int32_t width, int32_t height) {
  const size_t canvas =
      static_cast<size_t>(std::max(width, 1)) * static_cast<size_t>(std::max(height, 1));
  const size_t byMemory = kSlotsBytes / (canvas * kSlotBytesPerPixel);
  return std::clamp<size_t>(std::min<size_t>(platform::UsableProcessors() + 2, byMemory), 2,
                            kMaxSlots);
}

GifEncoderThread::GifEncoderThread(ByteSink& sink, int32_t width, int32_t height, int32_t repeat,
                                   GifOptions options)
    : m_encoder(sink, width, height, repeat, options),
      m_slotCount(SlotCount(width, height)),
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
  // Reducing threads work on the slots: they end before the slots do.
  for (Frame& f : m_frames) {
    try {
      if (f.reducerStarted) f.reducer.Wait();
    } catch (...) {
    }
    f.reducerStarted = false;
  }
}

void GifEncoderThread::Prepare() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    const size_t slot = m_nextPrepare % m_slotCount;
    m_changed.wait(lock, [&] { return m_stop || (m_hasWaiting && m_slots[slot] == Slot::kFree); });
    if (m_stop) return;
    Frame& f = m_frames[slot];
    f.image = std::move(m_waiting);
    const int32_t delay = m_waitingDelay;
    m_hasWaiting = false;
    m_slots[slot] = Slot::kPreparing;
    const bool skip = m_failed;
    const bool first = m_nextPrepare == 0;
    lock.unlock();
    m_changed.notify_all();
    bool ok = false, later = false;
    if (!skip) {
      try {
        ok = m_encoder.Compare(f.image, delay, f.prepared);
        if (ok && !f.prepared.unchanged) {
          f.reducerStarted = true;
          later = true;
          f.reducer.Start([this, slot] { Reduced(slot); });
        }
      } catch (const std::exception&) {
        ok = false;  // out of memory: the GIF cannot be completed
        later = false;
      }
    }
    lock.lock();
    if (!ok) m_failed = true;
    // A first frame that is not reduced makes no table: later frames must
    // not wait for one (they are not written either).
    if (first && !later) m_tableChosen = true;
    ++m_nextPrepare;
    // A frame that failed is still passed on, so the count of frames taken
    // and written stays in step; the writer skips it.
    if (!later) {
      m_spares.push_back(std::move(f.image));
      m_slots[slot] = Slot::kReady;
    }
    m_changed.notify_all();
  }
}

void GifEncoderThread::Reduced(size_t slot) {
  Frame& f = m_frames[slot];
  // The first frame has a scratch of its own: the next frames' reducers
  // may take all the others and wait for its table with them.
  const bool first = f.prepared.first;
  GifEncoder::Scratch& scratch = first ? m_scratches[0] : TakeScratch();
  auto chosen = [this] {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_tableChosen = true;
    }
    m_changed.notify_all();
  };
  auto await = [this] {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_tableChosen || m_stop; });
    if (!m_tableChosen) throw std::runtime_error("stopped");  // the GIF is given up
  };
  bool ok = true;
  try {
    m_encoder.Reduce(f.image, f.prepared, scratch, chosen, await);
  } catch (const std::exception&) {
    ok = false;
  }
  GiveBack(scratch);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!ok) m_failed = true;
  if (first) m_tableChosen = true;  // however it ended: none waits for ever
  m_spares.push_back(std::move(f.image));
  m_slots[slot] = Slot::kReady;
  m_changed.notify_all();
}

GifEncoder::Scratch& GifEncoderThread::TakeScratch() {
  std::unique_lock<std::mutex> lock(m_mutex);
  size_t free = kScratches;
  m_changed.wait(lock, [&] {
    free = static_cast<size_t>(std::find(m_scratchInUse, m_scratchInUse + kScratches, false) -
                               m_scratchInUse);
    return free < kScratches;
  });
  m_scratchInUse[free] = true;
  return m_scratches[free];
}

void GifEncoderThread::GiveBack(GifEncoder::Scratch& scratch) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scratchInUse[&scratch - m_scratches] = false;
  }
  m_changed.notify_all();
}

void GifEncoderThread::BeginFrame(Frame& f) {
  f.coderStarted = false;
  m_encoder.Begin(f.prepared, f.coding);
  if (f.coding.pending) {
    f.coder.Start([this, &f] {
      auto told = [this, &f] {
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          f.coded = true;
        }
        m_changed.notify_all();
      };
      try {
        m_encoder.Code(f.prepared, f.coding, f.lzw);
      } catch (...) {
        told();
        throw;
      }
      told();
    });
    f.coderStarted = true;
  }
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
    // The oldest begun frame is written as soon as it is coded, which frees
    // its slot for the preparer; otherwise the next frame is begun as soon
    // as it is ready while a slot stays for the preparer.
    const size_t slot = m_nextWrite % m_slotCount;
    auto canBegin = [&] {
      return m_slots[slot] == Slot::kReady && m_nextWrite - m_nextEmit + 1 < m_slotCount;
    };
    // A frame still being coded is not waited for: one that becomes ready
    // meanwhile is begun (and coded beside it) at once.
    auto canEmit = [&] {
      return m_nextEmit < m_nextWrite && m_frames[m_nextEmit % m_slotCount].coded;
    };
    m_changed.wait(lock, [&] { return m_stop || canBegin() || canEmit(); });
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
    const bool begin = !canEmit() && canBegin();
    const size_t at = begin ? slot : m_nextEmit % m_slotCount;
    if (begin) {
      m_slots[at] = Slot::kWriting;
      m_frames[at].coded = false;
    }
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
        if (!skip) BeginFrame(f);
        ok = true;
      } else {
        ok = EmitFrame(f);
      }
    } catch (const std::exception&) {
      ok = false;  // out of memory: the GIF cannot be completed
    }
    lock.lock();
    if (!ok) m_failed = true;
    if (begin) {
      if (!f.coderStarted) f.coded = true;  // nothing left to wait for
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
  frame = platform::Image();
  if (!m_spares.empty()) {
    frame = std::move(m_spares.back());
    m_spares.pop_back();
  }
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
      return !m_hasWaiting &&
             std::all_of(m_slots, m_slots + m_slotCount, [](Slot s) { return s == Slot::kFree; });
    });
  }
  Stop();
  return !m_failed && m_encoder.Finish();
}

}  // namespace capture
