// Entry points of the Wayland screen sources. This header carries no
// Wayland or D-Bus type.
#pragma once

#include <memory>
#include <string>

#include "platform/screen_source.h"

namespace platform::wayland {

// Connects to the compositor named by $WAYLAND_DISPLAY and its screencopy
// interface. Null, with a one-line reason in `error`, when there is no
// compositor or it does not offer the interface.
std::unique_ptr<ScreenSource> OpenScreencopySource(std::string& error);

// Connects to the session bus and the desktop portal's Screenshot
// interface; `desktop` is the whole desktop's size in logical pixels (the
// X root window's under XWayland), to which the portal's pictures are
// mapped. Null, with a one-line reason in `error`, when there is no portal
// or it offers no Screenshot. Built where libdbus is (LORIMET_HAVE_PORTAL).
std::unique_ptr<ScreenSource> OpenPortalSource(Size desktop, std::string& error);

}  // namespace platform::wayland
