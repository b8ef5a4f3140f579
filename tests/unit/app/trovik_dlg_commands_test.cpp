// The capture commands and the overlay thread on the fake desktop: refusals,
// titles, faces, the mode state, the stop command, and a single image taken
// all the way through the overlay.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog_units.h"
#include "app/res/resources.h"
#include "app/screenshot_thread.h"
#include "app/trovik_dlg.h"
#include "capture/image_io.h"
#include "capture/worker.h"
#include "core/trace.h"
#include "overlay/my_tracker.h"
#include "tests/support/pixels.h"
#include "tests/unit/app/app_test_support.h"

using testsupport::SamePixels;

namespace {

namespace fs = std::filesystem;
using platform::Image;
using platform::Rect;
using platform::fake::FakeWindow;

constexpr const char* kSelectFirst = "注意,连续截图前,需要先单独截取一张";
constexpr const char* kBmpFirst = "需要先单独截取一张BMP";
constexpr const char* kBmpSequenceFirst = "特殊组合 GIF 前,需要先 连续BMP截图";
constexpr const char* kStopped = "已停止了 连续截图";
constexpr int kAllButtons[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1010, 1011};

std::vector<ui::Window*> g_overlayStarts;

// Holds a GIF assembly at its start while closed: a special GIF starts
// assembling at once, and what its command set is looked at first.
std::mutex g_gateMtx;
std::condition_variable g_gateCv;
bool g_gateOpen = true;
// A trace hook: holds the run at the start of its GIF assembly.
void WaitAtGate(const char* line) {
  if (std::strstr(line, "将要合并成gif") == nullptr) return;
  std::unique_lock lock(g_gateMtx);
  g_gateCv.wait(lock, [] { return g_gateOpen; });
}
void SetGate(bool open) {
  {
    std::lock_guard lock(g_gateMtx);
    g_gateOpen = open;
  }
  g_gateCv.notify_all();
}
bool RecordOverlayStart(ui::Window* mainWnd) {
  g_overlayStarts.push_back(mainWnd);
  return true;
}
bool FailOverlayStart(ui::Window*) { return false; }

// The overlay thread run on the test's thread, with the events the test
// queued for it once it exists (the command drains the queue before).
platform::fake::FakeUi* g_fakeUi = nullptr;
std::vector<ui::Event> g_overlayEvents;
// The same events for the overlay on a thread of its own, as the program runs it.
bool StartOverlayThreadWithEvents(ui::Window* mainWnd) {
  for (const ui::Event& e : g_overlayEvents) g_fakeUi->events.push_back(e);
  return StartScreenShotThread(mainWnd);
}
bool RunOverlayHere(ui::Window* mainWnd) {
  for (const ui::Event& e : g_overlayEvents) g_fakeUi->events.push_back(e);
  SccreenShot_Thread(mainWnd);
  return true;
}

class Commands : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    g_bOverlayOpen = false;
    g_overlayStarts.clear();
    g_overlayEvents.clear();
    g_fakeUi = &m_ui;
    m_services.screen = Image(320, 240);
    for (int32_t y = 0; y < 240; ++y) {
      for (int32_t x = 0; x < 320; ++x) {
        uint8_t* p = m_services.screen.At(x, y);
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = static_cast<uint8_t>(x * 7 + y * 3);
      }
    }
    // A run waits in its pauses until asked to stop, as a long sequence does.
    m_services.onSleep = [](int) {
      while (!g_bStop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_TRUE(m_dlg.Create());
    Main().Show(true);  // as its modal run shows it
    m_dlg.m_pfnStartOverlay = &RecordOverlayStart;
    // The overlay reads the screen's size before any selection exists.
    g_nScreenWidth = 320;
    g_nScreenHeight = 240;
  }
  void TearDown() override {
    if (g_nRunning.load() > 0) core::StopHandshake("test");
    m_dlg.Destroy();
    g_bOverlayOpen = false;
    g_tracker = CMyTracker();
    AppTest::TearDown();
  }

  FakeWindow& Main() { return static_cast<FakeWindow&>(*m_dlg.window()); }
  std::vector<int> Selected() {
    std::vector<int> ids;
    for (int id : kAllButtons) {
      if (m_dlg.ButtonMember(id)->m_nBitmapId == res::kIdBitmapSelected) ids.push_back(id);
    }
    return ids;
  }
  std::string LastBox() { return m_ui.messageBoxes.empty() ? "" : m_ui.messageBoxes.back().text; }
  fs::path Stamped(int second, const char* ext = "") {
    char name[32];
    std::snprintf(name, sizeof name, "20240331_1425%02d%s", second, ext);
    return m_dir / "img" / name;
  }
  void Click(int id) {
    ui::Window* button = m_dlg.ButtonWindow(id);
    m_ui.events.push_back({ui::EventType::kLeftDown, button, {5, 5}});
    m_ui.events.push_back({ui::EventType::kLeftUp, button, {5, 5}});
  }
  // The dialog back to idle after a single-image command whose overlay was only recorded.
  void OverlayClosed() {
    g_bOverlayOpen = false;
    Main().Show(true);
  }

  CTrovikDlg m_dlg;
};

TEST_F(Commands, SequenceAndGifButtonsRightAfterStartUpAreRefusedAndChangeNothing) {
  for (int id : {1003, 1004, 1005, 1006, 1010, 1011}) {
    m_dlg.OnCommand(id);
    ASSERT_EQ(m_ui.messageBoxes.size(), 1u) << id;
    EXPECT_EQ(m_ui.messageBoxes[0].text, kSelectFirst);
    EXPECT_EQ(m_ui.messageBoxes[0].caption, "");
    EXPECT_EQ(m_ui.messageBoxes[0].owner, m_dlg.window());
    m_ui.messageBoxes.clear();
  }
  EXPECT_EQ(Main().Title(), "lorimet");
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(g_nMode, 0);
  EXPECT_EQ(g_nRunning.load(), 0);
  EXPECT_FALSE(g_menu.IsEnabled(kCmdStopOrGenerate));
  EXPECT_TRUE(fs::is_empty(m_dir / "img")) << "no sequence folder";
}

TEST_F(Commands, SpecialGifChecksTheSelectionThenTheBmpSequenceBeforeAnythingElse) {
  struct Case {
    bool selection, bmpSequence, stopping;
    const char* box;  // null: no box, and nothing happens either
  } cases[] = {
      {false, true, false, kBmpFirst},
      {false, false, true, kBmpFirst},  // the checks come before a stop in progress
      {true, false, true, kBmpSequenceFirst},
      {true, true, true, nullptr},
  };
  for (const Case& c : cases) {
    for (int command : {1007, static_cast<int>(kCmdSpecialGif)}) {
      SCOPED_TRACE(::testing::Message() << command << " " << (c.box ? c.box : "stopping"));
      g_rcSelect = c.selection ? Rect{10, 10, 60, 50} : Rect{};
      g_bBmpSequence = c.bmpSequence;
      g_bStop = c.stopping;
      m_ui.messageBoxes.clear();
      m_dlg.OnCommand(command);
      g_bStop = false;
      EXPECT_EQ(LastBox(), c.box ? c.box : "");
      EXPECT_EQ(g_nMode, 0);
      EXPECT_EQ(g_nRunning.load(), 0);
      EXPECT_EQ(Main().Title(), "lorimet");
      EXPECT_TRUE(Selected().empty());
    }
  }
}

TEST_F(Commands, StartCommandsStopTheOldRunAndStartTheirOwnWithModeTitleFaceAndSettings) {
  struct Case {
    int id;
    int32_t mode;
    const char* title;
    bool bmpSequence;
    int32_t gifWait;  // as it stands afterwards
  } cases[] = {
      {1004, 4, "你选择了 连续截取 PNG", false, 0},
      {1005, 5, "你选择了 连续截取 JPEG", false, 0},
      {1006, 6, "你选择了 连续截取 GIF1", false, 4},
      {1010, 6, "你选择了 连续截取 GIF2", false, 10},
      {1011, 6, "你选择了 连续截取 GIF3", false, 20},
      {1003, 3, "你选择了 连续截取 BMP", true, 20},
      {1007, 9, "你选择了 特殊组合 GIF", false, 20},  // g_nGifWait unchanged
  };
  g_rcSelect = {10, 10, 60, 50};
  int second = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    m_services.now.second = static_cast<uint16_t>(++second);
    const std::string folderBefore = save_Img_name.str();
    const int invalidations = Main().invalidations;
    core::SetTraceHook(&WaitAtGate);
    SetGate(c.mode != kModeSpecialGif);
    m_dlg.OnCommand(c.id);
    EXPECT_TRUE(m_ui.messageBoxes.empty());
    EXPECT_EQ(Main().Title(), c.title);
    EXPECT_EQ(Selected(), std::vector<int>{c.id});
    EXPECT_EQ(g_nMode, c.mode);
    EXPECT_EQ(g_bBmpSequence, c.bmpSequence);
    EXPECT_EQ(g_nGifWait, c.gifWait);
    EXPECT_TRUE(g_menu.IsEnabled(kCmdStopOrGenerate));
    EXPECT_GT(Main().invalidations, invalidations) << "repainted with the new faces";
    if (c.mode == kModeSpecialGif) {
      EXPECT_EQ(save_Img_name.str(), folderBefore) << "joins the last BMP sequence's frames";
      EXPECT_EQ(g_nRunning.load(), 1) << "its run is going";
      SetGate(true);
    } else {
      EXPECT_EQ(save_Img_name.str(), Stamped(second).string());
      EXPECT_TRUE(fs::is_directory(Stamped(second)));
      EXPECT_EQ(g_nRunning.load(), 1) << "its run is going";
    }
  }
  // What the stopped runs left: frames of the sequences, GIFs instead of the GIF folders.
  EXPECT_TRUE(fs::exists(Stamped(1) / "00000.png"));
  EXPECT_TRUE(fs::exists(Stamped(2) / "00000.jpg"));
  for (int s : {3, 4, 5}) EXPECT_FALSE(fs::exists(Stamped(s))) << s;
  for (int s : {4, 5, 6}) EXPECT_TRUE(fs::exists(Stamped(s, ".gif"))) << s;

