// The knobs of the PNG and JPEG encoders, for the benchmark that chose their
// values. The program itself calls platform::EncodePng and EncodeJpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::codecs {

// Row filters the PNG encoder may try (a bit set, libpng's values).
enum PngFilter : int {
  kPngFilterNone = 0x08,
  kPngFilterSub = 0x10,
  kPngFilterUp = 0x20,
  kPngFilterAvg = 0x40,
  kPngFilterPaeth = 0x80,
  kPngFilterAll = 0xF8,
};

// zlib strategies, zlib's values.
enum PngStrategy : int {
  kPngStrategyDefault = 0,
  kPngStrategyFiltered = 1,
  kPngStrategyHuffmanOnly = 2,
  kPngStrategyRle = 3,
};

// Defaults: libpng's own choices, the yardstick of the measurements.
struct PngSettings {
  int level = 6;                          // zlib level 0-9
  int filters = kPngFilterAll;            // PngFilter bits
  int strategy = kPngStrategyFiltered;    // PngStrategy
};

// The settings EncodePng uses.
PngSettings ChosenPngSettings();
bool EncodePngWith(const Image& image, const PngSettings& settings, std::vector<uint8_t>& out,
                   std::string& error);

// JPEG at `quality`; chroma at full resolution (4:4:4) or halved both ways (4:2:0).
bool EncodeJpegWith(const Image& image, int quality, bool subsample420, std::vector<uint8_t>& out,
                    std::string& error);

}  // namespace platform::codecs
