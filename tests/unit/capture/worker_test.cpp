/*
 * Runs capture jobs against a fake desktop and checks what they leave behind: image files, GIFs,
 * clipboard offers, waits and shared state. The fixture puts the settings in shared globals, and
 * CurrentJob turns those into a job. Apart from the pool test, the job runs on the test's own
 * thread, so the fake's onSleep hook is where a test steps in between frames to repaint the screen
 * or set g_bStop. Tests of the special GIF record a BMP sequence first, because the joining job
 * takes its folder and last frame number from shared state.
 */
#include "capture/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/image_io.h"
#include "core/state.h"
#include "core/thread_pool.h"
#include "platform/desktop.h"
#include "platform/fake/fake_services.h"
#include "tests/support/gif_reader.h"

namespace fs = std::filesystem;

namespace {

// A distinct flat colour per frame number, so a GIF frame tells which capture it came from.
uint32_t FrameColour(int k) {
  // The multipliers are odd, so a channel repeats only after 256 frames. Frame 0 gives red 0,
  // green 0, blue 255; frame 1 gives 37, 91, 242; frame 25 gives 157, 227, 186.
  return 0xFF000000u | (static_cast<uint32_t>(k * 37 % 256) << 16) |
         (static_cast<uint32_t>(k * 91 % 256) << 8) | static_cast<uint32_t>(255 - k * 13 % 256);
}

void Fill(platform::Image& image, uint32_t argb) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) image.SetPixel(x, y, image::Opaque(argb));
}

// Number of the frame just written, during the wait after it: the highest
// in the run's folder ("..../00025.bmp").
int CurrentFrame() {
  // Stays -1 while the folder is missing or empty; the error_code keeps a missing folder from
  // throwing. The maximum is taken because directory order is unspecified.
  int highest = -1;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(capture::PathFromUtf8(save_Img_name.str()), ec)) {
    highest = std::max(highest, std::atoi(e.path().stem().string().c_str()));
  }
  return highest;
}

// Returns four characters even for a shorter or unreadable file, padded with zero bytes, so
// callers cut the result to the length they compare.
std::string ReadMagic(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char buf[4] = {};
  in.read(buf, 4);
  return std::string(buf, 4);
}

// Sorted because directory iteration has no fixed order and callers compare whole lists. A missing
// directory throws here, unlike in CurrentFrame.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the GIF assembly told its observer, in order (one run at a time):
// the frames added, and apart from them the frames its first pass read.
std::vector<std::pair<int, int>> g_progress;
std::vector<std::pair<int, int>> g_reading;
void RecordProgress(const core::RunEvent& event) {
  if (event.kind != core::RunEvent::Kind::kProgress) return;
  (event.reading ? g_reading : g_progress).emplace_back(event.done, event.total);
}

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the assignments below: the globals outlive a test, and the values set here must
    // be the ones the test runs with.
    core::ResetSharedState();
    m_dir = fs::temp_directory_path() /
            ("lorimet-worker-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(m_dir / "img");
    ASSERT_TRUE(now_file.Assign(m_dir.string()));
    ASSERT_TRUE(g_szOutDir.Assign((m_dir / "img").string()));
    m_fake.screen = platform::Image(64, 48);
    Fill(m_fake.screen, FrameColour(0));
    // Has to agree with the fake screen's 64 x 48, since CurrentJob passes these two numbers as
    // the size of the live source.
    g_nScreenWidth = 64;
    g_nScreenHeight = 48;
    m_installed.emplace(&m_fake, nullptr);
    g_rcSelect = {8, 8, 40, 30};  // 32 x 22, enlarged to 581 x 400 in BMP sequences
    m_folder = m_dir / "img" / "20240331_142501";
  }
  void TearDown() override {
    // Errors go to ec and are ignored, so cleaning up cannot throw out of TearDown.
    std::error_code ec;
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_dir, ec);
  }

  // Starts a sequence the way its command does, and runs it on this thread.
  void RunSequence(int32_t mode) {
    fs::create_directories(m_folder);
    ASSERT_TRUE(save_Img_name.Assign(m_folder.string()));
    Run(mode);
  }
  // The job the commands make of the shared state, run as the pool runs it.
  static capture::Job CurrentJob(int32_t mode) {
    capture::Job job = capture::MakeJob(mode, g_rcSelect, save_Img_name.str(), g_szOutDir.str(),
                                        {nullptr, {g_nScreenWidth, g_nScreenHeight}});
    // The GIF wait is a shared setting, so it replaces the slice count MakeJob chose; the other
    // modes keep theirs.
    if (mode == kModeGif) job.waitSlices = g_nGifWait;
    // Carries the number at which an earlier sequence ended into the next job, which is how a
    // special GIF run after a sequence learns how far the frames go.
    job.lastFrame = g_nLastFrame;
    return job;
  }
  void Run(int32_t mode) {
    capture::RunJob(CurrentJob(mode));
    // A stop requested in onSleep would otherwise still stand when the next run in the same test
    // begins.
    g_bStop = false;
  }
  // Requests a stop during the wait after frame `k`; before that, every
  // frame is captured from its own colour.
  void StopAfterFrame(int k) {
    // The wait after frame n comes before the grab of n + 1, so the screen is painted for n + 1
    // here; frame 0 has the colour from SetUp. The test is >= because a GIF run goes on for a few
    // frames after a stop. The hook stays installed until a test replaces it.
    m_fake.onSleep = [this, k](int) {
      const int current = CurrentFrame();
      Fill(m_fake.screen, FrameColour(current + 1));
      if (current >= k) g_bStop = true;
    };
  }
  fs::path GifPath() const { return m_dir / "img" / "20240331_150000.gif"; }

  platform::fake::FakeServices m_fake;
  // Declared after m_fake, so it is destroyed first and does not outlive the services it points
  // to.
  std::optional<platform::ScopedDesktop> m_installed;
  fs::path m_dir;
  fs::path m_folder;
};

