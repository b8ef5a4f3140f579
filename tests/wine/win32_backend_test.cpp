// The Win32 backend's own code paths, run under Wine: text conversion at the
// edge, the system services, and the window layer against the real screen
// (the window tests need an X display for Wine and are skipped without one).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/utf.h"
#include "platform/win32/win32_backend.h"

namespace {

using platform::Image;
using platform::Point;
using platform::Rect;
using platform::win32::Narrow;
using platform::win32::Widen;

class Win32Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    m_desktop = platform::win32::StartDesktop(error);
    ASSERT_NE(m_desktop, nullptr) << error;
    m_installed.emplace(*m_desktop);
  }
  static bool HaveDisplay() { return std::getenv("DISPLAY") != nullptr; }

  std::unique_ptr<platform::Desktop> m_desktop;
  std::optional<platform::ScopedDesktop> m_installed;
};

// A picture whose every pixel differs from its neighbours in each channel,
// so a swapped channel, a flipped row or a shifted origin all show.
Image Pattern(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = static_cast<uint8_t>(x * 4);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>(255 - x * 3 - y);
    }
  }
  return img;
}

class PaintsPattern : public ui::WindowHandler {
 public:
  explicit PaintsPattern(const Image& image) : m_image(image) {}
  bool OnEraseBackground(ui::Window&) override { return true; }
  void OnPaint(ui::Window& window) override {
    window.Present(m_image, {0, 0});
    ++paints;
  }
  int paints = 0;

 private:
  const Image& m_image;
};

void PumpFor(int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    ui::PumpMessages();
    platform::Sys().SleepMs(10);
  }
}

// RunModal of `window`, ended by a quit after 5 s: a run that never ends
// would hang the test.
int RunModalAtMost5s(ui::Window& window) {
  std::atomic<bool> done{false};
  std::thread guard([&] {
    for (int i = 0; i < 500 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) window.PostQuitToLoop();
  });
  const int result = ui::RunModal(window);
  done = true;
  guard.join();
  return result;
}

// A borderless topmost window at `bounds` showing the handler's picture, painted.
std::unique_ptr<ui::Window> ShowPattern(PaintsPattern& handler, const char* title,
                                        const Rect& bounds) {
  ui::WindowSpec params;
  params.title = title;
  params.bounds = bounds;
  params.caption = false;
  params.topmost = true;
  params.visible = true;
  auto window = ui::CreateTopLevel(params, &handler);
  PumpFor(500);
  return window;
}

TEST(Win32Text, Utf8AndUtf16RoundTripIncludingChineseAndAstralCharacters) {
  for (const char* text :
       {"", "lorimet", "一张png", "连续gif1 \xF0\x9F\x93\xB7", "C:\\img\\截图.bmp"}) {
    EXPECT_EQ(Narrow(Widen(text)), text);
  }
  EXPECT_EQ(Widen("一张"), std::wstring(L"\u4E00\u5F20"));
  // A cut sequence becomes a replacement character; the rest survives.
  EXPECT_EQ(Narrow(Widen("ab\xE4\xB8")), "ab\xEF\xBF\xBD");
}

TEST_F(Win32Backend, ServicesReportThisProgramAndTheLocalClock) {
  const std::string path = platform::Sys().ExecutablePath();
  const std::filesystem::path native(std::u8string(path.begin(), path.end()));
  EXPECT_EQ(native.filename(), "lorimet_win32_tests.exe") << path;
  EXPECT_TRUE(std::filesystem::exists(native)) << path;

  const platform::LocalTime now = platform::Sys().Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31);
  platform::Sys().DebugOutput("你选中了 1\n");  // no debugger: must simply return
}

