// A small GIF decoder for the tests on platforms without giflib. Written
// apart from the encoder, straight from the file format, so the tests still
// read files back independently.
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/gif_raw.h"

namespace testsupport {
namespace {

// A cursor over the file's bytes with a sticky failure flag. Reads past the end give 0 and set the
// flag instead of stopping, so callers can read several fields in a row and test bad() once
// afterwards.
class Reader {
 public:
  explicit Reader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  bool Has(size_t n) const { return m_pos + n <= m_bytes.size(); }
  uint8_t U8() { return Has(1) ? m_bytes[m_pos++] : (m_bad = true, 0); }
  int U16() {
    // Read in a statement of its own, because the operands of | have no fixed order of evaluation
    // and the low byte must come first.
    const int lo = U8();
    return lo | (U8() << 8);
  }
  void Skip(size_t n) { Has(n) ? void(m_pos += n) : void(m_bad = true); }
  const uint8_t* Here() const { return m_bytes.data() + m_pos; }
  bool bad() const { return m_bad; }
  // Concatenates data sub-blocks up to the terminator.
  std::vector<uint8_t> SubBlocks() {
    std::vector<uint8_t> data;
    for (int n = U8(); n != 0 && !m_bad; n = U8()) {
      if (!Has(static_cast<size_t>(n))) {
        m_bad = true;
        break;
      }
      data.insert(data.end(), Here(), Here() + n);
      m_pos += n;
    }
    return data;
  }

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_pos = 0;
  bool m_bad = false;
};

// Reads size RGB triples. Callers pass 2 << (three flag bits), so the size runs from 2 to 256. On
// short input the missing entries are black and the reader turns bad.
std::vector<RawGifColour> ReadTable(Reader& in, int size) {
  std::vector<RawGifColour> table(static_cast<size_t>(size));
  for (auto& c : table) {
    c.r = in.U8();
    c.g = in.U8();
    c.b = in.U8();
  }
  return table;
}

// Expands LZW codes into palette indices. Each table entry is a prefix code plus one last symbol,
// and first[] caches the symbol its string begins with. Returns false on an impossible code or
// when the data ends before enough pixels or an end code.
bool Lzw(const std::vector<uint8_t>& data, int minBits, size_t pixels, std::vector<uint8_t>& out) {
  if (minBits < 2 || minBits > 8) return false;
  const int clear = 1 << minBits, end = clear + 1;
  std::vector<int> prefix(4096, -1);
  std::vector<uint8_t> suffix(4096), first(4096);
  for (int i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<uint8_t>(i);
  // New entries start after the clear and end codes: with minBits 2 these are 4 and 5, so the
  // first entry is 6 and codes are 3 bits wide.
  int bits = minBits + 1, next = end + 1, prev = -1;
  size_t bitPos = 0;
  std::vector<uint8_t> stack;
  while (out.size() < pixels) {
    if (bitPos + bits > data.size() * 8) return false;
    int code = 0;
    // Codes are packed from the lowest bit of each byte upwards and may straddle bytes.
    for (int i = 0; i < bits; ++i, ++bitPos) code |= ((data[bitPos >> 3] >> (bitPos & 7)) & 1) << i;
    if (code == clear) {
      bits = minBits + 1;
      next = end + 1;
      prev = -1;
      continue;
    }
    if (code == end) break;
    int c = code;
    stack.clear();
    // A code may name the entry about to be made: its string is the previous one plus that
    // string's own first symbol. With minBits 2, codes 4, 1, 6 give 1, then 1 1. Anything beyond
    // next, or such a code right after a clear, is an error.
    if (code >= next) {
      if (prev < 0 || code > next) return false;
      stack.push_back(first[prev]);
      c = prev;
    }
    // Walks from the last symbol back to the first, hence the stack. A prefix is always older than
    // its entry, so the walk ends at a plain symbol.
    while (c >= clear) {
      stack.push_back(suffix[c]);
      c = prefix[c];
    }
    stack.push_back(static_cast<uint8_t>(c));
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) out.push_back(*it);
    // The first code after a clear has no predecessor and adds nothing. A full table stays as it
    // is until the next clear.
    if (prev >= 0 && next < 4096) {
      prefix[next] = prev;
      suffix[next] = static_cast<uint8_t>(c);
      first[next] = first[prev];
      ++next;
      // The width grows once next no longer fits: at 8, codes go from 3 to 4 bits. It stops at 12,
      // the format's limit.
      if (next == (1 << bits) && bits < 12) ++bits;
    }
    prev = code;
  }
  // Trims a last string that ran over, or fills with index 0 after an early end code.
  out.resize(pixels);
  return true;
}

}  // namespace

bool DecodeGifFile(const std::string& path, RawGif& out, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  return DecodeGifBytes(std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}), out, error);
}

