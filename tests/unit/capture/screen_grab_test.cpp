#include "capture/screen_grab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
#include "capture/job.h"
#include "capture/modes.h"
#include "core/state.h"
#include "core/trace.h"
#include "platform/desktop.h"
#include "platform/fake/fake_services.h"
#include "platform/platform.h"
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

// Every question about a mode is answered by its row.
TEST(ModeTable, FormatEnlargementAndPacingByMode) {
  struct Case {
    int32_t mode;
    std::optional<ImageFormat> format;
    bool enlarges;
    int32_t lastFrame, sleepMs, waitSlices, gifDelayMs;
  };
  const Case cases[] = {
      {kModeOneBmp, ImageFormat::Bmp, false, 0, 0, 0, 0},
      {kModeOnePng, ImageFormat::Png, false, 0, 0, 0, 0},
      {kModeOneJpg, ImageFormat::Jpeg, false, 0, 0, 0, 0},
      {kModeSeqBmp, ImageFormat::Bmp, true, 10800, 200, 0, 0},
      {kModeSeqPng, ImageFormat::Png, false, 10800, 0, 10, 0},
      {kModeSeqJpg, ImageFormat::Jpeg, false, 10800, 0, 10, 0},
      {kModeGif, ImageFormat::Bmp, true, 14400, 0, 4, 200},
      {kModeSpecialGif, std::nullopt, false, 0, 0, 0, 1500},
      {7, std::nullopt, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const capture::Job job = capture::MakeJob(c.mode, {1, 2, 3, 4}, "base", "out");
    EXPECT_EQ(job.mode.format, c.format);
    EXPECT_EQ(job.mode.enlarges, c.enlarges);
    EXPECT_EQ(job.mode.lastFrame, c.lastFrame);
    EXPECT_EQ(job.mode.sleepMs, c.sleepMs);
    EXPECT_EQ(job.waitSlices, c.waitSlices);
    EXPECT_EQ(job.gifDelayMs, c.gifDelayMs);
    EXPECT_EQ(job.region, (Rect{1, 2, 3, 4}));
  }
}

TEST(TimeStampedNames, ANameInUseGetsTheFirstFreeNumberAfterTheTime) {
  platform::LocalTime t;
  t.year = 2024, t.month = 3, t.day = 31, t.hour = 14, t.minute = 25, t.second = 7;
  auto in = [](const char* name) { return std::string("out" LORIMET_SEP) + name; };
  struct Case {
    std::vector<const char*> taken;
    const char* want;
  } cases[] = {
      {{}, "20240331_142507.gif"},
      {{"20240331_142507.gif"}, "20240331_142507_2.gif"},
      {{"20240331_142507.gif", "20240331_142507_2.gif"}, "20240331_142507_3.gif"},
      // A gap is filled: the numbers tell the order only of what is kept.
      {{"20240331_142507.gif", "20240331_142507_3.gif"}, "20240331_142507_2.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    core::FixedText out;
    auto taken = [&](const std::string& name) {
      return std::any_of(c.taken.begin(), c.taken.end(),
                         [&](const char* held) { return in(held) == name; });
    };
    ASSERT_TRUE(capture::FormatUnusedTimeStampedName(out, "out", t, ".gif", taken));
    EXPECT_EQ(out.str(), in(c.want));
  }
  core::FixedText out;
  EXPECT_FALSE(capture::FormatUnusedTimeStampedName(out, "out", t, ".gif",
                                                    [](const std::string&) { return true; }));
  EXPECT_TRUE(out.empty()) << "every number taken";
  // The longest numbered name decides whether a folder can take captures.
  const std::string folder(
      core::FixedText::kCapacity - 1 - std::strlen(LORIMET_SEP "20240331_142507_999"), 'x');
  EXPECT_TRUE(capture::TimeStampedNameFits(folder.c_str(), t));
  EXPECT_FALSE(capture::TimeStampedNameFits((folder + "x").c_str(), t));
}

std::mutex g_traceMtx;
std::vector<std::string> g_traces;
void RecordTrace(const char* line) {
  std::lock_guard lock(g_traceMtx);
  g_traces.emplace_back(line);
}

// A screen whose every pixel tells where it is.
Image Patterned(int32_t width, int32_t height) {
  Image image(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = image.At(x, y);
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>((x >> 8) * 64 + (y >> 8) * 128 + 7);
    }
  }
  return image;
}

class CopyScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    m_fake.screen = Patterned(640, 480);
    m_installed.emplace(&m_fake, nullptr);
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
    g_traces.clear();
    core::SetTraceHook(&RecordTrace);
  }
  void TearDown() override {
    core::SetTraceHook(nullptr);
    m_installed.reset();
    std::filesystem::remove_all(m_dir);
  }

  // One frame of `mode` from `source` to m_path through the fixture's writer.
  capture::Grab Copy(const Rect& rect, int32_t mode, const capture::Source* source = nullptr) {
    const capture::ModeInfo* row = capture::FindMode(mode);
    EXPECT_NE(row, nullptr);
    m_failure.clear();
    return CopyScreenToBitmap(rect, source != nullptr ? *source : m_live, row->format,
                              row->enlarges, m_path, m_writer, m_failure);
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
  capture::Source m_live{nullptr, {640, 480}};
  capture::FrameWriter m_writer;
  std::string m_failure;
  std::filesystem::path m_dir;
  std::string m_path;
};

