// The portable half of the window layer: canvas drawing on our Image, the
// default event handling, and the forwarding to the installed backend.
#include "platform/ui.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "image/ops.h"
#include "platform/event_loop.h"

namespace ui {

namespace {

// Borrowed, not owned: InstallBackend swaps it and hands the old pointer back. It is a plain
// pointer, unlike the atomic counter below, so an install must not overlap with other threads
// calling the forwarders.
Backend* g_backend = nullptr;
std::atomic<uint64_t> g_backendGeneration{0};  // counts installs: a thread's loop follows it

// Splits on '\n' (a "\r\n" pair counts as one break).
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    // On the last line npos is passed on as the count, which takes the rest of the text.
    std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Empty lines are kept, so "a\n" gives "a" and "", and an empty text gives one empty line; the
    // result always has at least one entry.
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// One line with tabs expanded: the backend draws plain runs between tab stops.
int LineWidth(const Font& font, std::string_view line, int tabWidth) {
  int x = 0;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    x += GetBackend().TextWidth(
        font, line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return x;
    // Moves to the next stop strictly to the right: with tabWidth 56, x = 50 goes to 56, but x =
    // 56 goes on to 112. tabWidth must not be 0; DrawText passes at least 1.
    x = (x / tabWidth + 1) * tabWidth;
    start = tab + 1;
  }
}

// Walks the tab stops just as LineWidth does, and the two must stay in step or centred lines with
// tabs would land off centre. Stops are counted from the line's own start, not from the canvas
// edge.
void DrawLine(Image& image, const Rect& clip, Point origin, std::string_view line, const Font& font,
              Argb colour, int tabWidth) {
  int x = 0;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    const std::string_view run =
        line.substr(start, tab == std::string_view::npos ? tab : tab - start);
    if (!run.empty()) {
      GetBackend().DrawTextLine(image, clip, {origin.x + x, origin.y}, run, font, colour);
      x += GetBackend().TextWidth(font, run);
    }
    if (tab == std::string_view::npos) return;
    x = (x / tabWidth + 1) * tabWidth;
    start = tab + 1;
  }
}

}  // namespace

// --- default handling ---

void WindowHandler::OnPaint(Window&) {}
bool WindowHandler::OnEraseBackground(Window&) { return false; }
void WindowHandler::OnMouseMove(Window&, Point) {}
void WindowHandler::OnLeftDown(Window&, Point) {}
void WindowHandler::OnLeftUp(Window&, Point) {}
void WindowHandler::OnLeftDoubleClick(Window&, Point) {}
void WindowHandler::OnRightDown(Window&, Point) {}
void WindowHandler::OnRightUp(Window&, Point) {}
void WindowHandler::OnKeyDown(Window&, Key) {}
void WindowHandler::OnClose(Window& window) { EndModal(window, kResultCancel); }
bool WindowHandler::OnSetCursor(Window&, Window&, int) { return false; }

// --- forwarding ---

Backend* InstallBackend(Backend* backend) {
  Backend* previous = g_backend;
  g_backend = backend;
  // Counted after the pointer is set, so a thread that sees the new number also sees the new
  // backend. Installing the same backend again counts too.
  ++g_backendGeneration;
  return previous;
}

uint64_t InstalledBackendGeneration() { return g_backendGeneration.load(); }

Backend& GetBackend() {
  if (g_backend == nullptr) std::abort();  // a program without a window backend is a build fault
  return *g_backend;
}

