// The two-pass GIF: a first pass over frames on disk (RecordingPlanner,
// CGifWriter::PlanFrames) chooses the global table; the second encodes.
// Read back by giflib: exact where frames have few colours, close where
// they have many, and every frame, delay and the loop as written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/gif/gif_plan.h"
#include "capture/gif_writer.h"
#include "capture/image_io.h"
#include "tests/support/gif_raw.h"
#include "tests/support/gif_reader.h"
#include "tests/unit/capture/gif_test_support.h"

namespace {

using giftest::FirstDifference;
using giftest::ScratchFolder;

// Colour `i` of a palette of spread-out colours, none of them repeated for
// i below 4096.
uint32_t Spread(int i) {
  const int r = i * 37 % 16 * 16, g = i / 16 * 7 % 16 * 16, b = i / 256 % 16 * 16 + 4;
  return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

// A screen of flat colour with `count` colours from `first` on in small
// blocks, their places turned by `turn`: a frame of few colours, its own set.
platform::Image FewColours(int w, int h, int first, int count, int turn = 0) {
  platform::Image img(w, h);
  giftest::Fill(img, 0, 0, w, h, Spread(first));
  for (int i = 0; i < count; ++i) {
    const int at = (i + turn) % count;
    giftest::Fill(img, (at * 4) % w, (at * 4) / w * 2 % h, 3, 2, Spread(first + i));
  }
  return img;
}

// A photo of many colours whose channels are turned by `turn`: each such
// frame wants a palette of its own.
platform::Image TurnedPhoto(int w, int h, int turn) {
  platform::Image img = giftest::PhotoPicture(w, h, static_cast<unsigned>(turn) + 1, 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      for (int t = 0; t < turn % 3; ++t) std::swap(p[0], p[t + 1]);
      if (turn >= 3) p[1] = static_cast<uint8_t>(255 - p[1]);
    }
  return img;
}

struct Written {
  testsupport::DecodedGif decoded;
  testsupport::RawGif raw;
  std::string bytes;  // the file
};

// Writes the frames to files and a GIF of them, planned over all files or
// not; `order` (when given) is the files added, by number, after the plan.
Written WriteGif(const ScratchFolder& folder, const std::vector<platform::Image>& frames, bool plan,
                 const std::vector<size_t>& order = {}) {
  std::vector<std::string> files;
  for (size_t i = 0; i < frames.size(); ++i) {
    files.push_back(folder.File(std::to_string(i) + ".bmp"));
    std::string error;
    EXPECT_TRUE(capture::SaveImage(frames[i], capture::ImageFormat::Bmp, files.back(), error));
  }
  const std::string target = folder.File(plan ? "planned.gif" : "streamed.gif");
  CGifWriter gif;
  gif.StartEncoder(target);
  gif.SetCanvasSize(frames[0].width, frames[0].height);
  gif.SetFrameDelayMs(300);
  if (plan) gif.PlanFrames(files);
  if (order.empty()) {
    for (const std::string& f : files) EXPECT_TRUE(gif.AddFrame(f));
  } else {
    for (const size_t i : order) EXPECT_TRUE(gif.AddFrame(files[i]));
  }
  EXPECT_TRUE(gif.FinishEncoder());
  Written out;
  std::string error;
  EXPECT_TRUE(testsupport::ReadGif(target, out.decoded, error)) << error;
  EXPECT_TRUE(testsupport::DecodeGifFile(target, out.raw, error)) << error;
  std::ifstream in(target, std::ios::binary);
  out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return out;
}

int LocalTables(const testsupport::RawGif& raw) {
  int n = 0;
  for (const auto& f : raw.frames) n += f.localTable;
  return n;
}

TEST(GifPlan, RecordingsDecodeAsTheirFramesWithOneTableWhereItServes) {
  constexpr int kW = 96, kH = 40;
  struct Case {
    const char* name;
    std::vector<platform::Image> frames;
    bool exact;
    int localTables;  // at most, with the plan
  };
  std::vector<Case> cases;
  // 200 colours in all, each frame bringing some the first lacks: one
  // table holds them all.
  {
    Case c{"few colours in all", {}, true, 0};
    for (int f = 0; f < 7; ++f) c.frames.push_back(FewColours(kW, kH, f * 20, 80));
    c.frames.push_back(c.frames[2]);  // a frame as before: still a frame of its own
    cases.push_back(std::move(c));
  }
  // 400 colours in all, at most 150 a frame: the first frame's 150 and the
  // next two frames' 100 share a table, the last two need their own.
  {
    Case c{"few colours a frame, more in all", {}, true, 2};
    c.frames.push_back(FewColours(kW, kH, 0, 150));
    for (int turn : {0, 7}) c.frames.push_back(FewColours(kW, kH, 150, 100, turn));
    for (int turn : {0, 7}) c.frames.push_back(FewColours(kW, kH, 250, 150, turn));
    cases.push_back(std::move(c));
  }
  // Photos of other hues: far more than 256 colours, each its own palette.
  {
    Case c{"many colours, other palettes", {}, false, 5};
    for (int f = 0; f < 5; ++f) c.frames.push_back(TurnedPhoto(kW, kH, f));
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const Written planned = WriteGif(folder, c.frames, true);
    const Written streamed = WriteGif(folder, c.frames, false);
    const testsupport::DecodedGif& gif = planned.decoded;
    ASSERT_EQ(gif.frames.size(), c.frames.size());
    EXPECT_EQ(gif.delays, std::vector<int>(c.frames.size(), 30));
    EXPECT_EQ(gif.loopCount, 0);
    EXPECT_EQ(gif.width, kW);
    EXPECT_EQ(gif.height, kH);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      if (c.exact) {
        EXPECT_EQ(FirstDifference(gif.frames[i], c.frames[i]), "") << "frame " << i;
      } else {
        EXPECT_GT(giftest::Psnr(gif.frames[i], c.frames[i]), 30.0) << "frame " << i;
      }
    }
    EXPECT_LE(LocalTables(planned.raw), c.localTables);
    EXPECT_LE(LocalTables(planned.raw), LocalTables(streamed.raw));
    if (c.exact) {
      EXPECT_LT(LocalTables(planned.raw), LocalTables(streamed.raw));
    } else {
      // A first frame of many colours: its palette serves, as in one pass.
      EXPECT_EQ(planned.bytes, streamed.bytes);
    }
  }
}

TEST(GifPlan, TheFirstPassHoldsOneFrameAndAFewColoursPerFrame) {
  // What the planner holds does not follow the number of frames: frames of
  // many colours leave nothing behind, frames of few at most their colours.
  constexpr int kW = 64, kH = 48;
  auto held = [&](int frames, bool many) {
    capture::gif::RecordingPlanner planner;
    for (int f = 0; f < frames; ++f) {
      platform::Image frame = many ? TurnedPhoto(kW, kH, f % 6) : FewColours(kW, kH, f * 3, 40);
      planner.Add(frame);
    }
    return planner.HeldBytes();
  };
  const size_t frameBytes = size_t{kW} * kH * 4;
  EXPECT_LE(held(200, true), held(10, true) + 64);
  EXPECT_LE(held(10, true), 2 * frameBytes);
  EXPECT_LE(held(200, false), held(10, false) + 190 * (40 * 4 + 2 * sizeof(std::vector<int>)));
  EXPECT_LE(held(200, false), 2 * frameBytes + 200 * (256 * 4 + 64));
}

TEST(GifPlan, PartsPlannedApartMergeIntoTheWholeRecordingsTable) {
  // The writer plans consecutive parts on several threads, each also given
  // the frame before its part: merged they make the table one pass makes.
  constexpr int kW = 48, kH = 24;
  std::vector<platform::Image> frames;
  for (int f = 0; f < 9; ++f) frames.push_back(FewColours(kW, kH, f * 60, 70));
  auto copy = [](const platform::Image& img) { return platform::Image(img); };
  capture::gif::RecordingPlanner whole;
  for (const auto& f : frames) {
    platform::Image frame = copy(f);
    whole.Add(frame);
  }
  capture::gif::RecordingPlanner first, second;
  for (size_t i = 0; i < 4; ++i) {
    platform::Image frame = copy(frames[i]);
    first.Add(frame);
  }
  for (size_t i = 3; i < frames.size(); ++i) {
    platform::Image frame = copy(frames[i]);
    second.Add(frame, i >= 4);
  }
  first.Merge(std::move(second));
  EXPECT_EQ(first.GlobalTable(), whole.GlobalTable());
  EXPECT_FALSE(whole.GlobalTable().empty());
  EXPECT_LE(whole.GlobalTable().size(), 256u);
}

TEST(GifPlan, FramesAddedOtherwiseThanPlannedAreTheFramesAdded) {
  // After the plan the files are read ahead in its order; a caller that
  // adds them in another order, repeats one or stops early still gets the
  // frames it added, and no more.
  constexpr int kW = 64, kH = 32;
  std::vector<platform::Image> frames;
  for (int f = 0; f < 8; ++f) frames.push_back(FewColours(kW, kH, f * 20, 60, f));
  const std::vector<std::vector<size_t>> orders = {
      {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 3, 2, 2, 5, 7, 6}, {0, 1, 2}, {4, 0}};
  for (const auto& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    ScratchFolder folder;
    const Written gif = WriteGif(folder, frames, true, order);
    ASSERT_EQ(gif.decoded.frames.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(FirstDifference(gif.decoded.frames[i], frames[order[i]]), "") << "frame " << i;
    }
  }
}

}  // namespace
