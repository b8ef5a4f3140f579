#include "capture/gif/gif_quantiser.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace capture::gif {
namespace {

static_assert(std::endian::native == std::endian::little, "pixels are read as BGRA words");

// The colour of a BGRA pixel as 0x00RRGGBB, read as one word.
inline Rgb LoadRgb(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v & 0xFFFFFF;
}

inline int Red(Rgb c) { return static_cast<int>(c >> 16 & 0xFF); }
inline int Green(Rgb c) { return static_cast<int>(c >> 8 & 0xFF); }
inline int Blue(Rgb c) { return static_cast<int>(c & 0xFF); }
inline Rgb MakeRgb(int r, int g, int b) {
  return static_cast<Rgb>(r) << 16 | static_cast<Rgb>(g) << 8 | static_cast<Rgb>(b);
}

// Calls fn(colour, run) for every run of equal colours among the coded
// pixels of each row; screen content has long runs, so this saves most work.
template <typename Fn>
void ForEachRun(const Region& region, Fn&& fn) {
  for (int32_t y = 0; y < region.height; ++y) {
    const uint8_t* row = region.image->At(region.x, region.y + y);
    const uint8_t* flags =
        region.coded ? region.coded + static_cast<size_t>(y) * static_cast<size_t>(region.width)
                     : nullptr;
    int32_t x = 0;
    while (x < region.width) {
      if (flags && !flags[x]) {
        ++x;
        continue;
      }
      const Rgb c = LoadRgb(row + static_cast<size_t>(x) * 4);
      int32_t end = x + 1;
      while (end < region.width && (!flags || flags[end]) &&
             LoadRgb(row + static_cast<size_t>(end) * 4) == c) {
        ++end;
      }
      fn(c, static_cast<uint32_t>(end - x));
      x = end;
    }
  }
}

// The distinct colours seen so far, in the order first seen, up to a limit.
class DistinctColours {
 public:
  DistinctColours(int limit, std::vector<Rgb>& colours) : m_limit(limit), m_colours(colours) {
    m_colours.clear();
  }
  // False when `c` is new and the limit is reached.
  bool Add(Rgb c) {
    uint32_t slot = (c * 2654435761u) >> (32 - kBits);
    const uint32_t key = c | 0x80000000u;
    while (m_table[slot] != 0) {
      if (m_table[slot] == key) return true;
      slot = (slot + 1) & ((1u << kBits) - 1);
    }
    if (static_cast<int>(m_colours.size()) >= m_limit) return false;
    m_table[slot] = key;
    m_colours.push_back(c);
    return true;
  }

 private:
  static constexpr int kBits = 11;  // 2048 slots for at most 256 colours
  uint32_t m_table[1u << kBits] = {};
  int m_limit;
  std::vector<Rgb>& m_colours;
};

}  // namespace

bool CollectExactColours(const Region& region, int limit, std::vector<Rgb>& colours) {
  DistinctColours distinct(limit, colours);
  Rgb last = 0xFFFFFFFF;
  for (int32_t y = 0; y < region.height; ++y) {
    const uint8_t* row = region.image->At(region.x, region.y + y);
    const uint8_t* flags =
        region.coded ? region.coded + static_cast<size_t>(y) * static_cast<size_t>(region.width)
                     : nullptr;
    for (int32_t x = 0; x < region.width; ++x) {
      if (flags && !flags[x]) continue;
      const Rgb c = LoadRgb(row + static_cast<size_t>(x) * 4);
      if (c == last) continue;
      last = c;
      if (!distinct.Add(c)) return false;
    }
  }
  return true;
}

bool MergeExactColours(const std::vector<Rgb>* lists, size_t count, int limit,
                       std::vector<Rgb>& colours) {
  DistinctColours distinct(limit, colours);
  for (size_t i = 0; i < count; ++i) {
    for (const Rgb c : lists[i]) {
      if (!distinct.Add(c)) return false;
    }
  }
  return true;
}

