// The bottom layer: plain geometry, the one image type and its pixels, and
// the memory large pixel buffers come from. Everything above (the window
// layer, the backends, capture, the application) builds on these types;
// this folder depends on nothing of the project.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace image {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

struct Size {
  int32_t width = 0;
  int32_t height = 0;
};

// Screen rectangle; right and bottom are exclusive. An inverted rectangle
// (right < left or bottom < top) counts as empty.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool IsEmpty() const { return right <= left || bottom <= top; }
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// The part two rectangles share; empty (possibly inverted) when none.
inline Rect Intersect(const Rect& a, const Rect& b) {
  return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
          a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

// Memory for large buffers (pixels, canvases). On Linux it asks for huge
// pages where the system allows, so a fresh 8 MB frame costs a handful of
// page faults instead of two thousand.
inline constexpr size_t kLargeBufferBytes = size_t{1} << 20;
void* AllocateLarge(size_t bytes);
void FreeLarge(void* p) noexcept;

// An allocator for buffers that are written whole by whoever fills them:
// construction without a value leaves memory as it is (clearing megabytes
// only to overwrite them is wasted time), and large blocks come from
// AllocateLarge.
template <typename T, typename Base = std::allocator<T>>
class DefaultInitAllocator : public Base {
  using Traits = std::allocator_traits<Base>;

 public:
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U, typename Traits::template rebind_alloc<U>>;
  };
  using Base::Base;

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) >= kLargeBufferBytes) return static_cast<T*>(AllocateLarge(n * sizeof(T)));
    return Base::allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) >= kLargeBufferBytes) {
      FreeLarge(p);
    } else {
      Base::deallocate(p, n);
    }
  }
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    Traits::construct(static_cast<Base&>(*this), p, std::forward<Args>(args)...);
  }
};

// Colour as 0xAARRGGBB.
using Argb = uint32_t;

// The pixel accessor: one pixel in memory order B, G, R, A.
inline void StorePixel(uint8_t* p, Argb colour) {
  p[0] = static_cast<uint8_t>(colour);
  p[1] = static_cast<uint8_t>(colour >> 8);
  p[2] = static_cast<uint8_t>(colour >> 16);
  p[3] = static_cast<uint8_t>(colour >> 24);
}
inline Argb LoadPixel(const uint8_t* p) {
  return static_cast<Argb>(p[0]) | static_cast<Argb>(p[1]) << 8 | static_cast<Argb>(p[2]) << 16 |
         static_cast<Argb>(p[3]) << 24;
}
// The colour made opaque (alpha 0xFF), whatever alpha it had.
inline constexpr Argb Opaque(Argb colour) { return colour | 0xFF000000u; }
inline constexpr Argb MakeArgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF) {
  return static_cast<Argb>(a) << 24 | static_cast<Argb>(r) << 16 | static_cast<Argb>(g) << 8 | b;
}

// The one image type: 32-bit pixels in memory order B, G, R, A, rows top-down.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  size_t stride = 0;  // bytes from one row to the next
  std::vector<uint8_t, DefaultInitAllocator<uint8_t>> pixels;

  Image() = default;
  // Allocates width x height opaque black pixels. Callers check the size first.
  Image(int32_t w, int32_t h)
      : width(w),
        height(h),
        stride(static_cast<size_t>(w) * 4),
        pixels(stride * static_cast<size_t>(h), 0) {
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
  }

  // Makes a width x height image of pixels of no defined value, for a
  // decoder that writes every byte. It takes over the buffer of `reuse`
  // (which is left empty): frames of one size then cycle through the same
  // few buffers instead of fresh memory the system has to hand out page by
  // page. Callers check the size first.
  static Image Unfilled(int32_t w, int32_t h, Image&& reuse) {
    Image image;
    image.pixels = std::move(reuse.pixels);
    reuse = Image();
    image.width = w;
    image.height = h;
    image.stride = static_cast<size_t>(w) * 4;
    image.pixels.resize(image.stride * static_cast<size_t>(h));
    return image;
  }
  static Image Unfilled(int32_t w, int32_t h) { return Unfilled(w, h, Image()); }

  bool IsEmpty() const { return width <= 0 || height <= 0; }
  // True when some pixel is not fully opaque.
  bool HasTransparency() const {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* p = Row(y);
      for (int32_t x = 0; x < width; ++x) {
        if (p[4 * x + 3] != 0xFF) return true;
      }
    }
    return false;
  }
  uint8_t* Row(int32_t y) { return pixels.data() + stride * static_cast<size_t>(y); }
  const uint8_t* Row(int32_t y) const { return pixels.data() + stride * static_cast<size_t>(y); }
  uint8_t* At(int32_t x, int32_t y) { return Row(y) + static_cast<size_t>(x) * 4; }
  const uint8_t* At(int32_t x, int32_t y) const { return Row(y) + static_cast<size_t>(x) * 4; }
  Argb Pixel(int32_t x, int32_t y) const { return LoadPixel(At(x, y)); }
  void SetPixel(int32_t x, int32_t y, Argb colour) { StorePixel(At(x, y), colour); }
  Rect Bounds() const { return {0, 0, width, height}; }
};

}  // namespace image
