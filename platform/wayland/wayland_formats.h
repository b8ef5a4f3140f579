// The pixel work of the Wayland sources, free of Wayland types so the
// logic tests reach it: reading a compositor's shared-memory picture into
// our image, and mapping logical blocks to physical pixels.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform::wayland {

// A shared-memory picture as the compositor lays it out (wl_shm format
// codes, which are the DRM fourcc codes but for the first two).
struct ShmLayout {
  uint32_t format = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes from one row to the next
  bool operator==(const ShmLayout&) const = default;
};

inline constexpr uint32_t kShmArgb8888 = 0;
inline constexpr uint32_t kShmXrgb8888 = 1;
inline constexpr uint32_t kShmAbgr8888 = 0x34324241;  // 'AB24'
inline constexpr uint32_t kShmXbgr8888 = 0x34324258;  // 'XB24'

// Whether ConvertShmPicture reads this format.
bool ReadableShmFormat(uint32_t format);

// Copies the block `part` (within the picture, as it shows on screen) of
// the picture at `data` into `out` (resized), opaque, top row first:
// `yInvert` says the compositor's rows run bottom-up. The format must be
// readable and the stride hold a row.
void ConvertShmPicture(const uint8_t* data, const ShmLayout& layout, bool yInvert,
                       const Rect& part, Image& out);

// The physical pixels a logical block covers at `scale`: each edge rounded
// to the nearest pixel, as the compositor maps a region it is asked for,
// so neighbouring blocks meet without a gap or an overlap.
Rect ScaledBlock(const Rect& logical, double scale);

// Copies `piece` into the block `place` of `out` (clipped to it), nearest
// pixel when the sizes differ: a piece from an output of a smaller scale
// than the picture's.
void PlacePiece(const Image& piece, Image& out, const Rect& place);

}  // namespace platform::wayland
