#include "app/trovik_app.h"

#include <cstdio>

#include "app/trovik_dlg.h"
#include "core/state.h"
#include "core/thread_pool.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/ui.h"

CTrovikApp theApp;

bool CTrovikApp::InitInstance() {
  if (!m_szStartupNotice.empty()) ui::ShowMessageBox(nullptr, m_szStartupNotice, "lorimet");
  CTrovikDlg dlg;
  // Whatever the dialog's result, shutdown is the same; only a dialog that
  // could not start changes the exit code.
  m_bDialogFailed = dlg.DoModal() < 0;
  return false;
}

int CTrovikApp::ExitInstance() {
  if (g_pool != nullptr) {
    // A task still running finishes first; the images it writes are complete.
    g_pool->StopWorkers();
    platform::Sys().SleepMs(3000);
  }
  return m_bDialogFailed ? 1 : 0;
}

int CTrovikApp::Run() {
  InitInstance();
  return ExitInstance();
}

int CTrovikApp::RunOn(platform::Desktop& desktop) {
  const platform::ScopedDesktop installed(desktop);
  return Run();
}
