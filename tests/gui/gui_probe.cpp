// Reads a screenshot (PNG) and answers one question about its pixels, for
// the GUI test scripts:
//   gui_probe pixel FILE X Y                      prints "R G B"
//   gui_probe count FILE X0 Y0 X1 Y1 R G B [TOL]  pixels of that colour in the rectangle
//   gui_probe dark  FILE X0 Y0 X1 Y1              pixels darker than 100 in every channel
//   gui_probe bands FILE X0 Y0 X1 Y1              runs of rows holding dark pixels (text lines)
// Rectangles are left, top, right, bottom with right and bottom exclusive.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/image_io.h"

namespace {

bool Dark(const uint8_t* p) { return p[0] < 100 && p[1] < 100 && p[2] < 100; }

int Usage() {
  std::fprintf(stderr, "usage: gui_probe pixel|count|dark|bands FILE ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  const std::string command = argv[1];
  platform::Image image;
  std::string error;
  if (!capture::LoadImage(argv[2], image, error)) {
    std::fprintf(stderr, "gui_probe: %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  auto arg = [&](int i) { return std::atoi(argv[i]); };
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
        if (std::abs(p[2] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[0] - b) <= tol) ++count;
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
