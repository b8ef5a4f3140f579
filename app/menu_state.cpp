/*
 * Keeps the greyed ids in a set behind a mutex; an id not in it is enabled.
 */
#include "app/menu_state.h"

app::MenuState g_menu;

namespace app {

void MenuState::EnableItem(int id, bool enabled) {
  Observer observer;
  {
    std::lock_guard lock(m_mtx);
    if (enabled) {
      m_greyed.erase(id);
    } else {
      m_greyed.insert(id);
    }
    // Copied so the call below runs unlocked; an observer calling IsEnabled would otherwise
    // deadlock.
    observer = m_observer;
  }
  if (observer) observer(id, enabled);
}

bool MenuState::IsEnabled(int id) const {
  std::lock_guard lock(m_mtx);
  return m_greyed.count(id) == 0;
}

void MenuState::SetObserver(Observer observer) {
  std::lock_guard lock(m_mtx);
  m_observer = std::move(observer);
}

}  // namespace app
