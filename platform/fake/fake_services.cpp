/*
 * Serves screen grabs from a picture in memory, and records sleeps, debug lines and clipboard
 * offers instead of performing them. One mutex guards the counters and records, while `screen`,
 * `scale` and `failGrabs` are read outside it.
 */
#include "platform/fake/fake_services.h"

#include <cstring>

namespace platform::fake {

// Whole-number division: a 2560 x 1440 picture at scale 2 reports 1280 x 720.
Size FakeServices::PrimaryScreenSize() { return {screen.width / scale, screen.height / scale}; }

bool FakeServices::GrabScreen(const Rect& r, Image& out) {
  {
    std::lock_guard lock(m_mtx);
    // Counted before the checks, so refused grabs count too.
    ++m_grabs;
  }
  const Rect p{r.left * scale, r.top * scale, r.right * scale, r.bottom * scale};
  // A rectangle partly off the picture is refused, not clipped, and `out` stays untouched.
  if (failGrabs || r.IsEmpty() || p.left < 0 || p.top < 0 || p.right > screen.width ||
      p.bottom > screen.height) {
    return false;
  }
  out = Image(p.Width(), p.Height());
  for (int32_t y = 0; y < p.Height(); ++y) {
    std::memcpy(out.Row(y), screen.At(p.left, p.top + y), static_cast<size_t>(p.Width()) * 4);
  }
  return true;
}

LocalTime FakeServices::Now() { return now; }

void FakeServices::SleepMs(int ms) {
  {
    std::lock_guard lock(m_mtx);
    ++m_sleeps;
    m_sleptMs += ms;
  }
  // Called after the lock is released, so the hook can call SleepCount or DebugOutput without
  // locking m_mtx twice.
  if (onSleep) onSleep(ms);
}

std::string FakeServices::ExecutablePath() { return executablePath; }

void FakeServices::DebugOutput(std::string_view line) {
  std::lock_guard lock(m_mtx);
  m_debugLines.emplace_back(line);
}

std::vector<std::string> FakeServices::DebugLines() {
  std::lock_guard lock(m_mtx);
  // The copy is made while the lock is still held.
  return m_debugLines;
}

int FakeServices::SleepCount() {
  std::lock_guard lock(m_mtx);
  return m_sleeps;
}

int64_t FakeServices::SleptMs() {
  std::lock_guard lock(m_mtx);
  return m_sleptMs;
}

bool FakeServices::OfferClipboardImage(const Image& pixels, const std::vector<uint8_t>& png,
                                       std::string& error) {
  std::lock_guard lock(m_mtx);
  // Refused offers count here but add nothing to m_offers.
  ++m_clipboardAttempts;
  if (failClipboard) {
    error = "the clipboard is held by another program";
    return false;
  }
  m_offers.push_back({pixels, png});
  return true;
}

std::vector<FakeServices::ClipboardOffer> FakeServices::ClipboardOffers() {
  std::lock_guard lock(m_mtx);
  return m_offers;
}

int FakeServices::ClipboardAttempts() {
  std::lock_guard lock(m_mtx);
  return m_clipboardAttempts;
}

int FakeServices::GrabCount() {
  std::lock_guard lock(m_mtx);
  return m_grabs;
}

}  // namespace platform::fake