TEST_F(WorkerTest, SingleShotModesWriteOneFileOfTheirFormatAndDoNotWait) {
  struct Case {
    int32_t mode;
    const char* ext;
    const char* magic;
  };
  // The magics differ in length (2, 4 and 3 bytes), so the check below compares just that many
  // bytes of the file.
  const Case cases[] = {{0, ".bmp", "BM"}, {1, ".png", "\x89PNG"}, {2, ".jpg", "\xFF\xD8\xFF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const fs::path base = m_dir / "img" / ("shot" + std::to_string(c.mode));
    ASSERT_TRUE(save_Img_name.Assign(base.string()));
    Run(c.mode);
    const fs::path file = base.string() + c.ext;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(ReadMagic(file).substr(0, std::string(c.magic).size()), c.magic);
    platform::Image image;
    std::string error;
    ASSERT_TRUE(capture::LoadImage(file.string(), image, error)) << error;
    EXPECT_EQ(image.width, 32) << "single images keep their true size";
    EXPECT_EQ(image.height, 22);
  }
  EXPECT_EQ(Names(m_dir / "img").size(), 3u);
  EXPECT_EQ(m_fake.SleepCount(), 0);
  const auto lines = m_fake.DebugLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "你选中了 0\n");
}

// Every pixel different from its neighbours, so a JPEG's decoded pixels
// are not the screen's and a flipped or shifted picture shows.
void FillVaried(platform::Image& image) {
  // Red moves by 7 per column and green by 5 per row, modulo 256, so pixels side by side or one
  // above the other differ.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.SetPixel(x, y,
                     image::Opaque(static_cast<uint32_t>(x * 7 << 16 | y * 5 << 8 | (x ^ y) * 3)));
}

