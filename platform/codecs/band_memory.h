// What the last frame of a sequence left for the next: its pixels, and per
// row band the encoded bytes (and a checksum) that went into its file. A
// sequence grabs one rectangle again and again, and on most screens most of
// it stays the same from one frame to the next; an encoder whose bands are
// coded each on its own gives an unchanged band the bytes it had.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/types.h"

namespace platform::codecs {

struct BandMemory {
  bool kept = false;  // what follows is a frame's
  int32_t width = 0, height = 0, bands = 0;
  std::vector<int> settings;  // whatever else the encoder's bytes depend on
  std::vector<uint8_t, DefaultInitAllocator<uint8_t>> pixels;  // rows, 4 bytes a pixel, packed
  std::vector<std::vector<uint8_t>> bytes;
  // Per band a number kept with its bytes: the PNG writer's checksum of
  // the band; the JPEG writer's offset of band 0's data past its header.
  std::vector<uint32_t> sums;

  bool Fits(const Image& image, int32_t n, const std::vector<int>& s) const {
    return kept && width == image.width && height == image.height && bands == n && settings == s;
  }
  // Whether rows [y0, y1) of `image` are the ones kept.
  bool SameRows(const Image& image, int32_t y0, int32_t y1) const {
    const size_t row = static_cast<size_t>(width) * 4;
    for (int32_t y = y0; y < y1; ++y) {
      if (std::memcmp(image.Row(y), pixels.data() + row * static_cast<size_t>(y), row) != 0) {
        return false;
      }
    }
    return true;
  }
  // Made ready for `image`, whose every band is then to be kept; the
  // buffers keep their room. May throw std::bad_alloc.
  void Reset(const Image& image, int32_t n, const std::vector<int>& s) {
    kept = true;
    width = image.width;
    height = image.height;
    bands = n;
    settings = s;
    pixels.resize(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
    bytes.resize(static_cast<size_t>(n));
    sums.resize(static_cast<size_t>(n));
  }
  // Band `b`, rows [y0, y1) of `image`, coded as data[0, size).
  void Keep(const Image& image, int32_t b, int32_t y0, int32_t y1, const uint8_t* data, size_t size,
            uint32_t sum) {
    const size_t row = static_cast<size_t>(width) * 4;
    for (int32_t y = y0; y < y1; ++y) {
      std::memcpy(pixels.data() + row * static_cast<size_t>(y), image.Row(y), row);
    }
    bytes[static_cast<size_t>(b)].assign(data, data + size);
    sums[static_cast<size_t>(b)] = sum;
  }
};

// A PNG band's scratch space (png_encode.cpp): compressor tables and buffers.
struct Scratch;
struct ScratchDeleter {
  void operator()(Scratch* scratch) const;
};
using ScratchPtr = std::unique_ptr<Scratch, ScratchDeleter>;

// Calls work(i) for every i in [0, count), on the calling thread and up to
// threads - 1 helpers, each taking the next index as it comes free (bands
// differ in cost). Returns when all are done; without helpers to be had
// the calling thread does them all.
template <typename Work>
void RunBands(size_t count, int32_t threads, const Work& work) {
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::jthread> helpers;
  try {
    for (int32_t t = 1; t < threads && static_cast<size_t>(t) < count; ++t)
      helpers.emplace_back(run);
  } catch (const std::system_error&) {
  }
  run();
}

}  // namespace platform::codecs

namespace platform {

// What the codecs keep for the owner of an EncoderMemory.
struct EncoderMemory::Kept {
  codecs::BandMemory png;
  codecs::BandMemory jpeg;
  std::vector<codecs::ScratchPtr> scratch;  // free PNG scratch spaces, one per band
};

}  // namespace platform
