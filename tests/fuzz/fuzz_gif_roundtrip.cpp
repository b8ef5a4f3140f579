// Random small pictures through our GIF encoder and back through the tests'
// own decoder: a frame of at most 256 colours must come back exactly, a
// frame of more within the loss the quantiser allows; sizes, order, delays
// and the loop count always.
//
// Input: width, height, a flags byte (frame count, dithering, lossy coding),
// a palette size (0: every pixel its own colour), the palette, then the
// pixels; the bytes are read round and round when they run out.
//
// Built as fuzz_gif_large (LORIMET_FUZZ_LARGE_CANVAS), the frames are of a
// large canvas instead, which the encoder works on in bands of rows and
// codes in parts: its size (384 to 511 x 320 to 383) is read after the
// flags, and each frame repeats its small picture over a rectangle of the
// frame before (the first covers the whole canvas), its colours changed by
// a step every 32 rows; the rectangle and the step are read before the
// pixels. Its runs take some hundred times longer, so it is a target of
// its own.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "capture/gif/gif_encoder.h"
#include "tests/support/gif_raw.h"
#include "tests/support/gif_reader.h"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Next() {
    if (m_size == 0) return 0;
    const uint8_t b = m_data[m_pos];
    m_pos = (m_pos + 1) % m_size;
    return b;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

class MemorySink : public capture::ByteSink {
 public:
  bool Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<uint8_t> bytes;
};

void Fail(const char* what) {
  std::fprintf(stderr, "round trip: %s\n", what);
  std::abort();
}

double Psnr(const platform::Image& a, const platform::Image& b) {
  double sum = 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = a.At(x, y)[c] - b.At(x, y)[c];
        sum += d * d;
      }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * 3.0 * a.width * a.height / sum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  Bytes in(data, size);
  const int32_t width = in.Next() % 24 + 1;
  const int32_t height = in.Next() % 24 + 1;
  const uint8_t flags = in.Next();
  const int frameCount = flags % 4 + 1;
  capture::GifOptions options;
  options.dither = (flags & 0x04) != 0;
  // From exact to the most loss the encoder allows, and the tool's own setting.
  constexpr int kQualities[] = {100, 1, 50, capture::kDefaultGifQuality};
  options.quality = kQualities[(flags >> 3) & 3];
#ifdef LORIMET_FUZZ_LARGE_CANVAS
  constexpr bool large = true;
#else
  constexpr bool large = false;
#endif
  const int32_t canvasWidth = large ? 384 + in.Next() % 128 : width;
  const int32_t canvasHeight = large ? 320 + in.Next() % 64 : height;
  const int paletteSize = in.Next();
  std::vector<uint32_t> palette(static_cast<size_t>(paletteSize));
  for (uint32_t& c : palette) c = in.Next() | in.Next() << 8 | in.Next() << 16;

  std::vector<platform::Image> frames;
  for (int f = 0; f < frameCount; ++f) {
    platform::Image frame = f > 0 ? frames.back() : platform::Image(canvasWidth, canvasHeight);
    int32_t left = 0, top = 0, right = canvasWidth, bottom = canvasHeight;
    uint32_t vary = 0;
    if (large) {
      if (f > 0) {
        left = in.Next() * canvasWidth / 256;
        top = in.Next() * canvasHeight / 256;
        right = left + 1 + in.Next() * (canvasWidth - left - 1) / 255;
        bottom = top + 1 + in.Next() * (canvasHeight - top - 1) / 255;
      }
      vary = in.Next();
    }
    platform::Image tile(width, height);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t c = paletteSize > 0 ? palette[in.Next() % paletteSize]
                                           : (in.Next() | in.Next() << 8 | in.Next() << 16);
        uint8_t* p = tile.At(x, y);
        p[0] = static_cast<uint8_t>(c);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c >> 16);
        p[3] = 0xFF;
      }
    for (int32_t y = top; y < bottom; ++y) {
      // Every 32 rows the colours may change, so bands of rows differ.
      const uint32_t change = static_cast<uint32_t>((y - top) / 32) * vary * 0x010101u;
      for (int32_t x = left; x < right; ++x) {
        uint8_t* p = frame.At(x, y);
        std::memcpy(p, tile.At((x - left) % width, (y - top) % height), 4);
        p[0] ^= static_cast<uint8_t>(change);
        p[1] ^= static_cast<uint8_t>(change >> 8);
        p[2] ^= static_cast<uint8_t>(change >> 16);
      }
    }
    frames.push_back(std::move(frame));
  }

  MemorySink sink;
  {
    capture::GifEncoder encoder(sink, canvasWidth, canvasHeight, 0, options);
    for (int f = 0; f < frameCount; ++f) {
      platform::Image copy = frames[f];
      if (!encoder.AddFrame(std::move(copy), 10 + f)) Fail("a frame was refused");
    }
    if (!encoder.Finish()) Fail("the trailer was refused");
  }

  testsupport::RawGif raw;
  std::string error;
  if (!testsupport::DecodeGifBytes(sink.bytes, raw, error)) Fail(error.c_str());
  testsupport::DecodedGif gif;
  testsupport::ComposeGif(raw, gif);
  if (gif.width != canvasWidth || gif.height != canvasHeight) Fail("size differs");
  if (gif.loopCount != 0) Fail("does not loop for ever");
  if (static_cast<int>(gif.frames.size()) != frameCount) Fail("frame count differs");
  for (int f = 0; f < frameCount; ++f) {
    if (gif.delays[f] != 10 + f) Fail("delay differs");
    std::set<uint32_t> colours;
    for (int32_t y = 0; y < canvasHeight; ++y)
      for (int32_t x = 0; x < canvasWidth; ++x) {
        const uint8_t* p = frames[f].At(x, y);
        colours.insert(p[0] | p[1] << 8 | p[2] << 16);
      }
    const double psnr = Psnr(gif.frames[f], frames[f]);
    if (colours.size() <= 256 ? psnr != 99 : psnr < 12) {
      std::fprintf(stderr, "frame %d of %zu colours: PSNR %.2f\n", f, colours.size(), psnr);
      Fail("pixels differ");
    }
  }
  return 0;
}
