// Encoding speed and size of our BMP, PNG and JPEG writers.
//
//   lorimet-encode [-n N] [--sweep[=LEVEL-LEVEL]] [-o OUT.png] [IMAGE ...]
//
// Each IMAGE is a BMP, PNG or JPEG file (bench/make-screen-corpus.sh makes a
// corpus of screen pictures); without one a generated 1920 x 1080
// screen-like frame is used (window chrome in flat colours, lines of small
// anti-aliased glyphs, a photo-like area). Each format is encoded N times
// (default 10); the figures are milliseconds per encode (wall clock and
// processor time, all threads) and bytes, with PNG also relative to libpng
// at zlib level 6 (its defaults otherwise), the yardstick.
// --sweep tries libdeflate levels 1-9 (or those given) with every row filter on one thread
// and both JPEG chroma layouts, over all images: how the settings were
// chosen. -o saves the (first) frame measured, to look at it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "capture/image_io.h"
#include "platform/codecs/tuning.h"
#include "platform/platform.h"

namespace {

using platform::Image;

// Deterministic pseudo-random numbers, so every run sees the same frame.
struct Lcg {
  uint32_t state = 12345;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

void Fill(Image& img, int x0, int y0, int x1, int y1, uint32_t rgb) {
  for (int y = std::max(y0, 0); y < std::min(y1, img.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, img.width); ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = static_cast<uint8_t>(rgb);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb >> 16);
    }
  }
}

// Darkens a pixel towards `ink` by `cover` (0-255): an anti-aliased stroke edge.
void Ink(Image& img, int x, int y, uint32_t ink, int cover) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  uint8_t* p = img.At(x, y);
  for (int c = 0; c < 3; ++c) {
    const int v = static_cast<int>((ink >> (8 * c)) & 0xFF);
    p[c] = static_cast<uint8_t>((v * cover + p[c] * (255 - cover)) / 255);
  }
}

// A 7 x 11 glyph of random strokes with soft edges.
void Glyph(Image& img, int x, int y, uint32_t ink, Lcg& rng) {
  const int strokes = 2 + rng.Below(3);
  for (int s = 0; s < strokes; ++s) {
    if (rng.Below(2) == 0) {
      const int sx = x + rng.Below(6);
      const int from = y + rng.Below(5), to = y + 6 + rng.Below(5);
      for (int yy = from; yy < to; ++yy) {
        Ink(img, sx, yy, ink, 255);
        Ink(img, sx + 1, yy, ink, 90);
      }
    } else {
      const int sy = y + rng.Below(11);
      const int from = x + rng.Below(3), to = x + 4 + rng.Below(3);
      for (int xx = from; xx < to; ++xx) {
        Ink(img, xx, sy, ink, 255);
        Ink(img, xx, sy + 1, ink, 70);
      }
    }
  }
}

void TextBlock(Image& img, int x0, int y0, int x1, int y1, uint32_t ink, Lcg& rng) {
  for (int y = y0; y + 11 < y1; y += 18) {
    int x = x0;
    const int lineEnd = x1 - rng.Below((x1 - x0) / 3 + 1);
    while (x + 7 < lineEnd) {
      const int word = 2 + rng.Below(8);
      for (int i = 0; i < word && x + 7 < lineEnd; ++i, x += 8) Glyph(img, x, y, ink, rng);
      x += 6;
    }
  }
}

