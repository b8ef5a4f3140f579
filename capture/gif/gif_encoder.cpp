#include "capture/gif/gif_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/platform.h"

namespace capture {
namespace {

// Smallest table size (as a power of two, 1 to 8) that holds `n` entries.
int BitsFor(size_t n) {
  int bits = 1;
  while ((size_t{1} << bits) < n && bits < 8) ++bits;
  return bits;
}

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
}

void PutTable(std::vector<uint8_t>& out, const std::vector<gif::Rgb>& palette, int bits) {
  const size_t entries = size_t{1} << bits;
  for (size_t i = 0; i < entries; ++i) {
    const gif::Rgb c = i < palette.size() ? palette[i] : 0;
    out.push_back(static_cast<uint8_t>(c >> 16));
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c));
  }
}

// The region's colours, row after row.
void CopySource(const gif::Region& region,
                std::vector<gif::Rgb, platform::DefaultInitAllocator<gif::Rgb>>& source) {
  source.resize(static_cast<size_t>(region.width) * static_cast<size_t>(region.height));
  gif::Rgb* out = source.data();
  for (int32_t y = 0; y < region.height; ++y) {
    const uint8_t* row = region.image->At(region.x, region.y + y);
    for (int32_t x = 0; x < region.width; ++x)
      *out++ = gif::PixelRgb(row + static_cast<size_t>(x) * 4);
  }
}

// The smallest rectangle holding both.
GifEncoder::Rect Union(const GifEncoder::Rect& a, const GifEncoder::Rect& b) {
  const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int32_t x1 = std::max(a.x + a.width, b.x + b.width);
  const int32_t y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

inline int SquaredDistance(gif::Rgb a, gif::Rgb b) {
  const int dr = static_cast<int>(a >> 16 & 0xFF) - static_cast<int>(b >> 16 & 0xFF);
  const int dg = static_cast<int>(a >> 8 & 0xFF) - static_cast<int>(b >> 8 & 0xFF);
  const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

}  // namespace

GifEncoder::GifEncoder(ByteSink& sink, int32_t width, int32_t height, int32_t repeat,
                       GifOptions options)
    : m_width(width), m_height(height), m_options(options), m_sink(sink), m_repeat(repeat) {
  if (width < 1 || height < 1 || width > kGifMaxSide || height > kGifMaxSide) {
    m_prepareFailed = true;
    m_writeFailed = true;
  }
  if (!m_options.globalTable.empty()) {
    m_global = m_options.globalTable;
    std::sort(m_global.begin(), m_global.end());
    m_global.erase(std::unique(m_global.begin(), m_global.end()), m_global.end());
    if (m_global.size() > 256) m_global.resize(256);
    m_globalBits = BitsFor(m_global.size());
    m_planned = true;
  }
}

bool GifEncoder::Emit(Coding& coding) {
  if (!coding.out.empty() && !m_writeFailed && !m_sink.Write(coding.out.data(), coding.out.size()))
    m_writeFailed = true;
  coding.out.clear();
  return !m_writeFailed;
}

void GifEncoder::WriteHeader(std::vector<uint8_t>& out, const std::vector<gif::Rgb>& globalPalette,
                             int bits) const {
  static const char kSignature[] = "GIF89a";
  out.insert(out.end(), kSignature, kSignature + 6);
  PutU16(out, static_cast<uint32_t>(m_width));
  PutU16(out, static_cast<uint32_t>(m_height));
  // Global table present, 8 bits of colour resolution, unsorted, its size.
  out.push_back(static_cast<uint8_t>(0x80 | 0x70 | (bits - 1)));
  out.push_back(0);  // background colour index
  out.push_back(0);  // square pixels
  PutTable(out, globalPalette, bits);
  // Looping extension: sub-block 1 carries the repeat count.
  static const uint8_t kLoop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S',  'C',
                                  'A',  'P',  'E',  '2', '.', '0', 0x03, 0x01};
  out.insert(out.end(), kLoop, kLoop + sizeof kLoop);
  PutU16(out, static_cast<uint32_t>(m_repeat) & 0xFFFF);
  out.push_back(0);
}

