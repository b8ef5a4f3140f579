// Faults injected into real runs of the worker on real files: a folder that
// fills up, turns read-only or disappears while a sequence runs, and frame
// files of the special GIF that are not what they seem. Every run must end
// exactly once, keep what it wrote intact, leave no half-written file under
// a final name, and report its first failure once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capture/image_io.h"
#include "capture/modes.h"
#include "capture/worker.h"
#include "core/state.h"
#include "platform/desktop.h"
#include "platform/fake/fake_services.h"
#include "tests/support/gif_reader.h"

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Noise, so that frames and GIFs do not compress to nothing.
void FillNoise(platform::Image& image, unsigned seed) {
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) image.SetPixel(x, y, image::Opaque(rng()));
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
bool Decodes(const fs::path& file) {
  platform::Image image;
  std::string error;
  return capture::LoadImage(file.string(), image, error) && image.width == 581;
}

bool HasPartFile(const fs::path& dir) {
  const auto names = Names(dir);
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& n) { return n.find(".part") != std::string::npos; });
}

// Files of the process may grow to `bytes` from here on: a write past it
// fails as on a full disk (EFBIG), for root too. Restored on destruction.
class FileSizeLimit {
 public:
  FileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing us
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }
  void Set(rlim_t bytes) {
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }

 private:
  rlimit m_saved{};
  void (*m_handler)(int) = SIG_DFL;
};

// Makes `dir` refuse new files: by its permissions, and for root (whom
// permissions do not stop) by the immutable flag. False when neither works
// here; Release undoes both.
bool MakeReadOnly(const fs::path& dir) {
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::others_read);
  auto refuses = [&dir] {
    const fs::path probe = dir / "probe";
    const bool created = static_cast<bool>(std::ofstream(probe));
    std::error_code ec;
    fs::remove(probe, ec);
    return !created;
  };
  if (refuses()) return true;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_IMMUTABLE_FL;
  set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return set && refuses();
}

void Release(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
  }
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
}
#endif

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    m_dir = fs::temp_directory_path() /
            ("lorimet-faults-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(m_dir / "img");
    ASSERT_TRUE(now_file.Assign(m_dir.string()));
    ASSERT_TRUE(g_szOutDir.Assign((m_dir / "img").string()));
    m_fake.screen = platform::Image(64, 48);
    FillNoise(m_fake.screen, 1);
    g_nScreenWidth = 64;
    g_nScreenHeight = 48;
    m_installed.emplace(&m_fake, nullptr);
    m_folder = m_dir / "img" / "20240331_142501";
    fs::create_directories(m_folder);
    m_base = m_folder.string();
    m_fake.now = {2024, 3, 0, 31, 15, 0, 0, 0};
  }
  void TearDown() override {
#ifndef _WIN32
    Release(m_folder);
    Release(m_dir / "img");
#endif
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  // One run on this thread, as the pool runs it.
  capture::RunResult Run(int32_t mode) {
    capture::Job job = capture::MakeJob(mode, m_region, m_base, (m_dir / "img").string(),
                                        {nullptr, {64, 48}, m_partial});
    if (m_gifWait > 0) job.waitSlices = m_gifWait;
    job.lastFrame = g_nLastFrame;
    const capture::RunResult result = capture::RunJob(job);
    g_bStop = false;
    return result;
  }
  // Calls `fault` in the wait after frame `k` of a sequence (once), and
  // stops the run at frame `stop` should it go on.
  void AfterFrame(int k, std::function<void()> fault, int stop = 40) {
    // The frame being waited after: the grabs so far, less one.
    m_fake.onSleep = [this, k, stop, fault, frame = 0, grabs = m_fake.GrabCount()](int) mutable {
      const int current = m_fake.GrabCount() - grabs - 1;
      if (current != frame) {
        frame = current;
        FillNoise(m_fake.screen, static_cast<unsigned>(current + 2));
      }
      if (current == k && fault) {
        fault();
        fault = nullptr;
      }
      if (current >= stop) g_bStop = true;
    };
  }
  // The failure the run left for the user; it is handed out once.
  core::RunFailure Failure() {
    core::RunFailure failure;
    EXPECT_TRUE(core::TakeRunFailure(failure)) << "the failure is reported";
    core::RunFailure again;
    EXPECT_FALSE(core::TakeRunFailure(again)) << "and only once";
    return failure;
  }
  fs::path GifPath() const { return m_dir / "img" / "20240331_150000.gif"; }

  platform::fake::FakeServices m_fake;
  std::optional<platform::ScopedDesktop> m_installed;
  fs::path m_dir;
  fs::path m_folder;
  platform::Rect m_region{8, 8, 40, 30};  // 32 x 22: BMP frames are enlarged to 581 x 400
  int32_t m_gifWait = 0;                   // the GIF speed's waits, when set
  bool m_partial = false;                  // the source may see part of the desktop only
  std::string m_base;                      // the frame folder, or a single image's name
};

