// Reads a screenshot or an output image and answers one question about its
// pixels, or writes the test picture, for the GUI test scripts:
//   gui_probe pixel FILE X Y                      prints "R G B"
//   gui_probe count FILE X0 Y0 X1 Y1 R G B [TOL]  pixels of that colour in the rectangle
//   gui_probe dark  FILE X0 Y0 X1 Y1              pixels darker than 100 in every channel
//   gui_probe bands FILE X0 Y0 X1 Y1              runs of rows holding dark pixels (text lines)
//   gui_probe size  FILE                          prints "W H"
//   gui_probe gif   FILE                          decodes a GIF (giflib): prints "W H FRAMES"
//   gui_probe diff  FILE REF X Y [TOL]            compares FILE with REF's block of FILE's size
//                                                 at (X, Y): prints the pixels off by more than
//                                                 TOL in a channel, and the mean channel error x
//                                                 100
//   gui_probe pattern FILE W H                    writes the test picture (PNG): tiles of distinct
//                                                 colours, every pixel of a tile different
// Rectangles are left, top, right, bottom with right and bottom exclusive.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/image_io.h"
#include "tests/support/gif_reader.h"

namespace {

bool Dark(const uint8_t* p) { return p[0] < 100 && p[1] < 100 && p[2] < 100; }

int Usage() {
  std::fprintf(stderr, "usage: gui_probe pixel|count|dark|bands|size|diff|pattern FILE ...\n");
  return 2;
}

// The test picture: 24-pixel tiles of colours that differ from tile to tile,
// with a ramp inside each tile, so a block taken one pixel off never matches.
platform::Image Pattern(int w, int h) {
  platform::Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned tile =
          static_cast<unsigned>(x / 24) * 7919u + static_cast<unsigned>(y / 24) * 104729u;
      const unsigned hash = (tile * 2654435761u) >> 8;
      uint8_t* p = img.At(x, y);
      p[0] = static_cast<uint8_t>((hash & 0x7F) + (x % 24) * 2);
      p[1] = static_cast<uint8_t>(((hash >> 8) & 0x7F) + (y % 24) * 2);
      p[2] = static_cast<uint8_t>(((hash >> 16) & 0x7F) + (x % 24 + y % 24));
    }
  }
  return img;
}

int Error(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "gui_probe: %s: %s\n", what.c_str(), why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  auto arg = [&](int i) { return std::atoi(argv[i]); };
  std::string error;
  if (command == "pattern") {
    if (argc < 5) return Usage();
    if (!capture::SaveImage(Pattern(arg(3), arg(4)), capture::ImageFormat::Png, argv[2], error)) {
      return Error(argv[2], error);
    }
    return 0;
  }
  if (command == "gif") {
    testsupport::DecodedGif gif;
    if (!testsupport::ReadGif(argv[2], gif, error)) return Error(argv[2], error);
    std::printf("%d %d %zu\n", gif.width, gif.height, gif.frames.size());
    return 0;
  }
  platform::Image image;
  if (!capture::LoadImage(argv[2], image, error)) return Error(argv[2], error);
  if (command == "size") {
    std::printf("%d %d\n", image.width, image.height);
    return 0;
  }
  if (command == "diff") {
    if (argc < 6) return Usage();
    platform::Image ref;
    if (!capture::LoadImage(argv[3], ref, error)) return Error(argv[3], error);
    const int x0 = arg(4), y0 = arg(5), tol = argc > 6 ? arg(6) : 0;
    if (x0 < 0 || y0 < 0 || x0 + image.width > ref.width || y0 + image.height > ref.height) {
      return Error(argv[2], "does not fit the reference at that place");
    }
    long off = 0;
    long long total = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const uint8_t* a = image.At(x, y);
        const uint8_t* b = ref.At(x0 + x, y0 + y);
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(a[c] - b[c]);
          worst = std::max(worst, d);
          total += d;
        }
        off += worst > tol ? 1 : 0;
      }
    }
    const long long channels = 3LL * image.width * image.height;
    std::printf("%ld %lld\n", off, channels > 0 ? total * 100 / channels : 0);
    return 0;
  }
  if (argc < 5) return Usage();
  if (command == "pixel") {
    const int x = arg(3), y = arg(4);
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 1;
    const uint8_t* p = image.At(x, y);
    std::printf("%d %d %d\n", p[2], p[1], p[0]);
    return 0;
  }
  if (argc < 7) return Usage();
  const int x0 = std::max(0, arg(3)), y0 = std::max(0, arg(4));
  const int x1 = std::min(image.width, arg(5)), y1 = std::min(image.height, arg(6));
  long count = 0;
  if (command == "count") {
    if (argc < 10) return Usage();
    const int r = arg(7), g = arg(8), b = arg(9), tol = argc > 10 ? arg(10) : 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = image.At(x, y);
        if (std::abs(p[2] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[0] - b) <= tol)
          ++count;
      }
    }
  } else if (command == "dark") {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) count += Dark(image.At(x, y)) ? 1 : 0;
    }
  } else if (command == "bands") {
    bool inBand = false;
    for (int y = y0; y < y1; ++y) {
      bool any = false;
      for (int x = x0; x < x1 && !any; ++x) any = Dark(image.At(x, y));
      if (any && !inBand) ++count;
      inBand = any;
    }
  } else {
    return Usage();
  }
  std::printf("%ld\n", count);
  return 0;
}
