#include "overlay/my_tracker.h"

#include <algorithm>
#include <cstdlib>

#include "overlay/rect_ops.h"

using overlay::Contains;
using overlay::Inflated;
using overlay::Normalized;
using platform::Point;
using platform::Rect;

CMyTracker g_tracker;

namespace {

using Coord = int32_t Rect::*;

// Where each handle starts on the normalised, inflated rectangle; the centre
// columns add half the length the handle leaves free, the shift columns move
// by whole handle sizes, and the mirror columns name the handle that takes
// this one's place when the width (x) or the height (y) is negative.
struct HandleInfo {
  Coord xFrom;
  Coord yFrom;
  int32_t centerX;
  int32_t centerY;
  int32_t shiftX;
  int32_t shiftY;
  int mirrorX;
  int mirrorY;
};

constexpr HandleInfo kHandleInfo[8] = {
    {&Rect::left, &Rect::top, 0, 0, 0, 0, 1, 3},
    {&Rect::right, &Rect::top, 0, 0, -1, 0, 0, 2},
    {&Rect::right, &Rect::bottom, 0, 0, -1, -1, 3, 1},
    {&Rect::left, &Rect::bottom, 0, 0, 0, -1, 2, 0},
    {&Rect::left, &Rect::top, 1, 0, 0, 0, 4, 6},
    {&Rect::right, &Rect::top, 0, 1, -1, 0, 7, 5},
    {&Rect::left, &Rect::bottom, 1, 0, 0, -1, 6, 4},
    {&Rect::left, &Rect::top, 0, 1, 0, 0, 5, 7},
};

// For each coordinate, the opposite one and the side it lies on.
struct RectInfo {
  Coord coord;
  Coord opposite;
  int32_t sign;
};

constexpr RectInfo kRectInfo[4] = {
    {&Rect::left, &Rect::right, +1},
    {&Rect::top, &Rect::bottom, +1},
    {&Rect::right, &Rect::left, -1},
    {&Rect::bottom, &Rect::top, -1},
};

// Pointer shape by hit code; 9 is the middle between the handles of a
// hatched border.
constexpr ui::Pointer kCursors[10] = {
    ui::Pointer::kSizeNWSE, ui::Pointer::kSizeNESW, ui::Pointer::kSizeNWSE, ui::Pointer::kSizeNESW,
    ui::Pointer::kSizeNS,   ui::Pointer::kSizeWE,   ui::Pointer::kSizeNS,   ui::Pointer::kSizeWE,
    ui::Pointer::kSizeAll,  ui::Pointer::kSizeAll,
};

constexpr platform::Argb kBlack = 0xFF000000;
constexpr platform::Argb kWhite = 0xFFFFFFFF;

// The hatch brush: an 8 x 8 one-bit pattern with rows 0x11, 0x22, 0x44, 0x88
// anchored at the canvas origin, a diagonal line every fourth pixel.
bool HatchBit(int32_t x, int32_t y) { return ((x & 3) + (y & 3)) % 4 == 3; }

// Sets the hatch's lines in black over `r`; elsewhere paints `gaps` unless
// it is null (the inside hatch masks only, the border band is opaque).
void Hatch(ui::Canvas& canvas, const Rect& r, const platform::Argb* gaps) {
  platform::Image& image = canvas.image();
  const int32_t x0 = std::max(r.left, 0);
  const int32_t y0 = std::max(r.top, 0);
  const int32_t x1 = std::min(r.right, image.width);
  const int32_t y1 = std::min(r.bottom, image.height);
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      if (HatchBit(x, y)) {
        canvas.FillRect({x, y, x + 1, y + 1}, kBlack);
      } else if (gaps != nullptr) {
        canvas.FillRect({x, y, x + 1, y + 1}, *gaps);
      }
    }
  }
}

