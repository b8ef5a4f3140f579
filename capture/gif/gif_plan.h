// The first of two passes over a recording whose frames are all at hand
// (files on disk): it looks at every frame once and keeps the colours each
// frame brings that the one before did not show, so that the second pass
// can start with one global colour table that serves as many frames as it
// can. A recording of at most 256 colours in all gets all of them; frames
// of few colours each that together have more get the set that holds the
// most frames whole. Memory holds the previous frame and at most 256
// colours per frame, whatever the number of frames.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "capture/gif/gif_quantiser.h"
#include "platform/types.h"

namespace capture::gif {

class RecordingPlanner {
 public:
  // Frames in the order they will be encoded, all of one size. With
  // `count` false the frame is only what the next one is compared with
  // (the last frame of the part of the recording before, when parts are
  // planned on several threads and merged). On return `frame` holds the
  // buffer of an earlier frame, or nothing, to decode the next frame into.
  void Add(platform::Image& frame, bool count = true);
  // The last frame added, taken away: a frame added next would count as
  // a first one.
  platform::Image TakeLast() { return std::exchange(m_previous, platform::Image()); }
  // Whether every frame added so far changed at most 256 colours.
  bool AllExact() const { return m_manyPixels == 0; }
  // Takes over what `later` learnt of the frames that follow these.
  void Merge(RecordingPlanner&& later);
  // The global table for the frames added (sorted, at most 256 colours);
  // empty when frames of more colours than a table holds make up most of
  // the recording (their first frame's palette serves them better).
  std::vector<Rgb> GlobalTable() const;
  // Bytes held: the previous frame and its scratch, and 4 per colour kept
  // (at most 256 a frame).
  size_t HeldBytes() const;

 private:
  platform::Image m_previous;
  PixelBytes m_changed;                   // per pixel of the changed rows: 1 where it differs
  std::vector<std::vector<Rgb>> m_exact;  // per frame of at most 256 new colours, sorted
  uint64_t m_exactPixels = 0;             // their changed pixels
  uint64_t m_manyPixels = 0;              // changed pixels of frames of more colours
};

}  // namespace capture::gif
