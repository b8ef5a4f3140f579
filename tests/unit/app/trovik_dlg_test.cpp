#include "app/trovik_dlg.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/res/resources.h"
#include "app/trovik_app.h"
#include "tests/unit/app/app_test_support.h"

namespace {

using platform::fake::FakeWindow;

class TrovikDlgTest : public AppTest {
 protected:
  // Valid after a successful Create: a refused one leaves window() null, and the cast would then
  // dereference it.
  FakeWindow& Main(CTrovikDlg& dlg) { return static_cast<FakeWindow&>(*dlg.window()); }
};

TEST_F(TrovikDlgTest, InitialisationPreparesStateWindowAndMenu) {
  CTrovikDlg dlg;
  ASSERT_TRUE(dlg.Create());
  const std::string folder = m_dir.string();
  EXPECT_EQ(now_file.str(), folder);
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "img"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "MyLog1.log"))
      << "the log is prepared, never written";
  // Create alone brings up the pool, without CTrovikApp::Run, so tests that use just the dialog
  // can start runs.
  ASSERT_NE(g_pool, nullptr);
  EXPECT_EQ(g_nRunning.load(), 0);
  EXPECT_EQ(g_hMainWnd, dlg.window());

  FakeWindow& main = Main(dlg);
  EXPECT_EQ(main.Title(), "lorimet");
  EXPECT_TRUE(main.topmost);
  EXPECT_EQ(main.icons.size(), 3u);
  // Fake 9 pt font: units 6 x 12, menu bar 19 pixels.
  EXPECT_EQ(main.ClientSize().width, 272);
  EXPECT_EQ(main.ClientSize().height, 120 + 19);
  // Buttons are placed below the menu bar, so both vertical edges carry the 19 pixels: top 6
  // becomes 25 and bottom 27 becomes 46, while left and right are not shifted.
  EXPECT_EQ(dlg.ButtonWindow(1000)->Bounds(), (platform::Rect{12, 19 + 6, 87, 19 + 27}));

  for (int id : {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1010, 1011}) {
    EXPECT_EQ(dlg.ButtonMember(id)->m_nBitmapId, res::kIdBitmapPlain) << id;
    EXPECT_EQ(dlg.ButtonWindow(id)->IsVisible(), id != 1007) << id;
  }
  EXPECT_EQ(dlg.ButtonWindow(1007)->Title(), "特殊截屏gif");
  EXPECT_FALSE(g_menu.IsEnabled(kCmdStopOrGenerate));
  for (int id : {kCmdSpecialGif, kCmdAbout, kCmdUsage}) EXPECT_TRUE(g_menu.IsEnabled(id)) << id;
}

TEST_F(TrovikDlgTest, AFolderPathThatDoesNotFitIsRefusedNotCut) {
  const std::string longFolder = "/" + std::string(1100, 'x');
  m_services.executablePath = longFolder + "/lorimet";
  CTrovikDlg dlg;
  EXPECT_FALSE(dlg.Create());
  ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
  EXPECT_NE(m_ui.messageBoxes[0].text.find(longFolder), std::string::npos)
      << "the whole path is shown";
  // A refusal must leave nothing half set: no folder strings, pool or window for later code to
  // pick up.
  EXPECT_TRUE(now_file.empty());
  EXPECT_TRUE(g_szOutDir.empty());
  EXPECT_EQ(g_pool, nullptr);
  EXPECT_EQ(dlg.window(), nullptr);
  EXPECT_EQ(g_hMainWnd, nullptr);
}

TEST_F(TrovikDlgTest, HelpBoxes) {
  CTrovikDlg dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.OnCommand(kCmdUsage);
  dlg.OnCommand(kCmdAbout);
  ASSERT_EQ(m_ui.messageBoxes.size(), 2u);
  const auto& usage = m_ui.messageBoxes[0];
  EXPECT_EQ(usage.caption, "使用帮助");
  EXPECT_EQ(usage.owner, dlg.window());
  // The six lines of the usage notes, then where the files go.
  const std::string folderLine = "\n\n图片保存在:\n" + (m_dir / "img").string();
  // Guards the subtractions below: sizes are unsigned, so a shorter text would wrap around to a
  // huge offset.
  ASSERT_GT(usage.text.size(), folderLine.size());
  EXPECT_EQ(usage.text.substr(usage.text.size() - folderLine.size()), folderLine);
  const std::string notes = usage.text.substr(0, usage.text.size() - folderLine.size());
  EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 5) << "six lines";
  EXPECT_NE(notes.back(), '\n');
  EXPECT_EQ(usage.text.rfind("这是一个截屏保存图片(BMP/PNG/JPG/GIF)的程序,\n", 0), 0u);
  EXPECT_NE(usage.text.find("鼠标右键弹出则返回主窗口\n在特殊情况下,"), std::string::npos);
  EXPECT_EQ(m_ui.messageBoxes[1].text, "欢迎使用图片截屏共享软件\n");
}

