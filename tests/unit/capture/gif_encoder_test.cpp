// The encoder's output read back by giflib: what a viewer shows after each
// frame must be the frame given (exactly when it has at most 256 colours).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "capture/gif/gif_encoder.h"
#include "capture/gif/gif_quantiser.h"
#include "capture/gif/gif_thread.h"
#include "tests/support/gif_raw.h"
#include "tests/support/gif_reader.h"
#include "tests/unit/capture/gif_test_support.h"

namespace {

using giftest::FirstDifference;
using giftest::Psnr;

class MemorySink : public capture::ByteSink {
 public:
  explicit MemorySink(size_t capacity = SIZE_MAX) : capacity_(capacity) {}
  bool Write(const uint8_t* data, size_t size) override {
    if (bytes.size() + size > capacity_) return false;  // a full disk
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<uint8_t> bytes;

 private:
  size_t capacity_;
};

// Encodes the frames with one delay each and decodes the result; the size
// of the file goes to `bytes` and the frames as decoded, before they are
// composed, to `raw` when given.
testsupport::DecodedGif RoundTrip(const std::vector<platform::Image>& frames,
                                  const std::vector<int>& delays, capture::GifOptions options = {},
                                  size_t* bytes = nullptr, testsupport::RawGif* raw = nullptr) {
  MemorySink sink;
  capture::GifEncoder encoder(sink, frames[0].width, frames[0].height, 0, options);
  for (size_t i = 0; i < frames.size(); ++i) {
    platform::Image copy = frames[i];
    EXPECT_TRUE(encoder.AddFrame(std::move(copy), delays[i])) << "frame " << i;
  }
  EXPECT_TRUE(encoder.Finish());
  giftest::ScratchFolder folder;
  const std::string path = folder.File("out.gif");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(sink.bytes.data()),
             static_cast<std::streamsize>(sink.bytes.size()));
  testsupport::RawGif decoded;
  std::string error;
  EXPECT_TRUE(testsupport::DecodeGifFile(path, decoded, error)) << error;
  testsupport::DecodedGif gif;
  testsupport::ComposeGif(decoded, gif);
  if (bytes) *bytes = sink.bytes.size();
  if (raw) *raw = std::move(decoded);
  return gif;
}

struct ExactCase {
  const char* name;
  int width, height, colours;
};

TEST(GifEncoder, FramesOfFewColoursDecodeExactly) {
  // 2 to 256 colours give every code size; the large noisy frames fill the
  // LZW table many times over, so clear codes and 12-bit codes are used.
  const ExactCase cases[] = {
      {"two colours", 37, 23, 2},
      {"three colours", 64, 64, 3},
      {"seventeen", 100, 40, 17},
      {"full palette, noisy", 320, 200, 256},
      {"one pixel", 1, 1, 1},
      {"one column", 1, 300, 5},
      {"widest the format allows", 65535, 2, 12},
  };
  // The quality setting never touches them, however low.
  for (const ExactCase& c : cases) {
    for (int quality : {1, capture::kDefaultGifQuality, 100}) {
      SCOPED_TRACE(std::string(c.name) + ", quality " + std::to_string(quality));
      std::vector<platform::Image> frames;
      for (unsigned seed = 1; seed <= 3; ++seed) {
        frames.push_back(giftest::ScreenPicture(c.width, c.height, c.colours, seed));
      }
      capture::GifOptions options;
      options.quality = quality;
      const auto gif = RoundTrip(frames, {7, 8, 9}, options);
      ASSERT_EQ(gif.frames.size(), 3u);
      EXPECT_EQ(gif.width, c.width);
      EXPECT_EQ(gif.height, c.height);
      EXPECT_EQ(gif.loopCount, 0);
      EXPECT_EQ(gif.delays, (std::vector<int>{7, 8, 9}));
      for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(FirstDifference(gif.frames[i], frames[i]), "") << "frame " << i;
      }
    }
  }
}