// Walks the blocks in file order and succeeds only on reaching the trailer. When it fails later
// than the signature check, out still holds the frames decoded so far.
bool DecodeGifBytes(std::vector<uint8_t> bytes, RawGif& out, std::string& error) {
  Reader in(std::move(bytes));
  // 13 bytes are the signature and the screen descriptor, so the fixed fields below cannot run
  // out.
  if (!in.Has(13) ||
      (std::memcmp(in.Here(), "GIF89a", 6) != 0 && std::memcmp(in.Here(), "GIF87a", 6) != 0)) {
    error = "not a GIF file";
    return false;
  }
  in.Skip(6);
  out = RawGif{};
  out.width = in.U16();
  out.height = in.U16();
  const int flags = in.U8();
  in.Skip(2);
  std::vector<RawGifColour> global;
  if (flags & 0x80) global = ReadTable(in, 2 << (flags & 7));

  RawGifFrame pending;  // carries the graphic control of the next image
  while (!in.bad()) {
    const int block = in.U8();
    if (block == 0x3B) return true;
    if (block == 0x21) {
      const int label = in.U8();
      // Read for every extension, known or not, which leaves the cursor at the next block.
      std::vector<uint8_t> data = in.SubBlocks();
      if (label == 0xF9 && data.size() >= 4) {
        // For example, a packed byte of 9 gives disposal 2 with transparency on.
        pending.disposal = (data[0] >> 2) & 7;
        pending.delay = data[1] | (data[2] << 8);
        pending.transparent = (data[0] & 1) ? data[3] : -1;
      } else if (label == 0xFF && data.size() >= 14 &&
                 std::memcmp(data.data(), "NETSCAPE2.0", 11) == 0) {
        // Bytes 0 to 10 are the name and byte 11 the sub-block id, so the count starts at 12.
        out.loopCount = data[12] | (data[13] << 8);
      }
      continue;
    }
    if (block != 0x2C) break;
    RawGifFrame frame = pending;
    // A graphic control applies to one image only; without the reset the next frame would inherit
    // its delay and transparency.
    pending = RawGifFrame{};
    frame.left = in.U16();
    frame.top = in.U16();
    frame.width = in.U16();
    frame.height = in.U16();
    const int imageFlags = in.U8();
    frame.localTable = (imageFlags & 0x80) != 0;
    frame.palette = frame.localTable ? ReadTable(in, 2 << (imageFlags & 7)) : global;
    const int minBits = in.U8();
    const std::vector<uint8_t> data = in.SubBlocks();
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    std::vector<uint8_t> indices;
    if (in.bad() || !Lzw(data, minBits, pixels, indices)) break;
    if (imageFlags & 0x40) {  // interlaced: rows come in four passes
      frame.indices.resize(pixels);
      size_t row = 0;
      for (int pass = 0; pass < 4; ++pass) {
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        // row counts rows as stored, y as shown. For height 5 the stored rows go to 0, 4, 2, 1, 3.
        for (int y = kStart[pass]; y < frame.height; y += kStep[pass], ++row) {
          std::memcpy(&frame.indices[static_cast<size_t>(y) * frame.width],
                      &indices[row * frame.width], static_cast<size_t>(frame.width));
        }
      }
    } else {
      frame.indices = std::move(indices);
    }
    out.frames.push_back(std::move(frame));
  }
  error = "damaged GIF file";
  return false;
}

}  // namespace testsupport
