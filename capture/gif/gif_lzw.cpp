#include "capture/gif/gif_lzw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "platform/platform.h"

namespace capture::gif {
namespace {

// The squared distance from a pixel's source colour that an approximate
// choice may reach: its own index's error and the square of its budget.
// Measured against the source, not the index's colour, a choice that lies
// on the source's side of its palette colour costs less error (photos and
// video at quality 85: 7-15 % fewer bytes for at most 0.1 dB less).
inline int Accepted(int own, int allowed) { return own + allowed * allowed; }

}  // namespace

// Packs codes LSB-first into 255-byte sub-blocks appended to `out`.
class LzwEncoder::BitPacker {
 public:
  BitPacker(std::vector<uint8_t>& out, uint8_t* indices) : m_out(out), m_indices(indices) {}

  void Put(uint32_t code, int width, size_t = 0) {
    m_bits |= static_cast<uint64_t>(code) << m_count;
    m_count += width;
    while (m_count >= 8) {
      m_block[m_used++] = static_cast<uint8_t>(m_bits);
      m_bits >>= 8;
      m_count -= 8;
      if (m_used == 255) FlushBlock();
    }
  }
  // The index chosen for pixel i goes back to the caller's indices.
  void Choose(size_t i, uint32_t k) { m_indices[i] = static_cast<uint8_t>(k); }

  // Writes the last partial byte and block, then the terminator.
  void Finish() {
    if (m_count > 0) {
      m_block[m_used++] = static_cast<uint8_t>(m_bits);
      m_bits = 0;
      m_count = 0;
      if (m_used == 255) FlushBlock();
    }
    FlushBlock();
    m_out.push_back(0);
  }

 private:
  void FlushBlock() {
    if (m_used == 0) return;
    m_out.push_back(static_cast<uint8_t>(m_used));
    m_out.insert(m_out.end(), m_block, m_block + m_used);
    m_used = 0;
  }

  std::vector<uint8_t>& m_out;
  uint8_t* m_indices;
  uint64_t m_bits = 0;
  int m_count = 0;
  uint8_t m_block[255];
  int m_used = 0;
};

// Collects a part's codes for the BitPacker; its choices go straight into
// the part's indices, which no other part touches.
class LzwEncoder::Codes {
 public:
  Codes(std::vector<uint32_t>& codes, uint8_t* indices) : m_codes(codes), m_indices(indices) {}
  void Put(uint32_t code, int width, size_t = 0) {
    m_codes.push_back(code | static_cast<uint32_t>(width) << 16);
  }
  void Choose(size_t i, uint32_t k) { m_indices[i] = static_cast<uint8_t>(k); }

