// Colour reduction for GIF frames: the exact colours when a frame has few
// enough, otherwise a palette cut by variance and refined by k-means, and the
// mapping of pixels to palette indices (error diffusion only in smooth
// gradients that would band, since dither noise defeats differencing and LZW).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/types.h"

namespace capture::gif {

using Rgb = uint32_t;  // 0x00RRGGBB

// One byte per pixel of a frame's rectangle (colour indices, flags). Written
// whole by whoever fills it, so growing it clears nothing.
using PixelBytes = std::vector<uint8_t, platform::DefaultInitAllocator<uint8_t>>;

static_assert(std::endian::native == std::endian::little, "pixels are read as BGRA words");

// Compares the colour bytes of two BGRA pixels as one word each.
inline bool SameColour(const uint8_t* a, const uint8_t* b) {
  uint32_t u, v;
  std::memcpy(&u, a, 4);
  std::memcpy(&v, b, 4);
  return ((u ^ v) & 0x00FFFFFFu) == 0;  // alpha is not part of a GIF
}

// Whether two rows of `width` BGRA pixels differ in any pixel's colour.
inline bool RowsDiffer(const uint8_t* a, const uint8_t* b, int32_t width) {
  if (std::memcmp(a, b, static_cast<size_t>(width) * 4) == 0) return false;
  for (int32_t x = 0; x < width; ++x) {
    if (!SameColour(a + x * 4, b + x * 4)) return true;
  }
  return false;
}

inline Rgb PixelRgb(const uint8_t* bgra) {
  return static_cast<Rgb>(bgra[2]) << 16 | static_cast<Rgb>(bgra[1]) << 8 | bgra[0];
}

// The pixels of a frame that are coded: a rectangle of `image` and, unless
// `coded` is null, one flag per rectangle pixel (row-major), 0 for a pixel
// that is left transparent.
struct Region {
  const platform::Image* image = nullptr;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* coded = nullptr;
};

// The distinct colours of the region's coded pixels; false as soon as there
// are more than `limit`.
bool CollectExactColours(const Region& region, int limit, std::vector<Rgb>& colours);
// The distinct colours of `count` lists (those of parts of a region, in
// order) as CollectExactColours gives them for the whole.
bool MergeExactColours(const std::vector<Rgb>* lists, size_t count, int limit,
                       std::vector<Rgb>& colours);

// Nearest palette entry by squared RGB distance, with a cache of answers.
class ColourMapper {
 public:
  void SetPalette(const std::vector<Rgb>& palette);
  uint8_t Nearest(Rgb colour) {
    const uint32_t slot = (colour * 2654435761u) >> (32 - kCacheBits);
    if (m_cacheKey[slot] == (colour | kValid)) return m_cacheIndex[slot];
    const uint8_t index = Search(colour);
    m_cacheKey[slot] = colour | kValid;
    m_cacheIndex[slot] = index;
    return index;
  }
  Rgb Colour(uint8_t index) const { return m_palette[index]; }

 private:
  static constexpr int kCacheBits = 16;
  static constexpr uint32_t kValid = 0x80000000u;
  static constexpr int kCellBits = 3;  // per channel: cells of 32 x 32 x 32 colours
  static constexpr uint32_t kNoCell = 0xFFFFFFFFu;
  uint8_t Search(Rgb colour);
  void BuildCell(uint32_t cell);

