// RAII owners of the GDI objects the backend creates, so nothing leaks
// across a paint or a grab.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

namespace platform::win32 {

// A device context from GetDC, released with ReleaseDC.
class WindowDc {
 public:
  explicit WindowDc(HWND hwnd) : m_hwnd(hwnd), m_dc(GetDC(hwnd)) {}
  ~WindowDc() {
    if (m_dc != nullptr) ReleaseDC(m_hwnd, m_dc);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return m_dc; }

 private:
  HWND m_hwnd;
  HDC m_dc;
};

// A memory device context, deleted with DeleteDC.
class MemoryDc {
 public:
  explicit MemoryDc(HDC like) : m_dc(CreateCompatibleDC(like)) {}
  ~MemoryDc() {
    if (m_dc != nullptr) DeleteDC(m_dc);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC get() const { return m_dc; }

 private:
  HDC m_dc;
};

// Any GDI object (bitmap, font, brush), deleted with DeleteObject.
template <typename H>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(H handle) : m_handle(handle) {}
  ~GdiObject() { Reset(); }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  GdiObject(GdiObject&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) {
      Reset();
      m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
  }
  H get() const { return m_handle; }
  void Reset() {
    if (m_handle != nullptr) DeleteObject(m_handle);
    m_handle = nullptr;
  }

 private:
  H m_handle = nullptr;
};

// Selects an object into a device context for one scope and puts the
// previous one back.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(SelectObject(dc, object)) {}
  ~Selection() { SelectObject(m_dc, m_old); }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC m_dc;
  HGDIOBJ m_old;
};

// The BITMAPINFO of a top-down 32-bit image, for SetDIBitsToDevice.
inline BITMAPINFO TopDownInfo(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A 32-bit top-down DIB section: B, G, R, x bytes, rows of width * 4 bytes,
// the same layout as our Image.
class DibSection {
 public:
  DibSection(HDC like, int width, int height) {
    const BITMAPINFO info = TopDownInfo(width, height);
    m_bitmap =
        GdiObject<HBITMAP>(CreateDIBSection(like, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0));
    if (m_bitmap.get() == nullptr) m_bits = nullptr;
  }
  HBITMAP get() const { return m_bitmap.get(); }
  uint8_t* bits() const { return static_cast<uint8_t*>(m_bits); }

 private:
  GdiObject<HBITMAP> m_bitmap;
  void* m_bits = nullptr;
};

}  // namespace platform::win32
