/*
 * Checks scaling and veiling against values worked out by hand or by a floating-point reference.
 * Small helpers turn a list of grey levels into a one-pixel-high or one-pixel-wide image and back,
 * or fill an image with one colour. Stretch writes into a destination whose size is already set,
 * while BlendOutside changes its image in place. Pixels are four bytes in the order blue, green,
 * red, alpha.
 */
#include "image/ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using image::Image;

// One row (or column) of grey levels as an image.
Image Line(const std::vector<uint8_t>& levels, bool vertical = false) {
  const int32_t n = static_cast<int32_t>(levels.size());
  Image img(vertical ? 1 : n, vertical ? n : 1);
  for (int32_t i = 0; i < n; ++i) {
    // Only the three colour bytes are set; Levels reads back the first one, so grey input is
    // enough to check a scaled result.
    uint8_t* p = vertical ? img.At(0, i) : img.At(i, 0);
    p[0] = p[1] = p[2] = levels[static_cast<size_t>(i)];
  }
  return img;
}

std::vector<uint8_t> Levels(const Image& img) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < img.height; ++y) {
    for (int32_t x = 0; x < img.width; ++x) out.push_back(img.At(x, y)[0]);
  }
  return out;
}

TEST(Stretch, BilinearWhenEnlargingAreaAverageWhenShrinking) {
  struct Case {
    const char* name;
    std::vector<uint8_t> src;
    int32_t n;
    std::vector<uint8_t> expected;
  };
  // Shrinking weights each input by the part of it that is covered. For 3 -> 2 the outputs are (0
  // + 90 / 2) / 1.5 = 30 and (90 / 2 + 180) / 1.5 = 150. For 4 -> 2 the last is (30 + 41) / 2 =
  // 35.5, rounded up to 36.
  const Case cases[] = {
      // Pixel centres of the wider row fall at 1/4 and 3/4 between the sources.
      {"2 -> 4", {0, 200}, 4, {0, 50, 150, 200}},
      {"1 -> 3", {77}, 3, {77, 77, 77}},
      {"4 -> 2", {10, 20, 30, 41}, 2, {15, 36}},
      // Each output covers one and a half inputs.
      {"3 -> 2", {0, 90, 180}, 2, {30, 150}},
      {"5 -> 1", {0, 50, 100, 150, 200}, 1, {100}},
      {"equal", {9, 8, 7}, 3, {9, 8, 7}},
  };
  for (const Case& c : cases) {
    // Each case runs along both axes, so width and height must follow the same rule.
    for (bool vertical : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (vertical ? " vertical" : " horizontal"));
      const Image src = Line(c.src, vertical);
      Image dst(vertical ? 1 : c.n, vertical ? c.n : 1);
      image::Stretch(src, dst);
      EXPECT_EQ(Levels(dst), c.expected);
    }
  }
}

TEST(Stretch, KeepsFlatColourFlatAndCopiesEqualSizesExactly) {
  Image flat(7, 5);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 7; ++x) {
      uint8_t* p = flat.At(x, y);
      p[0] = 12, p[1] = 200, p[2] = 99, p[3] = 255;
    }
  }
  // From 7 x 5, the first size enlarges the width while it shrinks the height; the others shrink
  // both or enlarge both. Rounding in either direction must not shift a flat colour by even one
  // level.
  for (auto [w, h] : {std::pair{400, 3}, std::pair{3, 2}, std::pair{1, 1}, std::pair{13, 400}}) {
    Image dst(w, h);
    image::Stretch(flat, dst);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* p = dst.At(x, y);
        ASSERT_TRUE(p[0] == 12 && p[1] == 200 && p[2] == 99 && p[3] == 255)
            << w << "x" << h << " at " << x << "," << y;
      }
    }
  }

  // Equal sizes: an exact copy, also into rows with a wider stride.
  Image src(3, 2);
  // The 24 bytes run from 0 to 161 without wrapping, so each is different and a misplaced byte
  // shows.
  for (size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = static_cast<uint8_t>(i * 7);
  Image padded;
  padded.width = 3;
  padded.height = 2;
  // A row has 3 x 4 = 12 bytes of pixels and 4 of padding, which makes 32 bytes for the two rows.
  padded.stride = 16;
  padded.pixels.assign(32, 0xEE);
  image::Stretch(src, padded);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(padded.Row(y)[i], src.Row(y)[i]);
    for (int32_t i = 12; i < 16; ++i) EXPECT_EQ(padded.Row(y)[i], 0xEE) << "padding untouched";
  }
}