void GifEncoder::AppendFrame(Prepared& frame, const gif::LzwEncoder::Approximation* approximation,
                             Coding& coding, gif::LzwEncoder& lzw) {
  std::vector<uint8_t>& out = coding.out;
  // Graphic control: disposal "leave in place", so the next frame draws
  // over this one and its transparent pixels show what was there.
  out.push_back(0x21);
  out.push_back(0xF9);
  out.push_back(4);
  out.push_back(static_cast<uint8_t>(1 << 2 | (frame.transparent >= 0 ? 1 : 0)));
  PutU16(out, static_cast<uint32_t>(std::clamp(frame.delay, 0, 65535)));
  out.push_back(static_cast<uint8_t>(std::max(frame.transparent, 0)));
  out.push_back(0);

  const Rect& rect = frame.rect;
  out.push_back(0x2C);
  PutU16(out, static_cast<uint32_t>(rect.x));
  PutU16(out, static_cast<uint32_t>(rect.y));
  PutU16(out, static_cast<uint32_t>(rect.width));
  PutU16(out, static_cast<uint32_t>(rect.height));
  if (frame.localTable) {
    out.push_back(static_cast<uint8_t>(0x80 | (frame.bits - 1)));
    PutTable(out, frame.table, frame.bits);
  } else {
    out.push_back(0);
  }
  lzw.Encode(frame.indices.data(), coding.useAlternates ? coding.alternates.data() : nullptr,
             frame.indices.size(), std::max(frame.bits, 2), out, approximation);
}

GifEncoder::Rect GifEncoder::ChangedRect(const platform::Image& frame, bool& anyUnchanged,
                                         gif::PixelBytes& coded) {
  auto rowDiffers = [&](int32_t y) {
    return gif::RowsDiffer(frame.Row(y), m_previous.Row(y), m_width);
  };
  Rect rect{0, 0, 0, 0};
  int32_t top = 0;
  while (top < m_height && !rowDiffers(top)) ++top;
  if (top == m_height) return rect;
  int32_t bottom = m_height - 1;
  while (bottom > top && !rowDiffers(bottom)) --bottom;

  int32_t left = m_width, right = -1;
  for (int32_t y = top; y <= bottom; ++y) {
    const uint8_t* a = frame.Row(y);
    const uint8_t* b = m_previous.Row(y);
    for (int32_t x = 0; x < left; ++x) {
      if (!gif::SameColour(a + x * 4, b + x * 4)) {
        left = x;
        break;
      }
    }
    for (int32_t x = m_width - 1; x > right; --x) {
      if (!gif::SameColour(a + x * 4, b + x * 4)) {
        right = x;
        break;
      }
    }
  }
  rect = {left, top, right - left + 1, bottom - top + 1};

  const size_t w = static_cast<size_t>(rect.width);
  coded.resize(w * static_cast<size_t>(rect.height));
  const size_t bands = Bands(coded.size());
  bool unchanged[kMaxBands] = {};
  InBands(m_compareBands, bands, rect.height, 1, [&](size_t band, int32_t begin, int32_t end) {
    bool any = false;
    for (int32_t y = rect.y + begin; y < rect.y + end; ++y) {
      const uint8_t* a = frame.At(rect.x, y);
      uint8_t* b = m_previous.At(rect.x, y);
      uint8_t* flag = coded.data() + static_cast<size_t>(y - rect.y) * w;
      for (size_t x = 0; x < w; ++x) {
        const bool differs = !gif::SameColour(a + x * 4, b + x * 4);
        flag[x] = differs;
        any |= !differs;
      }
      std::memcpy(b, a, w * 4);
    }
    unchanged[band] = any;
  });
  anyUnchanged = std::find(unchanged, unchanged + bands, true) != unchanged + bands;
  return rect;
}

bool GifEncoder::FillShortUnchanged(const Rect& rect, gif::PixelBytes& coded) {
  const size_t w = static_cast<size_t>(rect.width);
  bool anyUnchanged = false;
  for (int32_t y = 0; y < rect.height; ++y) {
    uint8_t* row = coded.data() + static_cast<size_t>(y) * w;
    size_t x = 0;
    while (x < w) {
      if (row[x]) {
        ++x;
        continue;
      }
      size_t end = x;
      while (end < w && !row[end]) ++end;
      if (end - x < kLongUnchanged) {
        std::fill(row + x, row + end, uint8_t{1});
      } else {
        anyUnchanged = true;
      }
      x = end;
    }
  }
  return anyUnchanged;
}

