// Pixel comparison for the tests: whether two images hold the same pixels,
// and if not, where they first differ.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "image/image.h"

namespace testsupport {

// Empty when `got` and `want` have one size and every pixel's first
// `channels` bytes (B, G, R, A) differ by at most `tolerance`; otherwise
// the first difference, for a failure message.
inline std::string PixelDifference(const image::Image& got, const image::Image& want,
                                   int channels = 4, int tolerance = 0) {
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + " instead of " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  for (int32_t y = 0; y < want.height; ++y) {
    for (int32_t x = 0; x < want.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int g = got.At(x, y)[c], w = want.At(x, y)[c];
        if (std::abs(g - w) > tolerance) {
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                 std::to_string(c) + ": " + std::to_string(g) + " instead of " + std::to_string(w);
        }
      }
    }
  }
  return "";
}

// For EXPECT_TRUE / ASSERT_TRUE: all four bytes of every pixel, within `tolerance`.
inline ::testing::AssertionResult SamePixels(const image::Image& got, const image::Image& want,
                                             int tolerance = 0) {
  const std::string difference = PixelDifference(got, want, 4, tolerance);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference;
}

}  // namespace testsupport
