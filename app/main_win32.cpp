// Process entry on Windows: answer --help and --version (in the console it
// was started from, or in a box), install the Win32 services and window
// layer, run the application. A GUI-subsystem program without a console.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/trovik_app.h"
#include "platform/win32/win32_backend.h"

int main(int argc, char** argv) {
  // Only ASCII options are recognised, so the ANSI arguments do.
  const app::CommandLine command = app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (command.action != app::CommandLine::kRun) {
    platform::win32::WriteToUser(command.text, command.action == app::CommandLine::kError);
    return command.action == app::CommandLine::kError ? 2 : 0;
  }
  std::string error;
  std::unique_ptr<platform::win32::Desktop> desktop = platform::win32::StartDesktop(error);
  if (desktop == nullptr) return 1;
  return theApp.RunOn(desktop->services(), desktop->ui());
}
