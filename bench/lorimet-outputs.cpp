// The capture pipeline's outputs on one fixed picture, for checking that a
// change of the pipeline leaves every byte of them as it was:
//
//   lorimet-outputs DIR
//
// writes into DIR (which must not exist) a single BMP, PNG and JPEG, a BMP
// sequence of a small region (enlarged) and of the whole screen, a PNG and a
// JPEG sequence of the whole screen in which a little moves from frame to
// frame (so the encoders' kept bands are used), a GIF capture, and the
// special GIF of a BMP sequence with two frames deleted. The screen is the
// in-memory one of the logic tests, the encoders are the real ones.
// bench/outputs-md5.sh prints the files' checksums.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "capture/job.h"
#include "capture/worker.h"
#include "core/state.h"
#include "image/image.h"
#include "platform/desktop.h"
#include "platform/fake/fake_services.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// A fixed desktop-like picture: a gradient, flat panels with text-like
// strokes, and a patch of noise standing for a photo.
void PaintScreen(platform::Image& screen) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint32_t argb = 0xFF000000u | static_cast<uint32_t>(x * 255 / kWidth) << 16 |
                      static_cast<uint32_t>(y * 255 / kHeight) << 8 | 0x60u;
      if (x >= 80 && x < 680 && y >= 60 && y < 460) {
        argb = 0xFFF0F0F0u;
        if (y % 14 < 9 && x % 7 < 4 && (x / 7 + y / 14) % 5 != 0) argb = 0xFF202020u;
      } else if (x >= 760 && x < 1160 && y >= 120 && y < 520) {
        const uint32_t n = next();
        argb = 0xFF000000u | (n & 0xFFu) << 16 | (n >> 3 & 0x7Fu) << 8 | (x + y) % 256;
      }
      screen.SetPixel(x, y, argb);
    }
  }
}

// Something small that moves with every wait, so that frames differ in a
// few rows only.
void MovePointer(platform::Image& screen, int step) {
  const int32_t x0 = 40 + step * 23 % 1100;
  const int32_t y0 = 30 + step * 41 % 600;
  for (int32_t y = y0; y < y0 + 16; ++y)
    for (int32_t x = x0; x < x0 + 12; ++x) screen.SetPixel(x, y, 0xFF000000u | (step * 53u % 256));
  // And a dot in each of the small regions below.
  for (const platform::Point at : {platform::Point{300 + step * 11 % 90, 200 + step * 3 % 54},
                                   platform::Point{600 + step * 7 % 54, 300 + step * 5 % 34}}) {
    for (int32_t y = at.y; y < at.y + 6; ++y)
      for (int32_t x = at.x; x < at.x + 6; ++x) screen.SetPixel(x, y, 0xFFFF0000u | step * 29u % 256);
  }
}

struct Bench {
  platform::fake::FakeServices fake;
  int sleeps = 0;            // of this run
  int moves = 0;             // of all runs, so that no run finds the screen as another left it
  int stopAfterSleeps = 0;  // the stop comes with this sleep

  // One run of `mode` on `region` into `base` (the single image's path
  // without extension, or the frame folder), stopped after so many sleeps.
  void Run(int32_t mode, platform::Rect region, const fs::path& base, int stopAfter,
           int32_t gifWait = 0, int32_t gifDelayMs = 0) {
    sleeps = 0;
    stopAfterSleeps = stopAfter;
    capture::Job job = capture::MakeJob(mode, region, base.string(), g_szOutDir.str(),
                                        {nullptr, {kWidth, kHeight}});
    if (gifWait > 0) job.waitSlices = gifWait;
    if (gifDelayMs > 0) job.gifDelayMs = gifDelayMs;
    job.lastFrame = g_nLastFrame;
    const capture::RunResult result = Deal_Img_Save(job);
    if (mode == kModeSeqBmp) g_nLastFrame = result.lastFrame;
    g_bStop = false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || fs::exists(argv[1])) {
    std::fprintf(stderr, "usage: lorimet-outputs DIR (a folder that does not exist yet)\n");
    return 2;
  }
  const fs::path dir = fs::absolute(argv[1]);
  fs::create_directories(dir);

  Bench bench;
  bench.fake.screen = platform::Image(kWidth, kHeight);
  PaintScreen(bench.fake.screen);
  bench.fake.now = {2024, 3, 0, 31, 15, 0, 0, 0};
  bench.fake.onSleep = [&bench](int) {
    MovePointer(bench.fake.screen, ++bench.moves);
    if (++bench.sleeps >= bench.stopAfterSleeps) g_bStop = true;
  };
  platform::ScopedDesktop installed(&bench.fake, nullptr);
  core::ResetSharedState();
  g_nScreenWidth = kWidth;
  g_nScreenHeight = kHeight;

  auto folder = [&dir](const char* name) {
    fs::create_directories(dir / name);
    return dir / name;
  };
  const platform::Rect single{100, 80, 740, 560};
  const platform::Rect whole{0, 0, kWidth, kHeight};
  bench.Run(kModeOneBmp, single, dir / "single", 1);
  bench.Run(kModeOnePng, single, dir / "single", 1);
  bench.Run(kModeOneJpg, single, dir / "single", 1);
  bench.Run(kModeSeqBmp, {300, 200, 397, 260}, folder("bmp-small"), 2);
  bench.Run(kModeSeqBmp, whole, folder("bmp-large"), 2);
  // Ten waits of a frame: three frames.
  bench.Run(kModeSeqPng, whole, folder("png-seq"), 21);
  bench.Run(kModeSeqJpg, whole, folder("jpeg-seq"), 21);

  // The GIF capture: frames 0 to 5, then the GIF; its folder goes.
  fs::create_directories(dir / "gif1");
  g_szOutDir.Assign((dir / "gif1").string());
  bench.Run(kModeGif, {200, 150, 520, 350}, folder("gif1/frames"), 9, 4, 200);

  // The special GIF: a BMP sequence of six frames, two of them deleted.
  fs::create_directories(dir / "special");
  g_szOutDir.Assign((dir / "special").string());
  const fs::path frames = folder("special/frames");
  bench.Run(kModeSeqBmp, {600, 300, 660, 340}, frames, 6);
  fs::copy(frames, dir / "special-frames");
  fs::remove(frames / "00002.bmp");
  fs::remove(frames / "00004.bmp");
  bench.Run(kModeSpecialGif, {}, frames, 1, 0, 1500);
  return 0;
}
