// A desktop as the program and the tests use it: the system services and the
// window layer of one backend, installed together for a scope. The program's
// entry opens the desktop its backend library provides (X11 on Linux, Win32
// on Windows); the logic tests install the fakes. No native type crosses
// this header.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/ui.h"

namespace platform {

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual Services& services() = 0;
  virtual ui::Backend& ui() = 0;
};

// Installs services and a window layer for the guard's lifetime, then puts
// back what was installed before, so guards nest and nothing outlives its
// owner. A null part is left as it is.
class ScopedDesktop {
 public:
  explicit ScopedDesktop(Desktop& desktop) : ScopedDesktop(&desktop.services(), &desktop.ui()) {}
  ScopedDesktop(Services* services, ui::Backend* backend)
      : m_services(services), m_backend(backend) {
    if (m_services != nullptr) m_previousServices = InstallServices(m_services);
    if (m_backend != nullptr) m_previousBackend = ui::InstallBackend(m_backend);
  }
  ~ScopedDesktop() {
    if (m_backend != nullptr) ui::InstallBackend(m_previousBackend);
    if (m_services != nullptr) InstallServices(m_previousServices);
  }
  ScopedDesktop(const ScopedDesktop&) = delete;
  ScopedDesktop& operator=(const ScopedDesktop&) = delete;

 private:
  Services* m_services;
  ui::Backend* m_backend;
  Services* m_previousServices = nullptr;
  ui::Backend* m_previousBackend = nullptr;
};

// --- provided by the backend library the program links ---
// Opens the desktop of this build. Null, with a one-line reason in `error`,
// when it cannot start (on X11: no usable X server). Not "OpenDesktop":
// the Win32 headers take that name for a macro.
std::unique_ptr<Desktop> OpenPlatformDesktop(std::string& error);
// Writes UTF-8 text for the user before any window exists: to standard
// output (standard error when `error`), or on Windows to the console that
// started the program, else in a message box. False when it could not be written.
bool WriteToUser(std::string_view utf8, bool error);

}  // namespace platform
