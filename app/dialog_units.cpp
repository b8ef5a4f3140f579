/*
 * Integer arithmetic that scales dialog template coordinates by the font's measured size, rounding
 * at each step.
 */
#include "app/dialog_units.h"

#include <cstdint>
#include <cstdlib>

namespace app {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const int64_t half = std::llabs(c) / 2;
  // Round half away from zero on the absolute values, then restore the sign.
  const bool negative = (product < 0) != (c < 0);
  // Half the divisor is added before the truncating division: 7 * 3 / 2 gives (21 + 1) / 2 = 11,
  // and -7 gives -11.
  const int64_t q = (std::llabs(product) + half) / std::llabs(c);
  return static_cast<int>(negative ? -q : q);
}

DialogBaseUnits BaseUnitsFrom(int width52Letters, int height) {
  // Dividing by 26 keeps twice the average, so the last bit can round: 546 gives 21, then 22 / 2 =
  // 11.
  return {(width52Letters / 26 + 1) / 2, height};
}

DialogBaseUnits BaseUnitsOf(const ui::Font& font) {
  return BaseUnitsFrom(ui::TextWidth(font, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                       ui::GetFontMetrics(font).height);
}

platform::Rect DialogRectToPixels(int x, int y, int cx, int cy, const DialogBaseUnits& u) {
  const int left = MulDiv(x, u.cx, 4);
  const int top = MulDiv(y, u.cy, 8);
  // With u.cx 6, x 1 and cx 1 each become 2, so right is 4; converting their sum would give 3.
  return {left, top, left + MulDiv(cx, u.cx, 4), top + MulDiv(cy, u.cy, 8)};
}

}  // namespace app
