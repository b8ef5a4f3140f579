// Process entry on Windows: install the Win32 services and window layer,
// run the application. A GUI-subsystem program without a console.
#include <string>

#include "app/trovik_app.h"
#include "platform/win32/win32_backend.h"

int main() {
  std::string error;
  std::unique_ptr<platform::win32::Desktop> desktop = platform::win32::StartDesktop(error);
  if (desktop == nullptr) return 1;
  return theApp.RunOn(desktop->services(), desktop->ui());
}