TEST(GifEncoder, ChangedRectanglesAndTransparencyComposeToTheFullFrames) {
  // A scrolling-and-editing sequence: small edits, a region returning to
  // an earlier colour, a frame equal to the one before, a change at the
  // far corner, a typed line, a block moved within the picture, and a full repaint with
  // colours outside the first palette. With 256 colours in the first frame
  // the global table has no spare entry, so transparency borrows one the
  // frame does not use.
  for (int colours : {40, 256}) {
    SCOPED_TRACE(std::to_string(colours) + " colours");
    platform::Image base = giftest::ScreenPicture(200, 120, colours, 7);
    std::vector<platform::Image> frames{base};
    platform::Image f = base;
    giftest::Fill(f, 10, 10, 30, 5, 0xFF0000);
    frames.push_back(f);
    giftest::Fill(f, 10, 10, 30, 5, 0x000000);
    giftest::Fill(f, 150, 100, 3, 3, 0x00FF00);
    frames.push_back(f);
    frames.push_back(f);  // identical
    giftest::SetPixel(f, 199, 119, 0x123456);
    frames.push_back(f);
    // A line typed into the still picture: a small rectangle, mostly
    // unchanged, which is coded each way (unchanged pixels all transparent
    // or not, second choices or none) and must decode the same whichever wins.
    for (int y = 50; y < 58; ++y)
      for (int x = 5; x < 195; x += 9) giftest::SetPixel(f, x, y, 0x0000FF);
    frames.push_back(f);
    platform::Image moved = base;
    for (int y = 0; y < 40; ++y) {
      std::copy(base.At(0, y + 60), base.At(120, y + 60), moved.At(50, y + 20));
    }
    frames.push_back(moved);
    frames.push_back(giftest::ScreenPicture(200, 120, 200, 99));
    frames.push_back(base);
    const std::vector<int> delays{20, 20, 20, 20, 20, 20, 20, 20, 5};

    const auto gif = RoundTrip(frames, delays);
    ASSERT_EQ(gif.frames.size(), frames.size());
    EXPECT_EQ(gif.delays, delays);
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(FirstDifference(gif.frames[i], frames[i]), "") << "frame " << i;
    }
  }
}

TEST(GifEncoder, ColoursSpreadOverTheRowsAreCountedForTheWholeFrame) {
  // A large frame is compared and its colours counted in bands of rows.
  // Four quarters of the rows with colours of their own: each band holds
  // few enough, the whole frame as many as the quarters hold together.
  struct Case {
    int perQuarter;
    bool exact;
  };
  for (const Case c : {Case{64, true}, Case{100, false}}) {
    SCOPED_TRACE(std::to_string(4 * c.perQuarter) + " colours");
    auto picture = [&](unsigned seed) {
      platform::Image img(640, 400);
      std::mt19937 rng(seed);
      for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
          const int i = y / 100 * c.perQuarter + static_cast<int>(rng() % c.perQuarter);
          giftest::SetPixel(img, x, y, static_cast<uint32_t>(i / 256 << 16 | i % 256 << 8 | 0x40));
        }
      return img;
    };
    // Then everything changes, and the first picture comes back: what the
    // next frame is compared with must be each frame as given.
    const std::vector<platform::Image> frames{picture(1), picture(2), picture(1)};
    for (int quality : {capture::kDefaultGifQuality, 100}) {
      SCOPED_TRACE("quality " + std::to_string(quality));
      capture::GifOptions options;
      options.quality = quality;
      const auto gif = RoundTrip(frames, {5, 5, 5}, options);
      ASSERT_EQ(gif.frames.size(), frames.size());
      for (size_t i = 0; i < frames.size(); ++i) {
        if (c.exact) {
          EXPECT_EQ(FirstDifference(gif.frames[i], frames[i]), "") << "frame " << i;
        } else {
          EXPECT_NE(FirstDifference(gif.frames[i], frames[i]), "") << "frame " << i;
          EXPECT_GT(Psnr(gif.frames[i], frames[i]), 35.0) << "frame " << i;
        }
      }
    }
  }
}