TEST_F(CopyScreen, WritesTheFormatOfTheModeWithTheScreensPixels) {
  struct Case {
    int32_t mode;
    Rect rect;
    uint8_t firstByte;  // 'B', 0x89 (PNG), 0xFF (JPEG)
    int32_t w, h;       // size written
    int tolerance;
  };
  const Case cases[] = {
      {kModeOneBmp, {5, 7, 15, 17}, 'B', 10, 10, 0},
      {kModeOnePng, {5, 7, 15, 17}, 0x89, 10, 10, 0},
      {kModeSeqPng, {600, 400, 640, 480}, 0x89, 40, 80, 0},
      {kModeOneJpg, {0, 0, 64, 32}, 0xFF, 64, 32, 8},
      {kModeSeqJpg, {0, 0, 64, 32}, 0xFF, 64, 32, 8},
      {kModeSeqBmp, {5, 7, 15, 17}, 'B', 400, 400, 0},
      {kModeSeqBmp, {0, 0, 1, 1}, 'B', 400, 400, 0},
      {kModeGif, {0, 0, 640, 299}, 'B', 856, 400, 0},
      {kModeGif, {0, 0, 640, 300}, 'B', 640, 300, 0},
      {kModeSeqBmp, {1, 2, 121, 82}, 'B', 600, 400, 0},
      {kModeSeqBmp, {0, 0, 640, 480}, 'B', 640, 480, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " width " << c.rect.Width());
    const capture::Grab grab = Copy(c.rect, c.mode);
    ASSERT_TRUE(grab.grabbed);
    EXPECT_TRUE(m_failure.empty()) << m_failure;
    const Image block = Block(c.rect);
    EXPECT_TRUE(SamePixels(m_writer.Frame(), block)) << "the grab is kept unscaled";
    EXPECT_EQ(FirstByte(), c.firstByte);
    ASSERT_TRUE(grab.written.has_value());
    EXPECT_EQ(grab.written->width, c.w);
    EXPECT_EQ(grab.written->height, c.h);
    const Image file = LoadBack();
    ASSERT_EQ(file.width, c.w);
    ASSERT_EQ(file.height, c.h);
    if (c.w == block.width) {
      EXPECT_TRUE(SamePixels(file, block, c.tolerance));
    } else {
      Image expected(c.w, c.h);
      capture::Stretch(block, expected);
      EXPECT_TRUE(SamePixels(file, expected)) << "the enlargement stretches the grab";
      EXPECT_TRUE(Traced("Save 2, OK "));
    }
  }
}

TEST_F(CopyScreen, ClampsToTheScreen) {
  ASSERT_TRUE(Copy({-50, -50, 100, 100}, kModeOneBmp).grabbed);
  EXPECT_TRUE(SamePixels(m_writer.Frame(), Block({0, 0, 100, 100})));
  EXPECT_TRUE(SamePixels(LoadBack(), Block({0, 0, 100, 100})));

  const capture::Grab corner = Copy({600, 450, 900, 900}, kModeOneBmp);
  ASSERT_TRUE(corner.written.has_value());
  EXPECT_TRUE(SamePixels(LoadBack(), Block({600, 450, 640, 480})));
  EXPECT_EQ(corner.written->width, 40);
  EXPECT_EQ(corner.written->height, 30);
}

TEST_F(CopyScreen, SpecialGifGrabsButWritesNothing) {
  const capture::Grab grab = Copy({10, 10, 30, 20}, kModeSpecialGif);
  ASSERT_TRUE(grab.grabbed);
  EXPECT_TRUE(SamePixels(m_writer.Frame(), Block({10, 10, 30, 20})));
  EXPECT_FALSE(grab.written.has_value());
  EXPECT_FALSE(std::filesystem::exists(m_path));
}

