#include "overlay/catch_screen_dlg.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>

#include "capture/modes.h"
#include "capture/frame_writer.h"
#include "capture/job.h"
#include "capture/screen_grab.h"
#include "capture/worker.h"
#include "core/state.h"
#include "core/trace.h"
#include "image/ops.h"
#include "overlay/my_tracker.h"
#include "overlay/rect_ops.h"
#include "platform/platform.h"

using platform::Point;
using platform::Rect;

namespace {

// Whole-screen buffers kept for an opening: a canvas or a picture of the
// screen is 8 MB of fresh pages at 1920 x 1080 and 33 MB at 3840 x 2160,
// which cost tens of milliseconds on their first use.
struct Spares {
  // The last overlay's canvas, for the next opening (the first paint
  // covers every pixel of it anyway).
  std::unique_ptr<ui::Canvas> canvas;
  // A picture of the screen's size made ahead for the first opening's
  // frozen desktop (later ones find the memory of the earlier ones free).
  std::shared_ptr<platform::Image> desktop;
};
std::mutex g_sparesMutex;
Spares g_spares;  // guarded by g_sparesMutex

// The prepared picture when it has `size`, else an empty one.
std::shared_ptr<platform::Image> DesktopPicture(platform::Size size) {
  std::lock_guard lock(g_sparesMutex);
  std::shared_ptr<platform::Image> picture = std::move(g_spares.desktop);
  if (picture != nullptr && picture->width == size.width && picture->height == size.height) {
    return picture;
  }
  return std::make_shared<platform::Image>();
}

}  // namespace

CCatchScreenDlg::CCatchScreenDlg() : m_pfnRun(&capture::StartRun) {
  g_tracker.m_nStyle = kTrackerStyle;
  g_tracker.m_rect = kNoSelectionAtOpen;
  g_tracker.SetRectColor(kTrackerColour);

  const platform::Size screen = platform::Sys().PrimaryScreenSize();
  g_nScreenWidth = screen.width;
  g_nScreenHeight = screen.height;
  const Rect whole{0, 0, g_nScreenWidth, g_nScreenHeight};
  g_rcSelect = whole;
  TRACE_LOG("CopyScreenToBitmap");
  const capture::Source live{nullptr, screen};
  std::string failure;
  // A grab into a picture of its size keeps that picture's memory.
  std::shared_ptr<platform::Image> desktop = DesktopPicture(screen);
  if (capture::GrabRegion(whole, live, *desktop, failure)) {
    m_hScreenBitmap = desktop;
    if (desktop->width != screen.width || desktop->height != screen.height) {
      // An output scale above 1: the window shows the desktop at its
      // logical size, the captures take every pixel of it.
      auto shown = std::make_shared<platform::Image>(
          platform::Image::Unfilled(screen.width, screen.height));
      image::Stretch(*desktop, *shown);
      m_hScreenBitmap = std::move(shown);
    }
    m_desktopPixels = std::move(desktop);
  }
  // A one-pixel grab right after: dest.bmp ends up holding that pixel,
  // enlarged, as on every opening.
  auto corner = std::make_shared<platform::Image>();
  if (m_hScreenBitmap == nullptr || !capture::GrabRegion({0, 0, 1, 1}, live, *corner, failure)) {
    corner = nullptr;
  }
  WriteDesktopFiles(std::move(corner));
  m_marked = CurrentPicture();
  // A drag step of the tracker repaints only what it changed.
  g_tracker.m_onRedraw = [this](ui::Window& window) { InvalidateChange(window); };
  TRACE_LOG("CCatchScreenDlg::CCatchScreenDlg");
}

void CCatchScreenDlg::WriteDesktopFiles(std::shared_ptr<const platform::Image> corner) {
  if (m_hScreenBitmap == nullptr) return;
  core::FixedText path;
  if (!path.Format("%s" LORIMET_SEP "dest.bmp", g_szOutDir.c_str())) return;
  auto write = [path = path.str(), desktop = m_desktopPixels, corner = std::move(corner)] {
    capture::FrameWriter writer;
    std::string error;
    writer.Write(*desktop, capture::ImageFormat::Bmp, true, path, error);
    if (corner != nullptr) writer.Write(*corner, capture::ImageFormat::Bmp, true, path, error);
    TRACE_LOG("CopyScreenToBitmap End");
  };
  try {
    m_desktopFiles = std::thread(write);
  } catch (const std::system_error&) {
    write();  // no thread to be had: written before the overlay shows, as ever
  }
}

