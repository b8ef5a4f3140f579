// Pixel operations shared by the enlargement, the GIF writer, the canvas and
// the overlay's veil.
#pragma once

#include "image/image.h"

namespace image {

// Scales the whole of `src` to fill `dst` (already sized), same pixels on
// every platform. Bilinear, with box averaging when shrinking.
void Stretch(const Image& src, Image& dst);
// Whether every pixel of `image` is black (its colour bytes all 0).
bool IsAllBlack(const Image& image);

// Blends `colour` (0xAARRGGBB, by its alpha) over the part of `area` that is
// outside `hole`, clipped to the image. The veil of the selection overlay.
void BlendOutside(Image& image, const Rect& area, const Rect& hole, Argb colour);

// The canvas's drawing. Each draws only inside `clip` and the image.
// Opaque fill of `r` (the colour's alpha is ignored).
void FillRect(Image& image, const Rect& r, Argb colour, const Rect& clip);
// One-pixel frame: columns left and right - 1, rows top and bottom - 1.
void FrameRect(Image& image, const Rect& r, Argb colour, const Rect& clip);
// Tiles `tile` over `r`, anchored at the image's origin (a pattern brush).
void FillPattern(Image& image, const Rect& r, const Image& tile, const Rect& clip);
// Copies `src` one to one with its top-left corner at `at`.
void Blit(Image& image, const Image& src, Point at, const Rect& clip);
// Stretches the whole of `src` over `dst` (smooth).
void StretchOnto(Image& image, const Image& src, const Rect& dst, const Rect& clip);

}  // namespace image
