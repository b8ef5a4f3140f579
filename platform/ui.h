// Our window layer: top-level windows and child areas with their own events,
// a per-thread event loop, pointer shapes, modal message boxes and an
// off-screen canvas. Portable code draws into a Canvas (our BGRA Image) and
// presents it to a window. The event loop is portable (event_loop.h); a
// backend (x11/, win32/, fake/) feeds it native events translated into ours
// and carries out window requests. No native type crosses this header.
//
// Threads: every thread that creates windows has its own event loop (and, on
// X11, its own display connection). A window belongs to the thread that
// created it; only the members marked "any thread" may be called elsewhere.
// Menus are drawn by the application on these primitives (child areas,
// borderless popup windows, mouse capture), identically on every desktop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace ui {

using platform::Argb;
using platform::Image;
using platform::Point;
using platform::Rect;
using platform::Size;

class Window;
class EventLoop;
class EventSource;

// Hit-test codes of the set-cursor event.
inline constexpr int kHitNowhere = 0;
inline constexpr int kHitClient = 1;  // the pointer is over the client area

// Results of a modal run.
inline constexpr int kResultOk = 1;
inline constexpr int kResultCancel = 2;

// Standard pointer shapes, and the window's own custom one.
enum class Pointer {
  kArrow,
  kSizeNWSE,  // diagonal, top-left to bottom-right
  kSizeNESW,  // diagonal, top-right to bottom-left
  kSizeNS,    // vertical
  kSizeWE,    // horizontal
  kSizeAll,   // four-way move
  kCustom,    // the image given to Window::SetCustomPointer
};

// Keys as the handlers see them. Tab with Shift is kBackTab; kAlt is a lone
// Alt, pressed and released with no other key or button between (Alt held
// for a shortcut is no key of its own). A held key repeats, but Space and
// F10 count once a press, as a push button clicks once and a menu opens
// once (their repeats are kOther). What a dialog does with them is
// portable; a backend only translates.
enum class Key {
  kEscape,
  kEnter,
  kTab,
  kBackTab,  // Shift+Tab
  kSpace,
  kLeft,
  kRight,
  kUp,
  kDown,
  kF10,
  kAlt,
  kOther,
};

enum class EventType {
  kPaint,
  kEraseBackground,
  kMouseMove,
  kLeftDown,
  kLeftUp,
  kLeftDoubleClick,  // replaces the second kLeftDown of a double click
  kRightDown,
  kRightUp,
  kKeyDown,
  kClose,
  kSetCursor,
  kOther,  // anything else the loop took (exposure bookkeeping, wake-ups)
};

// One event as the loop took it, for callers that look at events themselves
// (the tracker's drag loop).
struct Event {
  EventType type = EventType::kOther;
  Window* window = nullptr;  // the window it was dispatched to, or null
  Point point;               // mouse events: client coordinates of `window`
  Key key = Key::kOther;     // kKeyDown only
};

// A font by face name and size in tenths of a point, for the screen (the
// size scales with the desktop's DPI). A face the system lacks falls back to
// an installed one that covers the text, CJK included.
struct Font {
  std::string face;
  int tenthsOfPoint = 90;
};

// Text metrics of a font, in pixels.
struct FontMetrics {
  int height = 0;            // character height: ascent + descent
  int ascent = 0;            // baseline below the line's top
  int externalLeading = 0;   // extra space the font asks for between lines
  int averageCharWidth = 0;  // average width of "A".."Z" + "a".."z", rounded
};

// DrawText format flags; 0 is left-aligned, top line first, several lines.
enum TextFlags : unsigned {
  kTextCenter = 1u << 0,      // centred horizontally
  kTextVCenter = 1u << 1,     // centred vertically (single line)
  kTextSingleLine = 1u << 2,  // line breaks are not honoured
};

// Receives the events of one window, on the window's thread. Defaults do the
// platform's default handling.
class WindowHandler {
 public:
  virtual ~WindowHandler() = default;
  // The window needs painting: draw into a Canvas and Present it.
  virtual void OnPaint(Window& window);
  // Before a paint; true when the handler painted the background itself,
  // false to let the backend fill it with the dialog colour.
  virtual bool OnEraseBackground(Window& window);
  virtual void OnMouseMove(Window& window, Point client);
  virtual void OnLeftDown(Window& window, Point client);
  virtual void OnLeftUp(Window& window, Point client);
  virtual void OnLeftDoubleClick(Window& window, Point client);
  virtual void OnRightDown(Window& window, Point client);
  virtual void OnRightUp(Window& window, Point client);
  // Key presses go to the top-level window of the focused area.
  virtual void OnKeyDown(Window& window, Key key);
  // The user asked to close a top-level window (close box, Alt+F4, a close
  // request of the desktop). The default ends its modal run with kResultCancel.
  virtual void OnClose(Window& window);
  // The pointer moved over `under` (this window or one of its children) while
  // no window holds the mouse capture. Asked of the top-level window first,
  // then of `under`; true when a handler set the shape, otherwise the backend
  // shows the arrow.
  virtual bool OnSetCursor(Window& window, Window& under, int hitTest);
};

