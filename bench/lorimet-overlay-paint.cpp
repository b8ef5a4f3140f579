// Time of one full repaint of the selection overlay at 1920 x 1080, as each
// mouse move of a drag costs it: the background copy of the frozen desktop,
// then the picture composed off screen (pattern fill, tip, tracker, veil) and
// copied to the window. Runs on the in-memory window layer, whose copy to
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

int main() {
  constexpr int kWidth = 1920;
  constexpr int kHeight = 1080;
  constexpr int kRounds = 40;

  platform::fake::FakeServices services;
  services.screen = platform::Image(kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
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
  params.bounds = {0, 0, kWidth, kHeight};
  params.caption = false;
  auto window = ui::CreateTopLevel(params, dlg.get());
  auto& fakeWindow = static_cast<platform::fake::FakeWindow&>(*window);

  // A first drag in progress, the case with the most to draw: tip and tracker.
  fakeUi.events.push_back({ui::EventType::kLeftDown, window.get(), {400, 300}, ui::Key::kOther});
  fakeUi.events.push_back({ui::EventType::kMouseMove, window.get(), {1400, 800}, ui::Key::kOther});
  ui::PumpMessages();
  fakeUi.pointerPosition = {1400, 800};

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
  std::printf("overlay repaint %dx%d, %d rounds (median)\n", kWidth, kHeight, kRounds);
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