size_t GifEncoder::Bands(size_t pixels) {
  return std::clamp<size_t>(std::min<size_t>(pixels / kBandPixels, platform::UsableProcessors()), 1,
                            kMaxBands);
}

void GifEncoder::InBands(gif::PartRunner& runner, size_t bands, int32_t rows, int32_t step,
                         const std::function<void(size_t, int32_t, int32_t)>& work) {
  if (bands <= 1) {
    work(0, 0, rows);
    return;
  }
  const int32_t steps = (rows + step - 1) / step;
  runner.Run(bands, kMaxBands, [&](size_t b) {
    const int32_t begin = static_cast<int32_t>(steps * b / bands) * step;
    const int32_t end = std::min(rows, static_cast<int32_t>(steps * (b + 1) / bands) * step);
    work(b, begin, end);
  });
}

void GifEncoder::PrepareChoices(Prepared& frame, size_t longUnchanged,
                                gif::PixelBytes& alternates) {
  // Each row's choices depend on that row alone.
  alternates.resize(frame.indices.size());
  InBands(m_writeBands, Bands(frame.indices.size()), frame.rect.height, 1,
          [&](size_t, int32_t begin, int32_t end) {
            PrepareChoiceRows(frame, longUnchanged, alternates, begin, end);
          });
}

void GifEncoder::PrepareChoiceRows(Prepared& frame, size_t longUnchanged,
                                   gif::PixelBytes& alternates, int32_t rowBegin,
                                   int32_t rowEnd) const {
  const Rect& rect = frame.rect;
  const size_t w = static_cast<size_t>(rect.width);
  const uint8_t* coded = frame.someUnchanged ? frame.coded.data() : nullptr;
  gif::PixelBytes& indices = frame.indices;
  const uint8_t t = static_cast<uint8_t>(frame.transparent);
  gif::Rgb lastShown = 0xFFFFFFFF;
  uint8_t lastRedraw = t;
  size_t runStart = 0, runEnd = 0;  // the row's stretch of unchanged pixels around x
  for (int32_t y = rowBegin; y < rowEnd; ++y) {
    const gif::Rgb* shown = m_display.data() + static_cast<size_t>(rect.y + y) * m_width + rect.x;
    const size_t row = static_cast<size_t>(y) * w;
    for (size_t x = 0; x < w; ++x) {
      const size_t i = row + x;
      if (coded && !coded[i]) {
        if (shown[x] != lastShown) {
          lastShown = shown[x];
          const int index = m_shown.Find(lastShown);
          lastRedraw = index >= 0 ? static_cast<uint8_t>(index) : t;
        }
        if (x == 0 || coded[i - 1]) {
          runStart = x;
          runEnd = x;
          while (runEnd < w && !coded[row + runEnd]) ++runEnd;
        }
        // A long unchanged stretch (a margin, the space between columns)
        // goes transparent: it then repeats exactly from row to row. A short
        // one is drawn again, keeping the picture's runs, which LZW likes
        // better than holes. The coder takes the other when it fits better.
        if (runEnd - runStart >= longUnchanged) {
          indices[i] = t;
          alternates[i] = lastRedraw;
        } else {
          indices[i] = lastRedraw;
          alternates[i] = t;
        }
      } else {
        const uint8_t index = indices[i];
        alternates[i] = frame.table[index] == shown[x] ? t : index;
      }
    }
  }
}

void GifEncoder::UpdateDisplay(const Prepared& frame) {
  const Rect& rect = frame.rect;
  const size_t w = static_cast<size_t>(rect.width);
  InBands(m_writeBands, Bands(frame.indices.size()), rect.height, 1,
          [&](size_t, int32_t begin, int32_t end) {
            for (int32_t y = begin; y < end; ++y) {
              gif::Rgb* shown =
                  m_display.data() + static_cast<size_t>(rect.y + y) * m_width + rect.x;
              const uint8_t* index = frame.indices.data() + static_cast<size_t>(y) * w;
              for (size_t x = 0; x < w; ++x) {
                if (index[x] != frame.transparent) shown[x] = frame.table[index[x]];
              }
            }
          });
}

