#include "app/dialog_units.h"

#include <gtest/gtest.h>

#include "app/res/resources.h"
#include "platform/desktop.h"
#include "platform/fake/fake_ui.h"

namespace {

TEST(DialogUnitsTest, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  } cases[] = {
      {181, 6, 4, 272},    // 271.5 rounds up
      {50, 7, 4, 88},      // 87.5
      {14, 15, 8, 26},     // 26.25
      {-181, 6, 4, -272},  // symmetric for negatives
      {181, -6, 4, -272},
      {5, 1, -2, -3},            // negative divisor: -2.5
      {7, 3, 0, -1},             // division by zero
      {1 << 30, 2, 4, 1 << 29},  // the product does not fit 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
  }
}

TEST(DialogUnitsTest, BaseUnitsAreTheRoundedLetterAverageAndTheHeight) {
  struct Case {
    int width52, height;
    app::DialogBaseUnits expected;
  } cases[] = {
      {312, 13, {6, 13}},  // exactly 6 per letter
      {337, 13, {6, 13}},  // 6.48 rounds down
      {338, 13, {7, 13}},  // 6.5 rounds up
      {364, 15, {7, 15}},
  };
  for (const Case& c : cases) {
    const app::DialogBaseUnits u = app::BaseUnitsFrom(c.width52, c.height);
    EXPECT_EQ(u.cx, c.expected.cx) << c.width52;
    EXPECT_EQ(u.cy, c.expected.cy) << c.width52;
  }
}

TEST(DialogUnitsTest, TemplateRectanglesFollowTheFont) {
  // With the classic 6 x 13 units the main dialog is 272 x 130 pixels and
  // each grid button 75 x 23; the grid keeps its spacing.
  const app::DialogBaseUnits classic{6, 13};
  const res::DialogTemplate& t = res::MainDialog();
  const platform::Rect dialog = app::DialogRectToPixels(0, 0, t.cx, t.cy, classic);
  EXPECT_EQ(dialog, (platform::Rect{0, 0, 272, 130}));
  EXPECT_EQ(app::DialogRectToPixels(8, 4, 50, 14, classic), (platform::Rect{12, 7, 87, 30}));
  EXPECT_EQ(app::DialogRectToPixels(121, 44, 50, 14, classic), (platform::Rect{182, 72, 257, 95}));
  // A larger font (a higher DPI) scales everything.
  const app::DialogBaseUnits large{12, 26};
  EXPECT_EQ(app::DialogRectToPixels(0, 0, t.cx, t.cy, large), (platform::Rect{0, 0, 543, 260}));
}

TEST(DialogUnitsTest, BaseUnitsAreMeasuredWithTheInstalledBackend) {
  platform::fake::FakeUi fake;  // 9 pt: 12 pixels high, letters 6 wide
  const app::DialogBaseUnits u = [&fake] {
    const platform::ScopedDesktop installed(nullptr, &fake);
    return app::BaseUnitsOf({"MS Shell Dlg", 90});
  }();
  EXPECT_EQ(u.cx, 6);
  EXPECT_EQ(u.cy, 12);
}

}  // namespace