  m_dlg.OnCommand(kCmdStopOrGenerate);
  EXPECT_EQ(LastBox(), kStopped);
  EXPECT_EQ(g_nRunning.load(), 0);
  EXPECT_FALSE(g_menu.IsEnabled(kCmdStopOrGenerate));
}

TEST_F(Commands, OnlyTheCommandRightAfterABmpSequenceMayBuildTheSpecialGif) {
  struct Case {
    std::vector<int> commands;
    bool lastStarts;
  } cases[] = {
      {{1003, 1007}, true},        {{1003, kCmdSpecialGif}, true}, {{1003, 1007, 1007}, false},
      {{1003, 1004, 1007}, false}, {{1003, 1006, 1007}, false},    {{1003, 1002, 1007}, false},
  };
  g_rcSelect = {10, 10, 60, 50};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "commands ending in " << c.commands.back() << ", "
                                      << c.commands.size() << " in all");
    for (int id : c.commands) {
      m_ui.messageBoxes.clear();
      m_dlg.OnCommand(id);
      OverlayClosed();
    }
    EXPECT_EQ(LastBox(), c.lastStarts ? "" : kBmpSequenceFirst);
    if (c.lastStarts) {
      EXPECT_EQ(g_nMode, kModeSpecialGif);
    }
    m_dlg.OnCommand(kCmdStopOrGenerate);
  }
}

