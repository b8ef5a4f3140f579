/*
 * Computes the button faces and the icon pixel by pixel and holds the main dialog's layout and
 * menu as tables. Lattice feeds ValueNoise, which Clouds sums into the texture that SelectedFace
 * tints; the icon is painted in layers instead, later ones overwriting earlier. Pictures are drawn
 * anew on each call and returned by value, while the two tables are built on first use and then
 * shared by reference. No call depends on an earlier one.
 */
#include "app/res/resources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace res {

namespace {

void Put(platform::Image& img, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  img.SetPixel(x, y, image::MakeArgb(r, g, b, a));
}

// Deterministic lattice noise: the same picture on every run and platform.
double Lattice(int x, int y, uint32_t seed) {
  // Unsigned arithmetic wraps, so negative or large coordinates are well defined here.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               seed * 2246822519u;
  // The shifts fold high bits into the low ones, because the result is taken from the low 16 bits
  // alone.
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return static_cast<double>(h & 0xFFFF) / 65535.0;
}

// Maps 0 to 0 and 1 to 1 with zero slope at both ends, so neighbouring noise cells join without a
// crease; 0.25 becomes 0.15625.
double Smooth(double t) { return t * t * (3 - 2 * t); }

double ValueNoise(double x, double y, uint32_t seed) {
  // Floor, not a plain cast, keeps the fraction within 0 to 1 for negative coordinates too.
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const double fx = Smooth(x - x0);
  const double fy = Smooth(y - y0);
  const double a = Lattice(x0, y0, seed) + (Lattice(x0 + 1, y0, seed) - Lattice(x0, y0, seed)) * fx;
  const double b =
      Lattice(x0, y0 + 1, seed) + (Lattice(x0 + 1, y0 + 1, seed) - Lattice(x0, y0 + 1, seed)) * fx;
  return a + (b - a) * fy;
}

// Several octaves: soft clouds with fine grain, like a photographed sky or paper.
double Clouds(double x, double y, uint32_t seed) {
  double sum = 0, amplitude = 0.55, total = 0, frequency = 1.0 / 24;
  for (int octave = 0; octave < 5; ++octave) {
    // Each octave has its own seed, so the layers don't repeat one lattice at different scales.
    sum +=
        ValueNoise(x * frequency, y * frequency, seed + static_cast<uint32_t>(octave)) * amplitude;
    total += amplitude;
    amplitude *= 0.5;
    frequency *= 2;
  }
  // The weights add up to about 1.066, so dividing by them keeps the result within 0 to 1.
  return sum / total;
}

platform::Image PlainFace() {
  platform::Image img(34, 21);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) Put(img, x, y, 235, 235, 235);
  }
  return img;
}

// A pale, light texture: a sky-blue to warm-cream wash with soft clouds and
// a little grain, bright enough for black captions on top.
platform::Image SelectedFace() {
  platform::Image img(158, 53);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const double c = Clouds(x, y, 7);
      const double grain = (Lattice(x, y, 99) - 0.5) * 0.06;
      const double t = static_cast<double>(x) / (img.width - 1);
      // Wash from pale blue (left) to pale cream (right), lightened by the clouds.
      const double r = 196 + 40 * t;
      const double g = 220 + 12 * t;
      const double b = 242 - 30 * t;
      // With the noise in 0 to 1 and the grain within 0.03 either way, this stays at 0.52 or more.
      // The mix below therefore only moves a colour towards white, at most halfway: red 196 at
      // full light gives 225.
      const double light = std::clamp(0.55 + 0.45 * c + grain, 0.0, 1.0);
      auto mix = [&](double v) {
        return static_cast<uint8_t>(std::clamp(v + (255 - v) * (light - 0.5), 0.0, 255.0));
      };
      Put(img, x, y, mix(r), mix(g), mix(b));
    }
  }
  return img;
}

}  // namespace

