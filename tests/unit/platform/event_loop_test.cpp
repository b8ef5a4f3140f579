// The window layer's event loop on the fake desktop: the same loop the X11
// and Win32 backends run, so what a modal run lets through is tested here.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_ui.h"
#include "platform/ui.h"

namespace {

using platform::Point;
using ui::EventType;

// Writes every call into a shared log as "name what".
class Recorder : public ui::WindowHandler {
 public:
  Recorder(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
  void OnLeftDown(ui::Window& w, Point) override { Note("down", w); }
  void OnKeyDown(ui::Window& w, ui::Key key) override {
    Note(key == ui::Key::kEnter ? "enter" : "key", w);
    if (onKey) onKey(w, key);
  }
  void OnClose(ui::Window& w) override { Note("close", w); }
  bool OnSetCursor(ui::Window& w, ui::Window&, int) override {
    Note("cursor", w);
    return claimsCursor;
  }
  std::function<void(ui::Window&, ui::Key)> onKey;
  bool claimsCursor = false;

 private:
  void Note(const char* what, ui::Window&) { m_log.push_back(m_name + " " + what); }
  std::string m_name;
  std::vector<std::string>& m_log;
};

class EventLoop : public ::testing::Test {
 protected:
  EventLoop() { ui::InstallBackend(&fake); }
  ~EventLoop() override { ui::InstallBackend(nullptr); }

  std::unique_ptr<ui::Window> Top(Recorder& h, ui::Window* owner = nullptr) {
    ui::WindowSpec params;
    params.bounds = {0, 0, 200, 100};
    params.owner = owner;
    return ui::CreateTopLevel(params, &h);
  }
  void Push(ui::Window& w, EventType type, ui::Key key = ui::Key::kOther) {
    fake.events.push_back({type, &w, {5, 5}, key});
  }

  platform::fake::FakeUi fake;
  std::vector<std::string> log;
};

TEST_F(EventLoop, AModalBoxKeepsTheInputOfTheWindowsItBlocks) {
  Recorder mainH("main", log), childH("child", log), boxH("box", log), buttonH("button", log),
      popupH("popup", log), otherH("other", log);
  auto main = Top(mainH);
  auto child = ui::CreateChild(*main, {0, 0, 50, 20}, "", &childH);
  auto box = Top(boxH, main.get());
  auto button = ui::CreateChild(*box, {0, 0, 50, 20}, "", &buttonH);
  auto popup = Top(popupH, box.get());  // a window the box owns stays usable
  auto other = Top(otherH);
  boxH.onKey = [](ui::Window& w, ui::Key key) {
    if (key == ui::Key::kEnter) ui::EndModal(w, ui::kResultOk);
  };
  main->Show(true);

  Push(*main, EventType::kLeftDown);  // held back; the focus goes back to the box
  Push(*main, EventType::kClose);     // held back
  Push(*child, EventType::kKeyDown);  // typed at the blocked dialog: the box's key
  Push(*button, EventType::kLeftDown);
  Push(*popup, EventType::kLeftDown);
  Push(*other, EventType::kRightDown);                // held back, and the focus goes back
  Push(*main, EventType::kKeyDown, ui::Key::kEnter);  // the box's Enter ends it
  Push(*main, EventType::kLeftDown);                  // after the run: the dialog's own again
  EXPECT_EQ(ui::RunModal(*box), ui::kResultOk);
  EXPECT_FALSE(box->IsVisible()) << "hidden when its run ends";
  EXPECT_EQ(fake.focused, (std::vector<ui::Window*>{box.get(), box.get(), box.get()}))
      << "given when the run starts and on each press on a blocked window";
  EXPECT_EQ(log, (std::vector<std::string>{"box key", "button down", "popup down", "box enter"}));

  log.clear();
  ui::PumpMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"main down"}));

  // A window holding the mouse capture takes its events whatever runs modally.
  log.clear();
  other->CaptureMouse();
  Push(*other, EventType::kLeftDown);
  Push(*main, EventType::kLeftDown);
  EXPECT_EQ(ui::RunModal(*box), ui::kResultCancel) << "the script ran out";
  EXPECT_EQ(log, (std::vector<std::string>{"other down"}));
}

