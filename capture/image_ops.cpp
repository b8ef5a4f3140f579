#include "capture/image_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace capture {
namespace {

// Filter weights are fixed-point with this many fractional bits; every
// output pixel's weights add up to exactly 1 << kWeightBits, so a flat
// area stays flat and equal sizes copy exactly.
constexpr int kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;

// For each destination index along one axis, the source indices it reads
// and their weights.
struct Taps {
  std::vector<int32_t> first;   // per destination index: offset into index/weight; one extra at the end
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

void Stretch(const platform::Image& src, platform::Image& dst) {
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

// One span of pixels blended towards the colour: out = (c * a + p * (255 - a)) / 255,
// rounded, per byte. `add` holds c * a + 128 for B, G, R and A (the veil
// counts as opaque, so the alpha byte follows the usual "over" rule).
void BlendSpan(uint8_t* __restrict p, size_t bytes, const uint16_t* __restrict add, uint16_t keep) {
  for (size_t i = 0; i < bytes; i += 4) {
    for (size_t c = 0; c < 4; ++c) {
      // t < 65536, and (t + (t >> 8)) >> 8 is t / 255 rounded for it.
      const uint32_t t = add[c] + static_cast<uint32_t>(p[i + c]) * keep;
      p[i + c] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
    }
  }
}

}  // namespace

void BlendOutside(platform::Image& image, const platform::Rect& area, const platform::Rect& hole,
                  platform::Argb colour) {
  const int32_t left = std::max(area.left, 0);
  const int32_t top = std::max(area.top, 0);
  const int32_t right = std::min(area.right, image.width);
  const int32_t bottom = std::min(area.bottom, image.height);
  const uint32_t alpha = colour >> 24;
  if (left >= right || top >= bottom || alpha == 0) return;

  const uint16_t keep = static_cast<uint16_t>(255 - alpha);
  const uint16_t add[4] = {
      static_cast<uint16_t>((colour & 0xFF) * alpha + 128),
      static_cast<uint16_t>(((colour >> 8) & 0xFF) * alpha + 128),
      static_cast<uint16_t>(((colour >> 16) & 0xFF) * alpha + 128),
      static_cast<uint16_t>(255 * alpha + 128),
  };
  auto blend = [&](int32_t y, int32_t from, int32_t to) {
    if (from < to) {
      BlendSpan(image.At(from, y), static_cast<size_t>(to - from) * 4, add, keep);
    }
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

}  // namespace capture