void CCatchScreenDlg::WaitForDesktopFiles() {
  if (m_desktopFiles.joinable()) m_desktopFiles.join();
}

std::unique_ptr<ui::Canvas> CCatchScreenDlg::TakeCanvas(platform::Size size) {
  {
    std::lock_guard lock(g_sparesMutex);
    if (g_spares.canvas != nullptr && g_spares.canvas->GetSize().width == size.width &&
        g_spares.canvas->GetSize().height == size.height) {
      return std::move(g_spares.canvas);
    }
    g_spares.canvas.reset();  // another size: the screen changed
  }
  return std::make_unique<ui::Canvas>(size);
}

void CCatchScreenDlg::PrepareFirstOpening(platform::Size screen) {
  if (screen.width <= 0 || screen.height <= 0) return;
  // In the order an opening needs them. The buffers are made without the
  // lock: an opening that comes first makes its own, and this one is left
  // (the canvas for the next; the picture is dropped by the next opening).
  auto desktop = std::make_shared<platform::Image>(screen.width, screen.height);
  {
    std::lock_guard lock(g_sparesMutex);
    g_spares.desktop = std::move(desktop);
  }
  platform::Sys().PrepareScreenGrab({0, 0, screen.width, screen.height});
  bool spare = false;
  {
    std::lock_guard lock(g_sparesMutex);
    spare = g_spares.canvas != nullptr;
  }
  if (!spare) {
    auto canvas = std::make_unique<ui::Canvas>(screen);
    std::lock_guard lock(g_sparesMutex);
    if (g_spares.canvas == nullptr) g_spares.canvas = std::move(canvas);
  }
  ui::PreparePresent();
  // The tip's faces are opened, and its glyphs drawn, on the first press.
  for (const std::string& line : overlay::TipLines({-1, 2, 3, 4}, {5, 6})) {
    ui::TextWidth(overlay::kTipFont, line);
  }
  ui::TextWidth(overlay::kTipFont, "-0123456789");
}

CCatchScreenDlg::~CCatchScreenDlg() {
  // The writer reads the frozen desktop.
  WaitForDesktopFiles();
  if (m_canvas != nullptr) {
    std::lock_guard lock(g_sparesMutex);
    g_spares.canvas = std::move(m_canvas);
  }
  g_tracker.m_onRedraw = nullptr;
}

bool CCatchScreenDlg::Busy() { return g_nRunning.load() > 0 || g_bStop.load(); }

namespace {

// Cuts the areas to the window, drops the empty ones and joins those that
// overlap or nearly touch while that adds few pixels: each area costs a
// composition and a present of its own.
void ClipAndMergeAreas(std::vector<Rect>& areas, platform::Size size) {
  for (Rect& r : areas) r = image::Intersect(r, {0, 0, size.width, size.height});
  std::erase_if(areas, [](const Rect& r) { return r.IsEmpty(); });
  constexpr int64_t kSparePixels = 4096;
  auto pixels = [](const Rect& r) { return int64_t{r.Width()} * r.Height(); };
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < areas.size() && !merged; ++i) {
      for (size_t j = i + 1; j < areas.size() && !merged; ++j) {
        const Rect& a = areas[i];
        const Rect& b = areas[j];
        const Rect u{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
        if (pixels(u) <= pixels(a) + pixels(b) + kSparePixels) {
          areas[i] = u;
          areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
      }
    }
  }
}

}  // namespace

CCatchScreenDlg::Picture CCatchScreenDlg::CurrentPicture() const {
  Picture p;
  p.selection = m_bHasSelection;
  p.tip = m_bHasSelection && m_bShowTip;
  p.rect = g_tracker.m_rect;
  if (p.tip) p.pointer = m_ptPointer;
  return p;
}

