/*
 * Drives the selection overlay through fake desktop and window services. A test queues mouse and
 * key events, pumps them, and compares the dialog's flags, the tracker's rectangle, the stored
 * region g_rcSelect and the regions handed to runs. A left release stores the region and, in the
 * single-image modes, calls m_pfnRun, which here queues a recording task on a one-worker pool. The
 * handlers ignore input while a run is counted, so a test waits for its end before it goes on.
 * Paint tests compare pixels of the composed picture. The fixture resets the shared globals before
 * and after each test.
 */
#include "overlay/catch_screen_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/image_io.h"
#include "core/state.h"
#include "core/thread_pool.h"
#include "overlay/my_tracker.h"
#include "platform/desktop.h"
#include "platform/fake/fake_services.h"
#include "tests/unit/overlay/overlay_test_support.h"

namespace {

using platform::Point;
using platform::Rect;
using ui::EventType;

// Differs from the (-1, -2, -3, -4) of a new overlay, so a test can tell a cleared selection from
// one that was never made.
constexpr Rect kCleared = CCatchScreenDlg::kNoSelectionCleared;

// The region of each queued run's job, and whether it came from the frozen desktop.
std::mutex g_runsMtx;
std::vector<Rect> g_runs;
// Used for its address only, never read through. A test that builds a new dialog and then starts a
// run has to set it again.
const platform::Image* g_frozen = nullptr;

void RecordRun(capture::Job job) {
  EXPECT_EQ(job.source.frozen.get(), g_frozen) << "a single image comes from the frozen desktop";
  EXPECT_TRUE(job.mode.singleShot);
  // The task copies the region alone, so a queued run does not hold on to the job's frozen
  // picture.
  core::RunStart([region = job.region] {
    std::lock_guard lock(g_runsMtx);
    g_runs.push_back(region);
  });
}

class Overlay : public overlay::testing::FakeUiTest {
 protected:
  // The order matters: the dialog grabs the screen in its constructor, so the picture, the
  // installed services, the output folders and the pool must be ready before it is made.
  Overlay() {
    core::ResetSharedState();
    g_tracker = CMyTracker();
    services.screen = platform::Image(320, 240);
    for (int32_t y = 0; y < 240; ++y) {
      // Blue holds the column number, which lets a pixel tell where it came from. It wraps at 256,
      // so column 300 holds 44.
      for (int32_t x = 0; x < 320; ++x) services.screen.At(x, y)[0] = static_cast<uint8_t>(x);
    }
    installed.emplace(&services, nullptr);
    m_dir = std::filesystem::path(::testing::TempDir()) /
            (std::string("lorimet_overlay_") +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes what an aborted earlier run may have left, so dest.bmp can only come from this test.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir / "img");
    EXPECT_TRUE(now_file.Assign(m_dir.string()));
    EXPECT_TRUE(g_szOutDir.Assign((m_dir / "img").string()));
    g_pool = &pool;
    pool.StartWorkers();
    g_runs.clear();

    dlg = std::make_unique<CCatchScreenDlg>();
    dlg->m_pfnRun = &RecordRun;
    g_frozen = dlg->m_desktopPixels.get();
    window = MakeWindow(dlg.get(), {0, 0, 320, 240});
  }
  ~Overlay() override {
    // Stopping first waits for a running task, so no run touches the globals while they are torn
    // down. The window goes before the dialog because it was given a plain pointer to it, and the
    // services stay installed until both are gone.
    pool.StopWorkers();
    window.reset();
    dlg.reset();
    installed.reset();
    core::ResetSharedState();
    g_tracker = CMyTracker();
    std::filesystem::remove_all(m_dir);
  }

