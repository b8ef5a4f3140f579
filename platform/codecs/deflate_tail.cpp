// A deflate stream does not say where its last block starts or on which
// bit it ends, and a whole-buffer compressor does not tell either: both are
// found by walking the stream's codes without writing any output, a small
// fraction of what compressing it cost.
#include "platform/codecs/deflate_tail.h"

#include <cstring>
#include <memory>

namespace platform::codecs {
namespace {

constexpr int kMaxBits = 15;

constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// A Huffman code: short codes (almost every one met) are looked up by the
// next kFastBits bits, longer ones decoded bit by bit from the counts of
// codes per length. Building it is cheap, which matters: a stream has a
// new code every few thousand symbols.
constexpr int kFastBits = 9;

struct Table {
  uint16_t fast[1 << kFastBits];  // symbol in the low 9 bits, length above; 0: longer code
  int16_t count[kMaxBits + 1];    // codes of each length
  int16_t symbols[288];           // symbols in the order of their codes

  // Canonical codes from code lengths; false for an over-full code.
  bool Build(const uint8_t* lengths, int n) {
    std::memset(count, 0, sizeof count);
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left = (left << 1) - count[len];
      if (left < 0) return false;
    }
    int offset[kMaxBits + 2] = {};
    for (int len = 1; len <= kMaxBits; ++len) offset[len + 1] = offset[len] + count[len];
    int next[kMaxBits + 1] = {};
    int code = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code = (code + count[len - 1]) << 1;
      next[len] = code;
    }
    std::memset(fast, 0, sizeof fast);
    for (int s = 0; s < n; ++s) {
      const int len = lengths[s];
      if (len == 0) continue;
      symbols[offset[len]++] = static_cast<int16_t>(s);
      const int c = next[len]++;
      if (len > kFastBits) continue;
      int reversed = 0;  // the stream sends codes from their top bit on
      for (int i = 0; i < len; ++i) reversed |= ((c >> i) & 1) << (len - 1 - i);
      const uint16_t e = static_cast<uint16_t>(s | (len << 9));
      for (int i = reversed; i < (1 << kFastBits); i += 1 << len) fast[i] = e;
    }
    return true;
  }
};

class BitWalker {
 public:
  BitWalker(const uint8_t* data, size_t size) : m_data(data), m_limit(uint64_t{size} * 8) {}

  // The next `n` (at most 57) bits; reads may run 8 bytes past the end.
  uint64_t Peek(int n) const {
    uint64_t word;
    std::memcpy(&word, m_data + (m_pos >> 3), 8);
    return (word >> (m_pos & 7)) & ((uint64_t{1} << n) - 1);
  }
  uint64_t Take(int n) {
    const uint64_t v = Peek(n);
    m_pos += static_cast<uint64_t>(n);
    return v;
  }
  // The symbol of the next code; -1 for bits that start no code.
  int Decode(const Table& t) {
    const uint16_t e = t.fast[Peek(kFastBits)];
    if (e != 0) {
      m_pos += e >> 9;
      return e & 0x1FF;
    }
    // Canonical decoding: codes of one length are consecutive numbers.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(Take(1));
      const int n = t.count[len];
      if (code - n < first) return t.symbols[index + (code - first)];
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }
  void AlignToByte() { m_pos = (m_pos + 7) & ~uint64_t{7}; }
  void Skip(uint64_t bits) { m_pos += bits; }
  bool Overran() const { return m_pos > m_limit; }
  uint64_t pos() const { return m_pos; }

 private:
  const uint8_t* m_data;
  uint64_t m_limit;
  uint64_t m_pos = 0;
};

struct Tables {
  Table literals;
  Table distances;
  Table codeLengths;
};