TEST_F(TrovikDlgTest, MenuOpensOnClickAndGreyedItemsCannotBeChosen) {
  CTrovikDlg dlg;
  ASSERT_TRUE(dlg.Create());
  app::CMenuBar& bar = *dlg.menuBar();
  const std::vector<platform::Rect> titles = bar.TitleRects();
  ASSERT_EQ(titles.size(), 2u);
  const int itemHeight = ui::GetFontMetrics(app::CMenuBar::MenuFont()).height + 8;
  // Aims at the middle of item i, below a 2 pixel top edge. With an item height of 20, item 1 is
  // hit at y = 2 + 20 + 10 = 32.
  auto itemPoint = [&](int i) { return platform::Point{30, 2 + i * itemHeight + itemHeight / 2}; };

  // 帮助 -> 使用说明: the popup (the newest top-level window) gets the release.
  m_ui.events.push_back({ui::EventType::kLeftUp, nullptr, itemPoint(1)});
  bar.OnLeftDown(*bar.window(), {titles[1].left + 2, 5});
  ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
  EXPECT_EQ(m_ui.messageBoxes[0].caption, "使用帮助");
  EXPECT_EQ(m_ui.windows.size(), 12u) << "the popup is gone (dialog, ten buttons, bar)";

  // 功能 -> 停止或生成 is greyed: the release does nothing, a press outside closes.
  m_ui.events.push_back({ui::EventType::kLeftUp, nullptr, itemPoint(0)});
  // The release on a greyed item leaves the popup open, so this second event is what lets
  // OnLeftDown return.
  m_ui.events.push_back({ui::EventType::kLeftDown, nullptr, {-5, -5}});
  bar.OnLeftDown(*bar.window(), {titles[0].left + 2, 5});
  EXPECT_EQ(m_ui.messageBoxes.size(), 1u);
  // An empty queue shows that the popup took both events and did not close on the first.
  EXPECT_TRUE(m_ui.events.empty());
}

// Keys typed at the dialog, through the event loop as a desktop delivers
// them (a null window: the newest top-level one, an open popup say).
void TypeKeys(platform::fake::FakeUi& ui, std::initializer_list<ui::Key> keys,
              ui::Window* window = nullptr) {
  for (ui::Key key : keys) ui.events.push_back({ui::EventType::kKeyDown, window, {}, key});
  ui::PumpMessages();
}

TEST_F(TrovikDlgTest, TabMovesTheFocusCueAndSpaceClicksTheFocusedButton) {
  CTrovikDlg dlg;
  ASSERT_TRUE(dlg.Create());
  FakeWindow& main = Main(dlg);
  main.Show(true);
  // The cue: dots from 3 pixels in, on the face of the focused button only.
  const auto cue = [&](int id) {
    auto& button = static_cast<FakeWindow&>(*dlg.ButtonWindow(id));
    button.Paint();
    const uint8_t* corner = button.screen.At(3, 3);
    const uint8_t* beside = button.screen.At(4, 3);
    EXPECT_EQ(beside[0], 235) << id << ": the face between two dots";
    return corner[0] == 0 && corner[1] == 0 && corner[2] == 0;
  };
  EXPECT_EQ(dlg.FocusedButton(), 1000) << "the first button has the focus at start";
  EXPECT_TRUE(cue(1000));
  EXPECT_FALSE(cue(1001));

  std::vector<int> visited;
  for (int i = 0; i < 9; ++i) {
    TypeKeys(m_ui, {ui::Key::kTab}, &main);
    visited.push_back(dlg.FocusedButton());
  }
  EXPECT_EQ(visited, (std::vector<int>{1001, 1002, 1003, 1004, 1005, 1006, 1010, 1011, 1000}));
  TypeKeys(m_ui, {ui::Key::kBackTab, ui::Key::kBackTab, ui::Key::kBackTab}, &main);
  EXPECT_EQ(dlg.FocusedButton(), 1006) << "Shift+Tab goes back, past 1007";
  EXPECT_TRUE(cue(1006));
  EXPECT_FALSE(cue(1000)) << "the old button lost its cue";

  // A key typed at a button goes to the dialog. Space clicks 连续bmp, which
  // right after start-up asks for a single capture first.
  TypeKeys(m_ui, {ui::Key::kBackTab, ui::Key::kBackTab, ui::Key::kBackTab}, &main);
  ASSERT_EQ(dlg.FocusedButton(), 1003);
  TypeKeys(m_ui, {ui::Key::kSpace}, dlg.ButtonWindow(1003));
  ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
  EXPECT_EQ(m_ui.messageBoxes[0].text, "注意,连续截图前,需要先单独截取一张");
  EXPECT_FALSE(main.modalEnded);

  // A press on a button gives it the focus, as on a push button.
  m_ui.events.push_back({ui::EventType::kLeftDown, dlg.ButtonWindow(1011), {5, 5}});
  m_ui.events.push_back({ui::EventType::kLeftUp, dlg.ButtonWindow(1011), {5, 5}});
  ui::PumpMessages();
  EXPECT_EQ(dlg.FocusedButton(), 1011);
  EXPECT_TRUE(cue(1011));
  EXPECT_FALSE(cue(1003));
}

