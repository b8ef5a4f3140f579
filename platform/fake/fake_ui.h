// In-memory window layer for the logic tests: windows keep their state and
// record what is presented to them, events are queued by the test and taken
// by the window layer's own event loop (the one every desktop runs), message
// boxes are recorded and return at once, and text is drawn as one filled box per character with
// fixed metrics, so tests can find a caption's pixels without any font installed.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event_loop.h"

namespace platform::fake {

class FakeUi;

class FakeWindow : public ui::Window {
 public:
  FakeWindow(FakeUi* ui, FakeWindow* parent, const Rect& bounds, std::string title,
             ui::WindowHandler* handler, bool visible);
  ~FakeWindow() override;

  void Show(bool visible) override { m_visible = visible; }
  void SetTitle(std::string_view utf8) override {
    std::lock_guard lock(m_titleMtx);
    m_title = utf8;
  }
  void Invalidate() override {
    ++invalidations;
    m_dirtyAll = true;
  }
  void Invalidate(const Rect& area) override;
  void PostQuitToLoop() override;
  std::string Title() const override {
    std::lock_guard lock(m_titleMtx);
    return m_title;
  }
  bool IsVisible() const override { return m_visible; }
  void SetTopmost(bool on) override { topmost = on; }
  bool HideFromScreen(int) override {
    m_visible = false;
    return true;
  }
  Rect Bounds() const override { return m_bounds; }
  void SetBounds(const Rect& bounds) override { m_bounds = bounds; }
  Window* Parent() const override { return m_parent; }
  void Update() override;
  using ui::Window::Present;
  void Present(const Image& image, Point at, const Rect& area) override;
  std::vector<Rect> PaintAreas() const override;
  void SetPointer(ui::Pointer shape) override { pointer = shape; }
  void SetCustomPointer(const Image& image, Point hotSpot) override {
    customPointer = image;
    customHotSpot = hotSpot;
  }
  void CaptureMouse() override;
  void ReleaseMouse() override;
  bool HasCapture() const override;
  Point ScreenToClient(Point screen) const override;
  ui::WindowHandler* Handler() const override { return m_handler; }
  ui::Window* Owner() const override { return owner; }

  // Paints now through the handler, as a backend would: what was marked by
  // Invalidate(area) alone is painted without erase; anything else (the
  // whole window marked, or nothing marked: an exposure) is erased and
  // painted whole.
  void Paint();

  // Observations.
  Image screen;                        // the client area as presented so far (white at first)
  int presents = 0;                    // calls of Present
  std::atomic<int> invalidations{0};   // calls of Invalidate()
  std::vector<Rect> invalidatedAreas;  // arguments of Invalidate(area) since the last paint
  int64_t presentedPixels = 0;         // pixels changed by Present, in all
  bool topmost = false;
  ui::Pointer pointer = ui::Pointer::kArrow;
  Image customPointer;
  Point customHotSpot;
  bool caption = true;
  std::vector<Image> icons;
  ui::Window* owner = nullptr;
  bool modalEnded = false;  // EndModal named this window
  int modalResult = 0;

 private:
  FakeUi* m_ui;
  FakeWindow* m_parent;
  Rect m_bounds;
  // Show, SetTitle and Invalidate come from any thread (a worker's progress, a run's end).
  mutable std::mutex m_titleMtx;
  std::string m_title;
  ui::WindowHandler* m_handler;
  std::atomic<bool> m_visible;
  std::atomic<bool> m_dirtyAll{true};  // the next paint is whole
  std::vector<Rect> m_paintAreas;      // while a paint runs
  ui::EventLoop& m_loop;               // of the thread that made it
};

struct MessageBoxCall {
  std::string text;
  std::string caption;
  ui::Window* owner = nullptr;
};

struct TextCall {
  std::string text;
  Rect clip;
  Point origin;
  ui::Font font;
  Argb colour = 0;
};

class FakeUi : public ui::Backend {
 public:
  std::unique_ptr<ui::Window> CreateTopLevel(const ui::WindowSpec& params,
                                             ui::WindowHandler* handler) override;
  std::unique_ptr<ui::Window> CreateChild(ui::Window& parent, const Rect& bounds,
                                          std::string_view text,
                                          ui::WindowHandler* handler) override;
  // The loop takes the queued events; once they run out, a modal run ends
  // with kResultCancel and NextEvent returns false (a test never hangs).
  std::unique_ptr<ui::EventSource> CreateEventSource(ui::EventLoop& loop) override;
  ui::Window* CapturedWindow() override { return captured; }
  Point PointerPosition() override { return pointerPosition; }
  void ShowMessageBox(ui::Window* owner, std::string_view text, std::string_view caption) override;
  ui::FontMetrics GetFontMetrics(const ui::Font& font) override;
  int TextWidth(const ui::Font& font, std::string_view utf8) override;
  void DrawTextLine(Image& target, const Rect& clip, Point origin, std::string_view utf8,
                    const ui::Font& font, Argb colour) override;

  // Fixed metrics: a font of n tenths of a point is round(n * 96 / 720)
  // pixels high; ASCII characters are half that wide, others the full size.
  static int PixelSize(const ui::Font& font);

  // Test controls and observations.
  std::deque<ui::Event> events;  // taken in order by the loop functions; a null
                                 // window means the newest top-level one; kPaint
                                 // erases and paints, as a desktop's paint does
  // A quit is posted to the calling thread's loop and not yet taken.
  bool QuitPending() const { return ui::EventLoop::Current().QuitPending(); }
  std::vector<ui::Window*> focused;  // windows the loop gave the focus, in order
  Point pointerPosition;
  ui::Window* captured = nullptr;
  std::vector<FakeWindow*> windows;  // alive windows, in creation order
  std::vector<MessageBoxCall> messageBoxes;
  std::vector<TextCall> texts;
};

}  // namespace platform::fake
