#include "image/ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace image {
namespace {

// Filter weights are fixed-point with this many fractional bits; every
// output pixel's weights add up to exactly 1 << kWeightBits, so a flat
// area stays flat and equal sizes copy exactly.
constexpr int kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;

// For each destination index along one axis, the source indices it reads
// and their weights.
struct Taps {
  std::vector<int32_t>
      first;  // per destination index: offset into index/weight; one extra at the end
  std::vector<int32_t> index;   // source index
  std::vector<int32_t> weight;  // its weight, fixed-point
};

Taps BuildTaps(int32_t nSrc, int32_t nDst) {
  Taps t;
  t.first.reserve(static_cast<size_t>(nDst) + 1);
  auto add = [&t](int32_t i, int32_t w) {
    t.index.push_back(i);
    t.weight.push_back(w);
  };
  const int64_t src = nSrc;
  const int64_t dst = nDst;
  for (int64_t d = 0; d < dst; ++d) {
    t.first.push_back(static_cast<int32_t>(t.index.size()));
    if (nSrc == nDst) {
      add(static_cast<int32_t>(d), kWeightOne);
    } else if (nDst > nSrc) {
      // Bilinear: the centre of destination pixel d sits at source position
      // ((2d + 1) * src - dst) / (2 * dst), pixel centres at whole numbers.
      const int64_t num = (2 * d + 1) * src - dst;
      const int64_t den = 2 * dst;
      const int64_t i0 = num <= 0 ? 0 : num / den;
      if (num <= 0 || i0 >= src - 1) {
        add(static_cast<int32_t>(num <= 0 ? 0 : src - 1), kWeightOne);
      } else {
        const int64_t w1 = ((num % den) * kWeightOne + den / 2) / den;
        add(static_cast<int32_t>(i0), static_cast<int32_t>(kWeightOne - w1));
        add(static_cast<int32_t>(i0 + 1), static_cast<int32_t>(w1));
      }
    } else {
      // Area average: destination pixel d covers [d * src, (d + 1) * src)
      // and source pixel i covers [i * dst, (i + 1) * dst). Weights come
      // from the rounded running coverage, so they always total one.
      const int64_t begin = d * src;
      const int64_t end = begin + src;
      int64_t done = 0;
      int64_t doneWeight = 0;
      for (int64_t i = begin / dst; i * dst < end; ++i) {
        done = std::min(end, (i + 1) * dst) - begin;
        const int64_t cumulative = (done * kWeightOne + src / 2) / src;
        add(static_cast<int32_t>(i), static_cast<int32_t>(cumulative - doneWeight));
        doneWeight = cumulative;
      }
    }
  }
  t.first.push_back(static_cast<int32_t>(t.index.size()));
  return t;
}

inline uint8_t Normalise(uint32_t sum) {
  return static_cast<uint8_t>((sum + (kWeightOne / 2)) >> kWeightBits);
}

}  // namespace

void Stretch(const Image& src, Image& dst) {
  if (src.IsEmpty() || dst.IsEmpty()) return;
  const size_t dstRowBytes = static_cast<size_t>(dst.width) * 4;
  if (src.width == dst.width && src.height == dst.height) {
    for (int32_t y = 0; y < dst.height; ++y) std::memcpy(dst.Row(y), src.Row(y), dstRowBytes);
    return;
  }

  // Horizontal pass into rows of the destination's width, one per source
  // row; then the vertical pass combines those rows.
  const Taps across = BuildTaps(src.width, dst.width);
  std::vector<uint8_t> mid(dstRowBytes * static_cast<size_t>(src.height));
  for (int32_t y = 0; y < src.height; ++y) {
    const uint8_t* in = src.Row(y);
    uint8_t* out = mid.data() + dstRowBytes * static_cast<size_t>(y);
    for (int32_t x = 0; x < dst.width; ++x) {
      uint32_t b = 0, g = 0, r = 0, a = 0;
      for (int32_t k = across.first[x]; k < across.first[x + 1]; ++k) {
        const uint8_t* p = in + static_cast<size_t>(across.index[k]) * 4;
        const uint32_t w = static_cast<uint32_t>(across.weight[k]);
        b += p[0] * w;
        g += p[1] * w;
        r += p[2] * w;
        a += p[3] * w;
      }
      out[4 * x + 0] = Normalise(b);
      out[4 * x + 1] = Normalise(g);
      out[4 * x + 2] = Normalise(r);
      out[4 * x + 3] = Normalise(a);
    }
  }

  const Taps down = BuildTaps(src.height, dst.height);
  std::vector<uint32_t> sum(dstRowBytes);
  for (int32_t y = 0; y < dst.height; ++y) {
    std::fill(sum.begin(), sum.end(), 0u);
    for (int32_t k = down.first[y]; k < down.first[y + 1]; ++k) {
      const uint8_t* row = mid.data() + dstRowBytes * static_cast<size_t>(down.index[k]);
      const uint32_t w = static_cast<uint32_t>(down.weight[k]);
      for (size_t i = 0; i < dstRowBytes; ++i) sum[i] += row[i] * w;
    }
    uint8_t* out = dst.Row(y);
    for (size_t i = 0; i < dstRowBytes; ++i) out[i] = Normalise(sum[i]);
  }
}

