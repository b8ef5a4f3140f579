/*
 * Works out keyboard moves as index arithmetic over lists, leaving the caller to carry them out.
 * MenuKey turns a cursor and a key into a MenuStep and changes nothing itself; its vertical moves
 * and the first highlight of a newly shown popup share one wrapping search. Greyed state is read
 * afresh on each call, because another thread may change it between keys.
 */
#include "app/dialog_keys.h"

#include <algorithm>

namespace app {

namespace {

// `i` taken round into [0, n).
int Wrap(int i, int n) { return ((i % n) + n) % n; }

// The enabled item `direction` (+1 down, -1 up) steps from `from` (-1:
// from outside the list), wrapping; -1 when every item is greyed.
int NextEnabledItem(const res::MenuPopup& popup, const MenuState& state, int from, int direction) {
  const int n = static_cast<int>(popup.items.size());
  for (int step = 1; step <= n; ++step) {
    // Steps 1 to n visit each item once, `from` itself last, so a sole enabled item is found
    // again. With n = 4, going up from 0 gives Wrap(-1, 4) = 3; from -1, going up starts at 4 - 1
    // = 3 and going down at 0.
    const int i = from < 0 ? (direction > 0 ? step - 1 : n - step) : Wrap(from + direction * step, n);
    if (state.IsEnabled(popup.items[static_cast<size_t>(i)].id)) return i;
  }
  return -1;
}

}  // namespace

int NextFocus(std::span<const int> order, const std::function<bool(int id)>& focusable, int current,
              bool backwards) {
  const int n = static_cast<int>(order.size());
  const auto found = std::find(order.begin(), order.end(), current);
  // A control outside the order starts one place beyond the end, so the first step lands on index
  // 0 forwards or n - 1 backwards.
  const int at = found != order.end() ? static_cast<int>(found - order.begin()) : backwards ? n : -1;
  for (int step = 1; step <= n; ++step) {
    const int id = order[static_cast<size_t>(Wrap(at + (backwards ? -step : step), n))];
    if (focusable(id)) return id;
  }
  return current;
}

int FirstEnabledItem(const res::MenuPopup& popup, const MenuState& state) {
  return NextEnabledItem(popup, state, -1, +1);
}

MenuStep MenuKey(const std::vector<res::MenuPopup>& menu, const MenuState& state,
                 MenuCursor cursor, ui::Key key) {
  MenuStep step;
  step.cursor = cursor;
  if (cursor.popup >= menu.size()) return step;
  const res::MenuPopup& popup = menu[cursor.popup];
  switch (key) {
    case ui::Key::kUp:
    case ui::Key::kDown: {
      const int item = NextEnabledItem(popup, state, cursor.item, key == ui::Key::kDown ? 1 : -1);
      if (item >= 0) {
        step.kind = MenuStep::Kind::kHighlight;
        step.cursor.item = item;
      }
      break;
    }
    case ui::Key::kLeft:
    case ui::Key::kRight: {
      const int n = static_cast<int>(menu.size());
      if (n < 2) break;
      const int to = Wrap(static_cast<int>(cursor.popup) + (key == ui::Key::kRight ? 1 : -1), n);
      step.kind = MenuStep::Kind::kSwitch;
      step.cursor = {static_cast<size_t>(to), FirstEnabledItem(menu[static_cast<size_t>(to)], state)};
      break;
    }
    case ui::Key::kEnter:
      // With nothing highlighted, or a greyed item, the step stays kNone and the menu remains
      // open.
      if (cursor.item >= 0 && cursor.item < static_cast<int>(popup.items.size())) {
        const int id = popup.items[static_cast<size_t>(cursor.item)].id;
        if (state.IsEnabled(id)) {
          step.kind = MenuStep::Kind::kChoose;
          step.command = id;
        }
      }
      break;
    case ui::Key::kEscape:
    case ui::Key::kF10:
    case ui::Key::kAlt: step.kind = MenuStep::Kind::kClose; break;
    default: break;
  }
  return step;
}

}  // namespace app
