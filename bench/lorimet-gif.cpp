// Makes an animated GIF with our encoder and prints what it cost.
//
//   lorimet-gif [OPTIONS] -o OUT.gif FRAME...
//   lorimet-gif [OPTIONS] -o OUT.gif --dir FOLDER
//   lorimet-gif [OPTIONS] -o OUT.gif --synthetic N [--keep]
//
// OPTIONS: --delay-ms N, --width W --height H, --quality Q, --one-pass.
//
// FRAME files are BMP, PNG or JPEG; --dir takes a folder's image files in
// name order. --synthetic first writes N screen-like BMP frames (a document
// scrolling in an editor window, with text, flat UI colours and photos) to a
// temporary folder, by default 800 x 600, and removes them afterwards unless
// --keep is given. The frame size defaults to the first frame's; the delay to
// 200 ms; the quality (1 to 100: how much colour error may be traded for
// bytes, 100 none) to the one the tool records with. Frames given as files
// (or a folder) are read twice, as the tool reads the frames of its GIFs: a
// first pass finds a global colour table for the whole recording; synthetic
// frames, and files with --one-pass, are encoded as they come. Printed: frames,
// size, elapsed milliseconds of the GIF (loading the frames included),
// output bytes and the peak resident memory of the GIF step (VmHWM, reset
// after the synthetic frames are written, where Linux allows).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/gif/gif_encoder.h"
#include "capture/gif_writer.h"
#include "capture/image_io.h"