// A one-pixel frame of every other pixel, on the same pixels as FrameRect.
void DottedFrame(ui::Canvas& canvas, const Rect& r, platform::Argb colour) {
  int32_t n = 0;
  auto dot = [&](int32_t x, int32_t y) {
    if (n++ % 2 == 0) canvas.FillRect({x, y, x + 1, y + 1}, colour);
  };
  if (r.right <= r.left || r.bottom <= r.top) return;
  for (int32_t x = r.left; x < r.right; ++x) dot(x, r.top);
  for (int32_t y = r.top + 1; y < r.bottom; ++y) dot(r.right - 1, y);
  for (int32_t x = r.right - 2; x >= r.left && r.bottom - 1 > r.top; --x) dot(x, r.bottom - 1);
  for (int32_t y = r.bottom - 2; y > r.top && r.right - 1 > r.left; --y) dot(r.left, y);
}

// Calls `fn` with the rectangle of each handle the mask shows.
template <typename Fn>
void ForEachHandle(const CMyTracker& tracker, Fn fn) {
  const uint32_t mask = tracker.GetHandleMask();
  for (int i = 0; i < 8; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    Rect handle;
    tracker.GetHandleRect(i, &handle);
    fn(handle);
  }
}

// Puts the coordinate `p` points at exactly `minimum` away from its opposite,
// on the side where it lies now.
void SnapToMinimum(Rect& r, int32_t* p, int32_t extent, int32_t minimum, bool allowInvert) {
  const int32_t a = allowInvert ? std::abs(extent) : extent;
  if (p == nullptr || a >= minimum) return;
  const int32_t d = a != 0 ? extent / a : 1;
  for (const RectInfo& info : kRectInfo) {
    if (&(r.*info.coord) == p) {
      *p = r.*info.opposite - info.sign * minimum * d;
      return;
    }
  }
}

}  // namespace

CMyTracker::CMyTracker(int32_t handleSize) { SetHandleSize(handleSize); }

void CMyTracker::SetHandleSize(int32_t handleSize) {
  m_nHandleSize = handleSize;
  m_sizeMin = {2 * handleSize, 2 * handleSize};
}

int32_t CMyTracker::GetHandleSize(const Rect* rect) const {
  int32_t s = m_nHandleSize;
  if ((m_nStyle & resizeOutside) == 0) {
    const Rect& r = rect != nullptr ? *rect : m_rect;
    const int32_t m = std::min(std::abs(r.Width()), std::abs(r.Height()));
    if (2 * s > m) s = m / 2;
  }
  return s;
}

uint32_t CMyTracker::GetHandleMask() const {
  uint32_t mask = 0x0F;
  if (std::abs(m_rect.Width()) - 3 * m_nHandleSize > 4) mask |= 0x50;
  if (std::abs(m_rect.Height()) - 3 * m_nHandleSize > 4) mask |= 0xA0;
  return mask;
}

void CMyTracker::GetTrueRect(Rect* rect) const {
  int32_t n = 0;
  if ((m_nStyle & (resizeOutside | hatchedBorder)) != 0) n += GetHandleSize() - 1;
  if ((m_nStyle & (solidLine | dottedLine)) != 0) n += 1;
  *rect = Inflated(Normalized(m_rect), n);
}

int CMyTracker::NormalizeHit(int hit) const {
  if (hit == hitMiddle || hit == hitNothing) return hit;
  if (m_rect.Width() < 0) hit = kHandleInfo[hit].mirrorX;
  if (m_rect.Height() < 0) hit = kHandleInfo[hit].mirrorY;
  return hit;
}

void CMyTracker::GetHandleRect(int handle, Rect* rect) const {
  Rect r = Normalized(m_rect);
  if ((m_nStyle & (solidLine | dottedLine)) != 0) r = Inflated(r, 1);
  const int h = NormalizeHit(handle);
  const int32_t s = GetHandleSize();
  if ((m_nStyle & resizeOutside) != 0) {
    r = Inflated(r, (m_nStyle & kCenterHandlesMask) != 0 ? s - s / 2 - 1 : s - 1);
  }
  const HandleInfo& info = kHandleInfo[h];
  const int32_t left = r.*info.xFrom + s * info.shiftX + (r.Width() - s) * info.centerX / 2;
  const int32_t top = r.*info.yFrom + s * info.shiftY + (r.Height() - s) * info.centerY / 2;
  *rect = {left, top, left + s, top + s};
}

int CMyTracker::HitTest(Point pt) const {
  Rect trueRect;
  GetTrueRect(&trueRect);
  if (!Contains(trueRect, pt)) return hitNothing;
  if ((m_nStyle & (resizeInside | resizeOutside)) != 0) return HitTestHandles(pt);
  return hitMiddle;
}

