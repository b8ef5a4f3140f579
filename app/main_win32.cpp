// Process entry on Windows: install the Win32 services and window layer,
// run the application. A GUI-subsystem program without a console.
#include <string>

#include "app/trovik_app.h"
#include "platform/platform.h"
#include "platform/ui.h"
#include "platform/win32/win32_backend.h"

int main() {
  std::string error;
  std::unique_ptr<platform::win32::Desktop> desktop = platform::win32::StartDesktop(error);
  if (desktop == nullptr) return 1;
  platform::InstallServices(&desktop->services());
  ui::InstallBackend(&desktop->ui());
  const int code = theApp.Run();
  ui::InstallBackend(nullptr);
  platform::InstallServices(nullptr);
  return code;
}
