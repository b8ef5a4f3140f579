// Enabled or greyed state of the main dialog's menu items. Any thread may
// change it (a run's end greys the stop command, on the run's thread); the
// menu bar listens and repaints later, so a change never waits for the
// user-interface thread.
#pragma once

#include <functional>
#include <mutex>
#include <set>

namespace app {

class MenuState {
 public:
  using Observer = std::function<void(int id, bool enabled)>;

  // Items are enabled unless greyed here.
  void EnableItem(int id, bool enabled);
  bool IsEnabled(int id) const;
  // The observer is called after each change, on the changing thread, with no lock held.
  void SetObserver(Observer observer);

 private:
  mutable std::mutex m_mtx;
  std::set<int> m_greyed;
  Observer m_observer;
};

}  // namespace app

extern app::MenuState g_menu;  // the main dialog's menu item states