// Sizes are compared first because the loop uses a's bounds to read b. The match is exact, with no
// tolerance for JPEG, as both sides should come from the same decoded picture.
bool SamePixels(const platform::Image& a, const platform::Image& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

TEST_F(WorkerTest, EachSingleImageWrittenIsOfferedOnceOnTheClipboardAsItsFileHoldsIt) {
  FillVaried(m_fake.screen);
  const struct {
    int32_t mode;
    const char* ext;
  } cases[] = {{kModeOneBmp, ".bmp"}, {kModeOnePng, ".png"}, {kModeOneJpg, ".jpg"}};
  size_t offers = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const fs::path base = m_dir / "img" / ("shot" + std::to_string(c.mode));
    ASSERT_TRUE(save_Img_name.Assign(base.string()));
    Run(c.mode);
    const auto offered = m_fake.ClipboardOffers();
    // The count must rise by exactly one per run: a missing offer and a doubled one both fail.
    ASSERT_EQ(offered.size(), ++offers);
    platform::Image file, png;
    std::string error;
    ASSERT_TRUE(capture::LoadImage(base.string() + c.ext, file, error)) << error;
    // The JPEG's too: what a paste shows is what the file shows.
    EXPECT_TRUE(SamePixels(offered.back().pixels, file));
    // The offer also carries encoded bytes, which are PNG whatever the file's format; decoding
    // them must give the file's pixels again.
    const std::vector<uint8_t>& bytes = offered.back().png;
    ASSERT_TRUE(platform::DecodePngOrJpeg(bytes.data(), bytes.size(), png, error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "\x89PNG");
    EXPECT_TRUE(SamePixels(png, file));
  }
  // A file that could not be written is not offered either.
  fs::remove_all(m_dir / "img");
  // With a plain file in the folder's place, nothing can be created below it, so the attempts stay
  // at the three made above.
  std::ofstream(m_dir / "img") << "not a folder";
  ASSERT_TRUE(save_Img_name.Assign((m_dir / "img" / "shot").string()));
  Run(kModeOnePng);
  EXPECT_EQ(m_fake.ClipboardAttempts(), 3);
}

TEST_F(WorkerTest, SequencesAndGifsNeverTouchTheClipboard) {
  g_nGifWait = 1;
  StopAfterFrame(4);
  for (int32_t mode : {kModeSeqBmp, kModeSeqPng, kModeSeqJpg, kModeGif}) {
    SCOPED_TRACE(mode);
    // Frames left by the previous mode would mislead CurrentFrame: an old 00004 would request the
    // stop in the very first wait.
    fs::remove_all(m_folder);
    RunSequence(mode);
  }
  // The GIF run before this removed its frame folder, so a new sequence is recorded to give the
  // special GIF something to join.
  RunSequence(kModeSeqBmp);
  m_fake.onSleep = nullptr;
  Run(kModeSpecialGif);
  const auto names = Names(m_dir / "img");
  // Shows that the special GIF run really produced a file; without it, zero clipboard attempts
  // would prove little.
  EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                          [](const std::string& n) { return n.ends_with(".gif"); }));
  EXPECT_EQ(m_fake.ClipboardAttempts(), 0);
}

TEST_F(WorkerTest, AClipboardThatCannotBeHadCostsNeitherTheFileNorABox) {
  m_fake.failClipboard = true;
  const fs::path base = m_dir / "img" / "shot";
  ASSERT_TRUE(save_Img_name.Assign(base.string()));
  // Calls RunJob directly because Run drops the result, which is needed here to see that no
  // failure was reported.
  const capture::RunResult result = capture::RunJob(CurrentJob(kModeOnePng));
  EXPECT_EQ(m_fake.ClipboardAttempts(), 1);
  EXPECT_TRUE(result.failure.empty()) << result.failure;
  EXPECT_EQ(result.lastFrame, 0);
  core::RunFailure failure;
  EXPECT_FALSE(core::TakeRunFailure(failure)) << failure.reason;
  platform::Image file;
  std::string error;
  ASSERT_TRUE(capture::LoadImage(base.string() + ".png", file, error)) << error;
  EXPECT_EQ(file.width, 32);
}

TEST_F(WorkerTest, SequenceStopsAfterTheFrameDuringWhoseWaitTheStopCame) {
  struct Case {
    int32_t mode;
    int stopAt;
    const char* ext;
    int sleeps;  // the wait of each frame, cut short after the stop
    int64_t sleptMs;
  };
  // In the PNG case, frames 0 and 1 wait ten slices of 50 ms and frame 2 one slice before the stop
  // is seen: 10 + 10 + 1 = 21. The BMP case sleeps once for each of frames 0 to 5.
  const Case cases[] = {
      {kModeSeqBmp, 5, ".bmp", 6, 6 * 200},  // the 200 ms sleep is never cut
      {kModeSeqPng, 2, ".png", 21, 21 * 50},
      {kModeSeqJpg, 0, ".jpg", 1, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A new fake per case starts the sleep counters at zero, so the totals below belong to one
    // run.
    platform::fake::FakeServices fresh;
    fresh.screen = m_fake.screen;
    const platform::ScopedDesktop installed(&fresh, nullptr);
    fresh.onSleep = [&](int) {
      if (CurrentFrame() >= c.stopAt) g_bStop = true;
    };
    fs::remove_all(m_folder);
    RunSequence(c.mode);
    std::vector<std::string> expected;
    for (int k = 0; k <= c.stopAt; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "%05d%s", k, c.ext);
      expected.push_back(name);
    }
    EXPECT_EQ(Names(m_folder), expected);
    EXPECT_EQ(fresh.SleepCount(), c.sleeps);
    EXPECT_EQ(fresh.SleptMs(), c.sleptMs);
    if (c.mode == kModeSeqBmp) {
      EXPECT_EQ(g_nLastFrame, c.stopAt);
    }
  }
}

