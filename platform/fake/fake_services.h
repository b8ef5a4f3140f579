// In-memory system services for the logic tests: the screen is an image the
// test supplies, sleeps return at once (after an optional hook), the clock is
// set by the test, debugger lines are recorded.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::fake {

class FakeServices : public Services {
 public:
  Size PrimaryScreenSize() override;
  bool GrabScreen(const Rect& r, Image& out) override;
  LocalTime Now() override;
  void SleepMs(int ms) override;
  std::string ExecutablePath() override;
  std::vector<std::string> PicturesFolders() override { return picturesFolders; }
  void DebugOutput(std::string_view line) override;
  int32_t SelectionHandleSize() override { return handleSize; }
  bool OfferClipboardImage(const Image& pixels, const std::vector<uint8_t>& png,
                           std::string& error) override;

  // Test controls. Set them before a run starts.
  Image screen;                                 // the whole primary screen, every pixel
  // Screen pixels per window pixel, as at a Wayland output scale: the
  // screen's size is then `screen`'s divided by it, and a grab of a block
  // holds that many pixels for each of the block's.
  int32_t scale = 1;
  LocalTime now{2024, 3, 0, 31, 14, 25, 1, 0};  // returned by Now()
  std::string executablePath = "/nonexistent/lorimet";
  std::vector<std::string> picturesFolders;  // returned by PicturesFolders()
  std::function<void(int ms)> onSleep;       // called by every SleepMs
  bool failGrabs = false;                    // GrabScreen then fails
  int32_t handleSize = 4;                    // returned by SelectionHandleSize()
  bool failClipboard = false;                // OfferClipboardImage then fails (and records nothing)

  // What was put on the clipboard, in order.
  struct ClipboardOffer {
    Image pixels;
    std::vector<uint8_t> png;
  };

  // Observations.
  std::vector<std::string> DebugLines();
  int SleepCount();
  int64_t SleptMs();
  int GrabCount();
  std::vector<ClipboardOffer> ClipboardOffers();
  int ClipboardAttempts();  // offers made, failed ones included

 private:
  std::mutex m_mtx;
  std::vector<std::string> m_debugLines;
  int m_sleeps = 0;
  int64_t m_sleptMs = 0;
  int m_grabs = 0;
  std::vector<ClipboardOffer> m_offers;
  int m_clipboardAttempts = 0;
};

}  // namespace platform::fake