void GifEncoder::PrepareUnchanged(Prepared& p) {
  // One transparent pixel still carries the frame and its delay, so no
  // frame is merged or dropped. Any index of the global table serves as the
  // transparent one here.
  p.unchanged = true;
  p.someUnchanged = false;
  p.rect = {0, 0, 1, 1};
  p.table.clear();
  p.localTable = false;
  p.bits = 0;  // the global table's, known by Begin: the first frame may still be reduced
  p.transparent = 0;
  p.approximate = false;
  p.indices.assign(1, 0);
}

bool GifEncoder::CollectColoursInBands(const gif::Region& region, std::vector<gif::Rgb>& colours) {
  const size_t bands =
      Bands(static_cast<size_t>(region.width) * static_cast<size_t>(region.height));
  if (bands <= 1) return gif::CollectExactColours(region, 256, colours);
  bool fits[kMaxBands];
  InBands(m_compareBands, bands, region.height, 1, [&](size_t b, int32_t begin, int32_t end) {
    gif::Region rows = region;
    rows.y += begin;
    rows.height = end - begin;
    if (rows.coded) rows.coded += static_cast<size_t>(begin) * static_cast<size_t>(region.width);
    fits[b] = gif::CollectExactColours(rows, 256, m_bandColours[b]);
  });
  if (std::find(fits, fits + bands, false) != fits + bands) return false;
  return gif::MergeExactColours(m_bandColours, bands, 256, colours);
}

bool GifEncoder::CollectFrameColours(const platform::Image& frame, gif::Region& region,
                                     bool& transparency, std::vector<gif::Rgb>& palette) {
  if (!CollectColoursInBands(region, palette)) return false;
  if (!transparency || palette.size() < 256) return true;
  // 256 colours exactly leave no index for transparency: coding the whole
  // rectangle opaque keeps them exact, unless the unchanged pixels bring
  // more colours.
  const gif::Region whole{&frame, region.x, region.y, region.width, region.height, nullptr};
  if (!CollectColoursInBands(whole, palette)) return false;
  transparency = false;
  region = whole;
  return true;
}

void GifEncoder::ReducePalette(Prepared& p, gif::Region& region, bool transparency,
                               Scratch& scratch) {
  if (region.coded) {
    // The frame gets a palette of its own, in which the colours shown now
    // are seldom found again: a short unchanged stretch would be a hole of
    // transparency breaking the picture's runs. It is coded like the
    // changed pixels around it; only long stretches stay transparent.
    if (!FillShortUnchanged(p.rect, p.coded)) region.coded = nullptr;
  }
  p.table = scratch.quantiser.MakePalette(region, transparency ? 255 : 256);
}

void GifEncoder::ChooseTable(Prepared& p, bool exact, bool transparency) {
  std::vector<gif::Rgb>& palette = p.table;
  if (palette.empty()) palette.push_back(0);
  p.localTable = true;
  p.bits = BitsFor(palette.size() + (transparency ? 1 : 0));
  p.transparent = transparency ? static_cast<int>(palette.size()) : -1;
  if (p.first && !m_planned) {
    std::sort(palette.begin(), palette.end());
    m_global = palette;
    m_globalBits = BitsFor(palette.size());
    p.localTable = false;
    p.bits = m_globalBits;
  } else if (exact && m_globalBits <= p.bits + 1) {
    UseGlobalTableIfItFits(p, transparency);
  }
}