void CCatchScreenDlg::AppendChangedAreas(const Picture& from, const Picture& to,
                                         std::vector<Rect>* areas) {
  if (from == to) return;
  for (const Picture* p : {&from, &to}) {
    if (p->selection) {
      CMyTracker tracker = g_tracker;
      tracker.m_rect = p->rect;
      tracker.GetDrawnAreas(areas);
    }
    if (p->tip) areas->push_back(TipArea(p->pointer));
  }
  // The veil changes between the two holes.
  const Rect was = overlay::Normalized(from.rect);
  const Rect now = overlay::Normalized(to.rect);
  overlay::AppendDifference(was, now, areas);
  overlay::AppendDifference(now, was, areas);
}

void CCatchScreenDlg::InvalidateChange(ui::Window& window) {
  const Picture now = CurrentPicture();
  std::vector<Rect> areas;
  AppendChangedAreas(m_marked, now, &areas);
  m_marked = now;
  ClipAndMergeAreas(areas, window.ClientSize());
  for (const Rect& r : areas) window.Invalidate(r);
}

void CCatchScreenDlg::Compose(const Rect& area) {
  ui::Canvas& canvas = *m_canvas;
  canvas.SetClip(area);
  if (m_hScreenBitmap) canvas.FillPattern(area, *m_hScreenBitmap);
  if (m_bHasSelection) {
    if (m_bShowTip) {
      const Rect tip = TipArea(m_ptPointer);
      if (!image::Intersect(tip, area).IsEmpty()) DrawTip(g_tracker.m_rect, m_ptPointer, canvas);
    }
    g_tracker.Draw(canvas);
  }
  // Laid last, so whatever of the tip and the outline lies outside the
  // selection is greyed too; an inverted selection leaves the same hole.
  canvas.BlendOutside(area, overlay::Normalized(g_tracker.m_rect), kVeilColour);
  canvas.ClearClip();
}

void CCatchScreenDlg::OnPaint(ui::Window& window) {
  const platform::Size size = window.ClientSize();
  const Rect client{0, 0, size.width, size.height};
  std::vector<Rect> areas = window.PaintAreas();
  if (m_canvas == nullptr || m_canvas->GetSize().width != size.width ||
      m_canvas->GetSize().height != size.height) {
    m_canvas = TakeCanvas(size);
    areas = {client};
  }
  // A change nobody marked is repainted all the same.
  const Picture now = CurrentPicture();
  AppendChangedAreas(m_marked, now, &areas);
  m_marked = now;
  ClipAndMergeAreas(areas, size);
  for (const Rect& r : areas) {
    Compose(r);
    window.Present(m_canvas->image(), {0, 0}, r);
    if (m_pTipBox != nullptr) {
      // Where a child clips its parent's drawing (X11), the box would keep
      // whatever the screen held under it, unveiled.
      const Rect box = m_pTipBox->Bounds();
      m_pTipBox->Present(
          m_canvas->image(), {-box.left, -box.top},
          {r.left - box.left, r.top - box.top, r.right - box.left, r.bottom - box.top});
    }
  }
  TRACE_LOG("CCatchScreenDlg::OnPaint");
}

bool CCatchScreenDlg::OnEraseBackground(ui::Window& /*window*/) {
  // Nothing to erase: the paint that follows covers the whole window, and a
  // copy of the desktop first would only be drawn over (and could flash).
  return true;
}

void CCatchScreenDlg::OnLeftDown(ui::Window& window, Point point) {
  if (Busy()) return;
  TRACE_LOG("CCatchScreenDlg::OnLButtonDown");
  if (g_tracker.HitTest(point) < 0) {
    // A press off an existing selection never starts a new one.
    if (m_bHasSelection) return;
    m_ptStart = point;
    m_bDrawing = true;
    m_bHasSelection = true;
    g_tracker.m_rect = {point.x, point.y, point.x + kFirstDragSize, point.y + kFirstDragSize};
    m_bShowTip = true;
    m_ptPointer = point;
    InvalidateChange(window);
    return;
  }
  m_bShowTip = true;
  m_ptPointer = point;
  // Only the few pixels at the screen's top-left corner that the hit test
  // still reaches from a no-selection value get here without a selection.
  if (!m_bHasSelection) return;
  const int hit = g_tracker.HitTestHandles(point);
  if (hit >= CMyTracker::hitTopLeft && hit <= CMyTracker::hitMiddle) {
    g_tracker.m_bAllowInvert = true;
    // Runs this window's own handlers, the release's included, until done.
    g_tracker.TrackHandle(hit, window, point);
  }
  InvalidateChange(window);
}

