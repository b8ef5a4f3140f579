/*
 * Answers the portable code's requests with direct Win32 calls and keeps no state between them,
 * apart from the debug echo setting, read once. Screen pixels pass from the display through a
 * memory bitmap into an Image. Text changes between UTF-8 and UTF-16 right at the system calls.
 */
#include "platform/win32/win32_services.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/win32/gdi_owners.h"
#include "platform/win32/win32_backend.h"
#include "platform/win32/utf.h"

namespace platform::win32 {

Size Win32Services::PrimaryScreenSize() {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// `out` is replaced only once the whole grab has succeeded; a failure leaves it as it was.
// HideFromScreen compares grabs byte by byte, which works because the alpha bytes are all set
// alike.
bool Win32Services::GrabScreen(const Rect& r, Image& out) {
  if (r.IsEmpty()) return false;
  WindowDc screen(nullptr);
  if (screen.get() == nullptr) return false;
  MemoryDc memory(screen.get());
  DibSection dib(screen.get(), r.Width(), r.Height());
  if (memory.get() == nullptr || dib.bits() == nullptr) return false;
  {
    Selection select(memory.get(), dib.get());
    // CAPTUREBLT takes layered (translucent) windows too, as the user sees them.
    if (!BitBlt(memory.get(), 0, 0, r.Width(), r.Height(), screen.get(), r.left, r.top,
                SRCCOPY | CAPTUREBLT)) {
      return false;
    }
  }
  // GDI may batch drawing calls, so the blit must be flushed before the bitmap's memory is read
  // directly.
  GdiFlush();
  Image image(r.Width(), r.Height());
  const size_t rowBytes = static_cast<size_t>(r.Width()) * 4;
  for (int32_t y = 0; y < r.Height(); ++y) {
    uint8_t* row = image.Row(y);
    // Rows of four-byte pixels need no padding: at width 100, row 2 starts at byte 800.
    std::memcpy(row, dib.bits() + rowBytes * static_cast<size_t>(y), rowBytes);
    // The fourth byte of a 32-bit DIB is undefined after a blit.
    for (size_t x = 3; x < rowBytes; x += 4) row[x] = 0xFF;
  }
  out = std::move(image);
  return true;
}

LocalTime Win32Services::Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return {st.wYear, st.wMonth,  st.wDayOfWeek, st.wDay,
          st.wHour, st.wMinute, st.wSecond,    st.wMilliseconds};
}

// A negative value cast to DWORD would sleep for weeks, and -1 would be INFINITE, so these become
// 0.
void Win32Services::SleepMs(int ms) { Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }

std::vector<std::string> Win32Services::PicturesFolders() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, path)))
    return {};
  if (path[0] == L'\0') return {};
  return {Narrow(path)};
}

std::string Win32Services::ExecutablePath() {
  // Paths may pass MAX_PATH; grow until the whole name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A truncated name returns the full buffer size, so only a smaller length proves that it
    // fitted. The buffer grows 260, 520, 1040 and so on; the last try is at 33280.
    if (length < buffer.size()) {
      buffer.resize(length);
      return Narrow(buffer);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

void Win32Services::DebugOutput(std::string_view line) {
  OutputDebugStringW(Widen(line).c_str());
  // With LORIMET_DEBUG set, the lines also go to standard error, as on X11,
  // so the scripts that drive the program follow it the same way everywhere.
  static const bool toStderr = [] {
    // Unset, empty and exactly "0" mean off; any other value, even "00", turns the echo on.
    const wchar_t* v = _wgetenv(L"LORIMET_DEBUG");
    return v != nullptr && *v != L'\0' && std::wstring_view(v) != L"0";
  }();
  if (!toStderr) return;
  std::string text(line);
  if (text.empty() || text.back() != '\n') text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int32_t Win32Services::SelectionHandleSize() {
  return static_cast<int32_t>(GetProfileIntW(L"windows", L"oleinplaceborderwidth", 4));
}

void WriteToUser(std::string_view utf8, bool error) {
  const std::wstring text = Widen(utf8);
  // Attaching fails when the parent has no console or this process already has one; the message
  // box then takes over.
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE out = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD written = 0;
    DWORD mode = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE) {
      // GetConsoleMode succeeds only on a real console handle, which takes UTF-16.
      if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
      } else {
        // Redirected to a file or a pipe: the bytes as they are.
        WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
      }
      FreeConsole();
      return;
    }
    FreeConsole();
  }
  MessageBoxW(nullptr, text.c_str(), L"lorimet",
              MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace platform::win32

namespace platform {

std::unique_ptr<Desktop> OpenPlatformDesktop(std::string& error) {
  return win32::StartDesktop(error);
}

bool WriteToUser(std::string_view utf8, bool error) {
  win32::WriteToUser(utf8, error);
  return true;
}

}  // namespace platform
