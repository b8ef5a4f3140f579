#include "overlay/my_tracker.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/unit/overlay/overlay_test_support.h"

namespace {

using platform::Point;
using platform::Rect;
using ui::EventType;
using ui::Pointer;

constexpr uint32_t kOverlayStyle = 81;  // solid outline, handles outside, centred

CMyTracker Tracker(Rect r, uint32_t style = kOverlayStyle, int32_t handleSize = 4) {
  CMyTracker t(handleSize);
  t.m_nStyle = style;
  t.m_rect = r;
  return t;
}

Rect HandleRect(const CMyTracker& t, int h) {
  Rect r;
  t.GetHandleRect(h, &r);
  return r;
}

TEST(TrackerGeometry, HandleRectangles) {
  struct Case {
    uint32_t style;
    int32_t handleSize;
    Rect rect;
    int handle;
    Rect expected;
  };
  const Rect sel{100, 100, 200, 150};
  const Case cases[] = {
      // The overlay's style: handles straddle the outline on column/row 99.
      {kOverlayStyle, 4, sel, 0, {98, 98, 102, 102}},
      {kOverlayStyle, 4, sel, 2, {198, 148, 202, 152}},
      {kOverlayStyle, 4, sel, 4, {148, 98, 152, 102}},
      {kOverlayStyle, 4, sel, 5, {198, 123, 202, 127}},
      {kOverlayStyle, 4, sel, 7, {98, 123, 102, 127}},
      // Without centring the handles lie wholly outside.
      {0x11, 4, sel, 0, {96, 96, 100, 100}},
      // Any style bit inside the centring mask centres; others do not.
      {0x11 | 0x200, 4, sel, 0, {98, 98, 102, 102}},
      {0x11 | 0x80, 4, sel, 0, {96, 96, 100, 100}},
      // A 6-pixel border setting: k = 6 - 3 - 1 = 2.
      {kOverlayStyle, 6, sel, 0, {97, 97, 103, 103}},
      // Handles inside, no outline: the side shrinks to fit a small rectangle.
      {0x08, 4, {10, 10, 16, 30}, 0, {10, 10, 13, 13}},
      {0x08, 4, {10, 10, 16, 30}, 2, {13, 27, 16, 30}},
      // The stored (left, top) corner of an inverted rectangle is its
      // top-right corner on screen, and handle 0 sits there.
      {kOverlayStyle, 4, {200, 100, 100, 150}, 0, {198, 98, 202, 102}},
      {kOverlayStyle, 4, {200, 150, 100, 100}, 0, {198, 148, 202, 152}},
  };
  for (const Case& c : cases) {
    const CMyTracker t = Tracker(c.rect, c.style, c.handleSize);
    EXPECT_EQ(HandleRect(t, c.handle), c.expected)
        << "style " << c.style << " size " << c.handleSize << " handle " << c.handle;
  }
}

TEST(TrackerGeometry, SideHandlesAppearFromSeventeenPixels) {
  struct Case {
    int32_t handleSize;
    Rect rect;
    uint32_t mask;
  };
  const Case cases[] = {
      {4, {10, 10, 14, 14}, 0x0F},  // a click-only 4 x 4 selection
      {4, {10, 10, 26, 26}, 0x0F},  // 16 x 16
      {4, {10, 10, 27, 26}, 0x5F},  // 17 wide
      {4, {10, 10, 26, 27}, 0xAF},  // 17 high
      {4, {27, 27, 10, 10}, 0xFF},  // inverted sizes count by their length
      {6, {0, 0, 22, 23}, 0xAF},    // threshold 3 x 6 + 4
  };
  for (const Case& c : cases) {
    const CMyTracker t = Tracker(c.rect, kOverlayStyle, c.handleSize);
    EXPECT_EQ(t.GetHandleMask(), c.mask) << c.rect.right - c.rect.left;
  }
}

TEST(TrackerGeometry, ConstructionFollowsTheHandleSize) {
  const CMyTracker four;
  EXPECT_EQ(four.m_nHandleSize, 4);
  EXPECT_EQ(four.m_sizeMin.width, 8);
  EXPECT_EQ(four.m_sizeMin.height, 8);
  CMyTracker six(6);
  EXPECT_EQ(six.m_sizeMin.width, 12);
  EXPECT_EQ(six.m_sizeMin.height, 12);
  six.SetHandleSize(5);
  EXPECT_EQ(six.m_nHandleSize, 5);
  EXPECT_EQ(six.m_sizeMin.width, 10);
  EXPECT_EQ(six.m_sizeMin.height, 10);
}

TEST(TrackerGeometry, NormalizeHitFollowsTheInversion) {
  struct Case {
    Rect rect;
    int hit;
    int expected;
  };
  const Rect plain{0, 0, 50, 50};
  const Rect flipX{50, 0, 0, 50};
  const Rect flipY{0, 50, 50, 0};
  const Rect flipBoth{50, 50, 0, 0};
  const Case cases[] = {
      {plain, 0, 0},    {plain, 5, 5},    {flipX, 0, 1},    {flipX, 2, 3},      {flipX, 5, 7},
      {flipX, 4, 4},    {flipY, 0, 3},    {flipY, 4, 6},    {flipY, 7, 7},      {flipBoth, 0, 2},
      {flipBoth, 1, 3}, {flipBoth, 6, 4}, {flipBoth, 8, 8}, {flipBoth, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tracker(c.rect).NormalizeHit(c.hit), c.expected)
        << "hit " << c.hit << " rect " << c.rect.left << "," << c.rect.top;
  }
}

TEST(TrackerGeometry, TrueRectAndHitTests) {
  const CMyTracker t = Tracker({100, 100, 200, 150});
  Rect trueRect;
  t.GetTrueRect(&trueRect);
  EXPECT_EQ(trueRect, (Rect{96, 96, 204, 154}));

  struct Case {
    Point pt;
    int hit;
  };
  const Case cases[] = {
      {{95, 120}, -1},  // outside the true rectangle
      {{96, 96}, -1},   // inside it, but on no handle and off the outline
      {{98, 98}, 0},    {{201, 151}, 2}, {{150, 99}, 4},
      {{100, 125}, 7},  {{99, 120}, 8},  // the outline between two handles
      {{150, 125}, 8},                   // inside
      {{200, 149}, 2},                   // a handle reaches two pixels into the selection
      {{203, 153}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.HitTest(c.pt), c.hit) << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(t.HitTestHandles(c.pt), c.hit) << c.pt.x << "," << c.pt.y;
  }

  // Without handles the whole true rectangle is the middle.
  const CMyTracker outlineOnly = Tracker({100, 100, 200, 150}, 0x01);
  EXPECT_EQ(outlineOnly.HitTest({99, 99}), 8);
  EXPECT_EQ(outlineOnly.HitTest({98, 98}), -1);
  // A hatched border counts as the middle between its handles.
  const CMyTracker hatched = Tracker({100, 100, 200, 150}, 0x04 | 0x10);
  EXPECT_EQ(hatched.HitTestHandles({98, 125}), 7);
  EXPECT_EQ(hatched.HitTestHandles({97, 110}), 8);
}

TEST(TrackerGeometry, OverlappingHandlesLowestNumberWins) {
  const CMyTracker t = Tracker({10, 10, 11, 11});  // handles cover one another
  EXPECT_EQ(t.HitTestHandles({10, 10}), 0);
  EXPECT_EQ(t.HitTestHandles({12, 9}), 1);
  EXPECT_EQ(t.HitTestHandles({12, 12}), 2);
  EXPECT_EQ(t.HitTestHandles({8, 12}), 3);
}

TEST(TrackerGeometry, CursorShapesFollowTheScreenCorners) {
  struct Case {
    Rect rect;
    Point pt;
    bool onTracker;
    Pointer cursor;
  };
  const Rect plain{100, 100, 200, 150};
  const Rect flipX{200, 100, 100, 150};
  const Case cases[] = {
      {plain, {99, 99}, true, Pointer::kSizeNWSE},
      {plain, {200, 99}, true, Pointer::kSizeNESW},
      {plain, {200, 150}, true, Pointer::kSizeNWSE},
      {plain, {99, 150}, true, Pointer::kSizeNESW},
      {plain, {150, 99}, true, Pointer::kSizeNS},
      {plain, {150, 150}, true, Pointer::kSizeNS},
      {plain, {200, 125}, true, Pointer::kSizeWE},
      {plain, {99, 125}, true, Pointer::kSizeWE},
      {plain, {150, 125}, true, Pointer::kSizeAll},
      {plain, {50, 50}, false, Pointer::kSizeAll},
      // Inverted: the top-right corner on screen keeps its diagonal.
      {flipX, {200, 99}, true, Pointer::kSizeNESW},
      {flipX, {99, 99}, true, Pointer::kSizeNWSE},
  };
  for (const Case& c : cases) {
    const CMyTracker t = Tracker(c.rect);
    Pointer cursor = Pointer::kSizeAll;
    EXPECT_EQ(t.CursorAt(c.pt, &cursor), c.onTracker) << c.pt.x << "," << c.pt.y;
    if (c.onTracker) {
      EXPECT_EQ(cursor, c.cursor) << c.pt.x << "," << c.pt.y;
    }
  }
}

TEST(TrackerGeometry, ModifyPointersNameTheMovedCoordinates) {
  struct Case {
    int handle;
    int32_t Rect::*x;  // null: no x coordinate moves
    int32_t Rect::*y;
    int32_t xValue;
    int32_t yValue;
  };
  // Inverted in x, so the centre of a middle handle uses the absolute width.
  const Rect r{200, 100, 100, 150};
  const Case cases[] = {
      {8, &Rect::left, &Rect::top, 200, 100},     {0, &Rect::left, &Rect::top, 200, 100},
      {2, &Rect::right, &Rect::bottom, 100, 150}, {4, nullptr, &Rect::top, 250, 100},
      {5, &Rect::right, nullptr, 100, 125},       {6, nullptr, &Rect::bottom, 250, 150},
      {7, &Rect::left, nullptr, 200, 125},
  };
  for (const Case& c : cases) {
    CMyTracker t = Tracker(r);
    int32_t* px = nullptr;
    int32_t* py = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    t.GetModifyPointers(c.handle, &px, &py, &x, &y);
    EXPECT_EQ(px, c.x ? &(t.m_rect.*c.x) : nullptr) << "handle " << c.handle;
    EXPECT_EQ(py, c.y ? &(t.m_rect.*c.y) : nullptr) << "handle " << c.handle;
    EXPECT_EQ(x, c.xValue) << "handle " << c.handle;
    EXPECT_EQ(y, c.yValue) << "handle " << c.handle;
  }
}

TEST(TrackerGeometry, AdjustRectSnapsToTheMinimumSize) {
  struct Case {
    bool allowInvert;
    int handle;
    Rect before;  // as left by the move of the handle
    Rect after;
  };
  const Case cases[] = {
      {false, 5, {100, 100, 103, 150}, {100, 100, 108, 150}},  // right edge too close
      {false, 7, {195, 100, 200, 150}, {192, 100, 200, 150}},  // left edge too close
      {false, 6, {100, 100, 200, 101}, {100, 100, 200, 108}},
      {false, 2, {100, 100, 102, 103}, {100, 100, 108, 108}},
      {false, 5, {100, 100, 50, 150}, {100, 100, 108, 150}},  // cannot turn over
      {true, 5, {100, 100, 50, 150}, {100, 100, 50, 150}},    // turned over, long enough
      {true, 5, {100, 100, 97, 150}, {100, 100, 92, 150}},    // snaps on its own side
      {true, 5, {100, 100, 100, 150}, {100, 100, 108, 150}},  // zero width: d = 1
      {true, 4, {100, 145, 200, 150}, {100, 142, 200, 150}},
      {false, 8, {100, 100, 101, 101}, {100, 100, 101, 101}},  // moving never resizes
      {false, 4, {100, 100, 101, 150}, {100, 100, 101, 150}},  // a top handle moves no x
  };
  for (const Case& c : cases) {
    CMyTracker t = Tracker(c.before);
    t.m_bAllowInvert = c.allowInvert;
    t.AdjustRect(c.handle, &t.m_rect);
    EXPECT_EQ(t.m_rect, c.after) << "handle " << c.handle << " invert " << c.allowInvert;
  }

  CMyTracker six = Tracker({100, 100, 105, 150}, kOverlayStyle, 6);
  six.AdjustRect(5, &six.m_rect);
  EXPECT_EQ(six.m_rect.right, 112);
}

// The pointer shape through the window layer, and the tracker's painting.

class TrackerUi : public overlay::testing::FakeUiTest {
 protected:
  TrackerUi() : window(MakeWindow(&handler, {50, 20, 690, 500})) {}

