// Process entry on Linux: answer --help and --version without a display,
// connect to the X display, install its services and window layer, warn
// once on a Wayland session, run the application.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/trovik_app.h"
#include "platform/x11/x11_backend.h"

int main(int argc, char** argv) {
  const app::CommandLine command = app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.action) {
    case app::CommandLine::kPrintHelp:
    case app::CommandLine::kPrintVersion:
      std::fputs(command.text.c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case app::CommandLine::kError:
      std::fputs(command.text.c_str(), stderr);
      return 2;
    case app::CommandLine::kRun:
      break;
  }

  std::string error;
  std::unique_ptr<platform::x11::Desktop> desktop = platform::x11::OpenDesktop(error);
  if (desktop == nullptr) {
    std::fprintf(stderr, "lorimet: %s\n", error.c_str());
    return 1;
  }
  if (app::IsWaylandSession(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"))) {
    std::fprintf(stderr, "lorimet: Wayland session: windows of native Wayland programs cannot be captured\n");
    theApp.m_szStartupNotice = app::WaylandNotice();
  }
  return theApp.RunOn(desktop->services(), desktop->ui());
}