namespace {

// The veil blends every byte towards the colour:
// out = (c * a + p * (255 - a)) / 255, rounded. The alpha byte is blended
// towards 255 the same way (the usual "over" rule for an opaque veil).
// Bytes are spread into 16-bit lanes of a 64-bit word, two pixels at a time:
// no lane can carry into the next, as c * a + p * (255 - a) + 128 < 65536,
// and (t + (t >> 8)) >> 8 is t / 255 rounded for t = x + 128 in that range.
struct Veil {
  uint64_t addLow;   // c * a + 128 for B and R of two pixels
  uint64_t addHigh;  // the same for G and A
  uint64_t keep;     // 255 - a
};

constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;

inline uint64_t BlendPixels(uint64_t v, const Veil& veil) {
  uint64_t low = (v & kLanes) * veil.keep + veil.addLow;
  uint64_t high = ((v >> 8) & kLanes) * veil.keep + veil.addHigh;
  low = ((low + ((low >> 8) & kLanes)) >> 8) & kLanes;
  high = ((high + ((high >> 8) & kLanes)) >> 8) & kLanes;
  return low | (high << 8);
}

void BlendSpan(uint8_t* p, size_t pixels, const Veil& veil) {
  size_t i = 0;
  for (; i + 2 <= pixels; i += 2, p += 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    v = BlendPixels(v, veil);
    std::memcpy(p, &v, 8);
  }
  if (i < pixels) {
    uint32_t one;
    std::memcpy(&one, p, 4);
    one = static_cast<uint32_t>(BlendPixels(one, veil));
    std::memcpy(p, &one, 4);
  }
}

}  // namespace

void BlendOutside(Image& image, const Rect& area, const Rect& hole, Argb colour) {
  const int32_t left = std::max(area.left, 0);
  const int32_t top = std::max(area.top, 0);
  const int32_t right = std::min(area.right, image.width);
  const int32_t bottom = std::min(area.bottom, image.height);
  const uint64_t alpha = colour >> 24;
  if (left >= right || top >= bottom || alpha == 0) return;

  auto lanes = [](uint64_t first, uint64_t second) {
    return first | second << 16 | first << 32 | second << 48;
  };
  const uint64_t b = colour & 0xFF, g = (colour >> 8) & 0xFF, r = (colour >> 16) & 0xFF;
  const Veil veil{lanes(b * alpha + 128, r * alpha + 128),
                  lanes(g * alpha + 128, 255 * alpha + 128), 255 - alpha};
  auto blend = [&](int32_t y, int32_t from, int32_t to) {
    if (from < to) BlendSpan(image.At(from, y), static_cast<size_t>(to - from), veil);
  };
  const bool hasHole = !hole.IsEmpty();
  for (int32_t y = top; y < bottom; ++y) {
    if (hasHole && y >= hole.top && y < hole.bottom) {
      blend(y, left, std::min(right, hole.left));
      blend(y, std::max(left, hole.right), right);
    } else {
      blend(y, left, right);
    }
  }
}

bool IsAllBlack(const Image& image) {
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* p = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x, p += 4) {
      if ((p[0] | p[1] | p[2]) != 0) return false;
    }
  }
  return true;
}

}  // namespace image