int CMyTracker::HitTestHandles(Point pt) const {
  const uint32_t mask = GetHandleMask();
  Rect trueRect;
  GetTrueRect(&trueRect);
  if (!Contains(trueRect, pt)) return hitNothing;
  // Where handles overlap, the lowest number wins.
  for (int i = 0; i < 8; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    Rect handle;
    GetHandleRect(i, &handle);
    if (Contains(handle, pt)) return i;
  }
  if ((m_nStyle & hatchedBorder) != 0) return hitMiddle;
  if (Contains(Inflated(Normalized(m_rect), 1), pt)) return hitMiddle;
  return hitNothing;
}

bool CMyTracker::CursorAt(Point pt, ui::Pointer* shape) const {
  int hit = HitTestHandles(pt);
  if (hit < 0) return false;
  hit = NormalizeHit(hit);
  if (hit == hitMiddle && !Contains(m_rect, pt) && (m_nStyle & hatchedBorder) != 0) hit = 9;
  *shape = kCursors[hit];
  return true;
}

bool CMyTracker::SetCursor(ui::Window& window, int hitTest) const {
  if (hitTest != ui::kHitClient) return false;
  ui::Pointer shape = ui::Pointer::kArrow;
  if (!CursorAt(window.ScreenToClient(ui::PointerPosition()), &shape)) return false;
  window.SetPointer(shape);
  return true;
}

void CMyTracker::Draw(ui::Canvas& canvas) const {
  Rect r = Normalized(m_rect);
  if ((m_nStyle & (solidLine | dottedLine)) != 0) {
    // The frame runs one pixel outside the rectangle on every side.
    r = Inflated(r, 1);
    if ((m_nStyle & dottedLine) != 0) {
      DottedFrame(canvas, r, m_rectColor);
    } else {
      canvas.FrameRect(r, m_rectColor);
    }
  }
  if ((m_nStyle & hatchInside) != 0) {
    // Filled as a shape without a pen: the last column and row stay out.
    Hatch(canvas, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, nullptr);
  }
  if ((m_nStyle & hatchedBorder) != 0) {
    Rect t;
    GetTrueRect(&t);
    Hatch(canvas, {t.left, t.top, t.right, r.top}, &kWhite);
    Hatch(canvas, {t.left, r.bottom, t.right, t.bottom}, &kWhite);
    Hatch(canvas, {t.left, r.top, r.left, r.bottom}, &kWhite);
    Hatch(canvas, {r.right, r.top, t.right, r.bottom}, &kWhite);
  }
  if ((m_nStyle & (resizeInside | resizeOutside)) != 0) {
    ForEachHandle(*this, [&](const Rect& handle) { canvas.FillRect(handle, m_rectColor); });
  }
}

void CMyTracker::GetDrawnAreas(std::vector<Rect>* areas) const {
  Rect r = Normalized(m_rect);
  if ((m_nStyle & (solidLine | dottedLine)) != 0) {
    r = Inflated(r, 1);
    if (!r.IsEmpty()) {
      areas->push_back({r.left, r.top, r.right, r.top + 1});
      areas->push_back({r.left, r.bottom - 1, r.right, r.bottom});
      areas->push_back({r.left, r.top, r.left + 1, r.bottom});
      areas->push_back({r.right - 1, r.top, r.right, r.bottom});
    }
  }
  if ((m_nStyle & hatchInside) != 0)
    areas->push_back({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1});
  if ((m_nStyle & hatchedBorder) != 0) {
    Rect t;
    GetTrueRect(&t);
    areas->push_back({t.left, t.top, t.right, r.top});
    areas->push_back({t.left, r.bottom, t.right, t.bottom});
    areas->push_back({t.left, r.top, r.left, r.bottom});
    areas->push_back({r.right, r.top, t.right, r.bottom});
  }
  if ((m_nStyle & (resizeInside | resizeOutside)) != 0) {
    ForEachHandle(*this, [&](const Rect& handle) { areas->push_back(handle); });
  }
}

