// A GifEncoder on threads of its own: while the caller reads and scales the
// next frame, one thread prepares a frame (what changed, which colours, the
// indices) and another codes the frame before it. One frame waits at each
// step at most, so memory stays flat however many frames there are.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture/gif/gif_encoder.h"

namespace capture {

class GifEncoderThread {
 public:
  GifEncoderThread(ByteSink& sink, int32_t width, int32_t height, int32_t repeat,
                   GifOptions options = {});
  ~GifEncoderThread();  // stops the threads; frames still waiting are dropped
  GifEncoderThread(const GifEncoderThread&) = delete;
  GifEncoderThread& operator=(const GifEncoderThread&) = delete;

  // Hands a frame over, waiting while the previous one has not been taken.
  // False once any frame has failed (a failure shows a frame or two late).
  // On return `frame` holds the buffer of an encoded frame, or nothing, to
  // be decoded into again.
  bool AddFrame(platform::Image&& frame, int32_t delay);
  // Encodes what is waiting and writes the trailer; false if anything failed.
  bool Finish();

 private:
  void Prepare();  // the preparing thread
  void Write();    // the writing thread
  void Stop();

  // A prepared frame's slot: free, ready to be written, or in use by one
  // of the threads.
  enum class Slot { kFree, kPreparing, kReady, kWriting };

  GifEncoder m_encoder;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  platform::Image m_waiting;  // the frame handed over, not yet taken
  int32_t m_waitingDelay = 0;
  bool m_hasWaiting = false;
  platform::Image m_spare;  // a buffer the encoder is done with
  // Two slots, used in turn, so one frame is written while the next is
  // prepared; `m_nextPrepare` and `m_nextWrite` count frames.
  GifEncoder::Prepared m_frames[2];
  Slot m_slots[2] = {Slot::kFree, Slot::kFree};
  size_t m_nextPrepare = 0;
  size_t m_nextWrite = 0;
  bool m_stop = false;     // the threads are to end
  bool m_failed = false;   // a frame could not be encoded
  std::thread m_preparer;  // last: started once everything above exists
  std::thread m_writer;    // started in the constructor's body
};

}  // namespace capture