Image Solid(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r) {
  Image img(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      // The alpha byte stays as the constructor left it. The veil test relies on 255 there,
      // because blending 255 with 255 gives 255 again.
      p[0] = b, p[1] = g, p[2] = r;
    }
  }
  return img;
}

TEST(BlendOutside, VeilsTheAreaAroundTheHoleOnly) {
  Image img = Solid(6, 4, 10, 20, 30);
  // Area reaches past every edge: clipped. Hole: x 2-3, y 1-2.
  image::BlendOutside(img, {-5, -5, 100, 100}, {2, 1, 4, 3}, 0x80FF0000);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      const uint8_t* p = img.At(x, y);
      // Right and bottom edges are exclusive, so the hole is two pixels wide and two high.
      const bool inHole = x >= 2 && x < 4 && y >= 1 && y < 3;
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      if (inHole) {
        EXPECT_EQ(p[0], 10);
        EXPECT_EQ(p[2], 30);
      } else {
        // (c * 128 + p * 127) / 255, rounded.
        EXPECT_EQ(p[0], 5);
        EXPECT_EQ(p[1], 10);
        // Red is (255 * 128 + 30 * 127) / 255 = 142.9, so 143; green is 20 * 127 / 255 = 9.96, so
        // 10.
        EXPECT_EQ(p[2], 143);
      }
      EXPECT_EQ(p[3], 255);
    }
  }

  struct Case {
    const char* name;
    image::Rect area;
    image::Rect hole;
    image::Argb colour;
    int changed;  // pixels expected to change
  };
  const Case cases[] = {
      {"empty hole veils all", {0, 0, 6, 4}, {3, 3, 3, 3}, 0x80000000, 24},
      {"inverted hole veils all", {0, 0, 6, 4}, {4, 3, 2, 1}, 0x80000000, 24},
      {"hole outside the area", {0, 0, 3, 4}, {4, 0, 6, 4}, 0x80000000, 12},
      {"hole covers the area", {1, 1, 3, 3}, {0, 0, 6, 4}, 0x80000000, 0},
      {"area off the image", {-10, -10, -1, -1}, {0, 0, 0, 0}, 0x80000000, 0},
      {"inverted area", {5, 3, 1, 1}, {0, 0, 0, 0}, 0x80000000, 0},
      {"transparent colour", {0, 0, 6, 4}, {0, 0, 0, 0}, 0x00000000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image veiled = Solid(6, 4, 100, 100, 100);
    image::BlendOutside(veiled, c.area, c.hole, c.colour);
    int changed = 0;
    for (int32_t y = 0; y < 4; ++y) {
      // Half-opaque black takes level 100 to about 50, so a veiled pixel cannot be mistaken for an
      // untouched one.
      for (int32_t x = 0; x < 6; ++x) changed += veiled.At(x, y)[0] != 100;
    }
    EXPECT_EQ(changed, c.changed);
  }
}

TEST(BlendOutside, MatchesRoundedBlendForEveryLevelAndAlpha) {
  for (uint32_t alpha : {1u, 77u, 128u, 200u, 254u, 255u}) {
    Image img(256, 1);
    for (int32_t x = 0; x < 256; ++x) {
      uint8_t* p = img.At(x, 0);
      p[0] = p[1] = p[2] = static_cast<uint8_t>(x);
      // Alpha runs against the colour, so the fourth byte meets every level too.
      p[3] = static_cast<uint8_t>(255 - x);
    }
    const uint32_t b = 0x00, g = 0x7F, r = 0xFF;
    image::BlendOutside(img, {0, 0, 256, 1}, {}, alpha << 24 | r << 16 | g << 8 | b);
    for (int32_t x = 0; x < 256; ++x) {
      // The colour's own alpha does not go into the fourth byte: that byte is blended towards 255
      // with the same weight as the others.
      const uint32_t ref[4] = {b, g, r, 255};
      const int dstAlpha = 255 - x;
      for (int c = 0; c < 4; ++c) {
        const int original = c == 3 ? dstAlpha : x;
        // 255.0 keeps the sum in floating point; an integer division would cut the fraction before
        // lround sees it.
        const long expected = std::lround((ref[c] * alpha + original * (255.0 - alpha)) / 255.0);
        ASSERT_EQ(img.At(x, 0)[c], expected)
            << "alpha " << alpha << " level " << x << " byte " << c;
      }
    }
  }
}

}  // namespace
