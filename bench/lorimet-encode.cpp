// Encoding speed and size of our BMP, PNG and JPEG writers.
//
//   lorimet-encode [-n N] [--sweep] [-o OUT.png] [IMAGE]
//
// IMAGE is a BMP, PNG or JPEG file; without it a generated 1920 x 1080
// screen-like frame is used (window chrome in flat colours, lines of small
// anti-aliased glyphs, a photo-like area). Each format is encoded N times
// (default 10); the figures are milliseconds per encode (wall clock and
// processor time) and bytes.
// --sweep also tries PNG zlib levels, filters and strategies and both JPEG
// chroma layouts, which is how the encoders' settings were chosen. -o saves
// the frame that was measured, to look at it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
  Fill(img, 0, 0, 1920, 1080, 0x3A6EA5);        // desktop
  Fill(img, 0, 1040, 1920, 1080, 0x202020);     // task bar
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

const char* FilterName(int filters) {
  switch (filters) {
    case platform::codecs::kPngFilterNone: return "none";
    case platform::codecs::kPngFilterSub: return "sub";
    case platform::codecs::kPngFilterUp: return "up";
    case platform::codecs::kPngFilterPaeth: return "paeth";
    case platform::codecs::kPngFilterSub | platform::codecs::kPngFilterUp: return "sub+up";
    case platform::codecs::kPngFilterAll: return "all";
    default: return "?";
  }
}

const char* StrategyName(int strategy) {
  switch (strategy) {
    case platform::codecs::kPngStrategyDefault: return "default";
    case platform::codecs::kPngStrategyFiltered: return "filtered";
    case platform::codecs::kPngStrategyHuffmanOnly: return "huffman";
    case platform::codecs::kPngStrategyRle: return "rle";
    default: return "?";
  }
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

void Sweep(const Image& img, int runs) {
  namespace c = platform::codecs;
  std::printf("\nPNG settings (level filters strategy):\n");
  const int filters[] = {c::kPngFilterNone, c::kPngFilterSub, c::kPngFilterUp,
                         c::kPngFilterPaeth, c::kPngFilterSub | c::kPngFilterUp,
                         c::kPngFilterAll};
  const int strategies[] = {c::kPngStrategyDefault, c::kPngStrategyFiltered,
                            c::kPngStrategyRle};
  for (int level : {1, 2, 3, 4, 5, 6}) {
    for (int f : filters) {
      for (int s : strategies) {
        const c::PngSettings settings{level, f, s};
        char label[64];
        std::snprintf(label, sizeof label, "  png %d %-6s %-8s", level, FilterName(f),
                      StrategyName(s));
        Print(label, Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
                return c::EncodePngWith(img, settings, out, error);
              }));
      }
    }
  }
  std::printf("\nJPEG quality %d by chroma layout (PSNR of the decoded frame):\n",
              platform::kJpegQuality);
  for (bool sub : {false, true}) {
    Print(sub ? "  jpeg 4:2:0" : "  jpeg 4:4:4",
          Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
            return c::EncodeJpegWith(img, platform::kJpegQuality, sub, out, error);
          }));
    std::vector<uint8_t> file;
    std::string error;
    Image back;
    if (c::EncodeJpegWith(img, platform::kJpegQuality, sub, file, error) &&
        platform::DecodePngOrJpeg(file.data(), file.size(), back, error)) {
      std::printf("%-34s %9.2f dB\n", "", Psnr(img, back));
    }
  }
}

int Usage() {
  std::fprintf(stderr, "usage: lorimet-encode [-n N] [--sweep] [-o OUT.png] [IMAGE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  bool sweep = false;
  std::string path;
  std::string saveAs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      if (runs <= 0) return Usage();
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      saveAs = argv[++i];
    } else if (std::strcmp(argv[i], "--sweep") == 0) {
      sweep = true;
    } else if (argv[i][0] == '-' || !path.empty()) {
      return Usage();
    } else {
      path = argv[i];
    }
  }

  Image img;
  if (path.empty()) {
    img = ScreenLikeFrame();
    std::printf("generated screen-like frame %d x %d, %d runs each\n", img.width, img.height,
                runs);
  } else {
    std::string error;
    if (!capture::LoadImage(path, img, error)) {
      std::fprintf(stderr, "lorimet-encode: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s: %d x %d, %d runs each\n", path.c_str(), img.width, img.height, runs);
  }

  if (!saveAs.empty()) {
    std::string error;
    if (!capture::SaveImage(img, capture::ImageFormat::Png, saveAs, error)) {
      std::fprintf(stderr, "lorimet-encode: %s\n", error.c_str());
      return 1;
    }
  }
  Print("bmp (24-bit)", Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
          out = capture::EncodeBmp(img);
          error = "empty";
          return !out.empty();
        }));
  const platform::codecs::PngSettings png = platform::codecs::ChosenPngSettings();
  char label[64];
  std::snprintf(label, sizeof label, "png (level %d, %s, %s)", png.level, FilterName(png.filters),
                StrategyName(png.strategy));
  Print(label, Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
          return platform::EncodePng(img, out, error);
        }));
  Print("png (libpng defaults)", Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
          return platform::codecs::EncodePngWith(img, platform::codecs::PngSettings{}, out, error);
        }));
  std::snprintf(label, sizeof label, "jpeg (quality %d, 4:4:4)", platform::kJpegQuality);
  Print(label, Time(runs, [&](std::vector<uint8_t>& out, std::string& error) {
          return platform::EncodeJpeg(img, out, error);
        }));
  if (sweep) Sweep(img, runs);
  return 0;
}
