// The application: runs the main dialog on the main thread, then takes the
// shared machinery down in order.
#pragma once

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

 private:
  bool m_bDialogFailed = false;
};

// The one application object.
extern CTrovikApp theApp;