TEST(GifEncoder, AFrameOfFewColoursIsExactWherePixelsStayedFromAFrameOfMany) {
  // A toolbar beside a photo, then the photo gives way to a plain page: the
  // toolbar's pixels do not change, but the first frame showed them through
  // a palette shared with the photo. The second frame has few colours, so
  // what a viewer shows must be it exactly, toolbar and all, on one thread
  // and on several; once exact, a third frame that changes only the page
  // keeps it so.
  constexpr int kW = 160, kH = 96;
  platform::Image photoPage = giftest::PhotoPicture(kW, kH, 5, 6);
  const platform::Image toolbar = giftest::ScreenPicture(kW, 24, 30, 4);
  for (int y = 0; y < 24; ++y)
    std::copy(toolbar.At(0, y), toolbar.At(0, y) + kW * 4, photoPage.At(0, y));
  platform::Image plainPage = photoPage;
  giftest::Fill(plainPage, 0, 24, kW, kH - 24, 0xF4F4F4);
  platform::Image typed = plainPage;
  giftest::Fill(typed, 8, 40, 60, 6, 0x202020);
  const std::vector<platform::Image> frames{photoPage, plainPage, typed};
  const std::vector<int> delays(frames.size(), 10);
  for (const int quality : {capture::kDefaultGifQuality, 100}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    capture::GifOptions options;
    options.quality = quality;
    const auto gif = RoundTrip(frames, delays, options);
    ASSERT_EQ(gif.frames.size(), frames.size());
    // What makes the case: the toolbar is not exact in the first frame.
    EXPECT_NE(FirstDifference(gif.frames[0], photoPage), "");
    EXPECT_EQ(FirstDifference(gif.frames[1], plainPage), "");
    EXPECT_EQ(FirstDifference(gif.frames[2], typed), "");
  }
  MemorySink alone, threaded;
  {
    capture::GifEncoder encoder(alone, kW, kH, 0);
    capture::GifEncoderThread onThreads(threaded, kW, kH, 0);
    for (const platform::Image& f : frames) {
      platform::Image a = f, b = f;
      EXPECT_TRUE(encoder.AddFrame(std::move(a), 10));
      EXPECT_TRUE(onThreads.AddFrame(std::move(b), 10));
    }
    EXPECT_TRUE(encoder.Finish());
    EXPECT_TRUE(onThreads.Finish());
  }
  EXPECT_TRUE(threaded.bytes == alone.bytes);

  // A line typed beside the photo, which stays: the frame has many colours
  // and keeps its own small rectangle, the line exact, the photo as shown.
  platform::Image typedBeside = photoPage;
  giftest::Fill(typedBeside, 8, 4, 60, 6, 0x202020);
  size_t bytesBeside = 0;
  testsupport::RawGif raw;
  const auto beside = RoundTrip({photoPage, typedBeside}, {10, 10}, {}, &bytesBeside, &raw);
  ASSERT_EQ(beside.frames.size(), 2u);
  ASSERT_EQ(raw.frames.size(), 2u);
  EXPECT_LE(raw.frames[1].width, 60);
  EXPECT_LE(raw.frames[1].height, 6);
  for (int y = 4; y < 10; ++y)
    for (int x = 8; x < 68; ++x)
      ASSERT_TRUE(std::equal(beside.frames[1].At(x, y), beside.frames[1].At(x, y) + 3,
                             typedBeside.At(x, y)))
          << x << "," << y;
  EXPECT_GT(Psnr(beside.frames[1], typedBeside), 32.0);
}

// 480 rows of `tile` repeated, with `below` (of the same width) under them.
platform::Image TiledAbove(const platform::Image& tile, const platform::Image& below) {
  platform::Image picture(below.width, 480 + below.height);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* from =
          y < 480 ? tile.At(x % tile.width, y % tile.height) : below.At(x, y - 480);
      std::copy(from, from + 4, picture.At(x, y));
    }
  }
  return picture;
}