void ExactColours::Build(const std::vector<Rgb>& table) {
  std::fill(m_keys.begin(), m_keys.end(), kEmpty);
  for (size_t i = 0; i < table.size() && i < 256; ++i) {
    uint32_t slot = (table[i] * 2654435761u) >> (32 - kBits);
    while (m_keys[slot] != kEmpty && m_keys[slot] != table[i]) slot = (slot + 1) & (kSize - 1);
    if (m_keys[slot] == kEmpty) {
      m_keys[slot] = table[i];
      m_index[slot] = static_cast<uint8_t>(i);
    }
  }
}

void ColourMapper::SetPalette(const std::vector<Rgb>& palette) {
  if (palette == m_palette && !m_byGreen.empty()) return;  // what it knows still holds
  m_palette = palette;
  m_byGreen.clear();
  for (size_t i = 0; i < palette.size(); ++i) {
    m_byGreen.push_back(
        {Red(palette[i]), Green(palette[i]), Blue(palette[i]), static_cast<uint8_t>(i)});
  }
  std::sort(m_byGreen.begin(), m_byGreen.end(),
            [](const Entry& a, const Entry& b) { return a.g < b.g; });
  std::fill(m_cacheKey.begin(), m_cacheKey.end(), 0u);
  std::fill(m_cellBegin.begin(), m_cellBegin.end(), kNoCell);
  m_candidates.clear();
}

void ColourMapper::BuildCell(uint32_t cell) {
  constexpr int kSide = 1 << (8 - kCellBits);
  const int low[3] = {static_cast<int>(cell >> (2 * kCellBits)) * kSide,
                      static_cast<int>(cell >> kCellBits & ((1u << kCellBits) - 1)) * kSide,
                      static_cast<int>(cell & ((1u << kCellBits) - 1)) * kSide};
  // Squared distances from an entry to the nearest and the farthest colour
  // of the cell; an entry whose nearest exceeds some entry's farthest can
  // never win (nor tie) for any colour of the cell.
  auto reach = [&](const Entry& e, int& nearest, int& farthest) {
    nearest = farthest = 0;
    const int v[3] = {e.r, e.g, e.b};
    for (int a = 0; a < 3; ++a) {
      const int lo = low[a], hi = low[a] + kSide - 1;
      const int n = v[a] < lo ? lo - v[a] : v[a] > hi ? v[a] - hi : 0;
      const int f = std::max(std::abs(v[a] - lo), std::abs(v[a] - hi));
      nearest += n * n;
      farthest += f * f;
    }
  };
  std::vector<int>& nearest = m_nearestOfCell;
  nearest.resize(m_byGreen.size());
  int bound = INT_MAX;
  for (size_t i = 0; i < m_byGreen.size(); ++i) {
    int farthest;
    reach(m_byGreen[i], nearest[i], farthest);
    bound = std::min(bound, farthest);
  }
  m_cellBegin[cell] = static_cast<uint32_t>(m_candidates.size());
  for (size_t i = 0; i < m_byGreen.size(); ++i) {
    if (nearest[i] <= bound) m_candidates.push_back(static_cast<uint16_t>(i));
  }
  m_cellSize[cell] = static_cast<uint16_t>(m_candidates.size() - m_cellBegin[cell]);
}

uint8_t ColourMapper::Search(Rgb colour) {
  if (m_byGreen.empty()) return 0;
  const int r = Red(colour), g = Green(colour), b = Blue(colour);
  const uint32_t cell = static_cast<uint32_t>(r >> (8 - kCellBits)) << (2 * kCellBits) |
                        static_cast<uint32_t>(g >> (8 - kCellBits)) << kCellBits |
                        static_cast<uint32_t>(b >> (8 - kCellBits));
  if (m_cellBegin[cell] == kNoCell) BuildCell(cell);
  const uint16_t* cand = m_candidates.data() + m_cellBegin[cell];
  const int n = m_cellSize[cell];
  // The candidates keep the palette's order by green, so the search visits
  // them in the order the whole palette would be visited: ties go the same way.
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (m_byGreen[cand[mid]].g < g) lo = mid + 1;
    else hi = mid;
  }
  int best = INT_MAX;
  uint8_t bestIndex = 0;
  // Entries further away in green alone than the best so far cannot win.
  for (int i = lo; i < n; ++i) {
    const Entry& e = m_byGreen[cand[i]];
    const int dg = e.g - g;
    if (dg * dg >= best) break;
    const int dr = e.r - r, db = e.b - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      bestIndex = e.index;
    }
  }
  for (int i = lo - 1; i >= 0; --i) {
    const Entry& e = m_byGreen[cand[i]];
    const int dg = g - e.g;
    if (dg * dg >= best) break;
    const int dr = e.r - r, db = e.b - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      bestIndex = e.index;
    }
  }
  return bestIndex;
}

