// LZW coding of GIF image data: variable code width up to 12 bits, a clear
// code whenever the table fills, output cut into sub-blocks of 255 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace capture::gif {

class LzwEncoder {
 public:
  // Appends the minimum code size byte, the data sub-blocks and the block
  // terminator for `count` colour indices, each below 2^minCodeSize
  // (minCodeSize 2 to 8). When `alternates` is given, pixel i may be coded
  // as indices[i] or alternates[i], whichever extends the current string:
  // a pixel that shows the same either way (transparent, or its colour
  // drawn again) costs nothing when it continues a known pattern. The
  // choice made is written back into `indices`.
  //
  // With `approximation`, a pixel may also take another colour close to
  // its own when that extends the current string: a little colour error
  // buys much longer strings in photos, which cost most of a GIF's bytes.
  struct Approximation {
    const uint32_t* palette;  // 0x00RRGGBB per index
    int colours;              // indices below this are colours (not the transparent one)
    int tolerance;            // largest squared RGB distance accepted
  };
  void Encode(uint8_t* indices, const uint8_t* alternates, size_t count, int minCodeSize,
              std::vector<uint8_t>& out, const Approximation* approximation = nullptr);

 private:
  static constexpr int kHashBits = 13;  // twice the 4096 codes keeps probes short
  static constexpr uint32_t kHashSize = 1u << kHashBits;

  void ResetTable();
  // The slot of (prefix, byte), or of the empty slot where it would go.
  uint32_t Find(uint32_t genBits, uint32_t prefix, uint32_t k) const {
    const uint32_t key = genBits | (prefix << 8) | k;
    uint32_t slot = ((prefix << 8 | k) * 2654435761u) >> (32 - kHashBits);
    for (;;) {
      const uint32_t stored = m_keys[slot];
      if (stored == key || (stored >> 20) != (genBits >> 20)) return slot;
      slot = (slot + 1) & (kHashSize - 1);
    }
  }

  // Each slot holds (generation << 20 | prefix << 8 | byte) + its code; a
  // slot of another generation is empty, so a reset costs no clearing.
  std::vector<uint32_t> m_keys = std::vector<uint32_t>(kHashSize, 0);
  std::vector<uint16_t> m_codes = std::vector<uint16_t>(kHashSize, 0);
  uint32_t m_generation = 0;
  // The dictionary as a tree, for looking through a string's extensions:
  // first child and next sibling per code (0 for none), and the last index.
  std::vector<uint16_t> m_firstChild = std::vector<uint16_t>(4096, 0);
  std::vector<uint16_t> m_sibling = std::vector<uint16_t>(4096, 0);
  std::vector<uint8_t> m_suffix = std::vector<uint8_t>(4096, 0);
};

}  // namespace capture::gif