TEST(GifEncoder, TablesKeptPastFullAndRenewedDecodeExactly) {
  // Rows of one repeated tile fill the string table and keep it useful, so
  // the coder keeps it long past full; the noise below wants a fresh one.
  // Both ways, and the switch between them, must decode to the same pixels,
  // and keeping the table must pay: rebuilding it at every fill makes this
  // picture 82 kB, keeping it 69 kB.
  const platform::Image picture =
      TiledAbove(giftest::ScreenPicture(40, 24, 200, 5), giftest::ScreenPicture(640, 64, 200, 6));
  size_t bytes = 0;
  const auto gif = RoundTrip({picture}, {10}, {}, &bytes);
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_EQ(FirstDifference(gif.frames[0], picture), "");
  EXPECT_LT(bytes, 75000u);
}

TEST(GifEncoder, AnApproximateFrameRenewsItsTableWhenThePictureChanges) {
  // A frame of many colours decides without trials: rows of one repeated
  // photo tile fill the table, and the other photo below wants a fresh one.
  // Keeping the full table to the end makes this picture 255 kB, renewing
  // it at every fill 152 kB; deciding must come close to the better way
  // and decode as close to the source as either.
  const platform::Image picture =
      TiledAbove(giftest::PhotoPicture(40, 24, 5, 8), giftest::PhotoPicture(640, 160, 6, 8));
  size_t bytes = 0;
  const auto gif = RoundTrip({picture}, {10}, {}, &bytes);
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_GT(Psnr(gif.frames[0], picture), 33.0);
  EXPECT_LT(bytes, 160000u);
}

TEST(GifEncoder, FramesOfManyColoursStayCloseToTheSource) {
  // Smooth gradients (dithered when asked) and noisy photos (never dithered).
  for (int noise : {0, 3}) {
    for (bool dither : {false, true}) {
      SCOPED_TRACE(std::string(dither ? "dithered" : "plain") + ", noise " + std::to_string(noise));
      // A photo, then the same photo with a text-like block pasted in (the
      // changed rectangle only), then a different photo.
      platform::Image photo = giftest::PhotoPicture(160, 120, 3, noise);
      platform::Image edited = photo;
      giftest::Fill(edited, 20, 30, 50, 20, 0xFFFFFF);
      giftest::Fill(edited, 25, 35, 40, 2, 0x000000);
      const std::vector<platform::Image> frames{photo, edited,
                                                giftest::PhotoPicture(160, 120, 4, noise)};
      const auto gif = RoundTrip(frames, {10, 10, 10}, capture::GifOptions{dither});
      ASSERT_EQ(gif.frames.size(), frames.size());
      for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_GT(Psnr(gif.frames[i], frames[i]), 32.0) << "frame " << i;
      }
      // The flat block has two colours; the quantiser keeps them exact.
      EXPECT_EQ(gif.frames[1].At(30, 40)[0], 0xFF);
      EXPECT_EQ(gif.frames[1].At(30, 35)[1], 0x00);
    }
  }
}

