// Pixel operations shared by the enlargement, the GIF writer and the overlay.
#pragma once

#include "platform/types.h"

namespace capture {

// Scales the whole of `src` to fill `dst` (already sized), same pixels on
// every platform. Bilinear, with box averaging when shrinking.
void Stretch(const platform::Image& src, platform::Image& dst);

// Blends `colour` (0xAARRGGBB, by its alpha) over the part of `area` that is
// outside `hole`, clipped to the image. The veil of the selection overlay.
void BlendOutside(platform::Image& image, const platform::Rect& area, const platform::Rect& hole,
                  platform::Argb colour);

}  // namespace capture
