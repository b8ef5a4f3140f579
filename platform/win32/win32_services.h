// The system services on Windows: primary screen, screen grabs through the
// display device context, local clock, sleep, executable path, debugger line,
// the clipboard.
#pragma once

#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace platform::win32 {

class ClipboardWindow;

class Win32Services : public Services {
 public:
  Win32Services() = default;
  ~Win32Services() override;
  Size PrimaryScreenSize() override;
  bool GrabScreen(const Rect& r, Image& out) override;
  LocalTime Now() override;
  void SleepMs(int ms) override;
  std::string ExecutablePath() override;
  std::vector<std::string> PicturesFolders() override;
  void DebugOutput(std::string_view line) override;
  int32_t SelectionHandleSize() override;
  bool OfferClipboardImage(const Image& pixels, const std::vector<uint8_t>& png,
                           std::string& error) override;

 private:
  std::mutex m_clipboardMtx;
  std::unique_ptr<ClipboardWindow> m_clipboard;  // made at the first offer (win32_clipboard.cpp)
};

}  // namespace platform::win32
