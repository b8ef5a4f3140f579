#include "capture/modes.h"

#include "core/state.h"
#include "platform/platform.h"

namespace capture {
namespace {

constexpr ModeInfo kModes[] = {
    {kModeOneBmp, ImageFormat::Bmp, ".bmp", true, false},
    {kModeOnePng, ImageFormat::Png, ".png", true, false},
    {kModeOneJpg, ImageFormat::Jpeg, ".jpg", true, false},
    {kModeSeqBmp, ImageFormat::Bmp, ".bmp", false, true},
    {kModeSeqPng, ImageFormat::Png, ".png", false, false},
    {kModeSeqJpg, ImageFormat::Jpeg, ".jpg", false, false},
    // The GIF's frames are BMP files, joined when the capture ends.
    {kModeGif, ImageFormat::Bmp, ".bmp", false, true},
    // The special GIF joins the last BMP sequence's frames and grabs nothing.
    {kModeSpecialGif, std::nullopt, nullptr, false, false},
};

}  // namespace

const ModeInfo* FindMode(int32_t mode) {
  for (const ModeInfo& row : kModes) {
    if (row.mode == mode) return &row;
  }
  return nullptr;
}

bool IsSingleShot(int32_t mode) {
  const ModeInfo* row = FindMode(mode);
  return row != nullptr && row->singleShot;
}

bool FormatTimeStampedName(core::FixedText& out, const char* folder, const platform::LocalTime& t,
                           const char* extension) {
  return out.Format("%s" LORIMET_SEP "%4d%02d%02d_%02d%02d%02d%s", folder, t.year, t.month, t.day,
                    t.hour, t.minute, t.second, extension);
}

}  // namespace capture
