/*
 * Draws on small canvases and checks the outcome in two ways: fills, frames, patterns and blits
 * through the pixels of the canvas image, text through the runs the fake backend records. A canvas
 * starts out white, so 0xFFFFFF in an expectation means nothing was drawn there.
 */
#include <gtest/gtest.h>

#include "platform/desktop.h"
#include "platform/fake/fake_ui.h"
#include "platform/ui.h"

namespace {

using platform::Image;
using platform::Rect;

// Packs the blue-first bytes as 0xRRGGBB and drops alpha, so expected colours carry no leading FF.
uint32_t Rgb(const Image& img, int x, int y) {
  const uint8_t* p = img.At(x, y);
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

class CanvasTest : public ::testing::Test {
 protected:
  // Declared before m_installed, which holds its address and so must be destroyed first.
  platform::fake::FakeUi m_ui;
  platform::ScopedDesktop m_installed{nullptr, &m_ui};
};

TEST_F(CanvasTest, FillsAndFramesStayInsideTheirRectangleAndTheCanvas) {
  ui::Canvas c({10, 8});
  // Right and bottom are exclusive: (2, 1) is the last pixel filled, and (3, 1) stays white.
  c.FillRect({-5, -5, 3, 2}, 0xFF112233);  // clipped at the canvas edge
  c.FrameRect({4, 3, 9, 8}, 0xFF445566);   // columns 4 and 8, rows 3 and 7
  c.FrameRect({0, 0, 0, 5}, 0xFF000000);   // empty: draws nothing
  struct Case {
    int x, y;
    uint32_t rgb;
  } cases[] = {
      {0, 0, 0x112233}, {2, 1, 0x112233}, {3, 1, 0xFFFFFF}, {2, 2, 0xFFFFFF},
      {4, 3, 0x445566}, {8, 3, 0x445566}, {4, 7, 0x445566}, {8, 7, 0x445566},
      {6, 7, 0x445566}, {5, 4, 0xFFFFFF}, {9, 5, 0xFFFFFF}, {0, 4, 0xFFFFFF},
  };
  for (const Case& k : cases) EXPECT_EQ(Rgb(c.image(), k.x, k.y), k.rgb) << k.x << "," << k.y;
}

TEST_F(CanvasTest, PatternIsAnchoredAtTheCanvasOriginAndBlitClips) {
  Image tile(3, 2);
  for (int y = 0; y < 2; ++y) {
    // Only blue is set, so Rgb() returns the tile value itself, 0 to 50.
    for (int x = 0; x < 3; ++x) tile.At(x, y)[0] = static_cast<uint8_t>(10 * (y * 3 + x));
  }
  ui::Canvas c({8, 5});
  c.FillPattern({2, 1, 8, 5}, tile);
  EXPECT_EQ(Rgb(c.image(), 0, 0), 0xFFFFFFu) << "outside the area";
  // 2 % 3 = 2 and 1 % 2 = 1 give 10 * (1 * 3 + 2) = 50; anchoring at the area's corner would give
  // 0.
  EXPECT_EQ(Rgb(c.image(), 2, 1), 50u);  // tile (2, 1)
  EXPECT_EQ(Rgb(c.image(), 7, 4), 10u);  // tile (1, 0)

  c.Blit(tile, {6, 4});  // only (6..7, 4) is inside
  EXPECT_EQ(Rgb(c.image(), 6, 4), 0u);
  EXPECT_EQ(Rgb(c.image(), 7, 4), 10u);
}

TEST_F(CanvasTest, TextLinesTabsAndCentring) {
  // Fake 9 pt text: 12 pixels high, ASCII 6 pixels wide.
  const ui::Font font{"宋体", 90};
  ui::Canvas c({200, 60});
  // "\r\n" counts as one line break, so "x" lands at y 24, not 36.
  c.DrawText({0, 0, 200, 60}, "ab\ncd\r\n\tx", font, 0xFF000000, 0);
  ASSERT_EQ(m_ui.texts.size(), 3u);  // the empty run before the tab draws nothing
  EXPECT_EQ(m_ui.texts[0].origin.y, 0);
  EXPECT_EQ(m_ui.texts[1].text, "cd");
  EXPECT_EQ(m_ui.texts[1].origin.y, 12);
  EXPECT_EQ(m_ui.texts[2].text, "x");  // after a tab: 8 average widths of 6
  EXPECT_EQ(m_ui.texts[2].origin.x, 48);
  EXPECT_EQ(m_ui.texts[2].origin.y, 24);

  // Runs accumulate across draws; clearing makes index 0 the next one.
  m_ui.texts.clear();
  c.DrawText({10, 10, 50, 40}, "abcd", font, 0xFF000000,
             ui::kTextCenter | ui::kTextVCenter | ui::kTextSingleLine);
  ASSERT_EQ(m_ui.texts.size(), 1u);
  // Four characters are 24 pixels wide, so x is 18; y is 19.
  EXPECT_EQ(m_ui.texts[0].origin.x, 10 + (40 - 24) / 2);
  EXPECT_EQ(m_ui.texts[0].origin.y, 10 + (30 - 12) / 2);
  EXPECT_EQ(m_ui.texts[0].clip, (Rect{10, 10, 50, 40}));
}

}  // namespace