// What another program finds on the clipboard: the newest picture offered,
// as a 24-bit bottom-up CF_DIB and as "PNG" (the bytes offered), there
// still once the offering desktop and its clipboard thread are gone.
TEST_F(Win32Backend, AnOfferedPictureIsOnTheClipboardAsDibAndPngAndOutlivesItsDesktop) {
  const Image older = Pattern(20, 10);
  const Image newest = Pattern(37, 23);  // rows of 111 bytes, padded to 112 in the DIB
  std::vector<uint8_t> olderPng, newestPng;
  std::string error;
  ASSERT_TRUE(platform::EncodePng(older, olderPng, error)) << error;
  ASSERT_TRUE(platform::EncodePng(newest, newestPng, error)) << error;
  ASSERT_TRUE(platform::Sys().OfferClipboardImage(older, olderPng, error)) << error;
  // From another thread, as a capture's run offers it.
  bool offered = false;
  std::thread([&] {
    offered = platform::Sys().OfferClipboardImage(newest, newestPng, error);
  }).join();
  ASSERT_TRUE(offered) << error;
  m_installed.reset();
  m_desktop.reset();

  ASSERT_TRUE(OpenClipboard(nullptr));
  struct Close {
    ~Close() { CloseClipboard(); }
  } close;
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  HANDLE dib = GetClipboardData(CF_DIB);
  ASSERT_NE(dib, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
  ASSERT_NE(bytes, nullptr);
  BITMAPINFOHEADER header;
  std::memcpy(&header, bytes, sizeof header);
  EXPECT_EQ(header.biWidth, newest.width);
  EXPECT_EQ(header.biHeight, newest.height);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
  ASSERT_GE(GlobalSize(dib), sizeof header + 112u * 23u);
  int off = 0;
  for (int y = 0; y < newest.height; ++y) {
    const uint8_t* row = bytes + header.biSize + 112 * (newest.height - 1 - y);
    for (int x = 0; x < newest.width; ++x) {
      const uint8_t* want = newest.At(x, y);
      if (!std::equal(want, want + 3, row + 3 * x)) ++off;
    }
  }
  GlobalUnlock(dib);
  EXPECT_EQ(off, 0) << "pixels of the DIB differ";

  HANDLE png = GetClipboardData(RegisterClipboardFormatW(L"PNG"));
  ASSERT_NE(png, nullptr);
  const auto* pngBytes = static_cast<const uint8_t*>(GlobalLock(png));
  ASSERT_NE(pngBytes, nullptr);
  const std::vector<uint8_t> held(pngBytes,
                                  pngBytes + std::min<size_t>(GlobalSize(png), newestPng.size()));
  GlobalUnlock(png);
  EXPECT_EQ(held, newestPng);
}

TEST_F(Win32Backend, TextIsDrawnOnlyInsideTheClip) {
  const ui::Font font{"宋体", 120};
  const ui::FontMetrics m = ui::GetFontMetrics(font);
  ASSERT_GT(m.height, 8);
  ASSERT_GT(m.averageCharWidth, 2);
  const int width = ui::TextWidth(font, "一张png");
  ASSERT_GT(width, 4 * m.averageCharWidth);

  Image image(width + 20, m.height + 20);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = 0xFF;
  const Rect clip{10, 10, 10 + width / 2, 10 + m.height};
  m_desktop->ui().DrawTextLine(image, clip, {10, 10}, "一张png", font, 0xFF000000);
  int inked = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
      const bool white = image.At(x, y)[0] == 0xFF && image.At(x, y)[1] == 0xFF;
      if (!inside) {
        ASSERT_TRUE(white) << "ink outside the clip at " << x << ", " << y;
      }
      if (inside && !white) ++inked;
    }
  }
  EXPECT_GT(inked, 10) << "the visible half of the text drew nothing";
}

TEST_F(Win32Backend, PresentedPixelsAreGrabbedBackExactly) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display for Wine";
  const Image pattern = Pattern(64, 48);
  PaintsPattern handler(pattern);
  const Rect bounds{100, 120, 164, 168};
  auto window = ShowPattern(handler, "lorimet grab probe", bounds);
  ASSERT_GT(handler.paints, 0);
  EXPECT_EQ(window->Bounds(), bounds);

  Image grabbed;
  ASSERT_TRUE(platform::Sys().GrabScreen(bounds, grabbed));
  ASSERT_EQ(grabbed.width, 64);
  ASSERT_EQ(grabbed.height, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(grabbed.At(x, y)[c], pattern.At(x, y)[c]) << x << ", " << y << " channel " << c;
      }
      ASSERT_EQ(grabbed.At(x, y)[3], 0xFF);
    }
  }
}

// Marking parts repaints only those, without erase, and the paint learns
// which they are.
TEST_F(Win32Backend, MarkedPartsAreRepaintedAloneWithoutErase) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display for Wine";
  const Image before = Pattern(64, 48);
  Image after = before;
  for (uint8_t& byte : after.pixels) byte = static_cast<uint8_t>(byte ^ 0x5A);
  class Recorder : public PaintsPattern {
   public:
    using PaintsPattern::PaintsPattern;
    bool OnEraseBackground(ui::Window&) override {
      ++erases;
      return true;
    }
    void OnPaint(ui::Window& window) override {
      areas = window.PaintAreas();
      for (const Rect& r : areas) window.Present(*shown, {0, 0}, r);
      ++paints;
    }
    const Image* shown = nullptr;
    std::vector<Rect> areas;
    int erases = 0;
  };
  Recorder handler(before);
  handler.shown = &before;
  const Rect bounds{400, 120, 464, 168};
  auto window = ShowPattern(handler, "lorimet part probe", bounds);
  ASSERT_GT(handler.paints, 0);
  const int erases = handler.erases;
  handler.shown = &after;
  const Rect parts[] = {{4, 2, 20, 10}, {30, 30, 60, 40}};
  for (const Rect& r : parts) window->Invalidate(r);
  PumpFor(300);
  EXPECT_EQ(handler.erases, erases);
  ASSERT_EQ(handler.areas.size(), 2u);
  EXPECT_EQ(handler.areas[0], parts[0]);
  EXPECT_EQ(handler.areas[1], parts[1]);

  Image grabbed;
  ASSERT_TRUE(platform::Sys().GrabScreen(bounds, grabbed));
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool marked = std::any_of(std::begin(parts), std::end(parts), [&](const Rect& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      });
      const Image& expected = marked ? after : before;
      ASSERT_TRUE(std::equal(grabbed.At(x, y), grabbed.At(x, y) + 3, expected.At(x, y)))
          << x << ", " << y;
    }
  }
}