std::unique_ptr<Window> CreateTopLevel(const WindowSpec& params, WindowHandler* handler) {
  return GetBackend().CreateTopLevel(params, handler);
}
std::unique_ptr<Window> CreateChild(Window& parent, const Rect& bounds, std::string_view text,
                                    WindowHandler* handler) {
  return GetBackend().CreateChild(parent, bounds, text, handler);
}
int RunModal(Window& window) { return EventLoop::Current().RunModal(window); }
// Goes to the calling thread's loop, not to one looked up from `window`, so it has to be called on
// the thread that runs the modal loop.
void EndModal(Window& window, int result) { EventLoop::Current().EndModal(window, result); }
void PostQuit() { EventLoop::Current().PostQuit(); }
void PumpMessages() { EventLoop::Current().PumpMessages(); }
void PumpPaint() { EventLoop::Current().PumpPaint(); }
void EndThreadLoop() { EventLoop::EndCurrent(); }
bool NextEvent(Event& event) { return EventLoop::Current().NextEvent(event); }
Window* CapturedWindow() { return GetBackend().CapturedWindow(); }
Point PointerPosition() { return GetBackend().PointerPosition(); }
void ShowMessageBox(Window* owner, std::string_view text, std::string_view caption) {
  GetBackend().ShowMessageBox(owner, text, caption);
}
FontMetrics GetFontMetrics(const Font& font) { return GetBackend().GetFontMetrics(font); }
int TextWidth(const Font& font, std::string_view utf8) {
  return GetBackend().TextWidth(font, utf8);
}
void PreparePresent() { GetBackend().PreparePresent(); }

// --- canvas ---

Canvas::Canvas(Size size)
    : m_image(std::max(size.width, 0), std::max(size.height, 0)),
      m_clip{0, 0, m_image.width, m_image.height} {
  // One byte value for all four channels gives white and alpha 255 at once.
  std::fill(m_image.pixels.begin(), m_image.pixels.end(), uint8_t{0xFF});
}

void Canvas::SetClip(const Rect& r) {
  // Replaces the previous clip rather than narrowing it, so a caller can move from one area to the
  // next without ClearClip between them.
  m_clip = Intersect(r, {0, 0, m_image.width, m_image.height});
}

Rect Canvas::Clipped(const Rect& r) const { return Intersect(r, m_clip); }

void Canvas::FillRect(const Rect& r, Argb colour) { image::FillRect(m_image, r, colour, m_clip); }
void Canvas::FrameRect(const Rect& r, Argb colour) { image::FrameRect(m_image, r, colour, m_clip); }
void Canvas::FillPattern(const Rect& r, const Image& bitmap) {
  image::FillPattern(m_image, r, bitmap, m_clip);
}
void Canvas::StretchBitmap(const Image& bitmap, const Rect& dst) {
  image::StretchOnto(m_image, bitmap, dst, m_clip);
}
void Canvas::Blit(const Image& bitmap, Point at) { image::Blit(m_image, bitmap, at, m_clip); }
void Canvas::BlendOutside(const Rect& area, const Rect& hole, Argb colour) {
  // This image call takes no clip, so the area is cut down beforehand; the hole can stay whole.
  image::BlendOutside(m_image, Clipped(area), hole, colour);
}

// Positions come from `r` and only the drawing is limited by the clip, so a partial repaint puts
// each glyph where a full one would.
void Canvas::DrawText(const Rect& r, std::string_view utf8, const Font& font, Argb colour,
                      unsigned flags) {
  const Rect clip = Clipped(r);
  if (clip.IsEmpty()) return;
  const FontMetrics m = GetFontMetrics(font);
  // At least 1, because the tab arithmetic divides by it; an average width of 7 gives stops every
  // 56 pixels.
  const int tabWidth = std::max(1, 8 * m.averageCharWidth);
  std::vector<std::string_view> lines;
  if (flags & kTextSingleLine) {
    lines.push_back(utf8);  // breaks are not honoured; the backend skips control characters
  } else {
    lines = SplitLines(utf8);
  }
  int32_t y = r.top;
  // A height of 30 with 16-pixel text starts 7 below the top. Text taller than `r` gets a negative
  // offset and sticks out above and below, where the clip cuts it.
  if ((flags & kTextVCenter) && (flags & kTextSingleLine)) y = r.top + (r.Height() - m.height) / 2;
  for (std::string_view line : lines) {
    int32_t x = r.left;
    // Each line is centred by its own width.
    if (flags & kTextCenter) x = r.left + (r.Width() - LineWidth(font, line, tabWidth)) / 2;
    DrawLine(m_image, clip, {x, y}, line, font, colour, tabWidth);
    y += m.height;
    // Lines from here down would start below the clip; those above it are still handed to the
    // backend, which clips them.
    if (y >= clip.bottom) break;
  }
}

}  // namespace ui
