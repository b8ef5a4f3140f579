// What each capture mode (g_nMode) writes and how it paces its frames, in
// one table, and how capture outputs are named.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "capture/image_io.h"
#include "core/fixed_text.h"
#include "platform/types.h"

namespace capture {

struct ModeInfo {
  int32_t mode;                       // the CaptureMode
  std::optional<ImageFormat> format;  // of the files it writes; none for the special GIF
  const char* extension;              // of those files, with its dot; null when none
  bool singleShot;                    // one image through the overlay, not a run of frames
  bool enlarges;                      // its frames get the 400-pixel enlargement
  int32_t lastFrame;                  // number of the last frame a run may write
  int32_t sleepMs;                    // one sleep after each frame, which a stop does not cut
  int32_t waitSlices;                 // or so many 50 ms waits, cut short by a stop
  int32_t gifDelayMs;                 // display time of each GIF frame; 0 when it makes none
};

// The 50 ms waits between the frames of the three GIF capture speeds.
inline constexpr int32_t kGifSpeedWaits[] = {4, 10, 20};
// One wait's length.
inline constexpr int kWaitSliceMs = 50;

// The row of `mode`; null for a value that is no mode (7, 8, out of range).
const ModeInfo* FindMode(int32_t mode);
// Whether `mode` is one of the single-image modes.
bool IsSingleShot(int32_t mode);

// The most captures of one second that get names of their own.
inline constexpr int kMaxSameSecond = 999;
// The name of a new capture from `t` into `out`: a single image's (without
// extension), a sequence's folder or a GIF's,
// "<folder>/<yyyymmdd_hhmmss><extension>"; or, where `taken` says that one
// is in use (an earlier capture of the same second), the first of
// "<yyyymmdd_hhmmss>_2", "_3", ... up to kMaxSameSecond that is not, so
// that a capture never replaces an earlier one. False, with `out` empty,
// when the name does not fit or every one is taken.
bool FormatUnusedTimeStampedName(core::FixedText& out, const char* folder,
                                 const platform::LocalTime& t, const char* extension,
                                 const std::function<bool(const std::string&)>& taken);
// Whether the longest of those names (without extension) fits; its length
// does not depend on the time.
bool TimeStampedNameFits(const char* folder, const platform::LocalTime& t);

}  // namespace capture