TEST_F(Commands, TheStopCommandAlwaysTellsAndGreysItselfUnlessAStopIsInProgress) {
  for (bool stopping : {true, false}) {
    g_menu.EnableItem(kCmdStopOrGenerate, true);
    m_ui.messageBoxes.clear();
    g_bStop = stopping;
    m_dlg.OnMenuStopOrGenerate();
    g_bStop = false;
    EXPECT_EQ(LastBox(), stopping ? "" : kStopped);
    EXPECT_EQ(g_menu.IsEnabled(kCmdStopOrGenerate), stopping);
  }
}

TEST_F(Commands, SingleImageCommandsHideTheDialogAndStartTheOverlay) {
  struct Case {
    int id;
    int32_t mode;
    const char* title;
  } cases[] = {
      {1000, 0, "你选择了 截取一张 BMP"},
      {1001, 1, "你选择了 截取一张 PNG"},
      {1002, 2, "你选择了 截取一张 JPEG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    g_bBmpSequence = true;
    g_overlayStarts.clear();
    m_dlg.OnCommand(c.id);
    EXPECT_EQ(g_overlayStarts, std::vector<ui::Window*>{m_dlg.window()});
    EXPECT_FALSE(Main().IsVisible());
    EXPECT_TRUE(g_bOverlayOpen.load());
    EXPECT_EQ(Main().Title(), c.title);
    EXPECT_EQ(Selected(), std::vector<int>{c.id});
    EXPECT_EQ(g_nMode, c.mode);
    EXPECT_FALSE(g_bBmpSequence);
    EXPECT_EQ(save_Img_name.str(), Stamped(1).string()) << "the file's path without extension";
    EXPECT_FALSE(fs::exists(Stamped(1)));
    EXPECT_FALSE(g_menu.IsEnabled(kCmdStopOrGenerate));
    OverlayClosed();
  }
  // A running sequence is stopped first; its frames stay.
  g_rcSelect = {10, 10, 60, 50};
  m_services.now.second = 2;
  m_dlg.OnCommand(1004);
  m_dlg.OnCommand(1001);
  EXPECT_EQ(g_nRunning.load(), 0);
  EXPECT_TRUE(fs::exists(Stamped(2) / "00000.png"));
  EXPECT_EQ(g_nMode, 1);
}

TEST_F(Commands, CapturesOfOneSecondGetNamesOfTheirOwnAndReplaceNothing) {
  // A hurried hand: every command below within the same second.
  g_rcSelect = {10, 10, 60, 50};
  m_services.now.second = 9;
  auto numbered = [&](int n, const char* ext = "") {
    return fs::path(Stamped(9).string() + "_" + std::to_string(n) + ext);
  };
  m_dlg.OnCommand(1004);
  m_dlg.OnCommand(1004);  // stops the first sequence, starts another
  EXPECT_EQ(save_Img_name.str(), numbered(2).string());
  EXPECT_TRUE(fs::exists(Stamped(9) / "00000.png")) << "the first sequence's frame stays";
  m_dlg.OnCommand(1006);
  m_dlg.OnCommand(1006);  // the first GIF is put together as the second starts
  m_dlg.OnCommand(kCmdStopOrGenerate);
  EXPECT_EQ(g_nRunning.load(), 0);
  EXPECT_TRUE(fs::exists(Stamped(9, ".gif")));
  EXPECT_TRUE(fs::exists(numbered(2, ".gif")));
  // A single image: each release in one overlay writes the command's name
  // again, but the next command's image does not replace it.
  m_dlg.OnCommand(1001);
  EXPECT_EQ(save_Img_name.str(), Stamped(9).string());
  std::ofstream(Stamped(9, ".png")) << "the first image";
  OverlayClosed();
  m_dlg.OnCommand(1001);
  EXPECT_EQ(save_Img_name.str(), numbered(2).string());
  OverlayClosed();
  m_dlg.OnCommand(1000);  // another format: its name is free
  EXPECT_EQ(save_Img_name.str(), Stamped(9).string());
  OverlayClosed();
}

TEST_F(Commands, AClickTakenWhileTheQueueIsDrainedRunsItsCommandWhichThenStands) {
  struct Case {
    int clicked;      // the button whose click waits in the queue
    size_t overlays;  // overlay threads started in all
    int32_t mode;     // afterwards
  } cases[] = {
      {1001, 1, kModeOnePng},  // a double click: one overlay, not two
      {1000, 1, kModeOneBmp},
      {1004, 0, kModeSeqPng},  // no overlay over a sequence nobody could stop
  };
  g_rcSelect = {10, 10, 60, 50};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicked);
    g_overlayStarts.clear();
    Click(c.clicked);
    m_dlg.OnCommand(1001);
    EXPECT_EQ(g_overlayStarts.size(), c.overlays);
    EXPECT_EQ(g_nMode, c.mode);
    EXPECT_EQ(Main().IsVisible(), c.overlays == 0);
    m_dlg.OnCommand(kCmdStopOrGenerate);
    OverlayClosed();
  }
}

