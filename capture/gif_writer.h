// Animated GIF from a series of image files: every frame stretched to one
// size, one display time for all, looping for ever. The file appears under
// its final name only once FinishEncoder has written it completely.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace capture {
class GifEncoderThread;  // our GIF89a encoder (capture/gif/), on a thread of its own
class AtomicFile;        // the temporary file it streams into
}  // namespace capture

class CGifWriter {
 public:
  CGifWriter();
  ~CGifWriter();
  CGifWriter(const CGifWriter&) = delete;
  CGifWriter& operator=(const CGifWriter&) = delete;

  // Stores the target name (UTF-8) and starts accepting frames. Returns true.
  bool StartEncoder(const std::string& fileName);
  // Frame size; only before the first frame. Below 1 falls back to 320 / 240.
  void SetCanvasSize(int32_t width, int32_t height);
  // Display time; only when above 0: ms / 10.0f truncated, in hundredths.
  void SetFrameDelayMs(int32_t ms);
  // How much colour error may be traded for bytes, 1 to 100 (clamped);
  // only before the first frame. The default is capture::kDefaultGifQuality.
  void SetQuality(int32_t quality);
  // A first pass, for frames that are all on disk before the GIF is made:
  // reads each file (stretched to the frame size) once and keeps only what
  // serves one global colour table for the whole recording, so memory does
  // not grow with the number of frames. Only before the first frame; the
  // frames are then given to AddFrame in the same order. Without it each
  // frame is encoded as it comes, the first frame's colours the global table.
  // `progress`, if given, hears how many files the pass has read, rising,
  // from the pass's threads one at a time.
  void PlanFrames(const std::vector<std::string>& fileNames,
                  const std::function<void(int read)>& progress = {});
  // Loads the file, stretches it to the frame size and encodes it at once.
  // A file that cannot be loaded still adds a (black) frame. False when not
  // started, or when the GIF cannot be written (a frame side above 65535, an
  // unwritable folder, a failed write); FinishEncoder then fails too.
  bool AddFrame(const std::string& fileName);
  // Writes the complete file under the target name. False when not started,
  // when no frame exists, or when the file could not be written completely
  // (then no file carries the target name).
  bool FinishEncoder();

  // Why the GIF could not be written, for the user (after AddFrame or
  // FinishEncoder failed).
  std::string FailureReason() const;
  // The first frame file of this GIF that could not be read (it became a
  // black frame) and why; false when every frame was read.
  bool UnreadFrame(std::string& file, std::string& reason) const;

  int32_t Width() const { return m_nWidth; }
  int32_t Height() const { return m_nHeight; }
  int32_t Delay() const { return m_nDelay; }
  int32_t FrameCount() const { return m_nFrames; }
  int32_t Quality() const { return m_nQuality; }

 private:
  // At most, for PlanFrames: reading is most of its time (documents of
  // 1920 x 1080 0.17 -> 0.15 s against four).
  static constexpr size_t kPlanThreads = 8;
  // After PlanFrames the files are read ahead of AddFrame on up to
  // kReadThreads threads, holding at most kReadAheadBytes of frames. A
  // frame of 1920 x 1080 takes 7-35 ms to decode, longer than most frames
  // take to encode: four threads against two took gradients 0.13 -> 0.09 s
  // and browsers 0.15 -> 0.13 s.
  class ReadAhead;
  static constexpr size_t kReadThreads = 4;
  static constexpr size_t kReadAheadBytes = size_t{64} << 20;
  // A frame read from its file, by the number of its file.
  struct ReadFrame {
    platform::Image frame;
    std::string error;          // why the file could not be read
    std::exception_ptr thrown;  // no memory to read it: thrown where it is taken
  };
  // What the first pass leaves to the second: the frame each of its
  // threads read last, by file number, and the buffers of the frames before.
  struct FirstPassFrames {
    std::map<size_t, ReadFrame> read;
    std::vector<platform::Image> buffers;
  };
  // Starts reading the files again, in order; frames the first pass read
  // are not read twice when they come soon enough, and its buffers are
  // read into (memory first written costs more than writing it again).
  void StartReadAhead(const std::vector<std::string>& fileNames, FirstPassFrames&& left);
  // PlanFrames' pass: the table, or none when the frames are better served
  // one at a time (a first frame of many colours) or the pass failed.
  std::vector<uint32_t> ChooseGlobalTable(const std::vector<std::string>& fileNames,
                                          const std::function<void(int read)>& progress,
                                          FirstPassFrames& left);

  int32_t m_nWidth = 320;         // frame width in pixels
  int32_t m_nHeight = 240;        // frame height in pixels
  int32_t m_nRepeat = 0;          // loop count written; 0 repeats for ever
  int32_t m_nDelay = 100;         // display time of every frame, hundredths of a second
  bool m_bStarted = false;        // between StartEncoder and FinishEncoder
  bool m_bHasFirstFrame = false;  // a frame has been added
  bool m_bFailed = false;         // the GIF being collected can no longer be written
  int32_t m_nFrames = 0;          // frames added to the GIF being collected
  int m_nError = 0;               // errno of the failed write, 0 when unknown
  std::string m_szFailure;        // why the GIF cannot be written, when it is not the system's
  std::string m_unreadFile;       // first frame file that could not be read
  std::string m_unreadReason;     // and why
  int32_t m_nQuality;             // colour error traded for bytes, 1 to 100
  std::string m_fileName;         // target file name
  std::vector<uint32_t> m_globalTable;                   // from PlanFrames (0x00RRGGBB), or empty
  std::unique_ptr<capture::AtomicFile> m_file;           // temporary file while collecting
  platform::Image m_spare;                               // a frame buffer to decode into again
  std::unique_ptr<capture::GifEncoderThread> m_encoder;  // writes into m_file; destroyed first
  std::unique_ptr<ReadAhead> m_readAhead;                // the planned files, read ahead
};
