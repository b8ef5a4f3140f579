#include "capture/gif_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "capture/files.h"
#include "capture/gif/gif_plan.h"
#include "capture/gif/gif_thread.h"
#include "capture/image_io.h"
#include "capture/image_ops.h"
#include "platform/platform.h"

namespace {

// The frame from a file, stretched to width x height; black when the file
// cannot be read (`error` then says why), so the frame still counts.
// Decodes into `buffer`'s memory.
platform::Image LoadFrame(const std::string& fileName, int32_t width, int32_t height,
                          platform::Image&& buffer, std::string& error) {
  platform::Image source = std::move(buffer);
  if (capture::LoadImage(fileName, source, error) && !source.IsEmpty()) {
    if (source.width == width && source.height == height) return source;
    platform::Image frame(width, height);
    capture::Stretch(source, frame);
    return frame;
  }
  return platform::Image(width, height);
}

}  // namespace

// Reads the frames of a planned GIF ahead of the encoder, on threads of its
// own, in the order they will be asked for: decoding a large PNG takes
// longer than preparing or coding it, and one thread cannot keep up. At
// most `slots` frames are decoded and not yet taken, so memory does not
// follow the number of frames.
class CGifWriter::ReadAhead {
 public:
  // `left` holds frames among the first `slots` that need no reading, and
  // buffers to read into.
  ReadAhead(std::vector<std::string> names, int32_t width, int32_t height, size_t threads,
            size_t slots, FirstPassFrames&& left)
      : m_names(std::move(names)),
        m_width(width),
        m_height(height),
        m_slots(slots),
        m_done(std::move(left.read)),
        m_spares(std::move(left.buffers)) {
    for (const auto& [index, frame] : m_done) m_skip.push_back(index);
    SkipRead();
    try {
      for (size_t t = 0; t < threads; ++t) m_threads.emplace_back([this] { Read(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~ReadAhead() { Stop(); }

  // The frame read from `name`, when it is the next one of the plan, and
  // why it could not be read (empty when it was); false when `name` is not
  // the next one.
  bool Take(const std::string& name, platform::Image& frame, std::string& error) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_taken >= m_names.size() || m_names[m_taken] != name) return false;
    m_changed.wait(lock, [&] { return m_done.count(m_taken) != 0; });
    auto it = m_done.find(m_taken);
    if (!frame.pixels.empty()) m_spares.push_back(std::move(frame));
    frame = std::move(it->second.frame);
    error = std::move(it->second.error);
    const std::exception_ptr thrown = it->second.thrown;
    m_done.erase(it);
    ++m_taken;
    lock.unlock();
    m_changed.notify_all();
    if (thrown) std::rethrow_exception(thrown);
    return true;
  }

 private:
  // Moves m_next past the frames that came already read.
  void SkipRead() {
    while (std::find(m_skip.begin(), m_skip.end(), m_next) != m_skip.end()) ++m_next;
  }

  void Read() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_changed.wait(
          lock, [&] { return m_stop || (m_next < m_names.size() && m_next < m_taken + m_slots); });
      if (m_stop) return;
      const size_t index = m_next++;
      SkipRead();
      platform::Image buffer;
      if (!m_spares.empty()) {
        buffer = std::move(m_spares.back());
        m_spares.pop_back();
      }
      lock.unlock();
      ReadFrame read;
      try {
        read.frame = LoadFrame(m_names[index], m_width, m_height, std::move(buffer), read.error);
      } catch (...) {
        read.thrown = std::current_exception();
      }
      lock.lock();
      m_done.emplace(index, std::move(read));
      m_changed.notify_all();
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& t : m_threads) t.join();
  }

  const std::vector<std::string> m_names;
  const int32_t m_width, m_height;
  const size_t m_slots;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_next = 0;                      // the next frame to start reading
  size_t m_taken = 0;                     // the next frame to hand out
  std::map<size_t, ReadFrame> m_done;     // read and not yet taken
  std::vector<size_t> m_skip;             // frames that came read, never to be read
  std::vector<platform::Image> m_spares;  // buffers handed back
  bool m_stop = false;
  std::vector<std::thread> m_threads;
};

CGifWriter::CGifWriter() : m_nQuality(capture::kDefaultGifQuality) {}

CGifWriter::~CGifWriter() {
  // The encoder writes into the file; the file removes an unfinished temporary.
  m_readAhead.reset();
  m_encoder.reset();
  m_file.reset();
}

bool CGifWriter::StartEncoder(const std::string& fileName) {
  m_fileName = fileName;
  if (m_file) m_file->Retarget(fileName);
  m_bStarted = true;
  return true;
}

void CGifWriter::SetCanvasSize(int32_t width, int32_t height) {
  if (m_bHasFirstFrame) return;
  m_nWidth = width < 1 ? 320 : width;
  m_nHeight = height < 1 ? 240 : height;
}

void CGifWriter::SetFrameDelayMs(int32_t ms) {
  if (ms > 0) m_nDelay = static_cast<int32_t>(static_cast<float>(ms) / 10.0f);
}

void CGifWriter::SetQuality(int32_t quality) {
  if (m_bHasFirstFrame) return;
  m_nQuality = std::clamp(quality, 1, 100);
}

void CGifWriter::PlanFrames(const std::vector<std::string>& fileNames,
                            const std::function<void(int read)>& progress) {
  m_globalTable.clear();
  m_readAhead.reset();
  if (m_bHasFirstFrame || fileNames.empty() || m_nWidth > capture::kGifMaxSide ||
      m_nHeight > capture::kGifMaxSide || int64_t{m_nWidth} * m_nHeight > capture::kMaxPixels)
    return;
  FirstPassFrames left;
  m_globalTable = ChooseGlobalTable(fileNames, progress, left);
  // However the first pass ended, the second reads the same files in order.
  StartReadAhead(fileNames, std::move(left));
}

std::vector<uint32_t> CGifWriter::ChooseGlobalTable(const std::vector<std::string>& fileNames,
                                                    const std::function<void(int read)>& progress,
                                                    FirstPassFrames& left) {
  // Reading the files is most of the pass: consecutive parts of the
  // recording go to a few threads, each reading the frame before its part
  // too, to see what its first frame changed. Each holds two frames. A
  // first frame of more than 256 colours ends the pass at once: its palette
  // serves the recording as in one pass (a table for frames of few colours
  // would have to hold more changed pixels than the whole canvas).
  std::atomic<bool> abandoned{false};
  std::mutex progressMtx;
  int read = 0;  // guarded by progressMtx
  auto tellRead = [&] {
    if (!progress) return;
    std::lock_guard lock(progressMtx);
    progress(++read);
  };
  // At most half the frames, rounded up: every part has a frame of its own.
  const size_t parts = std::clamp<size_t>(
      std::min<size_t>(platform::UsableProcessors(), kPlanThreads), 1, (fileNames.size() + 1) / 2);
  std::vector<capture::gif::RecordingPlanner> planners(parts);
  std::vector<char> failed(parts, 0);
  // The frame a part read last is the second pass's to take: a first
  // frame of many colours, found out when it was read, is then not read
  // again (a photo of 1920 x 1080 takes 30-40 ms to decode).
  std::vector<std::string> lastError(parts);  // told when the frame is encoded
  std::vector<size_t> lastIndex(parts, SIZE_MAX);
  std::vector<platform::Image> buffers(parts);  // each part's frame before its last
  // Whether the first frame has few colours is known once it is read: the
  // other threads read one frame each meanwhile, then wait for it, so a
  // recording of many colours does not wait for second reads it will not
  // use (photos of 1920 x 1080 30 ms). That one frame is the first of the
  // thread's part, not the one before it, which the part before reads
  // too: where the pass ends there, the second pass is left frames 0, 1,
  // 3, ... instead of 0, 0, 2, ..., and frame 1, which the coding waits
  // for next, is not read again (photos of 1920 x 1080 20 ms).
  std::mutex firstMtx;
  std::condition_variable firstKnown;
  bool firstRead = false;  // guarded by firstMtx
  auto tellFirst = [&](bool many) {
    {
      std::lock_guard lock(firstMtx);
      if (many) abandoned = true;
      firstRead = true;
    }
    firstKnown.notify_all();
  };
  auto plan = [&](size_t part) {
    try {
      const size_t begin = fileNames.size() * part / parts;
      const size_t end = fileNames.size() * (part + 1) / parts;
      platform::Image& buffer = buffers[part];
      capture::gif::RecordingPlanner& planner = planners[part];
      auto load = [&](size_t i, std::string& error) {
        return LoadFrame(fileNames[i], m_nWidth, m_nHeight, std::move(buffer), error);
      };
      // The part's first frame; held by the planner as the frame last seen
      // (counted once the frame before it is known), so that it is handed
      // on wherever the pass ends.
      {
        std::string error;
        platform::Image frame = load(begin, error);
        planner.Add(frame, part == 0);
        buffer = std::move(frame);
        lastIndex[part] = begin;
        lastError[part] = std::move(error);
      }
      if (part == 0) {
        tellRead();
        tellFirst(!planner.AllExact());
      } else {
        {
          std::unique_lock lock(firstMtx);
          firstKnown.wait(lock, [&] { return firstRead; });
        }
        if (abandoned.load(std::memory_order_relaxed)) return;
        platform::Image mine = planner.TakeLast();
        std::string error;  // of a frame another part counts
        platform::Image before = load(begin - 1, error);
        planner.Add(before, false);
        buffer = std::move(before);
        planner.Add(mine, true);
        buffer = std::move(mine);
        tellRead();
      }
      for (size_t i = begin + 1; i < end; ++i) {
        if (abandoned.load(std::memory_order_relaxed)) return;
        std::string error;
        platform::Image frame = load(i, error);
        planner.Add(frame, true);
        buffer = std::move(frame);
        lastIndex[part] = i;
        lastError[part] = std::move(error);
        tellRead();
      }
    } catch (const std::exception&) {
      failed[part] = 1;  // out of memory: the frames are encoded as they come
    }
    if (part == 0) tellFirst(failed[0] != 0);  // never to be known otherwise
  };
  std::vector<std::thread> threads;
  try {
    for (size_t part = 1; part < parts; ++part) threads.emplace_back(plan, part);
  } catch (const std::exception&) {
    std::fill(failed.begin(), failed.end(), 1);  // no thread to be had
  }
  if (!failed[0]) {
    plan(0);
  } else {
    tellFirst(true);  // the threads that did start wait for it
  }
  for (std::thread& t : threads) t.join();
  for (size_t part = 0; part < parts; ++part) {
    if (failed[part]) continue;
    if (lastIndex[part] != SIZE_MAX)
      left.read.emplace(lastIndex[part],
                        ReadFrame{planners[part].TakeLast(), std::move(lastError[part]), {}});
    if (!buffers[part].pixels.empty()) left.buffers.push_back(std::move(buffers[part]));
  }
  if (threads.size() + 1 < parts || abandoned) return {};
  for (size_t part = 0; part < parts; ++part) {
    if (failed[part]) return {};
    if (part > 0) planners[0].Merge(std::move(planners[part]));
  }
  return planners[0].GlobalTable();
}

void CGifWriter::StartReadAhead(const std::vector<std::string>& fileNames, FirstPassFrames&& left) {
  // A thread per processor up to kReadThreads, and one frame more waiting
  // than there are threads, within kReadAheadBytes.
  const size_t frameBytes = static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight) * 4;
  const size_t threads = std::min<size_t>(platform::UsableProcessors(), kReadThreads);
  const size_t slots = std::min(threads + 1, kReadAheadBytes / std::max<size_t>(frameBytes, 1));
  if (threads < 2 || slots < 2 || fileNames.size() < 2) return;
  // Frames further on would be held longer than the read-ahead holds any,
  // and it reads into no more buffers than it holds frames.
  for (auto it = left.read.lower_bound(slots); it != left.read.end();) {
    left.buffers.push_back(std::move(it->second.frame));
    it = left.read.erase(it);
  }
  if (left.buffers.size() + left.read.size() > slots)
    left.buffers.resize(slots - std::min(slots, left.read.size()));
  try {
    m_readAhead = std::make_unique<ReadAhead>(fileNames, m_nWidth, m_nHeight,
                                              std::min(threads, slots), slots, std::move(left));
  } catch (const std::exception&) {
    m_readAhead.reset();  // no threads to be had: each frame is read as it comes
  }
}