  CMyTracker t = Tracker({100, 100, 200, 150});
  overlay::testing::ReportingHandler handler;
  std::unique_ptr<ui::Window> window;
};

TEST_F(TrackerUi, SetCursorShowsTheShapeUnderThePointer) {
  fake.pointerPosition = {50 + 200, 20 + 125};  // screen: the right handle
  EXPECT_TRUE(t.SetCursor(*window, ui::kHitClient));
  EXPECT_EQ(Fake(*window).pointer, Pointer::kSizeWE);

  EXPECT_FALSE(t.SetCursor(*window, ui::kHitNowhere));
  fake.pointerPosition = {50 + 10, 20 + 10};
  Fake(*window).pointer = Pointer::kArrow;
  EXPECT_FALSE(t.SetCursor(*window, ui::kHitClient));
  EXPECT_EQ(Fake(*window).pointer, Pointer::kArrow) << "off the tracker the window keeps its shape";
}

TEST_F(TrackerUi, DrawPaintsAFrameOutsideAndTheHandles) {
  constexpr platform::Argb kColour = 0xFF0A6482;  // RGB(10, 100, 130)
  t.SetRectColor(kColour);
  ui::Canvas canvas({300, 200});
  t.Draw(canvas);
  auto colourAt = [&](int32_t x, int32_t y) {
    const uint8_t* p = canvas.image().At(x, y);
    return static_cast<platform::Argb>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
  };
  EXPECT_EQ(colourAt(99, 120), kColour);   // left side of the frame
  EXPECT_EQ(colourAt(200, 110), kColour);  // right side
  EXPECT_EQ(colourAt(120, 150), kColour);  // bottom
  EXPECT_EQ(colourAt(100, 110), 0xFFFFFFFFu) << "the selection itself stays untouched";
  EXPECT_EQ(colourAt(98, 98), kColour);  // handle 0 straddles the frame
  EXPECT_EQ(colourAt(101, 101), kColour);
  EXPECT_EQ(colourAt(102, 102), 0xFFFFFFFFu);
  EXPECT_EQ(colourAt(150, 98), kColour);  // a side handle
  EXPECT_EQ(colourAt(97, 97), 0xFFFFFFFFu);
}

TEST_F(TrackerUi, HatchedStylesDrawDiagonalLinesInBlack) {
  t.m_nStyle = CMyTracker::hatchInside;
  ui::Canvas canvas({300, 200});
  t.Draw(canvas);
  // Lines where (x + y) % 4 == 3, inside the rectangle only.
  EXPECT_EQ(canvas.image().At(101, 102)[0], 0);
  EXPECT_EQ(canvas.image().At(101, 101)[0], 0xFF);
  EXPECT_EQ(canvas.image().At(97, 98)[0], 0xFF);
}

// The drag loop, scripted on the fake event loop.

class DragLoop : public TrackerUi {
 protected:
  DragLoop() {
    handler.onEvent = [this](ui::Window&, EventType, Point) { seen.push_back(t.m_rect); };
  }
  void Push(EventType type, Point p = {}, ui::Key key = ui::Key::kOther) {
    FakeUiTest::Push(*window, type, p, key);
  }
  int Invalidations() { return Fake(*window).invalidations; }

