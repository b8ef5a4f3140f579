#include "platform/wayland/wayland_formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::wayland {

bool ReadableShmFormat(uint32_t format) {
  return format == kShmArgb8888 || format == kShmXrgb8888 || format == kShmAbgr8888 ||
         format == kShmXbgr8888;
}

void ConvertShmPicture(const uint8_t* data, const ShmLayout& layout, bool yInvert,
                       const Rect& part, Image& out) {
  // Reuses the caller's buffer when it has the size: a sequence grabs the
  // same block again and again.
  out.width = part.Width();
  out.height = part.Height();
  out.stride = static_cast<size_t>(out.width) * 4;
  out.pixels.resize(out.stride * static_cast<size_t>(out.height));
  // ARGB and XRGB are little-endian words, so their bytes run B, G, R, A
  // as ours; the other two hold red first.
  const bool swap = layout.format == kShmAbgr8888 || layout.format == kShmXbgr8888;
  for (int32_t y = 0; y < out.height; ++y) {
    const int32_t from = yInvert ? layout.height - 1 - (part.top + y) : part.top + y;
    const uint8_t* in =
        data + static_cast<size_t>(from) * static_cast<size_t>(layout.stride) + part.left * 4;
    uint8_t* row = out.Row(y);
    if (!swap) {
      std::memcpy(row, in, out.stride);
      // The padding byte of XRGB may hold anything; a screen is opaque.
      for (size_t i = 3; i < out.stride; i += 4) row[i] = 0xFF;
      continue;
    }
    for (int32_t x = 0; x < out.width; ++x) {
      const uint8_t* p = in + x * 4;
      uint8_t* q = row + x * 4;
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = 0xFF;
    }
  }
}

Rect ScaledBlock(const Rect& logical, double scale) {
  auto at = [scale](int32_t v) { return static_cast<int32_t>(std::lround(v * scale)); };
  return {at(logical.left), at(logical.top), at(logical.right), at(logical.bottom)};
}

void PlacePiece(const Image& piece, Image& out, const Rect& place) {
  const Rect clip = Intersect(place, {0, 0, out.width, out.height});
  if (clip.IsEmpty() || piece.width <= 0 || piece.height <= 0) return;
  const int64_t w = place.Width(), h = place.Height();
  for (int32_t y = clip.top; y < clip.bottom; ++y) {
    const int64_t sy = (y - place.top) * int64_t{piece.height} / h;
    const uint8_t* in = piece.Row(static_cast<int32_t>(sy));
    uint8_t* row = out.Row(y);
    if (w == piece.width) {
      std::memcpy(row + clip.left * 4, in + (clip.left - place.left) * 4,
                  static_cast<size_t>(clip.Width()) * 4);
      continue;
    }
    for (int32_t x = clip.left; x < clip.right; ++x) {
      const int64_t sx = (x - place.left) * int64_t{piece.width} / w;
      std::memcpy(row + x * 4, in + sx * 4, 4);
    }
  }
}

}  // namespace platform::wayland
