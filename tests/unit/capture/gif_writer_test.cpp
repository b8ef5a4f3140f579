// CGifWriter: its settings and refusals, the frames it writes read back by
// giflib, and the file appearing under its name only when complete.
#include "capture/gif_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "capture/gif/gif_encoder.h"
#include "capture/gif/gif_quantiser.h"
#include "capture/image_io.h"
#include "capture/image_ops.h"
#include "tests/support/gif_reader.h"
#include "tests/unit/capture/gif_test_support.h"

namespace {

using giftest::FirstDifference;
using giftest::ScratchFolder;

// Writes the picture as a BMP into the scratch folder and hands back its path, since
// CGifWriter::AddFrame takes file names, not images. A failed save is recorded with EXPECT,
// because ASSERT cannot be used in a function that returns a value; the path comes back either
// way.
std::string SaveBmp(const ScratchFolder& folder, const std::string& name,
                    const platform::Image& image) {
  const std::string path = folder.File(name);
  std::string error;
  EXPECT_TRUE(capture::SaveImage(image, capture::ImageFormat::Bmp, path, error)) << error;
  return path;
}

// Reads a finished file back as composed frames. A failed read is recorded and the result is still
// returned, so callers assert the number of frames before they index into them.
testsupport::DecodedGif Decode(const std::string& path) {
  testsupport::DecodedGif gif;
  std::string error;
  EXPECT_TRUE(testsupport::ReadGif(path, gif, error)) << error;
  return gif;
}

TEST(GifWriter, CanvasSizeAndDelaySettings) {
  struct SizeCase {
    int32_t w, h, wantW, wantH;
  };
  // Each side is judged on its own: one that is zero or negative falls back to its default and
  // leaves the other as given, so 500 x -1 becomes 500 x 240.
  for (const SizeCase& c : {SizeCase{0, 0, 320, 240}, SizeCase{500, -1, 500, 240},
                            SizeCase{-7, 33, 320, 33}, SizeCase{1, 1, 1, 1}}) {
    CGifWriter gif;
    gif.SetCanvasSize(c.w, c.h);
    EXPECT_EQ(gif.Width(), c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(gif.Height(), c.wantH) << c.w << "x" << c.h;
  }
  struct DelayCase {
    int32_t ms, want;
  };
  // Milliseconds become the hundredths of a second a GIF stores, rounded down: 15 ms gives 1. The
  // default of 100 replaces only values given as zero or less, so 9 ms stays at 0 and does not
  // turn into 100.
  for (const DelayCase& c : {DelayCase{200, 20}, DelayCase{1500, 150}, DelayCase{15, 1},
                             DelayCase{9, 0}, DelayCase{0, 100}, DelayCase{-20, 100}}) {
    CGifWriter gif;
    gif.SetFrameDelayMs(c.ms);
    EXPECT_EQ(gif.Delay(), c.want) << c.ms << " ms";
  }
  CGifWriter defaults;
  EXPECT_EQ(defaults.Width(), 320);
  EXPECT_EQ(defaults.Height(), 240);
  EXPECT_EQ(defaults.Delay(), 100);
  EXPECT_EQ(defaults.Quality(), capture::kDefaultGifQuality);
  struct QualityCase {
    int32_t given, want;
  };
  // Out-of-range qualities are moved to the nearer end of 1 to 100, unlike sizes and delays, which
  // fall back to their defaults.
  for (const QualityCase& c : {QualityCase{0, 1}, QualityCase{150, 100}, QualityCase{40, 40}}) {
    CGifWriter gif;
    gif.SetQuality(c.given);
    EXPECT_EQ(gif.Quality(), c.want) << "quality " << c.given;
  }
}

TEST(GifWriter, RefusesCallsOutOfOrderAndWritesNothing) {
  ScratchFolder folder;
  const std::string frame = SaveBmp(folder, "f.bmp", platform::Image(4, 4));
  const std::string target = folder.File("out.gif");
  CGifWriter gif;
  EXPECT_FALSE(gif.AddFrame(frame));  // not started
  EXPECT_EQ(gif.FrameCount(), 0);
  EXPECT_FALSE(gif.FinishEncoder());
  EXPECT_TRUE(gif.StartEncoder(target));
  // Finishing without a frame fails but does not end the session: the AddFrame below succeeds
  // without a second StartEncoder.
  EXPECT_FALSE(gif.FinishEncoder());  // no frame yet
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(gif.AddFrame(frame));
  EXPECT_TRUE(gif.FinishEncoder());
  // The time stamp is taken once the file is complete. If the second FinishEncoder or the late
  // AddFrame wrote to the target again, it would differ.
  const auto written = std::filesystem::last_write_time(target);
  EXPECT_FALSE(gif.FinishEncoder());  // second call
  EXPECT_FALSE(gif.AddFrame(frame));  // finished: not started any more
  EXPECT_EQ(std::filesystem::last_write_time(target), written);
  EXPECT_EQ(folder.Entries(), 2u);  // the frame and the GIF, no temporary left
}

TEST(GifWriter, WritesEveryFrameStretchedWithItsDelayAndEndlessLoop) {
  ScratchFolder folder;
  // Sources of other sizes and proportions; the two small ones are the
  // same picture, so the third frame repeats the second.
  const platform::Image big = giftest::ScreenPicture(120, 30, 6, 1);
  const platform::Image small = giftest::ScreenPicture(20, 50, 3, 2);
  const platform::Image photo = giftest::PhotoPicture(90, 60, 5);
  const std::vector<std::string> files{
      SaveBmp(folder, "0.bmp", big), SaveBmp(folder, "1.bmp", small),
      SaveBmp(folder, "2.bmp", small), SaveBmp(folder, "3.bmp", photo)};
  const std::string target = folder.File("anim.gif");

  CGifWriter gif;
  ASSERT_TRUE(gif.StartEncoder(target));
  // Size and delay are set after StartEncoder yet still count, because no frame has been added.
  // 200 ms is the 20 expected in each decoded delay below.
  gif.SetCanvasSize(60, 40);
  gif.SetFrameDelayMs(200);
  for (const std::string& f : files) {
    EXPECT_TRUE(gif.AddFrame(f));
    EXPECT_FALSE(std::filesystem::exists(target));  // only complete files carry the name
  }
  gif.SetCanvasSize(10, 10);  // too late: frames exist
  gif.SetQuality(1);
  EXPECT_EQ(gif.Width(), 60);
  EXPECT_EQ(gif.Quality(), capture::kDefaultGifQuality);
  ASSERT_TRUE(gif.FinishEncoder());

  const auto decoded = Decode(target);
  EXPECT_EQ(decoded.width, 60);
  EXPECT_EQ(decoded.height, 40);
  EXPECT_EQ(decoded.loopCount, 0);
  EXPECT_EQ(decoded.delays, (std::vector<int>{20, 20, 20, 20}));
  ASSERT_EQ(decoded.frames.size(), 4u);
  const platform::Image* sources[] = {&big, &small, &small, &photo};
  int exactFrames = 0;
  for (size_t i = 0; i < 4; ++i) {
    // The expected frame is the source stretched over the whole canvas, its proportions given up:
    // 120 x 30 and 20 x 50 both become 60 x 40.
    platform::Image want(60, 40);
    capture::Stretch(*sources[i], want);
    // Colours are counted after stretching, not in the source, because the count of the stretched
    // frame decides the check: up to 256 must come back exactly, more need only stay close.
    std::set<uint32_t> colours;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) colours.insert(capture::gif::PixelRgb(want.At(x, y)));
    if (colours.size() <= 256) {
      EXPECT_EQ(FirstDifference(decoded.frames[i], want), "") << "frame " << i;
    } else {
      EXPECT_GT(giftest::Psnr(decoded.frames[i], want), 30.0) << "frame " << i;
    }
    exactFrames += colours.size() <= 256;
  }
  // Without this the loop could pass on the looser check alone, should the stretched frames all
  // turn out to have more than 256 colours.
  EXPECT_GE(exactFrames, 2);
  // Compares the repeated frame with its predecessor directly, so it must match whichever check
  // the loop applied to the two.
  EXPECT_EQ(FirstDifference(decoded.frames[2], decoded.frames[1]), "");
}

TEST(GifWriter, SingleFrameOneByOneAndAnUnreadableFile) {
  ScratchFolder folder;
  platform::Image dot(1, 1);
  giftest::SetPixel(dot, 0, 0, 0x3366CC);
  const std::string dotFile = SaveBmp(folder, "dot.bmp", dot);
  // Exists under an image's name but holds plain text, so it fails when decoded; no-such-file.bmp
  // below fails earlier, when it is opened.
  std::ofstream(folder.File("junk.bmp")) << "not an image";

  CGifWriter one;
  one.StartEncoder(folder.File("one.gif"));
  one.SetCanvasSize(1, 1);
  ASSERT_TRUE(one.AddFrame(dotFile));
  ASSERT_TRUE(one.FinishEncoder());
  const auto single = Decode(folder.File("one.gif"));
  ASSERT_EQ(single.frames.size(), 1u);
  // No delay was set here, so the default of 100, one second, reaches the file.
  EXPECT_EQ(single.delays, std::vector<int>{100});
  EXPECT_EQ(FirstDifference(single.frames[0], dot), "");

  // A frame that cannot be read still counts, as a black one.
  CGifWriter missing;
  missing.StartEncoder(folder.File("two.gif"));
  missing.SetCanvasSize(8, 6);
  EXPECT_TRUE(missing.AddFrame(folder.File("junk.bmp")));
  EXPECT_TRUE(missing.AddFrame(folder.File("no-such-file.bmp")));
  EXPECT_TRUE(missing.AddFrame(dotFile));
  ASSERT_TRUE(missing.FinishEncoder());
  const auto two = Decode(folder.File("two.gif"));
  ASSERT_EQ(two.frames.size(), 3u);
  // A new Image serves as the black reference. The comparison looks at three channels only, so the
  // alpha of either side plays no part.
  platform::Image black(8, 6), blue(8, 6);
  // One pixel stretched over 8 x 6 gives a single flat colour. That this frame is right after two
  // unreadable ones shows that they do not stop the writer.
  giftest::Fill(blue, 0, 0, 8, 6, 0x3366CC);
  EXPECT_EQ(FirstDifference(two.frames[0], black), "");
  EXPECT_EQ(FirstDifference(two.frames[1], black), "");
  EXPECT_EQ(FirstDifference(two.frames[2], blue), "");
}

TEST(GifWriter, AFailedWriteLeavesNoFileUnderTheName) {
  ScratchFolder folder;
  const std::string frame = SaveBmp(folder, "f.bmp", giftest::ScreenPicture(16, 16, 4, 1));
  // Unwritable even for root: the target's folder is a regular file.
  std::ofstream(folder.File("plain")) << "x";
  const std::string underFile = folder.File("plain") + "/out.gif";
  {
    CGifWriter gif;
    gif.StartEncoder(underFile);
    gif.SetCanvasSize(16, 16);
    // The failure is expected from AddFrame already, not only at the end, and FinishEncoder must
    // then not report success.
    EXPECT_FALSE(gif.AddFrame(frame));
    EXPECT_FALSE(gif.FinishEncoder());
  }
  // The rename fails: a folder already carries the target's name. The
  // temporary file is removed again.
  std::filesystem::create_directory(folder.File("taken.gif"));
  std::ofstream(folder.File("taken.gif") + "/keep") << "x";
  {
    CGifWriter gif;
    gif.StartEncoder(folder.File("taken.gif"));
    gif.SetCanvasSize(16, 16);
    // Adding still succeeds, because the frames go to a temporary file; the clash with the folder
    // shows only when FinishEncoder gives that file its name.
    EXPECT_TRUE(gif.AddFrame(frame));
    EXPECT_FALSE(gif.FinishEncoder());
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder.File("taken.gif")));
  // A side the format cannot hold is refused without allocating the frame.
  {
    CGifWriter gif;
    gif.StartEncoder(folder.File("wide.gif"));
    // 70000 is above 65535, the largest side a GIF's 16-bit size fields can hold.
    gif.SetCanvasSize(70000, 2);
    EXPECT_FALSE(gif.AddFrame(frame));
    EXPECT_FALSE(gif.FinishEncoder());
  }
  EXPECT_FALSE(std::filesystem::exists(folder.File("wide.gif")));
  EXPECT_EQ(folder.Entries(), 3u);  // f.bmp, plain, taken.gif: no temporary left
}

TEST(GifWriter, AnUnfinishedWriterRemovesItsTemporaryFile) {
  ScratchFolder folder;
  const std::string frame = SaveBmp(folder, "f.bmp", platform::Image(4, 4));
  {
    // The inner scope destroys the writer without FinishEncoder, so the count after it shows what
    // the destructor left behind: the frame's BMP alone.
    auto gif = std::make_unique<CGifWriter>();
    gif->StartEncoder(folder.File("never.gif"));
    ASSERT_TRUE(gif->AddFrame(frame));
    EXPECT_EQ(folder.Entries(), 2u);  // the frame and the temporary file
  }
  EXPECT_EQ(folder.Entries(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder.File("never.gif")));
}

}  // namespace