void GifEncoder::UseGlobalTableIfItFits(Prepared& p, bool transparency) {
  // The global table serves when it holds every colour exactly and is not
  // much larger than a table of the frame's own; an entry the frame does
  // not use (or a spare slot) then stands for transparency.
  const std::vector<gif::Rgb>& palette = p.table;
  std::array<bool, 256> used{};
  for (const gif::Rgb colour : palette) {
    const auto at = std::lower_bound(m_global.begin(), m_global.end(), colour);
    if (at == m_global.end() || *at != colour) return;
    used[static_cast<size_t>(at - m_global.begin())] = true;
  }
  int globalTransparent = -1;
  if (transparency) {
    for (int j = 0; j < (1 << m_globalBits) && globalTransparent < 0; ++j) {
      if (!used[static_cast<size_t>(j)]) globalTransparent = j;
    }
    if (globalTransparent < 0) return;
  }
  p.table = m_global;
  p.localTable = false;
  p.bits = m_globalBits;
  p.transparent = globalTransparent;
}

void GifEncoder::UseGlobalTableIfCloseEnough(Prepared& p, const gif::Region& region,
                                             Scratch& scratch) {
  // Each pixel may move off its colour in the frame's own palette by its
  // budget, or by a level per channel where it has none (no gradient shows
  // that); what the global table takes of a budget is no longer the coder's
  // to spend. Writing no table of the frame's own saves 768 bytes at 256
  // colours, several per cent of a small changed rectangle.
  constexpr int kUnseenShift = 3;
  const size_t w = static_cast<size_t>(region.width);
  const size_t n = p.indices.size();
  const std::vector<gif::Rgb>& own = p.table;
  const uint8_t* coded = region.coded;
  scratch.globalMapper.SetPalette(m_global);  // kept from frame to frame: the same table
  // Room for the whole canvas, as the frame's own buffers have: these are
  // swapped with them.
  const size_t canvas = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  scratch.globalIndices.reserve(canvas);
  scratch.globalBudget.reserve(canvas);
  scratch.globalIndices.resize(n);
  scratch.globalBudget.resize(n);
  std::array<bool, 256> used{};
  for (int32_t y = 0; y < region.height; ++y) {
    const uint8_t* row = region.image->At(region.x, region.y + y);
    for (size_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      scratch.globalBudget[i] = 0;
      if (coded && !coded[i]) continue;
      const gif::Rgb colour = gif::PixelRgb(row + x * 4);
      const uint8_t index = scratch.globalMapper.Nearest(colour);
      const int extra =
          SquaredDistance(colour, m_global[index]) - SquaredDistance(colour, own[p.indices[i]]);
      const int allowed = p.budget[i] * p.budget[i];
      if (extra > std::max(allowed, kUnseenShift)) return;
      used[index] = true;
      scratch.globalIndices[i] = index;
      const int left = allowed - std::max(extra, 0);
      scratch.globalBudget[i] =
          left > 0 ? static_cast<uint8_t>(std::sqrt(static_cast<double>(left))) : uint8_t{0};
    }
  }
  int transparent = -1;
  for (int j = 0; j < (1 << m_globalBits) && transparent < 0; ++j) {
    if (static_cast<size_t>(j) >= m_global.size() || !used[static_cast<size_t>(j)]) transparent = j;
  }
  // With every entry in use the frame goes without transparency, when it
  // has no pixel that must stay transparent.
  if (transparent < 0 && coded) return;
  if (coded) {
    for (size_t i = 0; i < n; ++i) {
      if (!coded[i]) scratch.globalIndices[i] = static_cast<uint8_t>(transparent);
    }
  }
  std::swap(p.indices, scratch.globalIndices);
  std::swap(p.budget, scratch.globalBudget);
  p.table = m_global;
  p.localTable = false;
  p.bits = m_globalBits;
  p.transparent = transparent;
}

