// Tells a lone Alt from Alt held for a shortcut, for a desktop that reports
// key presses and releases but has no notion of its own of the menu key:
// Alt counts as ui::Key::kAlt at its release when no other key went down
// no mouse button was pressed and the focus stayed put (a window manager
// that takes Alt+F4 or Alt+Tab moves it) since it went down. A desktop that has
// such a notion (Win32's keyboard menu command) does not need this.
#pragma once

namespace ui {

class LoneAlt {
 public:
  // Every key press; `isAlt` for either Alt key.
  void Pressed(bool isAlt) { m_armed = isAlt; }
  // A mouse button pressed, or the focus moved: no lone Alt.
  void Interrupted() { m_armed = false; }
  // Every key release; true when it ends a lone Alt.
  bool Released(bool isAlt) {
    const bool lone = isAlt && m_armed;
    if (isAlt) m_armed = false;
    return lone;
  }

 private:
  bool m_armed = false;  // Alt is down and nothing else happened since
};

}  // namespace ui
