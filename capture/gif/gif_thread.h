// A GifEncoder on a thread of its own: the next frame is read and scaled
// while the previous one is encoded. One frame waits at most, so memory
// stays flat however many frames there are.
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
  ~GifEncoderThread();  // stops the thread; a frame still waiting is dropped
  GifEncoderThread(const GifEncoderThread&) = delete;
  GifEncoderThread& operator=(const GifEncoderThread&) = delete;

  // Hands a frame over, waiting while the previous one has not been taken.
  // False once any frame has failed (a failure shows one frame late). On
  // return `frame` holds the buffer of an encoded frame, or nothing, to be
  // decoded into again.
  bool AddFrame(platform::Image&& frame, int32_t delay);
  // Encodes what is waiting and writes the trailer; false if anything failed.
  bool Finish();

 private:
  void Run();

  GifEncoder m_encoder;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  platform::Image m_waiting;  // the frame handed over, not yet taken
  platform::Image m_spare;    // a buffer the encoder is done with
  int32_t m_waitingDelay = 0;
  bool m_hasWaiting = false;
  bool m_busy = false;    // the thread is encoding a frame
  bool m_stop = false;    // the thread is to end
  bool m_failed = false;  // a frame could not be encoded
  std::thread m_thread;   // last: started once everything above exists
};

}  // namespace capture
