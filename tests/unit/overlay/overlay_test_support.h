// Shared pieces of the overlay tests: the fake window layer installed for the
// test, a window whose handler reports each event, and readable rectangles.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "platform/desktop.h"
#include "platform/fake/fake_ui.h"
#include "platform/ui.h"

namespace platform {
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
}  // namespace platform

namespace overlay::testing {

// Calls `onEvent` from each mouse and key handler, i.e. when the loop
// dispatches the event, before anyone else looks at it.
class ReportingHandler : public ui::WindowHandler {
 public:
  void OnMouseMove(ui::Window& w, platform::Point p) override {
    Report(w, ui::EventType::kMouseMove, p);
  }
  void OnLeftUp(ui::Window& w, platform::Point p) override { Report(w, ui::EventType::kLeftUp, p); }
  void OnRightDown(ui::Window& w, platform::Point p) override {
    Report(w, ui::EventType::kRightDown, p);
  }
  void OnKeyDown(ui::Window& w, ui::Key) override { Report(w, ui::EventType::kKeyDown, {}); }

  std::function<void(ui::Window&, ui::EventType, platform::Point)> onEvent;

 private:
  void Report(ui::Window& w, ui::EventType type, platform::Point p) {
    if (onEvent) onEvent(w, type, p);
  }
};

// The fake window layer, installed for one test.
class FakeUiTest : public ::testing::Test {
 protected:
  std::unique_ptr<ui::Window> MakeWindow(ui::WindowHandler* handler,
                                         platform::Rect bounds = {0, 0, 640, 480}) {
    ui::WindowSpec params;
    params.bounds = bounds;
    params.caption = false;
    return ui::CreateTopLevel(params, handler);
  }
  static platform::fake::FakeWindow& Fake(ui::Window& w) {
    return static_cast<platform::fake::FakeWindow&>(w);
  }
  void Push(ui::Window& w, ui::EventType type, platform::Point p = {},
            ui::Key key = ui::Key::kOther) {
    fake.events.push_back({type, &w, p, key});
  }

  platform::fake::FakeUi fake;
  platform::ScopedDesktop installedUi{nullptr, &fake};
};

}  // namespace overlay::testing