// The close box, Escape or Enter taken while a single-image command drains
// the queue (after waiting for a running sequence) ends the dialog: the
// command opens no overlay over it, and clicks queued behind start nothing.
TEST_F(Commands, ACloseTakenWhileASingleImageCommandWaitsEndsItThere) {
  struct Case {
    ui::EventType type;
    ui::Key key;
  } cases[] = {
      {ui::EventType::kClose, ui::Key::kOther},
      {ui::EventType::kKeyDown, ui::Key::kEscape},
      {ui::EventType::kKeyDown, ui::Key::kEnter},
  };
  g_rcSelect = {10, 10, 60, 50};
  for (const Case& c : cases) {
    m_dlg.m_bEnding = false;
    Main().modalEnded = false;
    g_overlayStarts.clear();
    m_dlg.OnCommand(1004);
    ASSERT_EQ(g_nRunning.load(), 1);
    m_ui.events.push_back({c.type, m_dlg.window(), {}, c.key});
    Click(1005);
    m_dlg.OnCommand(1001);
    EXPECT_TRUE(Main().modalEnded);
    EXPECT_TRUE(g_overlayStarts.empty()) << "an overlay over the ended dialog";
    EXPECT_FALSE(g_bOverlayOpen.load());
    EXPECT_TRUE(Main().IsVisible());
    EXPECT_EQ(g_nRunning.load(), 0) << "the click behind the close started a sequence";
  }
}

