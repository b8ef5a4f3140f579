// Reads an animated GIF back through an independent decoder (giflib) and
// composes its frames the way a viewer shows them.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace testsupport {

struct DecodedGif {
  int width = 0;
  int height = 0;
  int loopCount = -1;                   // -1 when the file has no loop extension
  std::vector<int> delays;              // hundredths of a second, per frame
  std::vector<platform::Image> frames;  // full canvas after each frame, BGRA
};

struct RawGif;

// False with a reason when giflib cannot read the file.
bool ReadGif(const std::string& path, DecodedGif& out, std::string& error);
// Composes decoded frames as a viewer shows them.
void ComposeGif(const RawGif& raw, DecodedGif& out);

}  // namespace testsupport
