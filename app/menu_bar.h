// The main dialog's menu bar and its popups, drawn by us: a strip of popup
// titles at the top of the dialog, and for each a small borderless window
// listing its items. Items greyed in the shared menu state are drawn grey and
// cannot be chosen; any thread may grey them, the bar repaints later.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/dialog_keys.h"
#include "app/menu_state.h"
#include "app/res/resources.h"
#include "platform/ui.h"

namespace app {

class CMenuBar : public ui::WindowHandler {
 public:
  using CommandHandler = std::function<void(int id)>;

  CMenuBar(const std::vector<res::MenuPopup>& menu, app::MenuState& state,
           CommandHandler onCommand);
  ~CMenuBar() override;

  // Height of the bar in pixels, from the menu font.
  static int Height();
  static const ui::Font& MenuFont();

  // Creates the bar as a child area across the top of `parent`, `width` pixels
  // wide, and starts listening to the menu state.
  void Attach(ui::Window& parent, int width);
  // Stops listening and destroys the bar; safe to call twice.
  void Detach();
  ui::Window* window() const { return m_window.get(); }

  // Title rectangles in the bar's coordinates, one per popup.
  std::vector<platform::Rect> TitleRects() const;
  // Opens popup `index` under its title and runs it until an item is chosen
  // or the user clicks elsewhere; then carries out the chosen command.
  // Left and Right move on to the neighbouring popups meanwhile.
  void OpenPopup(size_t index);
  // The same from the keyboard (F10, a lone Alt): the first popup, with its
  // first enabled item highlighted.
  void OpenByKeyboard();

  void OnPaint(ui::Window& window) override;
  bool OnEraseBackground(ui::Window& window) override;
  void OnLeftDown(ui::Window& window, platform::Point client) override;

 private:
  class Popup;

  // Runs popups from `at` on until the menu ends; then the chosen command.
  void Open(MenuCursor at);
  // Shows one popup at `at` until it ends; returns the chosen command (0:
  // none) and sets `next` to the popup the keys moved on to, if any.
  int RunPopup(MenuCursor at, std::optional<MenuCursor>& next);

  // What other threads may repaint. Shared with the state observer, which
  // can still be running on a worker after the bar is gone; Detach empties it.
  struct RepaintTargets {
    std::mutex mtx;
    ui::Window* bar = nullptr;
    ui::Window* popup = nullptr;
  };

  const std::vector<res::MenuPopup>& m_menu;
  app::MenuState& m_state;
  CommandHandler m_onCommand;
  std::unique_ptr<ui::Window> m_window;
  int m_openIndex = -1;  // the popup shown now, or -1
  std::shared_ptr<RepaintTargets> m_targets = std::make_shared<RepaintTargets>();
};

}  // namespace app
