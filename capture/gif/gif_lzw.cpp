#include "capture/gif/gif_lzw.h"

#include <algorithm>

namespace capture::gif {
namespace {

// Packs codes LSB-first into 255-byte sub-blocks appended to `out`.
class BitPacker {
 public:
  explicit BitPacker(std::vector<uint8_t>& out) : m_out(out) {}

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
  uint64_t m_bits = 0;
  int m_count = 0;
  uint8_t m_block[255];
  int m_used = 0;
};

}  // namespace

void LzwEncoder::ResetTable() {
  m_generation = (m_generation + 1) & 0xFFF;
  if (m_generation == 0) {
    // The generation field wrapped: old slots could look current again.
    std::fill(m_keys.begin(), m_keys.end(), 0u);
    m_generation = 1;
  }
}

void LzwEncoder::Encode(uint8_t* indices, const uint8_t* alternates, size_t count,
                        int minCodeSize, std::vector<uint8_t>& out,
                        const Approximation* approximation) {
  minCodeSize = std::clamp(minCodeSize, 2, 8);
  out.push_back(static_cast<uint8_t>(minCodeSize));
  BitPacker packer(out);

  const uint32_t clearCode = 1u << minCodeSize;
  const uint32_t eoiCode = clearCode + 1;
  int width = minCodeSize + 1;
  uint32_t nextCode = eoiCode + 1;
  // Codes written since the last clear: the decoder widens its codes when
  // eoi + written reaches 2^width, whether or not it could add an entry.
  uint32_t written = 0;

  auto emit = [&](uint32_t code) {
    packer.Put(code, width);
    ++written;
    if (eoiCode + written >= (1u << width) && width < 12) ++width;
  };

  ResetTable();
  std::fill(m_firstChild.begin(), m_firstChild.end(), uint16_t{0});
  packer.Put(clearCode, width);
  if (count == 0) {
    packer.Put(eoiCode, width);
    packer.Finish();
    return;
  }

  uint32_t genBits = m_generation << 20;
  uint32_t prefix = indices[0];
  uint32_t last = prefix;  // the symbol chosen for the previous pixel
  for (size_t i = 1; i < count; ++i) {
    uint32_t k = indices[i];
    uint32_t slot = Find(genBits, prefix, k);
    if (m_keys[slot] != (genBits | (prefix << 8) | k) && alternates && alternates[i] != k) {
      const uint32_t other = alternates[i];
      const uint32_t otherSlot = Find(genBits, prefix, other);
      if (m_keys[otherSlot] == (genBits | (prefix << 8) | other) || other == last) {
        // The other choice extends the string, or at least the run.
        k = other;
        slot = otherSlot;
        indices[i] = static_cast<uint8_t>(k);
      }
    }
    const uint32_t key = genBits | (prefix << 8) | k;
    if (m_keys[slot] == key) {
      last = k;
      prefix = m_codes[slot];
      continue;
    }
    if (approximation && k < static_cast<uint32_t>(approximation->colours)) {
      // The closest extension within the tolerance, if any.
      const uint32_t want = approximation->palette[k];
      int best = approximation->tolerance + 1;
      uint32_t bestCode = 0;
      for (uint32_t c = m_firstChild[prefix]; c != 0; c = m_sibling[c]) {
        const uint32_t s = m_suffix[c];
        if (s >= static_cast<uint32_t>(approximation->colours)) continue;
        const uint32_t have = approximation->palette[s];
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
        k = m_suffix[bestCode];
        indices[i] = static_cast<uint8_t>(k);
        last = k;
        prefix = bestCode;
        continue;
      }
    }
    last = k;
    emit(prefix);
    m_keys[slot] = key;
    m_codes[slot] = static_cast<uint16_t>(nextCode);
    m_suffix[nextCode] = static_cast<uint8_t>(k);
    m_sibling[nextCode] = m_firstChild[prefix];
    m_firstChild[prefix] = static_cast<uint16_t>(nextCode);
    ++nextCode;
    if (nextCode == 4096) {
      packer.Put(clearCode, width);
      width = minCodeSize + 1;
      nextCode = eoiCode + 1;
      written = 0;
      ResetTable();
      std::fill(m_firstChild.begin(), m_firstChild.end(), uint16_t{0});
      genBits = m_generation << 20;
    }
    prefix = k;
  }
  emit(prefix);
  packer.Put(eoiCode, width);
  packer.Finish();
}

}  // namespace capture::gif