TEST_F(WorkerTest, GifCaptureStoppedAtOnceStillHasFourFramesAndRemovesItsFolder) {
  g_nGifWait = 4;
  m_fake.now = {2024, 3, 0, 31, 15, 0, 0, 0};  // assembly time, not the command's
  StopAfterFrame(0);
  RunSequence(kModeGif);

  EXPECT_EQ(m_fake.SleepCount(), 4) << "after a stop each wait ends after one slice";
  EXPECT_FALSE(fs::exists(m_folder)) << "the frame folder goes once the GIF is written";
  testsupport::DecodedGif gif;
  std::string error;
  ASSERT_TRUE(testsupport::ReadGif(GifPath().string(), gif, error)) << error;
  EXPECT_EQ(gif.frames.size(), 4u);
  // 32 x 22 enlarged so that 22 becomes 400: 32 * 400 / 22 is 581.8, and the fraction is dropped.
  EXPECT_EQ(gif.width, 581);
  EXPECT_EQ(gif.height, 400);
  EXPECT_EQ(gif.loopCount, 0);
  // GIF delays count hundredths of a second, so 20 is the 200 ms of this mode.
  EXPECT_EQ(gif.delays, std::vector<int>(4, 20));
  EXPECT_EQ(Names(m_dir / "img"), std::vector<std::string>{"20240331_150000.gif"});
}

TEST_F(WorkerTest, GifCaptureKeepsTheLastElevenFramesInOrder) {
  g_nGifWait = 10;
  m_fake.now = {2024, 3, 0, 31, 15, 0, 0, 0};
  StopAfterFrame(25);
  RunSequence(kModeGif);

  testsupport::DecodedGif gif;
  std::string error;
  ASSERT_TRUE(testsupport::ReadGif(GifPath().string(), gif, error)) << error;
  ASSERT_EQ(gif.frames.size(), 11u);
  for (int i = 0; i < 11; ++i) {
    // The stop comes after frame 25, so the eleven frames kept are 15 to 25. Pixels are stored
    // blue, green, red: GIF frame 0 must show red 43, green 85, blue 60.
    const uint32_t want = FrameColour(15 + i);
    const uint8_t* p = gif.frames[i].At(gif.width / 2, gif.height / 2);
    EXPECT_EQ(p[2], (want >> 16) & 0xFF) << "frame " << i;
    EXPECT_EQ(p[1], (want >> 8) & 0xFF) << "frame " << i;
    EXPECT_EQ(p[0], want & 0xFF) << "frame " << i;
  }
}

TEST_F(WorkerTest, SpecialGifJoinsTheFramesStillPresentAndSkipsDeletedOnes) {
  StopAfterFrame(9);
  RunSequence(kModeSeqBmp);
  ASSERT_EQ(g_nLastFrame, 9);
  fs::remove(m_folder / "00003.bmp");
  fs::remove(m_folder / "00007.bmp");

  m_fake.onSleep = nullptr;
  m_fake.now = {2024, 3, 0, 31, 15, 0, 0, 0};
  g_progress.clear();
  g_reading.clear();
  // Installed after the sequence has ended, so the lists hold just the events of the joining run.
  core::SetRunObserver(&RecordProgress);
  Run(kModeSpecialGif);
  core::SetRunObserver(nullptr);
  // "x of 8" for the frames still present, then the end; before them the
  // first pass's reading of the same 8, rising.
  std::vector<std::pair<int, int>> told;
  // Nine pairs, (0, 8) to (8, 8). Both passes must report them, but the closing (0, 0) is expected
  // in g_progress alone.
  for (int done = 0; done <= 8; ++done) told.emplace_back(done, 8);
  EXPECT_EQ(g_reading, told);
  told.emplace_back(0, 0);
  EXPECT_EQ(g_progress, told);

  testsupport::DecodedGif gif;
  std::string error;
  ASSERT_TRUE(testsupport::ReadGif(GifPath().string(), gif, error)) << error;
  const int kept[] = {0, 1, 2, 4, 5, 6, 8, 9};
  ASSERT_EQ(gif.frames.size(), std::size(kept));
  EXPECT_EQ(gif.delays, std::vector<int>(8, 150));
  for (size_t i = 0; i < std::size(kept); ++i) {
    const uint32_t want = FrameColour(kept[i]);
    const uint8_t* p = gif.frames[i].At(3, 3);
    EXPECT_EQ(p[2], (want >> 16) & 0xFF) << "frame " << i;
    EXPECT_EQ(p[0], want & 0xFF) << "frame " << i;
  }
  EXPECT_FALSE(fs::exists(m_folder));
}

