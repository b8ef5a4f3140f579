// Where the pictures of the screen come from on a Linux desktop: the X
// server itself, or, in a Wayland session, the compositor (its screencopy
// protocol or the desktop portal). The desktop chooses one at start and its
// services' grabs go through it. No native type crosses this header.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // The source's name as LORIMET_CAPTURE spells it ("x11", "screencopy", "portal").
  virtual std::string_view Name() const = 0;
  // Copies the block `r`, given in the desktop's logical coordinates (an
  // X11 program's screen coordinates under XWayland), into `out` as the
  // physical pixels the compositor shows there, alpha 255: at output scale
  // s the image is about s times the block's size (the largest scale of
  // the outputs the block touches; parts on outputs of a smaller scale are
  // enlarged to it). False, with a reason in `error`, on failure.
  virtual bool Grab(const Rect& r, Image& out, std::string& error) = 0;
  // The scale a Grab of `r` would give: the largest of the outputs the
  // block touches; 0 when the source cannot tell (one picture of the whole
  // desktop is all it has).
  virtual double ScaleOf(const Rect& r) {
    (void)r;
    return 0;
  }
};

}  // namespace platform
