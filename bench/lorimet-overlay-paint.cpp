// What a drag step of the selection overlay costs, on a screen of 1920 x 1080
// or the size given:
//
//   lorimet-overlay-paint [WIDTHxHEIGHT]
//
// A step is the mouse move (or the tracker's change) and the paint that
// follows: the changed areas composed on the kept picture and presented.
// Three kinds are timed: the first drag growing the selection with the tip
// beside the pointer, a handle drag, and the whole selection moved; and, for
// comparison, a repaint of the whole window. On the in-memory window layer
// (a generated desktop; its present is a plain pixel loop, its glyphs filled
// boxes), then through the X server named by $DISPLAY when its screen has
// that size: there each figure ends with a round trip, so it holds the
// server's drawing too, and the overlay's opening is timed as well (the
// frozen-desktop grabs, the window mapped and painted whole, and when the
// dest.bmp files written beside that are done),
// after the time the command takes to get a dialog off the screen.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/state.h"
#include "overlay/catch_screen_dlg.h"
#include "overlay/my_tracker.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_ui.h"
#ifdef LORIMET_BENCH_X11
#include "platform/x11/x11_backend.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using platform::Point;
using platform::Rect;

constexpr int kSteps = 60;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Times `step(i)` for i in [0, kSteps); `settle` runs inside the timing
// after each step (the paint, and a round trip on a real server).
double TimeSteps(const std::function<void(int)>& step, const std::function<void()>& settle) {
  std::vector<double> ms;
  for (int i = 0; i < kSteps; ++i) {
    const auto t0 = Clock::now();
    step(i);
    settle();
    ms.push_back(Ms(t0, Clock::now()));
  }
  return Median(ms);
}

// The drag steps on an open overlay of `width` x `height`; `settle` paints
// what is marked (and waits for the server); `presented` counts the pixels
// presented so far, where the window layer tells.
void MeasureSteps(const char* where, CCatchScreenDlg& dlg, ui::Window& window, int width,
                  int height, const std::function<void()>& settle,
                  const std::function<int64_t()>& presented = nullptr) {
  // Step sizes and places at the same share of the screen whatever its size.
  auto sx = [&](int x) { return x * width / 1920; };
  auto sy = [&](int y) { return y * height / 1080; };
  const Point start{sx(400), sy(300)};

  dlg.OnLeftDown(window, start);
  settle();
  const double first = TimeSteps(
      [&](int i) {
        dlg.OnMouseMove(window, {sx(900) + 6 * i, sy(600) + 4 * i});
      },
      settle);
  dlg.OnLeftUp(window, {sx(900) + 6 * kSteps, sy(600) + 4 * kSteps});
  settle();

  // The tracker's own steps, as its drag loop makes them (the loop itself
  // needs real input): the right edge, then the whole rectangle.
  const Rect base = g_tracker.m_rect;
  dlg.m_bShowTip = true;
  auto trackerStep = [&](const Rect& r) {
    const Rect old = g_tracker.m_rect;
    g_tracker.m_rect = r;
    g_tracker.DrawTrackerRect(old, window);
    g_tracker.DrawTrackerRect(r, window);
  };
  const double handle = TimeSteps(
      [&](int i) {
        dlg.OnMouseMove(window, {base.right + 5 * i, (base.top + base.bottom) / 2});
        trackerStep({base.left, base.top, base.right + 5 * i, base.bottom});
      },
      settle);
  const double move = TimeSteps(
      [&](int i) {
        dlg.OnMouseMove(window, {sx(700) + 5 * i, sy(500) + 3 * i});
        trackerStep({base.left + 5 * i, base.top + 3 * i, base.right + 5 * i, base.bottom + 3 * i});
      },
      settle);
  const int64_t stepPixels = presented ? presented() : 0;
  const double whole = TimeSteps([&](int) { window.Invalidate(); }, settle);
  dlg.m_bShowTip = false;

  std::printf("%s, %dx%d, median of %d steps (wall ms)\n", where, width, height, kSteps);
  std::printf("  first drag step (tip, outline, veil): %7.2f\n", first);
  std::printf("  handle drag step:                     %7.2f\n", handle);
  std::printf("  whole selection moved:                %7.2f\n", move);
  std::printf("  whole window repainted:               %7.2f\n", whole);
  if (presented) {
    std::printf("  pixels presented per drag step, mean: %7.0f of %d\n",
                static_cast<double>(stepPixels) / (3 * kSteps), width * height);
  }
}

void RunFake(int width, int height) {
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
  {
    auto dlg = std::make_unique<CCatchScreenDlg>();
    ui::WindowSpec params;
    params.bounds = {0, 0, width, height};
    params.caption = false;
    auto window = ui::CreateTopLevel(params, dlg.get());
    auto& fakeWindow = static_cast<platform::fake::FakeWindow&>(*window);
    fakeWindow.Paint();
    // Counted from the first drag step on.
    int64_t before = -1;
    MeasureSteps(
        "in-memory window layer", *dlg, *window, width, height,
        [&] {
          fakeWindow.Paint();
          if (before < 0 && dlg->m_bDrawing) before = fakeWindow.presentedPixels;
        },
        [&] { return fakeWindow.presentedPixels - before; });
  }
  ui::InstallBackend(nullptr);
  platform::InstallServices(nullptr);
}

