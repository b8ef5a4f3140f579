// Shared pieces of the X11 backend: owners of X resources, the error trap,
// and the classes the backend's files hand to each other.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/ui.h"

namespace platform::x11 {

// Closes the connection when it leaves scope.
struct DisplayCloser {
  void operator()(Display* d) const {
    if (d != nullptr) XCloseDisplay(d);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// An XImage whose pixel memory we own separately (or shared memory): only
// the header is freed here.
struct XImageHeaderDeleter {
  void operator()(XImage* image) const {
    if (image != nullptr) {
      image->data = nullptr;
      XDestroyImage(image);
    }
  }
};
using XImageHeaderPtr = std::unique_ptr<XImage, XImageHeaderDeleter>;

// An XImage that owns its pixels (from XGetImage).
struct XImageDeleter {
  void operator()(XImage* image) const {
    if (image != nullptr) XDestroyImage(image);
  }
};
using XImagePtr = std::unique_ptr<XImage, XImageDeleter>;

// Memory from Xlib (XFree).
struct XFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) XFree(p);
  }
};

// Collects X protocol errors of the calling thread between its construction
// and Sync(), instead of letting them end the program. Errors outside a trap
// are ignored (and shown with LORIMET_DEBUG set), never fatal.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server to process every request sent so far; true when
  // none of them failed.
  bool Sync();

 private:
  Display* m_display;
  int m_previousError;
  bool m_previousActive;
};

// Installs the process-wide error handlers. Called once, before any other X call
// except XInitThreads.
void InstallErrorHandlers();

// True when LORIMET_DEBUG is set: the debugger line and X errors go to stderr.
bool DebugEnabled();

// Copies an XImage of a TrueColor visual into our image, alpha 255.
void CopyFromXImage(const XImage& src, Image& dst);

// Puts in place the pages of our mapping of a shared-memory segment at
// `address`, which its first use would otherwise fault in one at a time
// in the middle of its work. Its content is lost.
void FaultInPages(char* address, size_t bytes);

// Glyphs through Xft (fontconfig matching, FreeType rasterising), drawn into
// our images in memory; usable from every thread.
class TextEngine {
 public:
  // Opens its own connection to `displayName`; null on failure.
  static std::unique_ptr<TextEngine> Open(const char* displayName);
  virtual ~TextEngine() = default;
  virtual ui::FontMetrics Metrics(const ui::Font& font) = 0;
  virtual int Width(const ui::Font& font, std::string_view utf8) = 0;
  virtual void Draw(Image& target, const Rect& clip, Point origin, std::string_view utf8,
                    const ui::Font& font, Argb colour) = 0;
};

// Tells the window manager which process on which machine a top-level
// window belongs to (_NET_WM_PID, WM_CLIENT_MACHINE), so it can offer to
// end a program that stops answering.
void SetClientIdentity(Display* display, Window window);

// The owner of the CLIPBOARD selection (x11_clipboard.cpp): a connection
// and a thread of its own that serve the newest picture to other programs
// for as long as it lives.
class ClipboardOwner {
 public:
  // Null, with the reason in `error`, when it cannot connect.
  static std::unique_ptr<ClipboardOwner> Open(const char* displayName, std::string& error);
  virtual ~ClipboardOwner() = default;
  // Takes the selection for `png` (a PNG file) in place of what it held;
  // any thread; false and the reason when it cannot be had.
  virtual bool Offer(const std::vector<uint8_t>& png, std::string& error) = 0;
};

// The window layer (x11_ui.cpp).
std::unique_ptr<ui::Backend> CreateUiBackend(TextEngine* text);

// The system services (x11_services.cpp); takes the grab connection.
std::unique_ptr<Services> CreateServices(DisplayPtr grabDisplay);

}  // namespace platform::x11