// Squared RGB distance between two decoded pixels.
int SquaredDistance(const uint8_t* a, const uint8_t* b) {
  int d = 0;
  for (int c = 0; c < 3; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
  return d;
}

TEST(GifEncoder, LossStaysWithinItsBudgetAndOffFlatAreasAndGradients) {
  // A photo beside a flat panel, a smooth gradient and text-like marks;
  // then the photo with every third pixel changed (short unchanged
  // stretches between), then another photo. The frames' own palettes and
  // the mapping do not depend on the quality (a lower setting may take the
  // global table instead, within the budget), so what quality 100 decodes
  // to is the reference the loss is measured from: no pixel's squared error against
  // the source grows by more than the largest budget squared, and none at
  // all in the flat panel and the gradient.
  constexpr int kW = 160, kH = 96;
  auto compose = [&](const platform::Image& photo) {
    platform::Image img(kW, kH);
    giftest::Fill(img, 0, 0, kW, kH, 0xFFFFFF);
    for (int y = 0; y < kH; ++y) std::copy(photo.At(0, y), photo.At(64, y), img.At(0, y));
    giftest::Fill(img, 64, 0, 64, 48, 0x3366CC);
    for (int y = 48; y < kH; ++y)
      for (int x = 64; x < 128; ++x)
        giftest::SetPixel(img, x, y,
                          static_cast<uint32_t>((40 + x / 2) << 16 | (90 + y / 3) << 8 | 70));
    for (int y = 4; y < kH; y += 12)
      for (int x = 130; x < kW - 2; x += 3) giftest::Fill(img, x, y, 2, 7, 0x101010);
    return img;
  };
  const platform::Image photo = giftest::PhotoPicture(64, kH, 11, 8);
  platform::Image touched = photo;
  for (int y = 0; y < kH; ++y)
    for (int x = y % 3; x < 64; x += 3) touched.At(x, y)[1] ^= 0x10;
  const std::vector<platform::Image> frames{compose(photo), compose(touched),
                                            compose(giftest::PhotoPicture(64, kH, 12, 8))};
  const std::vector<int> delays{20, 30, 40};

  std::vector<testsupport::DecodedGif> decoded;
  std::vector<size_t> sizes;
  for (int quality : {100, capture::kDefaultGifQuality, 1}) {
    capture::GifOptions options;
    options.quality = quality;
    size_t bytes = 0;
    decoded.push_back(RoundTrip(frames, delays, options, &bytes));
    sizes.push_back(bytes);
    ASSERT_EQ(decoded.back().frames.size(), frames.size());
    EXPECT_EQ(decoded.back().delays, delays);
    EXPECT_EQ(decoded.back().loopCount, 0);
  }
  const int bound = capture::gif::kMaxLossBudget * capture::gif::kMaxLossBudget;
  for (size_t q = 1; q < decoded.size(); ++q) {
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE("setting " + std::to_string(q) + ", frame " + std::to_string(i));
      const platform::Image& got = decoded[q].frames[i];
      const platform::Image& reference = decoded[0].frames[i];
      int worst = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          worst = std::max(worst, SquaredDistance(got.At(x, y), frames[i].At(x, y)) -
                                      SquaredDistance(reference.At(x, y), frames[i].At(x, y)));
      EXPECT_LE(worst, bound);
      for (int y = 0; y < kH; ++y)
        for (int x = 64; x < 128; ++x)
          ASSERT_EQ(SquaredDistance(got.At(x, y), reference.At(x, y)), 0) << x << "," << y;
      EXPECT_GT(Psnr(got, frames[i]), q == 2 ? 24.0 : 32.0);  // quality 1, or the default
    }
  }
  EXPECT_GT(Psnr(decoded[0].frames[0], frames[0]), 36.0);
  EXPECT_LT(sizes[1], sizes[0]);
  EXPECT_LT(sizes[2], sizes[1]);
}

TEST(GifEncoder, AGradientCrossedByAWindowEdgeGetsNoMoreBudgetThanTheEdge) {
  // A gradient of a level a pixel across and one every other row, crossed
  // by a bright border a pixel wide, as where a window lies on a
  // wallpaper: the blocks the border crosses may shift no further than an
  // edge's floor, the others not at all.
  constexpr int kW = 32, kH = 16, kBorder = 19;
  platform::Image img(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      giftest::SetPixel(img, x, y, static_cast<uint32_t>((60 + x) << 16 | (90 + y / 2) << 8 | 70));
  giftest::Fill(img, kBorder, 0, 1, kH, 0xFFFFFF);
  const capture::gif::Region region{&img, 0, 0, kW, kH, nullptr};
  for (int quality : {capture::kDefaultGifQuality, 50}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    const int floor = (100 - quality) / 2;
    capture::gif::PixelBytes budget;
    capture::gif::LossBudget(region, quality, budget);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool crossed = x / capture::gif::kLossBlock == kBorder / capture::gif::kLossBlock;
        EXPECT_LE(budget[static_cast<size_t>(y * kW + x)], crossed ? floor : 0) << x << "," << y;
      }
  }
}