void GifEncoder::MapAndBudget(const gif::Region& region, bool exact, Prepared& p,
                              Scratch& scratch) {
  // Each pixel's index and budget depend on its own 8 x 8 block alone, so a
  // large frame is done in bands of whole blocks at once, each with a
  // mapper of its own (their caches are not shared); the result is the
  // same however many bands there are. Dither carries error from row to
  // row and stays on one thread.
  const size_t pixels = static_cast<size_t>(region.width) * static_cast<size_t>(region.height);
  const bool dither = m_options.dither && !exact;
  // No more bands than processors: each band's mapper learns its colours
  // afresh.
  const size_t bands = dither ? 1 : Bands(pixels);
  scratch.mapper.SetPalette(p.table);
  if (bands == 1) {
    gif::MapRegion(region, scratch.mapper, p.transparent, dither, p.indices);
    p.approximate = !exact && gif::LossBudget(region, m_options.quality, p.budget);
    return;
  }
  p.indices.resize(pixels);
  if (!exact) p.budget.resize(pixels);
  if (scratch.bandMappers.size() + 1 < bands) scratch.bandMappers.resize(bands - 1);
  for (size_t b = 1; b < bands; ++b) scratch.bandMappers[b - 1].SetPalette(p.table);
  std::array<char, kMaxBands> anyBudget{};
  InBands(scratch.bands, bands, region.height, gif::kLossBlock,
          [&](size_t b, int32_t begin, int32_t end) {
            gif::ColourMapper& mapper = b == 0 ? scratch.mapper : scratch.bandMappers[b - 1];
            gif::MapRows(region, mapper, p.transparent, begin, end, p.indices.data());
            if (!exact)
              anyBudget[b] =
                  gif::LossBudgetRows(region, m_options.quality, begin, end, p.budget.data());
          });
  p.approximate = !exact && std::find(anyBudget.begin(), anyBudget.end(), 1) != anyBudget.end();
}

bool GifEncoder::Prepare(platform::Image&& frame, int32_t delay, Prepared& p) {
  if (!Compare(frame, delay, p)) return false;
  if (!p.unchanged) Reduce(frame, p, m_scratch);
  return true;
}

bool GifEncoder::Compare(const platform::Image& frame, int32_t delay, Prepared& p) {
  if (m_prepareFailed) return false;
  if (frame.width != m_width || frame.height != m_height) {
    m_prepareFailed = true;
    return false;
  }
  p.first = m_prepared == 0;
  p.delay = delay;
  // Room for the whole canvas at once: rectangles that grow from frame to
  // frame then never move the buffers (memory first written costs more
  // than writing it again: 15-20 ms for a new 1920 x 1080 buffer of colours).
  const size_t canvas = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  p.coded.reserve(canvas);
  p.indices.reserve(canvas);
  p.budget.reserve(canvas);
  p.source.reserve(canvas);
  p.unchanged = false;
  p.someUnchanged = false;
  p.rect = {0, 0, m_width, m_height};
  ++m_prepared;
  if (p.first) {
    m_previous = frame;
    TrackInexact(frame, p);
    return true;
  }
  p.rect = ChangedRect(frame, p.someUnchanged, p.coded);
  if (p.rect.width == 0) {
    PrepareUnchanged(p);
    return true;
  }
  TrackInexact(frame, p);
  return true;
}

void GifEncoder::TrackInexact(const platform::Image& frame, Prepared& p) {
  if (m_inexact.empty()) m_inexact.assign(static_cast<size_t>(m_width) * m_height, 0);
  gif::Region region{&frame,       p.rect.x,      p.rect.y,
                     p.rect.width, p.rect.height, p.someUnchanged ? p.coded.data() : nullptr};
  // Later frames keep one slot for transparency: unchanged pixels, and
  // changed ones that look as before once reduced, need it.
  p.transparency = !p.first;
  p.exact = CollectFrameColours(frame, region, p.transparency, p.table);
  if (!p.exact) {
    // Reduced to a palette of its own, with loss: what it draws (its
    // changed pixels and the short unchanged stretches drawn with them) may
    // be shown off its colour.
    const uint8_t* flags = nullptr;
    if (p.someUnchanged) {
      m_compareFlags.assign(p.coded.begin(), p.coded.end());
      if (FillShortUnchanged(p.rect, m_compareFlags)) flags = m_compareFlags.data();
    }
    MarkInexact(p.rect, flags, true);
    return;
  }
  // Exact: the pixels it codes are shown as given from now on, and with
  // them those an earlier frame left inexact, when their colours fit too.
  if (m_inexactCount > 0 && !p.first) CoverInexact(frame, p, region);
  p.someUnchanged = region.coded != nullptr;
  MarkInexact(p.rect, region.coded, false);
}

