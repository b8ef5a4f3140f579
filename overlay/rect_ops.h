// Small rectangle operations of the overlay, with the desktop's conventions:
// right and bottom exclusive, widths signed, an inverted rectangle kept as is
// unless normalised on purpose.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace overlay {

// The rectangle with its corners put in order (left <= right, top <= bottom).
inline platform::Rect Normalized(platform::Rect r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// Grows every side by n (shrinks for a negative n).
inline platform::Rect Inflated(platform::Rect r, int32_t n) {
  return {r.left - n, r.top - n, r.right + n, r.bottom + n};
}

// left <= x < right and top <= y < bottom, on the rectangle as given: an
// inverted rectangle contains no point.
inline bool Contains(const platform::Rect& r, platform::Point p) {
  return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

// The pixels of `a` outside `b`, as up to four rectangles appended to `out`
// (bands above and below `b`, then the pieces left and right of it).
inline void AppendDifference(const platform::Rect& a, const platform::Rect& b,
                             std::vector<platform::Rect>* out) {
  if (a.IsEmpty()) return;
  const platform::Rect common{std::max(a.left, b.left), std::max(a.top, b.top),
                              std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (common.IsEmpty()) {
    out->push_back(a);
    return;
  }
  auto add = [out](platform::Rect r) {
    if (!r.IsEmpty()) out->push_back(r);
  };
  add({a.left, a.top, a.right, common.top});
  add({a.left, common.bottom, a.right, a.bottom});
  add({a.left, common.top, common.left, common.bottom});
  add({common.right, common.top, a.right, common.bottom});
}

}  // namespace overlay
