// Dialog units to pixels, the way dialog templates have always been laid
// out: a horizontal unit is a quarter of the dialog font's average letter
// width, a vertical unit an eighth of its height. The whole layout thus
// follows the font, and with it the desktop's DPI.
#pragma once

#include <string_view>

#include "platform/types.h"
#include "platform/ui.h"

namespace app {

struct DialogBaseUnits {
  int cx = 0;  // average width of "A".."Z" + "a".."z", rounded to the nearest pixel
  int cy = 0;  // character height of the font
};

// a * b / c rounded half away from zero, with a 64-bit intermediate; -1 when c is 0.
int MulDiv(int a, int b, int c);

// Base units of `font`, measured with the installed backend.
DialogBaseUnits BaseUnitsOf(const ui::Font& font);

// Base units from the width of the 52 letters and the character height.
DialogBaseUnits BaseUnitsFrom(int width52Letters, int height);

// Position and size in dialog units to a pixel rectangle: x, y, cx and cy
// are each converted on their own, as the dialog manager does.
platform::Rect DialogRectToPixels(int x, int y, int cx, int cy, const DialogBaseUnits& units);

}  // namespace app