#ifndef _WIN32
TEST_F(Faults, ABmpSequenceOnAFillingDiskStopsAndKeepsItsFrames) {
  FileSizeLimit limit;
  AfterFrame(4, [&limit] { limit.Set(64 * 1024); });
  Run(kModeSeqBmp);
  // Frames 0-4 are whole; frame 5 failed (its small first write fits, the
  // enlarged one does not) and ended the run.
  EXPECT_EQ(m_fake.SleepCount(), 5) << "no further frame was tried";
  const auto names = Names(m_folder);
  ASSERT_GE(names.size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(Decodes(m_folder / names[k])) << names[k];
  EXPECT_FALSE(HasPartFile(m_folder));
  EXPECT_EQ(g_nLastFrame, 4);
  const core::RunFailure failure = Failure();
  EXPECT_EQ(fs::path(failure.file).filename(), "00005.bmp");
  EXPECT_NE(failure.reason.find("文件太大"), std::string::npos) << failure.reason;
}

TEST_F(Faults, AGifOnAFillingDiskLeavesNoGifAndKeepsTheFrames) {
  FileSizeLimit limit;
  m_gifWait = 4;
  // Stops at once; frames 0-3 are written, then the GIF meets the full disk.
  AfterFrame(
      3, [&limit] { limit.Set(4096); }, 0);
  Run(kModeGif);
  EXPECT_FALSE(fs::exists(GifPath())) << "no half-written GIF under its name";
  EXPECT_FALSE(HasPartFile(m_dir / "img"));
  ASSERT_EQ(Names(m_folder).size(), 4u) << "without a GIF the frames stay";
  for (const auto& name : Names(m_folder)) EXPECT_TRUE(Decodes(m_folder / name)) << name;
  const core::RunFailure failure = Failure();
  EXPECT_EQ(failure.file, GifPath().string());
  EXPECT_NE(failure.reason.find("文件太大"), std::string::npos) << failure.reason;
}

TEST_F(Faults, ASequenceWhoseFolderTurnsReadOnlyStops) {
  bool readOnly = false;
  AfterFrame(2, [&] { readOnly = MakeReadOnly(m_folder); });
  Run(kModeSeqPng);
  if (!readOnly) GTEST_SKIP() << "this file system cannot make a folder read-only for us";
  EXPECT_EQ(Names(m_folder), (std::vector<std::string>{"00000.png", "00001.png", "00002.png"}));
  const core::RunFailure failure = Failure();
  EXPECT_EQ(fs::path(failure.file).filename(), "00003.png");
  EXPECT_NE(failure.reason.find("没有权限"), std::string::npos) << failure.reason;
}
#endif

TEST_F(Faults, ASequenceWhoseFolderIsRemovedStopsInsteadOfTryingEveryFrame) {
  for (int32_t mode : {kModeSeqBmp, kModeSeqJpg, kModeGif}) {
    SCOPED_TRACE(mode);
    fs::create_directories(m_folder);
    const int grabsBefore = m_fake.GrabCount();
    m_gifWait = 1;
    AfterFrame(
        1, [this] { fs::remove_all(m_folder); }, 10800);
    Run(mode);
    EXPECT_EQ(m_fake.GrabCount() - grabsBefore, 3) << "frames 0 and 1, the failed 2, no more";
    EXPECT_FALSE(fs::exists(m_folder)) << "a folder the user removed is not made again";
    EXPECT_FALSE(fs::exists(GifPath()));
    const core::RunFailure failure = Failure();
    EXPECT_NE(failure.file.find("00002."), std::string::npos) << failure.file;
    EXPECT_NE(failure.reason.find("文件夹不存在"), std::string::npos) << failure.reason;
  }
}

TEST_F(Faults, ASingleImageThatCannotBeWrittenIsReported) {
  m_base = (m_dir / "gone" / "20240331_142501").string();
  Run(kModeOnePng);
  const core::RunFailure failure = Failure();
  EXPECT_EQ(failure.file, (m_dir / "gone" / "20240331_142501.png").string());
  EXPECT_FALSE(failure.reason.empty());
}

TEST_F(Faults, SpecialGifFramesThatAreNotPicturesBecomeBlackFramesAndAreReported) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& frame);
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }},
      {"an empty file", [](const fs::path& f) { std::ofstream(f, std::ios::binary); }},
      {"a truncated file",
       [](const fs::path& f) {
         std::vector<uint8_t> bytes;
         std::string error;
         ASSERT_TRUE(capture::ReadWholeFile(f.string() + ".whole", bytes, error)) << error;
         bytes.resize(bytes.size() / 2);
         ASSERT_TRUE(capture::WriteWholeFile(f.string(), bytes, error)) << error;
       }},
      {"a 10 GB sparse file",
       [](const fs::path& f) {
         std::ofstream(f, std::ios::binary) << "BM";
         fs::resize_file(f, uintmax_t{10} << 30);
       }},
