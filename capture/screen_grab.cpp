#include "capture/screen_grab.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>

#include "capture/image_ops.h"
#include "capture/modes.h"
#include "core/state.h"
#include "core/trace.h"
#include "platform/platform.h"

namespace capture {

std::optional<ImageFormat> FormatFor(int32_t running, int32_t mode) {
  // Without a running worker the caller is the overlay, which wants dest.bmp.
  if (running <= 0) return ImageFormat::Bmp;
  const ModeInfo* row = FindMode(mode);
  return row == nullptr ? std::nullopt : row->format;
}

bool EnlargesFor(int32_t running, int32_t mode) {
  if (running <= 0) return true;
  const ModeInfo* row = FindMode(mode);
  return row != nullptr && row->enlarges;
}

platform::Size EnlargedSize(int32_t width, int32_t height) {
  const int32_t shorter = std::min(width, height);
  if (shorter >= 300 || shorter <= 0) return {width, height};
  // Single precision on purpose: it decides which sizes come out at 399
  // (97, 99, 171, 179, 185, 194, 198). The volatile stores force rounding to
  // float where the FPU keeps more bits (x87). 400 / m for m < 300 never
  // lies close enough to a float half-way point for that double rounding to
  // change the result.
  volatile float factor = 400.0f / static_cast<float>(shorter);
  auto scale = [&factor](int32_t side) {
    volatile float product = static_cast<float>(side) * factor;
    const float p = product;
    return p >= 2147483648.0f ? INT32_MAX : static_cast<int32_t>(p);
  };
  return {scale(width), scale(height)};
}

platform::Rect ClampToScreen(const platform::Rect& r) {
  return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, g_nScreenWidth),
          std::min(r.bottom, g_nScreenHeight)};
}

bool CopyRegion(const platform::Image& src, const platform::Rect& r, platform::Image& out) {
  if (r.IsEmpty() || r.left < 0 || r.top < 0 || r.right > src.width || r.bottom > src.height) {
    return false;
  }
  out = platform::Image(r.Width(), r.Height());
  const size_t rowBytes = static_cast<size_t>(r.Width()) * 4;
  for (int32_t y = 0; y < r.Height(); ++y) {
    std::copy_n(src.At(r.left, r.top + y), rowBytes, out.Row(y));
  }
  return true;
}

namespace {

// Rewrites the BMP at `path` (width x height, just written) stretched to
// `size`: reload by content, stretch onto a new canvas and save it over the
// file (saving writes a temporary name and renames it once complete, so a
// full disk during the rewrite does not cost the capture already written).
// False when any step fails; the file then keeps what it held, whole.
// `writeFailed` tells a failed write (the disk's fault) from a size that
// cannot be held.
bool EnlargeFile(const std::string& path, platform::Size size, std::string& error,
                 bool& writeFailed) {
  writeFailed = false;
  if (size.width > kMaxSide || size.height > kMaxSide ||
      static_cast<int64_t>(size.width) * size.height > kMaxPixels) {
    error = "enlarged size " + std::to_string(size.width) + " x " + std::to_string(size.height) +
            " is too large";
    return false;
  }
  try {
    platform::Image written;
    if (!LoadImage(path, written, error)) return false;
    platform::Image canvas(size.width, size.height);
    Stretch(written, canvas);
    writeFailed = !SaveImage(canvas, ImageFormat::Bmp, path, error);
    return !writeFailed;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

std::mutex g_spareMutex;
std::unique_ptr<platform::Image> g_spare;  // the last grab handed back

std::unique_ptr<platform::Image> TakeSpare() {
  std::lock_guard lock(g_spareMutex);
  return g_spare != nullptr ? std::move(g_spare) : std::make_unique<platform::Image>();
}

}  // namespace

void RecycleGrab(std::unique_ptr<platform::Image> image) {
  if (image == nullptr) return;
  std::lock_guard lock(g_spareMutex);
  g_spare = std::move(image);
}

}  // namespace capture

namespace capture {

std::unique_ptr<platform::Image> GrabRegion(const platform::Rect& rect, std::string* failure) {
  if (rect.IsEmpty()) return nullptr;
  const platform::Rect grab = ClampToScreen(rect);
  if (grab.IsEmpty()) {
    TRACE_LOG("CopyScreenToBitmap: (%d, %d, %d, %d) lies outside the screen", rect.left, rect.top,
              rect.right, rect.bottom);
    return nullptr;
  }
  std::unique_ptr<platform::Image> image = TakeSpare();
  // While an overlay is open the live screen shows its tracker and tip: a
  // single image is taken from the frozen picture the user chose it on.
  const bool fromFrozen =
      g_pDesktopBmp != nullptr && IsSingleShot(g_nMode) && g_nRunning.load() > 0;
  if (fromFrozen ? !CopyRegion(*g_pDesktopBmp, grab, *image)
                 : !platform::Sys().GrabScreen(grab, *image)) {
    // Saving a blank picture would pass a failed grab off as a capture.
    TRACE_LOG("CopyScreenToBitmap: the screen grab failed");
    if (failure != nullptr) *failure = "无法截取屏幕 (the screen grab failed)";
    return nullptr;
  }
  return image;
}

platform::Size SaveGrab(const platform::Image& image, std::optional<ImageFormat> format,
                        bool enlarge, const std::string& path, std::string* failure) {
  const int32_t width = image.width;
  const int32_t height = image.height;
  bool written = false;
  if (format && path.empty()) {
    // The caller's path did not fit its buffer and was refused.
    TRACE_LOG("CopyScreenToBitmap: no save path, nothing written");
    if (failure != nullptr) *failure = "文件名太长 (the file name is too long)";
  } else if (format) {
    std::string error;
    written = SaveImage(image, *format, path, error);
    if (!written) {
      TRACE_LOG("CopyScreenToBitmap: %s", error.c_str());
      if (failure != nullptr) *failure = error;
    }
  }
  if (!enlarge) return {width, height};
  const platform::Size enlarged = EnlargedSize(width, height);
  if (enlarged.width == width && enlarged.height == height) return {width, height};
  // Only the file this call wrote is enlarged: reloading after a failed
  // write would pass an older file off as this capture. The size returned
  // follows what the file holds.
  std::string error = "the capture was not written";
  bool writeFailed = false;
  if (written && EnlargeFile(path, enlarged, error, writeFailed)) {
    TRACE_LOG("Save 2, OK ");
    return enlarged;
  }
  TRACE_LOG("Save 出错 2 ");
  TRACE_LOG("CopyScreenToBitmap: %s", error.c_str());
  // The unenlarged file stays; but a full or vanished folder fails the
  // next frames as well, so it counts as a failed save.
  if (writeFailed && failure != nullptr) *failure = error;
  return {width, height};
}

}  // namespace capture

std::unique_ptr<platform::Image> CopyScreenToBitmap(const platform::Rect& rect,
                                                    std::string* failure) {
  TRACE_LOG("CopyScreenToBitmap");
  std::unique_ptr<platform::Image> image = capture::GrabRegion(rect, failure);
  if (image == nullptr) return nullptr;
  const int32_t running = g_nRunning.load();
  const platform::Size held =
      capture::SaveGrab(*image, capture::FormatFor(running, g_nMode),
                        capture::EnlargesFor(running, g_nMode), g_szSavePath.str(), failure);
  g_nSaveWidth = held.width;
  g_nSaveHeight = held.height;
  TRACE_LOG("CopyScreenToBitmap End");
  return image;
}
