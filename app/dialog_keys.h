// The main dialog's keyboard rules, apart from any window: which button Tab
// and Shift+Tab give the focus to, and what a key does in an open popup of
// the menu bar. The dialog and the menu bar carry them out, the same on
// every desktop.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "app/menu_state.h"
#include "app/res/resources.h"
#include "platform/ui.h"

namespace app {

// The control after `current` in the tab order `order` among those that
// `focusable` lets take the focus (the visible ones), wrapping at either
// end; before it with `backwards` (Shift+Tab). A `current` outside the order
// starts before its first control (after its last going backwards).
// `current` itself when no control can take the focus.
int NextFocus(std::span<const int> order, const std::function<bool(int id)>& focusable, int current,
              bool backwards);

// Where the keyboard stands in the open menu: the popup shown and its
// highlighted item (-1: none).
struct MenuCursor {
  size_t popup = 0;
  int item = -1;
  bool operator==(const MenuCursor&) const = default;
};

// What a key does in the open menu.
struct MenuStep {
  enum class Kind {
    kNone,       // nothing: the key means nothing here
    kHighlight,  // highlight `cursor.item` in the same popup
    kSwitch,     // show popup `cursor.popup` instead, `cursor.item` highlighted
    kChoose,     // close the menu and carry out `command`
    kClose,      // close the menu
  };
  Kind kind = Kind::kNone;
  MenuCursor cursor;  // where the keyboard stands afterwards
  int command = 0;    // kChoose: the chosen item's id
};

// Up and Down highlight the enabled item above or below (from none: the
// last or the first), wrapping; greyed items are passed over. Left and
// Right show the popup before or after, wrapping, with its first enabled
// item highlighted. Enter chooses the highlighted item if it is enabled.
// Escape, F10 and a lone Alt close the menu.
MenuStep MenuKey(const std::vector<res::MenuPopup>& menu, const MenuState& state,
                 MenuCursor cursor, ui::Key key);

// The first enabled item of `popup`, or -1 when every item is greyed.
int FirstEnabledItem(const res::MenuPopup& popup, const MenuState& state);

}  // namespace app
