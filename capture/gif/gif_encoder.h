// GIF89a encoder that writes each frame as it is given: frames after the
// first carry only the rectangle that changed, with unchanged pixels
// transparent, so memory holds the previous frame and no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/gif/gif_lzw.h"
#include "capture/gif/gif_quantiser.h"
#include "platform/types.h"

namespace capture {

// Where the encoded bytes go. Write returns false when the bytes could not
// be stored; the encoder stops at the first failure.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

struct GifOptions {
  bool dither = true;  // error diffusion in the smooth gradients of lossy frames
  // Frames of more than 256 colours may shift a pixel by up to this squared
  // RGB distance when that lengthens an LZW string; 0 codes them as mapped.
  int lossyTolerance = 100;
};

// Largest side a GIF can describe.
inline constexpr int32_t kGifMaxSide = 65535;

class GifEncoder {
 public:
  // `width` and `height` are the canvas size (1 to kGifMaxSide); `repeat` is
  // the loop count (low 16 bits, 0 for ever).
  GifEncoder(ByteSink& sink, int32_t width, int32_t height, int32_t repeat,
             GifOptions options = {});

  // Encodes one frame of the canvas size, shown for `delay` hundredths of a
  // second. False when it could not be written (or the size is wrong). On
  // return `frame` holds the buffer of an earlier frame, or nothing, for the
  // caller to decode the next frame into.
  bool AddFrame(platform::Image&& frame, int32_t delay);
  // Writes the trailer. False when any write failed or no frame was added.
  bool Finish();

  int32_t Frames() const { return m_frames; }

 private:
  // Unchanged pixels in a row stretch at least this long are left transparent.
  static constexpr size_t kLongUnchanged = 96;
  struct Rect {
    int32_t x, y, width, height;
  };
  bool WriteHeader(const std::vector<gif::Rgb>& globalPalette);
  bool WriteFrame(const Rect& rect, const std::vector<gif::Rgb>* localPalette, int paletteBits,
                  int transparentIndex, int32_t delay,
                  const gif::LzwEncoder::Approximation* approximation = nullptr);
  bool Flush();
  // The rectangle of pixels that differ from the previous frame; empty
  // width when none do. Fills m_coded for it.
  Rect ChangedRect(const platform::Image& frame, bool& anyUnchanged);
  // Second choices against what is shown: a pixel whose colour is shown
  // already may be transparent, and an uncoded one may be drawn again.
  void PrepareChoices(const Rect& rect, const uint8_t* coded, int transparent);
  // Applies the written indices to m_display.
  void UpdateDisplay(const Rect& rect, int transparent);

  ByteSink& m_sink;
  int32_t m_width;
  int32_t m_height;
  int32_t m_repeat;
  GifOptions m_options;
  bool m_failed = false;
  int32_t m_frames = 0;
  platform::Image m_previous;            // the last frame given, as given
  std::vector<gif::Rgb> m_global;        // the global colour table (first frame's colours)
  int m_globalBits = 1;                  // its size as a power of two
  std::vector<uint8_t> m_coded;          // per pixel of the changed rectangle: 1 coded, 0 transparent
  std::vector<uint8_t> m_indices;        // colour indices of the frame being written
  std::vector<uint8_t> m_alternates;     // second choices, for pixels that show the same either way
  bool m_useAlternates = false;          // whether m_alternates belongs to this frame
  std::vector<gif::Rgb, platform::DefaultInitAllocator<gif::Rgb>> m_display;  // what a viewer shows now
  std::vector<uint8_t> m_out;            // bytes waiting for the sink
  gif::Quantiser m_quantiser;
  gif::ColourMapper m_mapper;
  gif::LzwEncoder m_lzw;
};

}  // namespace capture