namespace {

// A histogram cell reduced to its mean colour and weight.
struct Item {
  float c[3];
  float w;
};

// Sums of one range of items, from which a box's mean and error follow.
struct Moments {
  double w = 0, c[3] = {0, 0, 0}, sq = 0;
  void Add(const Item& it) {
    w += it.w;
    for (int a = 0; a < 3; ++a) c[a] += static_cast<double>(it.w) * it.c[a];
    sq += static_cast<double>(it.w) *
          (static_cast<double>(it.c[0]) * it.c[0] + static_cast<double>(it.c[1]) * it.c[1] +
           static_cast<double>(it.c[2]) * it.c[2]);
  }
  double Sse() const {
    if (w <= 0) return 0;
    return sq - (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / w;
  }
};

Moments Measure(const std::vector<Item>& items, size_t begin, size_t end) {
  Moments m;
  for (size_t i = begin; i < end; ++i) m.Add(items[i]);
  return m;
}

// A range of items and their sums, kept from when the range was made: its
// items keep their order until it is split.
struct Box {
  size_t begin, end;
  Moments all;
  double sse;  // weighted squared distance of the items to their mean
  Box(size_t b, size_t e, const Moments& m) : begin(b), end(e), all(m), sse(m.Sse()) {}
};

// Splits a box along the axis of widest spread where the two halves'
// summed error is least, among the whole levels of that channel: the items
// are sorted by level into buckets (a counting sort, where sorting them by
// exact value took most of a photo's palette time), and each boundary
// between buckets is weighed from the buckets' sums.
std::pair<Box, Box> SplitBox(std::vector<Item>& items, std::vector<Item>& spare, const Box& box) {
  const Moments& all = box.all;
  double sq[3] = {0, 0, 0};
  for (size_t i = box.begin; i < box.end; ++i) {
    for (int a = 0; a < 3; ++a)
      sq[a] += static_cast<double>(items[i].w) * items[i].c[a] * items[i].c[a];
  }
  int axis = 0;
  double widest = -1;
  for (int a = 0; a < 3; ++a) {
    const double var = sq[a] / all.w - (all.c[a] / all.w) * (all.c[a] / all.w);
    if (var > widest) {
      widest = var;
      axis = a;
    }
  }
  constexpr int kLevels = 256;
  auto level = [axis](const Item& it) {
    return std::clamp(static_cast<int>(it.c[axis]), 0, kLevels - 1);
  };
  Moments bucket[kLevels];
  uint32_t count[kLevels + 1] = {};
  for (size_t i = box.begin; i < box.end; ++i) {
    const int l = level(items[i]);
    bucket[l].Add(items[i]);
    ++count[l + 1];
  }
  const size_t n = box.end - box.begin;
  Moments left;
  size_t onLeft = 0;
  int bestLevel = -1;  // the first level of the right half
  double bestCost = -1;
  for (int l = 0; l + 1 < kLevels; ++l) {
    if (count[l + 1] == 0) continue;
    onLeft += count[l + 1];
    if (onLeft == n) break;  // nothing right of this level
    left.w += bucket[l].w;
    for (int a = 0; a < 3; ++a) left.c[a] += bucket[l].c[a];
    left.sq += bucket[l].sq;
    Moments right;
    right.w = all.w - left.w;
    for (int a = 0; a < 3; ++a) right.c[a] = all.c[a] - left.c[a];
    right.sq = all.sq - left.sq;
    const double cost = left.Sse() + right.Sse();
    if (bestCost < 0 || cost < bestCost) {
      bestCost = cost;
      bestLevel = l + 1;
    }
  }
  // Stable counting sort of the box's items by level.
  for (int l = 0; l < kLevels; ++l) count[l + 1] += count[l];
  spare.resize(std::max(spare.size(), n));
  for (size_t i = box.begin; i < box.end; ++i) spare[count[level(items[i])]++] = items[i];
  std::copy(spare.begin(), spare.begin() + static_cast<std::ptrdiff_t>(n),
            items.begin() + static_cast<std::ptrdiff_t>(box.begin));
  // All items on one level of the widest channel: they are halved.
  size_t split = bestLevel < 0 ? box.begin + n / 2 : box.begin;
  if (bestLevel >= 0) {
    while (level(items[split]) < bestLevel) ++split;
  }
  // Each half's sums afresh: differences would round.
  return {Box(box.begin, split, Measure(items, box.begin, split)),
          Box(split, box.end, Measure(items, split, box.end))};
}

Rgb MeanColour(const Moments& m) {
  auto channel = [&](int a) { return std::clamp(static_cast<int>(m.c[a] / m.w + 0.5), 0, 255); };
  return MakeRgb(channel(0), channel(1), channel(2));
}

}  // namespace

std::vector<Rgb> Quantiser::MakePalette(const Region& region, int maxColours) {
  constexpr int kBinBits = 6;
  if (m_bins.empty()) m_bins.assign(size_t{1} << (3 * kBinBits), Bin{0, 0, 0, 0});
  m_touched.clear();
  if (m_exactKey.empty()) {
    m_exactKey.assign(size_t{1} << kExactBits, 0);
    m_exactCount.assign(size_t{1} << kExactBits, 0);
  }
  for (uint32_t slot : m_exactUsed) m_exactKey[slot] = 0;
  m_exactUsed.clear();
  bool few = true;
  ForEachRun(region, [&](Rgb c, uint32_t run) {
    if (few) {
      uint32_t slot = (c * 2654435761u) >> (32 - kExactBits);
      const uint32_t key = c | 0x80000000u;
      while (m_exactKey[slot] != 0 && m_exactKey[slot] != key) {
        slot = (slot + 1) & ((1u << kExactBits) - 1);
      }
      if (m_exactKey[slot] == key) {
        m_exactCount[slot] += run;
      } else if (m_exactUsed.size() < kMaxExact) {
        m_exactKey[slot] = key;
        m_exactCount[slot] = run;
        m_exactUsed.push_back(slot);
      } else {
        few = false;
      }
    }
    const int r = Red(c), g = Green(c), b = Blue(c);
    const uint32_t idx = static_cast<uint32_t>((r >> 2) << 12 | (g >> 2) << 6 | (b >> 2));
    Bin& bin = m_bins[idx];
    if (bin.count == 0) m_touched.push_back(idx);
    bin.count += run;
    bin.r += static_cast<uint64_t>(r) * run;
    bin.g += static_cast<uint64_t>(g) * run;
    bin.b += static_cast<uint64_t>(b) * run;
  });
  std::vector<Item> items;
  items.reserve(few ? m_exactUsed.size() : m_touched.size());
  for (uint32_t idx : m_touched) {
    Bin& bin = m_bins[idx];
    const float w = static_cast<float>(bin.count);
    if (!few) {
      items.push_back({{static_cast<float>(bin.r) / w, static_cast<float>(bin.g) / w,
                        static_cast<float>(bin.b) / w},
                       w});
    }
    bin = Bin{0, 0, 0, 0};
  }
  if (few) {
    for (uint32_t slot : m_exactUsed) {
      const Rgb c = m_exactKey[slot] & 0xFFFFFF;
      items.push_back(
          {{static_cast<float>(Red(c)), static_cast<float>(Green(c)), static_cast<float>(Blue(c))},
           static_cast<float>(m_exactCount[slot])});
    }
  }
  std::vector<Rgb> palette;
  if (items.empty()) return palette;

  std::vector<Box> boxes;
  std::vector<Item> spare;
  boxes.emplace_back(0, items.size(), Measure(items, 0, items.size()));
  while (static_cast<int>(boxes.size()) < maxColours) {
    size_t pick = boxes.size();
    double worst = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].end - boxes[i].begin > 1 && boxes[i].sse > worst) {
        worst = boxes[i].sse;
        pick = i;
      }
    }
    if (pick == boxes.size()) break;
    auto [a, b] = SplitBox(items, spare, boxes[pick]);
    boxes[pick] = a;
    boxes.push_back(b);
  }
  for (const Box& box : boxes) palette.push_back(MeanColour(box.all));

  // A few k-means passes move each colour to the mean of what it serves.
  constexpr int kPasses = 2;  // a third pass moved PSNR by 0.03 dB on screen recordings
  std::vector<Moments> sums(palette.size());
  for (int pass = 0; pass < kPasses; ++pass) {
    m_mapper.SetPalette(palette);
    std::fill(sums.begin(), sums.end(), Moments{});
    for (const Item& it : items) {
      const Rgb c = MakeRgb(static_cast<int>(it.c[0] + 0.5f), static_cast<int>(it.c[1] + 0.5f),
                            static_cast<int>(it.c[2] + 0.5f));
      sums[m_mapper.Nearest(c)].Add(it);
    }
    for (size_t i = 0; i < palette.size(); ++i) {
      if (sums[i].w > 0) palette[i] = MeanColour(sums[i]);
    }
  }
  std::sort(palette.begin(), palette.end());
  palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
  return palette;
}