void GifEncoder::CoverInexact(const platform::Image& frame, Prepared& p, gif::Region& region) {
  const Rect& r = p.rect;
  const Rect grown = Union(r, m_inexactBox);
  const size_t w = static_cast<size_t>(grown.width);
  m_compareFlags.resize(w * static_cast<size_t>(grown.height));
  bool anyUnchanged = false, anyAdded = false;
  for (int32_t y = grown.y; y < grown.y + grown.height; ++y) {
    const uint8_t* inexact = m_inexact.data() + static_cast<size_t>(y) * m_width;
    uint8_t* flag = m_compareFlags.data() + static_cast<size_t>(y - grown.y) * w;
    const bool rowInRect = y >= r.y && y < r.y + r.height;
    for (int32_t x = grown.x; x < grown.x + grown.width; ++x) {
      bool coded = rowInRect && x >= r.x && x < r.x + r.width;
      if (coded && region.coded)
        coded = region.coded[static_cast<size_t>(y - r.y) * r.width + (x - r.x)] != 0;
      const bool add = !coded && inexact[x] != 0;
      anyAdded |= add;
      coded |= add;
      anyUnchanged |= !coded;
      flag[x - grown.x] = coded;
    }
  }
  if (!anyAdded) return;  // the frame codes them all already
  gif::Region covering{&frame,      grown.x,      grown.y,
                       grown.width, grown.height, anyUnchanged ? m_compareFlags.data() : nullptr};
  bool transparency = true;
  if (!CollectFrameColours(frame, covering, transparency, m_compareColours)) return;
  p.rect = grown;
  p.coded.assign(m_compareFlags.begin(), m_compareFlags.end());
  covering.coded = covering.coded ? p.coded.data() : nullptr;
  region = covering;
  p.transparency = transparency;
  std::swap(p.table, m_compareColours);
}

void GifEncoder::MarkInexact(const Rect& rect, const uint8_t* flags, bool inexact) {
  if (!inexact && m_inexactCount == 0) return;
  const uint8_t mark = inexact ? 1 : 0;
  for (int32_t y = 0; y < rect.height; ++y) {
    uint8_t* row = m_inexact.data() + static_cast<size_t>(rect.y + y) * m_width + rect.x;
    const uint8_t* flag = flags ? flags + static_cast<size_t>(y) * rect.width : nullptr;
    for (int32_t x = 0; x < rect.width; ++x) {
      if ((flag && !flag[x]) || row[x] == mark) continue;
      row[x] = mark;
      if (inexact) {
        ++m_inexactCount;
      } else {
        --m_inexactCount;
      }
    }
  }
  if (m_inexactCount == 0) {
    m_inexactBox = {0, 0, 0, 0};
  } else if (inexact) {
    m_inexactBox = m_inexactBox.width == 0 ? rect : Union(m_inexactBox, rect);
  }
}

void GifEncoder::Reduce(const platform::Image& frame, Prepared& p, Scratch& scratch,
                        const std::function<void()>& tableChosen,
                        const std::function<void()>& awaitTable) {
  const Rect& rect = p.rect;
  gif::Region region{&frame,     rect.x,      rect.y,
                     rect.width, rect.height, p.someUnchanged ? p.coded.data() : nullptr};
  // Compare found the colours and whether they are exact.
  const bool transparency = p.transparency;
  const bool exact = p.exact;
  if (!exact) ReducePalette(p, region, transparency, scratch);
  if (!m_planned && !p.first && awaitTable) awaitTable();
  ChooseTable(p, exact, transparency);
  if (!m_planned && p.first && tableChosen) tableChosen();
  p.someUnchanged = region.coded != nullptr;
  MapAndBudget(region, exact, p, scratch);
  if (p.approximate) CopySource(region, p.source);
  if (!exact && (!p.first || m_planned) && !m_options.dither && m_options.quality < 100)
    UseGlobalTableIfCloseEnough(p, region, scratch);
  // Nothing is shown before the first frame: none of its pixels may be
  // left transparent.
  if (p.first) p.transparent = -1;
}

bool GifEncoder::Write(Prepared& p) {
  if (m_writeFailed) return false;
  Begin(p, m_coding);
  if (m_coding.pending) Code(p, m_coding, m_lzw);
  return Emit(m_coding);
}

