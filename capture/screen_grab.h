// The one routine that turns a rectangle of the screen into an image file:
// it grabs from the source it is given and writes the path and format it is
// given, reading no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/frame_writer.h"
#include "capture/image_io.h"
#include "capture/job.h"
#include "platform/types.h"

namespace capture {

// The rectangle clamped to `bounds` (a picture's or the screen's size, at 0, 0).
platform::Rect ClampTo(const platform::Rect& r, platform::Size bounds);
// Copies the block `r` of `src` into `out`; false when `r` is empty or not
// wholly inside `src`.
bool CopyRegion(const platform::Image& src, const platform::Rect& r, platform::Image& out);

// The block `r` of the desktop's logical pixels as the pixels of a picture
// of the whole desktop that has `picture` pixels for its `logical` ones
// (more at an output scale above 1): each edge at the nearest picture
// pixel, halves up, as a compositor places a scaled block. `r` lies within
// `logical`.
platform::Rect ToPicturePixels(const platform::Rect& r, platform::Size logical,
                               platform::Size picture);

// Grabs `rect`, clamped to the desktop's logical size, into `out`, reusing
// its buffer. The pixels are those the desktop shows there: at an output
// scale above 1, more than the block's logical size. False when nothing was
// grabbed: `failure` then says why for the user, or stays empty for an
// empty rectangle (no selection: there is nothing to capture).
bool GrabRegion(const platform::Rect& rect, const Source& source, platform::Image& out,
                std::string& failure);

// What one frame came to.
struct Grab {
  bool grabbed = false;                  // the frame's pixels were taken
  std::optional<platform::Size> written;  // the size of the file written, if one was
};

}  // namespace capture

// Grabs `rect` from `source` into the writer's frame buffer and, when a
// format is given, writes it to `path` through `writer` (enlarged where
// `enlarge` asks). When the grab or the write failed, `failure` receives
// the reason for the user; otherwise it is left as it is.
capture::Grab CopyScreenToBitmap(const platform::Rect& rect, const capture::Source& source,
                                 std::optional<capture::ImageFormat> format, bool enlarge,
                                 const std::string& path, capture::FrameWriter& writer,
                                 std::string& failure);
