// Entry point of the Windows desktop: the system services and the window
// layer on Win32. This header carries no Win32 type.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace platform::win32 {

using platform::Desktop;

// Prepares the process (DPI awareness) and the backend. Null, with a
// one-line reason in `error`, when the window layer cannot start.
// platform::OpenPlatformDesktop is this.
std::unique_ptr<Desktop> StartDesktop(std::string& error);

// Writes UTF-8 text for the user of a program without a console: to the
// console of the command prompt that started it, if any (standard error
// when `error`), otherwise in a message box.
void WriteToUser(std::string_view utf8, bool error);

}  // namespace platform::win32