// No selection (an empty rectangle) is nothing to capture; a selection with
// nothing of it on the screen is a failure the user is told of.
TEST_F(CopyScreen, AnEmptyRectangleGrabsNothingAndOneOffTheScreenSaysSo) {
  ASSERT_TRUE(capture::WriteWholeFile(m_path, {'o', 'l', 'd'}, *std::make_unique<std::string>()));
  struct Case {
    Rect rect;
    bool told;
  };
  const Case cases[] = {{{10, 10, 10, 50}, false},  {{10, 10, 50, 10}, false},
                        {{50, 50, 10, 10}, false},  {{700, 10, 800, 50}, true},
                        {{-100, -100, -1, -1}, true}, {{10, 480, 50, 600}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rect.left << ", " << c.rect.top);
    const capture::Grab grab = Copy(c.rect, kModeSeqPng);
    EXPECT_FALSE(grab.grabbed);
    EXPECT_FALSE(grab.written.has_value());
    EXPECT_EQ(m_failure.find("屏幕之外") != std::string::npos, c.told) << m_failure;
    if (!c.told) {
      EXPECT_TRUE(m_failure.empty()) << m_failure;
    }
  }
  EXPECT_EQ(m_fake.GrabCount(), 0);
  EXPECT_EQ(std::filesystem::file_size(m_path), 3u) << "the old file is left alone";
}

TEST_F(CopyScreen, ThinGrabKeepsItsUnscaledFileWhenTheCanvasWouldBeHuge) {
  m_fake.screen = Image(1920, 4);
  m_live.screen = {1920, 4};
  const capture::Grab grab = Copy({0, 2, 1920, 3}, kModeSeqBmp);
  EXPECT_TRUE(Traced("Save 出错 2 "));
  EXPECT_FALSE(Traced("Save 2, OK "));
  const Image file = LoadBack();
  EXPECT_EQ(file.width, 1920);
  EXPECT_EQ(file.height, 1);
  ASSERT_TRUE(grab.written.has_value());
  EXPECT_EQ(grab.written->width, 1920) << "the size describes the file written";
  EXPECT_EQ(grab.written->height, 1);
}

TEST_F(CopyScreen, FailedWritesAndGrabsAreToldAndWriteNothing) {
  m_path = (m_dir / "missing" / "00001.bmp").string();
  capture::Grab grab = Copy({0, 0, 10, 10}, kModeSeqBmp);
  EXPECT_TRUE(grab.grabbed);
  EXPECT_FALSE(grab.written.has_value());
  EXPECT_TRUE(Traced("Save 出错 2 "));
  EXPECT_NE(m_failure.find("文件夹不存在"), std::string::npos) << m_failure;
  EXPECT_FALSE(std::filesystem::exists(m_path));

  // A path refused for its length arrives empty: nothing is written.
  m_path.clear();
  g_traces.clear();
  grab = Copy({0, 0, 10, 10}, kModeSeqBmp);
  EXPECT_FALSE(grab.written.has_value());
  EXPECT_TRUE(Traced("no save path"));
  EXPECT_FALSE(m_failure.empty());
  EXPECT_TRUE(std::filesystem::is_empty(m_dir));

  // A failed grab returns nothing and writes nothing.
  m_path = (m_dir / "x.bmp").string();
  m_fake.failGrabs = true;
  grab = Copy({0, 0, 10, 10}, kModeSeqBmp);
  EXPECT_FALSE(grab.grabbed);
  EXPECT_NE(m_failure.find("无法截取屏幕"), std::string::npos) << m_failure;
  EXPECT_TRUE(std::filesystem::is_empty(m_dir));
}

#if defined(__unix__)
// A disk that fills up under the enlarged file: the file-size limit lets a
// small file through and stops the 400 x 400 one part-way, as a full disk
// would. Nothing half-written takes the name; an older file stays whole.
TEST_F(CopyScreen, AnEnlargementThatCannotBeWrittenLeavesTheOlderFileWhole) {
  ASSERT_TRUE(capture::WriteWholeFile(m_path, {'o', 'l', 'd'}, *std::make_unique<std::string>()));
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 64 * 1024;  // a 10 x 10 BMP fits, its 400 x 400 enlargement does not
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const capture::Grab grab = Copy({0, 0, 10, 10}, kModeSeqBmp);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_TRUE(grab.grabbed);
  EXPECT_FALSE(grab.written.has_value());
  EXPECT_TRUE(Traced("Save 出错 2 "));
  EXPECT_NE(m_failure.find("文件太大"), std::string::npos) << m_failure;
  EXPECT_EQ(std::filesystem::file_size(m_path), 3u) << "the older file is left whole";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1)
      << "no part-written file is left beside it";
}
#endif

