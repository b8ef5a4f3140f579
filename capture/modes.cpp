#include "capture/modes.h"

#include "capture/job.h"

#include "core/state.h"
#include "platform/platform.h"

namespace capture {
namespace {

// A sequence writes frames 0 to 10800, a GIF capture 0 to 14400.
constexpr ModeInfo kModes[] = {
    // mode, format, extension, single shot, enlarges, last frame, sleep, waits, GIF delay
    {kModeOneBmp, ImageFormat::Bmp, ".bmp", true, false, 0, 0, 0, 0},
    {kModeOnePng, ImageFormat::Png, ".png", true, false, 0, 0, 0, 0},
    {kModeOneJpg, ImageFormat::Jpeg, ".jpg", true, false, 0, 0, 0, 0},
    // The BMP sequence sleeps in one piece: a stop is seen after it.
    {kModeSeqBmp, ImageFormat::Bmp, ".bmp", false, true, 10800, 200, 0, 0},
    {kModeSeqPng, ImageFormat::Png, ".png", false, false, 10800, 0, 10, 0},
    {kModeSeqJpg, ImageFormat::Jpeg, ".jpg", false, false, 10800, 0, 10, 0},
    // The GIF's frames are BMP files, joined when the capture ends; its
    // waits are those of the speed chosen (kGifSpeedWaits), the first one's
    // here. Every speed plays at 200 ms a frame.
    {kModeGif, ImageFormat::Bmp, ".bmp", false, true, 14400, 0, kGifSpeedWaits[0], 200},
    // The special GIF joins the last BMP sequence's frames and grabs nothing.
    {kModeSpecialGif, std::nullopt, nullptr, false, false, 0, 0, 0, 1500},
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

namespace {

// "<folder>/<yyyymmdd_hhmmss><extension>", or with "_<number>" after the
// time when `number` is above 1.
bool FormatName(core::FixedText& out, const char* folder, const platform::LocalTime& t, int number,
                const char* extension) {
  if (number < 2) {
    return out.Format("%s" LORIMET_SEP "%4d%02d%02d_%02d%02d%02d%s", folder, t.year, t.month, t.day,
                      t.hour, t.minute, t.second, extension);
  }
  return out.Format("%s" LORIMET_SEP "%4d%02d%02d_%02d%02d%02d_%d%s", folder, t.year, t.month,
                    t.day, t.hour, t.minute, t.second, number, extension);
}

}  // namespace

bool FormatUnusedTimeStampedName(core::FixedText& out, const char* folder,
                                 const platform::LocalTime& t, const char* extension,
                                 const std::function<bool(const std::string&)>& taken) {
  if (!FormatName(out, folder, t, 1, extension)) return false;
  for (int number = 2; taken(out.str()); ++number) {
    if (number > kMaxSameSecond || !FormatName(out, folder, t, number, extension)) {
      out.Clear();
      return false;
    }
  }
  return true;
}

bool TimeStampedNameFits(const char* folder, const platform::LocalTime& t) {
  core::FixedText trial;
  return FormatName(trial, folder, t, kMaxSameSecond, "");
}

}  // namespace capture

namespace capture {

Job MakeJob(int32_t mode, const platform::Rect& region, std::string base, std::string outDir,
            Source source) {
  Job job;
  const ModeInfo* row = FindMode(mode);
  job.mode = row != nullptr ? *row : ModeInfo{mode, std::nullopt, nullptr, false, false, 0, 0, 0, 0};
  job.region = region;
  job.base = std::move(base);
  job.outDir = std::move(outDir);
  job.source = std::move(source);
  job.waitSlices = job.mode.waitSlices;
  job.gifDelayMs = job.mode.gifDelayMs;
  return job;
}

}  // namespace capture