#ifndef _WIN32
      {"a link to a device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    AfterFrame(0, nullptr, 4);
    Run(kModeSeqBmp);
    ASSERT_EQ(Names(m_folder).size(), 5u);
    const fs::path frame = m_folder / "00002.bmp";
    fs::rename(frame, frame.string() + ".whole");
    c.make(frame);
    fs::remove(frame.string() + ".whole");

    m_fake.onSleep = nullptr;
    Run(kModeSpecialGif);
    testsupport::DecodedGif gif;
    std::string error;
    ASSERT_TRUE(testsupport::ReadGif(GifPath().string(), gif, error)) << error;
    ASSERT_EQ(gif.frames.size(), 5u) << "the frame still counts, as a black one";
    const uint8_t* p = gif.frames[2].At(10, 10);
    EXPECT_EQ(p[0] | p[1] | p[2], 0);
    EXPECT_EQ(Names(m_folder).size(), 5u) << "the frames stay, the odd one included";
    const core::RunFailure failure = Failure();
    EXPECT_EQ(failure.file, frame.string());
    EXPECT_NE(failure.reason.find("无法读取"), std::string::npos) << failure.reason;
    fs::remove(GifPath());
  }
}

// A frame that cannot be written must not change the size of the GIF made
// of the frames before it: they are 400 x 400 (a 10 x 10 region enlarged),
// and so is the GIF, of the capture and of the special GIF alike.
TEST_F(Faults, AFailedFrameDoesNotShrinkTheGif) {
  m_region = {0, 0, 10, 10};
  for (int32_t mode : {kModeGif, kModeSeqBmp}) {
    SCOPED_TRACE(mode);
    fs::remove_all(m_folder);
    fs::create_directories(m_folder / "00003.bmp");  // a folder in frame 3's place
    m_gifWait = 1;
    AfterFrame(0, nullptr, 40);
    const capture::RunResult result = Run(mode);
    EXPECT_EQ(result.lastFrame, 2);
    EXPECT_EQ(result.saved.width, 400) << "the size of the last frame written";
    EXPECT_EQ(result.saved.height, 400);
    EXPECT_NE(Failure().file.find("00003.bmp"), std::string::npos);
    if (mode == kModeSeqBmp) {
      m_fake.onSleep = nullptr;
      Run(kModeSpecialGif);
    }
    testsupport::DecodedGif gif;
    std::string error;
    ASSERT_TRUE(testsupport::ReadGif(GifPath().string(), gif, error)) << error;
    EXPECT_EQ(gif.width, 400);
    EXPECT_EQ(gif.height, 400);
    EXPECT_EQ(gif.frames.size(), 3u);
    fs::remove(GifPath());
  }
}

// A selection none of which is on the screen grabs nothing; the run says so
// instead of ending as if it had captured, and leaves no empty folder.
TEST_F(Faults, ASelectionOutsideTheScreenIsTold) {
  m_region = {100, 100, 200, 200};  // the screen is 64 x 48
  for (int32_t mode : {kModeOnePng, kModeSeqPng, kModeSeqBmp, kModeGif}) {
    SCOPED_TRACE(mode);
    fs::create_directories(m_folder);
    m_base = capture::IsSingleShot(mode) ? (m_dir / "img" / "single").string() : m_folder.string();
    m_gifWait = 1;
    AfterFrame(0, nullptr, 40);
    const capture::RunResult result = Run(mode);
    EXPECT_EQ(result.lastFrame, -1);
    const core::RunFailure failure = Failure();
    EXPECT_NE(failure.reason.find("屏幕之外"), std::string::npos) << failure.reason;
    EXPECT_EQ(m_fake.SleepCount(), 0) << "no wait after a frame that was not taken";
    if (capture::IsSingleShot(mode)) {
      EXPECT_FALSE(fs::exists(m_base + ".png"));
    } else {
      EXPECT_FALSE(fs::exists(m_folder)) << "no empty folder is left";
    }
  }
}

// Where the desktop may show us only part of itself, a capture that comes
// out entirely black is written but told; a black picture of a source that
// sees everything, or a partial source's real picture, is not.
TEST_F(Faults, AnEntirelyBlackCaptureOfAPartialSourceIsTold) {
  struct Case {
    bool partial, black, told;
  };
  for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << "partial " << c.partial << ", black " << c.black);
    m_partial = c.partial;
    if (c.black) m_fake.screen = platform::Image(64, 48);
    m_base = (m_dir / "img" / "single").string();
    const capture::RunResult result = Run(kModeOnePng);
    EXPECT_EQ(result.lastFrame, 0) << "the file is written either way";
    core::RunFailure failure;
    ASSERT_EQ(core::TakeRunFailure(failure), c.told);
    if (c.told) {
      EXPECT_TRUE(failure.written);
      EXPECT_EQ(failure.file, m_base + ".png");
    }
    FillNoise(m_fake.screen, 1);
  }
}

}  // namespace