TEST_F(TrovikDlgTest, F10OrALoneAltOpensTheMenuForTheKeys) {
  CTrovikDlg dlg;
  ASSERT_TRUE(dlg.Create());
  FakeWindow& main = Main(dlg);
  main.Show(true);
  struct Case {
    const char* what;
    ui::Key opener;
    std::initializer_list<ui::Key> keys;  // typed at the open popups
    const char* box;  // in the caption or text of the box the chosen command shows; null: none
  } cases[] = {
      {"帮助 -> 使用说明", ui::Key::kF10, {ui::Key::kRight, ui::Key::kDown, ui::Key::kEnter},
       "使用帮助"},
      {"帮助 -> 关于", ui::Key::kAlt, {ui::Key::kLeft, ui::Key::kEnter}, "关于 lorimet"},
      // 停止或生成 is greyed: 功能 opens on 删图后生成gif4, and Up stays there.
      {"功能 -> 删图后生成gif4", ui::Key::kF10, {ui::Key::kUp, ui::Key::kUp, ui::Key::kEnter},
       "需要先单独截取一张BMP"},
      {"Escape closes", ui::Key::kF10, {ui::Key::kRight, ui::Key::kEscape}, nullptr},
      {"F10 again closes", ui::Key::kF10, {ui::Key::kDown, ui::Key::kF10}, nullptr},
      {"Enter on nothing does nothing; a lone Alt closes", ui::Key::kAlt,
       {ui::Key::kRight, ui::Key::kRight, ui::Key::kTab, ui::Key::kAlt}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_ui.messageBoxes.clear();
    // The opener goes to the dialog; the rest to the popup the loop shows then.
    for (ui::Key key : c.keys) m_ui.events.push_back({ui::EventType::kKeyDown, nullptr, {}, key});
    m_ui.events.push_front({ui::EventType::kKeyDown, &main, {}, c.opener});
    ui::PumpMessages();
    EXPECT_TRUE(m_ui.events.empty());
    EXPECT_EQ(m_ui.windows.size(), 12u) << "the popups are gone (dialog, ten buttons, bar)";
    EXPECT_FALSE(main.modalEnded) << "Escape and Enter in the menu are not the dialog's";
    if (c.box == nullptr) {
      EXPECT_TRUE(m_ui.messageBoxes.empty());
    } else {
      ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
      const std::string told = m_ui.messageBoxes[0].caption + "|" + m_ui.messageBoxes[0].text;
      EXPECT_NE(told.find(c.box), std::string::npos) << told;
    }
  }
}

TEST_F(TrovikDlgTest, GreyingFromAnotherThreadRepaintsTheBar) {
  CTrovikDlg dlg;
  ASSERT_TRUE(dlg.Create());
  auto& bar = static_cast<FakeWindow&>(*dlg.menuBar()->window());
  const int before = bar.invalidations;
  std::thread worker([] { g_menu.EnableItem(kCmdStopOrGenerate, true); });
  worker.join();
  EXPECT_GT(bar.invalidations, before);
  dlg.Destroy();
  g_menu.EnableItem(kCmdStopOrGenerate, false);  // no window left to notify: must not touch it
}

TEST_F(TrovikDlgTest, TheRepaintARunEndAsksForTellsItsFailureThoughItComesBeforeTheCountDrops) {
  CTrovikDlg dlg;
  ASSERT_TRUE(dlg.Create());
  FakeWindow& main = Main(dlg);
  main.Show(true);
  main.Paint();
  // A failed run ends on a worker; its end asks for the repaint as the
  // dialog's observer does, and the paint comes at once, while the run
  // still counts (the end holds there a while).
  std::atomic<bool> told{false};
  // Runs on the worker inside RunEnd. The repaint is requested before told is set, so the main
  // thread cannot paint ahead of the request, and the sleep then holds the count up during that
  // paint.
  core::SetRunObserver([&](const core::RunEvent& event) {
    if (event.kind != core::RunEvent::Kind::kEnded) return;
    main.Invalidate();
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  // Stands in for RunStart: the count is raised by hand so that RunEnd has a run to end, and the
  // failure is recorded before that end is announced.
  g_nRunning.fetch_add(1);
  core::ReportRunFailure("x.png", "no room");
  std::thread worker([] { core::RunEnd(); });
  while (!told.load()) std::this_thread::yield();
  main.Paint();
  worker.join();
  ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
  EXPECT_EQ(m_ui.messageBoxes[0].caption, "保存失败");
  EXPECT_NE(m_ui.messageBoxes[0].text.find("x.png"), std::string::npos);
}

// A sequence worker in the shape of the real one: runs until asked to stop.
void RunUntilStopped() {
  while (!g_bStop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(TrovikDlgTest, CloseRules) {
  struct Case {
    const char* what;
    int mode;
    bool stopping;
    bool running;
    bool closes;
    bool waits;
  } cases[] = {
      {"idle", 0, false, false, true, false},
      {"single image still saving: no wait", 1, false, true, true, false},
      {"sequence running: stopped and waited for", 3, false, true, true, true},
      {"GIF running: stopped and waited for", 6, false, true, true, true},
      {"a stop in progress in a sequence mode", 4, true, false, false, false},
      {"a stop flag in a single-image mode does not block", 2, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTrovikDlg dlg;
    ASSERT_TRUE(dlg.Create());
    g_nMode = c.mode;
    g_bStop = c.stopping;
    // The stop flag is false in the cases that run, so the worker keeps looping until something
    // sets it.
    if (c.running) core::RunStart(&RunUntilStopped);
    auto& main = Main(dlg);
    main.modalEnded = false;
    main.Handler()->OnClose(main);
    EXPECT_EQ(main.modalEnded, c.closes);
    // The count must be zero after the close if nothing ran or the close waited. For the single
    // image, running without waiting gives false, so its worker must still be counted here.
    EXPECT_EQ(g_nRunning.load() == 0, c.waits || !c.running);
    // Clean up for the next case.
    g_bStop = false;
    // The single-image case leaves its worker looping. It has to be stopped before the pool is,
    // because RunUntilStopped does not return until g_bStop is set.
    if (g_nRunning.load() > 0) core::StopHandshake("test");
    theApp.StopPool();
  }
}

TEST_F(TrovikDlgTest, EnterAndEscapeGoThroughTheCloseRules) {
  CTrovikDlg dlg;
  ASSERT_TRUE(dlg.Create());
  auto& main = Main(dlg);
  g_nMode = 3;
  g_bStop = true;  // a stop in progress: the close is dropped
  main.Handler()->OnKeyDown(main, ui::Key::kEscape);
  main.Handler()->OnKeyDown(main, ui::Key::kEnter);
  // One check covers both keys, as either of them getting past the close rules would have set the
  // flag.
  EXPECT_FALSE(main.modalEnded);
  g_bStop = false;
  main.Handler()->OnKeyDown(main, ui::Key::kEscape);
  EXPECT_TRUE(main.modalEnded);
}

// The queued task captures nothing, so it reports its progress through these flags at namespace
// scope.
std::atomic<bool> g_slowTaskStarted{false};
std::atomic<bool> g_slowTaskDone{false};

TEST_F(TrovikDlgTest, ShutdownJoinsThePoolThenWaitsThreeSeconds) {
  // A whole run: no events queued, so the dialog's modal run ends at once,
  // as a close would.
  CTrovikApp app;
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(m_services.SleepCount(), 1);
  EXPECT_EQ(m_services.SleptMs(), 3000);
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "img"));
  EXPECT_TRUE(m_ui.windows.empty()) << "every window destroyed";

  // A task still running at exit finishes before the wait begins.
  app.StartPool(2);
  g_slowTaskStarted = false;
  g_slowTaskDone = false;
  (void)g_pool->QueueTask(
      [](int) {
        g_slowTaskStarted = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        g_slowTaskDone = true;
      },
      0);
  while (!g_slowTaskStarted.load()) std::this_thread::yield();
  bool doneBeforeWait = false;
  // Samples the flag at the moment the wait begins. Were the wait to come before the join, the 50
  // ms task would still be unfinished and this would read false.
  m_services.onSleep = [&](int) { doneBeforeWait = g_slowTaskDone.load(); };
  EXPECT_EQ(app.ExitInstance(), 0);
  EXPECT_TRUE(doneBeforeWait);
}

TEST_F(TrovikDlgTest, ADialogThatCannotStartEndsWithAnErrorCodeAndNoWait) {
  m_services.executablePath = "/" + std::string(1100, 'y') + "/lorimet";
  CTrovikApp app;
  // The folder is 1101 characters long, so Create refuses it and Run returns 1 instead of 0.
  EXPECT_EQ(app.Run(), 1);
  EXPECT_EQ(m_services.SleepCount(), 0) << "no pool, no wait";
}

}  // namespace
