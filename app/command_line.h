// The program's command line: it takes no arguments beyond --help and
// --version, both answered without opening a window; and the start-up
// notice for a Wayland session, whose own windows an X11 grab cannot see.
#pragma once

#include <string>
#include <vector>

namespace app {

struct CommandLine {
  enum Action { kRun, kPrintHelp, kPrintVersion, kError };
  Action action = kRun;
  std::string text;  // what to print: on standard output, or for kError on standard error
};

// The arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// "Usage: lorimet [--help | --version]".
const char* UsageLine();

// Whether the desktop session is Wayland (the X server we reach is XWayland):
// WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland". Null means unset.
bool IsWaylandSession(const char* waylandDisplay, const char* sessionType);

// The one message a Wayland session gets at start-up when the compositor
// offers no screen source: what works, what does not, what to do.
const char* WaylandNotice();

}  // namespace app