#ifdef LORIMET_BENCH_X11
void RunX11(int width, int height) {
  std::string error;
  std::unique_ptr<platform::x11::Desktop> desktop = platform::x11::OpenDesktop(error);
  if (desktop == nullptr) {
    std::printf("X server: not measured (%s)\n", error.c_str());
    return;
  }
  platform::InstallServices(&desktop->services());
  ui::InstallBackend(&desktop->ui());
  const platform::Size screen = desktop->services().PrimaryScreenSize();
  if (screen.width != width || screen.height != height) {
    std::printf("X server: not measured (its screen is %dx%d)\n", screen.width, screen.height);
  } else {
    // What the program does between the command and the overlay on the
    // screen, as the overlay's thread does it.
    std::vector<double> grabMs, showMs, screenMs, hideMs, filesMs;
    for (int round = 0; round < 5; ++round) {
      {
        // The command first takes the main dialog off the screen; a window
        // of its size with a frame stands for it.
        ui::WindowHandler plain;
        ui::WindowSpec dialog;
        dialog.title = "lorimet";
        dialog.bounds = {100, 100, 100 + 640, 100 + 200};
        dialog.visible = true;
        auto main = ui::CreateTopLevel(dialog, &plain);
        for (int i = 0; i < 50 && !main->IsVisible(); ++i) ui::PumpMessages();
        const auto settle = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < settle) {
          ui::PumpMessages();
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto h0 = Clock::now();
        main->HideFromScreen(1500);
        hideMs.push_back(Ms(h0, Clock::now()));
      }
      {
        // The screen grab alone, for the share of the files.
        platform::Image screenImage;
        const auto g0 = Clock::now();
        desktop->services().GrabScreen({0, 0, width, height}, screenImage);
        screenMs.push_back(Ms(g0, Clock::now()));
      }
      // Each opening on a thread of its own, as the program opens its
      // overlays: a fresh connection and present buffer every time.
      std::thread overlayThread([&] {
        const auto t0 = Clock::now();
        auto dlg = std::make_unique<CCatchScreenDlg>();
        const auto t1 = Clock::now();
        ui::WindowSpec params;
        params.bounds = {0, 0, width, height};
        params.caption = false;
        params.topmost = true;
        auto window = ui::CreateTopLevel(params, dlg.get());
        window->Show(true);
        ui::Event e;
        while (ui::NextEvent(e) && !(e.type == ui::EventType::kPaint && e.window == window.get())) {
        }
        ui::PointerPosition();  // a round trip: the server has drawn the paint
        const auto t2 = Clock::now();
        dlg->WaitForDesktopFiles();
        grabMs.push_back(Ms(t0, t1));
        showMs.push_back(Ms(t1, t2));
        filesMs.push_back(Ms(t0, Clock::now()));
        if (round == 4) {
          auto settle = [&] {
            window->Update();
            ui::PointerPosition();
          };
          MeasureSteps("X server", *dlg, *window, width, height, settle);
        }
      });
      overlayThread.join();
    }
    std::printf("  command: main dialog off the screen   %7.2f\n", Median(hideMs));
    std::printf("  opening: desktop and corner grabs     %7.2f\n", Median(grabMs));
    std::printf("    of which a grab of the whole screen %7.2f\n", Median(screenMs));
    std::printf("  opening: window shown and painted     %7.2f\n", Median(showMs));
    std::printf("  (dest.bmp files written, beside that) %7.2f\n", Median(filesMs));
  }
  ui::InstallBackend(nullptr);
  platform::InstallServices(nullptr);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  int width = 1920;
  int height = 1080;
  if (argc > 2 || (argc == 2 && (std::sscanf(argv[1], "%dx%d", &width, &height) != 2 ||
                                 width < 640 || height < 480 || width > 16384 || height > 16384))) {
    std::fprintf(stderr, "usage: lorimet-overlay-paint [WIDTHxHEIGHT]\n");
    return 2;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "lorimet-overlay-paint-bench";
  std::filesystem::create_directories(dir / "img");
  if (!now_file.Assign(dir.string()) || !g_szOutDir.Assign((dir / "img").string())) return 1;

  // A release stores the selection and starts no capture in this mode.
  g_nMode = kModeSeqBmp;
  RunFake(width, height);
#ifdef LORIMET_BENCH_X11
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
    RunX11(width, height);
  } else {
    std::printf("X server: not measured (DISPLAY is not set)\n");
  }
#endif
  std::filesystem::remove_all(dir);
  return 0;
}