TEST(GifEncoder, FramesTheGlobalTableServesCarryNoTableOfTheirOwn) {
  // Two photos with a white margin between; then both photos with each
  // pair of pixels in a row swapped (many look as shown already), the
  // margin left as it was. The changed pixels hold more than 256 colours, the first frame's,
  // so a lossy setting codes them with the global table and leaves the
  // margin transparent: against what quality 100 decodes to (tables of
  // their own) no pixel moves by more than the largest budget.
  constexpr int kPhoto = 64, kMargin = 100, kW = 2 * kPhoto + kMargin, kH = 96;
  const platform::Image left = giftest::PhotoPicture(kPhoto, kH, 5, 8);
  const platform::Image right = giftest::PhotoPicture(kPhoto, kH, 6, 8);
  auto compose = [&](bool swapped) {
    platform::Image img(kW, kH);
    giftest::Fill(img, kPhoto, 0, kMargin, kH, 0xFFFFFF);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kPhoto; ++x) {
        const int from = swapped ? x ^ 1 : x;
        std::copy(left.At(from, y), left.At(from, y) + 4, img.At(x, y));
        std::copy(right.At(from, y), right.At(from, y) + 4, img.At(kPhoto + kMargin + x, y));
      }
    return img;
  };
  const std::vector<platform::Image> frames{compose(false), compose(true)};
  const std::vector<int> delays{10, 20};
  std::vector<testsupport::DecodedGif> decoded;
  for (int quality : {100, 60}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    capture::GifOptions options;
    options.quality = quality;
    testsupport::RawGif raw;
    decoded.push_back(RoundTrip(frames, delays, options, nullptr, &raw));
    ASSERT_EQ(raw.frames.size(), frames.size());
    EXPECT_EQ(raw.frames[1].localTable, quality == 100);
    EXPECT_GE(raw.frames[1].transparent, 0);
    EXPECT_EQ(decoded.back().delays, delays);
    EXPECT_EQ(decoded.back().loopCount, 0);
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    int worst = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        worst =
            std::max(worst, SquaredDistance(decoded[1].frames[i].At(x, y), frames[i].At(x, y)) -
                                SquaredDistance(decoded[0].frames[i].At(x, y), frames[i].At(x, y)));
    EXPECT_LE(worst, capture::gif::kMaxLossBudget * capture::gif::kMaxLossBudget) << "frame " << i;
  }
}

TEST(GifEncoder, AFailedWriteIsReportedAndStopsTheEncoder) {
  MemorySink sink(2000);
  capture::GifEncoder encoder(sink, 100, 100, 0);
  EXPECT_FALSE(encoder.AddFrame(giftest::ScreenPicture(100, 100, 256, 1), 10));
  EXPECT_FALSE(encoder.AddFrame(giftest::ScreenPicture(100, 100, 2, 2), 10));
  EXPECT_FALSE(encoder.Finish());
}

TEST(GifEncoder, OnItsOwnThreadAFailedWriteStillEndsInFailure) {
  MemorySink sink(3000);
  capture::GifEncoderThread encoder(sink, 100, 100, 0);
  bool allAccepted = true;
  for (unsigned seed = 1; seed <= 10; ++seed) {
    allAccepted &= encoder.AddFrame(giftest::ScreenPicture(100, 100, 256, seed), 10);
  }
  EXPECT_FALSE(allAccepted);  // reported as many frames late as wait in the slots at most
  EXPECT_FALSE(encoder.Finish());

  MemorySink fine;
  capture::GifEncoderThread good(fine, 30, 20, 0);
  for (unsigned seed = 1; seed <= 3; ++seed) {
    EXPECT_TRUE(good.AddFrame(giftest::ScreenPicture(30, 20, 9, seed), 10));
  }
  EXPECT_TRUE(good.Finish());
  EXPECT_EQ(fine.bytes.back(), 0x3B);  // the trailer comes after every frame
}

