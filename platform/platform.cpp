#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

void* AllocateLarge(size_t bytes) {
#if defined(__linux__)
  // Aligned to and rounded up to whole huge pages, which the kernel then
  // backs with huge pages on first touch where its settings allow.
  constexpr size_t kHugePage = size_t{1} << 21;
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
  madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused settings cost nothing
  return p;
#else
  return ::operator new(bytes);
#endif
}

void FreeLarge(void* p) noexcept {
#if defined(__linux__)
  std::free(p);
#else
  ::operator delete(p);
#endif
}

}  // namespace platform