void GifEncoder::Begin(Prepared& p, Coding& c) {
  c.out.clear();
  c.pending = false;
  if (p.first) {
    // The first frame covers the canvas and leaves no pixel transparent:
    // its own bands write every pixel of what is shown first.
    m_display.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
    WriteHeader(c.out, m_planned ? m_global : p.table, m_planned ? m_globalBits : p.bits);
  }
  ++m_written;
  if (p.unchanged) {
    p.bits = m_globalBits;
    c.useAlternates = false;
    AppendFrame(p, nullptr, c, m_lzw);
    return;
  }
  c.useAlternates = p.transparent >= 0;
  if (c.useAlternates) {
    c.alternates.reserve(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
    m_shown.Build(p.table);
    if (!p.approximate && p.someUnchanged && SmallEnoughToTry(p)) {
      WriteExactBestWay(p, c);
      UpdateDisplay(p);
      return;
    }
    PrepareChoices(p, kLongUnchanged, c.alternates);
  }
  if (!p.approximate) {
    // Whichever of its two choices the coder takes for a pixel, a frame
    // coded without approximation shows the same colours: what a viewer
    // shows moves on now, and the frame may be coded later, beside others.
    UpdateDisplay(p);
    c.pending = true;
    return;
  }
  const gif::LzwEncoder::Approximation approximation{
      p.table.data(),  static_cast<int>(p.table.size()),  p.budget.data(),
      p.source.data(), static_cast<size_t>(p.rect.width), p.transparent};
  AppendFrame(p, &approximation, c, m_lzw);
  UpdateDisplay(p);
}

void GifEncoder::Code(Prepared& p, Coding& c, gif::LzwEncoder& lzw) {
  AppendFrame(p, nullptr, c, lzw);
  c.pending = false;
}

bool GifEncoder::SmallEnoughToTry(const Prepared& p) const {
  const size_t canvas = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  return p.coded.size() * kTrialShareOf <= canvas;
}

void GifEncoder::WriteExactBestWay(Prepared& p, Coding& c) {
  // Which unchanged pixels are better left transparent depends on the
  // frame: where the text scrolls, drawing the short stretches again keeps
  // the strings of the picture; where a line is typed into a still screen,
  // transparency everywhere repeats from row to row. Whether the coder may
  // swap a pixel for its second choice pays on most frames, not on all: a
  // swap that lengthens one string can leave the next row's pattern
  // unmatched. Such a frame, exact and small, costs little to code: it is
  // coded each way and the smallest is kept.
  struct Way {
    size_t longUnchanged;
    bool alternates;
  };
  static constexpr Way kWays[] = {
      {kLongUnchanged, true}, {1, true}, {kLongUnchanged, false}, {1, false}};
  const size_t start = c.out.size();
  m_givenIndices.assign(p.indices.begin(), p.indices.end());
  size_t best = SIZE_MAX;
  for (const Way& way : kWays) {
    std::copy(m_givenIndices.begin(), m_givenIndices.end(), p.indices.begin());
    PrepareChoices(p, way.longUnchanged, c.alternates);
    c.useAlternates = way.alternates;
    AppendFrame(p, nullptr, c, m_lzw);
    if (c.out.size() - start < best) {
      best = c.out.size() - start;
      m_bestOut.assign(c.out.begin() + static_cast<std::ptrdiff_t>(start), c.out.end());
      m_bestIndices.assign(p.indices.begin(), p.indices.end());
    }
    c.out.resize(start);
  }
  c.out.insert(c.out.end(), m_bestOut.begin(), m_bestOut.end());
  std::copy(m_bestIndices.begin(), m_bestIndices.end(), p.indices.begin());
}

bool GifEncoder::AddFrame(platform::Image&& frame, int32_t delay) {
  return Prepare(std::move(frame), delay, m_current) && Write(m_current);
}

bool GifEncoder::Finish() {
  if (m_prepareFailed || m_writeFailed || m_written == 0) return false;
  m_coding.out.push_back(0x3B);
  return Emit(m_coding);
}

}  // namespace capture
