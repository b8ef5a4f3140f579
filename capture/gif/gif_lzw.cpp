#include "capture/gif/gif_lzw.h"

#include <algorithm>
#include <utility>

namespace capture::gif {

// Packs codes LSB-first into 255-byte sub-blocks appended to `out`.
class LzwEncoder::BitPacker {
 public:
  BitPacker(std::vector<uint8_t>& out, uint8_t* indices) : m_out(out), m_indices(indices) {}

  void Put(uint32_t code, int width) {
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

void LzwEncoder::Table::Reset() {
  generation = (generation + 1) & 0xFFF;
  if (generation == 0) {
    // The generation field wrapped: old slots could look current again.
    std::fill(slots.begin(), slots.end(), Slot{0, 0});
    generation = 1;
  }
  std::fill(firstChild.begin(), firstChild.end(), uint16_t{0});
}

template <typename Out>
size_t LzwEncoder::Run(Table& table, State& s, const Input& in, size_t i, size_t stopAfter,
                       bool stopWhenFull, Out& out) {
  const Approximation* approximation = in.approximation;
  for (; i < in.count; ++i) {
    uint32_t k = in.indices[i];
    uint32_t slot = table.Find(s.prefix, k);
    if (table.slots[slot].key != table.Key(s.prefix, k) && in.alternates && in.alternates[i] != k) {
      const uint32_t other = in.alternates[i];
      const uint32_t otherSlot = table.Find(s.prefix, other);
      if (table.slots[otherSlot].key == table.Key(s.prefix, other) || other == s.last) {
        // The other choice extends the string, or at least the run.
        k = other;
        slot = otherSlot;
        out.Choose(i, k);
      }
    }
    if (table.slots[slot].key == table.Key(s.prefix, k)) {
      s.last = k;
      s.prefix = table.slots[slot].code;
      continue;
    }
    if (approximation && k < static_cast<uint32_t>(approximation->colours)) {
      // The closest extension within the tolerance, if any.
      const uint32_t want = approximation->palette[k];
      int best = approximation->tolerance + 1;
      uint32_t bestCode = 0;
      for (uint32_t c = table.firstChild[s.prefix]; c != 0; c = table.sibling[c]) {
        const uint32_t sfx = table.suffix[c];
        if (sfx >= static_cast<uint32_t>(approximation->colours)) continue;
        const uint32_t have = approximation->palette[sfx];
        const int dr = static_cast<int>(have >> 16 & 0xFF) - static_cast<int>(want >> 16 & 0xFF);
        const int dg = static_cast<int>(have >> 8 & 0xFF) - static_cast<int>(want >> 8 & 0xFF);
        const int db = static_cast<int>(have & 0xFF) - static_cast<int>(want & 0xFF);
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
          best = d;
          bestCode = c;
        }
      }
      if (bestCode != 0) {
        k = table.suffix[bestCode];
        out.Choose(i, k);
        s.last = k;
        s.prefix = bestCode;
        continue;
      }
    }
    s.last = k;
    out.Put(s.prefix, s.width);
    // The decoder widens its codes when eoi + written reaches 2^width,
    // whether or not it could add an entry.
    ++s.written;
    if (in.eoiCode + s.written >= (1u << s.width) && s.width < 12) ++s.width;
    bool filled = false;
    if (s.nextCode < kMaxCodes) {
      table.slots[slot] = {table.Key(s.prefix, k), s.nextCode};
      table.suffix[s.nextCode] = static_cast<uint8_t>(k);
      table.sibling[s.nextCode] = table.firstChild[s.prefix];
      table.firstChild[s.prefix] = static_cast<uint16_t>(s.nextCode);
      if (++s.nextCode == kMaxCodes) {
        s.filledAt = i;
        filled = true;
      }
    }
    s.prefix = k;
    if ((filled && stopWhenFull) || i >= stopAfter) return i + 1;
  }
  return i;
}

void LzwEncoder::Encode(uint8_t* indices, const uint8_t* alternates, size_t count,
                        int minCodeSize, std::vector<uint8_t>& out,
                        const Approximation* approximation) {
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
  m_table.Reset();
  State s = fresh;
  s.prefix = s.last = indices[0];
  size_t i = 1;
  while (i < count) {
    if (s.nextCode < kMaxCodes) {
      i = Run(m_table, s, in, i, SIZE_MAX, true, packer);
      continue;
    }
    // The table is full and one index is pending. Code the next stretch
    // (as long as the table took to fill) both ways and keep the cheaper.
    // A fresh table that fills before the stretch ends is compared over the
    // pixels it took, and is then tried against a table of its own.
    const size_t stretchEnd = i + (s.filledAt - s.start);
    State renewed = fresh;
    renewed.prefix = s.prefix;
    renewed.last = s.last;
    renewed.start = i;
    m_trial.Reset();
    m_freshTrace.Start();
    m_freshTrace.Put(clearCode, s.width);
    const size_t freshStop = Run(m_trial, renewed, in, i, stretchEnd, true, m_freshTrace);

    State kept = s;
    m_keptTrace.Start();
    const size_t keptStop = Run(m_table, kept, in, i, freshStop - 1, false, m_keptTrace);

    // Bits per pixel, as the two runs stop a string apart.
    const bool renew = m_freshTrace.bits * (keptStop - i) < m_keptTrace.bits * (freshStop - i);
    const Trace& winner = renew ? m_freshTrace : m_keptTrace;
    for (const uint32_t code : winner.codes) packer.Put(code & 0xFFFF, static_cast<int>(code >> 16));
    for (const auto& [at, index] : winner.changes) indices[at] = index;
    if (renew) {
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