TEST_F(WorkerTest, AGifThatCannotBeWrittenKeepsTheFrames) {
  StopAfterFrame(4);
  RunSequence(kModeSeqBmp);
  // Make the GIF's folder impossible to write, for root too: `img` becomes a file.
  const fs::path frames = m_dir / "frames";
  // The frames move out of img before it is replaced, and save_Img_name follows them so the job
  // still finds them.
  fs::rename(m_folder, frames);
  ASSERT_TRUE(save_Img_name.Assign(frames.string()));
  fs::remove_all(m_dir / "img");
  std::ofstream(m_dir / "img") << "not a folder";

  m_fake.onSleep = nullptr;
  g_progress.clear();
  core::SetRunObserver(&RecordProgress);
  Run(kModeSpecialGif);
  core::SetRunObserver(nullptr);
  EXPECT_EQ(Names(frames).size(), 5u) << "no complete GIF, so the user's frames stay";
  ASSERT_FALSE(g_progress.empty());
  EXPECT_EQ(g_progress.back(), std::make_pair(0, 0)) << "the progress ends on a failure too";
}

TEST_F(WorkerTest, AFrameNameThatDoesNotFitEndsTheRunWithoutWriting) {
  const std::string deep = m_folder.string() + "/" + std::string(1000, 'd');
  // The folder name itself still fits at 1020 characters, but a separator and a name such as
  // 00000.bmp add ten more. The run must notice before its first grab, hence the zero counts.
  ASSERT_TRUE(save_Img_name.Assign(deep.substr(0, 1020)));
  Run(kModeSeqBmp);
  EXPECT_EQ(m_fake.GrabCount(), 0);
  EXPECT_EQ(m_fake.SleepCount(), 0);
}

TEST_F(WorkerTest, QueuedOnThePoolAStopCommandReleasesOnlyAfterTheGif) {
  ThreadPool pool(2);
  pool.StartWorkers();
  g_pool = &pool;
  g_nGifWait = 20;
  m_fake.now = {2024, 3, 0, 31, 15, 0, 0, 0};
  fs::create_directories(m_folder);
  ASSERT_TRUE(save_Img_name.Assign(m_folder.string()));
  // Atomic because the hook runs on a pool thread while this thread polls the count. Reaching
  // three shows that the capture is under way before the stop is sent.
  std::atomic<int> slept{0};
  m_fake.onSleep = [&](int) { ++slept; };
  capture::StartRun(CurrentJob(kModeGif));
  while (slept.load() < 3) std::this_thread::yield();
  core::StopHandshake("已经终止旧线程");
  EXPECT_TRUE(fs::exists(GifPath())) << "the GIF is complete before the waiter is released";
  EXPECT_FALSE(fs::exists(m_folder));
  // Workers are stopped while slept, which the hook refers to, still exists; g_pool is then
  // cleared so it does not point to a destroyed local.
  pool.StopWorkers();
  g_pool = nullptr;
}

// Long: a BMP sequence nobody stops runs to frame 10800. Each frame is
// checked and removed as it comes, so the disk holds one frame at a time.
TEST_F(WorkerTest, LongBmpSequenceEndsAfterFrame10800) {
  g_rcSelect = {0, 0, 2, 2};
  fs::create_directories(m_folder);
  ASSERT_TRUE(save_Img_name.Assign(m_folder.string()));
  int expected = 0;
  bool namesInOrder = true;
  // This mode sleeps once per frame, so the hook sees each frame right after it is written. It
  // never sets g_bStop, which leaves the frame limit to end the run.
  m_fake.onSleep = [&](int) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.bmp", expected++);
    const fs::path frame = m_folder / name;
    // This frame and no other: each is written under its own number, in order.
    namesInOrder = namesInOrder && fs::exists(frame) &&
                   std::distance(fs::directory_iterator(m_folder), {}) == 1;
    fs::remove(frame);
  };
  Run(kModeSeqBmp);
  EXPECT_TRUE(namesInOrder);
  // Numbering starts at 0, so ending after frame 10800 means 10801 frames.
  EXPECT_EQ(expected, 10801);
  EXPECT_EQ(g_nLastFrame, 10800);
  EXPECT_TRUE(fs::is_empty(m_folder));
}

}  // namespace