Image ScreenLikeFrame() {
  Image img(1920, 1080);
  Lcg rng;
  Fill(img, 0, 0, 1920, 1080, 0x3A6EA5);     // desktop
  Fill(img, 0, 1040, 1920, 1080, 0x202020);  // task bar
  for (int i = 0; i < 12; ++i) Fill(img, 8 + 48 * i, 1046, 40 + 48 * i, 1074, 0x5A5A5A);
  // An editor window: title bar, menu, side bar, text.
  Fill(img, 40, 30, 1240, 1000, 0xFFFFFF);
  Fill(img, 40, 30, 1240, 62, 0x2B579A);
  TextBlock(img, 52, 40, 600, 56, 0xFFFFFF, rng);
  Fill(img, 40, 62, 1240, 90, 0xF3F3F3);
  TextBlock(img, 52, 68, 900, 86, 0x000000, rng);
  Fill(img, 40, 90, 300, 1000, 0xEDEDED);
  TextBlock(img, 52, 100, 290, 990, 0x333333, rng);
  TextBlock(img, 320, 100, 1220, 990, 0x000000, rng);
  for (int i = 0; i < 10; ++i) TextBlock(img, 320, 100 + 86 * i, 700, 112 + 86 * i, 0xC00000, rng);
  // A browser window with a photo and some coloured UI.
  Fill(img, 1180, 120, 1900, 1020, 0xFAFAFA);
  Fill(img, 1180, 120, 1900, 150, 0xDEE1E6);
  TextBlock(img, 1190, 128, 1600, 146, 0x202124, rng);
  for (int y = 170; y < 560; ++y) {
    for (int x = 1200; x < 1880; ++x) {
      const double u = (x - 1200) / 680.0, v = (y - 170) / 390.0;
      const int noise = rng.Below(17) - 8;
      const int r = static_cast<int>(120 + 100 * std::sin(3 * u + v) + noise);
      const int g = static_cast<int>(140 + 80 * std::cos(2 * v - u) + noise);
      const int b = static_cast<int>(90 + 60 * u + 60 * v + noise);
      uint8_t* p = img.At(x, y);
      p[0] = static_cast<uint8_t>(std::clamp(b, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
    }
  }
  TextBlock(img, 1200, 580, 1880, 1000, 0x1A0DAB, rng);
  for (int i = 0; i < 4; ++i) Fill(img, 1200 + 170 * i, 960, 1350 + 170 * i, 995, 0x1A73E8);
  return img;
}

struct Result {
  double ms = 0;     // wall clock per encode
  double cpuMs = 0;  // processor time per encode: steadier on a busy machine
  size_t bytes = 0;
  bool ok = true;
  std::string error;
};

Result Time(int runs, const std::function<bool(std::vector<uint8_t>&, std::string&)>& encode) {
  Result r;
  std::vector<uint8_t> out;
  const std::clock_t cpuStart = std::clock();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs && r.ok; ++i) {
    // Give the memory back first: each encode then writes into memory it
    // has used before, as a sequence of captures does, instead of paying
    // for fresh pages each time.
    std::vector<uint8_t>().swap(out);
    r.ok = encode(out, r.error);
  }
  const auto end = std::chrono::steady_clock::now();
  r.cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC / runs;
  r.ms = std::chrono::duration<double, std::milli>(end - start).count() / runs;
  r.bytes = out.size();
  return r;
}

void Print(const char* label, const Result& r) {
  if (r.ok) {
    std::printf("%-34s %9.2f ms %9.2f ms cpu %11zu bytes\n", label, r.ms, r.cpuMs, r.bytes);
  } else {
    std::printf("%-34s failed: %s\n", label, r.error.c_str());
  }
}

const char* FilterName(platform::codecs::PngFilter filter) {
  static const char* const kNames[] = {"none", "sub", "up", "avg", "paeth", "adaptive", "screen"};
  return kNames[static_cast<int>(filter)];
}

// Peak signal-to-noise ratio over the colour bytes of two same-size images.
double Psnr(const Image& a, const Image& b) {
  double squares = 0;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        const double d = a.At(x, y)[ch] - b.At(x, y)[ch];
        squares += d * d;
      }
    }
  }
  const double mse = squares / (3.0 * a.width * a.height);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct Named {
  std::string name;
  Image image;
};

