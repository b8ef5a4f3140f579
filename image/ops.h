// Pixel operations shared by the enlargement, the GIF writer, the canvas and
// the overlay's veil.
#pragma once

#include "image/image.h"

namespace image {

// Scales the whole of `src` to fill `dst` (already sized), same pixels on
// every platform. Bilinear, with box averaging when shrinking.
void Stretch(const Image& src, Image& dst);

// Blends `colour` (0xAARRGGBB, by its alpha) over the part of `area` that is
// outside `hole`, clipped to the image. The veil of the selection overlay.
void BlendOutside(Image& image, const Rect& area, const Rect& hole, Argb colour);

// Opaque fill of `r`, clipped to the image (the colour's alpha is ignored).
void FillRect(Image& image, const Rect& r, Argb colour);
// One-pixel frame: columns left and right - 1, rows top and bottom - 1.
void FrameRect(Image& image, const Rect& r, Argb colour);
// Tiles `tile` over `r`, anchored at the image's origin (a pattern brush).
void FillPattern(Image& image, const Rect& r, const Image& tile);
// Copies `src` one to one with its top-left corner at `at`, clipped.
void Blit(Image& image, const Image& src, Point at);
// Stretches the whole of `src` over `dst` (smooth), clipped.
void StretchOnto(Image& image, const Image& src, const Rect& dst);

}  // namespace image
