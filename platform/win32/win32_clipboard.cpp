// The clipboard on Windows: the newest capture as CF_DIB (24-bit, bottom-up,
// as our BMP files) and as the registered "PNG" format. The clipboard is
// opened for a message-only window on a thread of its own that always
// answers its messages, so the system's notes to the clipboard's owner
// never wait on a busy capture thread. The data is rendered at once and
// stays on the clipboard after the program ends.
#include <windows.h>

#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_services.h"

namespace platform::win32 {

namespace {

constexpr UINT kOfferMessage = WM_APP + 1;
// Another program may hold the clipboard open for a moment.
constexpr int kOpenTries = 20;
constexpr DWORD kOpenRetryMs = 25;

struct Offer {
  const Image* pixels;
  const std::vector<uint8_t>* png;
  std::string error;
};

// Movable memory holding `bytes`; null when it cannot be had.
HGLOBAL GlobalCopy(const uint8_t* bytes, size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return nullptr;
  void* p = GlobalLock(memory);
  if (p == nullptr) {
    GlobalFree(memory);
    return nullptr;
  }
  std::memcpy(p, bytes, size);
  GlobalUnlock(memory);
  return memory;
}

// A packed DIB of `image`: header, then 24-bit rows bottom-up, each padded
// to 4 bytes. Null for a picture too large for one.
HGLOBAL MakeDib(const Image& image) {
  const uint64_t stride = (static_cast<uint64_t>(image.width) * 3 + 3) & ~uint64_t{3};
  const uint64_t bits = stride * static_cast<uint64_t>(image.height);
  if (image.IsEmpty() || bits > 0x7FFFFFFFu) return nullptr;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + bits);
  if (memory == nullptr) return nullptr;
  auto* p = static_cast<uint8_t*>(GlobalLock(memory));
  if (p == nullptr) {
    GlobalFree(memory);
    return nullptr;
  }
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = image.width;
  header.biHeight = image.height;  // positive: the bottom row first
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(bits);
  std::memcpy(p, &header, sizeof header);
  uint8_t* rows = p + sizeof header;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* in = image.Row(y);
    uint8_t* out = rows + stride * static_cast<uint64_t>(image.height - 1 - y);
    for (int32_t x = 0; x < image.width; ++x) {
      out[3 * x] = in[4 * x];
      out[3 * x + 1] = in[4 * x + 1];
      out[3 * x + 2] = in[4 * x + 2];
    }
  }
  GlobalUnlock(memory);
  return memory;
}

// Hands `memory` to the clipboard as `format`; frees it when refused.
bool Put(UINT format, HGLOBAL memory) {
  if (memory == nullptr) return false;
  if (SetClipboardData(format, memory) != nullptr) return true;
  GlobalFree(memory);
  return false;
}

void PutOnClipboard(HWND window, Offer& offer) {
  bool opened = false;
  for (int i = 0; i < kOpenTries && !(opened = OpenClipboard(window) != 0); ++i) {
    Sleep(kOpenRetryMs);
  }
  if (!opened) {
    offer.error =
        "another program keeps the clipboard open (error " + std::to_string(GetLastError()) + ")";
    return;
  }
  EmptyClipboard();
  const UINT pngFormat = RegisterClipboardFormatW(L"PNG");
  if (!Put(CF_DIB, MakeDib(*offer.pixels))) {
    offer.error = "the picture could not be put on the clipboard (error " +
                  std::to_string(GetLastError()) + ")";
  } else if (pngFormat == 0 || !Put(pngFormat, GlobalCopy(offer.png->data(), offer.png->size()))) {
    // The picture is there; only the PNG form is missing.
    offer.error = "the PNG form could not be put on the clipboard";
  }
  CloseClipboard();
}

LRESULT CALLBACK ClipboardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kOfferMessage: PutOnClipboard(window, *reinterpret_cast<Offer*>(lParam)); return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

class Win32ClipboardWindow : public ClipboardWindow {
 public:
  Win32ClipboardWindow() {
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    m_thread = std::thread([&made] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ClipboardProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"LorimetClipboard";
      RegisterClassW(&wc);  // fails harmlessly when a window before us registered it
      HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
      made.set_value(hwnd);
      if (hwnd == nullptr) return;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    m_window = window.get();
    if (m_window == nullptr) m_thread.join();
  }
  ~Win32ClipboardWindow() override {
    if (m_window == nullptr) return;
    PostMessageW(m_window, WM_CLOSE, 0, 0);
    m_thread.join();
  }
  bool ok() const { return m_window != nullptr; }

  bool Offer(const Image& pixels, const std::vector<uint8_t>& png, std::string& error) override {
    platform::win32::Offer offer{&pixels, &png, {}};
    // The window's thread always answers: it does nothing else.
    SendMessageW(m_window, kOfferMessage, 0, reinterpret_cast<LPARAM>(&offer));
    error = offer.error;
    return error.empty();
  }

 private:
  HWND m_window = nullptr;
  std::thread m_thread;
};

}  // namespace

std::unique_ptr<ClipboardWindow> ClipboardWindow::Open(std::string& error) {
  auto window = std::make_unique<Win32ClipboardWindow>();
  if (!window->ok()) {
    error = "no window could be made for the clipboard";
    return nullptr;
  }
  return window;
}

bool Win32Services::OfferClipboardImage(const Image& pixels, const std::vector<uint8_t>& png,
                                        std::string& error) {
  std::lock_guard lock(m_clipboardMtx);
  // Made at the first capture: a program that captures nothing has no
  // thread for it.
  if (m_clipboard == nullptr) {
    m_clipboard = ClipboardWindow::Open(error);
    if (m_clipboard == nullptr) return false;
  }
  return m_clipboard->Offer(pixels, png, error);
}

Win32Services::~Win32Services() = default;

}  // namespace platform::win32
