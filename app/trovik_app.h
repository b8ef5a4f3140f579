// The application: runs the main dialog on the main thread, then takes the
// shared machinery down in order.
#pragma once

#include <string>

namespace platform {
class Desktop;
}

class CTrovikApp {
 public:
  // Runs the main dialog modally; always false (there is no loop of our own).
  bool InitInstance();
  // Stops and joins the pool, waits the fixed 3000 ms, closes the log
  // stream if a sink opened it. Returns the process exit code: 0 after a
  // normal run, 1 when the dialog could not start.
  int ExitInstance();
  // InitInstance, then ExitInstance.
  int Run();
  // Run with a desktop's services and window layer installed for its
  // length; what the program's entry calls once it has its desktop.
  int RunOn(platform::Desktop& desktop);

  // Shown once in a message box before the main dialog, when not empty
  // (the program's entry sets it, for example on a Wayland session).
  std::string m_szStartupNotice;

 private:
  bool m_bDialogFailed = false;
};

// The one application object.
extern CTrovikApp theApp;
