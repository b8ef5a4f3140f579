// The pixel work of the Wayland sources: a compositor's shared-memory
// picture read in each layout it may offer, and logical blocks mapped to
// physical pixels.
#include <gtest/gtest.h>

#include <vector>

#include "platform/wayland/wayland_formats.h"

namespace {

using platform::Image;
using platform::Rect;
namespace wl = platform::wayland;

TEST(WaylandFormatsTest, ReadsEachLayoutUprightAndOpaque) {
  // A 3 x 2 picture, rows padded to 16 bytes; pixel (x, y) holds red 10x+y,
  // green 100, blue 200, and an alpha (or padding byte) of 7.
  struct Case {
    uint32_t format;
    bool redFirst;  // bytes R, G, B, A in memory; else B, G, R, A
    bool yInvert;
  };
  const Case cases[] = {
      {wl::kShmXrgb8888, false, false}, {wl::kShmArgb8888, false, false},
      {wl::kShmXbgr8888, true, false},  {wl::kShmAbgr8888, true, false},
      {wl::kShmXrgb8888, false, true},  {wl::kShmXbgr8888, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << (c.yInvert ? " y-inverted" : ""));
    ASSERT_TRUE(wl::ReadableShmFormat(c.format));
    const wl::ShmLayout layout{c.format, 3, 2, 16};
    std::vector<uint8_t> data(32, 0xEE);
    for (int y = 0; y < 2; ++y) {
      const int row = c.yInvert ? 1 - y : y;  // where the compositor keeps screen row y
      for (int x = 0; x < 3; ++x) {
        uint8_t* p = &data[row * 16 + x * 4];
        const uint8_t red = static_cast<uint8_t>(10 * x + y);
        p[0] = c.redFirst ? red : 200;
        p[1] = 100;
        p[2] = c.redFirst ? 200 : red;
        p[3] = 7;
      }
    }
    Image whole;
    wl::ConvertShmPicture(data.data(), layout, c.yInvert, {0, 0, 3, 2}, whole);
    ASSERT_EQ(whole.width, 3);
    ASSERT_EQ(whole.height, 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(whole.Pixel(x, y), image::MakeArgb(static_cast<uint8_t>(10 * x + y), 100, 200))
            << x << "," << y;
      }
    }
    // A block of it: the second row's last two pixels.
    Image part;
    wl::ConvertShmPicture(data.data(), layout, c.yInvert, {1, 1, 3, 2}, part);
    ASSERT_EQ(part.width, 2);
    ASSERT_EQ(part.height, 1);
    EXPECT_EQ(part.Pixel(0, 0), image::MakeArgb(11, 100, 200));
    EXPECT_EQ(part.Pixel(1, 0), image::MakeArgb(21, 100, 200));
  }
  EXPECT_FALSE(wl::ReadableShmFormat(0x36314752));  // RGB565
}

TEST(WaylandFormatsTest, NeighbouringBlocksMeetInPhysicalPixels) {
  for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0}) {
    SCOPED_TRACE(scale);
    // Blocks side by side at every odd offset: no gap, no overlap.
    for (int32_t x = 0; x < 12; ++x) {
      const Rect a = wl::ScaledBlock({x, 0, x + 3, 5}, scale);
      const Rect b = wl::ScaledBlock({x + 3, 0, x + 7, 5}, scale);
      EXPECT_EQ(a.right, b.left);
      EXPECT_EQ(wl::ScaledBlock({x, 0, x + 7, 5}, scale), (Rect{a.left, a.top, b.right, b.bottom}));
    }
  }
  EXPECT_EQ(wl::ScaledBlock({101, 57, 414, 274}, 1.5), (Rect{152, 86, 621, 411}));
  EXPECT_EQ(wl::ScaledBlock({1, 1, 2, 2}, 2.0), (Rect{2, 2, 4, 4}));
}

TEST(WaylandFormatsTest, PlacesAPartEnlargedOrAsItIs) {
  Image part(2, 2);
  part.SetPixel(0, 0, 0xFF010101);
  part.SetPixel(1, 0, 0xFF020202);
  part.SetPixel(0, 1, 0xFF030303);
  part.SetPixel(1, 1, 0xFF040404);
  Image out(5, 4);
  // Doubled into the right of the picture, cut at its edge.
  wl::PlacePiece(part, out, {2, 0, 6, 4});
  const platform::Argb expected[4][5] = {
      {0xFF000000, 0xFF000000, 0xFF010101, 0xFF010101, 0xFF020202},
      {0xFF000000, 0xFF000000, 0xFF010101, 0xFF010101, 0xFF020202},
      {0xFF000000, 0xFF000000, 0xFF030303, 0xFF030303, 0xFF040404},
      {0xFF000000, 0xFF000000, 0xFF030303, 0xFF030303, 0xFF040404},
  };
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out.Pixel(x, y), expected[y][x]) << x << "," << y;
  }
  // One to one.
  wl::PlacePiece(part, out, {0, 0, 2, 2});
  EXPECT_EQ(out.Pixel(0, 0), 0xFF010101u);
  EXPECT_EQ(out.Pixel(1, 1), 0xFF040404u);
}

}  // namespace
