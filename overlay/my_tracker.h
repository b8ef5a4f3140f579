// The rectangle tracker of the selection overlay: one rectangle with an
// outline and up to eight square resize handles, hit tests on it, the pointer
// shape for each part, and a modal drag loop that moves one handle (or the
// whole rectangle) until the left button is released or the drag cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/types.h"
#include "platform/ui.h"

class CMyTracker {
 public:
  // Style bits of m_nStyle.
  enum StyleFlags : uint32_t {
    solidLine = 0x01,
    dottedLine = 0x02,
    hatchedBorder = 0x04,
    resizeInside = 0x08,
    resizeOutside = 0x10,
    hatchInside = 0x20,
    centerHandles = 0x40,
  };
  // The handles are centred on the outline when the style shares any bit
  // with this mask, which of the bits above holds only centerHandles.
  static constexpr uint32_t kCenterHandlesMask = 1000000;

  // Hit codes; 0 to 7 are also the handle numbers (bit 1 << i of the mask).
  enum TrackerHit : int {
    hitNothing = -1,
    hitTopLeft = 0,
    hitTopRight = 1,
    hitBottomRight = 2,
    hitBottomLeft = 3,
    hitTop = 4,
    hitRight = 5,
    hitBottom = 6,
    hitLeft = 7,
    hitMiddle = 8,
  };

  // Handle side where the desktop offers no setting of its own.
  static constexpr int32_t kDefaultHandleSize = 4;

  explicit CMyTracker(int32_t handleSize = kDefaultHandleSize);
  virtual ~CMyTracker() = default;
  CMyTracker(const CMyTracker&) = default;
  CMyTracker& operator=(const CMyTracker&) = default;

  // Sets the handle side and the minimum size that follows from it (twice
  // the side); the application calls it at start-up with the desktop's
  // border-width setting where there is one.
  void SetHandleSize(int32_t handleSize);
  // Outline and handle colour.
  void SetRectColor(platform::Argb color) { m_rectColor = color; }

  // Bounding rectangle of everything Draw paints.
  void GetTrueRect(platform::Rect* rect) const;
  int HitTest(platform::Point pt) const;
  int HitTestHandles(platform::Point pt) const;
  // The handle that sits where `hit` names, once the rectangle's inversion
  // is taken into account.
  int NormalizeHit(int hit) const;
  void GetHandleRect(int handle, platform::Rect* rect) const;
  // Which coordinates of m_rect the handle moves (null: none) and their
  // current values; a null out pointer is skipped.
  void GetModifyPointers(int handle, int32_t** px, int32_t** py, int32_t* x, int32_t* y);
  // The pointer shape at a client point, or false when the point is off the
  // tracker and the window's own pointer applies.
  bool CursorAt(platform::Point pt, ui::Pointer* shape) const;
  // For a set-cursor event over `window`: shows the shape for the pointer's
  // position and returns true, or returns false when the pointer is off the
  // tracker or not over the client area.
  bool SetCursor(ui::Window& window, int hitTest) const;
  // Paints the outline, hatching and handles the style asks for.
  void Draw(ui::Canvas& canvas) const;
  // Appends rectangles that together hold every pixel Draw paints: the
  // outline's four sides, the hatched bands, the handles.
  void GetDrawnAreas(std::vector<platform::Rect>* areas) const;

  // The modal drag of `handle` (or hitMiddle) pressed at `pt`, on the calling
  // thread's event loop: the window holds the mouse until the left button is
  // released, Escape or the right button cancels, or the capture is lost.
  // Every event reaches its window's own handlers before the drag looks at
  // it. Returns whether m_rect differs from what it was before; refuses while
  // any window holds the mouse.
  bool TrackHandle(int handle, ui::Window& window, platform::Point pt);

  // Redraw hook of the drag: m_onRedraw, or a repaint of the whole window
  // when it is not set.
  virtual void DrawTrackerRect(const platform::Rect& rect, ui::Window& window);
  // Keeps m_rect at least m_sizeMin after a move of `handle`.
  virtual void AdjustRect(int handle, platform::Rect* rect);
  virtual void OnChangedRect(const platform::Rect& rectOld);
  // Which of the eight handles exist, bit i for handle i.
  virtual uint32_t GetHandleMask() const;
  // Handle side for `rect` (m_rect when null).
  virtual int32_t GetHandleSize(const platform::Rect* rect = nullptr) const;

  uint32_t m_nStyle = 0;                    // style bits
  platform::Rect m_rect;                    // the tracked rectangle, possibly inverted
  platform::Size m_sizeMin;                 // smallest width and height a handle drag leaves
  int32_t m_nHandleSize = 0;                // side of a handle in pixels
  platform::Argb m_rectColor = 0xFF000000;  // outline and handle colour
  bool m_bAllowInvert = false;              // a handle drag may turn the rectangle inside out
  platform::Rect m_rectLast;                // kept for hooks that draw a frame; unused here
  platform::Size m_sizeLast;                // border size belonging to m_rectLast; unused here
  bool m_bErase = false;                    // the redraw hook is called for the old rectangle
  bool m_bFinalErase = false;  // the release (or a cancel after movement) is in progress
  // Set by the window's owner: marks for repainting what a drag step changed
  // in its picture, so a step repaints a few strips instead of the screen.
  std::function<void(ui::Window&)> m_onRedraw;
};

// The one tracker of the process, used by the overlay thread only.
extern CMyTracker g_tracker;
