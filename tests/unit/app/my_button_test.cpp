/*
 * Checks how CMyButton1 draws itself, by comparing pixels on in-memory canvases, and when it
 * reports a click, by calling its mouse handlers with a fake child window. The drawing tests set
 * the face through m_nBitmapId before DrawItem, then inspect the canvas. Text and windows go
 * through the FakeUi that the fixture installs for each test, which also records the drawn
 * captions and their fonts.
 */
#include "app/my_button.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/res/resources.h"
#include "capture/image_ops.h"
#include "platform/desktop.h"
#include "platform/fake/fake_ui.h"

namespace {

using platform::Image;
using platform::Rect;

class MyButtonTest : public ::testing::Test {
 protected:
  // The bounding box of the pixels of exactly `rgb`, empty when there are none.
  static Rect Extent(const Image& img, uint8_t r, uint8_t g, uint8_t b) {
    // Starts inverted, so the first match sets all four sides; without a match it stays that way,
    // {87, 23, 0, 0} for an 87 x 23 image. Right and bottom are exclusive: a lone match at (3, 4)
    // gives {3, 4, 4, 5}.
    Rect box{img.width, img.height, 0, 0};
    for (int32_t y = 0; y < img.height; ++y) {
      for (int32_t x = 0; x < img.width; ++x) {
        const uint8_t* p = img.At(x, y);
        // Pixels are stored as B, G, R, A, so red is byte 2.
        if (p[2] == r && p[1] == g && p[0] == b) {
          box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                 std::max(box.bottom, y + 1)};
        }
      }
    }
    return box;
  }

  platform::fake::FakeUi m_ui;
  // Takes the address of m_ui, so it must be declared after it: members are destroyed in reverse
  // order, and the fake has to outlive its installation.
  platform::ScopedDesktop m_installed{nullptr, &m_ui};
};

TEST_F(MyButtonTest, FacesCoverTheWholeButton) {
  CMyButton1 button;
  // 147: flat light grey everywhere, the outline included.
  button.m_nBitmapId = res::kIdBitmapPlain;
  ui::Canvas plain({87, 23});
  button.DrawItem(plain, {0, 0, 87, 23}, "");
  const Rect grey = Extent(plain.image(), 235, 235, 235);
  EXPECT_EQ(grey, (Rect{0, 0, 87, 23}));
  // A bounding box can have holes, so the blue byte of every pixel is checked as well.
  for (size_t i = 0; i < plain.image().pixels.size(); i += 4) {
    ASSERT_EQ(plain.image().pixels[i], 235) << "pixel " << i / 4;
  }

  // 148: the whole picture stretched to the button's size.
  button.m_nBitmapId = res::kIdBitmapSelected;
  ui::Canvas selected({87, 23});
  button.DrawItem(selected, {0, 0, 87, 23}, "");
  const Image source = res::LoadBitmap(res::kIdBitmapSelected);
  ASSERT_EQ(source.width, 158);
  ASSERT_EQ(source.height, 53);
  Image expected(87, 23);
  capture::Stretch(source, expected);
  EXPECT_EQ(selected.image().pixels, expected.pixels);

  // No face: the one-pixel black outline on white.
  button.m_nBitmapId = 0;
  ui::Canvas bare({87, 23});
  button.DrawItem(bare, {0, 0, 87, 23}, "");
  EXPECT_EQ(Extent(bare.image(), 0, 0, 0), (Rect{0, 0, 87, 23}));
  // The outline takes columns 0 and 86 and rows 0 and 22, which leaves white from 1 up to the
  // exclusive 86 and 22.
  EXPECT_EQ(Extent(bare.image(), 255, 255, 255), (Rect{1, 1, 86, 22}));
}