  std::vector<Rect> seen;  // m_rect as the window's own handlers saw it
};

TEST_F(DragLoop, MovesTheHandleUntilReleaseWithTheMouseCaptured) {
  Push(EventType::kMouseMove, {230, 126});
  Push(EventType::kOther);
  Push(EventType::kMouseMove, {250, 130});
  Push(EventType::kLeftUp, {250, 130});
  Push(EventType::kMouseMove, {10, 10});  // after the release: not the drag's
  std::vector<bool> captured;
  handler.onEvent = [&](ui::Window& w, EventType, Point) { captured.push_back(w.HasCapture()); };

  // Pressed two pixels inside the right handle: the edge keeps that offset.
  EXPECT_TRUE(t.TrackHandle(CMyTracker::hitRight, *window, {198, 125}));
  EXPECT_EQ(t.m_rect, (Rect{100, 100, 252, 150}));
  EXPECT_EQ(fake.events.size(), 1u);
  EXPECT_EQ(captured, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(fake.captured, nullptr);
  // Two changing moves (new rectangle; old and new) and the release (old).
  EXPECT_EQ(Invalidations(), 4);
  EXPECT_FALSE(t.m_bErase);
  EXPECT_FALSE(t.m_bFinalErase);
}

TEST_F(DragLoop, EveryEventReachesTheWindowBeforeTheTrackerUsesIt) {
  Push(EventType::kMouseMove, {250, 125});
  Push(EventType::kLeftUp, {260, 125});
  EXPECT_TRUE(t.TrackHandle(CMyTracker::hitRight, *window, {200, 125}));
  // The window's release handler sees the rectangle of the last move; the
  // release's own position is applied afterwards.
  EXPECT_EQ(seen, (std::vector<Rect>{{100, 100, 200, 150}, {100, 100, 250, 150}}));
  EXPECT_EQ(t.m_rect, (Rect{100, 100, 260, 150}));
}

TEST_F(DragLoop, EscapeOrRightButtonRestoresTheRectangleBeforeTheDrag) {
  for (bool escape : {true, false}) {
    t.m_rect = {100, 100, 200, 150};
    fake.events.clear();
    Fake(*window).invalidations = 0;
    Push(EventType::kMouseMove, {250, 125});
    Push(EventType::kKeyDown, {}, ui::Key::kEnter);  // other keys do nothing
    if (escape) {
      Push(EventType::kKeyDown, {}, ui::Key::kEscape);
    } else {
      Push(EventType::kRightDown, {250, 125});
    }
    Push(EventType::kLeftUp, {250, 125});
    EXPECT_FALSE(t.TrackHandle(CMyTracker::hitRight, *window, {200, 125}));
    EXPECT_EQ(t.m_rect, (Rect{100, 100, 200, 150}));
    EXPECT_EQ(fake.events.size(), 1u) << "the release after a cancel belongs to the window";
    EXPECT_EQ(Invalidations(), 1) << "a cancel calls no redraw hook";
    EXPECT_EQ(fake.captured, nullptr);
    EXPECT_FALSE(t.m_bErase);
    EXPECT_FALSE(t.m_bFinalErase);
  }
}

TEST_F(DragLoop, PressAndReleaseWithoutMovementChangesNothing) {
  Push(EventType::kLeftUp, {202, 125});  // two pixels away, no move between
  EXPECT_FALSE(t.TrackHandle(CMyTracker::hitRight, *window, {200, 125}));
  EXPECT_EQ(t.m_rect, (Rect{100, 100, 200, 150}));
  EXPECT_EQ(Invalidations(), 0);
  EXPECT_EQ(fake.captured, nullptr);
}

TEST_F(DragLoop, RefusesWhileAWindowHoldsTheMouse) {
  overlay::testing::ReportingHandler otherHandler;
  auto other = MakeWindow(&otherHandler);
  other->CaptureMouse();
  Push(EventType::kMouseMove, {250, 125});
  EXPECT_FALSE(t.TrackHandle(CMyTracker::hitRight, *window, {200, 125}));
  EXPECT_EQ(fake.events.size(), 1u);
  EXPECT_EQ(fake.captured, other.get());
  EXPECT_EQ(t.m_rect, (Rect{100, 100, 200, 150}));
}

TEST_F(DragLoop, LossOfCaptureKeepsAMovedRectangleAndRestoresAnUnmovedOne) {
  Push(EventType::kMouseMove, {250, 125});
  Push(EventType::kMouseMove, {270, 125});
  handler.onEvent = [](ui::Window& w, EventType, Point p) {
    if (p.x == 270) w.ReleaseMouse();  // the desktop took the mouse
  };
  EXPECT_TRUE(t.TrackHandle(CMyTracker::hitRight, *window, {200, 125}));
  EXPECT_EQ(t.m_rect, (Rect{100, 100, 250, 150}));

  t.m_rect = {100, 100, 200, 150};
  Push(EventType::kMouseMove, {250, 125});
  handler.onEvent = [](ui::Window& w, EventType, Point) { w.ReleaseMouse(); };
  EXPECT_FALSE(t.TrackHandle(CMyTracker::hitRight, *window, {200, 125}));
  EXPECT_EQ(t.m_rect, (Rect{100, 100, 200, 150}));
}

TEST_F(DragLoop, AQuitEndsTheDragAndStaysPendingForTheModalRun) {
  Push(EventType::kMouseMove, {250, 125});
  Push(EventType::kMouseMove, {270, 125});
  handler.onEvent = [this](ui::Window&, EventType, Point) { ui::PostQuit(); };
  EXPECT_TRUE(t.TrackHandle(CMyTracker::hitRight, *window, {200, 125}));
  EXPECT_EQ(t.m_rect, (Rect{100, 100, 250, 150}));
  EXPECT_TRUE(fake.QuitPending());
  EXPECT_EQ(fake.captured, nullptr);
}

TEST_F(DragLoop, MovingAnInvertedRectangleKeepsItsSize) {
  t.m_rect = {200, 150, 100, 100};
  Push(EventType::kMouseMove, {160, 135});
  Push(EventType::kMouseMove, {40, 20});
  Push(EventType::kLeftUp, {40, 20});
  EXPECT_TRUE(t.TrackHandle(CMyTracker::hitMiddle, *window, {150, 125}));
  EXPECT_EQ(t.m_rect, (Rect{90, 45, -10, -5}));
}

TEST_F(DragLoop, DraggingAnEdgePastTheOtherInvertsOnlyWhenAllowed) {
  Push(EventType::kMouseMove, {60, 125});
  Push(EventType::kLeftUp, {60, 125});
  t.m_bAllowInvert = true;
  EXPECT_TRUE(t.TrackHandle(CMyTracker::hitRight, *window, {200, 125}));
  EXPECT_EQ(t.m_rect, (Rect{100, 100, 60, 150}));
  // The dragged handle is still the one under the pointer, with its shape.
  EXPECT_EQ(t.HitTestHandles({60, 125}), CMyTracker::hitRight);
  Pointer shape = Pointer::kArrow;
  ASSERT_TRUE(t.CursorAt({60, 125}, &shape));
  EXPECT_EQ(shape, Pointer::kSizeWE);

  t.m_rect = {100, 100, 200, 150};
  t.m_bAllowInvert = false;
  Push(EventType::kMouseMove, {60, 125});
  Push(EventType::kLeftUp, {60, 125});
  EXPECT_TRUE(t.TrackHandle(CMyTracker::hitRight, *window, {200, 125}));
  EXPECT_EQ(t.m_rect, (Rect{100, 100, 108, 150}));
}

}  // namespace
