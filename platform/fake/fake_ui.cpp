/*
 * Plays a test's queue of events through the window layer's own loop and keeps the results as
 * plain data. FakeUi makes the windows and hands the loop a FakeEventSource, which pops FakeUi's
 * queue: paints and other non-input events are carried out at once, the rest go back to the loop.
 * Windows list themselves in FakeUi while they live, and that list resolves events queued without
 * a window. A paint hands the marked areas to the window's handler, and what it presents is copied
 * into the window's screen image.
 */
#include "platform/fake/fake_ui.h"

#include <algorithm>

namespace platform::fake {

namespace {

// Length in bytes of the UTF-8 sequence that starts with `lead`.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  // Stray continuation bytes and invalid leads count as one byte, so a loop stepping by this
  // length keeps advancing.
  return 1;
}

// The script of events as the loop's native queue.
class FakeEventSource : public ui::EventSource {
 public:
  explicit FakeEventSource(FakeUi& ui) : m_ui(ui) {}

  Taken Take(ui::Event& event, bool) override {
    if (m_ui.events.empty()) return Taken::kNone;
    event = m_ui.events.front();
    // Removed before dispatch, since a handler may run a nested modal loop that takes from the
    // same queue.
    m_ui.events.pop_front();
    if (event.window == nullptr) event.window = NewestTopLevel();
    switch (event.type) {
      case ui::EventType::kPaint:
        if (event.window != nullptr) static_cast<FakeWindow*>(event.window)->Paint();
        return Taken::kHandled;
      case ui::EventType::kEraseBackground:
      case ui::EventType::kSetCursor:
      case ui::EventType::kOther:
        ui::DispatchToHandler(event);  // not input: no modal run holds it back
        return Taken::kHandled;
      default: return Taken::kEvent;
    }
  }
  void PaintPending() override {}  // the fake paints at once
  void Focus(ui::Window& window) override { m_ui.focused.push_back(&window); }
  void ModalEnded(ui::Window& window, int result) override {
    auto& w = static_cast<FakeWindow&>(window);
    w.modalEnded = true;
    w.modalResult = result;
  }

 private:
  // Lets a test address a window (a popup, a box) that does not exist yet
  // when the event is queued.
  ui::Window* NewestTopLevel() const {
    for (auto it = m_ui.windows.rbegin(); it != m_ui.windows.rend(); ++it) {
      if ((*it)->Parent() == nullptr) return *it;
    }
    return nullptr;
  }

  FakeUi& m_ui;
};

}  // namespace

FakeWindow::FakeWindow(FakeUi* ui, FakeWindow* parent, const Rect& bounds, std::string title,
                       ui::WindowHandler* handler, bool visible)
    : screen(bounds.Width(), bounds.Height()),
      m_ui(ui),
      m_parent(parent),
      m_bounds(bounds),
      m_title(std::move(title)),
      m_handler(handler),
      m_visible(visible),
      m_loop(ui::EventLoop::Current()) {
  std::fill(screen.pixels.begin(), screen.pixels.end(), uint8_t{0xFF});
  m_ui->windows.push_back(this);
}

FakeWindow::~FakeWindow() {
  // A dead window must not stay reachable as the capture holder or as the target of events without
  // a window.
  if (m_ui->captured == this) m_ui->captured = nullptr;
  std::erase(m_ui->windows, this);
  m_loop.Forget(*this);
}

void FakeWindow::Update() { Paint(); }

void FakeWindow::Invalidate(const Rect& area) {
  // An empty area is not recorded: as the only entry it would turn a whole paint into a partial
  // one.
  if (!area.IsEmpty()) invalidatedAreas.push_back(area);
}

std::vector<Rect> FakeWindow::PaintAreas() const {
  // An empty list means a whole paint, or no paint running; both report the full client area.
  if (!m_paintAreas.empty()) return m_paintAreas;
  return {{0, 0, m_bounds.Width(), m_bounds.Height()}};
}

void FakeWindow::Paint() {
  const bool whole = m_dirtyAll || invalidatedAreas.empty();
  m_paintAreas = whole ? std::vector<Rect>{} : std::move(invalidatedAreas);
  // Marks are cleared before the handler runs, so an Invalidate from inside OnPaint survives for
  // the next paint.
  invalidatedAreas.clear();
  m_dirtyAll = false;
  if (m_handler != nullptr) {
    if (whole) m_handler->OnEraseBackground(*this);
    m_handler->OnPaint(*this);
  }
  m_paintAreas.clear();
}