  void Send(EventType type, Point p = {}, ui::Key key = ui::Key::kOther) {
    Push(*window, type, p, key);
    ui::PumpMessages();
  }
  void Escape() { Send(EventType::kKeyDown, {}, ui::Key::kEscape); }
  static void WaitForRunEnd() {
    // RunStart counts a run before it queues it, so a wait right after the release cannot pass
    // before the run has begun.
    std::unique_lock lock(g_mtx);
    cv.wait(lock, [] { return g_nRunning.load() == 0; });
  }
  // What the runs saw, once the last one has ended.
  std::vector<Rect> Runs() {
    // Waiting comes before taking g_runsMtx: the task needs that mutex to add its region, and
    // would never end if it were held here.
    WaitForRunEnd();
    std::lock_guard lock(g_runsMtx);
    return g_runs;
  }
  // A first drag from `from` to `to`, released there, and its run ended.
  void FirstDrag(Point from, Point to) {
    Send(EventType::kLeftDown, from);
    Send(EventType::kMouseMove, to);
    Send(EventType::kLeftUp, to);
    // Without this wait the next event could find the run still active and be ignored.
    WaitForRunEnd();
  }
  // The tests fill this by position, so a changed order of the fields would silently change what
  // they check.
  struct Flags {
    bool hasSelection;
    bool drawing;
    bool showTip;
  };
  void ExpectFlags(Flags f) {
    EXPECT_EQ(dlg->m_bHasSelection, f.hasSelection);
    EXPECT_EQ(dlg->m_bDrawing, f.drawing);
    EXPECT_EQ(dlg->m_bShowTip, f.showTip);
  }
  Rect& Selection() { return g_tracker.m_rect; }