namespace {

constexpr int kBlock = kLossBlock;
constexpr int kSmoothStep = 6;  // largest neighbour difference (summed channels) of a gradient

// Marks the blocks of the region where dithering pays: smooth gradients
// (skies, shadows, soft photo areas) that a reduced palette would band.
// Text, flat UI and hard edges keep exact-looking pixels, and noisy photo
// texture hides banding by itself; dither noise there would only cost bytes
// and defeat differencing.
std::vector<uint8_t> SmoothBlocks(const Region& region, int32_t blocksWide, int32_t blocksHigh) {
  std::vector<uint8_t> steps(static_cast<size_t>(blocksWide) * blocksHigh,
                             0);  // bit 0 varied, bit 1 edge
  for (int32_t y = 0; y < region.height; ++y) {
    const uint8_t* row = region.image->At(region.x, region.y + y);
    uint8_t* blockRow = steps.data() + static_cast<size_t>(y / kBlock) * blocksWide;
    for (int32_t x = 0; x + 1 < region.width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * 4;
      if (LoadRgb(p) == LoadRgb(p + 4)) continue;  // most screen pixels repeat their neighbour
      const int d = std::abs(p[0] - p[4]) + std::abs(p[1] - p[5]) + std::abs(p[2] - p[6]);
      blockRow[x / kBlock] |= d <= kSmoothStep ? 1 : 2;
    }
  }
  for (uint8_t& b : steps) b = b == 1;
  return steps;
}

// Neighbour statistics of one block: how many pairs of adjacent pixels it
// has, how many differ, how many by a small step only, how many across a
// hard edge, and their summed channel differences.
struct BlockStats {
  uint32_t pairs = 0, differ = 0, soft = 0, hard = 0, sum = 0;
};

inline int ChannelDistance(const uint8_t* a, const uint8_t* b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The budget of one block from its statistics: `floor` anywhere but in
// smooth gradients, and in texture up to `scale` sixteenths of the mean
// neighbour step (summed over channels), which the texture hides.
uint8_t BlockBudget(const BlockStats& s, int scale, int floor) {
  // Neighbours that differ by a level or two only: a gradient, where any
  // step shows as a band.
  // A flat block keeps its colour too: its runs cost little, and a shift
  // of a plain area next to another shows.
  if (s.soft == s.differ) return 0;
  // A gradient crossed by a window's edge: the edge's steps say nothing of
  // texture that would hide a shift, and counted as such they gave the
  // gradient beside every window border the budget of a photo (a ragged
  // line of off colours along it). The floor, as at any edge.
  if (s.soft != 0 && s.soft + s.hard == s.differ) return static_cast<uint8_t>(floor);
  // Mostly equal neighbours (UI, text on a plain background), or dense
  // hard edges (small text, line art): the floor alone; a small shift of
  // an anti-aliased edge pixel does not show.
  if (s.differ * 2 < s.pairs || s.hard * 5 > s.pairs) return static_cast<uint8_t>(floor);
  const uint32_t mean = s.sum / s.pairs;
  const uint32_t texture =
      std::min<uint32_t>(mean * static_cast<uint32_t>(scale) / 16, kMaxLossBudget);
  return static_cast<uint8_t>(std::max<uint32_t>(texture, static_cast<uint32_t>(floor)));
}

}  // namespace

bool LossBudget(const Region& region, int quality, PixelBytes& budget) {
  budget.resize(static_cast<size_t>(region.width) * static_cast<size_t>(region.height));
  return LossBudgetRows(region, quality, 0, region.height, budget.data());
}

bool LossBudgetRows(const Region& region, int quality, int32_t rowBegin, int32_t rowEnd,
                    uint8_t* budget) {
  const size_t w = static_cast<size_t>(region.width);
  // The floor is an RGB distance of (100 - quality) / 2, 7 at the default
  // 86; texture may move up to 5/16 of its mean neighbour step at 86 and
  // 36/16 at 10.
  const int loss = std::clamp(100 - quality, 0, 99);
  const int floor = std::min(loss / 2, kMaxLossBudget);
  const int scale = loss * 24 / 60;
  if (loss == 0 || region.width == 0) {
    std::fill(budget + static_cast<size_t>(rowBegin) * w, budget + static_cast<size_t>(rowEnd) * w,
              uint8_t{0});
    return false;
  }
  constexpr int kHardEdge = 150;  // summed-channel step of a glyph or UI edge
  const int32_t blocksWide = (region.width + kBlock - 1) / kBlock;
  std::vector<BlockStats> stats(static_cast<size_t>(blocksWide));
  bool any = false;
  for (int32_t by = rowBegin; by < rowEnd; by += kBlock) {
    std::fill(stats.begin(), stats.end(), BlockStats{});
    const int32_t rows = std::min(kBlock, rowEnd - by);
    for (int32_t y = by; y < by + rows; ++y) {
      const uint8_t* row = region.image->At(region.x, region.y + y);
      // Pairs within the block only: an edge just past it (a gradient
      // beside a window) says nothing of the block itself.
      const uint8_t* below =
          y + 1 < by + rows ? region.image->At(region.x, region.y + y + 1) : nullptr;
      for (int32_t x = 0; x < region.width; ++x) {
        BlockStats& s = stats[static_cast<size_t>(x / kBlock)];
        const uint8_t* p = row + static_cast<size_t>(x) * 4;
        auto pair = [&](const uint8_t* q) {
          ++s.pairs;
          if (LoadRgb(p) == LoadRgb(q)) return;
          const int d = ChannelDistance(p, q);
          ++s.differ;
          s.soft += d <= kSmoothStep;
          s.hard += d > kHardEdge;
          s.sum += static_cast<uint32_t>(d);
        };
        if (x + 1 < region.width && (x + 1) % kBlock != 0) pair(p + 4);
        if (below) pair(below + static_cast<size_t>(x) * 4);
      }
    }
    for (int32_t bx = 0; bx < blocksWide; ++bx) {
      const uint8_t b = BlockBudget(stats[static_cast<size_t>(bx)], scale, floor);
      any |= b != 0;
      const int32_t x0 = bx * kBlock, x1 = std::min(x0 + kBlock, region.width);
      for (int32_t y = by; y < by + rows; ++y) {
        std::fill_n(budget + static_cast<size_t>(y) * w + static_cast<size_t>(x0), x1 - x0, b);
      }
    }
  }
  return any;
}

void MapRows(const Region& region, ColourMapper& mapper, int transparentIndex, int32_t rowBegin,
             int32_t rowEnd, uint8_t* indices) {
  const size_t w = static_cast<size_t>(region.width);
  const uint8_t transparent = static_cast<uint8_t>(std::max(transparentIndex, 0));
  for (int32_t y = rowBegin; y < rowEnd; ++y) {
    const uint8_t* row = region.image->At(region.x, region.y + y);
    const uint8_t* flags = region.coded ? region.coded + static_cast<size_t>(y) * w : nullptr;
    uint8_t* out = indices + static_cast<size_t>(y) * w;
    Rgb last = 0xFFFFFFFF;
    uint8_t lastIndex = 0;
    for (size_t x = 0; x < w; ++x) {
      if (flags && !flags[x]) {
        out[x] = transparent;
        continue;
      }
      const Rgb c = LoadRgb(row + x * 4);
      if (c != last) {
        last = c;
        lastIndex = mapper.Nearest(c);
      }
      out[x] = lastIndex;
    }
  }
}

void MapRegion(const Region& region, ColourMapper& mapper, int transparentIndex, bool dither,
               PixelBytes& indices) {
  const size_t w = static_cast<size_t>(region.width);
  indices.resize(w * static_cast<size_t>(region.height));
  const uint8_t transparent = static_cast<uint8_t>(std::max(transparentIndex, 0));

  std::vector<uint8_t> smooth;
  const int32_t blocksWide = (region.width + kBlock - 1) / kBlock;
  const int32_t blocksHigh = (region.height + kBlock - 1) / kBlock;
  if (dither) {
    smooth = SmoothBlocks(region, blocksWide, blocksHigh);
    dither = std::find(smooth.begin(), smooth.end(), 1) != smooth.end();
  }

  if (!dither) {
    MapRows(region, mapper, transparentIndex, 0, region.height, indices.data());
    return;
  }

  // Floyd-Steinberg in serpentine order over the smooth blocks; the
  // error is kept in sixteenths and bounded so that it cannot smear edges.
  constexpr int kMaxError = 24 * 16;
  std::vector<int> errCur((w + 2) * 3, 0), errNext((w + 2) * 3, 0);
  for (int32_t y = 0; y < region.height; ++y) {
    const uint8_t* row = region.image->At(region.x, region.y + y);
    const uint8_t* flags = region.coded ? region.coded + static_cast<size_t>(y) * w : nullptr;
    uint8_t* out = indices.data() + static_cast<size_t>(y) * w;
    const uint8_t* smoothRow = smooth.data() + static_cast<size_t>(y / kBlock) * blocksWide;
    std::fill(errNext.begin(), errNext.end(), 0);
    const bool forward = (y % 2) == 0;
    for (size_t step = 0; step < w; ++step) {
      const size_t x = forward ? step : w - 1 - step;
      if (flags && !flags[x]) {
        out[x] = transparent;
        continue;
      }
      const Rgb c = LoadRgb(row + x * 4);
      if (!smoothRow[x / kBlock]) {
        out[x] = mapper.Nearest(c);
        continue;
      }
      int* e = &errCur[(x + 1) * 3];
      const int want[3] = {Red(c) + e[0] / 16, Green(c) + e[1] / 16, Blue(c) + e[2] / 16};
      const int r = std::clamp(want[0], 0, 255), g = std::clamp(want[1], 0, 255),
                b = std::clamp(want[2], 0, 255);
      const uint8_t index = mapper.Nearest(MakeRgb(r, g, b));
      out[x] = index;
      const Rgb got = mapper.Colour(index);
      const int diff[3] = {std::clamp(r - Red(got), -kMaxError / 16, kMaxError / 16),
                           std::clamp(g - Green(got), -kMaxError / 16, kMaxError / 16),
                           std::clamp(b - Blue(got), -kMaxError / 16, kMaxError / 16)};
      const size_t ahead = forward ? x + 2 : x;   // next pixel in scan order
      const size_t behind = forward ? x : x + 2;  // previous pixel in scan order
      for (int a = 0; a < 3; ++a) {
        errCur[ahead * 3 + a] += diff[a] * 7;
        errNext[behind * 3 + a] += diff[a] * 3;
        errNext[(x + 1) * 3 + a] += diff[a] * 5;
        errNext[ahead * 3 + a] += diff[a] * 1;
      }
    }
    std::swap(errCur, errNext);
  }
}

}  // namespace capture::gif
