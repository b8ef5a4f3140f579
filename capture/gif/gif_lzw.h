// LZW coding of GIF image data: variable code width up to 12 bits, output
// cut into sub-blocks of 255 bytes. When the string table fills, the coder
// of an exact frame tries both ways on; the next stretch of pixels coded
// with the full table kept, and coded with a fresh one after a clear code,
// and goes on the cheaper way. Text keeps its table useful long after it
// fills; a new kind of picture further down wants a fresh one. An
// approximate frame decides from what the table costs against what it cost
// while it filled, without trials.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/gif/gif_parts.h"

namespace capture::gif {

class LzwEncoder {
 public:
  LzwEncoder();
  ~LzwEncoder();
  LzwEncoder(const LzwEncoder&) = delete;
  LzwEncoder& operator=(const LzwEncoder&) = delete;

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
    // Per pixel, how far (RGB distance) the choice may go: its squared
    // distance to `source` may exceed that of the pixel's own index by at
    // most the budget squared.
    const uint8_t* budget;
    const uint32_t* source;  // per pixel, the colour it stands for (0x00RRGGBB)
    size_t rowLength;        // pixels per row
    int transparent;         // the index left transparent, never a choice (-1: none)
  };
  void Encode(uint8_t* indices, const uint8_t* alternates, size_t count, int minCodeSize,
              std::vector<uint8_t>& out, const Approximation* approximation = nullptr);

 private:
  static constexpr int kHashBits = 13;  // twice the 4096 codes keeps probes short
  static constexpr uint32_t kHashSize = 1u << kHashBits;
  static constexpr uint32_t kMaxCodes = 4096;
  // How far an approximate choice looks ahead for the longest string.
  static constexpr int kLookAhead = 32;

  // A string table: a hash from (prefix code, index) to code, and the same
  // strings as a tree for looking through a string's extensions.
  struct Table {
    // Each slot holds code << 20 | prefix << 8 | index in one word, 0 when
    // empty (no string's code is 0): the table takes 32 KiB and stays in
    // the nearest cache, where each pixel's probe waits on it. A reset
    // clears it, once per table filled.
    std::vector<uint32_t> slots = std::vector<uint32_t>(kHashSize, 0);
    // First child and next sibling per code (0 for none), and the last index.
    std::vector<uint16_t> firstChild = std::vector<uint16_t>(kMaxCodes, 0);
    std::vector<uint16_t> sibling = std::vector<uint16_t>(kMaxCodes, 0);
    std::vector<uint8_t> suffix = std::vector<uint8_t>(kMaxCodes, 0);
    // Per code, the code of the string that repeats its last index once
    // more (0 for none yet).
    std::vector<uint16_t> runChild = std::vector<uint16_t>(kMaxCodes, 0);

    void Reset();
  };

  // Where coding stands: the code width and the next free code, the codes
  // written since the last clear, the string not yet written, and where
  // the table was started and where it filled (0 while it has room).
  struct State {
    int width;
    uint32_t nextCode;
    uint32_t written;
    uint32_t prefix;  // code of the pending string
    uint32_t last;    // index chosen for the previous pixel
    size_t start;
    size_t filledAt;
    uint64_t bits;       // written since the start of the image
    uint64_t startBits;  // `bits` where the table was started
    uint64_t fillBits;   // written while the table filled
  };

  // The state after a clear code at pixel `at`, the pending index kept.
  static State Renewed(const State& fresh, const State& now, size_t at);

  struct Input {
    uint8_t* indices;
    const uint8_t* alternates;
    size_t count;
    const Approximation* approximation;
    uint32_t eoiCode;
  };

  class BitPacker;
  class Codes;  // a part's codes, put into the BitPacker once all parts are done
  // What a trial run wrote and chose, to be taken over if its way wins.
  struct Trace {
    std::vector<uint32_t> codes;  // code | width << 16
    std::vector<size_t> at;       // the pixel each code was written at
    // Pixels coded as another index than given: position and index.
    std::vector<std::pair<size_t, uint8_t>> changes;
    uint64_t bits = 0;
    void Start() {
      codes.clear();
      at.clear();
      changes.clear();
      bits = 0;
    }
    void Put(uint32_t code, int width, size_t pixel) {
      codes.push_back(code | static_cast<uint32_t>(width) << 16);
      at.push_back(pixel);
      bits += static_cast<uint64_t>(width);
    }
    void Choose(size_t i, uint32_t k) { changes.emplace_back(i, static_cast<uint8_t>(k)); }
  };

  // Codes pixels from `i` on into `out` (a BitPacker, or a Trace for a
  // trial) and returns where it stopped: at the end of the input, right
  // after the write that filled the table (when `stopWhenFull`), or right
  // after the first write for a pixel at or past `stopAfter`.
  template <typename Out>
  size_t Run(Table& table, State& state, const Input& in, size_t i, size_t stopAfter,
             bool stopWhenFull, Out& out);

  // A decision holds for up to this many more stretches, one per margin
  // step of these sizes (a natural log of the cost ratio). A clear held too
  // long costs little, the fresh table soon learns the picture again; a
  // kept table held past a change of content goes on coding with strings
  // of the old one, so keeping needs the wider step.
  static constexpr int kMaxSkips = 4;
  static constexpr double kRenewMargin = 0.1;
  static constexpr double kKeepMargin = 0.2;

  // An approximate frame checks its full table after every stretch of this
  // share of the pixels it took to fill, within these bounds (a gradient's
  // table fills slowly, over flat rows, and the check must not wait that
  // long), against the margin.
  static constexpr size_t kCheckShare = 64;
  static constexpr size_t kMinCheck = 64;
  static constexpr size_t kMaxCheck = 1024;
  static constexpr double kStatisticsMargin = 0.2;

  // Codes an approximate frame's pixels with `table` from the start, clear
  // codes where the statistics ask for them; returns the state with the
  // last string still to be written.
  template <typename Out>
  State CodeApproximate(Table& table, const Input& in, const State& fresh, uint32_t clearCode,
                        Out& out);
  // How many parts of whole rows an approximate frame is coded in: one per
  // kPartPixels, at most kMaxParts and the processors (7 at 640 x 400 and
  // 16 at 1920 x 1080 where there are that many processors).
  // Frames are coded one after another, each on as many threads as it has
  // parts: more, smaller parts took 10-20 % off photos, video and browsers
  // for 0.1-1.8 % more bytes.
  static size_t ApproximateParts(size_t count, size_t rowLength);
  static constexpr size_t kPartPixels = 1 << 15;
  static constexpr size_t kMaxParts = 16;
  void EncodeInParts(const Input& in, const State& fresh, uint32_t clearCode, size_t parts,
                     BitPacker& packer);
  // The first row of each part and, last, the number of rows: parts of
  // about equal work, a pixel that repeats the one before counting as
  // 1 / kRepeatCostShare of one that does not.
  std::vector<size_t> PartRows(const Input& in, size_t rowLength, size_t parts);
  static constexpr size_t kRepeatCostShare = 16;
  PartRunner m_trialRunner;  // runs the kept-table trial alongside
  PartRunner m_parts;        // codes the parts of a frame at once
  std::vector<Table> m_partTables;
  // A part's codes (code | width << 16), each list on a cache line of its
  // own: the parts' threads add to them all the time.
  struct alignas(64) PartCodes {
    std::vector<uint32_t> codes;
  };
  std::vector<PartCodes> m_partCodes;
  Table m_table;  // the table being coded with
  Table m_trial;  // a fresh table tried against a full one
  Trace m_keptTrace;
  Trace m_freshTrace;
};

}  // namespace capture::gif