// A capture right after hiding the dialog must not find it on the screen;
// and a quit posted from another thread ends the window's modal run (the
// dialog's end closing an open overlay).
TEST_F(Win32Backend, AHiddenWindowIsOffTheScreenAndAQuitFromAnotherThreadEndsItsRun) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display for Wine";
  const Image pattern = Pattern(64, 48);
  PaintsPattern handler(pattern);
  const Rect bounds{300, 220, 364, 268};
  auto window = ShowPattern(handler, "lorimet hide probe", bounds);
  ASSERT_TRUE(window->HideFromScreen(1500));
  EXPECT_FALSE(window->IsVisible());
  Image grabbed;
  ASSERT_TRUE(platform::Sys().GrabScreen(bounds, grabbed));
  int same = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x)
      same += std::equal(grabbed.At(x, y), grabbed.At(x, y) + 3, pattern.At(x, y));
  }
  EXPECT_LT(same, 64 * 48 / 2) << "the hidden window is still on the screen";

  std::thread quitter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    window->PostQuitToLoop();
  });
  EXPECT_EQ(ui::RunModal(*window), ui::kResultCancel);
  quitter.join();
}

// Threads that made windows, ran a modal loop and painted, end cleanly: each
// ends its event loop itself. A loop left to the thread's thread_local
// storage was destroyed after that storage was freed (emulated TLS), which
// the ctest entry wine.thread_end, run on a heap that poisons freed memory,
// turns into a crash every time.
TEST_F(Win32Backend, ThreadsThatMadeWindowsEndCleanly) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display for Wine";
  const Image pattern = Pattern(32, 24);
  for (int i = 0; i < 4; ++i) {
    std::thread overlayLike([&] {
      const ui::ThreadLoopScope loop;
      PaintsPattern handler(pattern);
      auto window = ShowPattern(handler, "lorimet thread probe", {40 + 8 * i, 40, 72 + 8 * i, 64});
      window->PostQuitToLoop();
      EXPECT_EQ(ui::RunModal(*window), ui::kResultCancel);
      EXPECT_GT(handler.paints, 0);
    });
    overlayLike.join();
  }
}

TEST_F(Win32Backend, ChildAreasAndTitlesFromOtherThreads) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display for Wine";
  ui::WindowHandler plain;
  ui::WindowSpec params;
  params.title = "lorimet";
  params.bounds = {200, 150, 520, 310};
  params.visible = true;
  auto top = ui::CreateTopLevel(params, &plain);
  auto child = ui::CreateChild(*top, {10, 20, 110, 50}, "一张png", &plain);
  EXPECT_EQ(top->Bounds(), params.bounds) << "client area in screen coordinates";
  EXPECT_EQ(child->Bounds(), (Rect{10, 20, 110, 50})) << "in the parent's client coordinates";
  EXPECT_EQ(child->Title(), "一张png");
  EXPECT_EQ(child->Parent(), top.get());

  // Another thread must never wait for this one: the title follows through the loop.
  std::thread([&] { top->SetTitle("lorimet - 连续gif1"); }).join();
  PumpFor(100);
  EXPECT_EQ(top->Title(), "lorimet - 连续gif1");

  // A modal run ends with its EndModal result; a posted quit ends it with cancel.
  struct EndsAtPaint : ui::WindowHandler {
    void OnPaint(ui::Window& w) override { ui::EndModal(w, ui::kResultOk); }
  } ends;
  params.title = "lorimet modal";
  params.visible = false;
  auto modal = ui::CreateTopLevel(params, &ends);
  EXPECT_EQ(ui::RunModal(*modal), ui::kResultOk);
  EXPECT_FALSE(modal->IsVisible()) << "hidden when its run ends";
  ui::PostQuit();
  EXPECT_EQ(ui::RunModal(*top), ui::kResultCancel);

  // Destroying the parent first leaves the child object inert, not dangling.
  top.reset();
  EXPECT_EQ(child->Title(), "");
  child.reset();
}