TEST_F(Commands, AGifAssemblyShowsItsProgressInTheTitleThenTheCommandAgain) {
  g_rcSelect = {10, 10, 60, 50};
  m_dlg.OnCommand(1006);
  ASSERT_EQ(Main().Title(), "你选择了 连续截取 GIF1");
  // What the worker tells, on its own thread: the first pass, then the frames added.
  std::thread([] { CTrovikDlg::OnGifProgress(12, 300, true); }).join();
  EXPECT_EQ(Main().Title(), "正在生成 GIF: 读取 12 / 300 帧");
  std::thread([] { CTrovikDlg::OnGifProgress(37, 300); }).join();
  EXPECT_EQ(Main().Title(), "正在生成 GIF: 37 / 300 帧");
  std::thread([] { CTrovikDlg::OnGifProgress(0, 0); }).join();
  EXPECT_EQ(Main().Title(), "你选择了 连续截取 GIF1");
}

TEST_F(Commands, ANameThatDoesNotFitIsRefusedBeforeAnythingChanges) {
  // Fits the start-up paths, not the time-stamped names.
  ASSERT_TRUE(g_szOutDir.Assign("/" + std::string(1010, 'x')));
  g_rcSelect = {10, 10, 60, 50};
  for (int id : {1001, 1004}) {
    m_ui.messageBoxes.clear();
    m_dlg.OnCommand(id);
    EXPECT_NE(LastBox().find("路径太长"), std::string::npos) << id;
    EXPECT_EQ(Main().Title(), "lorimet");
    EXPECT_TRUE(Selected().empty());
    EXPECT_TRUE(Main().IsVisible());
    EXPECT_TRUE(g_overlayStarts.empty());
    EXPECT_EQ(g_nRunning.load(), 0);
    EXPECT_FALSE(g_menu.IsEnabled(kCmdStopOrGenerate));
  }
}

TEST_F(Commands, ASinglePngThroughTheOverlayHoldsExactlyTheSelectedPixels) {
  m_dlg.m_pfnStartOverlay = &RunOverlayHere;
  m_services.handleSize = 6;
  // Pressed at (40, 30), dragged to (140, 110): the selection starts 4 pixels in.
  g_overlayEvents = {{ui::EventType::kLeftDown, nullptr, {40, 30}},
                     {ui::EventType::kMouseMove, nullptr, {140, 110}},
                     {ui::EventType::kLeftUp, nullptr, {140, 110}},
                     {ui::EventType::kRightUp, nullptr, {140, 110}}};
  const size_t windows = m_ui.windows.size();
  m_dlg.OnCommand(1001);

  Image file;
  std::string error;
  ASSERT_TRUE(capture::LoadImage(Stamped(1, ".png").string(), file, error)) << error;
  Image expected;
  ASSERT_TRUE(m_services.GrabScreen({44, 34, 140, 110}, expected));
  EXPECT_TRUE(SamePixels(file, expected));
  EXPECT_TRUE(fs::exists(m_dir / "img" / "dest.bmp"));
  EXPECT_EQ(g_rcSelect, (Rect{44, 34, 140, 110}));
  EXPECT_EQ(g_nRunning.load(), 0) << "no run outlives its overlay";
  EXPECT_TRUE(Main().IsVisible());
  EXPECT_FALSE(g_bOverlayOpen.load());
  EXPECT_EQ(m_ui.windows.size(), windows) << "the overlay and its tip box are gone";
  EXPECT_EQ(g_tracker.m_nHandleSize, 6) << "the desktop's handle size";
  EXPECT_TRUE(m_ui.messageBoxes.empty());
}

