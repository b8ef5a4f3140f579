// Process entry on every desktop: answer --help and --version before any
// window exists, open the desktop of the backend this program is built with,
// warn once on a Wayland session whose compositor gives us no picture, run
// the application with that desktop installed.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/trovik_app.h"
#include "platform/desktop.h"

int main(int argc, char** argv) {
  // Only ASCII options are recognised, so the arguments as given do on every system.
  const app::CommandLine command =
      app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.action) {
    case app::CommandLine::kPrintHelp:
    case app::CommandLine::kPrintVersion: return platform::WriteToUser(command.text, false) ? 0 : 1;
    case app::CommandLine::kError: platform::WriteToUser(command.text, true); return 2;
    case app::CommandLine::kRun: break;
  }

  std::string error;
  std::unique_ptr<platform::Desktop> desktop = platform::OpenPlatformDesktop(error);
  if (desktop == nullptr) {
    platform::WriteToUser("lorimet: " + error + "\n", true);
    return 1;
  }
  // Only where the compositor gave us no way to its picture: then the X
  // server's grab sees XWayland's windows alone.
  if (app::IsWaylandSession(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE")) &&
      desktop->services().ScreenSourceName() == "x11") {
    platform::WriteToUser(
        "lorimet: Wayland session without a compositor screen source: windows of native "
        "Wayland programs cannot be captured\n",
        true);
    theApp.m_szStartupNotice = app::WaylandNotice();
    theApp.m_bPartialSource = true;
  }
  return theApp.RunOn(*desktop);
}
