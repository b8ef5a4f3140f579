// Our PNG writer read back by decoders that share no code with it: libpng
// (through the program's reader), and where installed ImageMagick and
// Pillow as separate programs. Our JPEG bands held against the library's
// own file with restart markers.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "capture/image_io.h"
#include "platform/codecs/tuning.h"
#include "platform/platform.h"
#include "tests/support/pixels.h"

using testsupport::SamePixels;

namespace {

using platform::Image;
using platform::codecs::PngFilter;
using platform::codecs::PngSettings;

// Rows of noise, rows of one colour and rows of a gradient in turn, every
// `run` rows: compressed both as stored and as Huffman-coded blocks.
Image Mixed(int32_t w, int32_t h, int32_t run, bool translucent) {
  Image img(w, h);
  uint32_t state = 7;
  for (int32_t y = 0; y < h; ++y) {
    const int kind = (y / run) % 3;
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      for (int c = 0; c < 4; ++c) {
        state = state * 1664525u + 1013904223u;
        const uint8_t noise = static_cast<uint8_t>(state >> 24);
        const uint8_t value = kind == 0   ? noise
                              : kind == 1 ? static_cast<uint8_t>(40 * c + 3)
                                          : static_cast<uint8_t>(x + y * c);
        if (c < 3) p[c] = value;
        if (c == 3) p[3] = translucent ? value : 0xFF;
      }
    }
  }
  return img;
}

Image DecodeWithLibpng(const std::vector<uint8_t>& png) {
  Image back;
  std::string error;
  EXPECT_TRUE(platform::DecodePngOrJpeg(png.data(), png.size(), back, error)) << error;
  return back;
}

TEST(PngWriter, EveryFilterAndOddSizeDecodesToTheSourcePixels) {
  struct Case {
    int32_t w, h, run;
    bool translucent;
  };
  const Case cases[] = {
      {1, 1, 1, false},   {1, 1000, 7, false}, {1000, 1, 1, false},
      {37, 21, 4, false}, {37, 21, 4, true},   {3, 300, 1, true},
  };
  for (const Case& c : cases) {
    const Image img = Mixed(c.w, c.h, c.run, c.translucent);
    for (int f = 0; f <= static_cast<int>(PngFilter::kScreen); ++f) {
      for (int level : {1, 6, 12}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " filter " +
                     std::to_string(f) + " level " + std::to_string(level));
        std::vector<uint8_t> png;
        std::string error;
        ASSERT_TRUE(platform::codecs::EncodePngDeflate(
            img, PngSettings{level, static_cast<PngFilter>(f), 1}, png, error))
            << error;
        EXPECT_TRUE(SamePixels(DecodeWithLibpng(png), img));
      }
    }
  }
}

TEST(PngWriter, FlatAndNoisyFramesRoundTrip) {
  Image flat(640, 480);
  Image noisy = Mixed(640, 480, 1000, false);  // all noise
  for (const Image* img : {&flat, &noisy}) {
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(platform::EncodePng(*img, png, error)) << error;
    EXPECT_TRUE(SamePixels(DecodeWithLibpng(png), *img));
  }
}

// Large enough for four bands; each band mixes stored and coded blocks, so
// every way a band's stream can end is joined to the next.
Image BandedFrame() { return Mixed(1024, 2048, 97, false); }

TEST(PngWriter, BandsJoinIntoOneStreamThatLibpngReads) {
  const Image img = BandedFrame();
  const PngSettings settings{6, PngFilter::kUp, 4};
  ASSERT_EQ(platform::codecs::PngBandCount(img, settings), 4);
  std::vector<uint8_t> banded, single;
  std::string error;
  ASSERT_TRUE(platform::codecs::EncodePngDeflate(img, settings, banded, error)) << error;
  ASSERT_TRUE(
      platform::codecs::EncodePngDeflate(img, PngSettings{6, PngFilter::kUp, 1}, single, error))
      << error;
  EXPECT_NE(banded, single) << "the bands were not compressed apart";
  EXPECT_TRUE(SamePixels(DecodeWithLibpng(banded), img));
  // Appended to what the buffer held before, as the interface says.
  std::vector<uint8_t> after = {1, 2, 3};
  ASSERT_TRUE(platform::codecs::EncodePngDeflate(img, settings, after, error));
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 3, after.end()), banded);
}

