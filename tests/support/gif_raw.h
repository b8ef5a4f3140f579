// A GIF file as its decoder sees it, before the frames are composed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct RawGifColour {
  uint8_t r = 0, g = 0, b = 0;
};

struct RawGifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;       // width x height, rows in display order
  std::vector<RawGifColour> palette;  // the local table, or the global one
  bool localTable = false;            // whether the frame carries a table of its own
  int transparent = -1;               // index, or -1
  int disposal = 0;                   // 0/1 keep, 2 background, 3 previous
  int delay = 0;                      // hundredths of a second
};

struct RawGif {
  int width = 0, height = 0;
  int loopCount = -1;
  std::vector<RawGifFrame> frames;
};

// Implemented by the decoder the tests are built with.
bool DecodeGifFile(const std::string& path, RawGif& out, std::string& error);
// The plain decoder only: a GIF held in memory.
bool DecodeGifBytes(std::vector<uint8_t> bytes, RawGif& out, std::string& error);

}  // namespace testsupport
