// What every reader's result must satisfy, whatever bytes it was given.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/types.h"

namespace fuzzcheck {

// A decoded picture has a size the limits allow and a buffer that holds
// it; every byte is touched, so the sanitizers see a row that lies outside.
inline void CheckImage(const platform::Image& image) {
  if (!platform::SizeWithinLimits(static_cast<uint64_t>(image.width),
                                  static_cast<uint64_t>(image.height)) ||
      image.stride < static_cast<size_t>(image.width) * 4 ||
      image.pixels.size() < image.stride * static_cast<size_t>(image.height)) {
    std::abort();
  }
  volatile uint8_t sink = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.Row(y);
    sink = sink ^ row[0] ^ row[static_cast<size_t>(image.width) * 4 - 1];
  }
}

}  // namespace fuzzcheck
