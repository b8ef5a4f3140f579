// The PNG writer: rows filtered here, compressed whole by libdeflate, the
// chunks written here. A whole-buffer deflate made for speed beats a
// streaming one by several times on screen frames; libpng stays the reader
// (and the yardstick in png_jpeg.cpp).
//
// Large frames are cut into row bands compressed on several threads. Every
// band but the last is turned into the non-final part of one deflate stream:
// its last block loses its final flag and an empty stored block brings it to
// a byte boundary, where the next band's blocks start. The file remains one
// zlib stream in one IDAT chunk, as every reader expects.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/codecs/band_memory.h"
#include "platform/codecs/deflate_tail.h"
#include "platform/codecs/tuning.h"
#include "platform/platform.h"

namespace platform::codecs {

using Bytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using CompressorPtr = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// What one band's compression keeps between frames: a sequence encodes
// frame after frame of one size, and fresh compressor tables and pages
// cost time.
struct Scratch {
  int level = -1;
  CompressorPtr compressor;
  Bytes filtered;             // filter byte + filtered row, row after row
  Bytes compressed;           // the band's deflate blocks
  std::vector<uint8_t> rows;  // the current and the previous row as RGB(A)

  libdeflate_compressor* Compressor(int wanted) {
    if (compressor == nullptr || level != wanted) {
      compressor.reset(libdeflate_alloc_compressor(wanted));
      level = compressor != nullptr ? wanted : -1;
    }
    return compressor.get();
  }
};

void ScratchDeleter::operator()(Scratch* scratch) const { delete scratch; }

namespace {

void PutU32Be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Our B, G, R, A row as the file's R, G, B (and A).
void ToRgb(const uint8_t* src, int32_t width, bool alpha, uint8_t* dst) {
  if (alpha) {
    for (int32_t x = 0; x < width; ++x, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
    }
  } else {
    for (int32_t x = 0; x < width; ++x, src += 4, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
}

// Written without branches, so that the loop over a row vectorises.
uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int bc = pb <= pc ? b : c;
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// Writes row `cur` filtered by `type` (0 none .. 4 Paeth) against `prev`
// into out[0] (the type) and out[1..n].
void FilterRow(int type, const uint8_t* cur, const uint8_t* prev, size_t n, int bpp, uint8_t* out) {
  out[0] = static_cast<uint8_t>(type);
  uint8_t* d = out + 1;
  const size_t b = static_cast<size_t>(bpp);
  switch (type) {
    case 0: std::memcpy(d, cur, n); break;
    case 1:
      std::memcpy(d, cur, b);
      for (size_t i = b; i < n; ++i) d[i] = static_cast<uint8_t>(cur[i] - cur[i - b]);
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(cur[i] - prev[i]);
      break;
    case 3:
      for (size_t i = 0; i < b; ++i) d[i] = static_cast<uint8_t>(cur[i] - (prev[i] >> 1));
      for (size_t i = b; i < n; ++i) {
        d[i] = static_cast<uint8_t>(cur[i] - ((cur[i - b] + prev[i]) >> 1));
      }
      break;
    default:
      for (size_t i = 0; i < b; ++i) d[i] = static_cast<uint8_t>(cur[i] - prev[i]);
      for (size_t i = b; i < n; ++i) {
        d[i] = static_cast<uint8_t>(cur[i] - Paeth(cur[i - b], prev[i], prev[i - b]));
      }
      break;
  }
}

// The type whose filtered row has the smallest sum of bytes taken as
// signed: the usual guess at which filter compresses a row best. All five
// sums come from one pass that writes nothing.
int BestFilter(const uint8_t* cur, const uint8_t* prev, size_t n, int bpp) {
  const size_t b = static_cast<size_t>(bpp);
  uint32_t sums[5] = {};
  auto add = [&sums](int x, int a, int up, int c) {
    auto mag = [](int d) { return static_cast<uint32_t>(std::abs(static_cast<int8_t>(d))); };
    sums[0] += mag(x);
    sums[1] += mag(x - a);
    sums[2] += mag(x - up);
    sums[3] += mag(x - ((a + up) >> 1));
    sums[4] += mag(x - Paeth(a, up, c));
  };
  for (size_t i = 0; i < b; ++i) add(cur[i], 0, prev[i], 0);
  for (size_t i = b; i < n; ++i) add(cur[i], cur[i - b], prev[i], prev[i - b]);
  int best = 0;
  for (int t = 1; t < 5; ++t) {
    if (sums[t] < sums[best]) best = t;
  }
  return best;
}

// Whether at least 7 in 10 pixels of the row repeat the pixel on their
// left: flat areas, text on a plain ground, window chrome. Such rows are
// best left unfiltered, so that the compressor sees the same glyphs and
// patterns again; the usual guess above filters them and hides that.
bool MostlyRuns(const uint8_t* row, int32_t width) {
  int32_t same = 0;
  uint32_t left;
  std::memcpy(&left, row, 4);
  for (int32_t x = 1; x < width; ++x) {
    uint32_t pixel;
    std::memcpy(&pixel, row + 4 * static_cast<size_t>(x), 4);
    same += pixel == left ? 1 : 0;
    left = pixel;
  }
  return static_cast<int64_t>(same) * 10 >= static_cast<int64_t>(width) * 7;
}

// Filters rows [y0, y1) of `image` into `out` (1 + n bytes a row).
void FilterRows(const Image& image, bool alpha, PngFilter filter, int32_t y0, int32_t y1,
                std::vector<uint8_t>& rows, uint8_t* out) {
  const int bpp = alpha ? 4 : 3;
  const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(bpp);
  const bool adaptive = filter == PngFilter::kAdaptive || filter == PngFilter::kScreen;
  rows.resize(n * 2);
  uint8_t* cur = rows.data();
  uint8_t* prev = cur + n;
  // The row above a band's first row counts for Up, Avg and Paeth; the
  // image's first row has zeros above it.
  if (y0 > 0) {
    ToRgb(image.Row(y0 - 1), image.width, alpha, prev);
  } else {
    std::memset(prev, 0, n);
  }
  for (int32_t y = y0; y < y1; ++y, out += n + 1) {
    ToRgb(image.Row(y), image.width, alpha, cur);
    int type = static_cast<int>(filter);
    if (filter == PngFilter::kScreen && MostlyRuns(image.Row(y), image.width)) {
      type = 0;
    } else if (adaptive) {
      type = BestFilter(cur, prev, n, bpp);
    }
    FilterRow(type, cur, prev, n, bpp, out);
    std::swap(cur, prev);
  }
}

// One band: rows filtered and compressed into `scratch.compressed` as raw
// deflate. `last` keeps the final flag; other bands end open on a byte
// boundary. Returns the byte count, 0 on failure.
size_t CompressBand(const Image& image, bool alpha, const PngSettings& settings, int32_t y0,
                    int32_t y1, bool last, Scratch& scratch) {
  const size_t rowBytes = 1 + static_cast<size_t>(image.width) * (alpha ? 4 : 3);
  const size_t raw = rowBytes * static_cast<size_t>(y1 - y0);
  libdeflate_compressor* c = scratch.Compressor(settings.level);
  if (c == nullptr) return 0;
  scratch.filtered.resize(raw);
  FilterRows(image, alpha, settings.filter, y0, y1, scratch.rows, scratch.filtered.data());
  // Room for an incompressible band plus the closing stored block.
  scratch.compressed.resize(libdeflate_deflate_compress_bound(c, raw) + 16);
  size_t size = libdeflate_deflate_compress(
      c, scratch.filtered.data(), raw, scratch.compressed.data(), scratch.compressed.size() - 16);
  if (size == 0) return 0;
  if (!last) size = OpenDeflateTail(scratch.compressed.data(), size);
  return size;
}

}  // namespace

// Chosen with `lorimet-encode --sweep` on the seven pictures of
// bench/make-screen-corpus.sh, against libpng at zlib level 6. Level 6 with
// the screen filter: about a third of the processor time, 0.9x the bytes
// (0.79x on text, 1.01x on a photo). Up alone is as fast but 3% larger;
// the adaptive guess alone 2% smaller than zlib and slower; level 7 adds a
// fifth of the time for 2% fewer bytes; levels 1-4 are 7-15% larger.
// Bands are kept for reuse: a sequence of a screen where little moves
// compresses only the bands that changed.
PngSettings ChosenPngSettings() {
  static const int threads = static_cast<int>(std::clamp(platform::UsableProcessors(), 1u, 4u));
  return PngSettings{6, PngFilter::kScreen, threads, true};
}

int32_t BandThreads(const Image& image, int maxThreads) {
  if (maxThreads <= 1) return 1;
  const int64_t pixels = static_cast<int64_t>(image.width) * image.height;
  const int64_t byPixels = pixels / kPngMinBandPixels;
  return static_cast<int32_t>(
      std::clamp<int64_t>(std::min<int64_t>(byPixels, image.height), 1, maxThreads));
}

int32_t PngBandCount(const Image& image, const PngSettings& settings) {
  if (!settings.reuse) return BandThreads(image, settings.threads);
  const int64_t pixels = static_cast<int64_t>(image.width) * std::max(image.height, 0);
  return static_cast<int32_t>(std::clamp<int64_t>(
      (pixels + kReuseBandPixels / 2) / kReuseBandPixels, 1, std::max(image.height, 1)));
}

bool EncodePngDeflate(const Image& image, const PngSettings& settings, std::vector<uint8_t>& out,
                      std::string& error, EncoderMemory* owner) {
  if (!SizeWithinLimits(static_cast<uint64_t>(std::max(image.width, 0)),
                        static_cast<uint64_t>(std::max(image.height, 0)))) {
    error = "cannot encode a " + std::to_string(image.width) + " x " +
            std::to_string(image.height) + " image as PNG";
    return false;
  }
  const bool alpha = image.HasTransparency();
  const size_t rowBytes = 1 + static_cast<size_t>(image.width) * (alpha ? 4 : 3);
  const int32_t bands = PngBandCount(image, settings);

  // Band b covers rows [b * h / bands, (b + 1) * h / bands).
  auto bandStart = [&](int32_t b) {
    return static_cast<int32_t>(static_cast<int64_t>(image.height) * b / bands);
  };
  // A band whose rows are as the last frame's, and the row above too (its
  // filters look there), gets the last frame's bytes.
  const std::vector<int> key = {alpha, settings.level, static_cast<int>(settings.filter)};
  BandMemory* memory = settings.reuse && owner != nullptr ? &owner->kept().png : nullptr;
  std::vector<char> reused(static_cast<size_t>(bands), 0);
  if (memory != nullptr) {
    if (memory->Fits(image, bands, key)) {
      for (int32_t b = 0; b < bands; ++b) {
        reused[static_cast<size_t>(b)] =
            memory->SameRows(image, std::max(bandStart(b) - 1, 0), bandStart(b + 1)) ? 1 : 0;
      }
    }
  }
  std::vector<int32_t> todo;
  for (int32_t b = 0; b < bands; ++b) {
    if (!reused[static_cast<size_t>(b)]) todo.push_back(b);
  }

  // Scratch spaces come from the owner's memory and go back to it whatever
  // happens below; without an owner they are made for this frame.
  std::vector<ScratchPtr> scratch(static_cast<size_t>(bands));
  std::vector<ScratchPtr>* pool = owner != nullptr ? &owner->kept().scratch : nullptr;
  struct GiveBack {
    std::vector<ScratchPtr>& all;
    std::vector<ScratchPtr>* pool;
    ~GiveBack() {
      if (pool == nullptr) return;
      for (auto& s : all) {
        if (s != nullptr) pool->push_back(std::move(s));
      }
    }
  } giveBack{scratch, pool};
  try {
    for (int32_t b : todo) {
      ScratchPtr& s = scratch[static_cast<size_t>(b)];
      if (pool != nullptr && !pool->empty()) {
        s = std::move(pool->back());
        pool->pop_back();
      } else {
        s.reset(new Scratch);
      }
    }
  } catch (const std::bad_alloc&) {
    error = "out of memory for a PNG file";
    return false;
  }
  std::vector<size_t> sizes(static_cast<size_t>(bands), 0);
  std::vector<uint32_t> adlers(static_cast<size_t>(bands), 1);
  RunBands(todo.size(), BandThreads(image, settings.threads), [&](size_t i) {
    const int32_t b = todo[i];
    Scratch& s = *scratch[static_cast<size_t>(b)];
    size_t size = 0;
    try {
      size =
          CompressBand(image, alpha, settings, bandStart(b), bandStart(b + 1), b == bands - 1, s);
    } catch (const std::bad_alloc&) {
      size = 0;
    }
    sizes[static_cast<size_t>(b)] = size;
    if (size != 0) {
      adlers[static_cast<size_t>(b)] = libdeflate_adler32(
          1, s.filtered.data(), rowBytes * static_cast<size_t>(bandStart(b + 1) - bandStart(b)));
    }
  });
  for (int32_t b = 0; b < bands; ++b) {
    if (reused[static_cast<size_t>(b)]) {
      sizes[static_cast<size_t>(b)] = memory->bytes[static_cast<size_t>(b)].size();
      adlers[static_cast<size_t>(b)] = memory->sums[static_cast<size_t>(b)];
    } else if (sizes[static_cast<size_t>(b)] == 0) {
      error = "PNG: the compressor failed (out of memory?)";
      if (memory != nullptr) memory->kept = false;  // the next frame starts afresh
      return false;
    }
  }
  auto bandBytes = [&](int32_t b) -> const uint8_t* {
    return reused[static_cast<size_t>(b)] ? memory->bytes[static_cast<size_t>(b)].data()
                                          : scratch[static_cast<size_t>(b)]->compressed.data();
  };
  // The bands' checksums joined in order: the checksum of the whole.
  uint32_t adler = adlers[0];
  for (int32_t b = 1; b < bands; ++b) {
    const size_t len = rowBytes * static_cast<size_t>(bandStart(b + 1) - bandStart(b));
    adler = AdlerCombine(adler, adlers[static_cast<size_t>(b)], len);
  }

  size_t idat = 2 + 4;  // zlib header and Adler-32
  for (size_t s : sizes) idat += s;
  if (idat > 0x7FFFFFFFu) {
    error = "PNG: the compressed image is too large for one chunk";
    return false;
  }
  const size_t start = out.size();
  try {
    out.resize(start + 8 + 25 + 12 + idat + 12);
  } catch (const std::bad_alloc&) {
    out.resize(start);
    error = "out of memory for a PNG file";
    return false;
  }
  uint8_t* p = out.data() + start;
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::memcpy(p, kSignature, 8);
  p += 8;
  auto chunk = [&p](const char* type, size_t length, const auto& fill) {
    PutU32Be(p, static_cast<uint32_t>(length));
    std::memcpy(p + 4, type, 4);
    fill(p + 8);
    PutU32Be(p + 8 + length, libdeflate_crc32(0, p + 4, length + 4));
    p += 12 + length;
  };
  chunk("IHDR", 13, [&](uint8_t* d) {
    PutU32Be(d, static_cast<uint32_t>(image.width));
    PutU32Be(d + 4, static_cast<uint32_t>(image.height));
    d[8] = 8;                   // bits per channel
    d[9] = alpha ? 6 : 2;       // RGBA or RGB
    d[10] = d[11] = d[12] = 0;  // deflate, adaptive filtering, no interlace
  });
  chunk("IDAT", idat, [&](uint8_t* d) {
    // zlib header: deflate with a 32 KiB window, no dictionary; the level
    // hint only informs (FLEVEL 1 "fast" for the fast levels).
    d[0] = 0x78;
    d[1] = settings.level <= 5 ? 0x5E : 0x9C;
    d += 2;
    for (int32_t b = 0; b < bands; ++b) {
      std::memcpy(d, bandBytes(b), sizes[static_cast<size_t>(b)]);
      d += sizes[static_cast<size_t>(b)];
    }
    PutU32Be(d, adler);
  });
  chunk("IEND", 0, [](uint8_t*) {});
  if (memory != nullptr) {
    // Kept for the next frame. When that fails the next frame is only
    // compressed whole.
    try {
      if (!memory->Fits(image, bands, key)) memory->Reset(image, bands, key);
      for (int32_t b : todo) {
        const size_t i = static_cast<size_t>(b);
        memory->Keep(image, b, bandStart(b), bandStart(b + 1), scratch[i]->compressed.data(),
                     sizes[i], adlers[i]);
      }
    } catch (const std::bad_alloc&) {
      memory->kept = false;
    }
  }
  return true;
}

}  // namespace platform::codecs
