/*
 * Turns an animated GIF into the pictures a viewer would show. ReadGif decodes the file into raw
 * frames and hands them to ComposeGif, which paints each frame's rectangle onto one running
 * canvas, stores a copy, then applies the frame's disposal so that the next frame starts from the
 * right background.
 */
#include "tests/support/gif_reader.h"

#include "tests/support/gif_raw.h"

namespace testsupport {

bool ReadGif(const std::string& path, DecodedGif& out, std::string& error) {
  RawGif raw;
  if (!DecodeGifFile(path, raw, error)) return false;
  ComposeGif(raw, out);
  return true;
}

void ComposeGif(const RawGif& raw, DecodedGif& out) {
  out = DecodedGif{};
  out.width = raw.width;
  out.height = raw.height;
  out.loopCount = raw.loopCount;

  platform::Image canvas(out.width, out.height);
  for (const RawGifFrame& f : raw.frames) {
    out.delays.push_back(f.delay);
    // Copied before this frame is drawn, because disposal 3 must bring back exactly this state.
    const platform::Image before = canvas;
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        const int cx = f.left + x, cy = f.top + y;
        if (cx >= out.width || cy >= out.height) continue;
        const int index = f.indices[static_cast<size_t>(y) * f.width + x];
        // A skipped pixel keeps what earlier frames left on the canvas.
        if (index == f.transparent || index >= static_cast<int>(f.palette.size())) continue;
        uint8_t* p = canvas.At(cx, cy);
        p[0] = f.palette[index].b;
        p[1] = f.palette[index].g;
        p[2] = f.palette[index].r;
        p[3] = 0xFF;
      }
    }
    // Stored before disposal, which changes only what the next frame is drawn over.
    out.frames.push_back(canvas);
    if (f.disposal == 2) {
      for (int y = f.top; y < f.top + f.height && y < out.height; ++y)
        for (int x = f.left; x < f.left + f.width && x < out.width; ++x) {
          uint8_t* p = canvas.At(x, y);
          p[0] = p[1] = p[2] = p[3] = 0;
        }
    } else if (f.disposal == 3) {
      canvas = before;
    }
  }
}

}  // namespace testsupport
