// The overlay's resources: the layout of dialog 129 and the arrow of cursor
// 136, drawn here from an outline so every size is equally sharp.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "app/res/resources.h"

namespace res {

namespace {

struct Vertex {
  double x, y;
};

// The arrow on a 32-pixel grid, its tip at the origin: the left edge, the
// notch, the tail and the right flank back to the tip.
constexpr std::array<Vertex, 7> kArrow{{
    {0, 0},
    {0, 17},
    {4, 13},
    {7, 20},
    {9.5, 19},
    {6.5, 12},
    {11.5, 12},
}};
// Where the tip lies in the 32-pixel picture: the left edge on a pixel
// boundary, so the outline is one crisp column, and the tip a little above
// the hot spot (2, 4), so the hot spot's pixel is the arrow's first one.
constexpr Vertex kTip{2.0, 3.0};
constexpr int kBaseSize = 32;

bool Inside(double x, double y, const std::array<Vertex, 7>& poly) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Vertex& a = poly[i];
    const Vertex& b = poly[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

double DistanceToEdges(double x, double y, const std::array<Vertex, 7>& poly) {
  double best = 1e9;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Vertex& a = poly[j];
    const Vertex& b = poly[i];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    best = std::min(best, std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)));
  }
  return best;
}

CursorImage Arrow(int n) {
  const double scale = static_cast<double>(n) / kBaseSize;
  std::array<Vertex, 7> poly{};
  for (size_t i = 0; i < kArrow.size(); ++i) {
    poly[i] = {(kTip.x + kArrow[i].x) * scale, (kTip.y + kArrow[i].y) * scale};
  }
  const double outline = scale;  // one pixel at 32, thicker in the larger pictures
  CursorImage c{
      platform::Image(n, n),
      {static_cast<int32_t>(std::lround(2 * scale)), static_cast<int32_t>(std::lround(4 * scale))}};
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double d = DistanceToEdges(px, py, poly);
      const double signedDistance = Inside(px, py, poly) ? -d : d;  // negative inside
      // Opaque inside the outline, a half-pixel soft edge outside it; white
      // once more than the outline's width inside.
      const double alpha = std::clamp(0.5 - signedDistance, 0.0, 1.0);
      const double white = std::clamp(-(signedDistance + outline) + 0.5, 0.0, 1.0);
      const auto v = static_cast<uint8_t>(std::lround(255 * white));
      c.image.SetPixel(x, y,
                       image::MakeArgb(v, v, v, static_cast<uint8_t>(std::lround(255 * alpha))));
    }
  }
  return c;
}

}  // namespace

const DialogTemplate& OverlayDialog() {
  static const DialogTemplate dialog{
      "", 0, 0, 169, 140, "MS Shell Dlg", 8, {{1001, "", 14, 20, 137, 93}}};
  return dialog;
}

std::vector<CursorImage> LoadCursor(unsigned id) {
  if (id != kIdCursorArrow) return {};
  std::vector<CursorImage> sizes;
  for (int n : {32, 48, 64, 96, 128}) sizes.push_back(Arrow(n));
  return sizes;
}

}  // namespace res
