// The modal message box built from our own windows. Lines are never
// wrapped: each text line stays one line, as the tool's messages are laid
// out by hand.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/platform.h"

namespace ui {

namespace {

// The same font measures the lines in ShowDrawnMessageBox and draws them in Box, so the computed
// width fits the text.
const Font kBoxFont{"微软雅黑", 90};
constexpr int kPad = 12;  // around the text
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kStripPad = 11;  // around the button in the strip
constexpr Argb kWhite = 0xFFFFFFFF;
constexpr Argb kStrip = 0xFFF0F0F0;
constexpr Argb kBlack = 0xFF000000;

// Draws the button and ends the box's modal run on a click. It holds the address of the caller's
// window pointer, not the window itself, because this handler is built before the box window
// exists; the pointer is null until then.
class OkButton : public WindowHandler {
 public:
  explicit OkButton(Window** box) : m_box(box) {}
  void OnPaint(Window& w) override {
    Canvas canvas(w.ClientSize());
    const Rect r{0, 0, w.ClientSize().width, w.ClientSize().height};
    canvas.FillRect(r, m_pressed ? 0xFFCCE4F7 : 0xFFE1E1E1);
    canvas.FrameRect(r, 0xFF0078D7);
    canvas.DrawText(r, w.Title(), kBoxFont, kBlack, kTextCenter | kTextVCenter | kTextSingleLine);
    w.Present(canvas.image(), {0, 0});
  }
  // OnPaint covers the whole client area, so a background fill first would only add work and
  // flicker.
  bool OnEraseBackground(Window&) override { return true; }
  void OnLeftDown(Window& w, Point) override {
    m_pressed = true;
    w.Invalidate();
  }
  void OnLeftUp(Window& w, Point p) override {
    // A click counts only when the press began on this button and the release is still over it.
    // Right and bottom edges are exclusive: on an 88 pixel wide button, x = 87 is inside and 88 is
    // not.
    const bool inside = m_pressed && p.x >= 0 && p.y >= 0 && p.x < w.ClientSize().width &&
                        p.y < w.ClientSize().height;
    m_pressed = false;
    w.Invalidate();
    if (inside && *m_box != nullptr) EndModal(**m_box, kResultOk);
  }

 private:
  Window** m_box;
  bool m_pressed = false;
};

// Paints the white text area above stripTop and the grey strip below it, where the child button
// sits. Both measures come from ShowDrawnMessageBox, so the painting agrees with the window size
// computed there.
class Box : public WindowHandler {
 public:
  Box(std::vector<std::string> lines, int lineHeight, int stripTop)
      : m_lines(std::move(lines)), m_lineHeight(lineHeight), m_stripTop(stripTop) {}
  bool OnEraseBackground(Window&) override { return true; }
  void OnPaint(Window& w) override {
    const Size s = w.ClientSize();
    Canvas canvas(s);
    canvas.FillRect({0, 0, s.width, m_stripTop}, kWhite);
    canvas.FillRect({0, m_stripTop, s.width, s.height}, kStrip);
    for (size_t i = 0; i < m_lines.size(); ++i) {
      const int top = kPad + static_cast<int>(i) * m_lineHeight;
      canvas.DrawText({kPad, top, s.width - kPad, top + m_lineHeight}, m_lines[i], kBoxFont, kBlack,
                      kTextSingleLine);
    }
    w.Present(canvas.image(), {0, 0});
  }
  // The single OK button has the focus, so Space presses it, as Enter does.
  void OnKeyDown(Window& w, Key key) override {
    // Either result closes the box; ShowDrawnMessageBox drops RunModal's return value, so callers
    // cannot tell the two apart.
    if (key == Key::kEnter || key == Key::kSpace) EndModal(w, kResultOk);
    if (key == Key::kEscape) EndModal(w, kResultCancel);
  }

 private:
  std::vector<std::string> m_lines;
  int m_lineHeight;
  int m_stripTop;
};

}  // namespace

void ShowDrawnMessageBox(Window* owner, std::string_view text, std::string_view caption) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    // Splits at each line feed: "a\nb\n" gives "a", "b" and "", and the last is dropped below. An
    // empty text still gives one empty line, so the box keeps the height of one.
    lines.emplace_back(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // A text that ends with a line break shows no empty last line.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();

  const FontMetrics m = GetFontMetrics(kBoxFont);
  const int lineHeight = m.height + m.externalLeading;
  int textWidth = 0;
  for (const std::string& line : lines) textWidth = std::max(textWidth, TextWidth(kBoxFont, line));
  const Size screen = platform::Sys().PrimaryScreenSize();
  // At least 88 + 22 + 120 = 230 pixels, however short the text, and at most the screen width; a
  // line longer than that is cut off at the right padding.
  const int width =
      std::min(std::max(textWidth + 2 * kPad, kButtonWidth + 2 * kStripPad + 120), screen.width);
  // With two lines of 16 pixels the strip starts at 24 + 32 = 56 and the height is 56 + 26 + 22 =
  // 104.
  const int stripTop = 2 * kPad + static_cast<int>(lines.size()) * lineHeight;
  const int height = stripTop + kButtonHeight + 2 * kStripPad;

  Rect centreOn{0, 0, screen.width, screen.height};
  if (owner != nullptr && owner->IsVisible()) centreOn = owner->Bounds();
  // Centres, then pushes the box back onto the screen: width 230 over an owner spanning 700 to 900
  // gives 685, which an 800 pixel screen limits to 570. The inner max keeps clamp's upper bound
  // from falling below 0, as a box taller than the screen would make it.
  const int left = std::clamp(centreOn.left + (centreOn.Width() - width) / 2, 0,
                              std::max(0, screen.width - width));
  const int top = std::clamp(centreOn.top + (centreOn.Height() - height) / 2, 0,
                             std::max(0, screen.height - height));

  // Both handlers are declared before the windows that use them, so they are destroyed after them.
  Box box(std::move(lines), lineHeight, stripTop);
  Window* boxWindow = nullptr;
  OkButton ok(&boxWindow);
  WindowSpec params;
  params.title = std::string(caption);
  params.bounds = {left, top, left + width, top + height};
  params.topmost = true;  // the main dialog is topmost; its boxes must not hide behind it
  params.owner = owner;
  std::unique_ptr<Window> window = CreateTopLevel(params, &box);
  // Must be set before RunModal, or a click on the button would find null and close nothing.
  boxWindow = window.get();
  const Rect buttonRect{width - kStripPad - kButtonWidth, stripTop + kStripPad, width - kStripPad,
                        stripTop + kStripPad + kButtonHeight};
  std::unique_ptr<Window> button = CreateChild(*window, buttonRect, "确定", &ok);
  RunModal(*window);
  button.reset();
}

}  // namespace ui