void FakeWindow::Present(const Image& image, Point at, const Rect& area) {
  ++presents;
  if (screen.width != m_bounds.Width() || screen.height != m_bounds.Height()) {
    screen = Image(m_bounds.Width(), m_bounds.Height());
  }
  // Intersects the client area, the placed image and the given area. In a window 100 wide, an
  // image 50 wide at x 80 with an area ending at 90 fills columns 80 to 89 from image columns 0 to
  // 9.
  const int32_t top = std::max({0, at.y, area.top});
  const int32_t bottom = std::min({screen.height, at.y + image.height, area.bottom});
  const int32_t left = std::max({0, at.x, area.left});
  const int32_t right = std::min({screen.width, at.x + image.width, area.right});
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) {
      std::copy_n(image.At(x - at.x, y - at.y), 4, screen.At(x, y));
    }
  }
  // Without this test two negative spans would multiply to a positive count.
  if (left < right && top < bottom) presentedPixels += int64_t{right - left} * (bottom - top);
}

void FakeWindow::PostQuitToLoop() { m_loop.PostQuit(); }

void FakeWindow::CaptureMouse() { m_ui->captured = this; }
void FakeWindow::ReleaseMouse() {
  if (m_ui->captured == this) m_ui->captured = nullptr;
}
bool FakeWindow::HasCapture() const { return m_ui->captured == this; }

Point FakeWindow::ScreenToClient(Point p) const {
  // A child's bounds are relative to its parent, so each step up removes one offset: for a child
  // at x 131 in a window at x 500, screen x 640 becomes 9.
  for (const FakeWindow* w = this; w != nullptr; w = w->m_parent) {
    p.x -= w->m_bounds.left;
    p.y -= w->m_bounds.top;
  }
  return p;
}

std::unique_ptr<ui::Window> FakeUi::CreateTopLevel(const ui::WindowSpec& params,
                                                   ui::WindowHandler* handler) {
  auto w = std::make_unique<FakeWindow>(this, nullptr, params.bounds, params.title, handler,
                                        params.visible);
  w->topmost = params.topmost;
  w->caption = params.caption;
  w->icons = params.icons;
  w->owner = params.owner;
  return w;
}

std::unique_ptr<ui::Window> FakeUi::CreateChild(ui::Window& parent, const Rect& bounds,
                                                std::string_view text, ui::WindowHandler* handler) {
  return std::make_unique<FakeWindow>(this, static_cast<FakeWindow*>(&parent), bounds,
                                      std::string(text), handler, true);
}

std::unique_ptr<ui::EventSource> FakeUi::CreateEventSource(ui::EventLoop&) {
  return std::make_unique<FakeEventSource>(*this);
}

void FakeUi::ShowMessageBox(ui::Window* owner, std::string_view text, std::string_view caption) {
  messageBoxes.push_back({std::string(text), std::string(caption), owner});
}

// Adding 360, half the divisor, rounds to nearest: 95 tenths gives 9480 / 720, so 13.
int FakeUi::PixelSize(const ui::Font& font) { return (font.tenthsOfPoint * 96 + 360) / 720; }

ui::FontMetrics FakeUi::GetFontMetrics(const ui::Font& font) {
  const int px = PixelSize(font);
  return {px, px * 4 / 5, 0, px / 2};
}

// Must step and measure exactly as DrawTextLine does, or measured and drawn text disagree. At 12
// pixels "确定" is 24 wide and "OK" 12; control characters take no room.
int FakeUi::TextWidth(const ui::Font& font, std::string_view utf8) {
  const int px = PixelSize(font);
  int width = 0;
  for (size_t i = 0; i < utf8.size(); i += Utf8Length(static_cast<unsigned char>(utf8[i]))) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20) continue;
    width += c < 0x80 ? px / 2 : px;
  }
  return width;
}

void FakeUi::DrawTextLine(Image& target, const Rect& clip, Point origin, std::string_view utf8,
                          const ui::Font& font, Argb colour) {
  texts.push_back({std::string(utf8), clip, origin, font, colour});
  const int px = PixelSize(font);
  int x = origin.x;
  for (size_t i = 0; i < utf8.size(); i += Utf8Length(static_cast<unsigned char>(utf8[i]))) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20) continue;
    // At 12 pixels an ASCII character, a space included, advances 6 and fills 4 columns by 10
    // rows.
    const int w = c < 0x80 ? px / 2 : px;
    // The glyph box leaves one pixel free on each side, so neighbours stay apart.
    const Rect box{std::max(x + 1, clip.left), std::max(origin.y + 1, clip.top),
                   std::min(x + w - 1, clip.right), std::min(origin.y + px - 1, clip.bottom)};
    // The clip may reach past the target, so rows and columns are also held inside the image.
    for (int32_t y = std::max(box.top, 0); y < std::min(box.bottom, target.height); ++y) {
      for (int32_t xx = std::max(box.left, 0); xx < std::min(box.right, target.width); ++xx) {
        target.SetPixel(xx, y, image::Opaque(colour));
      }
    }
    x += w;
  }
}

}  // namespace platform::fake
