// Shared pieces of the Win32 backend, handed between its files.
#pragma once

#include <windows.h>

#include <memory>
#include <string_view>

#include "platform/platform.h"
#include "platform/ui.h"

namespace platform::win32 {

// Text through GDI (win32_text.cpp); any thread.
ui::FontMetrics TextMetrics(const ui::Font& font);
int TextWidth(const ui::Font& font, std::string_view utf8);
void DrawTextLine(Image& target, const Rect& clip, Point origin, std::string_view utf8,
                  const ui::Font& font, Argb colour);

// The window layer (win32_ui.cpp).
std::unique_ptr<ui::Backend> CreateUiBackend();

// An icon or cursor from our BGRA image with its alpha; null on failure.
// The caller destroys it with DestroyIcon.
HICON CreateIconFromImage(const Image& image, bool isIcon, Point hotSpot);

}  // namespace platform::win32
