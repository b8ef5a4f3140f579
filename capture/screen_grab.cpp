#include "capture/screen_grab.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/trace.h"
#include "platform/platform.h"

namespace capture {

platform::Rect ClampTo(const platform::Rect& r, platform::Size bounds) {
  return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, bounds.width),
          std::min(r.bottom, bounds.height)};
}

bool CopyRegion(const platform::Image& src, const platform::Rect& r, platform::Image& out) {
  if (r.IsEmpty() || r.left < 0 || r.top < 0 || r.right > src.width || r.bottom > src.height) {
    return false;
  }
  out = platform::Image::Unfilled(r.Width(), r.Height(), std::move(out));
  const size_t rowBytes = static_cast<size_t>(r.Width()) * 4;
  for (int32_t y = 0; y < r.Height(); ++y) {
    std::copy_n(src.At(r.left, r.top + y), rowBytes, out.Row(y));
  }
  return true;
}

platform::Rect ToPicturePixels(const platform::Rect& r, platform::Size logical,
                               platform::Size picture) {
  if (logical.width <= 0 || logical.height <= 0) return {};
  // floor(v * p / l + 1/2) in integers, for the v >= 0 of a clamped block.
  auto edge = [](int32_t v, int32_t l, int32_t p) {
    return static_cast<int32_t>((int64_t{v} * p * 2 + l) / (int64_t{l} * 2));
  };
  return {edge(r.left, logical.width, picture.width), edge(r.top, logical.height, picture.height),
          edge(r.right, logical.width, picture.width),
          edge(r.bottom, logical.height, picture.height)};
}

namespace {

// `cut`, a block of a picture at a larger scale than its own, brought to
// `width` x `height`: each pixel the one under its centre, so pixels the
// picture enlarged by a whole factor come back exactly.
void ShrinkTo(const platform::Image& cut, int32_t width, int32_t height, platform::Image& out) {
  out = platform::Image::Unfilled(width, height, std::move(out));
  for (int32_t y = 0; y < height; ++y) {
    const auto sy = static_cast<int32_t>((int64_t{y} * 2 + 1) * cut.height / (int64_t{height} * 2));
    uint8_t* row = out.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const auto sx = static_cast<int32_t>((int64_t{x} * 2 + 1) * cut.width / (int64_t{width} * 2));
      std::copy_n(cut.At(sx, sy), 4, row + size_t{4} * static_cast<size_t>(x));
    }
  }
}

// The edge v at `scale` screen pixels per pixel, at the nearest pixel.
int32_t ScaledEdge(int32_t v, double scale) { return static_cast<int32_t>(v * scale + 0.5); }

}  // namespace

bool GrabRegion(const platform::Rect& rect, const Source& source, platform::Image& out,
                std::string& failure) {
  if (rect.IsEmpty()) return false;
  const platform::Rect grab = ClampTo(rect, source.screen);
  if (grab.IsEmpty()) {
    // Nothing of it is on the screen: told, not passed off as a capture.
    TRACE_LOG("CopyScreenToBitmap: (%d, %d, %d, %d) lies outside the screen", rect.left, rect.top,
              rect.right, rect.bottom);
    failure = "选区在屏幕之外, 没有可截取的像素 (the selection lies outside the screen)";
    return false;
  }
  bool grabbed = false;
  if (source.frozen == nullptr) {
    grabbed = platform::Sys().GrabScreen(grab, out);
  } else {
    const platform::Rect pixels =
        ToPicturePixels(grab, source.screen, {source.frozen->width, source.frozen->height});
    const double s = source.regionScale;
    const int32_t width = ScaledEdge(grab.right, s) - ScaledEdge(grab.left, s);
    const int32_t height = ScaledEdge(grab.bottom, s) - ScaledEdge(grab.top, s);
    if (width > 0 && height > 0 && width < pixels.Width()) {
      // The region lies on outputs of a smaller scale than the picture's.
      platform::Image cut;
      grabbed = CopyRegion(*source.frozen, pixels, cut);
      if (grabbed) ShrinkTo(cut, width, height, out);
    } else {
      grabbed = CopyRegion(*source.frozen, pixels, out);
    }
  }
  if (!grabbed) {
    // Saving a blank picture would pass a failed grab off as a capture.
    TRACE_LOG("CopyScreenToBitmap: the screen grab failed");
    failure = "无法截取屏幕 (the screen grab failed)";
    return false;
  }
  return true;
}

}  // namespace capture

capture::Grab CopyScreenToBitmap(const platform::Rect& rect, const capture::Source& source,
                                 std::optional<capture::ImageFormat> format, bool enlarge,
                                 const std::string& path, capture::FrameWriter& writer,
                                 std::string& failure) {
  TRACE_LOG("CopyScreenToBitmap");
  capture::Grab result;
  platform::Image& frame = writer.Frame();
  result.grabbed = capture::GrabRegion(rect, source, frame, failure);
  if (!result.grabbed || !format) return result;
  std::string error;
  result.written = writer.Write(frame, *format, enlarge, path, error);
  if (!result.written) failure = error;
  TRACE_LOG("CopyScreenToBitmap End");
  return result;
}