// The overlay on its own thread, its dest.bmp writer and the pool's run,
// opened and ended again and again: what one thread ends (the overlay's
// windows, its event loop, the frozen desktop) no other may still reach.
// Run under ThreadSanitizer and AddressSanitizer by the test script.
TEST_F(Commands, OverlayThreadsComeAndGoWhileTheirRunsAndWritersEnd) {
  m_dlg.m_pfnStartOverlay = &StartOverlayThreadWithEvents;
  g_overlayEvents = {{ui::EventType::kLeftDown, nullptr, {40, 30}},
                     {ui::EventType::kMouseMove, nullptr, {140, 110}},
                     {ui::EventType::kLeftUp, nullptr, {140, 110}},
                     {ui::EventType::kRightUp, nullptr, {140, 110}}};
  const size_t windows = m_ui.windows.size();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    m_dlg.OnCommand(1001);
    // The thread shows the dialog again as its last step.
    for (int i = 0; i < 2000 && g_bOverlayOpen.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(g_bOverlayOpen.load()) << "the overlay thread did not end";
    EndScreenShotThread();
    EXPECT_EQ(g_nRunning.load(), 0);
    EXPECT_EQ(m_ui.windows.size(), windows);
    EXPECT_TRUE(Main().IsVisible());
    EXPECT_EQ(g_rcSelect, (Rect{44, 34, 140, 110}));
  }
  EXPECT_TRUE(m_ui.messageBoxes.empty());
}

TEST_F(Commands, AnOverlayThatCannotOpenBringsTheDialogBackWithAMessage) {
  struct Case {
    bool (*start)(ui::Window*);
    bool failGrabs;
    const char* says;
  } cases[] = {
      {&RunOverlayHere, true, "无法打开截图窗口"},  // the frozen desktop could not be grabbed
      {&FailOverlayStart, false, "无法启动截图线程"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    m_dlg.m_pfnStartOverlay = c.start;
    m_services.failGrabs = c.failGrabs;
    m_ui.messageBoxes.clear();
    m_dlg.OnCommand(1000);
    EXPECT_TRUE(Main().IsVisible());
    EXPECT_FALSE(g_bOverlayOpen.load());
    EXPECT_NE(LastBox().find(c.says), std::string::npos);
  }
}

TEST_F(Commands, TheOverlayFollowsDialog129AndShowsCursor136OnBothWindows) {
  CCatchScreenDlg dlg;
  OverlayWindows w = CreateOverlayWindows(dlg);
  ASSERT_NE(w.overlay, nullptr);
  ASSERT_NE(w.tipBox, nullptr);
  auto& overlay = static_cast<FakeWindow&>(*w.overlay);
  auto& box = static_cast<FakeWindow&>(*w.tipBox);
  EXPECT_EQ(overlay.Bounds(), (Rect{0, 0, 320, 240}));
  EXPECT_FALSE(overlay.caption);
  EXPECT_TRUE(overlay.topmost);
  EXPECT_FALSE(overlay.IsVisible()) << "its modal run shows it";
  EXPECT_EQ(box.Parent(), &overlay);
  const app::DialogBaseUnits units = app::BaseUnitsOf({"MS Shell Dlg", 80});
  EXPECT_EQ(box.Bounds(), app::DialogRectToPixels(14, 20, 137, 93, units));
  const res::CursorImage arrow = res::LoadCursor(res::kIdCursorArrow).front();
  for (FakeWindow* each : {&overlay, &box}) {
    EXPECT_TRUE(SamePixels(each->customPointer, arrow.image));
    EXPECT_EQ(each->customHotSpot.x, 2);
    EXPECT_EQ(each->customHotSpot.y, 4);
  }
}

TEST(Cursor136, AWhiteArrowWithABlackOutlinePointingFromItsHotSpot) {
  const std::vector<res::CursorImage> sizes = res::LoadCursor(res::kIdCursorArrow);
  ASSERT_EQ(sizes.size(), 5u);
  const int sides[] = {32, 48, 64, 96, 128};
  for (size_t i = 0; i < sizes.size(); ++i) {
    const res::CursorImage& c = sizes[i];
    const int n = sides[i];
    SCOPED_TRACE(n);
    ASSERT_EQ(c.image.width, n);
    ASSERT_EQ(c.image.height, n);
    EXPECT_EQ(c.hotSpot.x, 2 * n / 32);
    EXPECT_EQ(c.hotSpot.y, 4 * n / 32);
    auto at = [&](double x32, double y32) {
      return c.image.At(static_cast<int>(x32 * n / 32), static_cast<int>(y32 * n / 32));
    };
    const uint8_t* tip = c.image.At(c.hotSpot.x, c.hotSpot.y);
    EXPECT_EQ(tip[3], 255) << "the hot spot is on the arrow";
    EXPECT_LT(tip[2], 64) << "and on its black outline";
    const uint8_t* body = at(4.5, 13.5);
    EXPECT_EQ(body[3], 255);
    EXPECT_EQ(body[2], 255) << "white inside";
    EXPECT_LT(at(2.5, 14)[2], 64) << "black along the left edge";
    EXPECT_EQ(at(20, 8)[3], 0) << "transparent beside it";
    EXPECT_EQ(at(30, 30)[3], 0);
  }
  EXPECT_TRUE(res::LoadCursor(135).empty());
}

}  // namespace

