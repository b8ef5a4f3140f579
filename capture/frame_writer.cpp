#include "capture/frame_writer.h"

#include <algorithm>
#include <new>

#include "capture/files.h"
#include "capture/image_ops.h"
#include "core/trace.h"

namespace capture {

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

std::optional<platform::Size> FrameWriter::Write(const platform::Image& image, ImageFormat format,
                                                 bool enlarge, const std::string& path,
                                                 std::string& error) {
  if (path.empty()) {
    // The caller's path did not fit its buffer and was refused.
    TRACE_LOG("CopyScreenToBitmap: no save path, nothing written");
    error = "文件名太长 (the file name is too long)";
    return std::nullopt;
  }
  const platform::Image* picture = &image;
  if (enlarge) {
    const platform::Size size = EnlargedSize(image.width, image.height);
    if (size.width != image.width || size.height != image.height) {
      // Stretched in memory before the one encoding: the same pixels as
      // stretching the file written unenlarged, read back by content.
      if (!platform::SizeWithinLimits(static_cast<uint64_t>(size.width),
                                      static_cast<uint64_t>(size.height))) {
        TRACE_LOG("Save 出错 2 ");
        TRACE_LOG("CopyScreenToBitmap: enlarged size %d x %d is too large", size.width,
                  size.height);
      } else {
        try {
          m_enlarged = platform::Image::Unfilled(size.width, size.height, std::move(m_enlarged));
          Stretch(image, m_enlarged);
          picture = &m_enlarged;
        } catch (const std::bad_alloc&) {
          m_enlarged = platform::Image();
          TRACE_LOG("Save 出错 2 ");
          TRACE_LOG("CopyScreenToBitmap: out of memory for the enlargement");
        }
      }
    }
  }
  m_bytes.clear();
  if (!EncodeImage(*picture, format, m_bytes, error, &m_codecs) ||
      !WriteWholeFile(path, m_bytes, error)) {
    if (picture == &m_enlarged) TRACE_LOG("Save 出错 2 ");
    TRACE_LOG("CopyScreenToBitmap: %s", error.c_str());
    return std::nullopt;
  }
  if (picture == &m_enlarged) TRACE_LOG("Save 2, OK ");
  return platform::Size{picture->width, picture->height};
}

}  // namespace capture
