// The pixel operations as capture has always named them; they live in image/.
#pragma once

#include "image/ops.h"

namespace capture {

using image::BlendOutside;
using image::Stretch;

}  // namespace capture