  struct Entry {
    int r, g, b;
    uint8_t index;
  };
  std::vector<Rgb> m_palette;
  std::vector<Entry> m_byGreen;  // palette sorted by green, for a pruned search
  // Per colour cell, made when first needed: the positions in m_byGreen
  // (ascending) of the entries that can be nearest to some colour of the
  // cell, so a search looks at a few entries instead of the whole palette.
  std::vector<uint32_t> m_cellBegin = std::vector<uint32_t>(1u << (3 * kCellBits), kNoCell);
  std::vector<uint16_t> m_cellSize = std::vector<uint16_t>(1u << (3 * kCellBits), 0);
  std::vector<uint16_t> m_candidates;
  std::vector<int> m_nearestOfCell;  // scratch of BuildCell
  std::vector<uint32_t> m_cacheKey = std::vector<uint32_t>(1u << kCacheBits, 0);
  std::vector<uint8_t> m_cacheIndex = std::vector<uint8_t>(1u << kCacheBits, 0);
};

// Looks colours up in a table of at most 256 by exact value.
class ExactColours {
 public:
  void Build(const std::vector<Rgb>& table);
  // The first index holding `colour`, or -1.
  int Find(Rgb colour) const {
    uint32_t slot = (colour * 2654435761u) >> (32 - kBits);
    for (; m_keys[slot] != kEmpty; slot = (slot + 1) & (kSize - 1)) {
      if (m_keys[slot] == colour) return m_index[slot];
    }
    return -1;
  }

 private:
  static constexpr int kBits = 10;  // four slots per colour keeps probes short
  static constexpr uint32_t kSize = 1u << kBits;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no 0x00RRGGBB colour looks like it
  std::vector<uint32_t> m_keys = std::vector<uint32_t>(kSize, kEmpty);
  std::vector<uint8_t> m_index = std::vector<uint8_t>(kSize, 0);
};

// Builds palettes of at most 256 colours that keep the squared error low.
class Quantiser {
 public:
  std::vector<Rgb> MakePalette(const Region& region, int maxColours);

 private:
  struct Bin {
    uint64_t count, r, g, b;  // pixels and their channel sums
  };
  std::vector<Bin, platform::DefaultInitAllocator<Bin>>
      m_bins;                       // 6 bits a channel, made on first use
  std::vector<uint32_t> m_touched;  // bins in use, so clearing costs little
  // The region's exact colours and their pixel counts while there are few:
  // bins would merge the neighbouring levels of a gradient.
  static constexpr int kExactBits = 13;
  static constexpr size_t kMaxExact = 2048;
  std::vector<uint32_t> m_exactKey;    // colour | 1 << 31, or 0 for an empty slot
  std::vector<uint32_t> m_exactCount;  // pixels per slot
  std::vector<uint32_t> m_exactUsed;   // slots in use
  ColourMapper m_mapper;
};

// The largest RGB distance a pixel's budget allows.
inline constexpr int kMaxLossBudget = 48;

// How far (RGB distance) each coded pixel of the region may stray from its
// source colour beyond the error of its nearest palette colour when that
// saves bytes, by 8 x 8 blocks: the budget follows what the eye sees. Flat
// areas and smooth gradients get none (a step there shows as a band, and
// flat runs cost little anyway); UI, text and a gradient beside an edge a
// small floor (an anti-aliased edge pixel a few levels off does not show);
// photo texture and noise, which hide several levels, the most. `quality`
// runs from 1 (most loss) to 100 (none). One byte per region pixel goes to
// `budget`, at most kMaxLossBudget; false when every budget is 0, so the
// coder may skip the search.
bool LossBudget(const Region& region, int quality, PixelBytes& budget);
// LossBudget's work on the rows from `rowBegin` (a multiple of
// kLossBlock) to `rowEnd` alone, so that bands of rows can be done at
// once; `budget` holds the whole region's bytes. True when some budget of
// these rows is above 0.
inline constexpr int32_t kLossBlock = 8;
bool LossBudgetRows(const Region& region, int quality, int32_t rowBegin, int32_t rowEnd,
                    uint8_t* budget);

// One index per region pixel into `indices`; pixels that are not coded get
// `transparentIndex`. With `dither`, smooth gradient blocks get error diffusion.
void MapRegion(const Region& region, ColourMapper& mapper, int transparentIndex, bool dither,
               PixelBytes& indices);
// Without dither, the rows from `rowBegin` to `rowEnd` alone, into
// `indices` that hold the whole region's bytes.
void MapRows(const Region& region, ColourMapper& mapper, int transparentIndex, int32_t rowBegin,
             int32_t rowEnd, uint8_t* indices);

}  // namespace capture::gif