TEST_F(MyButtonTest, TheFocusCueIsADottedFrameInsideTheEdgeAndNothingElseChanges) {
  for (unsigned face : {res::kIdBitmapPlain, res::kIdBitmapSelected}) {
    SCOPED_TRACE(face);
    CMyButton1 button;
    button.m_nBitmapId = face;
    ui::Canvas plain({87, 23});
    button.DrawItem(plain, {0, 0, 87, 23}, "一张png");
    button.m_bFocused = true;
    ui::Canvas focused({87, 23});
    button.DrawItem(focused, {0, 0, 87, 23}, "一张png");
    constexpr int in = CMyButton1::kFocusInset;
    for (int32_t y = 0; y < 23; ++y) {
      for (int32_t x = 0; x < 87; ++x) {
        // The last column is 86 and the last row 22, so the far sides mirror the inset from there.
        // The range checks cut the four lines at the corners; x == in alone would match the whole
        // column.
        const bool onFrame = (x == in || x == 86 - in || y == in || y == 22 - in) && x >= in &&
                             x <= 86 - in && y >= in && y <= 22 - in;
        // The dots follow the parity of x + y, so they alternate along each side; the frame pixels
        // between them must keep the face underneath.
        const bool dot = onFrame && (x + y) % 2 == 0;
        const uint8_t* was = plain.image().At(x, y);
        const uint8_t* now = focused.image().At(x, y);
        if (dot) {
          ASSERT_TRUE(now[0] == 0 && now[1] == 0 && now[2] == 0) << x << "," << y;
        } else {
          ASSERT_TRUE(std::equal(was, was + 4, now)) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(MyButtonTest, SelectedFaceIsAPaleTexture) {
  const Image face = res::LoadBitmap(res::kIdBitmapSelected);
  int minimum = 255;
  bool varies = false;
  for (size_t i = 0; i < face.pixels.size(); i += 4) {
    // Colour bytes only; alpha is required to be 255 below.
    for (int c = 0; c < 3; ++c) minimum = std::min<int>(minimum, face.pixels[i + c]);
    if (face.pixels[i] != face.pixels[0] || face.pixels[i + 1] != face.pixels[1]) varies = true;
    ASSERT_EQ(face.pixels[i + 3], 255);
  }
  EXPECT_GE(minimum, 150) << "black captions must stay readable on it";
  EXPECT_TRUE(varies) << "a texture, not a flat colour";
}

TEST_F(MyButtonTest, CaptionIsCentredBlackTenPointAndClipped) {
  CMyButton1 button;
  button.m_nBitmapId = res::kIdBitmapPlain;
  ui::Canvas canvas({87, 23});
  button.DrawItem(canvas, {0, 0, 87, 23}, "一张bmp");
  ASSERT_EQ(m_ui.texts.size(), 1u);
  EXPECT_EQ(m_ui.texts[0].font.face, "微软雅黑");
  EXPECT_EQ(m_ui.texts[0].font.tenthsOfPoint, 100);
  // The plain face has no black of its own, so this box holds the caption alone.
  const Rect ink = Extent(canvas.image(), 0, 0, 0);
  ASSERT_FALSE(ink.IsEmpty());
  // Compares the left and right margins: 20 and 22 would pass, 20 and 23 would not.
  EXPECT_LE(std::abs(ink.left - (87 - ink.right)), 2) << "centred horizontally";
  EXPECT_LE(std::abs(ink.top - (23 - ink.bottom)), 2) << "centred vertically";

  // Longer than its rectangle: one line, cut at both edges, nothing outside.
  ui::Canvas wide({60, 30});
  // Smaller than the canvas on all sides, so text that escaped the clipping would widen the box.
  const Rect r{10, 5, 40, 20};
  button.DrawCaption(r, wide, 100, "特殊截屏gif特殊截屏gif");
  const Rect cut = Extent(wide.image(), 0, 0, 0);
  EXPECT_EQ(cut.left, r.left);
  EXPECT_EQ(cut.right, r.right);
  EXPECT_GE(cut.top, r.top);
  EXPECT_LE(cut.bottom, r.bottom);
}

TEST_F(MyButtonTest, PressingKeepsTheLookAndAClickNeedsTheReleaseOverTheButton) {
  ui::WindowSpec params;
  params.bounds = {0, 0, 200, 100};
  auto dialog = ui::CreateTopLevel(params, nullptr);
  CMyButton1 button;
  button.m_nBitmapId = res::kIdBitmapSelected;
  int clicks = 0;
  button.m_onClicked = [&] { ++clicks; };
  // The child is 87 x 23 and the mouse points below are relative to it. The button is declared
  // earlier, so it outlives the window that refers to it.
  auto child = ui::CreateChild(*dialog, {10, 10, 97, 33}, "连续png", &button);
  auto& w = static_cast<platform::fake::FakeWindow&>(*child);
  w.Paint();
  const Image before = w.screen;

  button.OnLeftDown(w, {5, 5});
  EXPECT_TRUE(w.HasCapture());
  w.Paint();
  EXPECT_EQ(w.screen.pixels, before.pixels) << "pressed looks like normal";
  button.OnLeftUp(w, {200, 5});  // released elsewhere
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(w.HasCapture());

  button.OnLeftDown(w, {5, 5});
  // The last pixel inside the button still counts as over it.
  button.OnLeftUp(w, {86, 22});
  EXPECT_EQ(clicks, 1);
  button.OnLeftUp(w, {5, 5});  // a release without a press
  EXPECT_EQ(clicks, 1);
  // A quick second press arrives as a double click; unless it arms the button like a normal press,
  // the release after it would not count.
  button.OnLeftDoubleClick(w, {5, 5});  // the second press of a quick pair
  button.OnLeftUp(w, {5, 5});
  EXPECT_EQ(clicks, 2);
}

}  // namespace
