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
// after the time the command takes to get a dialog off the screen. The
// openings above are a process's later ones; its first one pays whatever
// is done once, so it is timed in fresh processes, this program started
// again for each sample with --first-opening WIDTHxHEIGHT (and its first
// drag step with it): its dialog starts the program's set-up of the first
// opening at its first paint, and the click comes 300 ms after it shows.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/state.h"
#include "overlay/catch_screen_dlg.h"
#include "overlay/my_tracker.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_ui.h"
#ifdef LORIMET_BENCH_X11
#include <unistd.h>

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
// Stands in for the main dialog: a framed window of its size whose paint
// draws a line in the dialog's font, as the program's dialog has drawn its
// buttons before the user asks for an overlay. Given a thread, its first
// paint starts the first overlay's set-up on it, as the program's does.
class DialogStandIn : public ui::WindowHandler {
 public:
  explicit DialogStandIn(std::thread* preparation) : m_preparation(preparation) {}
  void OnPaint(ui::Window& window) override {
    ui::Canvas canvas(window.ClientSize());
    canvas.DrawText({8, 8, 600, 40}, "一张png 连续gif1", {"MS Shell Dlg", 80}, 0xFF000000,
                    ui::kTextSingleLine);
    window.Present(canvas.image(), {0, 0}, {0, 0, canvas.GetSize().width, canvas.GetSize().height});
    if (m_preparation != nullptr && !m_preparation->joinable()) {
      *m_preparation = std::thread(&CCatchScreenDlg::PrepareFirstOpening,
                                   platform::Sys().PrimaryScreenSize());
    }
  }

 private:
  std::thread* m_preparation;
};

// Shows the stand-in, lets it settle, and returns how long taking it off the
// screen took: what the command does before the overlay's thread starts.
// The user's click comes 300 ms after the dialog shows; the set-up started
// in `preparation` (when given) may still run.
double ShowAndHideDialog(std::thread* preparation) {
  DialogStandIn handler(preparation);
  ui::WindowSpec dialog;
  dialog.title = "lorimet";
  dialog.bounds = {100, 100, 100 + 640, 100 + 200};
  dialog.visible = true;
  auto main = ui::CreateTopLevel(dialog, &handler);
  for (int i = 0; i < 50 && !main->IsVisible(); ++i) ui::PumpMessages();
  const auto settle = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < settle) {
    ui::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto h0 = Clock::now();
  main->HideFromScreen(1500);
  return Ms(h0, Clock::now());
}

// One opening of the overlay on a thread of its own, as the program opens
// its overlays (a fresh connection every time, the present buffer the last
// one gave back). `afterwards` runs on that thread with the overlay open.
struct Opening {
  double grabs = 0;  // the construction: the frozen-desktop and corner grabs
  double shown = 0;  // then the window created, mapped and its first paint drawn by the server
  double files = 0;  // from the start until the dest.bmp files are written
  double step = 0;   // the first drag step after it, where timed
};
Opening OpenOverlay(int width, int height,
                    const std::function<void(CCatchScreenDlg&, ui::Window&)>& afterwards) {
  Opening o;
  std::thread overlayThread([&] {
    // The thread's loop ends with it, after the windows, as the program's
    // overlay thread's does: its present buffer goes back for the next.
    const ui::ThreadLoopScope loop;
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
    o.grabs = Ms(t0, t1);
    o.shown = Ms(t1, t2);
    o.files = Ms(t0, Clock::now());
    if (afterwards) afterwards(*dlg, *window);
  });
  overlayThread.join();
  return o;
}

// The X11 desktop, installed for the scope; unusable (and told, unless
// `quiet`) when there is none or its screen is not `width` x `height`.
class X11Scope {
 public:
  X11Scope(int width, int height, bool quiet) {
    std::string error;
    m_desktop = platform::x11::OpenDesktop(error);
    if (m_desktop == nullptr) {
      if (!quiet) std::printf("X server: not measured (%s)\n", error.c_str());
      return;
    }
    platform::InstallServices(&m_desktop->services());
    ui::InstallBackend(&m_desktop->ui());
    const platform::Size screen = m_desktop->services().PrimaryScreenSize();
    m_sized = screen.width == width && screen.height == height;
    if (!m_sized && !quiet) {
      std::printf("X server: not measured (its screen is %dx%d)\n", screen.width, screen.height);
    }
  }
  ~X11Scope() {
    if (m_desktop == nullptr) return;
    ui::InstallBackend(nullptr);
    platform::InstallServices(nullptr);
  }
  X11Scope(const X11Scope&) = delete;
  X11Scope& operator=(const X11Scope&) = delete;
  bool usable() const { return m_desktop != nullptr && m_sized; }
  platform::x11::Desktop& desktop() { return *m_desktop; }

 private:
  std::unique_ptr<platform::x11::Desktop> m_desktop;
  bool m_sized = false;
};

