// Entry point of the Wayland screen sources. This header carries no
// Wayland type.
#pragma once

#include <memory>
#include <string>

#include "platform/screen_source.h"

namespace platform::wayland {

// Connects to the compositor named by $WAYLAND_DISPLAY and its screencopy
// interface. Null, with a one-line reason in `error`, when there is no
// compositor or it does not offer the interface.
std::unique_ptr<ScreenSource> OpenScreencopySource(std::string& error);

}  // namespace platform::wayland