void CMyTracker::GetModifyPointers(int handle, int32_t** px, int32_t** py, int32_t* x, int32_t* y) {
  // Moving the whole rectangle moves its left and top.
  if (handle == hitMiddle) handle = hitTopLeft;
  const HandleInfo& info = kHandleInfo[handle];
  int32_t* xRef = info.mirrorX == handle ? nullptr : &(m_rect.*info.xFrom);
  int32_t* yRef = info.mirrorY == handle ? nullptr : &(m_rect.*info.yFrom);
  if (px != nullptr) *px = xRef;
  if (py != nullptr) *py = yRef;
  if (x != nullptr) *x = xRef != nullptr ? *xRef : m_rect.left + std::abs(m_rect.Width()) / 2;
  if (y != nullptr) *y = yRef != nullptr ? *yRef : m_rect.top + std::abs(m_rect.Height()) / 2;
}

void CMyTracker::AdjustRect(int handle, Rect* /*rect*/) {
  if (handle == hitMiddle) return;
  int32_t* px = nullptr;
  int32_t* py = nullptr;
  GetModifyPointers(handle, &px, &py, nullptr, nullptr);
  SnapToMinimum(m_rect, px, m_rect.Width(), m_sizeMin.width, m_bAllowInvert);
  SnapToMinimum(m_rect, py, m_rect.Height(), m_sizeMin.height, m_bAllowInvert);
}

void CMyTracker::OnChangedRect(const Rect& /*rectOld*/) {}

void CMyTracker::DrawTrackerRect(const Rect& /*rect*/, ui::Window& window) {
  // A step is repainted by the window's own paint rather than a frame drawn
  // directly, so the veil and the handles always come from one paint.
  if (m_onRedraw) {
    m_onRedraw(window);
  } else {
    window.Invalidate();
  }
}

bool CMyTracker::TrackHandle(int handle, ui::Window& window, Point pt) {
  if (ui::CapturedWindow() != nullptr) return false;

  const int32_t w0 = m_rect.Width();
  const int32_t h0 = m_rect.Height();
  window.CaptureMouse();
  window.Update();
  const Rect saved = m_rect;

  int32_t* px = nullptr;
  int32_t* py = nullptr;
  int32_t x0 = 0;
  int32_t y0 = 0;
  GetModifyPointers(handle, &px, &py, &x0, &y0);
  const int32_t dx = pt.x - x0;
  const int32_t dy = pt.y - y0;
  bool moved = false;

  ui::Event ev;
  // Each event has already reached its window's own handlers when the loop
  // looks at it. A loss of capture ends the drag after that event; so does a
  // quit, which stays pending for the modal run around the drag.
  while (ui::NextEvent(ev) && window.HasCapture()) {
    if (ev.type == ui::EventType::kMouseMove || ev.type == ui::EventType::kLeftUp) {
      const Rect old = m_rect;
      if (px != nullptr) *px = ev.point.x - dx;
      if (py != nullptr) *py = ev.point.y - dy;
      if (handle == hitMiddle) {
        m_rect.right = m_rect.left + w0;
        m_rect.bottom = m_rect.top + h0;
      }
      AdjustRect(handle, &m_rect);
      const bool release = ev.type == ui::EventType::kLeftUp;
      m_bFinalErase = release;
      if (old != m_rect || m_bFinalErase) {
        if (moved) {
          m_bErase = true;
          DrawTrackerRect(old, window);
        }
        OnChangedRect(old);
        if (!release) moved = true;
      }
      if (m_bFinalErase) break;
      if (old != m_rect) {
        m_bErase = false;
        DrawTrackerRect(m_rect, window);
      }
    } else if ((ev.type == ui::EventType::kKeyDown && ev.key == ui::Key::kEscape) ||
               ev.type == ui::EventType::kRightDown) {
      // Cancel: the rectangle goes back without a redraw of its own; the
      // caller repaints.
      if (moved) m_bErase = m_bFinalErase = true;
      m_rect = saved;
      break;
    }
  }

  window.ReleaseMouse();
  // A press and release without movement, or a capture lost before any
  // movement, changes nothing.
  if (!moved) m_rect = saved;
  m_bFinalErase = false;
  m_bErase = false;
  return m_rect != saved;
}
