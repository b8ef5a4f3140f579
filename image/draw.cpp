// The drawing of the window layer's canvas that is pure pixel work.
#include <algorithm>

#include "image/ops.h"

namespace image {

void FillRect(Image& image, const Rect& r, Argb colour, const Rect& clip) {
  // With no overlap this rectangle is empty or inverted, and the loops below do not run.
  const Rect c = Intersect(Intersect(r, clip), image.Bounds());
  const Argb opaque = Opaque(colour);
  for (int32_t y = c.top; y < c.bottom; ++y) {
    for (int32_t x = c.left; x < c.right; ++x) image.SetPixel(x, y, opaque);
  }
}

// Draws a one-pixel border inside r: for 10,10 to 20,20 it fills rows 10 and 19 and columns 10 and
// 19.
void FrameRect(Image& image, const Rect& r, Argb colour, const Rect& clip) {
  if (r.IsEmpty()) return;
  FillRect(image, {r.left, r.top, r.right, r.top + 1}, colour, clip);
  FillRect(image, {r.left, r.bottom - 1, r.right, r.bottom}, colour, clip);
  FillRect(image, {r.left, r.top, r.left + 1, r.bottom}, colour, clip);
  FillRect(image, {r.right - 1, r.top, r.right, r.bottom}, colour, clip);
}

// The tile is anchored at the image's origin, not at r, so areas filled separately join without a
// seam.
void FillPattern(Image& image, const Rect& r, const Image& tile, const Rect& clip) {
  if (tile.IsEmpty()) return;
  const Rect c = Intersect(Intersect(r, clip), image.Bounds());
  for (int32_t y = c.top; y < c.bottom; ++y) {
    const uint8_t* src = tile.Row(y % tile.height);
    uint8_t* dst = image.Row(y);
    int32_t x = c.left;
    while (x < c.right) {
      // Copy whole runs of the tile's row at once.
      const int32_t sx = x % tile.width;
      // With a tile 8 wide and x going from 5 to 20, the runs are 3, 8 and 4 pixels.
      const int32_t n = std::min(tile.width - sx, c.right - x);
      std::copy_n(src + static_cast<size_t>(sx) * 4, static_cast<size_t>(n) * 4,
                  dst + static_cast<size_t>(x) * 4);
      x += n;
    }
  }
}

void Blit(Image& image, const Image& src, Point at, const Rect& clip) {
  const Rect c =
      Intersect(Intersect({at.x, at.y, at.x + src.width, at.y + src.height}, clip), image.Bounds());
  // Needed before the loop: a negative width cast to size_t would become a huge copy count.
  if (c.IsEmpty()) return;
  for (int32_t y = c.top; y < c.bottom; ++y) {
    std::copy_n(src.At(c.left - at.x, y - at.y), static_cast<size_t>(c.Width()) * 4,
                image.At(c.left, y));
  }
}

void StretchOnto(Image& image, const Image& src, const Rect& dst, const Rect& clip) {
  if (src.IsEmpty() || dst.IsEmpty()) return;
  // Scaled to the full size of dst before clipping, so a partial repaint yields the same pixels as
  // a whole one.
  Image scaled(dst.Width(), dst.Height());
  Stretch(src, scaled);
  Blit(image, scaled, {dst.left, dst.top}, clip);
}

}  // namespace image