  // Declared before installed, which points to it, so that it is destroyed after it.
  platform::fake::FakeServices services;
  std::optional<platform::ScopedDesktop> installed;
  ThreadPool pool{1};
  std::filesystem::path m_dir;
  std::unique_ptr<CCatchScreenDlg> dlg;
  std::unique_ptr<ui::Window> window;
};

TEST_F(Overlay, ConstructionFreezesTheScreenAndSetsUpTheTracker) {
  EXPECT_EQ(g_nScreenWidth, 320);
  EXPECT_EQ(g_nScreenHeight, 240);
  // Until something is selected, the stored region is the whole screen, while the tracker holds a
  // no-selection value.
  EXPECT_EQ(g_rcSelect, (Rect{0, 0, 320, 240}));
  ASSERT_NE(dlg->m_hScreenBitmap, nullptr);
  EXPECT_EQ(dlg->m_hScreenBitmap->width, 320);
  EXPECT_EQ(dlg->m_hScreenBitmap->At(200, 10)[0], 200);
  EXPECT_EQ(services.GrabCount(), 2);
  // The later one-pixel grab, enlarged, is what dest.bmp keeps.
  dlg->WaitForDesktopFiles();
  platform::Image dest;
  std::string error;
  ASSERT_TRUE(capture::LoadImage((m_dir / "img" / "dest.bmp").string(), dest, error)) << error;
  EXPECT_EQ(dest.width, 400);
  EXPECT_EQ(dest.height, 400);

  EXPECT_EQ(g_tracker.m_nStyle, 81u);
  EXPECT_EQ(g_tracker.m_rect, (Rect{-1, -2, -3, -4}));
  // Read as alpha, red, green, blue this is 255, 10, 100, 130; the paint test finds the same
  // numbers in a handle.
  EXPECT_EQ(g_tracker.m_rectColor, 0xFF0A6482u);
  ExpectFlags({false, false, false});

  // A weak pointer, so the test does not itself keep the picture alive.
  const std::weak_ptr<const platform::Image> frozen = dlg->m_hScreenBitmap;
  dlg.reset();
  EXPECT_TRUE(frozen.expired()) << "the frozen desktop goes with its overlay";
}

// At an output scale of 2 the screen has twice the pixels of our windows:
// the window shows the desktop at its size, a single image comes from the
// picture of every pixel.
TEST_F(Overlay, AtAnOutputScaleTheWindowShowsTheDesktopAtItsSizeAndRunsTakeEveryPixel) {
  // The fixture's overlay has already grabbed at scale 1, so it must be replaced after the
  // services change.
  window.reset();
  dlg.reset();
  services.scale = 2;
  services.screen = platform::Image(640, 480);
  for (int32_t y = 0; y < 480; ++y) {
    // Two neighbouring columns share a value: window column 100 is made from pixel columns 200 and
    // 201, which both hold 100.
    for (int32_t x = 0; x < 640; ++x) services.screen.At(x, y)[0] = static_cast<uint8_t>(x / 2);
  }
  dlg = std::make_unique<CCatchScreenDlg>();
  dlg->m_pfnRun = &RecordRun;
  // RecordRun compares against the full-size picture, so a job made from the 320-pixel one would
  // fail there.
  g_frozen = dlg->m_desktopPixels.get();
  window = MakeWindow(dlg.get(), {0, 0, 320, 240});

  EXPECT_EQ(g_nScreenWidth, 320);
  ASSERT_NE(dlg->m_desktopPixels, nullptr);
  EXPECT_EQ(dlg->m_desktopPixels->width, 640);
  ASSERT_NE(dlg->m_hScreenBitmap, nullptr);
  EXPECT_EQ(dlg->m_hScreenBitmap->width, 320);
  EXPECT_EQ(dlg->m_hScreenBitmap->height, 240);
  EXPECT_NEAR(dlg->m_hScreenBitmap->At(100, 10)[0], 100, 1);
  FirstDrag({10, 10}, {100, 100});
  EXPECT_EQ(Runs().size(), 1u);
}

TEST_F(Overlay, FirstDragFromPressToRelease) {
  Send(EventType::kLeftDown, {10, 10});
  ExpectFlags({true, true, true});
  EXPECT_EQ(Selection(), (Rect{10, 10, 14, 14}));
  Send(EventType::kMouseMove, {100, 100});
  EXPECT_EQ(Selection(), (Rect{14, 14, 100, 100}))
      << "the first corner is the press point + (4, 4)";
  EXPECT_TRUE(Runs().empty());

  Send(EventType::kLeftUp, {100, 100});
  ExpectFlags({true, false, false});
  EXPECT_EQ(g_rcSelect, (Rect{14, 14, 100, 100}));
  EXPECT_EQ(Runs(), (std::vector<Rect>{{14, 14, 100, 100}}));
}

TEST_F(Overlay, AClickSelectsAFourPixelSquare) {
  Send(EventType::kLeftDown, {50, 60});
  Send(EventType::kLeftUp, {50, 60});
  // With no move in between, the square made by the press is stored as it is: 50 + 4 = 54 and 60 +
  // 4 = 64.
  EXPECT_EQ(Runs(), (std::vector<Rect>{{50, 60, 54, 64}}));
}

TEST_F(Overlay, ADragUpAndLeftIsStoredInOrderButKeptInvertedByTheTracker) {
  FirstDrag({100, 100}, {40, 70});
  // The start corner stays at 100 + 4 = 104 and the other follows the pointer, so left is above
  // right. Only the stored copy has each pair swapped.
  EXPECT_EQ(Selection(), (Rect{104, 104, 40, 70}));
  EXPECT_EQ(Runs(), (std::vector<Rect>{{40, 70, 104, 104}}));
}

TEST_F(Overlay, AReleaseWithoutASelectionStoresTheEmptyNoSelectionValue) {
  // Put in order, (-1, -2, -3, -4) would become (-3, -4, -1, -2), a 2 x 2 region that no longer
  // counts as empty.
  Send(EventType::kLeftUp, {5, 5});
  ExpectFlags({false, false, false});
  // Not put in order: it must stay empty for the grab and the sequence commands.
  EXPECT_EQ(Runs(), (std::vector<Rect>{{-1, -2, -3, -4}}));

  FirstDrag({100, 100}, {150, 150});
  Escape();
  Send(EventType::kLeftUp, {5, 5});
  EXPECT_EQ(Runs().back(), kCleared);
  EXPECT_TRUE(g_rcSelect.IsEmpty());
}

TEST_F(Overlay, APressOnTheTopLeftCornerWithoutASelectionOnlyShowsTheTip) {
  FirstDrag({100, 100}, {150, 150});
  Escape();  // the cleared value (-1, -1, -1, -1) reaches pixel (0, 0)
  ASSERT_EQ(Selection(), kCleared);
  // The press counts as one on the tracker, so no first drag begins, and the cleared rectangle
  // must not be resized by it either.
  Send(EventType::kLeftDown, {0, 0});
  ExpectFlags({false, false, true});
  EXPECT_EQ(Selection(), kCleared);
}

TEST_F(Overlay, EscapeClearsASelectionThenEndsTheOverlay) {
  FirstDrag({100, 100}, {150, 150});
  ASSERT_EQ(Runs().size(), 1u);
  Escape();
  ExpectFlags({false, false, false});
  EXPECT_EQ(Selection(), kCleared);
  EXPECT_EQ(g_rcSelect, (Rect{104, 104, 150, 150})) << "the stored region stays";
  EXPECT_FALSE(Fake(*window).modalEnded);

  // With nothing left to clear, the same key now ends the modal loop.
  Escape();
  EXPECT_TRUE(Fake(*window).modalEnded);
  EXPECT_EQ(Fake(*window).modalResult, ui::kResultCancel);
}

TEST_F(Overlay, ACloseRequestIsTheCancelCommand) {
  FirstDrag({100, 100}, {150, 150});
  Send(EventType::kClose);
  EXPECT_EQ(Selection(), kCleared);
  EXPECT_FALSE(Fake(*window).modalEnded);
  Send(EventType::kClose);
  EXPECT_TRUE(Fake(*window).modalEnded);
}

TEST_F(Overlay, EscapeDuringTheFirstDragClearsItAndLeavesTheTipFlag) {
  Send(EventType::kLeftDown, {100, 100});
  Send(EventType::kMouseMove, {150, 150});
  Escape();
  // The tip flag falls with the release of the button, which has not come yet; Escape takes back
  // only the selection and the drawing state.
  ExpectFlags({false, false, true});
  EXPECT_EQ(Selection(), kCleared);
  Send(EventType::kMouseMove, {200, 200});
  EXPECT_EQ(Selection(), kCleared) << "no drag goes on";
}

TEST_F(Overlay, APressOffTheSelectionStartsNothingButItsReleaseCapturesAgain) {
  FirstDrag({100, 100}, {150, 150});
  Send(EventType::kLeftDown, {10, 10});
  ExpectFlags({true, false, false});
  EXPECT_EQ(Selection(), (Rect{104, 104, 150, 150}));
  // The release does not depend on where the press was: a selection exists, so it is stored and
  // captured a second time.
  Send(EventType::kLeftUp, {10, 10});
  EXPECT_EQ(Runs(), (std::vector<Rect>{{104, 104, 150, 150}, {104, 104, 150, 150}}));
}

// After the first drag the rectangle is (104, 104)-(150, 150), so the right handle lies at y =
// (104 + 150) / 2 = 127. Dragging it changes the right edge alone, from 150 to 200.
TEST_F(Overlay, AHandleDragStoresTheRectangleOfItsLastMoveOnRelease) {
  FirstDrag({100, 100}, {150, 150});
  // Press on the right handle, move, release: all inside the tracker's loop.
  Push(*window, EventType::kLeftDown, {150, 127});
  // Queued before anything is pumped, because the handler of the press reads the following events
  // itself. Send would let it run with an empty queue.
  Push(*window, EventType::kMouseMove, {200, 127});
  Push(*window, EventType::kLeftUp, {200, 127});
  ui::PumpMessages();
  ExpectFlags({true, false, false});
  EXPECT_EQ(Selection(), (Rect{104, 104, 200, 150}));
  EXPECT_TRUE(g_tracker.m_bAllowInvert);
  EXPECT_EQ(Runs(), (std::vector<Rect>{{104, 104, 150, 150}, {104, 104, 200, 150}}));
  EXPECT_EQ(fake.captured, nullptr);
}

TEST_F(Overlay, AHandleDraggedAcrossTheOtherSideInvertsTheTrackerOnly) {
  FirstDrag({100, 100}, {150, 150});
  Push(*window, EventType::kLeftDown, {150, 127});
  Push(*window, EventType::kMouseMove, {60, 127});
  Push(*window, EventType::kLeftUp, {60, 127});
  ui::PumpMessages();
  // Left stays at 104 while right passes it to 60. The run gets 60 and 104 swapped, and the
  // vertical pair unchanged.
  EXPECT_EQ(Selection(), (Rect{104, 104, 60, 150}));
  EXPECT_EQ(Runs().back(), (Rect{60, 104, 104, 150}));
}

TEST_F(Overlay, ARightPressCancelsAHandleDragAndTheLaterReleaseStoresTheOldRectangle) {
  FirstDrag({100, 100}, {150, 150});
  Push(*window, EventType::kLeftDown, {150, 127});
  Push(*window, EventType::kMouseMove, {200, 127});
  Push(*window, EventType::kRightDown, {200, 127});
  ui::PumpMessages();
  EXPECT_EQ(Selection(), (Rect{104, 104, 150, 150}));
  // The cancelled drag saw no left release, so the tip flag is still set and no second run has
  // started.
  ExpectFlags({true, false, true});
  EXPECT_EQ(Runs().size(), 1u);

  // The button was still down when the drag was cancelled. Its release now reaches the window as a
  // plain one, which clears the tip flag and captures the restored rectangle.
  Send(EventType::kLeftUp, {200, 127});
  ExpectFlags({true, false, false});
  EXPECT_EQ(Runs(), (std::vector<Rect>{{104, 104, 150, 150}, {104, 104, 150, 150}}));
}

// Escape during a handle drag belongs to the drag: it cancels it as the
// right press does, and the selection stays. Enter does not end the overlay
// under a drag either.
TEST_F(Overlay, EscapeDuringAHandleDragCancelsTheDragAndKeepsTheSelection) {
  FirstDrag({100, 100}, {150, 150});
  Push(*window, EventType::kLeftDown, {150, 127});
  Push(*window, EventType::kMouseMove, {200, 127});
  Push(*window, EventType::kKeyDown, {}, ui::Key::kEscape);
  ui::PumpMessages();
  EXPECT_EQ(Selection(), (Rect{104, 104, 150, 150}));
  ExpectFlags({true, false, true});
  EXPECT_EQ(fake.captured, nullptr);

  Send(EventType::kLeftUp, {200, 127});
  ExpectFlags({true, false, false});
  EXPECT_EQ(Runs(), (std::vector<Rect>{{104, 104, 150, 150}, {104, 104, 150, 150}}));
  EXPECT_FALSE(Fake(*window).modalEnded);

  // Enter and the close request arrive between the press and the last move, so the drag's own loop
  // receives them. It has to go on to 180 and end with its release.
  Push(*window, EventType::kLeftDown, {150, 127});
  Push(*window, EventType::kKeyDown, {}, ui::Key::kEnter);
  Push(*window, EventType::kClose);
  Push(*window, EventType::kMouseMove, {180, 127});
  Push(*window, EventType::kLeftUp, {180, 127});
  ui::PumpMessages();
  EXPECT_FALSE(Fake(*window).modalEnded) << "Enter during a drag does not end the overlay";
  ExpectFlags({true, false, false});
  EXPECT_EQ(Runs().back(), (Rect{104, 104, 180, 150}))
      << "a close request does not clear it either";
}

TEST_F(Overlay, RightReleaseStopsAndQuits) {
  Send(EventType::kRightUp, {10, 10});
  EXPECT_TRUE(fake.QuitPending());
  // A stop flag left set would keep the handlers silent from here on.
  EXPECT_FALSE(g_bStop.load());
  EXPECT_EQ(g_rcSelect, (Rect{0, 0, 320, 240})) << "a right click at once keeps the whole screen";
}

TEST_F(Overlay, GuardsSilenceTheHandlersWhileARunIsActiveOrAStopIsInProgress) {
  FirstDrag({100, 100}, {150, 150});
  // The flag has to be set beforehand, so that the release ignored below shows by leaving it set.
  Send(EventType::kLeftDown, {150, 127});  // a press on the tracker sets the tip flag

  // Each pass sets one condition alone, so a handler that checks only the other one fails.
  for (bool running : {true, false}) {
    SCOPED_TRACE(running ? "run active" : "stop in progress");
    // The count is set by hand with no task behind it, so Runs(), which waits for zero, would hang
    // in the first pass.
    g_nRunning = running ? 1 : 0;
    g_bStop = !running;
    const Rect before = Selection();
    Send(EventType::kLeftDown, {10, 10});
    Send(EventType::kMouseMove, {30, 30});
    Send(EventType::kLeftUp, {30, 30});
    Escape();
    Send(EventType::kRightUp, {30, 30});
    EXPECT_EQ(Selection(), before);
    EXPECT_EQ(g_rcSelect, (Rect{104, 104, 150, 150}));
    EXPECT_TRUE(dlg->m_bShowTip) << "the tip stays until a later release";
    EXPECT_FALSE(fake.QuitPending());
    EXPECT_FALSE(Fake(*window).modalEnded);
  }
  g_bStop = false;
  EXPECT_EQ(g_runs.size(), 1u);
}

TEST_F(Overlay, ModesAboveTwoStoreTheSelectionButStartNothingAndCannotQuit) {
  g_nMode = kModeSeqPng;
  // No run is counted in this mode, so the wait at the end of the drag returns at once.
  FirstDrag({100, 100}, {150, 150});
  EXPECT_EQ(g_rcSelect, (Rect{104, 104, 150, 150}));
  EXPECT_EQ(g_nRunning.load(), 0);
  EXPECT_TRUE(Runs().empty());
  Send(EventType::kRightUp, {30, 30});
  EXPECT_FALSE(fake.QuitPending());
}

TEST_F(Overlay, EnterEndsTheOverlayAsTheDialogsOkUnlessARunIsActive) {
  for (bool running : {true, false}) {
    g_nRunning = running ? 1 : 0;
    g_bStop = !running;
    Send(EventType::kKeyDown, {}, ui::Key::kEnter);
    EXPECT_FALSE(Fake(*window).modalEnded) << (running ? "run active" : "stop in progress");
  }
  g_bStop = false;
  Send(EventType::kKeyDown, {}, ui::Key::kEnter);
  EXPECT_TRUE(Fake(*window).modalEnded);
  EXPECT_EQ(Fake(*window).modalResult, ui::kResultOk);
}

TEST_F(Overlay, PointerShapes) {
  overlay::testing::ReportingHandler boxHandler;
  auto box = ui::CreateChild(*window, {21, 30, 227, 181}, "", &boxHandler);
  auto shapeAt = [&](Point p, ui::Window& under) {
    fake.pointerPosition = p;
    // Both windows are put back to the arrow first, so a shape left by the previous check cannot
    // pass for a new one.
    Fake(*window).pointer = ui::Pointer::kArrow;
    Fake(under).pointer = ui::Pointer::kArrow;
    EXPECT_TRUE(dlg->OnSetCursor(*window, under, ui::kHitClient));
    return Fake(under).pointer;
  };
  EXPECT_EQ(shapeAt({0, 0}, *window), ui::Pointer::kCustom) << "no selection";

  Send(EventType::kLeftDown, {100, 100});
  Send(EventType::kMouseMove, {150, 150});
  // The same point gives a sizing pointer after the release; while the rectangle is still being
  // drawn its handles do not count.
  EXPECT_EQ(shapeAt({150, 127}, *window), ui::Pointer::kCustom) << "during the first drag";
  Send(EventType::kLeftUp, {150, 150});

  EXPECT_EQ(shapeAt({150, 127}, *window), ui::Pointer::kSizeWE);
  // One pixel outside the corner at (104, 104) still belongs to the handle there.
  EXPECT_EQ(shapeAt({103, 103}, *window), ui::Pointer::kSizeNWSE);
  EXPECT_EQ(shapeAt({120, 120}, *window), ui::Pointer::kSizeAll);
  EXPECT_EQ(shapeAt({10, 10}, *window), ui::Pointer::kCustom);
  // The box covers this point, so the handle beneath it must not show through in the pointer.
  EXPECT_EQ(shapeAt({150, 127}, *box), ui::Pointer::kCustom) << "over the tip box";
}

// The composed picture: frozen desktop, the tip and tracker, the veil last.
TEST_F(Overlay, PaintVeilsEverythingOutsideTheSelection) {
  auto pixel = [&](int32_t x, int32_t y) { return Fake(*window).screen.At(x, y); };
  Fake(*window).Paint();
  EXPECT_NE(pixel(200, 10)[0], 200) << "no selection: all veiled";

  FirstDrag({100, 100}, {40, 60});  // inverted: the hole is (40, 60)-(104, 104)
  Fake(*window).Paint();
  EXPECT_EQ(pixel(70, 80)[0], 70) << "inside: the frozen desktop as it was";
  EXPECT_EQ(pixel(70, 80)[2], 0);
  // The frozen desktop has no red, so a value above 0 here can only come from the veil.
  const uint8_t* outside = pixel(200, 200);
  EXPECT_GT(outside[2], 0) << "grey blended in";
  EXPECT_LT(outside[2], 128);
  // The outline one pixel outside is veiled too; the handle corner inside is not.
  const uint8_t* handleInside = pixel(41, 61);
  // Red, green and blue are those of the tracker's colour, with no veil mixed in.
  EXPECT_EQ(handleInside[2], 10);
  EXPECT_EQ(handleInside[1], 100);
  EXPECT_EQ(handleInside[0], 130);
  // Column 39 is just left of the hole. It shows neither the plain outline colour, 130, nor the
  // plain desktop, 39, so the outline was drawn and then veiled.
  EXPECT_NE(pixel(39, 70)[0], 130);
  EXPECT_NE(pixel(39, 70)[0], 39);

  // While the button is held the tip is drawn beside the pointer.
  fake.texts.clear();
  dlg->m_bShowTip = true;
  fake.pointerPosition = {200, 150};
  Fake(*window).Paint();
  ASSERT_EQ(fake.texts.size(), 6u);
  // The tip shows the signed size of the inverted rectangle: 40 - 104 = -64 and 60 - 104 = -44.
  EXPECT_EQ(fake.texts[3].text, "(-64,-44)");
}

TEST_F(Overlay, TheNextOpeningPaintsItsOwnPictureOnTheCanvasTheLastOneLeft) {
  FirstDrag({100, 100}, {200, 200});
  Fake(*window).Paint();
  // Kept as a value, since the window and its picture are destroyed before the comparison.
  const platform::Argb lastTop = Fake(*window).screen.Pixel(150, 0);
  window.reset();
  dlg.reset();
  // The screen changes before the next opening.
  for (int32_t y = 0; y < 240; ++y) {
    // Mirrors the levels: column 150 held 150 and now holds 105, so a leftover of the old picture
    // is visible.
    for (int32_t x = 0; x < 320; ++x) services.screen.At(x, y)[0] = static_cast<uint8_t>(255 - x);
  }
  // m_pfnRun and g_frozen are not set again, because no run is started from this dialog.
  dlg = std::make_unique<CCatchScreenDlg>();
  window = MakeWindow(dlg.get(), {0, 0, 320, 240});
  Fake(*window).Paint();
  const platform::Image& shown = Fake(*window).screen;
  EXPECT_NE(shown.Pixel(150, 0), lastTop) << "the last opening's desktop";
  // No selection yet: every pixel is the new desktop under the veil, the
  // same down each column; the last opening's hole is gone.
  for (const Point p : {Point{150, 150}, Point{10, 10}, Point{300, 230}}) {
    // The desktop depends on the column alone, so row 0 gives the expected colour for the whole
    // column. The point (150, 150) lies in the old hole and would be brighter if that had stayed.
    EXPECT_EQ(shown.Pixel(p.x, p.y), shown.Pixel(p.x, 0)) << p.x << ", " << p.y;
  }
}

TEST_F(Overlay, TheTipBoxShowsItsPartOfTheOverlaysPicture) {
  auto box = ui::CreateChild(*window, {21, 30, 227, 181}, "", &dlg->m_tipEdit);
  dlg->m_pTipBox = box.get();
  FirstDrag({100, 100}, {150, 150});
  // The window is painted first, because the box takes its part from the picture composed there.
  Fake(*window).Paint();
  Fake(*box).Paint();
  for (Point p : {Point{40, 40}, Point{120, 120}, Point{200, 170}}) {  // veiled and clear
    const uint8_t* under = Fake(*window).screen.At(p.x, p.y);
    // The box starts at (21, 30) in the window, so its own coordinates are smaller by that much.
    const uint8_t* shown = Fake(*box).screen.At(p.x - 21, p.y - 30);
    EXPECT_TRUE(std::equal(under, under + 4, shown)) << p.x << "," << p.y;
  }
  EXPECT_EQ(Fake(*box).screen.At(0, 0)[2], 181) << "the box's own pixel on top";
  // The box is destroyed at the end of this test, before the dialog, which must not keep a pointer
  // to it.
  dlg->m_pTipBox = nullptr;
}

}  // namespace

