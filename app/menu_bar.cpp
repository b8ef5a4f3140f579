/*
 * Paints a strip of titles and runs each popup as a modal window of its own. A press on a title or
 * a keyboard request ends in Open, which repeats RunPopup while the arrow keys ask for another
 * popup, then hands the chosen id to the command handler. Popup turns mouse and key input into the
 * modal result: an item id, or 0 for none. The window pointers in m_targets are shared with the
 * threads that change the menu state; they are set once a window exists and cleared under the lock
 * before it is destroyed.
 */
#include "app/menu_bar.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/dialog_keys.h"
#include "platform/platform.h"

namespace app {

namespace {

constexpr platform::Argb kBarColour = 0xFFFFFFFF;
constexpr platform::Argb kOpenTitleColour = 0xFFCCE8FF;
constexpr platform::Argb kPopupColour = 0xFFF2F2F2;
constexpr platform::Argb kPopupBorder = 0xFFCCCCCC;
constexpr platform::Argb kHoverColour = 0xFF91C9F7;
constexpr platform::Argb kTextColour = 0xFF000000;
constexpr platform::Argb kGreyTextColour = 0xFF6D6D6D;
constexpr int kTitlePad = 7;       // left and right of a title's text
constexpr int kItemTextLeft = 28;  // room where a check mark would go
constexpr int kItemTextRight = 28;

int ItemHeight() {
  const ui::FontMetrics m = ui::GetFontMetrics(CMenuBar::MenuFont());
  return m.height + 8;
}

bool Contains(const platform::Rect& r, platform::Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

// One open popup: its items, the hovered or highlighted one, and the choice.
class CMenuBar::Popup : public ui::WindowHandler {
 public:
  // Keeps references to the menu, its popup and the state, so these must outlive the handler.
  // `at.popup` must be a valid index; Open checks the one it is given.
  Popup(const std::vector<res::MenuPopup>& menu, MenuCursor at, app::MenuState& state)
      : m_menu(menu), m_index(at.popup), m_popup(menu[at.popup]), m_state(state), m_hover(at.item) {}

  // Where the keys asked to go on (Left, Right): the popup to show next.
  const std::optional<MenuCursor>& SwitchTo() const { return m_switchTo; }

  static platform::Size SizeFor(const res::MenuPopup& popup) {
    int width = 0;
    for (const res::MenuItem& item : popup.items) {
      width = std::max(width, ui::TextWidth(MenuFont(), item.text));
    }
    // The height matches ItemRect, with 2 pixels above and 2 below the items: three items of 24
    // pixels give 3 * 24 + 4 = 76, with tops at 2, 26 and 50 and the last ending at 74.
    return {width + kItemTextLeft + kItemTextRight + 2,
            static_cast<int>(popup.items.size()) * ItemHeight() + 4};
  }

  // Takes the right edge from m_size, so the handlers that use it refresh m_size from the window
  // first.
  platform::Rect ItemRect(size_t i) const {
    const int top = 2 + static_cast<int>(i) * ItemHeight();
    return {2, top, m_size.width - 2, top + ItemHeight()};
  }

  int ItemAt(platform::Point p) const {
    for (size_t i = 0; i < m_popup.items.size(); ++i) {
      if (Contains(ItemRect(i), p)) return static_cast<int>(i);
    }
    return -1;
  }

  void OnPaint(ui::Window& w) override {
    m_size = w.ClientSize();
    ui::Canvas canvas(m_size);
    canvas.FillRect({0, 0, m_size.width, m_size.height}, kPopupColour);
    canvas.FrameRect({0, 0, m_size.width, m_size.height}, kPopupBorder);
    for (size_t i = 0; i < m_popup.items.size(); ++i) {
      const res::MenuItem& item = m_popup.items[i];
      const bool enabled = m_state.IsEnabled(item.id);
      const platform::Rect r = ItemRect(i);
      if (static_cast<int>(i) == m_hover && enabled) canvas.FillRect(r, kHoverColour);
      canvas.DrawText({r.left + kItemTextLeft, r.top, r.right, r.bottom}, item.text, MenuFont(),
                      enabled ? kTextColour : kGreyTextColour,
                      ui::kTextVCenter | ui::kTextSingleLine);
    }
    w.Present(canvas.image(), {0, 0});
  }
  bool OnEraseBackground(ui::Window&) override { return true; }

  void OnMouseMove(ui::Window& w, platform::Point p) override {
    m_size = w.ClientSize();
    const int hover = ItemAt(p);
    // Leaving the items gives -1, which also clears a highlight set by the keys.
    if (hover != m_hover) {
      m_hover = hover;
      w.Invalidate();
    }
  }
  // A press outside closes the popup; a release over an enabled item chooses
  // it (so press on the title, drag, release works too).
  void OnLeftDown(ui::Window& w, platform::Point p) override {
    m_size = w.ClientSize();
    // The mouse is captured while the popup runs, so presses elsewhere arrive here with points
    // outside the client area.
    if (!Contains({0, 0, m_size.width, m_size.height}, p)) ui::EndModal(w, 0);
  }
  void OnRightDown(ui::Window& w, platform::Point p) override { OnLeftDown(w, p); }
  void OnLeftUp(ui::Window& w, platform::Point p) override {
    m_size = w.ClientSize();
    const int i = ItemAt(p);
    // A release off the items leaves the popup open; otherwise letting go of the title that was
    // pressed to open it would close it again.
    if (i < 0) return;
    const int id = m_popup.items[static_cast<size_t>(i)].id;
    if (m_state.IsEnabled(id)) ui::EndModal(w, id);
  }
  void OnKeyDown(ui::Window& w, ui::Key key) override {
    const MenuStep step = MenuKey(m_menu, m_state, {m_index, m_hover}, key);
    switch (step.kind) {
      case MenuStep::Kind::kNone: break;
      case MenuStep::Kind::kHighlight:
        m_hover = step.cursor.item;
        w.Invalidate();
        break;
      case MenuStep::Kind::kSwitch:
        // A switch and a plain close both end with 0. m_switchTo tells them apart, so it is set
        // before the modal run ends.
        m_switchTo = step.cursor;
        ui::EndModal(w, 0);
        break;
      case MenuStep::Kind::kChoose: ui::EndModal(w, step.command); break;
      case MenuStep::Kind::kClose: ui::EndModal(w, 0); break;
    }
  }
  void OnClose(ui::Window& w) override { ui::EndModal(w, 0); }

 private:
  const std::vector<res::MenuPopup>& m_menu;
  size_t m_index;  // of m_popup in m_menu
  const res::MenuPopup& m_popup;
  app::MenuState& m_state;
  platform::Size m_size;
  int m_hover = -1;  // the item under the pointer or chosen by the keys; -1: none
  std::optional<MenuCursor> m_switchTo;
};

CMenuBar::CMenuBar(const std::vector<res::MenuPopup>& menu, app::MenuState& state,
                   CommandHandler onCommand)
    : m_menu(menu), m_state(state), m_onCommand(std::move(onCommand)) {}

CMenuBar::~CMenuBar() { Detach(); }

const ui::Font& CMenuBar::MenuFont() {
  static const ui::Font font{"微软雅黑", 90};
  return font;
}

int CMenuBar::Height() { return std::max(19, ui::GetFontMetrics(MenuFont()).height + 6); }

void CMenuBar::Attach(ui::Window& parent, int width) {
  m_window = ui::CreateChild(parent, {0, 0, width, Height()}, "", this);
  {
    std::lock_guard lock(m_targets->mtx);
    m_targets->bar = m_window.get();
  }
  // The lambda holds the shared block, not `this`, so a late call on a worker does not touch a
  // destroyed bar. The lock stays held across Invalidate, so Detach cannot destroy the window
  // between the null check and the call.
  m_state.SetObserver([targets = m_targets](int, bool) {
    std::lock_guard lock(targets->mtx);
    if (targets->bar != nullptr) targets->bar->Invalidate();
    if (targets->popup != nullptr) targets->popup->Invalidate();
  });
  std::string line = "menu bar: height " + std::to_string(Height());
  const std::vector<platform::Rect> titles = TitleRects();
  for (size_t i = 0; i < titles.size(); ++i) {
    line += ", " + std::string(m_menu[i].text) + " " + std::to_string(titles[i].left) + "-" +
            std::to_string(titles[i].right);
  }
  platform::Sys().DebugOutput(line);
}

void CMenuBar::Detach() {
  // Removing the observer does not stop a call already under way on another thread, so the
  // pointers are also cleared under the lock before the window goes. On a second call they are
  // null already and the reset does nothing.
  m_state.SetObserver(nullptr);
  {
    std::lock_guard lock(m_targets->mtx);
    m_targets->bar = nullptr;
    m_targets->popup = nullptr;
  }
  m_window.reset();
}

std::vector<platform::Rect> CMenuBar::TitleRects() const {
  std::vector<platform::Rect> rects;
  int x = 0;
  for (const res::MenuPopup& popup : m_menu) {
    // Titles sit edge to edge in menu order: text widths of 30 and 40 give 0-44 and 44-98, so a
    // point falls in one title at most.
    const int w = ui::TextWidth(MenuFont(), popup.text) + 2 * kTitlePad;
    rects.push_back({x, 0, x + w, Height()});
    x += w;
  }
  return rects;
}

void CMenuBar::OnPaint(ui::Window& w) {
  const platform::Size size = w.ClientSize();
  ui::Canvas canvas(size);
  canvas.FillRect({0, 0, size.width, size.height}, kBarColour);
  const std::vector<platform::Rect> titles = TitleRects();
  for (size_t i = 0; i < m_menu.size(); ++i) {
    if (static_cast<int>(i) == m_openIndex) canvas.FillRect(titles[i], kOpenTitleColour);
    canvas.DrawText(titles[i], m_menu[i].text, MenuFont(), kTextColour,
                    ui::kTextCenter | ui::kTextVCenter | ui::kTextSingleLine);
  }
  w.Present(canvas.image(), {0, 0});
}

bool CMenuBar::OnEraseBackground(ui::Window&) { return true; }

void CMenuBar::OnLeftDown(ui::Window&, platform::Point p) {
  const std::vector<platform::Rect> titles = TitleRects();
  for (size_t i = 0; i < titles.size(); ++i) {
    if (Contains(titles[i], p)) {
      OpenPopup(i);
      return;
    }
  }
}

void CMenuBar::OpenPopup(size_t index) { Open({index, -1}); }

void CMenuBar::OpenByKeyboard() {
  if (!m_menu.empty()) Open({0, FirstEnabledItem(m_menu[0], m_state)});
}

void CMenuBar::Open(MenuCursor at) {
  if (at.popup >= m_menu.size() || !m_window) return;
  std::optional<MenuCursor> next = at;
  int chosen = 0;
  // Left and Right go from popup to popup until one ends the menu.
  while (next && m_window) {
    at = *next;
    // RunPopup replaces `next`, and an empty one ends the loop. `at` keeps the popup shown last,
    // where the chosen id is then looked up.
    chosen = RunPopup(at, next);
  }
  // The command runs after the popup is gone, as with a native menu.
  for (const res::MenuItem& item : m_menu[at.popup].items) {
    // A cancelled menu leaves 0, which runs nothing as long as no item has the id 0.
    if (item.id == chosen && m_onCommand) m_onCommand(chosen);
  }
}

int CMenuBar::RunPopup(MenuCursor at, std::optional<MenuCursor>& next) {
  const size_t index = at.popup;
  ui::Window* parent = m_window->Parent();
  const platform::Rect title = TitleRects()[index];
  const platform::Rect parentBounds = parent->Bounds();
  const platform::Rect bar = m_window->Bounds();
  const platform::Size size = Popup::SizeFor(m_menu[index]);
  ui::WindowSpec params;
  params.caption = false;
  params.topmost = true;
  params.owner = parent;
  // Adds the offsets of parent, bar and title: a parent at 100,50, a bar bottom of 24 and a title
  // left of 44 put the popup at 144,74.
  params.bounds = {parentBounds.left + bar.left + title.left, parentBounds.top + bar.bottom,
                   parentBounds.left + bar.left + title.left + size.width,
                   parentBounds.top + bar.bottom + size.height};
  platform::Sys().DebugOutput("menu popup " + std::string(m_menu[index].text) + ": " +
                              std::to_string(params.bounds.left) + "," +
                              std::to_string(params.bounds.top) + " " + std::to_string(size.width) +
                              "x" + std::to_string(size.height) + ", item height " +
                              std::to_string(ItemHeight()) + ", first item at y 2");
  // Declared before the window that points to it, so it outlives that window; SwitchTo is read
  // after the window is gone.
  Popup handler(m_menu, at, m_state);
  std::unique_ptr<ui::Window> popup = ui::CreateTopLevel(params, &handler);
  {
    std::lock_guard lock(m_targets->mtx);
    m_targets->popup = popup.get();
  }
  m_openIndex = static_cast<int>(index);
  m_window->Invalidate();
  popup->Show(true);
  popup->CaptureMouse();
  const int chosen = ui::RunModal(*popup);
  popup->ReleaseMouse();
  {
    // Cleared before the window is destroyed, so an observer on another thread cannot repaint a
    // dead popup.
    std::lock_guard lock(m_targets->mtx);
    m_targets->popup = nullptr;
  }
  popup.reset();
  m_openIndex = -1;
  // The bar may have been detached while the modal loop ran.
  if (m_window) m_window->Invalidate();
  next = handler.SwitchTo();
  return chosen;
}

}  // namespace app