// A window manager that hands the focus back to the dialog each time the
// box takes it: the box asks for it a bounded number of times, not forever.
TEST_F(EventLoop, TheFocusHandBackToTheBoxIsBounded) {
  Recorder mainH("main", log), boxH("box", log);
  auto main = Top(mainH);
  auto box = Top(boxH, main.get());
  main->Show(true);
  boxH.onKey = [&](ui::Window& w, ui::Key) {
    for (int i = 0; i < 100; ++i) ui::EventLoop::Current().FocusArrived(*main);
    ui::EndModal(w, ui::kResultOk);
  };
  Push(*box, EventType::kKeyDown);
  EXPECT_EQ(ui::RunModal(*box), ui::kResultOk);
  EXPECT_EQ(fake.focused.size(), 1u + ui::EventLoop::kFocusHandBacksPerSecond)
      << "once when the run starts, then the bound";
  for (ui::Window* w : fake.focused) EXPECT_EQ(w, box.get());
}

TEST_F(EventLoop, AQuitOrADestroyedWindowEndsOnlyTheInnermostRun) {
  Recorder mainH("main", log), boxH("box", log);
  auto main = Top(mainH);
  std::unique_ptr<ui::Window> box = Top(boxH, main.get());
  std::vector<int> inner;
  mainH.onKey = [&](ui::Window& w, ui::Key key) {
    if (key == ui::Key::kEnter) {
      ui::EndModal(w, ui::kResultOk);
    } else if (box != nullptr) {
      inner.push_back(ui::RunModal(*box));
    }
  };
  boxH.onKey = [&](ui::Window&, ui::Key key) {
    if (key == ui::Key::kEnter) ui::PostQuit();
    if (key == ui::Key::kEscape) box.reset();
  };
  Push(*main, EventType::kKeyDown);  // opens the box
  fake.events.push_back(
      {EventType::kKeyDown, nullptr, {}, ui::Key::kEnter});  // quit: the box's run ends
  Push(*main, EventType::kKeyDown);                          // the box again
  fake.events.push_back({EventType::kKeyDown, nullptr, {}, ui::Key::kEscape});  // the box destroyed
  Push(*main, EventType::kKeyDown, ui::Key::kEnter);  // the dialog's own end
  EXPECT_EQ(ui::RunModal(*main), ui::kResultOk);
  EXPECT_EQ(inner, (std::vector<int>{ui::kResultCancel, ui::kResultCancel}));
  EXPECT_EQ(box, nullptr);
  EXPECT_FALSE(fake.QuitPending()) << "the quit was taken by the run it ended";
}

TEST_F(EventLoop, ThePointerShapeIsAskedOfTheTopLevelWindowFirst) {
  Recorder mainH("main", log), childH("child", log), boxH("box", log);
  auto main = Top(mainH);
  auto child = ui::CreateChild(*main, {0, 0, 50, 20}, "", &childH);
  auto& fakeChild = static_cast<platform::fake::FakeWindow&>(*child);
  struct Case {
    bool mainClaims, childClaims;
    std::vector<std::string> asked;
    ui::Pointer shown;  // what the area shows when no handler set a shape
  } cases[] = {
      {true, true, {"main cursor"}, ui::Pointer::kSizeAll},
      {false, true, {"main cursor", "child cursor"}, ui::Pointer::kSizeAll},
      {false, false, {"main cursor", "child cursor"}, ui::Pointer::kArrow},
  };
  for (const Case& c : cases) {
    log.clear();
    fakeChild.pointer = ui::Pointer::kSizeAll;
    mainH.claimsCursor = c.mainClaims;
    childH.claimsCursor = c.childClaims;
    Push(*child, EventType::kSetCursor);
    ui::PumpMessages();
    EXPECT_EQ(log, c.asked);
    EXPECT_EQ(fakeChild.pointer, c.shown);
  }

  // Nobody is asked while a window holds the mouse capture; a window a modal
  // run blocks shows the arrow.
  log.clear();
  main->CaptureMouse();
  Push(*child, EventType::kSetCursor);
  ui::PumpMessages();
  main->ReleaseMouse();
  auto box = Top(boxH, main.get());
  fakeChild.pointer = ui::Pointer::kSizeAll;
  Push(*child, EventType::kSetCursor);
  ui::RunModal(*box);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(fakeChild.pointer, ui::Pointer::kArrow);
}

}  // namespace