// A sequence's frames: each must come out as it would alone, whichever
// bands the last frame lets it keep, and decode to its own pixels.
TEST(PngWriter, FramesThatKeepTheLastFramesBandsWriteWhatTheyWouldAlone) {
  const PngSettings settings{6, PngFilter::kScreen, 2, true};
  const Image a = BandedFrame();
  const int32_t bands = platform::codecs::PngBandCount(a, settings);
  ASSERT_GE(bands, 6);
  auto bandStart = [&](int32_t b) { return a.height * b / bands; };
  Image inBand = a;  // one row inside band 5 changed
  inBand.At(5, bandStart(5) + 3)[1] ^= 0x40;
  // The last row of band 1, which band 2's first row (a gradient, filtered
  // against the row above) looks at.
  Image rowAbove = inBand;
  rowAbove.At(600, bandStart(2) - 1)[0] ^= 0x01;
  Image translucent = a;
  translucent.At(0, 0)[3] = 0x80;
  Image other(a.width, a.height);  // the same size, every band different

  struct Step {
    const char* name;
    const Image* image;
    std::vector<uint8_t> alone;
  };
  std::vector<Step> steps = {{"a", &a, {}},
                             {"a again", &a, {}},
                             {"a row in band 5", &inBand, {}},
                             {"the same again", &inBand, {}},
                             {"the row above band 2", &rowAbove, {}},
                             {"translucent", &translucent, {}},
                             {"a after translucent", &a, {}},
                             {"another picture", &other, {}},
                             {"a at last", &a, {}}};
  std::string error;
  for (Step& step : steps) {
    ASSERT_TRUE(platform::codecs::EncodePngDeflate(*step.image, settings, step.alone, error));
  }
  // Two runs at once, each with its memory: neither sees the other's frames.
  platform::EncoderMemory memory, otherRun;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::vector<uint8_t> png, scrap;
    ASSERT_TRUE(platform::codecs::EncodePngDeflate(*step.image, settings, png, error, &memory))
        << error;
    EXPECT_TRUE(png == step.alone);
    EXPECT_TRUE(SamePixels(DecodeWithLibpng(png), *step.image));
    ASSERT_TRUE(platform::codecs::EncodePngDeflate(other, settings, scrap, error, &otherRun));
  }
}

