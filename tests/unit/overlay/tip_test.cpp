#include "overlay/tip.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "core/state.h"
#include "platform/desktop.h"
#include "platform/fake/fake_services.h"

#include "tests/unit/overlay/overlay_test_support.h"

namespace {

using overlay::PlaceTip;
using overlay::TipLayout;
using platform::Point;
using platform::Rect;

TEST(Tip, PlacementAroundThePointer) {
  struct Case {
    const char* where;
    Point pointer;
    Rect frame;
  };
  // Line height 12 and width 60 on a 1920-pixel screen.
  const Case cases[] = {
      {"above right", {500, 400}, {503, 325, 563, 397}},
      {"below, near the top", {10, 50}, {13, 53, 73, 125}},
      {"last row above", {500, 73}, {503, -2, 563, 70}},
      {"below once 6 lines reach y", {500, 72}, {503, 75, 563, 147}},
      {"last column to the right", {1859, 400}, {1862, 325, 1922, 397}},
      {"left once x + width reaches the edge", {1860, 400}, {1797, 325, 1857, 397}},
      {"top-right corner: left and below", {1919, 0}, {1856, 3, 1916, 75}},
      {"no test on the left edge", {0, 400}, {3, 325, 63, 397}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceTip(c.pointer, 12, 60, 1920).frame, c.frame) << c.where;
  }
}

TEST(Tip, LinesStartTwoPixelsBelowTheFrameTop) {
  const TipLayout layout = PlaceTip({500, 400}, 12, 60, 1920);
  EXPECT_EQ(layout.lines[0], (Rect{503, 327, 563, 339}));
  EXPECT_EQ(layout.lines[5], (Rect{503, 387, 563, 399}));  // ends 2 below the frame
}

TEST(Tip, TextsShowCornerSignedSizeAndPointer) {
  using Lines = std::array<std::string, overlay::kTipLineCount>;
  EXPECT_EQ(overlay::TipLines({14, 14, 100, 60}, {100, 60}),
            (Lines{"顶点位置", "(14,14)", "矩形大小", "(86,46)", "光标坐标", "(100,60)"}));
  // A first drag up and to the left: the first corner is the press point
  // plus (4, 4), so 30 left and 20 up reads (-34,-24).
  const Point press{300, 200};
  const Lines lines =
      overlay::TipLines({press.x + 4, press.y + 4, press.x - 30, press.y - 20}, {270, 180});
  EXPECT_EQ(lines[1], "(304,204)");
  EXPECT_EQ(lines[3], "(-34,-24)");
  EXPECT_EQ(lines[5], "(270,180)");
  EXPECT_EQ(std::string(overlay::kTipWidthSample), "顶点位置  ");
}

class TipUi : public overlay::testing::FakeUiTest {
 protected:
  TipUi() { g_nScreenWidth = 800; }
  ~TipUi() override { g_nScreenWidth = 0; }
  platform::fake::FakeServices services;
  platform::ScopedDesktop installed{&services, nullptr};
};

// The fake fonts give the example's figures: 9 points are 12 pixels a line,
// and "顶点位置  " is 4 x 12 + 2 x 6 = 60 pixels wide.
TEST_F(TipUi, DrawTipFramesSixCentredLinesBesideThePointer) {
  ui::Canvas canvas({800, 600});
  DrawTip({14, 14, -16, -6}, {500, 400}, canvas);

  const uint8_t* frame = canvas.image().At(503, 325);
  EXPECT_EQ(frame[2], 47);
  EXPECT_EQ(frame[1], 79);
  EXPECT_EQ(frame[0], 79);
  EXPECT_EQ(canvas.image().At(562, 396)[2], 47);
  EXPECT_EQ(canvas.image().At(563, 397)[2], 0xFF);

  ASSERT_EQ(fake.texts.size(), 6u);
  const char* expected[] = {"顶点位置",  "(14,14)",  "矩形大小",
                            "(-30,-20)", "光标坐标", "(500,400)"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(fake.texts[i].text, expected[i]);
    EXPECT_EQ(fake.texts[i].font.face, "宋体");
    EXPECT_EQ(fake.texts[i].font.tenthsOfPoint, 90);
    EXPECT_EQ(fake.texts[i].colour, 0xFF000000u);
    EXPECT_EQ(fake.texts[i].origin.y, 327 + 12 * i) << i;
  }
  EXPECT_EQ(fake.texts[0].origin.x, 509) << "48 pixels centred in 60";
  EXPECT_EQ(fake.texts[1].origin.x, 512) << "42 pixels centred in 60";
}

TEST_F(TipUi, DrawTipFlipsAtTheTopRightCorner) {
  ui::Canvas canvas({800, 600});
  DrawTip({0, 0, 10, 10}, {790, 5}, canvas);
  EXPECT_EQ(canvas.image().At(727, 8)[2], 47);  // frame (727, 8, 787, 80)
  EXPECT_EQ(canvas.image().At(786, 79)[2], 47);
  // The text cells run two pixels below the frame; the area holds them.
  EXPECT_EQ(TipArea({790, 5}), (platform::Rect{727, 8, 787, 82}));
}

TEST(TipBox, JumpTargetsAlternateFromTheLeftCorner) {
  CMyEdit box;
  EXPECT_TRUE(box.m_bToLeft);
  EXPECT_EQ(box.JumpTarget(1920).x, 10);
  EXPECT_EQ(box.JumpTarget(1920).x, 1740);
  EXPECT_EQ(box.JumpTarget(1920).x, 10);
  const Point right = box.JumpTarget(800);
  EXPECT_EQ(right.x, 620);
  EXPECT_EQ(right.y, 10);
}

TEST_F(TipUi, TipBoxJumpsOnEveryMoveAndPaintsOnePixel) {
  services.screen = platform::Image(800, 600);
  CMyEdit handler;
  auto overlayWindow = MakeWindow(nullptr, {0, 0, 800, 600});
  auto box = ui::CreateChild(*overlayWindow, {21, 30, 227, 181}, "", &handler);
  const Rect expected[] = {
      {10, 10, 216, 161},   // first move at the template place
      {620, 10, 826, 161},  // still under the pointer: 180 before the right edge, and past it
      {10, 10, 216, 161},
  };
  for (const Rect& r : expected) {
    Push(*box, ui::EventType::kMouseMove, {5, 5});
    ui::PumpMessages();
    EXPECT_EQ(box->Bounds(), r);
  }

  // Only the one-pixel picture is painted; nothing is erased.
  auto& fakeBox = Fake(*box);
  fakeBox.screen = platform::Image(206, 151);
  fakeBox.Paint();
  const uint8_t* p = fakeBox.screen.At(0, 0);
  EXPECT_EQ(p[2], 181);
  EXPECT_EQ(p[1], 206);
  EXPECT_EQ(p[0], 226);
  EXPECT_EQ(fakeBox.screen.At(1, 0)[0], 0) << "untouched";
  EXPECT_EQ(fakeBox.presents, 1);
}

}  // namespace
