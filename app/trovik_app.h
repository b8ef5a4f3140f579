// The application: runs the main dialog on the main thread, then takes the
// shared machinery down in order.
#pragma once

#include <memory>
#include <string>

namespace platform {
class Desktop;
}
class ThreadPool;

class CTrovikApp {
 public:
  CTrovikApp();
  ~CTrovikApp();
  CTrovikApp(const CTrovikApp&) = delete;
  CTrovikApp& operator=(const CTrovikApp&) = delete;

  // Runs the main dialog modally; always false (there is no loop of our own).
  bool InitInstance();
  // Stops and joins the pool, waits the fixed 3000 ms, lets the pool go.
  // Returns the process exit code: 0 after a normal run, 1 when the dialog
  // could not start.
  int ExitInstance();
  // InitInstance, then ExitInstance.
  int Run();
  // Run with a desktop's services and window layer installed for its
  // length; what the program's entry calls once it has its desktop.
  int RunOn(platform::Desktop& desktop);

  // Shown once in a message box before the main dialog, when not empty
  // (the program's entry sets it, for example on a Wayland session).
  std::string m_szStartupNotice;
  // The desktop shows us only part of itself (set by the program's entry
  // before the run, read-only after): every capture job's source says so.
  bool m_bPartialSource = false;

  // The worker pool, owned here: made and started with `threads` slots by
  // the main dialog's initialisation (g_pool points at it), stopped at exit.
  void StartPool(unsigned threads);
  // Stops and joins the pool's workers and lets it go (g_pool becomes null).
  void StopPool();

 private:
  bool m_bDialogFailed = false;
  std::unique_ptr<ThreadPool> m_pool;
};

// The one application object.
extern CTrovikApp theApp;