// The system's queue feeds the window layer's own loop: a key posted to a
// window that a modal box blocks reaches the box, never the window, and
// Alt+F4 there closes nothing.
TEST_F(Win32Backend, AModalBoxTakesTheKeysTypedAtTheWindowItBlocks) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display for Wine";
  struct Keys : ui::WindowHandler {
    void OnKeyDown(ui::Window& w, ui::Key key) override {
      keys.push_back(key);
      if (key == ui::Key::kEnter) ui::EndModal(w, ui::kResultOk);
    }
    void OnClose(ui::Window&) override { ++closes; }
    std::vector<ui::Key> keys;
    int closes = 0;
  } mainKeys, boxKeys;
  ui::WindowSpec params;
  params.title = "lorimet blocked";
  params.bounds = {200, 150, 520, 310};
  params.visible = true;
  auto main = ui::CreateTopLevel(params, &mainKeys);
  params.title = "lorimet box";
  params.bounds = {260, 190, 460, 270};
  params.visible = false;
  params.owner = main.get();
  auto box = ui::CreateTopLevel(params, &boxKeys);
  const HWND blocked = FindWindowW(L"lorimet.window", L"lorimet blocked");
  ASSERT_NE(blocked, nullptr);
  PostMessageW(blocked, WM_SYSKEYDOWN, VK_F4, LPARAM{1} << 29);  // with Alt held
  PostMessageW(blocked, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(blocked, WM_KEYDOWN, VK_RETURN, 0);

  EXPECT_EQ(RunModalAtMost5s(*box), ui::kResultOk);
  EXPECT_TRUE(mainKeys.keys.empty());
  EXPECT_EQ(mainKeys.closes + boxKeys.closes, 0);
  EXPECT_EQ(boxKeys.keys, (std::vector<ui::Key>{ui::Key::kEscape, ui::Key::kEnter}));
}

// The system's keys become ours: arrows, Tab, Space; F10, which the
// system sends as a system key; and a lone Alt, which reaches us as the
// system's keyboard menu command. Alt with another key is no lone Alt, the
// release of F10 makes no second menu key, and a held Space or F10 counts
// once.
TEST_F(Win32Backend, TheSystemsKeysBecomeOurs) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X display for Wine";
  struct Keys : ui::WindowHandler {
    void OnKeyDown(ui::Window& w, ui::Key key) override {
      keys.push_back(key);
      if (key == ui::Key::kEnter) ui::EndModal(w, ui::kResultOk);
    }
    std::vector<ui::Key> keys;
  } recorder;
  ui::WindowSpec params;
  params.title = "lorimet keys";
  params.bounds = {200, 150, 520, 310};
  params.visible = false;
  auto main = ui::CreateTopLevel(params, &recorder);
  const HWND hwnd = FindWindowW(L"lorimet.window", L"lorimet keys");
  ASSERT_NE(hwnd, nullptr);
  const LPARAM alt = LPARAM{1} << 29;  // the context code: Alt is down
  const LPARAM up = LPARAM{3} << 30;   // a release: previous state and transition
  const LPARAM held = LPARAM{1} << 30;  // a repeat: the key was down before
  for (const int vk : {VK_TAB, VK_SPACE, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, int{'A'}})
    PostMessageW(hwnd, WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
  PostMessageW(hwnd, WM_KEYDOWN, VK_SPACE, 1 | held);
  PostMessageW(hwnd, WM_SYSKEYDOWN, VK_F10, 1);
  PostMessageW(hwnd, WM_SYSKEYDOWN, VK_F10, 1 | held);
  PostMessageW(hwnd, WM_SYSKEYUP, VK_F10, 1 | up);
  PostMessageW(hwnd, WM_SYSKEYDOWN, VK_MENU, 1 | alt);  // Alt with A: a shortcut
  PostMessageW(hwnd, WM_SYSKEYDOWN, 'A', 1 | alt);
  PostMessageW(hwnd, WM_SYSKEYUP, 'A', 1 | alt | up);
  PostMessageW(hwnd, WM_SYSKEYUP, VK_MENU, 1 | up);
  PostMessageW(hwnd, WM_SYSKEYDOWN, VK_MENU, 1 | alt);  // a lone Alt
  PostMessageW(hwnd, WM_SYSKEYUP, VK_MENU, 1 | up);
  PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 1);

  EXPECT_EQ(RunModalAtMost5s(*main), ui::kResultOk);
  using ui::Key;
  EXPECT_EQ(recorder.keys, (std::vector<Key>{Key::kTab, Key::kSpace, Key::kLeft, Key::kRight,
                                              Key::kUp, Key::kDown, Key::kOther, Key::kOther,
                                              Key::kF10, Key::kOther, Key::kAlt, Key::kEnter}));
}

}  // namespace
