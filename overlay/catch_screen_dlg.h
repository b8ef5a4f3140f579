// The full-screen selection overlay of the single-image captures: a frozen
// picture of the screen, greyed outside the selection, on which the user
// drags a first rectangle and then moves and resizes it by the tracker's
// handles. Every left-button release stores the selection in g_rcSelect and
// starts one capture run; the right button ends the overlay.
//
// The selection itself is g_tracker.m_rect, kept as the user made it (it may
// be inverted); g_rcSelect receives it with its corners in order.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "capture/job.h"
#include "overlay/tip.h"
#include "platform/types.h"
#include "platform/ui.h"

class CCatchScreenDlg : public ui::WindowHandler {
 public:
  // The two rectangles that mean "no selection", both empty and off screen.
  static constexpr platform::Rect kNoSelectionAtOpen{-1, -2, -3, -4};
  static constexpr platform::Rect kNoSelectionCleared{-1, -1, -1, -1};
  // Side of the square a press starts, and the offset of the first corner
  // once the pointer moves.
  static constexpr int32_t kFirstDragSize = 4;
  // The veil over everything outside the selection: grey 128 at alpha 100.
  static constexpr platform::Argb kVeilColour = 0x64808080;
  // Outline and handle colour of the tracker: RGB(10, 100, 130).
  static constexpr platform::Argb kTrackerColour = 0xFF0A6482;
  // Tracker style: solid outline, handles outside, centred on the outline.
  static constexpr uint32_t kTrackerStyle = 81;

  // On the overlay thread: sets up g_tracker for this opening, reads the
  // screen size, grabs the whole screen as the frozen desktop (which the
  // single-image runs it starts take their pixels from) and the pixel at
  // the top-left corner, and has dest.bmp
  // written twice from those grabs, as every opening does. A grab that
  // fails leaves m_hScreenBitmap null; the caller then shows no overlay.
  // The two writes (a whole-screen BMP is the larger part of an opening's
  // cost) run beside the overlay's first paint; the destructor waits for them.
  CCatchScreenDlg();
  ~CCatchScreenDlg() override;
  CCatchScreenDlg(const CCatchScreenDlg&) = delete;
  CCatchScreenDlg& operator=(const CCatchScreenDlg&) = delete;

  // Returns once both dest.bmp writes are done.
  void WaitForDesktopFiles();

  // Does ahead, on any thread, what the first opening on a screen of
  // `screen` would do once for the process: a picture for the frozen
  // desktop, the grab's and the present's shared memory with their pages
  // in place, the canvas, the tip's fonts. An opening meanwhile waits for
  // a grab or a present segment under way, and makes for itself what is
  // not ready yet.
  static void PrepareFirstOpening(platform::Size screen);

  // Handlers of the overlay window.
  void OnPaint(ui::Window& window) override;
  bool OnEraseBackground(ui::Window& window) override;
  void OnMouseMove(ui::Window& window, platform::Point point) override;
  void OnLeftDown(ui::Window& window, platform::Point point) override;
  void OnLeftUp(ui::Window& window, platform::Point point) override;
  void OnRightUp(ui::Window& window, platform::Point point) override;
  // Escape cancels (OnCancel); Enter is the dialog's OK, which ends it,
  // under the same guard as the cancel.
  void OnKeyDown(ui::Window& window, ui::Key key) override;
  // A close request is the dialog's cancel command.
  void OnClose(ui::Window& window) override;
  bool OnSetCursor(ui::Window& window, ui::Window& under, int hitTest) override;
  // Escape or the cancel command: clears a selection, or ends the overlay
  // when there is none.
  void OnCancel(ui::Window& window);

  CMyEdit m_tipEdit;             // handler of the tip box (control 1001)
  bool m_bShowTip = false;       // the left button went down here and is not yet released
  bool m_bDrawing = false;       // the first rubber-band drag is in progress
  bool m_bHasSelection = false;  // a selection rectangle exists
  platform::Point m_ptStart;     // where the first drag began
  // The frozen desktop as the window shows it, in our windows' pixels.
  std::shared_ptr<const platform::Image> m_hScreenBitmap;
  // The frozen desktop's every pixel, shared with the runs that take a
  // single image from it: the same picture unless an output scale above 1
  // gives the screen more pixels than our windows have.
  std::shared_ptr<const platform::Image> m_desktopPixels;
  // The desktop shows us only part of itself: the jobs' sources say so.
  bool m_bPartialSource = false;
  std::thread m_desktopFiles;  // writes dest.bmp from the frozen desktop and the corner pixel
  // The tip box window, if any. It has no background of its own: each paint
  // hands it its part of the overlay's picture, as a desktop that draws a
  // parent across its children would show it.
  ui::Window* m_pTipBox = nullptr;
  // Starts the run of a release's job; tests substitute their own.
  void (*m_pfnRun)(capture::Job job);

 private:
  // Starts writing dest.bmp: the frozen desktop, then `corner` (when
  // grabbed) over it, each enlarged where small.
  void WriteDesktopFiles(std::shared_ptr<const platform::Image> corner);
  // A canvas of `size`: the one the last overlay left when it fits, else new.
  static std::unique_ptr<ui::Canvas> TakeCanvas(platform::Size size);

  // What the overlay draws over the veiled desktop, for working out which
  // pixels a change touches.
  struct Picture {
    bool selection = false;   // the tracker is drawn
    bool tip = false;         // the tip is drawn
    platform::Rect rect;      // g_tracker.m_rect: the hole in the veil, the tracker, the tip's text
    platform::Point pointer;  // where the tip stands
    bool operator==(const Picture& o) const {
      return selection == o.selection && tip == o.tip && rect == o.rect &&
             pointer.x == o.pointer.x && pointer.y == o.pointer.y;
    }
  };

  // The handlers that a running capture or a stop in progress silences.
  static bool Busy();
  Picture CurrentPicture() const;
  // Appends the areas whose pixels may differ between the two pictures.
  static void AppendChangedAreas(const Picture& from, const Picture& to,
                                 std::vector<platform::Rect>* areas);
  // Marks for repainting what changed since the picture last marked.
  void InvalidateChange(ui::Window& window);
  // Composes the picture over `area` of the canvas.
  void Compose(const platform::Rect& area);

  Picture m_marked;                      // the picture as of the last mark or paint
  platform::Point m_ptPointer;           // the pointer at the last mouse event
  std::unique_ptr<ui::Canvas> m_canvas;  // the composed picture, kept between paints
};
