// Shared pieces of the Win32 backend, handed between its files.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/ui.h"

namespace platform::win32 {

// Text through GDI (win32_text.cpp); any thread.
ui::FontMetrics TextMetrics(const ui::Font& font);
int TextWidth(const ui::Font& font, std::string_view utf8);
void DrawTextLine(Image& target, const Rect& clip, Point origin, std::string_view utf8,
                  const ui::Font& font, Argb colour);

// The clipboard's message-only window on a thread of its own
// (win32_clipboard.cpp).
class ClipboardWindow {
 public:
  // Null, with the reason in `error`, when the window cannot be made.
  static std::unique_ptr<ClipboardWindow> Open(std::string& error);
  virtual ~ClipboardWindow() = default;
  // Empties the clipboard and puts `pixels` on it as CF_DIB and `png` (the
  // same picture as a PNG file) as "PNG"; false and the reason on failure.
  virtual bool Offer(const Image& pixels, const std::vector<uint8_t>& png, std::string& error) = 0;
};

// The window layer (win32_ui.cpp).
std::unique_ptr<ui::Backend> CreateUiBackend();

// An icon or cursor from our BGRA image with its alpha; null on failure.
// The caller destroys it with DestroyIcon.
HICON CreateIconFromImage(const Image& image, bool isIcon, Point hotSpot);

}  // namespace platform::win32
