// The overlay thread of the single-image captures: it opens the selection
// overlay (dialog 129) on a thread of its own, runs it modally and shows the
// main dialog again when it ends.
#pragma once

#include <atomic>
#include <memory>

#include "overlay/catch_screen_dlg.h"
#include "platform/ui.h"

// An overlay thread exists: set by the command that starts it, cleared by
// the thread once its overlay is gone. A click dispatched while a command
// drains its queue must not open a second overlay.
extern std::atomic<bool> g_bOverlayOpen;

// The overlay's windows: the full-screen window and the tip box (control 1001) inside it.
struct OverlayWindows {
  std::unique_ptr<ui::Window> overlay;
  std::unique_ptr<ui::Window> tipBox;
};

// Creates the windows of `dlg` as dialog 129 lays them out: borderless,
// topmost, covering the primary screen from (0, 0), with cursor 136 on both
// windows. The overlay is shown by its modal run. Null windows when the
// window layer could not create them.
OverlayWindows CreateOverlayWindows(CCatchScreenDlg& dlg);

// The thread routine: `mainWnd` is the main dialog's window, hidden by the
// command. Opens the overlay, runs it, waits for a run that may still read
// its frozen desktop, destroys it and shows the main dialog again. When the
// overlay cannot be opened it shows the main dialog with a message box
// instead. Returns 0.
unsigned SccreenShot_Thread(ui::Window* mainWnd);

// Starts SccreenShot_Thread on a new thread; false when no thread could be
// started.
bool StartScreenShotThread(ui::Window* mainWnd);
// Ends the overlay of a thread that StartScreenShotThread started, if one is
// still open, and waits for the thread; the main dialog is not shown again.
// The dialog calls it before its window goes.
void EndScreenShotThread();
