// The knobs of the PNG and JPEG encoders, for the benchmark that chose their
// values and the tests. The program itself calls platform::EncodePng and
// EncodeJpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/types.h"

namespace platform::codecs {

// The PNG row filter: one of the format's five for every row; per row the
// one whose filtered bytes look smallest (adaptive); or that, except for
// rows mostly made of runs of one colour, which stay unfiltered (screen).
enum class PngFilter : int { kNone = 0, kSub, kUp, kAvg, kPaeth, kAdaptive, kScreen };

struct PngSettings {
  int level = 6;  // libdeflate level, 1-12
  PngFilter filter = PngFilter::kUp;
  int threads = 1;  // row bands compressed at once, at most
  // Cut the frame into bands of about kReuseBandPixels and keep the
  // last frame's bands: a band whose rows (and the row above) did not
  // change is not compressed again, its earlier bytes are used.
  bool reuse = false;
};

// Threads worth starting for `image`, at most `maxThreads`: below about
// a quarter of a full-HD frame a thread costs more than it saves.
int32_t BandThreads(const Image& image, int maxThreads);
// Smallest band worth a thread of its own, in pixels.
inline constexpr int64_t kPngMinBandPixels = int64_t{1} << 19;
// Band size when bands are kept for reuse (the PNG writer's, and the JPEG
// writer's rounded to whole MCU rows): eight bands at 1920 x 1080.
// Smaller bands are found unchanged more often and cost more bytes (each
// starts without the one before as its dictionary): on screen pictures
// about +0.3 % at this size, +0.5 % at half of it, a gradient +2.5 / +7 %.
inline constexpr int64_t kReuseBandPixels = int64_t{1} << 18;

// The settings EncodePng uses.
PngSettings ChosenPngSettings();
// How many row bands EncodePngDeflate cuts `image` into.
int32_t PngBandCount(const Image& image, const PngSettings& settings);
// Our PNG writer; with `reuse` set and a `memory`, the bands are kept there.
bool EncodePngDeflate(const Image& image, const PngSettings& settings, std::vector<uint8_t>& out,
                      std::string& error, EncoderMemory* memory = nullptr);
// libpng's own writer with its default filters and strategy at zlib `level`:
// the yardstick the writer above is measured against.
bool EncodePngZlib(const Image& image, int level, std::vector<uint8_t>& out, std::string& error);

// JPEG at `quality`; chroma at full resolution (4:4:4) or halved both ways
// (4:2:0); a restart marker every `restartInterval` MCUs (0: none).
bool EncodeJpegWith(const Image& image, int quality, bool subsample420, std::vector<uint8_t>& out,
                    std::string& error, unsigned restartInterval = 0);
// JPEG at 4:4:4 as the program writes it: a frame larger than one band is
// cut into bands of JpegBandRows rows, each a restart interval of its own,
// written on several threads; with a `memory` a band whose rows are as the
// last frame's kept there gets that frame's bytes. The file is the same as
// EncodeJpegWith's with a restart interval of one band.
bool EncodeJpegBanded(const Image& image, int quality, std::vector<uint8_t>& out,
                      std::string& error, EncoderMemory* memory = nullptr);
// Rows per band of EncodeJpegBanded (a multiple of 8); 0 when the image is
// written in one piece.
int32_t JpegBandRows(const Image& image);

}  // namespace platform::codecs
