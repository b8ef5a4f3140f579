#include "capture/gif/gif_plan.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace capture::gif {
namespace {

// Colours of `colours` (sorted) not in `have` (sorted).
size_t NewColours(const std::vector<Rgb>& colours, const std::vector<Rgb>& have) {
  size_t n = 0;
  auto h = have.begin();
  for (const Rgb c : colours) {
    h = std::lower_bound(h, have.end(), c);
    if (h == have.end() || *h != c) ++n;
  }
  return n;
}

}  // namespace

void RecordingPlanner::Add(platform::Image& frame, bool count) {
  const int32_t w = frame.width, h = frame.height;
  if (frame.IsEmpty()) return;
  // The pixels the encoder codes: all of the first frame, then those that
  // differ from the frame before (alpha is not part of a GIF).
  const bool first = m_previous.width != w || m_previous.height != h;
  int32_t top = 0, bottom = h;
  if (!first) {
    auto same = [&](int32_t y) { return !RowsDiffer(frame.Row(y), m_previous.Row(y), w); };
    while (top < h && same(top)) ++top;
    while (bottom > top && same(bottom - 1)) --bottom;
  }
  if (count && top < bottom) {
    Region region{&frame, 0, top, w, bottom - top, nullptr};
    uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(bottom - top);
    if (!first) {
      m_changed.resize(static_cast<size_t>(w) * static_cast<size_t>(bottom - top));
      uint8_t* flag = m_changed.data();
      pixels = 0;
      for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* a = frame.Row(y);
        const uint8_t* b = m_previous.Row(y);
        for (int32_t x = 0; x < w; ++x, a += 4, b += 4) {
          *flag = !SameColour(a, b);
          pixels += *flag++;
        }
      }
      region.coded = m_changed.data();
    }
    std::vector<Rgb> colours;
    if (CollectExactColours(region, 256, colours)) {
      std::sort(colours.begin(), colours.end());
      colours.shrink_to_fit();
      m_exactPixels += pixels;
      m_exact.push_back(std::move(colours));
    } else {
      m_manyPixels += pixels;
    }
  }
  std::swap(m_previous, frame);
}

void RecordingPlanner::Merge(RecordingPlanner&& later) {
  for (std::vector<Rgb>& colours : later.m_exact) m_exact.push_back(std::move(colours));
  m_exactPixels += later.m_exactPixels;
  m_manyPixels += later.m_manyPixels;
  later = RecordingPlanner();
}

size_t RecordingPlanner::HeldBytes() const {
  size_t bytes = m_previous.pixels.capacity() + m_changed.capacity() +
                 m_exact.capacity() * sizeof(std::vector<Rgb>);
  for (const std::vector<Rgb>& colours : m_exact) bytes += colours.capacity() * sizeof(Rgb);
  return bytes;
}

std::vector<Rgb> RecordingPlanner::GlobalTable() const {
  std::vector<Rgb> table;
  if (m_exact.empty() || m_manyPixels > m_exactPixels) return table;
  // As many frames as can share 256 colours: the first (usually the whole
  // canvas) first, then in rounds those that bring the fewest colours the
  // table lacks. A frame the table holds whole needs no table of its own.
  std::vector<bool> taken(m_exact.size(), false);
  auto take = [&](size_t i) {
    std::vector<Rgb> merged;
    std::set_union(table.begin(), table.end(), m_exact[i].begin(), m_exact[i].end(),
                   std::back_inserter(merged));
    if (merged.size() > 256) return false;  // tried again in a later round
    taken[i] = true;
    table = std::move(merged);
    return true;
  };
  take(0);
  for (bool added = true; added && table.size() < 256;) {
    added = false;
    std::vector<std::pair<size_t, size_t>> order;  // new colours, frame
    for (size_t i = 0; i < m_exact.size(); ++i) {
      if (!taken[i]) order.emplace_back(NewColours(m_exact[i], table), i);
    }
    std::sort(order.begin(), order.end());
    for (const auto& [fresh, i] : order) {
      if (table.size() + fresh > 256) break;
      added |= take(i);
    }
  }
  return table;
}

}  // namespace capture::gif