// A frozen source is copied from, never the live screen, and clamped to
// the desktop's size.
TEST_F(CopyScreen, AFrozenSourceIsCopiedFromInsteadOfTheScreen) {
  auto frozen = std::make_shared<Image>(Block({0, 0, 640, 480}));
  for (uint8_t& byte : m_fake.screen.pixels)
    byte = static_cast<uint8_t>(~byte | 0x01);  // live differs
  const Image frozenBlock = [&] {
    Image out(50, 60);
    for (int32_t y = 0; y < 60; ++y) std::copy_n(frozen->At(0, 30 + y), 50 * 4, out.Row(y));
    return out;
  }();
  const capture::Source source{frozen, {640, 480}};
  const int grabsBefore = m_fake.GrabCount();
  ASSERT_TRUE(Copy({-20, 30, 50, 90}, kModeOnePng, &source).written.has_value());
  EXPECT_EQ(m_fake.GrabCount(), grabsBefore);
  EXPECT_TRUE(SamePixels(m_writer.Frame(), frozenBlock));
  EXPECT_TRUE(SamePixels(LoadBack(), frozenBlock)) << "the file holds the frozen pixels";
}

// At an output scale above 1 the frozen picture has more pixels than the
// desktop's logical size: a block takes every pixel it covers, each edge at
// the nearest one (halves up), as the compositor rounds a scaled block, and
// a block clamped at the screen's edge reaches the picture's edge.
TEST_F(CopyScreen, AFrozenPictureAtAnOutputScaleGivesEveryPixelOfTheBlock) {
  struct Case {
    Size picture;
    Rect block, pixels;
  };
  const Case cases[] = {
      {{1280, 960}, {101, 57, 414, 274}, {202, 114, 828, 548}},          // scale 2
      {{960, 720}, {101, 57, 414, 274}, {152, 86, 621, 411}},            // scale 1.5
      {{960, 720}, {1, 1, 2, 2}, {2, 2, 3, 3}},                          // one pixel at 1.5
      {{960, 720}, {600, 400, 700, 500}, {900, 600, 960, 720}},          // clamped at the edge
      {{640, 480}, {-5, 10, 33, 21}, {0, 10, 33, 21}},                   // scale 1: as it is
  };
  for (const Case& c : cases) {
    m_fake.screen = Patterned(c.picture.width, c.picture.height);
    auto frozen = std::make_shared<Image>(m_fake.screen);
    const capture::Source source{frozen, {640, 480}};
    Image out;
    std::string failure;
    ASSERT_TRUE(capture::GrabRegion(c.block, source, out, failure)) << failure;
    Image expected;
    ASSERT_TRUE(capture::CopyRegion(*frozen, c.pixels, expected));
    EXPECT_TRUE(SamePixels(out, expected))
        << c.picture.width << ": " << out.width << "x" << out.height << " for " << c.block.left;
  }
}

// Beside an output of a larger scale, a block on an output of scale 1 is
// cut from the picture at the larger scale (its pixels doubled there) and
// comes back at its own: every pixel as the output shows it, none doubled.
TEST_F(CopyScreen, ABlockOnAnOutputOfASmallerScaleKeepsItsOwnScale) {
  const Image original = Patterned(640, 480);
  auto doubled = std::make_shared<Image>(1280, 960);
  for (int32_t y = 0; y < 960; ++y)
    for (int32_t x = 0; x < 1280; ++x) std::copy_n(original.At(x / 2, y / 2), 4, doubled->At(x, y));
  capture::Source source{doubled, {640, 480}};
  source.regionScale = 1;
  Image out, expected;
  std::string failure;
  ASSERT_TRUE(capture::GrabRegion({101, 57, 414, 274}, source, out, failure)) << failure;
  ASSERT_TRUE(capture::CopyRegion(original, {101, 57, 414, 274}, expected));
  EXPECT_TRUE(SamePixels(out, expected));
}

// A live grab at an integer scale also holds every pixel: the file is the
// block's size times the scale.
TEST_F(CopyScreen, ALiveGrabAtAnOutputScaleWritesEveryPixel) {
  m_fake.screen = Patterned(1280, 960);
  m_fake.scale = 2;
  const capture::Source live{nullptr, m_fake.PrimaryScreenSize()};
  ASSERT_TRUE(Copy({600, 400, 700, 500}, kModeOnePng, &live).written.has_value()) << m_failure;
  const Image file = LoadBack();
  EXPECT_EQ(file.width, 80);   // clamped to the 640 x 480 desktop, then doubled
  EXPECT_EQ(file.height, 160);
}

}  // namespace
