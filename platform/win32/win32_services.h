// The system services on Windows: primary screen, screen grabs through the
// display device context, local clock, sleep, executable path, debugger line.
#pragma once

#include "platform/platform.h"

namespace platform::win32 {

class Win32Services : public Services {
 public:
  Size PrimaryScreenSize() override;
  bool GrabScreen(const Rect& r, Image& out) override;
  LocalTime Now() override;
  void SleepMs(int ms) override;
  std::string ExecutablePath() override;
  std::vector<std::string> PicturesFolders() override;
  void DebugOutput(std::string_view line) override;
  int32_t SelectionHandleSize() override;
};

}  // namespace platform::win32
