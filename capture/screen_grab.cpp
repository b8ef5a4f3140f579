#include "capture/screen_grab.h"

#include <algorithm>
#include <cstdint>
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


std::unique_ptr<platform::Image> GrabRegion(const platform::Rect& rect, std::string* failure,
                                            FrameWriter* writer) {
  if (rect.IsEmpty()) return nullptr;
  const platform::Rect grab = ClampToScreen(rect);
  if (grab.IsEmpty()) {
    TRACE_LOG("CopyScreenToBitmap: (%d, %d, %d, %d) lies outside the screen", rect.left, rect.top,
              rect.right, rect.bottom);
    return nullptr;
  }
  std::unique_ptr<platform::Image> image =
      writer != nullptr ? writer->TakeFrame() : std::make_unique<platform::Image>();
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
                        bool enlarge, const std::string& path, std::string* failure,
                        FrameWriter* writer) {
  if (!format) return {image.width, image.height};
  std::optional<FrameWriter> ownWriter;
  if (writer == nullptr) writer = &ownWriter.emplace();
  std::string error;
  const std::optional<platform::Size> held = writer->Write(image, *format, enlarge, path, error);
  if (held) return *held;
  if (failure != nullptr) *failure = error;
  return {image.width, image.height};
}

}  // namespace capture

std::unique_ptr<platform::Image> CopyScreenToBitmap(const platform::Rect& rect,
                                                    std::string* failure,
                                                    capture::FrameWriter* writer) {
  TRACE_LOG("CopyScreenToBitmap");
  std::unique_ptr<platform::Image> image = capture::GrabRegion(rect, failure, writer);
  if (image == nullptr) return nullptr;
  const int32_t running = g_nRunning.load();
  const platform::Size held =
      capture::SaveGrab(*image, capture::FormatFor(running, g_nMode),
                        capture::EnlargesFor(running, g_nMode), g_szSavePath.str(), failure,
                        writer);
  g_nSaveWidth = held.width;
  g_nSaveHeight = held.height;
  TRACE_LOG("CopyScreenToBitmap End");
  return image;
}
