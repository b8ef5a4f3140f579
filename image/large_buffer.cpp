#include <cstdlib>
#include <new>

#include "image/image.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace image {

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

}  // namespace image