namespace {

using platform::Image;

// Deterministic hash noise, so a document pixel looks the same in every frame.
uint32_t Hash(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// The size a PNG or BMP file gives in its header, without decoding the
// picture (decoding the first frame twice would count against the GIF).
bool HeaderSize(const std::string& path, int& width, int& height) {
  uint8_t b[26] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return false;
  auto be32 = [&](int at) {
    return static_cast<int64_t>(uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 |
                                uint32_t{b[at + 2]} << 8 | b[at + 3]);
  };
  auto le32 = [&](int at) {
    return static_cast<int64_t>(static_cast<int32_t>(uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 |
                                                     uint32_t{b[at + 2]} << 16 |
                                                     uint32_t{b[at + 3]} << 24));
  };
  int64_t w = 0, h = 0;
  if (std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
    w = be32(16);
    h = be32(20);
  } else if (b[0] == 'B' && b[1] == 'M') {
    w = le32(18);
    h = std::abs(le32(22));
  }
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

struct Clip {
  int x0, y0, x1, y1;
};

void Fill(Image& img, const Clip& clip, int x0, int y0, int x1, int y1, uint32_t rgb) {
  for (int y = std::max(y0, clip.y0); y < std::min(y1, clip.y1); ++y)
    for (int x = std::max(x0, clip.x0); x < std::min(x1, clip.x1); ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = static_cast<uint8_t>(rgb);
      p[1] = static_cast<uint8_t>(rgb >> 8);
      p[2] = static_cast<uint8_t>(rgb >> 16);
    }
}

// Moves a pixel towards `ink` by `cover` (0-255): an anti-aliased stroke.
void Ink(Image& img, const Clip& clip, int x, int y, uint32_t ink, int cover) {
  if (x < clip.x0 || y < clip.y0 || x >= clip.x1 || y >= clip.y1) return;
  uint8_t* p = img.At(x, y);
  for (int c = 0; c < 3; ++c) {
    const int v = static_cast<int>((ink >> (8 * c)) & 0xFF);
    p[c] = static_cast<uint8_t>((v * cover + p[c] * (255 - cover)) / 255);
  }
}

// One line of glyph-like strokes; the words depend on `seed` alone.
void TextLine(Image& img, const Clip& clip, int x0, int x1, int y, uint32_t ink, uint32_t seed) {
  int x = x0;
  uint32_t n = 0;
  const int end = x1 - static_cast<int>(Hash(seed, 999) % static_cast<uint32_t>((x1 - x0) / 3 + 1));
  while (x + 7 < end) {
    const int word = 2 + static_cast<int>(Hash(seed, n++) % 8);
    for (int i = 0; i < word && x + 7 < end; ++i, x += 8) {
      const uint32_t g = Hash(seed, n++);
      for (int s = 0; s < 2 + static_cast<int>(g % 3); ++s) {
        const uint32_t r = Hash(g, static_cast<uint32_t>(s));
        if (r & 1) {
          const int sx = x + static_cast<int>(r >> 1 & 7) % 6;
          for (int yy = y + static_cast<int>(r >> 4 & 3); yy < y + 7 + static_cast<int>(r >> 6 & 3);
               ++yy) {
            Ink(img, clip, sx, yy, ink, 255);
            Ink(img, clip, sx + 1, yy, ink, 90);
          }
        } else {
          const int sy = y + static_cast<int>(r >> 1 & 15) % 11;
          for (int xx = x + static_cast<int>(r >> 5 & 3); xx < x + 4 + static_cast<int>(r >> 7 & 3);
               ++xx) {
            Ink(img, clip, xx, sy, ink, 255);
            Ink(img, clip, xx, sy + 1, ink, 70);
          }
        }
      }
    }
    x += 6;
  }
}

// A screen of `w` x `h`: desktop, task bar with a clock, and an editor window
// whose document is scrolled down by `scroll` pixels. The document has
// paragraphs, red headings and, every 48 lines, a photo 14 lines high.
Image ScreenFrame(int w, int h, int scroll, int index) {
  Image img(w, h);
  const Clip all{0, 0, w, h};
  Fill(img, all, 0, 0, w, h, 0x3A6EA5);
  const int bar = std::max(h / 27, 12);
  Fill(img, all, 0, h - bar, w, h, 0x202020);
  for (int i = 0; 48 * i + 40 < w / 2; ++i)
    Fill(img, all, 8 + 48 * i, h - bar + 4, 40 + 48 * i, h - 4, 0x5A5A5A);
  TextLine(img, all, w - 90, w - 10, h - bar + 2, 0xFFFFFF,
           7000u + static_cast<uint32_t>(index / 5));

  const int wx0 = w / 40, wx1 = w - w / 40, wy0 = h / 36, wy1 = h - bar - h / 36;
  Fill(img, all, wx0, wy0, wx1, wy1, 0xFFFFFF);
  Fill(img, all, wx0, wy0, wx1, wy0 + 30, 0x2B579A);
  TextLine(img, {wx0, wy0, wx1, wy0 + 30}, wx0 + 12, wx0 + (wx1 - wx0) / 2, wy0 + 10, 0xFFFFFF, 1);
  Fill(img, all, wx0, wy0 + 30, wx1, wy0 + 56, 0xF3F3F3);
  TextLine(img, {wx0, wy0 + 30, wx1, wy0 + 56}, wx0 + 12, wx1 - 200, wy0 + 36, 0x000000, 2);
  const int side = std::min(240, (wx1 - wx0) / 5);
  Fill(img, all, wx0, wy0 + 56, wx0 + side, wy1, 0xEDEDED);
  const Clip sideClip{wx0, wy0 + 56, wx0 + side, wy1};
  for (int y = wy0 + 66, j = 0; y < wy1; y += 18, ++j)
    TextLine(img, sideClip, wx0 + 10, wx0 + side - 10, y, 0x333333,
             500u + static_cast<uint32_t>(j));
  // Scroll bar thumb follows the document.
  const Clip doc{wx0 + side + 1, wy0 + 56, wx1 - 14, wy1};
  Fill(img, all, wx1 - 14, wy0 + 56, wx1, wy1, 0xF0F0F0);
  const int thumb = wy0 + 56 + (scroll / 8) % std::max(wy1 - wy0 - 120, 1);
  Fill(img, all, wx1 - 12, thumb, wx1 - 2, thumb + 60, 0xA0A0A0);

  constexpr int kPitch = 18;
  const int firstLine = scroll / kPitch;
  for (int line = firstLine; (line - firstLine) * kPitch < doc.y1 - doc.y0 + 2 * kPitch; ++line) {
    const int y = doc.y0 + 10 + line * kPitch - scroll;
    const int inFigure = line % 48;
    if (inFigure < 14) {
      if (inFigure != 0) continue;
      // A photo: smooth shapes with sensor noise, fixed to the document.
      const int fx0 = doc.x0 + 20, fx1 = std::min(doc.x1 - 20, fx0 + 640), fy0 = y,
                fy1 = y + 14 * kPitch - 6;
      for (int py = std::max(fy0, doc.y0); py < std::min(fy1, doc.y1); ++py)
        for (int px = fx0; px < fx1; ++px) {
          const double u = (px - fx0) / 640.0, v = (py - fy0) / 246.0;
          const int docY = py + scroll;
          const int noise =
              static_cast<int>(Hash(static_cast<uint32_t>(px), static_cast<uint32_t>(docY)) % 17) -
              8;
          const int r = static_cast<int>(120 + 100 * std::sin(3 * u + v + line) + noise);
          const int g = static_cast<int>(140 + 80 * std::cos(2 * v - u) + noise);
          const int b = static_cast<int>(90 + 60 * u + 60 * v + noise);
          uint8_t* p = img.At(px, py);
          p[0] = static_cast<uint8_t>(std::clamp(b, 0, 255));
          p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
          p[2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
        }
      continue;
    }
    if (line % 9 == 0) continue;  // paragraph break
    const uint32_t ink = line % 48 == 15 ? 0xC00000 : 0x000000;
    TextLine(img, doc, doc.x0 + 20, doc.x1 - 20, y, ink, 10000u + static_cast<uint32_t>(line));
  }
  return img;
}

long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

void ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  if (clear) clear << "5";
}

int Usage() {
  std::fprintf(stderr,
               "usage: lorimet-gif [--delay-ms N] [--width W --height H] [--quality Q] [--one-pass] "
               "-o OUT.gif (FRAME... | --dir FOLDER | --synthetic N [--keep])\n"
               "  --quality Q  1 to 100, how much colour error may be traded for bytes "
               "(100: none; default %d, the tool's)\n"
               "  --one-pass   encode the files as they come, without a first pass for "
               "the global colour table\n",
               capture::kDefaultGifQuality);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int delayMs = 200, width = 0, height = 0, synthetic = 0;
  int quality = capture::kDefaultGifQuality;
  bool keep = false, onePass = false;
  std::string out, dir;
  std::vector<std::string> frames;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--delay-ms" || a == "--width" || a == "--height" || a == "--synthetic" || a == "-o" ||
        a == "--dir" || a == "--quality") {
      const char* v = value();
      if (!v) return Usage();
      if (a == "--delay-ms") delayMs = std::atoi(v);
      else if (a == "--width") width = std::atoi(v);
      else if (a == "--height") height = std::atoi(v);
      else if (a == "--synthetic") synthetic = std::atoi(v);
      else if (a == "--quality") quality = std::atoi(v);
      else if (a == "-o") out = v;
      else dir = v;
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--one-pass") {
      onePass = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      frames.push_back(a);
    }
  }
  if (out.empty() || quality < 1 || quality > 100) return Usage();

  std::filesystem::path made;
  if (synthetic > 0) {
    const int w = width > 0 ? width : 800, h = height > 0 ? height : 600;
    made = std::filesystem::temp_directory_path() /
           ("lorimet-gif-frames-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(made);
    for (int i = 0; i < synthetic; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%05d.bmp", i);
      const std::string path = (made / name).string();
      std::string error;
      // Scrolls 3 lines at a time, and rests every fourth frame.
      const int scroll = (i - i / 4) * 54;
      if (!capture::SaveImage(ScreenFrame(w, h, scroll, i), capture::ImageFormat::Bmp, path,
                              error)) {
        std::fprintf(stderr, "lorimet-gif: %s\n", error.c_str());
        return 1;
      }
      frames.push_back(path);
    }
    std::printf("wrote %d frames of %dx%d to %s\n", synthetic, w, h, made.string().c_str());
  }
  if (!dir.empty()) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file()) found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    frames.insert(frames.end(), found.begin(), found.end());
  }
  if (frames.empty()) return Usage();