bool ReadDynamicTables(BitWalker& in, Tables& t) {
  const int literalCount = static_cast<int>(in.Take(5)) + 257;
  const int distanceCount = static_cast<int>(in.Take(5)) + 1;
  const int codeLengthCount = static_cast<int>(in.Take(4)) + 4;
  uint8_t clLengths[19] = {};
  for (int i = 0; i < codeLengthCount; ++i)
    clLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in.Take(3));
  if (!t.codeLengths.Build(clLengths, 19)) return false;
  uint8_t lengths[288 + 32] = {};
  const int total = literalCount + distanceCount;
  for (int i = 0; i < total;) {
    const int sym = in.Decode(t.codeLengths);
    if (sym < 0 || in.Overran()) return false;
    if (sym < 16) {
      lengths[i++] = static_cast<uint8_t>(sym);
      continue;
    }
    int repeat = 0;
    uint8_t value = 0;
    if (sym == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(in.Take(2));
    } else if (sym == 17) {
      repeat = 3 + static_cast<int>(in.Take(3));
    } else {
      repeat = 11 + static_cast<int>(in.Take(7));
    }
    if (i + repeat > total) return false;
    while (repeat-- > 0) lengths[i++] = value;
  }
  return t.literals.Build(lengths, literalCount) &&
         t.distances.Build(lengths + literalCount, distanceCount);
}

void FixedTables(Tables& t) {
  uint8_t lengths[288 + 32];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  std::memset(lengths + 288, 5, 32);
  t.literals.Build(lengths, 288);
  t.distances.Build(lengths + 288, 32);
}

// Walks the codes of one Huffman-coded block up to its end-of-block code.
bool WalkBlock(BitWalker& in, const Tables& t) {
  for (;;) {
    const int sym = in.Decode(t.literals);
    if (sym < 0 || in.Overran()) return false;
    if (sym < 256) continue;
    if (sym == 256) return true;
    if (sym > 285) return false;
    in.Skip(kLengthExtra[sym - 257]);
    const int dist = in.Decode(t.distances);
    if (dist < 0 || dist > 29) return false;
    in.Skip(kDistanceExtra[dist]);
  }
}

}  // namespace

size_t OpenDeflateTail(uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::memset(data + size, 0, 16);  // what the walker may read past the end
  auto tables = std::make_unique<Tables>();
  BitWalker in(data, size);
  uint64_t finalHeader = 0;
  for (;;) {
    const uint64_t header = in.pos();
    const bool final = in.Take(1) != 0;
    const int type = static_cast<int>(in.Take(2));
    if (type == 0) {
      in.AlignToByte();
      const uint64_t len = in.Take(16);
      if ((in.Take(16) ^ len) != 0xFFFF) return 0;
      in.Skip(len * 8);
    } else if (type == 1 || type == 2) {
      if (type == 1) {
        FixedTables(*tables);
      } else if (!ReadDynamicTables(in, *tables)) {
        return 0;
      }
      if (!WalkBlock(in, *tables)) return 0;
    } else {
      return 0;
    }
    if (in.Overran()) return 0;
    if (final) {
      finalHeader = header;
      break;
    }
  }
  const uint64_t end = in.pos();
  data[finalHeader >> 3] &= static_cast<uint8_t>(~(1u << (finalHeader & 7)));
  // Clear what follows the last code in its byte, then an empty stored
  // block: three zero header bits, padding to the byte, LEN 0, NLEN 0xFFFF.
  const size_t endByte = static_cast<size_t>(end >> 3);
  data[endByte] &= static_cast<uint8_t>((1u << (end & 7)) - 1);
  std::memset(data + endByte + 1, 0, 2);
  const size_t stored = static_cast<size_t>((end + 3 + 7) >> 3);
  data[stored] = 0x00;
  data[stored + 1] = 0x00;
  data[stored + 2] = 0xFF;
  data[stored + 3] = 0xFF;
  return stored + 4;
}

uint32_t AdlerCombine(uint32_t adlerA, uint32_t adlerB, size_t lengthB) {
  constexpr uint32_t kBase = 65521;
  const uint32_t rem = static_cast<uint32_t>(lengthB % kBase);
  uint32_t sum1 = adlerA & 0xFFFF;
  uint32_t sum2 = static_cast<uint32_t>((static_cast<uint64_t>(rem) * sum1) % kBase);
  sum1 += (adlerB & 0xFFFF) + kBase - 1;
  sum2 += ((adlerA >> 16) & 0xFFFF) + ((adlerB >> 16) & 0xFFFF) + kBase - rem;
  if (sum1 >= kBase) sum1 -= kBase;
  if (sum1 >= kBase) sum1 -= kBase;
  if (sum2 >= (kBase << 1)) sum2 -= (kBase << 1);
  if (sum2 >= kBase) sum2 -= kBase;
  return sum1 | (sum2 << 16);
}

}  // namespace platform::codecs