TEST(GifEncoder, OnItsThreadsTheGifIsTheOneTheEncoderWritesAlone) {
  // Large enough that frames of many colours are coded in parts and mapped
  // in bands, and long enough that several frames are reduced and coded at
  // once: photos, a screen of few colours, a line typed into it, a frame as
  // before, the screen scrolled (a large frame coded on a thread of its
  // own), a photo again. The threads must give the very bytes one encoder
  // writes frame after frame, and those decode to the frames.
  constexpr int kW = 480, kH = 300;
  const platform::Image screen = giftest::ScreenPicture(kW, kH, 120, 3);
  platform::Image typed = screen;
  giftest::Fill(typed, 10, 200, 150, 8, 0x000000);
  platform::Image scrolled(kW, kH);
  for (int y = 0; y < kH; ++y)
    std::copy(screen.At(0, (y + 17) % kH), screen.At(0, (y + 17) % kH) + kW * 4, scrolled.At(0, y));
  const std::vector<platform::Image> frames{giftest::PhotoPicture(kW, kH, 1, 6),
                                            giftest::PhotoPicture(kW, kH, 2, 6),
                                            screen,
                                            typed,
                                            typed,
                                            scrolled,
                                            screen,
                                            giftest::PhotoPicture(kW, kH, 3, 6),
                                            scrolled,
                                            giftest::PhotoPicture(kW, kH, 4, 2)};
  const std::vector<int> delays(frames.size(), 10);
  // The bytes one encoder writes alone, and those of the threaded one.
  auto encode = [&](const std::vector<platform::Image>& given, bool onThreads) {
    MemorySink sink;
    auto add = [&](auto& encoder) {
      for (const platform::Image& f : given) {
        platform::Image copy = f;
        EXPECT_TRUE(encoder.AddFrame(std::move(copy), 10));
      }
      EXPECT_TRUE(encoder.Finish());
    };
    if (onThreads) {
      capture::GifEncoderThread encoder(sink, kW, kH, 0);
      add(encoder);
    } else {
      capture::GifEncoder encoder(sink, kW, kH, 0);
      add(encoder);
    }
    return sink.bytes;
  };
  const auto alone = encode(frames, false);
  const auto threaded = encode(frames, true);
  EXPECT_TRUE(threaded == alone) << threaded.size() << " bytes against " << alone.size();
  // A second frame as the first is compared while the first is still
  // being reduced, before its colours make the global table.
  const std::vector<platform::Image> repeated{frames[0], frames[0], screen};
  EXPECT_TRUE(encode(repeated, true) == encode(repeated, false));
  const auto gif = RoundTrip(frames, delays);
  ASSERT_EQ(gif.frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    if ((i >= 2 && i <= 6) || i == 8) {
      EXPECT_EQ(FirstDifference(gif.frames[i], frames[i]), "") << "frame " << i;
    } else {
      EXPECT_GT(Psnr(gif.frames[i], frames[i]), 32.0) << "frame " << i;
    }
  }
}

TEST(GifEncoder, AFrameWhoseWorkLiesInItsLastRowIsCodedWhole) {
  // A frame of many colours is coded in parts of whole rows and about
  // equal work; where all of it lies in the last row (a wide strip, plain
  // but for its foot), the parts crowd there and must still each keep a
  // row of their own.
  constexpr int kW = 32768, kH = 4;
  platform::Image frame(kW, kH);
  giftest::Fill(frame, 0, 0, kW, kH, 0x336699);
  const platform::Image photo = giftest::PhotoPicture(kW, 1, 7, 6);
  std::copy(photo.At(0, 0), photo.At(0, 0) + kW * 4, frame.At(0, kH - 1));
  const auto gif = RoundTrip({frame}, {10});
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_EQ(std::memcmp(gif.frames[0].At(0, 0), frame.At(0, 0), size_t{kW} * (kH - 1) * 4), 0);
  EXPECT_GT(Psnr(gif.frames[0], frame), 32.0);
}

TEST(GifEncoder, RefusesSizesTheFormatCannotHoldAndEmptyFiles) {
  MemorySink sink;
  capture::GifEncoder wide(sink, 65536, 1, 0);
  EXPECT_FALSE(wide.AddFrame(platform::Image(1, 1), 10));
  EXPECT_FALSE(wide.Finish());
  capture::GifEncoder empty(sink, 10, 10, 0);
  EXPECT_FALSE(empty.Finish());  // a GIF without a frame is not a GIF
  capture::GifEncoder mismatched(sink, 10, 10, 0);
  EXPECT_FALSE(mismatched.AddFrame(platform::Image(11, 10), 10));
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
