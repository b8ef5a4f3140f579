/*
 * Checks the dialog's keyboard navigation by calling its functions directly, without creating a
 * window. NextFocus is given a button order, a visibility predicate and the current id; MenuKey is
 * given the menu, its enabled state, a cursor and a key, and hands back a step to compare. The
 * menu test keeps one MenuState throughout and greys a further item after its table, so the
 * closing checks must stay last.
 */
#include "app/dialog_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/res/resources.h"

namespace {

using app::MenuCursor;
using app::MenuStep;
using Kind = app::MenuStep::Kind;
using ui::Key;

// Dialog 102's template order; 1007 is hidden.
constexpr int kOrder[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1010, 1011};

TEST(DialogKeys, TabOrderFollowsTheTemplatePassingOverHiddenButtons) {
  const auto shown = [](int id) { return id != 1007; };
  struct Case {
    int current;
    bool backwards;
    int expected;
  } cases[] = {
      {1000, false, 1001}, {1006, false, 1010}, {1011, false, 1000},  // 1007 passed over, wrap
      {1000, true, 1011},  {1010, true, 1006},  {1001, true, 1000},
      {0, false, 1000},    {0, true, 1011},  // no focus yet
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::NextFocus(kOrder, shown, c.current, c.backwards), c.expected)
        << c.current << (c.backwards ? " back" : " forward");
  }
  // Nine presses of Tab go round the nine visible buttons once.
  std::set<int> seen;
  // Each result is the next starting point, so 1000 enters the set only when the ninth press wraps
  // back to it. A cycle that skipped a button would repeat an id and leave fewer than nine in the
  // set.
  int focus = 1000;
  for (int i = 0; i < 9; ++i) seen.insert(focus = app::NextFocus(kOrder, shown, focus, false));
  EXPECT_EQ(seen.size(), 9u);
  EXPECT_EQ(focus, 1000);
  // Nothing can take the focus: it stays.
  EXPECT_EQ(app::NextFocus(kOrder, [](int) { return false; }, 1004, false), 1004);
  // With an empty order the current id comes back unchanged, even though the predicate would
  // accept 0.
  EXPECT_EQ(app::NextFocus({}, shown, 0, false), 0);
}

// Menu 154 as it stands at start-up: 功能 {停止或生成 (greyed), 删图后生成gif4},
// 帮助 {关于, 使用说明}.
TEST(DialogKeys, MenuKeysMoveSwitchChooseAndCloseSkippingGreyedItems) {
  const std::vector<res::MenuPopup>& menu = res::MainMenu();
  // Fatal, because the cases and the checks after them index both popups.
  ASSERT_EQ(menu.size(), 2u);
  app::MenuState state;
  // Leaves {0, 1} as the only choosable item of the first popup, so Down from it wraps past {0, 0}
  // and lands where it began.
  state.EnableItem(kCmdStopOrGenerate, false);
  struct Case {
    const char* what;
    // Popup index, then item index; -1 means that no item is highlighted.
    MenuCursor at;
    Key key;
    Kind kind;
    MenuCursor after;
    // Rows that leave this out also check that moving, switching or closing issues no command.
    int command = 0;
  } cases[] = {
      {"down from none: the first enabled", {0, -1}, Key::kDown, Kind::kHighlight, {0, 1}},
      {"down wraps past the greyed one", {0, 1}, Key::kDown, Kind::kHighlight, {0, 1}},
      {"up from none: the last enabled", {0, -1}, Key::kUp, Kind::kHighlight, {0, 1}},
      {"down from a greyed hover", {0, 0}, Key::kDown, Kind::kHighlight, {0, 1}},
      {"down", {1, 0}, Key::kDown, Kind::kHighlight, {1, 1}},
      {"down wraps", {1, 1}, Key::kDown, Kind::kHighlight, {1, 0}},
      {"up wraps", {1, 0}, Key::kUp, Kind::kHighlight, {1, 1}},
      {"right: 帮助 at its first item", {0, 1}, Key::kRight, Kind::kSwitch, {1, 0}},
      {"right wraps: 功能 at its first enabled", {1, 1}, Key::kRight, Kind::kSwitch, {0, 1}},
      {"left wraps", {0, -1}, Key::kLeft, Kind::kSwitch, {1, 0}},
      {"enter chooses", {1, 1}, Key::kEnter, Kind::kChoose, {1, 1}, kCmdUsage},
      {"enter on an enabled 功能 item", {0, 1}, Key::kEnter, Kind::kChoose, {0, 1}, kCmdSpecialGif},
      {"enter on a greyed item", {0, 0}, Key::kEnter, Kind::kNone, {0, 0}},
      {"enter with nothing highlighted", {1, -1}, Key::kEnter, Kind::kNone, {1, -1}},
      {"escape", {1, 1}, Key::kEscape, Kind::kClose, {1, 1}},
      {"F10 again", {0, 1}, Key::kF10, Kind::kClose, {0, 1}},
      {"a lone Alt", {0, 1}, Key::kAlt, Kind::kClose, {0, 1}},
      {"tab means nothing", {1, 0}, Key::kTab, Kind::kNone, {1, 0}},
      {"space means nothing", {1, 0}, Key::kSpace, Kind::kNone, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MenuStep step = app::MenuKey(menu, state, c.at, c.key);
    EXPECT_EQ(step.kind, c.kind);
    // In the kNone and kClose rows the cursor must come back exactly as it was passed in.
    EXPECT_EQ(step.cursor, c.after);
    EXPECT_EQ(step.command, c.command);
  }

  // Every item of 功能 greyed: Up and Down find nothing, Right lands on none.
  state.EnableItem(kCmdSpecialGif, false);
  EXPECT_EQ(app::FirstEnabledItem(menu[0], state), -1);
  EXPECT_EQ(app::MenuKey(menu, state, {0, -1}, Key::kDown).kind, Kind::kNone);
  EXPECT_EQ(app::MenuKey(menu, state, {0, -1}, Key::kUp).kind, Kind::kNone);
  // Right from the last popup wraps to popup 0 even though nothing there can be chosen, so the
  // item index becomes -1.
  const MenuStep right = app::MenuKey(menu, state, {1, 0}, Key::kRight);
  EXPECT_EQ(right.kind, Kind::kSwitch);
  EXPECT_EQ(right.cursor, (MenuCursor{0, -1}));
}

}  // namespace