 private:
  std::vector<uint32_t>& m_codes;
  uint8_t* m_indices;
};

LzwEncoder::LzwEncoder() = default;
LzwEncoder::~LzwEncoder() = default;

void LzwEncoder::Table::Reset() {
  std::fill(slots.begin(), slots.end(), uint32_t{0});
  std::fill(firstChild.begin(), firstChild.end(), uint16_t{0});
  std::fill(runChild.begin(), runChild.end(), uint16_t{0});
  // A single-index string ends in its own index.
  for (uint32_t c = 0; c < 256; ++c) suffix[c] = static_cast<uint8_t>(c);
}

template <typename Out>
size_t LzwEncoder::Run(Table& table, State& s, const Input& in, size_t i, size_t stopAfter,
                       bool stopWhenFull, Out& out) {
  // Everything the loop touches is held in locals: the index stores below
  // could alias any of it as far as the compiler knows.
  uint32_t* const slots = table.slots.data();
  uint16_t* const firstChild = table.firstChild.data();
  uint16_t* const sibling = table.sibling.data();
  uint8_t* const suffix = table.suffix.data();
  uint16_t* const runChild = table.runChild.data();
  const uint8_t* const indices = in.indices;
  const uint8_t* const alternates = in.alternates;
  // Without an approximation no index counts as a colour, so no pixel is
  // coded lossily.
  const Approximation* const approximation = in.approximation;
  const uint32_t colours = approximation ? static_cast<uint32_t>(approximation->colours) : 0;
  // The transparent index may lie among the colours (a shared table's
  // unused entry); it is never a colour to measure from or to choose.
  const uint32_t transparent = approximation && approximation->transparent >= 0
                                   ? static_cast<uint32_t>(approximation->transparent)
                                   : 256;
  const uint8_t* const budget = approximation ? approximation->budget : nullptr;
  const uint32_t* const source = approximation ? approximation->source : nullptr;
  const size_t rowLength = approximation ? approximation->rowLength : 0;
  const size_t count = in.count;
  const uint32_t eoiCode = in.eoiCode;
  uint32_t prefix = s.prefix, last = s.last, written = s.written, nextCode = s.nextCode;
  uint64_t bits = s.bits;
  int width = s.width;
  // The slot of `key` (prefix << 8 | index), or the empty one it would take.
  auto find = [&](uint32_t key) {
    uint32_t slot = (key * 2654435761u) >> (32 - kHashBits);
    for (;;) {
      const uint32_t stored = slots[slot];
      if (stored == 0 || (stored & 0xFFFFF) == key) return slot;
      slot = (slot + 1) & (kHashSize - 1);
    }
  };
  // Each index's colour as components; the transparent index (and any past
  // the palette) lies far beyond any budget from every colour, which spares
  // the distance a test.
  struct Colour {
    int r, g, b;
  };
  static constexpr int kFar = 1 << 12;
  // Farther than a colour's own error plus the largest budget (a byte), and
  // a distance that still fits an int.
  static_assert(3 * (kFar - 255) * (kFar - 255) > 4 * 255 * 255 && 3 * kFar * kFar < INT_MAX);
  auto split = [](uint32_t rgb) {
    return Colour{static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                  static_cast<int>(rgb & 0xFF)};
  };
  Colour colour[256];
  for (uint32_t c = 0; c < 256; ++c)
    colour[c] = c < colours && c != transparent ? split(approximation->palette[c])
                                                : Colour{kFar, kFar, kFar};
  // Squared RGB distance from the colour of index `sfx` to `want`.
  auto distance = [&](uint32_t sfx, const Colour& want) {
    const Colour& have = colour[sfx];
    const int dr = have.r - want.r, dg = have.g - want.g, db = have.b - want.b;
    return dr * dr + dg * dg + db * db;
  };
  // How many pixels from `j` on the string `code` can still be extended by,
  // each taking its own index or, within its budget, the closest extension:
  // a look ahead of at most kLookAhead pixels.
  auto follow = [&](uint32_t code, size_t j) {
    int steps = 0;
    for (; j < count && steps < kLookAhead; ++j, ++steps) {
      const uint32_t first = firstChild[code];
      if (first == 0) break;  // a string nothing extends yet
      const uint32_t kj = indices[j];
      if (sibling[first] == 0) {
        // One extension only: its index says whether it is exact, no probe needed.
        if (suffix[first] == kj) {
          code = first;
          continue;
        }
      } else {
        const uint32_t slot = find(code << 8 | kj);
        if (slots[slot] != 0) {
          code = slots[slot] >> 20;
          continue;
        }
      }
      const int allowed = budget[j];
      if (kj >= colours || kj == transparent || allowed == 0) break;
      const Colour want = split(source[j]);
      int best = Accepted(distance(kj, want), allowed) + 1;
      uint32_t next = 0;
      for (uint32_t c = firstChild[code]; c != 0; c = sibling[c]) {
        const int d = distance(suffix[c], want);
        if (d < best) {
          best = d;
          next = c;
        }
      }
      if (next == 0) break;
      code = next;
    }
    return steps;
  };
  // The extensions of a string within a pixel's budget: a string has at
  // most one child per index.
  struct Near {
    uint16_t code;
    int distance;
  };
  Near near[256];
  auto save = [&] {
    s.prefix = prefix;
    s.last = last;
    s.written = written;
    s.nextCode = nextCode;
    s.width = width;
    s.bits = bits;
  };

  for (; i < count; ++i) {
    uint32_t k = indices[i];
    if (k == suffix[prefix] && runChild[prefix] != 0) {
      // Most screen pixels repeat the one before: the string that goes on
      // with the same index is kept at hand, sparing the hash probe.
      last = k;
      prefix = runChild[prefix];
      continue;
    }
    uint32_t key = prefix << 8 | k;
    uint32_t slot = find(key);
    if (slots[slot] == 0 && alternates && alternates[i] != k) {
      const uint32_t other = alternates[i];
      const uint32_t otherKey = prefix << 8 | other;
      const uint32_t otherSlot = find(otherKey);
      if (slots[otherSlot] != 0 || other == last) {
        // The other choice extends the string, or at least the run.
        k = other;
        key = otherKey;
        slot = otherSlot;
        out.Choose(i, k);
      }
    }
    if (slots[slot] != 0) {
      last = k;
      prefix = slots[slot] >> 20;
      continue;
    }
    if (k < colours && k != transparent && budget[i] != 0) {
      // Of the extensions within the pixel's budget, the one whose string
      // goes on furthest through the pixels that follow; the closest colour
      // among equals. A single one is taken without looking ahead.
      const Colour want = split(source[i]);
      const int accepted = Accepted(distance(k, want), budget[i]);
      int candidates = 0;
      for (uint32_t c = firstChild[prefix]; c != 0; c = sibling[c]) {
        const int d = distance(suffix[c], want);
        if (d > accepted) continue;
        near[candidates++] = {static_cast<uint16_t>(c), d};
      }
      uint32_t bestCode = candidates == 1 ? near[0].code : 0;
      if (candidates > 1) {
        int bestReach = -1, bestDistance = 0;
        for (int n = 0; n < candidates; ++n) {
          const int reach = follow(near[n].code, i + 1);
          if (reach > bestReach || (reach == bestReach && near[n].distance < bestDistance)) {
            bestReach = reach;
            bestDistance = near[n].distance;
            bestCode = near[n].code;
          }
        }
      }
      if (bestCode != 0) {
        k = suffix[bestCode];
        out.Choose(i, k);
        last = k;
        prefix = bestCode;
        continue;
      }
      // The string ends here. The next one may start from the colour of a
      // neighbour instead (before, the three above, after), when that is
      // within budget and goes on further: photos 8-11 % fewer bytes for
      // 0.3-0.4 dB at quality 85, about twice what lowering the quality
      // saves for the same loss.
      uint32_t roots[5];  // neighbours often share a colour: each is followed once
      int rootCount = 0;
      auto consider = [&](uint32_t c) {
        if (c != k && std::find(roots, roots + rootCount, c) == roots + rootCount &&
            distance(c, want) <= accepted)
          roots[rootCount++] = c;
      };
      consider(last);
      if (i >= rowLength) consider(indices[i - rowLength]);
      if (i > rowLength) {
        consider(indices[i - rowLength - 1]);
        consider(indices[i - rowLength + 1]);
      }
      if (i + 1 < count) consider(indices[i + 1]);
      uint32_t root = k;
      if (rootCount > 0) {
        int reach = follow(k, i + 1);
        for (int n = 0; n < rootCount; ++n) {
          const int r = follow(roots[n], i + 1);
          if (r > reach) {
            reach = r;
            root = roots[n];
          }
        }
      }
      if (root != k) {
        k = root;
        key = prefix << 8 | k;
        slot = find(key);
        out.Choose(i, k);
        if (slots[slot] != 0) {
          last = k;
          prefix = slots[slot] >> 20;
          continue;
        }
      }
    }
    last = k;
    out.Put(prefix, width, i);
    bits += static_cast<uint64_t>(width);
    // The decoder widens its codes when eoi + written reaches 2^width,
    // whether or not it could add an entry.
    ++written;
    if (eoiCode + written >= (1u << width) && width < 12) ++width;
    bool filled = false;
    if (nextCode < kMaxCodes) {
      slots[slot] = key | nextCode << 20;
      suffix[nextCode] = static_cast<uint8_t>(k);
      runChild[nextCode] = 0;
      if (k == suffix[prefix]) runChild[prefix] = static_cast<uint16_t>(nextCode);
      sibling[nextCode] = firstChild[prefix];
      firstChild[prefix] = static_cast<uint16_t>(nextCode);
      if (++nextCode == kMaxCodes) {
        s.filledAt = i;
        s.fillBits = bits - s.startBits;
        filled = true;
      }
    }
    prefix = k;
    if ((filled && stopWhenFull) || i >= stopAfter) {
      save();
      return i + 1;
    }
  }
  save();
  return i;
}

LzwEncoder::State LzwEncoder::Renewed(const State& fresh, const State& now, size_t at) {
  State s = fresh;
  s.prefix = now.prefix;
  s.last = now.last;
  s.start = at;
  s.bits = now.bits;
  s.startBits = now.bits;
  return s;
}

template <typename Out>
LzwEncoder::State LzwEncoder::CodeApproximate(Table& table, const Input& in, const State& fresh,
                                              uint32_t clearCode, Out& out) {
  // An approximate frame (a photo, video) decides without trials: its
  // coder spends most of its time in the look-ahead, and coding every
  // stretch twice doubled that for a choice the statistics make as well. A
  // short stretch goes on with the full table; when it cost more bits per
  // pixel, by the margin, than the table did while it filled (what a fresh
  // table would cost on pixels like those), its strings no longer fit the
  // picture and a clear code starts afresh.
  table.Reset();
  State s = fresh;
  s.prefix = s.last = in.indices[0];
  size_t i = 1;
  while (i < in.count) {
    if (s.nextCode < kMaxCodes) {
      i = Run(table, s, in, i, SIZE_MAX, true, out);
      continue;
    }
    const size_t filled = s.filledAt - s.start;
    const size_t from = i;
    const uint64_t bitsBefore = s.bits;
    i = Run(table, s, in, i, i + std::clamp<size_t>(filled / kCheckShare, kMinCheck, kMaxCheck),
            false, out);
    const double keptCost = static_cast<double>(s.bits - bitsBefore) * static_cast<double>(filled);
    const double freshCost = static_cast<double>(s.fillBits) * static_cast<double>(i - from);
    if (i < in.count && keptCost > freshCost * (1 + kStatisticsMargin)) {
      out.Put(clearCode, s.width);
      s.bits += static_cast<uint64_t>(s.width);
      table.Reset();
      s = Renewed(fresh, s, i);
    }
  }
  return s;
}

size_t LzwEncoder::ApproximateParts(size_t count, size_t rowLength) {
  if (rowLength == 0) return 1;
  const size_t rows = count / rowLength;
  // No more parts than processors: a part left over waits for one of the
  // others to end, and the frame takes twice as long (16 parts on 15
  // processors: 22 ms for the last frame of a photo where 15 parts take 12).
  const size_t most = std::min<size_t>(kMaxParts, platform::UsableProcessors());
  return std::clamp<size_t>(std::min(count / kPartPixels, rows), 1, std::max<size_t>(most, 1));
}

std::vector<size_t> LzwEncoder::PartRows(const Input& in, size_t rowLength, size_t parts) {
  // A pixel that repeats the one before costs the coder next to nothing; one
  // that does not may end a string and start a look ahead. Cut into equal
  // rows, the upper parts of a picture under a plain page took a seventh of
  // the time of the lower ones; the frame waits for its slowest part.
  const size_t rows = in.count / rowLength;
  std::vector<uint64_t> cost(rows + 1, 0);  // of the rows before each
  // The rows are counted in bands on the parts' threads: every part of the
  // frame waits for this (0.7 ms at 1920 x 1080 on one thread).
  m_parts.Run(parts, kMaxParts, [&](size_t band) {
    for (size_t y = rows * band / parts; y < rows * (band + 1) / parts; ++y) {
      const uint8_t* row = in.indices + y * rowLength;
      uint64_t changes = 0;
      for (size_t x = 1; x < rowLength; ++x) changes += row[x] != row[x - 1];
      cost[y + 1] = changes + rowLength / kRepeatCostShare;
    }
  });
  for (size_t y = 0; y < rows; ++y) cost[y + 1] += cost[y];
  std::vector<size_t> first(parts + 1, rows);
  first[0] = 0;
  for (size_t part = 1; part < parts; ++part) {
    const uint64_t target = cost[rows] * part / parts;
    size_t y =
        static_cast<size_t>(std::lower_bound(cost.begin(), cost.end(), target) - cost.begin());
    // Every part keeps at least one row.
    first[part] = std::clamp(y, first[part - 1] + 1, rows - (parts - part));
  }
  return first;
}

void LzwEncoder::EncodeInParts(const Input& in, const State& fresh, uint32_t clearCode,
                               size_t parts, BitPacker& packer) {
  // A clear code before each part's first pixel lets the parts be coded at
  // once, each from a fresh table: a photo's table is cleared every few
  // thousand codes anyway, so the parts cost a few clear codes. The parts
  // are whole rows (a pixel looks at the row above its own within its
  // part only) and their number follows the frame's size, never the
  // machine's, so the same frames give the same file everywhere.
  const Approximation& whole = *in.approximation;
  const std::vector<size_t> firstRows = PartRows(in, whole.rowLength, parts);
  if (m_partTables.size() < parts) m_partTables.resize(parts);
  m_partCodes.resize(parts);
  std::vector<State> ends(parts);
  std::vector<Approximation> views(parts, whole);
  std::vector<Input> inputs(parts);
  for (size_t part = 0; part < parts; ++part) {
    const size_t begin = firstRows[part] * whole.rowLength;
    const size_t end = firstRows[part + 1] * whole.rowLength;
    views[part].budget = whole.budget + begin;
    views[part].source = whole.source + begin;
    inputs[part] = Input{in.indices + begin, in.alternates ? in.alternates + begin : nullptr,
                         end - begin, &views[part], in.eoiCode};
    m_partCodes[part].codes.clear();
  }
  m_parts.Run(parts, kMaxParts, [&](size_t part) {
    Codes out(m_partCodes[part].codes, inputs[part].indices);
    ends[part] = CodeApproximate(m_partTables[part], inputs[part], fresh, clearCode, out);
  });
  for (size_t part = 0; part < parts; ++part) {
    for (const uint32_t c : m_partCodes[part].codes)
      packer.Put(c & 0xFFFF, static_cast<int>(c >> 16));
    State& s = ends[part];
    packer.Put(s.prefix, s.width);
    ++s.written;
    if (in.eoiCode + s.written >= (1u << s.width) && s.width < 12) ++s.width;
    packer.Put(part + 1 == parts ? in.eoiCode : clearCode, s.width);
  }
}

void LzwEncoder::Encode(uint8_t* indices, const uint8_t* alternates, size_t count, int minCodeSize,
                        std::vector<uint8_t>& out, const Approximation* approximation) {
  minCodeSize = std::clamp(minCodeSize, 2, 8);
  out.push_back(static_cast<uint8_t>(minCodeSize));
  BitPacker packer(out, indices);

  const uint32_t clearCode = 1u << minCodeSize;
  const uint32_t eoiCode = clearCode + 1;
  const State fresh{minCodeSize + 1, eoiCode + 1, 0, 0, 0, 0, 0};
  packer.Put(clearCode, fresh.width);
  if (count == 0) {
    packer.Put(eoiCode, fresh.width);
    packer.Finish();
    return;
  }

  const Input in{indices, alternates, count, approximation, eoiCode};
  if (approximation) {
    const size_t parts = ApproximateParts(count, approximation->rowLength);
    if (parts > 1) {
      EncodeInParts(in, fresh, clearCode, parts, packer);
    } else {
      State s = CodeApproximate(m_table, in, fresh, clearCode, packer);
      packer.Put(s.prefix, s.width);
      ++s.written;
      if (eoiCode + s.written >= (1u << s.width) && s.width < 12) ++s.width;
      packer.Put(eoiCode, s.width);
    }
    packer.Finish();
    return;
  }
  m_table.Reset();
  State s = fresh;
  s.prefix = s.last = indices[0];
  size_t i = 1;
  int skip = 0;           // decisions still to take without trials
  bool renewing = false;  // what the last decision chose
  while (i < count) {
    if (s.nextCode < kMaxCodes) {
      i = Run(m_table, s, in, i, SIZE_MAX, true, packer);
      continue;
    }
    // The table is full and one index is pending. A clear decision a
    // stretch ago stands for this one too.
    if (skip > 0) {
      --skip;
      if (renewing) {
        packer.Put(clearCode, s.width);
        s.bits += static_cast<uint64_t>(s.width);
        m_table.Reset();
        s = Renewed(fresh, s, i);
      } else {
        i = Run(m_table, s, in, i, i + (s.filledAt - s.start), false, packer);
      }
      continue;
    }
    // Code the next stretch (as long as the table took to fill) both ways,
    // the kept table on the helper thread, and go on the cheaper way. A
    // fresh table that fills before the stretch ends is compared over the
    // pixels it took, and is then tried against a table of its own.
    const size_t stretchEnd = i + (s.filledAt - s.start);
    State kept = s;
    size_t keptStop = 0;
    m_keptTrace.Start();
    auto keep = [&] { keptStop = Run(m_table, kept, in, i, stretchEnd, false, m_keptTrace); };
    m_trialRunner.Start(keep);

    State renewed = Renewed(fresh, s, i);
    m_trial.Reset();
    m_freshTrace.Start();
    m_freshTrace.Put(clearCode, s.width, i);
    size_t freshStop = 0;
    try {
      freshStop = Run(m_trial, renewed, in, i, stretchEnd, true, m_freshTrace);
    } catch (...) {
      // The helper works on this frame's locals: it has to finish first.
      try {
        m_trialRunner.Wait();
      } catch (...) {
      }
      throw;
    }
    m_trialRunner.Wait();
    // Bits per pixel over the same pixels: the kept table's codes up to the
    // first one written at or past where the fresh trial stopped.
    const auto cut = std::lower_bound(m_keptTrace.at.begin(), m_keptTrace.at.end(), freshStop - 1);
    const size_t keptCodes =
        static_cast<size_t>(cut - m_keptTrace.at.begin()) + (cut != m_keptTrace.at.end() ? 1 : 0);
    const size_t keptSpan = (cut != m_keptTrace.at.end() ? *cut + 1 : keptStop) - i;
    uint64_t keptBits = 0;
    for (size_t c = 0; c < keptCodes; ++c) keptBits += m_keptTrace.codes[c] >> 16;
    const double freshCost = static_cast<double>(m_freshTrace.bits) * static_cast<double>(keptSpan);
    const double keptCost = static_cast<double>(keptBits) * static_cast<double>(freshStop - i);
    renewing = freshCost < keptCost;
    // The clearer the margin, the longer the choice holds without trials:
    // content changes slowly down a picture.
    const double margin = std::abs(std::log(freshCost / std::max(keptCost, 1.0)));
    skip = static_cast<int>(
        std::min(static_cast<double>(kMaxSkips), margin / (renewing ? kRenewMargin : kKeepMargin)));
    // The winner is taken whole: a kept table past the compared pixels too.
    const Trace& winner = renewing ? m_freshTrace : m_keptTrace;
    for (const uint32_t code : winner.codes)
      packer.Put(code & 0xFFFF, static_cast<int>(code >> 16));
    for (const auto& [at, index] : winner.changes) indices[at] = index;
    if (renewing) {
      std::swap(m_table, m_trial);
      s = renewed;
      i = freshStop;
    } else {
      s = kept;
      i = keptStop;
    }
  }
  packer.Put(s.prefix, s.width);
  ++s.written;
  if (eoiCode + s.written >= (1u << s.width) && s.width < 12) ++s.width;
  packer.Put(eoiCode, s.width);
  packer.Finish();
}

}  // namespace capture::gif
