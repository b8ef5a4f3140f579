// A GifEncoder on threads of its own: while the caller reads and scales the
// next frame, one thread compares each frame with the one before and hands
// it to a thread of its slot for the rest of the preparing (which colours,
// the indices), and another writes the frames, in order; frames coded
// without approximation (their coding changes nothing later frames depend
// on) are coded on a thread of their own each, several at once. A few
// frames wait at most, so memory stays flat however many frames there are.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/gif/gif_encoder.h"
#include "capture/gif/gif_lzw.h"
#include "capture/gif/gif_parts.h"

namespace capture {

class GifEncoderThread {
 public:
  GifEncoderThread(ByteSink& sink, int32_t width, int32_t height, int32_t repeat,
                   GifOptions options = {});
  ~GifEncoderThread();  // stops the threads; frames still waiting are dropped
  GifEncoderThread(const GifEncoderThread&) = delete;
  GifEncoderThread& operator=(const GifEncoderThread&) = delete;

  // Hands a frame over, waiting while the previous one has not been taken.
  // False once any frame has failed (a failure shows up to kMaxSlots + 1
  // frames late: those waiting in the slots and the one handed over).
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
  // A frame on its way: prepared, begun by the writer, coded (maybe on its
  // own thread), and written.
  struct Frame {
    platform::Image image;    // the frame as given, until it is reduced
    gif::PartRunner reducer;  // reduces the frame beside the next frames' comparing
    bool reducerStarted = false;
    GifEncoder::Prepared prepared;
    GifEncoder::Coding coding;
    gif::LzwEncoder lzw;    // for a frame coded on its own thread
    gif::PartRunner coder;  // that thread
    bool coderStarted = false;
    bool coded = true;  // guarded by m_mutex: false from its beginning until its coding ends
  };
  // Slots: two more than the processors, so that frames are coded beside
  // the next one's preparing even on two (documents 0.44 -> 0.38 s there,
  // against 0.48 s with one slot a processor), up to kMaxSlots: an exact
  // frame of 1920 x 1080 takes about 20 ms to code, and six slots code up
  // to five at once (documents 0.22 -> 0.17 s against four). A slot holds
  // about kSlotBytesPerPixel bytes per canvas pixel for a frame of many
  // colours (the frame, its flags, indices, budgets, source colours,
  // second choices); past two slots they may take kSlotsBytes together, so
  // a large canvas gets fewer.
  static constexpr size_t kMaxSlots = 6;
  static constexpr size_t kSlotBytesPerPixel = 20;
  static constexpr size_t kSlotsBytes = size_t{384} << 20;
  static size_t SlotCount(int32_t width, int32_t height);
  // Begins the frame and starts its coding where it is coded apart.
  void BeginFrame(Frame& frame);
  // What reducing needs besides the frame (a histogram of 8 MiB among
  // it): fewer than the slots, as more frames than that are seldom reduced
  // at once. A reducer waits for one to be free. Reducing a frame of many
  // colours (its palette, its indices) takes longer than coding it: four
  // at once against two took video 0.12 -> 0.09 s at 640 x 400 and
  // 0.33 -> 0.27 s at 1920 x 1080.
  static constexpr size_t kScratches = 4;
  GifEncoder::Scratch m_scratches[kScratches];
  bool m_scratchInUse[kScratches] = {true};  // the first is the first frame's, until it is reduced
  GifEncoder::Scratch& TakeScratch();
  void GiveBack(GifEncoder::Scratch& scratch);
  // Waits for the frame's coding and writes it; false when either failed.
  bool EmitFrame(Frame& frame);
  // On the slot's reducer: reduces its frame and passes it to the writer.
  void Reduced(size_t slot);

  GifEncoder m_encoder;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  platform::Image m_waiting;  // the frame handed over, not yet taken
  int32_t m_waitingDelay = 0;
  bool m_hasWaiting = false;
  std::vector<platform::Image> m_spares;  // buffers the encoder is done with
  // Slots used in turn (SlotCount): one frame is prepared while those
  // before are coded and written. `m_nextPrepare`,
  // `m_nextWrite` (begun) and `m_nextEmit` (written) count frames.
  const size_t m_slotCount;
  Frame m_frames[kMaxSlots];
  Slot m_slots[kMaxSlots] = {};  // all kFree
  size_t m_nextPrepare = 0;
  size_t m_nextWrite = 0;
  size_t m_nextEmit = 0;
  bool m_stop = false;         // the threads are to end
  bool m_tableChosen = false;  // the first frame's reducer has made the global table
  bool m_failed = false;       // a frame could not be encoded
  std::thread m_preparer;      // last: started once everything above exists
  std::thread m_writer;        // started in the constructor's body
};

}  // namespace capture
