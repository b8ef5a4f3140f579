// Entry point of the X11 desktop: the system services and the window layer
// on an X server. This header carries no X type, so the program's main can
// include it without X11 include paths.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/ui.h"

namespace platform::x11 {

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual Services& services() = 0;
  virtual ui::Backend& ui() = 0;
};

// Connects to the display named by $DISPLAY. Null, with a one-line reason in
// `error`, when there is no usable X server.
std::unique_ptr<Desktop> OpenDesktop(std::string& error);

}  // namespace platform::x11
