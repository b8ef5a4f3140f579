#include "capture/screen_grab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#if defined(__unix__)
#include <csignal>
#include <sys/resource.h>
#endif

#include "capture/image_ops.h"
#include "core/state.h"
#include "core/trace.h"
#include "platform/desktop.h"
#include "platform/fake/fake_services.h"
#include "tests/support/pixels.h"

using testsupport::SamePixels;

namespace {

using capture::ImageFormat;
using platform::Image;
using platform::Rect;
using platform::Size;

TEST(Enlargement, WorkedSizesAndThreshold) {
  struct Case {
    int32_t w, h, ew, eh;
  };
  const Case cases[] = {
      {1, 1, 400, 400},       {120, 80, 600, 400},      {200, 1000, 400, 2000},
      {300, 299, 401, 400},   {299, 299, 400, 400},     {99, 99, 399, 399},
      {97, 500, 399, 2061},   {300, 300, 300, 300},     {1920, 1, 768000, 400},
      {399, 1000, 399, 1000}, {1920, 1080, 1920, 1080},
  };
  for (const Case& c : cases) {
    const Size s = capture::EnlargedSize(c.w, c.h);
    EXPECT_EQ(s.width, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.eh) << c.w << "x" << c.h;
  }
}

TEST(Enlargement, ShorterSideBecomes400ExceptSevenSingleRoundingCases) {
  const std::vector<int32_t> short399 = {97, 99, 171, 179, 185, 194, 198};
  for (int32_t m = 1; m < 300; ++m) {
    const bool is399 = std::find(short399.begin(), short399.end(), m) != short399.end();
    EXPECT_EQ(capture::EnlargedSize(m, 1000).width, is399 ? 399 : 400) << "m = " << m;
    EXPECT_EQ(capture::EnlargedSize(1000, m).height, is399 ? 399 : 400) << "m = " << m;
  }
  for (int32_t m = 300; m < 400; ++m) {
    EXPECT_EQ(capture::EnlargedSize(m, m + 5).width, m) << "not enlarged from 300 on";
  }
}

TEST(FormatTable, ByRunStateAndMode) {
  struct Case {
    int32_t running, mode;
    std::optional<ImageFormat> format;
    bool enlarges;
  };
  const Case cases[] = {
      {1, kModeOneBmp, ImageFormat::Bmp, false},
      {1, kModeOnePng, ImageFormat::Png, false},
      {1, kModeOneJpg, ImageFormat::Jpeg, false},
      {1, kModeSeqBmp, ImageFormat::Bmp, true},
      {1, kModeSeqPng, ImageFormat::Png, false},
      {1, kModeSeqJpg, ImageFormat::Jpeg, false},
      {1, kModeGif, ImageFormat::Bmp, true},
      {1, kModeSpecialGif, std::nullopt, false},
      {1, 7, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capture::FormatFor(c.running, c.mode), c.format) << "mode " << c.mode;
    EXPECT_EQ(capture::EnlargesFor(c.running, c.mode), c.enlarges) << "mode " << c.mode;
  }
  // No worker: the overlay's dest.bmp, always BMP and enlarged.
  for (int32_t mode : {0, 1, 2, 3, 4, 5, 6, 9}) {
    EXPECT_EQ(capture::FormatFor(0, mode), ImageFormat::Bmp) << "mode " << mode;
    EXPECT_TRUE(capture::EnlargesFor(0, mode)) << "mode " << mode;
  }
}

std::mutex g_traceMtx;
std::vector<std::string> g_traces;
void RecordTrace(const char* line) {
  std::lock_guard lock(g_traceMtx);
  g_traces.emplace_back(line);
}

class CopyScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    m_fake.screen = Image(640, 480);
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) {
        uint8_t* p = m_fake.screen.At(x, y);
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = static_cast<uint8_t>((x >> 8) * 64 + (y >> 8) * 128 + 7);
      }
    }
    m_installed.emplace(&m_fake, nullptr);
    g_nScreenWidth = 640;
    g_nScreenHeight = 480;
    // A name of its own per run: test runs side by side on one machine
    // would otherwise write and remove each other's files.
    std::random_device rd;
    m_dir = std::filesystem::path(::testing::TempDir()) /
            (std::string("lorimet_grab_") +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
             std::to_string(rd()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_path = (m_dir / "dest.bmp").string();
    ASSERT_TRUE(g_szSavePath.Assign(m_path));
    g_traces.clear();
    core::SetTraceHook(&RecordTrace);
  }
  void TearDown() override {
    core::SetTraceHook(nullptr);
    m_installed.reset();
    core::ResetSharedState();
    std::filesystem::remove_all(m_dir);
  }

  // The screen block `r`, as the fake screen holds it.
  Image Block(const Rect& r) {
    Image out;
    EXPECT_TRUE(m_fake.GrabScreen(r, out));
    return out;
  }
  Image LoadBack() {
    Image img;
    std::string error;
    EXPECT_TRUE(capture::LoadImage(m_path, img, error)) << error;
    return img;
  }
  bool Traced(const std::string& text) {
    std::lock_guard lock(g_traceMtx);
    return std::any_of(g_traces.begin(), g_traces.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  uint8_t FirstByte() {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(capture::ReadWholeFile(m_path, bytes, error)) << error;
    return bytes.empty() ? 0 : bytes[0];
  }

  platform::fake::FakeServices m_fake;
  std::optional<platform::ScopedDesktop> m_installed;
  std::filesystem::path m_dir;
  std::string m_path;
};

TEST_F(CopyScreen, WritesTheFormatOfTheStateWithTheScreensPixels) {
  struct Case {
    int32_t running, mode;
    Rect rect;
    uint8_t firstByte;  // 'B', 0x89 (PNG), 0xFF (JPEG)
    int32_t w, h;       // size written and recorded
    int tolerance;
  };
  const Case cases[] = {
      {1, kModeOneBmp, {5, 7, 15, 17}, 'B', 10, 10, 0},
      {1, kModeOnePng, {5, 7, 15, 17}, 0x89, 10, 10, 0},
      {1, kModeSeqPng, {600, 400, 640, 480}, 0x89, 40, 80, 0},
      {1, kModeOneJpg, {0, 0, 64, 32}, 0xFF, 64, 32, 8},
      {1, kModeSeqJpg, {0, 0, 64, 32}, 0xFF, 64, 32, 8},
      {1, kModeSeqBmp, {5, 7, 15, 17}, 'B', 400, 400, 0},
      {1, kModeGif, {0, 0, 640, 299}, 'B', 856, 400, 0},
      {1, kModeGif, {0, 0, 640, 300}, 'B', 640, 300, 0},
      {0, kModeOnePng, {5, 7, 15, 17}, 'B', 400, 400, 0},
      {0, kModeOneBmp, {0, 0, 1, 1}, 'B', 400, 400, 0},  // the overlay's one-pixel grab
      {0, kModeSeqJpg, {1, 2, 121, 82}, 'B', 600, 400, 0},
      {0, kModeOneBmp, {0, 0, 640, 480}, 'B', 640, 480, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "running " << c.running << " mode " << c.mode);
    g_nRunning = c.running;
    g_nMode = c.mode;
    const std::unique_ptr<Image> grab = CopyScreenToBitmap(c.rect);
    ASSERT_NE(grab, nullptr);
    const Image block = Block(c.rect);
    EXPECT_TRUE(SamePixels(*grab, block)) << "the grab is returned unscaled";
    EXPECT_EQ(FirstByte(), c.firstByte);
    EXPECT_EQ(g_nSaveWidth, c.w);
    EXPECT_EQ(g_nSaveHeight, c.h);
    const Image file = LoadBack();
    ASSERT_EQ(file.width, c.w);
    ASSERT_EQ(file.height, c.h);
    if (c.w == block.width) {
      EXPECT_TRUE(SamePixels(file, block, c.tolerance));
    } else {
      Image expected(c.w, c.h);
      capture::Stretch(block, expected);
      EXPECT_TRUE(SamePixels(file, expected)) << "the enlargement stretches what was written";
      EXPECT_TRUE(Traced("Save 2, OK "));
    }
  }
  g_nRunning = 0;
}

TEST_F(CopyScreen, ClampsToTheScreen) {
  g_nRunning = 1;
  g_nMode = kModeOneBmp;
  const std::unique_ptr<Image> grab = CopyScreenToBitmap({-50, -50, 100, 100});
  ASSERT_NE(grab, nullptr);
  EXPECT_TRUE(SamePixels(*grab, Block({0, 0, 100, 100})));
  EXPECT_TRUE(SamePixels(LoadBack(), Block({0, 0, 100, 100})));

  const std::unique_ptr<Image> corner = CopyScreenToBitmap({600, 450, 900, 900});
  ASSERT_NE(corner, nullptr);
  EXPECT_TRUE(SamePixels(LoadBack(), Block({600, 450, 640, 480})));
  EXPECT_EQ(g_nSaveWidth, 40);
  EXPECT_EQ(g_nSaveHeight, 30);
  g_nRunning = 0;
}

TEST_F(CopyScreen, SpecialGifGrabsButWritesNothing) {
  g_nRunning = 1;
  g_nMode = kModeSpecialGif;
  const std::unique_ptr<Image> grab = CopyScreenToBitmap({10, 10, 30, 20});
  ASSERT_NE(grab, nullptr);
  EXPECT_TRUE(SamePixels(*grab, Block({10, 10, 30, 20})));
  EXPECT_FALSE(std::filesystem::exists(m_path));
  EXPECT_EQ(g_nSaveWidth, 20);
  EXPECT_EQ(g_nSaveHeight, 10);
  g_nRunning = 0;
}

TEST_F(CopyScreen, NothingHappensForAnEmptyOrOffScreenRectangle) {
  ASSERT_TRUE(capture::WriteWholeFile(m_path, {'o', 'l', 'd'}, *std::make_unique<std::string>()));
  g_nSaveWidth = 123;
  g_nSaveHeight = 45;
  for (const Rect& r : {Rect{10, 10, 10, 50}, Rect{10, 10, 50, 10}, Rect{50, 50, 10, 10},
                        Rect{700, 10, 800, 50}, Rect{-100, -100, -1, -1}}) {
    EXPECT_EQ(CopyScreenToBitmap(r), nullptr);
  }
  EXPECT_EQ(m_fake.GrabCount(), 0);
  EXPECT_EQ(g_nSaveWidth, 123);
  EXPECT_EQ(g_nSaveHeight, 45);
  EXPECT_EQ(std::filesystem::file_size(m_path), 3u) << "the old file is left alone";
}

TEST_F(CopyScreen, ThinGrabKeepsItsUnscaledFileWhenTheCanvasWouldBeHuge) {
  m_fake.screen = Image(1920, 4);
  g_nScreenWidth = 1920;
  g_nScreenHeight = 4;
  g_nRunning = 1;
  g_nMode = kModeSeqBmp;
  ASSERT_NE(CopyScreenToBitmap({0, 2, 1920, 3}), nullptr);
  EXPECT_TRUE(Traced("Save 出错 2 "));
  EXPECT_FALSE(Traced("Save 2, OK "));
  const Image file = LoadBack();
  EXPECT_EQ(file.width, 1920);
  EXPECT_EQ(file.height, 1);
  EXPECT_EQ(g_nSaveWidth, 1920) << "the sizes describe the file written";
  EXPECT_EQ(g_nSaveHeight, 1);
  g_nRunning = 0;
}

TEST_F(CopyScreen, FailedWritesAreNeverReportedAsAnEnlargedCapture) {
  // An older file of the same name must not be enlarged in place of the new
  // capture when the new one could not be written.
  m_path = (m_dir / "missing" / "00001.bmp").string();
  ASSERT_TRUE(g_szSavePath.Assign(m_path));
  g_nRunning = 1;
  g_nMode = kModeSeqBmp;
  ASSERT_NE(CopyScreenToBitmap({0, 0, 10, 10}), nullptr);
  EXPECT_TRUE(Traced("Save 出错 2 "));
  EXPECT_FALSE(std::filesystem::exists(m_path));
  EXPECT_EQ(g_nSaveWidth, 10);

  // A path refused for its length leaves the buffer empty: nothing is written.
  g_szSavePath.Clear();
  g_traces.clear();
  ASSERT_NE(CopyScreenToBitmap({0, 0, 10, 10}), nullptr);
  EXPECT_TRUE(Traced("no save path"));
  EXPECT_TRUE(std::filesystem::is_empty(m_dir));

  // A failed grab returns nothing and writes nothing.
  ASSERT_TRUE(g_szSavePath.Assign((m_dir / "x.bmp").string()));
  m_fake.failGrabs = true;
  EXPECT_EQ(CopyScreenToBitmap({0, 0, 10, 10}), nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(m_dir));
  g_nRunning = 0;
}

#if defined(__unix__)
// A disk that fills up under the enlarged file: the file-size limit lets a
// small file through and stops the 400 x 400 one part-way, as a full disk
// would. Nothing half-written takes the name; an older file stays whole.
TEST_F(CopyScreen, AnEnlargementThatCannotBeWrittenLeavesTheOlderFileWhole) {
  ASSERT_TRUE(capture::WriteWholeFile(m_path, {'o', 'l', 'd'}, *std::make_unique<std::string>()));
  g_nRunning = 1;
  g_nMode = kModeSeqBmp;
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 64 * 1024;  // a 10 x 10 BMP fits, its 400 x 400 enlargement does not
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string failure;
  const bool grabbed = CopyScreenToBitmap({0, 0, 10, 10}, &failure) != nullptr;
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  g_nRunning = 0;

  ASSERT_TRUE(grabbed);
  EXPECT_TRUE(Traced("Save 出错 2 "));
  EXPECT_NE(failure.find("文件太大"), std::string::npos) << failure;
  EXPECT_EQ(std::filesystem::file_size(m_path), 3u) << "the older file is left whole";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1)
      << "no part-written file is left beside it";
}
#endif

// While an overlay is open the screen shows its veil, tracker and tip; a
// single image is copied out of the frozen desktop instead, clamped alike.
TEST_F(CopyScreen, ASingleImageWhileAnOverlayIsOpenComesFromTheFrozenDesktop) {
  const Image frozen = Block({0, 0, 640, 480});
  g_pDesktopBmp = &frozen;
  for (uint8_t& byte : m_fake.screen.pixels)
    byte = static_cast<uint8_t>(~byte | 0x01);  // live differs
  const Rect rect{-20, 30, 50, 90};
  const Image frozenBlock = [&] {
    Image out(50, 60);
    for (int32_t y = 0; y < 60; ++y) std::copy_n(frozen.At(0, 30 + y), 50 * 4, out.Row(y));
    return out;
  }();
  struct Case {
    int32_t running, mode;
    bool fromFrozen;
  };
  const Case cases[] = {
      {1, kModeOneBmp, true}, {1, kModeOnePng, true},
      {1, kModeOneJpg, true}, {1, kModeSeqPng, false},
      {1, kModeGif, false},   {0, kModeOnePng, false},  // no run: the overlay's own grabs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "running " << c.running << " mode " << c.mode);
    g_nRunning = c.running;
    g_nMode = c.mode;
    const int grabsBefore = m_fake.GrabCount();
    const std::unique_ptr<Image> grab = CopyScreenToBitmap(rect);
    EXPECT_EQ(m_fake.GrabCount() - grabsBefore, c.fromFrozen ? 0 : 1);
    ASSERT_NE(grab, nullptr);
    EXPECT_TRUE(SamePixels(*grab, c.fromFrozen ? frozenBlock : Block({0, 30, 50, 90})));
  }
  g_nMode = kModeOnePng;
  g_nRunning = 1;
  ASSERT_NE(CopyScreenToBitmap(rect), nullptr);
  EXPECT_TRUE(SamePixels(LoadBack(), frozenBlock)) << "the file holds the frozen pixels";
  g_nRunning = 0;
  g_pDesktopBmp = nullptr;
}

}  // namespace
