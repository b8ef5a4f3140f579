// Entry point of the X11 desktop: the system services and the window layer
// on an X server. This header carries no X type.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop.h"

namespace platform::x11 {

using platform::Desktop;

// Connects to the display named by $DISPLAY. Null, with a one-line reason in
// `error`, when there is no usable X server. platform::OpenPlatformDesktop is this.
std::unique_ptr<Desktop> OpenDesktop(std::string& error);

}  // namespace platform::x11