namespace {

// Waits for the run end, as the stop handshake does: through g_mtx.
bool WaitUntilIdle() {
  std::unique_lock lock(g_mtx);
  return cv.wait_for(lock, std::chrono::seconds(20), [] { return g_nRunning.load() == 0; });
}

TEST_F(Commands, ARunThatCannotWriteIsToldOnceAfterItEnds) {
  g_rcSelect = {10, 10, 60, 40};
  // `img` is a file now: no sequence folder can be made in it.
  fs::remove_all(m_dir / "img");
  std::ofstream(m_dir / "img") << "not a folder";

  // A sequence that ends on its own failure wakes the dialog; its paint tells.
  const int invalidations = Main().invalidations;
  m_dlg.OnCommand(CTrovikDlg::kIdSeqPng);
  ASSERT_TRUE(WaitUntilIdle()) << "the run ends by itself on its first failed frame";
  EXPECT_GT(Main().invalidations, invalidations);
  EXPECT_TRUE(m_ui.messageBoxes.empty()) << "nothing is shown from the run's thread";
  m_ui.events.push_back({ui::EventType::kPaint, &Main(), {}});
  m_ui.events.push_back({ui::EventType::kPaint, &Main(), {}});
  ui::PumpMessages();
  ASSERT_EQ(m_ui.messageBoxes.size(), 1u) << "once, however often it repaints";
  const std::string text = m_ui.messageBoxes[0].text;
  // The folder could not be made: that, not the missing frame, is the news.
  EXPECT_NE(text.find("文件: " + Stamped(1).string() + "\n"), std::string::npos) << text;
#ifndef _WIN32  // Windows names the reason differently
  EXPECT_NE(text.find("原因: 路径中有一项不是文件夹"), std::string::npos) << text;
#endif
  EXPECT_NE(text.find("原因: "), std::string::npos) << text;
  EXPECT_EQ(m_ui.messageBoxes[0].owner, m_dlg.window());

  // The stop command tells what went wrong before it tells of the stop.
  m_ui.messageBoxes.clear();
  m_services.now.second = 2;
  m_dlg.OnCommand(CTrovikDlg::kIdSeqBmp);
  ASSERT_TRUE(WaitUntilIdle());
  m_dlg.OnCommand(kCmdStopOrGenerate);
  ASSERT_EQ(m_ui.messageBoxes.size(), 2u);
  EXPECT_NE(m_ui.messageBoxes[0].text.find(Stamped(2).string()), std::string::npos);
  EXPECT_EQ(m_ui.messageBoxes[1].text, kStopped);
}

}  // namespace
