// Time of one full repaint of the selection overlay, as each mouse move of a
// drag costs it, on a screen of 1920 x 1080 or the size given:
//
//   lorimet-overlay-paint [WIDTHxHEIGHT]
//
// Each repaint is the background copy of the frozen desktop, then the
// picture composed off screen (pattern fill, tip, tracker, veil) and copied
// to the window. Runs on the in-memory window layer, whose copy to
// the window is a plain pixel loop and whose glyphs are filled boxes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/state.h"
#include "overlay/catch_screen_dlg.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_ui.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1920;
  int height = 1080;
  if (argc > 2 || (argc == 2 && (std::sscanf(argv[1], "%dx%d", &width, &height) != 2 ||
                                 width < 64 || height < 64 || width > 16384 || height > 16384))) {
    std::fprintf(stderr, "usage: lorimet-overlay-paint [WIDTHxHEIGHT]\n");
    return 2;
  }
  constexpr int kRounds = 40;

  platform::fake::FakeServices services;
  services.screen = platform::Image(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = services.screen.At(x, y);
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x ^ y);
    }
  }
  platform::InstallServices(&services);
  platform::fake::FakeUi fakeUi;
  ui::InstallBackend(&fakeUi);

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "lorimet-overlay-paint-bench";
  std::filesystem::create_directories(dir / "img");
  if (!now_file.Assign(dir.string()) || !g_szOutDir.Assign((dir / "img").string())) return 1;

  auto dlg = std::make_unique<CCatchScreenDlg>();
  ui::WindowSpec params;
  params.bounds = {0, 0, width, height};
  params.caption = false;
  auto window = ui::CreateTopLevel(params, dlg.get());
  auto& fakeWindow = static_cast<platform::fake::FakeWindow&>(*window);

  // A first drag in progress, the case with the most to draw: tip and tracker.
  fakeUi.events.push_back({ui::EventType::kLeftDown, window.get(), {400, 300}, ui::Key::kOther});
  // The pointer at the same share of the screen whatever its size.
  const platform::Point pointer{width * 1400 / 1920, height * 800 / 1080};
  fakeUi.events.push_back({ui::EventType::kMouseMove, window.get(), pointer, ui::Key::kOther});
  ui::PumpMessages();
  fakeUi.pointerPosition = pointer;

  std::vector<double> paintMs;
  std::vector<double> fullMs;
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    dlg->OnEraseBackground(*window);
    const auto t1 = std::chrono::steady_clock::now();
    dlg->OnPaint(*window);
    const auto t2 = std::chrono::steady_clock::now();
    paintMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    fullMs.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
  }
  std::printf("overlay repaint %dx%d, %d rounds (median)\n", width, height, kRounds);
  std::printf("  compose and present: %.2f ms\n", Median(paintMs));
  std::printf("  with background copy: %.2f ms\n", Median(fullMs));
  std::printf("  presents: %d\n", fakeWindow.presents);

  window.reset();
  dlg.reset();
  std::filesystem::remove_all(dir);
  ui::InstallBackend(nullptr);
  platform::InstallServices(nullptr);
  return 0;
}