// A drag step repaints only what it changed, and the window (and the tip box
// inside it) then shows exactly what a whole repaint shows.
TEST_F(Overlay, DragStepsRepaintLittleAndLeaveTheWholePicture) {
  auto box = ui::CreateChild(*window, {10, 10, 90, 60}, "", &dlg->m_tipEdit);
  dlg->m_pTipBox = box.get();
  auto steps = [&](std::vector<ui::Event> events) {
    for (ui::Event& e : events) {
      e.window = window.get();
      fake.events.push_back(e);
      // A paint after each event makes each step present its own changes; pumped together, they
      // could merge into one larger repaint and hide a missed strip.
      fake.events.push_back({EventType::kPaint, window.get(), {}, ui::Key::kOther});
    }
    ui::PumpMessages();
    WaitForRunEnd();
  };
  auto expectWhole = [&](const char* what) {
    // Copies of what the partial repaints left, taken before the full repaint below replaces it.
    const platform::Image shown = Fake(*window).screen;
    const platform::Image boxShown = Fake(*box).screen;
    window->Invalidate();
    Fake(*window).Paint();
    EXPECT_TRUE(shown.pixels == Fake(*window).screen.pixels) << what;
    // The first four bytes are the box's own pixel, which is not part of the overlay's picture, so
    // the comparison starts after it.
    EXPECT_TRUE(std::equal(boxShown.pixels.begin() + 4, boxShown.pixels.end(),
                           Fake(*box).screen.pixels.begin() + 4))
        << what << ": the tip box beside its own pixel";
  };
  Fake(*window).Paint();
  const int64_t whole = Fake(*window).presentedPixels;

  steps({{EventType::kLeftDown, nullptr, {100, 100}},
         {EventType::kMouseMove, nullptr, {150, 140}},
         {EventType::kMouseMove, nullptr, {200, 180}}});
  expectWhole("first drag");
  // The counter keeps adding up, so the cost of one step is the difference from here.
  const int64_t before = Fake(*window).presentedPixels;
  steps({{EventType::kMouseMove, nullptr, {205, 183}}});
  EXPECT_LT(Fake(*window).presentedPixels - before, whole / 4)
      << "one small step: tip, outline, strips";
  steps({{EventType::kMouseMove, nullptr, {30, 20}},
         {EventType::kMouseMove, nullptr, {318, 236}},
         {EventType::kLeftUp, nullptr, {300, 230}}});
  expectWhole("inverted, to the edge and released");

  // The right handle through the left edge (inverting), then the whole selection moved.
  Rect handle;
  // Asked from the tracker, since its place depends on where the drag above ended.
  g_tracker.GetHandleRect(CMyTracker::hitRight, &handle);
  const Point right{handle.left + 1, handle.top + 1};
  steps({{EventType::kLeftDown, nullptr, right},
         {EventType::kMouseMove, nullptr, {250, right.y}},
         {EventType::kMouseMove, nullptr, {60, right.y + 9}},
         {EventType::kLeftUp, nullptr, {60, right.y + 9}}});
  expectWhole("handle drag");
  // After the handle drag the sides are at 104 and 60, so x = 90 falls between them and the press
  // moves the whole rectangle.
  steps({{EventType::kLeftDown, nullptr, {90, 150}},
         {EventType::kMouseMove, nullptr, {70, 140}},
         {EventType::kMouseMove, nullptr, {20, 200}},
         {EventType::kLeftUp, nullptr, {20, 200}}});
  expectWhole("moved");
  // Clearing has to veil the whole former hole and remove the outline, tip and handles.
  steps({{EventType::kKeyDown, nullptr, {}, ui::Key::kEscape}});
  expectWhole("cleared");
  dlg->m_pTipBox = nullptr;
}
