#include "app/screenshot_thread.h"

#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "app/dialog_units.h"
#include "app/res/resources.h"
#include "app/trovik_app.h"
#include "core/state.h"
#include "core/trace.h"
#include "overlay/my_tracker.h"
#include "platform/platform.h"

std::atomic<bool> g_bOverlayOpen{false};

namespace {

// The overlay thread and what ending it from the dialog's thread needs.
std::thread g_overlayThread;
std::mutex g_overlayMtx;
ui::Window* g_pOverlayWnd = nullptr;  // the open overlay, guarded by g_overlayMtx
bool g_bOverlayEnd = false;           // the dialog is ending, guarded by g_overlayMtx

bool OverlayEnding() {
  std::lock_guard lock(g_overlayMtx);
  return g_bOverlayEnd;
}

// Told when the overlay cannot be shown, so the user knows why nothing was captured.
constexpr const char* kCannotOpen = "无法打开截图窗口 (截取屏幕失败), 本次没有截图。";

// Waits until no run is queued or running. The guards of the overlay end it
// only when none is, so this returns at once unless the overlay was ended
// some other way (its window destroyed from outside); a single-image run is
// one grab and one file.
void WaitForRunsToEnd() {
  std::unique_lock lock(g_mtx);
  // The run end wakes every waiter.
  cv.wait(lock, [] { return g_nRunning.load() == 0; });
}

// The end of every path of the thread: nothing of the overlay is left, then
// the main dialog comes back.
void ShowMainAgain(ui::Window* mainWnd) {
  g_bOverlayOpen = false;
  if (mainWnd != nullptr && !OverlayEnding()) mainWnd->Show(true);
}

}  // namespace

OverlayWindows CreateOverlayWindows(CCatchScreenDlg& dlg) {
  OverlayWindows w;
  ui::WindowSpec params;
  params.title = std::string(res::OverlayDialog().caption);
  params.bounds = {0, 0, g_nScreenWidth, g_nScreenHeight};
  params.caption = false;
  params.topmost = true;
  params.fixedSize = true;
  w.overlay = ui::CreateTopLevel(params, &dlg);
  if (w.overlay == nullptr) return w;

  const res::DialogTemplate& t = res::OverlayDialog();
  const app::DialogBaseUnits units = app::BaseUnitsOf({std::string(t.fontFace), t.fontPoints * 10});
  const res::DialogControl& box = t.controls.front();
  w.tipBox =
      ui::CreateChild(*w.overlay, app::DialogRectToPixels(box.x, box.y, box.cx, box.cy, units),
                      box.text, &dlg.m_tipEdit);
  if (w.tipBox == nullptr) {
    w.overlay.reset();
    return w;
  }
  dlg.m_pTipBox = w.tipBox.get();
  // The overlay and the tip box both show the arrow of cursor 136.
  const std::vector<res::CursorImage> cursor = res::LoadCursor(res::kIdCursorArrow);
  if (!cursor.empty()) {
    w.overlay->SetCustomPointer(cursor.front().image, cursor.front().hotSpot);
    w.tipBox->SetCustomPointer(cursor.front().image, cursor.front().hotSpot);
  }
  w.overlay->SetTopmost(true);
  TRACE_LOG("OnInitDialog");
  return w;
}

unsigned SccreenShot_Thread(ui::Window* mainWnd) {
  // The tracker belongs to this thread; its handle size follows the desktop's setting.
  g_tracker.SetHandleSize(platform::Sys().SelectionHandleSize());
  auto dlg = std::make_unique<CCatchScreenDlg>();
  dlg->m_bPartialSource = theApp.m_bPartialSource;
  OverlayWindows windows;
  if (dlg->m_hScreenBitmap != nullptr) windows = CreateOverlayWindows(*dlg);
  if (windows.overlay == nullptr) {
    dlg.reset();
    ShowMainAgain(mainWnd);
    // The program never stays hidden without a word (unless it is ending).
    if (!OverlayEnding()) ui::ShowMessageBox(nullptr, kCannotOpen, "lorimet");
    return 0;
  }
  platform::Sys().DebugOutput("overlay: open " + std::to_string(g_nScreenWidth) + "x" +
                              std::to_string(g_nScreenHeight));
  {
    std::lock_guard lock(g_overlayMtx);
    if (!g_bOverlayEnd) g_pOverlayWnd = windows.overlay.get();
  }
  // An overlay opened while the dialog ends never runs.
  if (!OverlayEnding()) ui::RunModal(*windows.overlay);
  {
    std::lock_guard lock(g_overlayMtx);
    g_pOverlayWnd = nullptr;
  }
  TRACE_LOG("SccreenShot_Thread");
  // No run may read the frozen desktop once it is gone.
  WaitForRunsToEnd();
  // Gone before the main dialog comes back: the next overlay's frozen
  // picture must not catch this one.
  dlg->m_pTipBox = nullptr;
  windows.tipBox.reset();
  windows.overlay.reset();
  dlg.reset();
  ShowMainAgain(mainWnd);
  platform::Sys().DebugOutput("overlay: closed");
  return 0;
}

bool StartScreenShotThread(ui::Window* mainWnd) {
  // The previous overlay has ended (the command opens no second one); its
  // thread is at most finishing its last lines.
  if (g_overlayThread.joinable()) g_overlayThread.join();
  try {
    g_overlayThread = std::thread([mainWnd] {
      // The thread's event loop ends with it, after the overlay's windows.
      const ui::ThreadLoopScope loop;
      SccreenShot_Thread(mainWnd);
    });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void EndScreenShotThread() {
  if (!g_overlayThread.joinable()) return;
  {
    std::lock_guard lock(g_overlayMtx);
    g_bOverlayEnd = true;
    if (g_pOverlayWnd != nullptr) g_pOverlayWnd->PostQuitToLoop();
  }
  g_overlayThread.join();
  std::lock_guard lock(g_overlayMtx);
  g_bOverlayEnd = false;
}