void CCatchScreenDlg::OnMouseMove(ui::Window& window, Point point) {
  if (Busy()) return;
  m_ptPointer = point;
  if (m_bDrawing) {
    g_tracker.m_rect = {m_ptStart.x + kFirstDragSize, m_ptStart.y + kFirstDragSize, point.x,
                        point.y};
  }
  // The tip follows the pointer, also during a handle drag (whose tracker
  // marks its own steps).
  if (m_bDrawing || m_bShowTip) InvalidateChange(window);
}

void CCatchScreenDlg::OnLeftUp(ui::Window& window, Point /*point*/) {
  // A release while a run is active changes nothing: the tip stays until a
  // later release.
  if (Busy()) return;
  TRACE_LOG("OnLButtonUp  1");
  m_bShowTip = false;
  m_bDrawing = false;
  InvalidateChange(window);
  // A selection is put in order, so a drag up or to the left captures what
  // the user saw; the tracker keeps the rectangle as it was made. A
  // no-selection value stays as it is: empty, so its run grabs nothing and
  // the sequence commands still refuse it.
  g_rcSelect = m_bHasSelection ? overlay::Normalized(g_tracker.m_rect) : g_tracker.m_rect;
  if (capture::IsSingleShot(g_nMode)) {
    // The single image is taken from the frozen picture the user chose it
    // on: the live screen shows this overlay.
    capture::Source frozen{m_desktopPixels, {g_nScreenWidth, g_nScreenHeight}, m_bPartialSource};
    if (m_desktopPixels != nullptr && m_desktopPixels->width > g_nScreenWidth) {
      // An output scale above 1: the picture is at the largest of the
      // outputs, the region at the largest of those it lies on.
      frozen.regionScale = platform::Sys().PixelScaleOf(capture::ClampTo(g_rcSelect, frozen.screen));
    }
    m_pfnRun(capture::MakeJob(g_nMode, g_rcSelect, save_Img_name.str(), g_szOutDir.str(), frozen));
  }
  TRACE_LOG("OnLButtonUp  2");
}

void CCatchScreenDlg::OnRightUp(ui::Window& /*window*/, Point /*point*/) {
  if ((g_bStop.load() && capture::IsSingleShot(g_nMode)) || g_nRunning.load() > 0 ||
      !capture::IsSingleShot(g_nMode)) {
    return;
  }
  TRACE_LOG("OnRButtonUp  1");
  // No run is active past the handshake: the stop command is greyed already
  // (every run end greys it; a single image never enables it).
  core::StopHandshake("OnRButtonUp  2 通过 唤醒");
  ui::PostQuit();
}

void CCatchScreenDlg::OnCancel(ui::Window& window) {
  if (Busy()) return;
  // While a handle drag holds the mouse, Escape is the drag's own cancel:
  // the tracker puts the rectangle back and the selection stays.
  if (window.HasCapture()) return;
  TRACE_LOG("CCatchScreenDlg::OnCancel");
  if (m_bHasSelection) {
    m_bHasSelection = false;
    m_bDrawing = false;
    g_tracker.m_rect = kNoSelectionCleared;
    InvalidateChange(window);
    return;
  }
  ui::EndModal(window, ui::kResultCancel);
}

void CCatchScreenDlg::OnKeyDown(ui::Window& window, ui::Key key) {
  if (key == ui::Key::kEscape) {
    OnCancel(window);
  } else if (key == ui::Key::kEnter && !Busy() && !window.HasCapture()) {
    // Refused like Escape while a run may still read the frozen desktop.
    ui::EndModal(window, ui::kResultOk);
  }
}

void CCatchScreenDlg::OnClose(ui::Window& window) { OnCancel(window); }

bool CCatchScreenDlg::OnSetCursor(ui::Window& window, ui::Window& under, int hitTest) {
  const bool trackerShape = &under == &window && g_tracker.SetCursor(window, hitTest);
  if (trackerShape && !m_bDrawing && m_bHasSelection) return true;
  // Over the tip box, off the tracker, during the first drag or without a
  // selection: the overlay's own arrow.
  under.SetPointer(ui::Pointer::kCustom);
  return true;
}
