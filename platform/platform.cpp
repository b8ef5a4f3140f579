#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
std::atomic<Services*> g_services{nullptr};
}  // namespace

Services& Sys() {
  Services* s = g_services.load();
  if (s == nullptr) {
    std::fputs("lorimet: no platform services installed\n", stderr);
    std::abort();
  }
  return *s;
}

void InstallServices(Services* services) { g_services.store(services); }

}  // namespace platform
