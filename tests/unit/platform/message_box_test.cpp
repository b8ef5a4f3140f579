// The message box drawn from our own windows (the X11 one), on the fake
// desktop: which keys end it.
#include <gtest/gtest.h>

#include "platform/desktop.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_ui.h"
#include "platform/ui.h"

namespace {

using ui::EventType;
using ui::Key;

// Enter, Space (on its single OK button, which has the focus) and Escape
// end the box; other keys leave it open. A box that ended at the key leaves
// the next queued event unread; one that stayed open reads the queue dry.
TEST(DrawnMessageBox, EnterSpaceAndEscapeEndItOtherKeysDoNot) {
  struct Case {
    const char* name;
    Key key;
    bool ends;
  } cases[] = {
      {"Enter", Key::kEnter, true}, {"Space", Key::kSpace, true}, {"Escape", Key::kEscape, true},
      {"Tab", Key::kTab, false},    {"F10", Key::kF10, false},    {"another key", Key::kOther, false},
  };
  for (const Case& c : cases) {
    platform::fake::FakeServices services;
    platform::fake::FakeUi fake;
    platform::ScopedDesktop installed{&services, &fake};
    // A null window is the newest top-level one: the box, once it is made.
    fake.events.push_back({EventType::kKeyDown, nullptr, {}, c.key});
    fake.events.push_back({EventType::kKeyDown, nullptr, {}, Key::kOther});
    ui::ShowDrawnMessageBox(nullptr, "保存失败\n第二行", "lorimet");
    EXPECT_EQ(fake.events.size(), c.ends ? 1u : 0u) << c.name;
    EXPECT_TRUE(fake.windows.empty()) << c.name << ": the box and its button are gone";
  }
}

}  // namespace