// The child of the fresh-process figures: the first opening of a process
// that, like the program, has only shown its dialog before, and the first
// drag step on it (a press, a move and the paint). Prints the grabs, the
// showing and the step, in ms, on one line.
int FirstOpeningChild(int width, int height) {
  X11Scope x11(width, height, true);
  if (!x11.usable()) return 1;
  std::thread preparation;
  ShowAndHideDialog(&preparation);
  double step = 0;
  Opening o = OpenOverlay(width, height, [&](CCatchScreenDlg& dlg, ui::Window& window) {
    const auto s0 = Clock::now();
    dlg.OnLeftDown(window, {width / 5, height / 4});
    dlg.OnMouseMove(window, {width / 2, height / 2});
    window.Update();
    ui::PointerPosition();
    step = Ms(s0, Clock::now());
  });
  if (preparation.joinable()) preparation.join();
  std::printf("%.3f %.3f %.3f\n", o.grabs, o.shown, step);
  return 0;
}

// Runs FirstOpeningChild in `samples` fresh processes of this program: the
// medians of the grabs, of the showing, of the two together and of the step.
bool FirstOpenings(int width, int height, int samples, Opening& median, double& total) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  const std::string command = "'" + std::string(self, static_cast<size_t>(n)) +
                              "' --first-opening " + std::to_string(width) + "x" +
                              std::to_string(height);
  std::vector<double> totals, grabs, shown, steps;
  for (int i = 0; i < samples; ++i) {
    std::FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return false;
    Opening o;
    const bool read = std::fscanf(child, "%lf %lf %lf", &o.grabs, &o.shown, &o.step) == 3;
    if (pclose(child) != 0 || !read) return false;
    totals.push_back(o.grabs + o.shown);
    grabs.push_back(o.grabs);
    shown.push_back(o.shown);
    steps.push_back(o.step);
  }
  median.grabs = Median(grabs);
  median.shown = Median(shown);
  median.step = Median(steps);
  total = Median(totals);
  return true;
}

void RunX11(int width, int height) {
  X11Scope x11(width, height, false);
  if (!x11.usable()) return;
  // What the program does between the command and the overlay on the
  // screen, as the overlay's thread does it.
  std::vector<double> grabMs, showMs, openMs, screenMs, hideMs, filesMs;
  for (int round = 0; round < 5; ++round) {
    hideMs.push_back(ShowAndHideDialog(nullptr));
    {
      // The screen grab alone, for the share of the files.
      platform::Image screenImage;
      const auto g0 = Clock::now();
      x11.desktop().services().GrabScreen({0, 0, width, height}, screenImage);
      screenMs.push_back(Ms(g0, Clock::now()));
    }
    const Opening o = OpenOverlay(width, height, [&](CCatchScreenDlg& dlg, ui::Window& window) {
      if (round != 4) return;
      auto settle = [&] {
        window.Update();
        ui::PointerPosition();
      };
      MeasureSteps("X server", dlg, window, width, height, settle);
    });
    grabMs.push_back(o.grabs);
    showMs.push_back(o.shown);
    openMs.push_back(o.grabs + o.shown);
    filesMs.push_back(o.files);
  }
  std::printf("  command: main dialog off the screen   %7.2f\n", Median(hideMs));
  std::printf("  opening: desktop and corner grabs     %7.2f\n", Median(grabMs));
  std::printf("    of which a grab of the whole screen %7.2f\n", Median(screenMs));
  std::printf("  opening: window shown and painted     %7.2f\n", Median(showMs));
  std::printf("  (dest.bmp files written, beside that) %7.2f\n", Median(filesMs));
  // A process's first opening pays whatever is done once; each of its
  // samples is a process of its own, started after the openings above.
  constexpr int kFreshSamples = 5;
  Opening first;
  double firstMs = 0;
  std::printf("  later openings (grabs, shown)         %7.2f\n", Median(openMs));
  if (FirstOpenings(width, height, kFreshSamples, first, firstMs)) {
    std::printf("  first opening, fresh process          %7.2f  (grabs %.2f, shown %.2f;"
                " median of %d)\n",
                firstMs, first.grabs, first.shown, kFreshSamples);
    std::printf("  first drag step, fresh process        %7.2f\n", first.step);
  } else {
    std::printf("  first opening, fresh process: not measured (a child failed)\n");
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  int width = 1920;
  int height = 1080;
  // --first-opening: the child of the fresh-process figure (X11 only).
  const bool child = argc == 3 && std::string_view(argv[1]) == "--first-opening";
  const char* size = child ? argv[2] : argc == 2 ? argv[1] : nullptr;
  if ((argc > 2 && !child) ||
      (size != nullptr && (std::sscanf(size, "%dx%d", &width, &height) != 2 || width < 640 ||
                           height < 480 || width > 16384 || height > 16384))) {
    std::fprintf(stderr, "usage: lorimet-overlay-paint [WIDTHxHEIGHT]\n");
    return 2;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "lorimet-overlay-paint-bench";
  std::filesystem::create_directories(dir / "img");
  if (!now_file.Assign(dir.string()) || !g_szOutDir.Assign((dir / "img").string())) return 1;

  // A release stores the selection and starts no capture in this mode.
  g_nMode = kModeSeqBmp;
#ifdef LORIMET_BENCH_X11
  if (child) return FirstOpeningChild(width, height);
#else
  if (child) return 1;
#endif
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