void Sweep(const std::vector<Named>& images, int runs, int firstLevel, int lastLevel) {
  namespace c = platform::codecs;
  // The yardstick for each image, once.
  std::vector<Result> base;
  for (const Named& n : images) {
    base.push_back(Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
      return c::EncodePngZlib(n.image, 6, out, error);
    }));
  }
  std::printf(
      "\nPNG, one thread, over %zu images: processor time and bytes relative to zlib\n"
      "level 6 (geometric mean over the images, the worst image's bytes, each image's)\n",
      images.size());
  for (const Named& n : images) std::printf("  %s", n.name.c_str());
  std::printf("\n");
  for (int level = firstLevel; level <= lastLevel; ++level) {
    for (int f = 0; f <= static_cast<int>(c::PngFilter::kScreen); ++f) {
      const c::PngSettings settings{level, static_cast<c::PngFilter>(f), 1};
      double logTime = 0, logBytes = 0, worst = 0;
      std::string each;  // bytes ratio of every image, in order
      for (size_t i = 0; i < images.size(); ++i) {
        const Result r = Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
          return c::EncodePngDeflate(images[i].image, settings, out, error);
        });
        const double bytes = static_cast<double>(r.bytes) / static_cast<double>(base[i].bytes);
        logTime += std::log(r.cpuMs / base[i].cpuMs);
        logBytes += std::log(bytes);
        worst = std::max(worst, bytes);
        char one[16];
        std::snprintf(one, sizeof one, " %.3f", bytes);
        each += one;
      }
      const double n = static_cast<double>(images.size());
      std::printf("  level %d %-8s  time x%.3f  bytes x%.3f  worst bytes x%.3f  each%s\n", level,
                  FilterName(settings.filter), std::exp(logTime / n), std::exp(logBytes / n), worst,
                  each.c_str());
      std::fflush(stdout);
    }
  }
  std::printf("\nJPEG quality %d by chroma layout (PSNR of the decoded frame):\n",
              platform::kJpegQuality);
  for (const Named& n : images) {
    for (bool sub : {false, true}) {
      char label[96];
      std::snprintf(label, sizeof label, "  %.20s %s", n.name.c_str(), sub ? "4:2:0" : "4:4:4");
      Print(label, Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
              return c::EncodeJpegWith(n.image, platform::kJpegQuality, sub, out, error);
            }));
      std::vector<uint8_t> file;
      std::string error;
      Image back;
      if (c::EncodeJpegWith(n.image, platform::kJpegQuality, sub, file, error) &&
          platform::DecodePngOrJpeg(file.data(), file.size(), back, error)) {
        std::printf("%-34s %9.2f dB\n", "", Psnr(n.image, back));
      }
    }
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: lorimet-encode [-n N] [--sweep[=LEVEL-LEVEL]] [-o OUT.png] [IMAGE ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  bool sweep = false;
  int firstLevel = 1, lastLevel = 9;
  std::vector<std::string> paths;
  std::string saveAs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      if (runs <= 0) return Usage();
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      saveAs = argv[++i];
    } else if (std::strcmp(argv[i], "--sweep") == 0) {
      sweep = true;
    } else if (std::sscanf(argv[i], "--sweep=%d-%d", &firstLevel, &lastLevel) == 2) {
      sweep = firstLevel >= 1 && lastLevel <= 12 && firstLevel <= lastLevel;
      if (!sweep) return Usage();
    } else if (argv[i][0] == '-') {
      return Usage();
    } else {
      paths.push_back(argv[i]);
    }
  }

  std::vector<Named> images;
  if (paths.empty()) {
    images.push_back({"generated", ScreenLikeFrame()});
  }
  for (const std::string& path : paths) {
    Named n{std::filesystem::path(path).stem().string(), Image()};
    std::string error;
    if (!capture::LoadImage(path, n.image, error)) {
      std::fprintf(stderr, "lorimet-encode: %s\n", error.c_str());
      return 1;
    }
    images.push_back(std::move(n));
  }
  if (!saveAs.empty()) {
    std::string error;
    if (!capture::SaveImage(images[0].image, capture::ImageFormat::Png, saveAs, error)) {
      std::fprintf(stderr, "lorimet-encode: %s\n", error.c_str());
      return 1;
    }
  }

  const platform::codecs::PngSettings png = platform::codecs::ChosenPngSettings();
  double ourCpu = 0, baseCpu = 0, ourBytes = 0, baseBytes = 0;
  for (const Named& n : images) {
    const Image& img = n.image;
    std::printf("%s: %d x %d, %d runs each\n", n.name.c_str(), img.width, img.height, runs);
    Print("  bmp (24-bit)", Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
            out = capture::EncodeBmp(img);
            error = "empty";
            return !out.empty();
          }));
    char label[64];
    std::snprintf(label, sizeof label, "  png (level %d, %s, %d band%s)", png.level,
                  FilterName(png.filter), platform::codecs::PngBandCount(img, png),
                  platform::codecs::PngBandCount(img, png) == 1 ? "" : "s");
    // Every run is a frame unlike the one before: a sequence of the same
    // frame would keep all of its bands.
    platform::EncoderMemory memory;
    const Result ours = Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
      memory.ForgetFrames();
      return platform::EncodePng(img, out, error, &memory);
    });
    Print(label, ours);
    if (platform::codecs::PngBandCount(img, png) > 1) {
      platform::codecs::PngSettings one = png;
      one.threads = 1;
      one.reuse = false;
      Print("  png (the same in one band)",
            Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
              return platform::codecs::EncodePngDeflate(img, one, out, error);
            }));
    }
    const Result base = Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
      return platform::codecs::EncodePngZlib(img, 6, out, error);
    });
    Print("  png (libpng, zlib level 6)", base);
    if (ours.ok && base.ok) {
      std::printf("  png ours / zlib 6: cpu x%.3f  wall x%.3f  bytes x%.3f\n",
                  ours.cpuMs / base.cpuMs, ours.ms / base.ms,
                  static_cast<double>(ours.bytes) / static_cast<double>(base.bytes));
      ourCpu += ours.cpuMs;
      baseCpu += base.cpuMs;
      ourBytes += static_cast<double>(ours.bytes);
      baseBytes += static_cast<double>(base.bytes);
    }
    const int32_t jpegRows = platform::codecs::JpegBandRows(img);
    std::snprintf(label, sizeof label, "  jpeg (quality %d, 4:4:4, %d bands)",
                  platform::kJpegQuality,
                  jpegRows == 0 ? 1 : (img.height + jpegRows - 1) / jpegRows);
    Print(label, Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
            memory.ForgetFrames();  // as for PNG: a new frame each run
            return platform::EncodeJpeg(img, out, error, &memory);
          }));
    Print("  jpeg (bands, nothing kept)",
          Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
            return platform::codecs::EncodeJpegBanded(img, platform::kJpegQuality, out, error);
          }));
    Print("  jpeg (the same in one piece)",
          Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
            return platform::codecs::EncodeJpegWith(img, platform::kJpegQuality, false, out, error);
          }));
  }
  if (images.size() > 1 && baseCpu > 0) {
    std::printf("all images, png ours / zlib 6: cpu x%.3f (%.1fx faster)  bytes x%.3f\n",
                ourCpu / baseCpu, baseCpu / ourCpu, ourBytes / baseBytes);
  }
  if (sweep) Sweep(images, runs, firstLevel, lastLevel);
  return 0;
}