// A rounded teal tile with a white selection frame and its corner handles.
platform::Image IconPicture(int n) {
  platform::Image img(n, n);
  const double radius = n * 0.18;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Distance outside the rounded square, for a soft edge.
      const double cx = std::clamp(x + 0.5, radius, n - radius);
      const double cy = std::clamp(y + 0.5, radius, n - radius);
      // Measured from the pixel's centre to the nearest point of the inner square, less the
      // radius: negative inside the tile, positive outside.
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius;
      // Fades over one pixel across the outline. At size 16 the corner pixel has d of about 0.486,
      // hence alpha 3 of 255.
      const double alpha = std::clamp(0.5 - d, 0.0, 1.0);
      Put(img, x, y, 10, 100, 130, static_cast<uint8_t>(alpha * 255));
    }
  }
  const int m = std::max(2, n / 5);   // margin of the frame
  const int t = std::max(1, n / 16);  // its line width
  const int h = std::max(2, n / 8);   // handle size
  for (int y = m; y < n - m; ++y) {
    for (int x = m; x < n - m; ++x) {
      const bool edge = x < m + t || x >= n - m - t || y < m + t || y >= n - m - t;
      if (edge) Put(img, x, y, 255, 255, 255);
    }
  }
  for (int corner = 0; corner < 4; ++corner) {
    // Bit 0 picks the right side and bit 1 the bottom. A handle starts h / 2 before the frame's
    // outermost pixel: at size 32 that is 4 on the left and 23 on the right.
    const int x0 = (corner & 1) ? n - m - h / 2 - 1 : m - h / 2;
    const int y0 = (corner & 2) ? n - m - h / 2 - 1 : m - h / 2;
    // Clipped because at tiny sizes a handle can start outside the picture, at -2 for size 2.
    for (int y = std::max(0, y0); y < std::min(n, y0 + h); ++y) {
      for (int x = std::max(0, x0); x < std::min(n, x0 + h); ++x) Put(img, x, y, 255, 214, 64);
    }
  }
  return img;
}

// OnInitDialog uses ButtonMember's result for each control directly, so an id added here also
// needs a button command row.
const DialogTemplate& MainDialog() {
  static const DialogTemplate dialog{"lorimet",
                                     0,
                                     0,
                                     181,
                                     80,
                                     "MS Shell Dlg",
                                     9,
                                     {
                                         {1000, "一张bmp", 8, 4, 50, 14},
                                         {1001, "一张png", 64, 4, 50, 14},
                                         {1002, "一张jpg", 121, 4, 50, 14},
                                         {1003, "连续bmp", 8, 24, 50, 14},
                                         {1004, "连续png", 64, 24, 50, 14},
                                         {1005, "连续jpg", 121, 24, 50, 14},
                                         {1006, "连续gif1", 8, 44, 50, 14},
                                         {1007, "特殊截屏gif", 89, 17, 50, 14},
                                         {1010, "连续gif2", 64, 44, 50, 14},
                                         {1011, "连续gif3", 121, 44, 50, 14},
                                     }};
  return dialog;
}

// Item ids arrive in CTrovikDlg::OnCommand, where an id without a case does nothing.
const std::vector<MenuPopup>& MainMenu() {
  static const std::vector<MenuPopup> menu{
      {"功能", {{kCmdStopOrGenerate, "停止或生成"}, {kCmdSpecialGif, "删图后生成gif4"}}},
      {"帮助", {{kCmdAbout, "关于"}, {kCmdUsage, "使用说明"}}},
  };
  return menu;
}

platform::Image LoadBitmap(unsigned id) {
  if (id == kIdBitmapPlain) return PlainFace();
  if (id == kIdBitmapSelected) return SelectedFace();
  return {};
}

std::vector<platform::Image> LoadIcon(unsigned id) {
  if (id != kIdIcon) return {};
  return {IconPicture(16), IconPicture(32), IconPicture(48)};
}

}  // namespace res