bool CGifWriter::AddFrame(const std::string& fileName) {
  if (!m_bStarted) return false;
  if (!m_bHasFirstFrame) {
    m_bHasFirstFrame = true;
    m_nFrames = 0;
    // A GIF cannot describe a side above 65535; past the pixel limit a frame
    // would not reasonably fit in memory.
    m_bFailed = m_nWidth > capture::kGifMaxSide || m_nHeight > capture::kGifMaxSide ||
                int64_t{m_nWidth} * m_nHeight > capture::kMaxPixels;
    m_nError = 0;
    m_szFailure = m_bFailed ? "画面太大, GIF 无法容纳 (frame too large for a GIF)" : "";
    m_unreadFile.clear();
    m_unreadReason.clear();
    if (!m_bFailed) {
      m_file = std::make_unique<capture::AtomicFile>();
      m_bFailed = !m_file->Open(m_fileName);
    }
  }
  ++m_nFrames;
  if (!m_bFailed) {
    try {
      if (!m_encoder) {
        capture::GifOptions options;
        options.quality = m_nQuality;
        options.globalTable = std::move(m_globalTable);
        m_globalTable.clear();
        m_encoder = std::make_unique<capture::GifEncoderThread>(*m_file, m_nWidth, m_nHeight,
                                                                m_nRepeat, options);
      }
      std::string error;
      if (!m_readAhead || !m_readAhead->Take(fileName, m_spare, error)) {
        m_readAhead.reset();  // not the planned order: each frame is read as it comes
        m_spare = LoadFrame(fileName, m_nWidth, m_nHeight, std::move(m_spare), error);
      }
      platform::Image frame = std::move(m_spare);
      if (!error.empty() && m_unreadFile.empty()) {
        m_unreadFile = fileName;
        m_unreadReason = "无法读取 (" + error + ")";
      }
      m_bFailed = !m_encoder->AddFrame(std::move(frame), m_nDelay);
      m_spare = std::move(frame);  // a buffer the encoder is done with
    } catch (const std::exception&) {
      m_bFailed = true;  // out of memory, or no thread to be had
      m_szFailure = capture::FailureReason(ENOMEM);
    }
  }
  if (m_bFailed && m_file) {
    // Nothing more can be written; give the memory and the disk space back now.
    m_readAhead.reset();
    m_encoder.reset();
    if (m_nError == 0) m_nError = m_file->ErrorCode();
    m_file.reset();
    m_spare = platform::Image();
  }
  return !m_bFailed;
}

std::string CGifWriter::FailureReason() const {
  if (!m_szFailure.empty()) return m_szFailure;
  return capture::FailureReason(m_nError);
}

bool CGifWriter::UnreadFrame(std::string& file, std::string& reason) const {
  if (m_unreadFile.empty()) return false;
  file = m_unreadFile;
  reason = m_unreadReason;
  return true;
}

bool CGifWriter::FinishEncoder() {
  if (!m_bStarted || !m_bHasFirstFrame) return false;
  m_readAhead.reset();
  const bool ok = !m_bFailed && m_encoder && m_encoder->Finish() && m_file->Commit();
  m_encoder.reset();
  if (!ok && m_file && m_nError == 0) m_nError = m_file->ErrorCode();
  m_file.reset();
  m_spare = platform::Image();
  m_globalTable.clear();
  m_bStarted = false;
  m_bHasFirstFrame = false;
  m_bFailed = false;
  return ok;
}
