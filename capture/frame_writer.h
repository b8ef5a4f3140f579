// The writer of one run's image files: it encodes each frame, enlarges a
// small one in memory first where the mode asks, and writes it whole
// through an AtomicFile. What it keeps from frame to frame (the codecs'
// memory of the last frame, the file's bytes, the enlarged picture, a grab
// buffer) is its own and goes with it, so two runs never share it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/image_io.h"
#include "platform/platform.h"
#include "platform/types.h"

namespace capture {

class FrameWriter {
 public:
  FrameWriter() = default;
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // Writes `image` to `path` in `format`. With `enlarge`, an image whose
  // shorter side is below 300 pixels is stretched to EnlargedSize first;
  // one whose enlargement cannot be held is written as it is. Returns the
  // size the file holds; nullopt when nothing was written under `path`,
  // with the reason for the user in `error`.
  std::optional<platform::Size> Write(const platform::Image& image, ImageFormat format,
                                      bool enlarge, const std::string& path, std::string& error);

  // The run's grab buffer: a run of one region fills the same pixels
  // frame after frame instead of asking the system for fresh memory.
  platform::Image& Frame() { return m_frame; }
  // The bytes of the last file written.
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  platform::EncoderMemory m_codecs;         // the PNG and JPEG writers' memory of the last frame
  std::vector<uint8_t> m_bytes;             // the file being written
  platform::Image m_enlarged;               // the last enlargement's pixels
  platform::Image m_frame;                  // the last frame grabbed
};

// Size after the enlargement (single-precision factor 400 / shorter side,
// products truncated); unchanged when the shorter side is 300 or more.
platform::Size EnlargedSize(int32_t width, int32_t height);

}  // namespace capture
