// A Wayland screen source on its own: FRAMES grabs of a block (default:
// the whole 1920 x 1080 desktop), with the milliseconds each took.
//   lorimet-wayland-grab [--portal] [FRAMES] [X Y W H]
// --portal: the desktop portal's Screenshot call instead of screencopy.
// Prints "grab WxH: mean M ms, median D ms, min N ms, max X ms per frame"
// (W x H the picture's physical size). bench/wayland-grab.sh runs it on a
// headless compositor beside grim.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "platform/wayland/wayland_backend.h"

int main(int argc, char** argv) {
  const bool portal = argc > 1 && std::string(argv[1]) == "--portal";
  if (portal) {
    --argc;
    ++argv;
  }
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  platform::Rect block{0, 0, 1920, 1080};
  if (argc == 6) {
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    block = {x, y, x + std::atoi(argv[4]), y + std::atoi(argv[5])};
  }
  std::string error;
  auto source = portal ? platform::wayland::OpenPortalSource({1920, 1080}, error)
                       : platform::wayland::OpenScreencopySource(error);
  if (source == nullptr) {
    std::fprintf(stderr, "lorimet-wayland-grab: %s\n", error.c_str());
    return 1;
  }
  platform::Image image;
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!source->Grab(block, image, error)) {
      std::fprintf(stderr, "lorimet-wayland-grab: %s\n", error.c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("grab %dx%d: mean %.1f ms, median %.1f ms, min %.1f ms, max %.1f ms per frame\n",
              image.width, image.height, mean, sorted[sorted.size() / 2], sorted.front(),
              sorted.back());
  return 0;
}
