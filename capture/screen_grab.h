// The one routine that turns a rectangle of the screen into an image file,
// with its format rules and the enlargement of small BMP captures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture/frame_writer.h"
#include "capture/image_io.h"
#include "platform/types.h"

namespace capture {

// The format written for a grab, by run state and mode; nullopt writes nothing.
std::optional<ImageFormat> FormatFor(int32_t running, int32_t mode);
// Whether that grab gets the 400-pixel enlargement.
bool EnlargesFor(int32_t running, int32_t mode);
// The rectangle clamped to the primary screen (g_nScreenWidth x g_nScreenHeight).
platform::Rect ClampToScreen(const platform::Rect& r);
// Copies the block `r` of `src` into `out`; false when `r` is empty or not
// wholly inside `src`.
bool CopyRegion(const platform::Image& src, const platform::Rect& r, platform::Image& out);

// The two halves of CopyScreenToBitmap, for a caller that writes the file
// later than it grabs. GrabRegion grabs `rect` clamped to the screen (from
// the frozen desktop where CopyScreenToBitmap would); null for an empty or
// failed grab, with the reason in `failure` (if given).
// The grab buffer comes from `writer` when given.
std::unique_ptr<platform::Image> GrabRegion(const platform::Rect& rect, std::string* failure,
                                            FrameWriter* writer = nullptr);
// SaveGrab writes `image` to `path` in `format` (nothing for nullopt) and,
// when `enlarge`, enlarges a small one; returns the size the file holds.
// It touches none of the capture state, so any thread may call it; a run
// passes its own writer.
platform::Size SaveGrab(const platform::Image& image, std::optional<ImageFormat> format,
                        bool enlarge, const std::string& path, std::string* failure,
                        FrameWriter* writer = nullptr);

}  // namespace capture

// Grabs `rect` from the screen (a single image while an overlay is open:
// from its frozen desktop), writes g_szSavePath in the format of the
// current state, records the written size in g_nSaveWidth/g_nSaveHeight and
// returns the grab (null for an empty rectangle). The caller owns the image.
// When the grab or the file it was to write failed, `failure` (if given)
// receives the reason for the user; otherwise it is left as it is.
std::unique_ptr<platform::Image> CopyScreenToBitmap(const platform::Rect& rect,
                                                    std::string* failure = nullptr,
                                                    capture::FrameWriter* writer = nullptr);