TEST(JpegWriter, BandsMakeTheFileOneEncodingWithThatRestartIntervalMakes) {
  struct Case {
    int32_t w, h;
  };
  // An odd width and a last band of a few rows; a last band of whole MCU
  // rows; a height of whole bands; the screen's size.
  for (const Case c : {Case{1001, 701}, Case{640, 1200}, Case{512, 1536}, Case{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const Image img = Mixed(c.w, c.h, 37, false);
    const int32_t rows = platform::codecs::JpegBandRows(img);
    ASSERT_GT(rows, 0);
    ASSERT_EQ(rows % 8, 0);
    ASSERT_LT(rows * 2, c.h) << "at least three bands";
    std::vector<uint8_t> banded, reference;
    std::string error;
    ASSERT_TRUE(platform::codecs::EncodeJpegBanded(img, 90, banded, error)) << error;
    const unsigned interval = static_cast<unsigned>(rows / 8 * ((c.w + 7) / 8));
    ASSERT_TRUE(platform::codecs::EncodeJpegWith(img, 90, false, reference, error, interval));
    EXPECT_TRUE(banded == reference);
    const Image back = DecodeWithLibpng(banded);
    EXPECT_EQ(back.width, c.w);
    EXPECT_EQ(back.height, c.h);
  }
  // One band or less: written as ever, without restart markers.
  const Image small = Mixed(300, 200, 37, false);
  ASSERT_EQ(platform::codecs::JpegBandRows(small), 0);
  std::vector<uint8_t> banded, plain;
  std::string error;
  platform::EncoderMemory memory;
  ASSERT_TRUE(platform::codecs::EncodeJpegBanded(small, 90, banded, error, &memory));
  ASSERT_TRUE(platform::codecs::EncodeJpegWith(small, 90, false, plain, error));
  EXPECT_TRUE(banded == plain);
}

TEST(JpegWriter, FramesThatKeepTheLastFramesBandsWriteWhatTheyWouldAlone) {
  const Image a = Mixed(1001, 701, 37, false);
  const int32_t rows = platform::codecs::JpegBandRows(a);
  ASSERT_GT(rows * 3, 0);
  Image inBand = a;  // a pixel inside band 2 changed
  inBand.At(17, rows * 2 + 5)[2] ^= 0x80;
  Image firstBand = inBand;  // band 0 carries the file's header
  firstBand.At(1000, 0)[0] ^= 0x10;
  Image other(a.width, a.height);
  const std::vector<std::pair<const char*, const Image*>> steps = {
      {"a", &a},          {"a again", &a},        {"a pixel in band 2", &inBand},
      {"again", &inBand}, {"band 0", &firstBand}, {"another picture", &other},
      {"a at last", &a}};
  std::vector<std::vector<uint8_t>> alone;
  std::string error;
  for (const auto& [name, image] : steps) {
    alone.emplace_back();
    ASSERT_TRUE(platform::codecs::EncodeJpegBanded(*image, 90, alone.back(), error));
  }
  platform::EncoderMemory memory;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].first);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(platform::codecs::EncodeJpegBanded(*steps[i].second, 90, jpeg, error, &memory));
    EXPECT_TRUE(jpeg == alone[i]);
  }
}

// The banded file read by a separate program, which writes the raw RGB
// bytes it decoded; skipped where the program is missing.
class PngReadByOthers : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("lorimet-png-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(m_dir);
    m_image = BandedFrame();
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(
        platform::codecs::EncodePngDeflate(m_image, PngSettings{6, PngFilter::kUp, 4}, png, error));
    ASSERT_TRUE(capture::WriteWholeFile((m_dir / "banded.png").string(), png, error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Runs `command` (with {in} and {out} replaced) and compares its output.
  void Check(std::string command) {
    for (const auto& [key, path] : {std::pair{std::string("{in}"), m_dir / "banded.png"},
                                    std::pair{std::string("{out}"), m_dir / "raw.rgb"}}) {
      command.replace(command.find(key), key.size(), "'" + path.string() + "'");
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<uint8_t> raw;
    std::string error;
    ASSERT_TRUE(capture::ReadWholeFile((m_dir / "raw.rgb").string(), raw, error)) << error;
    ASSERT_EQ(raw.size(), static_cast<size_t>(m_image.width) * m_image.height * 3);
    for (int32_t y = 0; y < m_image.height; ++y) {
      for (int32_t x = 0; x < m_image.width; ++x) {
        const uint8_t* p = m_image.At(x, y);
        const uint8_t* q = raw.data() + (static_cast<size_t>(y) * m_image.width + x) * 3;
        ASSERT_TRUE(q[0] == p[2] && q[1] == p[1] && q[2] == p[0]) << "pixel " << x << "," << y;
      }
    }
  }

  std::filesystem::path m_dir;
  Image m_image;
};

TEST_F(PngReadByOthers, ImageMagick) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  Check("convert {in} -depth 8 rgb:{out}");
}

TEST_F(PngReadByOthers, Pillow) {
  // Debian's interpreter, where python3-pil installs.
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no Pillow";
  }
  Check(
      "/usr/bin/python3 -c 'import sys; from PIL import Image; "
      "open(sys.argv[2], \"wb\").write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' "
      "{in} {out}");
}

}  // namespace
#endif
