// Helpers of the GIF tests: a scratch folder, test pictures, and the
// comparison of decoded frames with their sources.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "platform/types.h"
#include "tests/support/pixels.h"

namespace giftest {

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("lorimet-gif-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }
  size_t Entries() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path_)) ++n;
    return n;
  }

 private:
  std::filesystem::path path_;
};

inline void SetPixel(platform::Image& img, int x, int y, uint32_t rgb) {
  img.SetPixel(x, y, image::Opaque(rgb));
}

inline void Fill(platform::Image& img, int x0, int y0, int w, int h, uint32_t rgb) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) SetPixel(img, x, y, rgb);
}

// A screen-like picture of at most `colours` colours: a flat background,
// bars and scattered "glyph" pixels, different for every seed.
inline platform::Image ScreenPicture(int w, int h, int colours, unsigned seed) {
  platform::Image img(w, h);
  std::mt19937 rng(seed);
  auto colour = [&](int i) { return static_cast<uint32_t>(i * 0x0F1E2D + 0x102030) & 0xFFFFFF; };
  Fill(img, 0, 0, w, h, colour(0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (rng() % 5 == 0) SetPixel(img, x, y, colour(static_cast<int>(rng() % colours)));
  return img;
}

// A photo-like picture with far more than 256 colours: smooth gradients
// with noise of +-`noise`.
inline platform::Image PhotoPicture(int w, int h, unsigned seed, int noise = 3) {
  platform::Image img(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int n = static_cast<int>(rng() % static_cast<unsigned>(2 * noise + 1)) - noise;
      const int r = std::clamp(x * 255 / std::max(w - 1, 1) + n, 0, 255);
      const int g = std::clamp(y * 255 / std::max(h - 1, 1) + n, 0, 255);
      const int b = std::clamp(128 + (x - y) / 2 + n, 0, 255);
      SetPixel(img, x, y, static_cast<uint32_t>(r << 16 | g << 8 | b));
    }
  return img;
}

// Peak signal-to-noise ratio over the colour channels; 99 for equal images.
inline double Psnr(const platform::Image& a, const platform::Image& b) {
  double sum = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = a.At(x, y)[c] - b.At(x, y)[c];
        sum += d * d;
      }
  if (sum == 0) return 99;
  const double mse = sum / (3.0 * a.width * a.height);
  return 10 * std::log10(255.0 * 255.0 / mse);
}

// First pixel whose colour differs, or an empty string when all are equal.
inline std::string FirstDifference(const platform::Image& got, const platform::Image& want) {
  return testsupport::PixelDifference(got, want, 3);
}

}  // namespace giftest