  if ((width <= 0 || height <= 0) && !HeaderSize(frames[0], width, height)) {
    Image first;
    std::string error;
    if (!capture::LoadImage(frames[0], first, error)) {
      std::fprintf(stderr, "lorimet-gif: %s: %s\n", frames[0].c_str(), error.c_str());
      return 1;
    }
    width = first.width;
    height = first.height;
  }

  ResetPeakRss();
  const auto start = std::chrono::steady_clock::now();
  CGifWriter gif;
  gif.StartEncoder(out);
  gif.SetCanvasSize(width, height);
  gif.SetFrameDelayMs(delayMs);
  gif.SetQuality(quality);
  if (synthetic == 0 && !onePass) gif.PlanFrames(frames);
  for (const std::string& f : frames) gif.AddFrame(f);
  const bool ok = gif.FinishEncoder();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long peak = PeakRssKb();

  if (!made.empty() && !keep) {
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
  }
  if (!ok) {
    std::fprintf(stderr, "lorimet-gif: could not write %s\n", out.c_str());
    return 1;
  }
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(out, ec);
  std::printf("frames %zu  size %dx%d  ms %.1f  bytes %llu  peak_rss_kb %ld\n", frames.size(),
              width, height, ms, static_cast<unsigned long long>(bytes), peak);
  return 0;
}
