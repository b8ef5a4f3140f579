// Plain value types shared by the portable code and every backend.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace platform {

// The geometry and image types live in the image layer; the portable code
// and the backends know them by these names too.
using image::AllocateLarge;
using image::Argb;
using image::DefaultInitAllocator;
using image::FreeLarge;
using image::Image;
using image::kLargeBufferBytes;
using image::Point;
using image::Rect;
using image::Size;

// Local wall-clock time, field for field as the output names need it.
struct LocalTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

}  // namespace platform
