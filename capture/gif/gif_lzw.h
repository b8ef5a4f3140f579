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
  // (minCodeSize 2 to 8).
  void Encode(const uint8_t* indices, size_t count, int minCodeSize, std::vector<uint8_t>& out);

 private:
  static constexpr int kHashBits = 13;  // twice the 4096 codes keeps probes short
  static constexpr uint32_t kHashSize = 1u << kHashBits;

  void ResetTable();

  // Each slot holds (generation << 20 | prefix << 8 | byte) + its code; a
  // slot of another generation is empty, so a reset costs no clearing.
  std::vector<uint32_t> m_keys = std::vector<uint32_t>(kHashSize, 0);
  std::vector<uint16_t> m_codes = std::vector<uint16_t>(kHashSize, 0);
  uint32_t m_generation = 0;
};

}  // namespace capture::gif