// Creation parameters of a top-level window.
struct WindowSpec {
  std::string title;         // UTF-8
  Rect bounds;               // client area in screen coordinates
  bool caption = true;       // title bar and frame; false: a bare popup (overlay, menus)
  bool topmost = false;      // above every window that is not topmost
  bool fixedSize = true;     // the user cannot resize it
  bool visible = false;      // shown at once; otherwise RunModal or Show shows it
  std::vector<Image> icons;  // window icons, any sizes (the desktop picks)
  Window* owner = nullptr;   // stays above its owner (message boxes, menu popups)
};

// A top-level window or a child area. Destroying the object destroys the
// native window (children first).
class Window {
 public:
  virtual ~Window() = default;

  // --- any thread ---
  virtual void Show(bool visible) = 0;
  virtual void SetTitle(std::string_view utf8) = 0;  // window text; a child's caption
  // Marks the whole client area for repainting with background erase; the
  // paint follows on the window's own thread.
  virtual void Invalidate() = 0;
  // Marks `area` (client coordinates) for repainting, without background
  // erase: the next paint covers at least every area marked since the last.
  virtual void Invalidate(const Rect& area) = 0;
  // Posts a quit to the loop of the window's thread, as PostQuit there would:
  // its innermost modal run ends.
  virtual void PostQuitToLoop() = 0;

  // --- the window's thread ---
  virtual std::string Title() const = 0;
  virtual bool IsVisible() const = 0;
  virtual void SetTopmost(bool topmost) = 0;
  // Hides a top-level window and returns once it is off the screen: the
  // desktop has taken it (and any frame or fade of its own) away, so a grab
  // of the screen no longer shows it. False when `timeoutMs` passed first;
  // the window is hidden either way.
  virtual bool HideFromScreen(int timeoutMs) = 0;
  // Client area in screen coordinates (top-level) or in the parent's client
  // coordinates (child); moving or resizing repaints.
  virtual Rect Bounds() const = 0;
  virtual void SetBounds(const Rect& bounds) = 0;
  Size ClientSize() const {
    const Rect b = Bounds();
    return {b.Width(), b.Height()};
  }
  virtual Window* Parent() const = 0;
  // Paints now what is marked for repainting (synchronous).
  virtual void Update() = 0;
  // Copies `image` to the client area with its top-left corner at `at`,
  // clipped to the client area; only the pixels the image covers change.
  void Present(const Image& image, Point at) {
    Present(image, at, {at.x, at.y, at.x + image.width, at.y + image.height});
  }
  // The same, for only the part of the image that lands in `area` (client
  // coordinates): a repaint of a few small areas sends only those.
  virtual void Present(const Image& image, Point at, const Rect& area) = 0;
  // While the window's paint handler runs: the areas it must cover, in
  // client coordinates, one rectangle for the whole client area when the
  // whole area was marked (Invalidate(), an exposure, a first show).
  // Outside a paint: the whole client area.
  virtual std::vector<Rect> PaintAreas() const = 0;
  // Shape shown while the pointer is over this window.
  virtual void SetPointer(Pointer shape) = 0;
  // The image (BGRA with alpha) and hot spot of Pointer::kCustom.
  virtual void SetCustomPointer(const Image& image, Point hotSpot) = 0;
  // Mouse capture: every mouse event goes to this window, in its client
  // coordinates, until released (or lost to the desktop).
  virtual void CaptureMouse() = 0;
  virtual void ReleaseMouse() = 0;
  virtual bool HasCapture() const = 0;
  virtual Point ScreenToClient(Point screen) const = 0;

  // --- for the event loop ---
  virtual WindowHandler* Handler() const = 0;
  // The window a top-level one stays above (WindowSpec::owner), or null.
  virtual Window* Owner() const = 0;
};

// A top-level window, hidden unless params.visible.
std::unique_ptr<Window> CreateTopLevel(const WindowSpec& params, WindowHandler* handler);
// A child area at `bounds` (parent's client coordinates), visible, with
// `text` as its window text.
std::unique_ptr<Window> CreateChild(Window& parent, const Rect& bounds, std::string_view text,
                                    WindowHandler* handler);

// --- the calling thread's event loop (platform/event_loop.h) ---
// Shows `window` and runs the loop until EndModal(window) or a quit posted
// to this thread; returns the EndModal result, or kResultCancel after a quit.
int RunModal(Window& window);
// Ends the modal run of `window` (its thread) once the current handler returns.
void EndModal(Window& window, int result);
// Posts a quit to the calling thread's loop: the innermost modal run ends.
void PostQuit();
// Dispatches every event already waiting, without waiting for more.
void PumpMessages();
// Paints what needs painting (exposed or invalidated windows, titles set
// from other threads) and leaves input queued: for a thread that waits and
// must not run commands meanwhile.
void PumpPaint();
// Ends the calling thread's loop, and the desktop's state for this thread
// with it (on X11 its display connection). A thread that made windows and
// ends before the program calls it once they are gone (ThreadLoopScope).
void EndThreadLoop();
// Calls EndThreadLoop when the scope ends: put it first in a thread's
// function, so the thread's windows go before it.
class ThreadLoopScope {
 public:
  ThreadLoopScope() = default;
  ~ThreadLoopScope() { EndThreadLoop(); }
  ThreadLoopScope(const ThreadLoopScope&) = delete;
  ThreadLoopScope& operator=(const ThreadLoopScope&) = delete;
};
// Waits for the next event of the calling thread, dispatches it to its
// window's handler and describes it in `event`. False, with nothing
// dispatched, when a quit is pending (it stays pending for the modal run).
bool NextEvent(Event& event);
// The window of the calling thread that holds the mouse capture, or null.
Window* CapturedWindow();
// Pointer position in screen coordinates.
Point PointerPosition();

