#include "app/trovik_app.h"

#include <memory>

#include "app/trovik_dlg.h"
#include "core/state.h"
#include "core/thread_pool.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "platform/ui.h"

CTrovikApp theApp;

CTrovikApp::CTrovikApp() = default;
CTrovikApp::~CTrovikApp() { StopPool(); }

void CTrovikApp::StartPool(unsigned threads) {
  StopPool();
  m_pool = std::make_unique<ThreadPool>(threads);
  m_pool->StartWorkers();
  g_pool = m_pool.get();
}

void CTrovikApp::StopPool() {
  if (m_pool == nullptr) return;
  m_pool->StopWorkers();
  if (g_pool == m_pool.get()) g_pool = nullptr;
  m_pool.reset();
}

bool CTrovikApp::InitInstance() {
  if (!m_szStartupNotice.empty()) ui::ShowMessageBox(nullptr, m_szStartupNotice, "lorimet");
  CTrovikDlg dlg;
  dlg.m_pApp = this;
  // Whatever the dialog's result, shutdown is the same; only a dialog that
  // could not start changes the exit code.
  m_bDialogFailed = dlg.DoModal() < 0;
  return false;
}

int CTrovikApp::ExitInstance() {
  if (m_pool != nullptr) {
    // A task still running finishes first; the images it writes are complete.
    m_pool->StopWorkers();
    platform::Sys().SleepMs(3000);
    StopPool();
  }
  return m_bDialogFailed ? 1 : 0;
}

int CTrovikApp::Run() {
  InitInstance();
  return ExitInstance();
}

int CTrovikApp::RunOn(platform::Desktop& desktop) {
  const platform::ScopedDesktop installed(desktop);
  // This thread's event loop ends before the desktop it was made for.
  const ui::ThreadLoopScope loop;
  return Run();
}
