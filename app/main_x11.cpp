// Process entry on Linux: connect to the X display, install its services and
// window layer, run the application.
#include <cstdio>
#include <string>

#include "app/trovik_app.h"
#include "platform/x11/x11_backend.h"

int main() {
  std::string error;
  std::unique_ptr<platform::x11::Desktop> desktop = platform::x11::OpenDesktop(error);
  if (desktop == nullptr) {
    std::fprintf(stderr, "lorimet: %s\n", error.c_str());
    return 1;
  }
  return theApp.RunOn(desktop->services(), desktop->ui());
}