// Modal message box with one OK button (Enter and Escape close it too),
// centred on `owner` (or the screen), above it; runs on the calling thread.
// A desktop without a box of its own shows ShowDrawnMessageBox.
void ShowMessageBox(Window* owner, std::string_view text, std::string_view caption);

// --- text, for every canvas ---
FontMetrics GetFontMetrics(const Font& font);
int TextWidth(const Font& font, std::string_view utf8);  // one line, pixels

// Sets up ahead what a thread's first present would set up for itself (on
// X11 a shared-memory buffer, its pages in place on both sides), so that
// present costs what later ones do. Any thread; the windows need not exist
// yet.
void PreparePresent();

// An off-screen picture of a window or part of one: our BGRA Image plus the
// drawing operations the windows need. Pixels stay opaque (alpha 255).
class Canvas {
 public:
  explicit Canvas(Size size);  // filled with white
  Size GetSize() const { return {m_image.width, m_image.height}; }
  Image& image() { return m_image; }
  const Image& image() const { return m_image; }

  // Limits every later drawing operation to `r` (and the canvas); a paint of
  // a few areas composes each in turn on one canvas.
  void SetClip(const Rect& r);
  void ClearClip() { SetClip({0, 0, m_image.width, m_image.height}); }

  // Opaque fill of `r`, clipped to the canvas (the colour's alpha is ignored).
  void FillRect(const Rect& r, Argb colour);
  // One-pixel frame: columns left and right - 1, rows top and bottom - 1.
  void FrameRect(const Rect& r, Argb colour);
  // Tiles `bitmap` over `r`, anchored at the canvas origin (a pattern brush).
  void FillPattern(const Rect& r, const Image& bitmap);
  // Stretches the whole `bitmap` over `dst` (smooth, the same on every desktop).
  void StretchBitmap(const Image& bitmap, const Rect& dst);
  // Copies `bitmap` one to one with its top-left corner at `at`.
  void Blit(const Image& bitmap, Point at);
  // Blends `colour` by its alpha over `area` minus `hole`.
  void BlendOutside(const Rect& area, const Rect& hole, Argb colour);
  // Draws UTF-8 text in `r` with TextFlags, clipped to `r` and the canvas,
  // transparent background; tabs expand to 8 average character widths.
  void DrawText(const Rect& r, std::string_view utf8, const Font& font, Argb colour,
                unsigned flags);

 private:
  // The canvas's bounds cut down to the clip.
  Rect Clipped(const Rect& r) const;

  Image m_image;
  Rect m_clip;  // drawing stays inside it; the whole canvas unless SetClip
};

// --- backends ---
// What a backend provides. Exactly one is installed per process (the X11 or
// Win32 one in the program, the fake one in tests); the free functions
// above forward to it, the loop's through the calling thread's EventLoop. Glyph rendering belongs
// here because only the backend knows the fonts.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::unique_ptr<Window> CreateTopLevel(const WindowSpec& params,
                                                 WindowHandler* handler) = 0;
  virtual std::unique_ptr<Window> CreateChild(Window& parent, const Rect& bounds,
                                              std::string_view text, WindowHandler* handler) = 0;
  // The native half of the calling thread's event loop.
  virtual std::unique_ptr<EventSource> CreateEventSource(EventLoop& loop) = 0;
  virtual Window* CapturedWindow() = 0;
  virtual Point PointerPosition() = 0;
  virtual void ShowMessageBox(Window* owner, std::string_view text, std::string_view caption) = 0;
  virtual FontMetrics GetFontMetrics(const Font& font) = 0;
  virtual int TextWidth(const Font& font, std::string_view utf8) = 0;
  // Draws one line of text with its top-left at `origin`, blending the
  // glyphs in `colour` into `target`, touching only pixels inside `clip`.
  virtual void DrawTextLine(Image& target, const Rect& clip, Point origin, std::string_view utf8,
                            const Font& font, Argb colour) = 0;
  // See PreparePresent; nothing where a first present costs no more.
  virtual void PreparePresent() {}
};

// Installing replaces the previous backend, which the caller keeps owning,
// and returns it (platform::ScopedDesktop pairs the two).
Backend* InstallBackend(Backend* backend);
Backend& GetBackend();

}  // namespace ui
