// The window layer on Win32. Every window, top-level or child area, is a
// window of one class of ours. The system hands many messages straight to a
// window procedure (a close from the system menu, set-cursor, paints), so
// the procedure, not the loop, turns messages into our events; the queue of
// each thread feeds the window layer's own loop, which decides before the
// system sees an input message whether a modal run holds it back.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/event_loop.h"
#include "platform/win32/gdi_owners.h"
#include "platform/win32/utf.h"
#include "platform/win32/win32_backend.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_services.h"

namespace platform::win32 {
namespace {

constexpr wchar_t kClassName[] = L"lorimet.window";
// A title set from another thread, applied on the window's own thread.
constexpr UINT kMsgApplyTitle = WM_APP + 1;
constexpr COLORREF kDialogColour = RGB(0xF0, 0xF0, 0xF0);

class Win32Window;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

ATOM RegisterWindowClass() {
  static ATOM atom = [] {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    // Double clicks arrive as their own message, replacing the second press.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    // The program's icon from its resources, where it has them.
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(128));
    wc.hCursor = nullptr;        // chosen per set-cursor event
    wc.hbrBackground = nullptr;  // erased through the handler
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc);
  }();
  return atom;
}

HCURSOR StandardCursor(ui::Pointer shape) {
  const wchar_t* id = IDC_ARROW;
  switch (shape) {
    case ui::Pointer::kSizeNWSE: id = IDC_SIZENWSE; break;
    case ui::Pointer::kSizeNESW: id = IDC_SIZENESW; break;
    case ui::Pointer::kSizeNS: id = IDC_SIZENS; break;
    case ui::Pointer::kSizeWE: id = IDC_SIZEWE; break;
    case ui::Pointer::kSizeAll: id = IDC_SIZEALL; break;
    case ui::Pointer::kArrow:
    case ui::Pointer::kCustom: break;
  }
  return LoadCursorW(nullptr, id);
}

bool IsMouseInput(UINT msg) {
  return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
         (msg >= WM_NCMOUSEMOVE && msg <= WM_NCXBUTTONDBLCLK);
}
bool IsKeyInput(UINT msg) { return msg >= WM_KEYFIRST && msg <= WM_KEYLAST; }

class Win32Window : public ui::Window {
 public:
  Win32Window(Win32Window* parent, const ui::WindowSpec& params, ui::WindowHandler* handler);
  ~Win32Window() override;

  void Show(bool visible) override;
  void SetTitle(std::string_view utf8) override;
  // The child areas repaint with their parent, as the portable painting
  // expects; marking sends nothing, so any thread may call it.
  void Invalidate() override {
    if (m_hwnd != nullptr) {
      RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
  }
  // Marks only this window's part; nothing is erased.
  void Invalidate(const Rect& area) override {
    const RECT r = {area.left, area.top, area.right, area.bottom};
    if (m_hwnd != nullptr && !area.IsEmpty()) InvalidateRect(m_hwnd, &r, FALSE);
  }
  void PostQuitToLoop() override {
    if (m_hwnd != nullptr)
      PostThreadMessageW(GetWindowThreadProcessId(m_hwnd, nullptr), WM_QUIT, 0, 0);
  }
  std::string Title() const override;
  bool IsVisible() const override { return m_hwnd != nullptr && IsWindowVisible(m_hwnd); }
  void SetTopmost(bool topmost) override;
  bool HideFromScreen(int timeoutMs) override;
  Rect Bounds() const override;
  void SetBounds(const Rect& bounds) override;
  ui::Window* Parent() const override { return m_parent; }
  void Update() override {
    if (m_hwnd != nullptr) UpdateWindow(m_hwnd);
  }
  using ui::Window::Present;
  void Present(const Image& image, Point at, const Rect& area) override;
  std::vector<Rect> PaintAreas() const override;
  void SetPointer(ui::Pointer shape) override;
  void SetCustomPointer(const Image& image, Point hotSpot) override;
  void CaptureMouse() override {
    if (m_hwnd != nullptr) SetCapture(m_hwnd);
  }
  void ReleaseMouse() override {
    if (HasCapture()) ReleaseCapture();
  }
  bool HasCapture() const override { return m_hwnd != nullptr && GetCapture() == m_hwnd; }
  Point ScreenToClient(Point screen) const override;
  ui::WindowHandler* Handler() const override { return m_handler; }
  ui::Window* Owner() const override { return m_owner; }

  static Win32Window* From(HWND hwnd);
  HWND hwnd() const { return m_hwnd; }
  void Attach(HWND hwnd) { m_hwnd = hwnd; }
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);

 private:
  void SetIcons(const std::vector<Image>& icons);
  void Paint();
  void EraseBackground(HDC dc);
  void ApplyPendingTitle();
  // The native window is gone (its parent was destroyed first, say): this
  // object stays, inert.
  LRESULT Detach(UINT msg, WPARAM wp, LPARAM lp);

  HWND m_hwnd = nullptr;
  ui::EventLoop& m_loop;  // of the thread that made it
  Win32Window* m_parent;
  Win32Window* m_owner;
  ui::WindowHandler* m_handler;
  HDC m_paintDc = nullptr;         // the paint's device context while OnPaint runs
  std::vector<Rect> m_paintAreas;  // the paint's update region while OnPaint runs
  ui::Pointer m_pointer = ui::Pointer::kArrow;
  HCURSOR m_customCursor = nullptr;
  std::vector<HICON> m_icons;
  std::mutex m_titleMtx;
  std::wstring m_pendingTitle;  // kMsgApplyTitle applies it
};

// The key was down before this press: a held key's repeat.
bool IsRepeat(LPARAM lp) { return (lp & (LPARAM{1} << 30)) != 0; }

// Our key for the virtual key of a key press and whether it is a held
// key's repeat. Keys held with Ctrl or Alt are shortcuts, not moves (Escape
// and Enter excepted, which close whatever the modifiers).
ui::Key KeyOf(WPARAM vk, bool repeat) {
  if (vk == VK_ESCAPE) return ui::Key::kEscape;
  if (vk == VK_RETURN) return ui::Key::kEnter;
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return ui::Key::kOther;
  switch (vk) {
    case VK_TAB: return GetKeyState(VK_SHIFT) < 0 ? ui::Key::kBackTab : ui::Key::kTab;
    case VK_SPACE: return repeat ? ui::Key::kOther : ui::Key::kSpace;
    case VK_LEFT: return ui::Key::kLeft;
    case VK_RIGHT: return ui::Key::kRight;
    case VK_UP: return ui::Key::kUp;
    case VK_DOWN: return ui::Key::kDown;
    default: return ui::Key::kOther;
  }
}

// Our event for a mouse, key or close message, or kOther.
ui::Event EventOf(Win32Window* w, UINT msg, WPARAM wp, LPARAM lp) {
  ui::Event e;
  e.window = w;
  const Point client{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  switch (msg) {
    case WM_MOUSEMOVE:
      e.type = ui::EventType::kMouseMove;
      e.point = client;
      break;
    case WM_LBUTTONDOWN:
      e.type = ui::EventType::kLeftDown;
      e.point = client;
      break;
    case WM_LBUTTONUP:
      e.type = ui::EventType::kLeftUp;
      e.point = client;
      break;
    case WM_LBUTTONDBLCLK:
      e.type = ui::EventType::kLeftDoubleClick;
      e.point = client;
      break;
    case WM_RBUTTONDOWN:
      e.type = ui::EventType::kRightDown;
      e.point = client;
      break;
    case WM_RBUTTONUP:
      e.type = ui::EventType::kRightUp;
      e.point = client;
      break;
    case WM_KEYDOWN:
      e.type = ui::EventType::kKeyDown;
      e.key = KeyOf(wp, IsRepeat(lp));
      break;
    case WM_SYSKEYDOWN:
      // F10 is a system key; taken here, the system makes no keyboard menu
      // command of it as well. Every other system key (Alt+F4, Alt itself)
      // goes on to the system.
      if (wp == VK_F10 && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0) {
        e.type = ui::EventType::kKeyDown;
        e.key = IsRepeat(lp) ? ui::Key::kOther : ui::Key::kF10;
      }
      break;
    case WM_SYSCOMMAND:
      // The system's keyboard menu command without a mnemonic: what it
      // makes of a lone Alt.
      if ((wp & 0xFFF0) == SC_KEYMENU && lp == 0) {
        e.type = ui::EventType::kKeyDown;
        e.key = ui::Key::kAlt;
      }
      break;
    case WM_CLOSE: e.type = ui::EventType::kClose; break;
    default: break;
  }
  return e;
}

Win32Window::Win32Window(Win32Window* parent, const ui::WindowSpec& params,
                         ui::WindowHandler* handler)
    : m_loop(ui::EventLoop::Current()),
      m_parent(parent),
      m_owner(static_cast<Win32Window*>(params.owner)),
      m_handler(handler) {
  RegisterWindowClass();
  DWORD style = WS_CLIPCHILDREN;
  DWORD exStyle = 0;
  HWND parentHwnd = nullptr;
  if (parent != nullptr) {
    style |= WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE;
    parentHwnd = parent->hwnd();
  } else {
    if (params.caption) {
      style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
      if (!params.fixedSize) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    } else {
      style |= WS_POPUP;
      // Popups owned by another window (menus) stay off the taskbar.
      if (m_owner != nullptr) exStyle |= WS_EX_TOOLWINDOW;
    }
    if (params.topmost) exStyle |= WS_EX_TOPMOST;
    if (m_owner != nullptr) parentHwnd = m_owner->hwnd();
  }
  RECT r = {params.bounds.left, params.bounds.top, params.bounds.right, params.bounds.bottom};
  if (parent == nullptr) AdjustWindowRectEx(&r, style, FALSE, exStyle);
  CreateWindowExW(exStyle, kClassName, Widen(params.title).c_str(), style, r.left, r.top,
                  r.right - r.left, r.bottom - r.top, parentHwnd, nullptr,
                  GetModuleHandleW(nullptr), this);
  // WM_NCCREATE stored the handle in m_hwnd.
  if (m_hwnd == nullptr) return;
  if (parent == nullptr) {
    SetIcons(params.icons);
    if (params.visible) Show(true);
  }
}

Win32Window::~Win32Window() {
  m_loop.Forget(*this);
  if (m_hwnd != nullptr) {
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hwnd);
  }
  if (m_customCursor != nullptr) DestroyIcon(m_customCursor);
  for (HICON icon : m_icons) DestroyIcon(icon);
}

Win32Window* Win32Window::From(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  wchar_t name[32] = {};
  if (GetClassNameW(hwnd, name, 32) == 0 || std::wstring_view(name) != kClassName) return nullptr;
  return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void Win32Window::SetIcons(const std::vector<Image>& icons) {
  // The desktop shows a big and a small icon: the closest sizes win.
  const auto pick = [&icons](int want) -> const Image* {
    const Image* best = nullptr;
    for (const Image& image : icons) {
      if (image.IsEmpty()) continue;
      if (best == nullptr || std::abs(image.width - want) < std::abs(best->width - want)) {
        best = &image;
      }
    }
    return best;
  };
  const std::pair<WPARAM, int> kinds[] = {{ICON_BIG, GetSystemMetrics(SM_CXICON)},
                                          {ICON_SMALL, GetSystemMetrics(SM_CXSMICON)}};
  for (const auto& [kind, want] : kinds) {
    const Image* image = pick(want);
    if (image == nullptr) continue;
    HICON icon = CreateIconFromImage(*image, true, {});
    if (icon == nullptr) continue;
    m_icons.push_back(icon);
    SendMessageW(m_hwnd, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon));
  }
}

void Win32Window::Show(bool visible) {
  if (m_hwnd == nullptr) return;
  // From another thread a synchronous call could wait for a thread that is
  // waiting for us; the asynchronous form never blocks.
  if (GetWindowThreadProcessId(m_hwnd, nullptr) != GetCurrentThreadId()) {
    ShowWindowAsync(m_hwnd, visible ? SW_SHOW : SW_HIDE);
  } else {
    ShowWindow(m_hwnd, visible ? SW_SHOW : SW_HIDE);
  }
}

// The desktop compositor (Vista on), loaded where the system has it.
struct Dwm {
  using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  using Flush = HRESULT(WINAPI*)();
  SetAttribute setAttribute = nullptr;
  Flush flush = nullptr;
  static const Dwm& Get() {
    static const Dwm dwm = [] {
      Dwm d;
      if (HMODULE lib = LoadLibraryW(L"dwmapi.dll")) {
        d.setAttribute = reinterpret_cast<SetAttribute>(
            reinterpret_cast<void*>(GetProcAddress(lib, "DwmSetWindowAttribute")));
        d.flush = reinterpret_cast<Flush>(reinterpret_cast<void*>(GetProcAddress(lib, "DwmFlush")));
      }
      return d;
    }();
    return dwm;
  }
};

bool Win32Window::HideFromScreen(int timeoutMs) {
  if (m_hwnd == nullptr || m_parent != nullptr) return true;
  const Dwm& dwm = Dwm::Get();
  // The compositor animates a hide; without its transition the window is
  // gone with the next composed frame.
  constexpr DWORD kTransitionsForceDisabled = 3;  // DWMWA_TRANSITIONS_FORCEDISABLED
  const BOOL disable = TRUE;
  if (dwm.setAttribute != nullptr) {
    dwm.setAttribute(m_hwnd, kTransitionsForceDisabled, &disable, sizeof disable);
  }
  // Where the window and its frame are on the screen, and what they show.
  Rect area;
  RECT wr = {};
  if (IsWindowVisible(m_hwnd) && GetWindowRect(m_hwnd, &wr)) {
    area = {std::max<int32_t>(wr.left, 0), std::max<int32_t>(wr.top, 0),
            std::min<int32_t>(wr.right, GetSystemMetrics(SM_CXSCREEN)),
            std::min<int32_t>(wr.bottom, GetSystemMetrics(SM_CYSCREEN))};
  }
  Win32Services screen;
  Image shown;
  const bool haveShown = !area.IsEmpty() && screen.GrabScreen(area, shown);
  ShowWindow(m_hwnd, SW_HIDE);
  const DWORD start = GetTickCount();
  const auto timeLeft = [&] { return GetTickCount() - start < static_cast<DWORD>(timeoutMs); };
  while (IsWindowVisible(m_hwnd) && timeLeft()) Sleep(5);
  // Waits until the compositor has shown a frame without the window.
  if (dwm.flush != nullptr) dwm.flush();
  GdiFlush();
  if (IsWindowVisible(m_hwnd)) return false;
  if (!haveShown) return true;
  // Hidden for the system is not yet off the screen everywhere: under Wine
  // the X server and its window manager take the window and its frame away
  // later, and on busy cores noticeably later. Done once the pixels where it
  // stood differ from the window's and have settled.
  const auto same = [](const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
  };
  Image last;
  if (!screen.GrabScreen(area, last)) return true;
  while (timeLeft()) {
    Sleep(10);
    Image now;
    if (!screen.GrabScreen(area, now)) return true;
    if (!same(now, shown) && same(now, last)) return true;
    last = std::move(now);
  }
  return false;
}

void Win32Window::SetTitle(std::string_view utf8) {
  if (m_hwnd == nullptr) return;
  std::wstring title = Widen(utf8);
  if (GetWindowThreadProcessId(m_hwnd, nullptr) == GetCurrentThreadId()) {
    SetWindowTextW(m_hwnd, title.c_str());
    return;
  }
  {
    std::lock_guard lock(m_titleMtx);
    m_pendingTitle = std::move(title);
  }
  PostMessageW(m_hwnd, kMsgApplyTitle, 0, 0);
}

std::string Win32Window::Title() const {
  if (m_hwnd == nullptr) return {};
  const int length = GetWindowTextLengthW(m_hwnd);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(m_hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(copied, 0)));
  return Narrow(text);
}

void Win32Window::SetTopmost(bool topmost) {
  if (m_hwnd == nullptr || m_parent != nullptr) return;
  SetWindowPos(m_hwnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

Rect Win32Window::Bounds() const {
  if (m_hwnd == nullptr) return {};
  RECT r = {};
  GetClientRect(m_hwnd, &r);
  // Client coordinates to the screen (top-level) or to the parent's client area.
  MapWindowPoints(m_hwnd, m_parent != nullptr ? m_parent->hwnd() : nullptr,
                  reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right, r.bottom};
}

void Win32Window::SetBounds(const Rect& bounds) {
  if (m_hwnd == nullptr) return;
  RECT r = {bounds.left, bounds.top, bounds.right, bounds.bottom};
  if (m_parent == nullptr) {
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE)));
  }
  SetWindowPos(m_hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  Invalidate();
}

void Win32Window::Present(const Image& image, Point at, const Rect& area) {
  if (m_hwnd == nullptr || image.IsEmpty()) return;
  // The part of the image that lands in `area`; the window clips the rest.
  const Rect part{std::max(at.x, area.left), std::max(at.y, area.top),
                  std::min(at.x + image.width, area.right),
                  std::min(at.y + image.height, area.bottom)};
  if (part.IsEmpty()) return;
  // A DIB's 32-bit rows are exactly width * 4 bytes; other strides, and parts
  // of the image, are packed first.
  const size_t rowBytes = static_cast<size_t>(part.Width()) * 4;
  std::vector<uint8_t> packed;
  const uint8_t* bits = image.pixels.data();
  if (image.stride != rowBytes || part.Height() != image.height) {
    packed.resize(rowBytes * static_cast<size_t>(part.Height()));
    for (int32_t y = 0; y < part.Height(); ++y) {
      std::copy_n(image.At(part.left - at.x, part.top - at.y + y), rowBytes,
                  packed.data() + rowBytes * static_cast<size_t>(y));
    }
    bits = packed.data();
  }
  const BITMAPINFO info = TopDownInfo(part.Width(), part.Height());
  const auto blit = [&](HDC dc) {
    SetDIBitsToDevice(dc, part.left, part.top, static_cast<DWORD>(part.Width()),
                      static_cast<DWORD>(part.Height()), 0, 0, 0, static_cast<UINT>(part.Height()),
                      bits, &info, DIB_RGB_COLORS);
  };
  if (m_paintDc != nullptr) {
    blit(m_paintDc);
  } else {
    WindowDc dc(m_hwnd);
    if (dc.get() != nullptr) blit(dc.get());
  }
}

void Win32Window::SetPointer(ui::Pointer shape) {
  m_pointer = shape;
  if (m_hwnd == nullptr) return;
  HCURSOR cursor = shape == ui::Pointer::kCustom && m_customCursor != nullptr
                       ? m_customCursor
                       : StandardCursor(shape);
  // The shape shows at once where it applies; otherwise the next set-cursor
  // event over this window asks the handlers again.
  POINT p = {};
  GetCursorPos(&p);
  if (HasCapture() || WindowFromPoint(p) == m_hwnd) ::SetCursor(cursor);
}

void Win32Window::SetCustomPointer(const Image& image, Point hotSpot) {
  if (image.IsEmpty()) return;
  HCURSOR cursor = CreateIconFromImage(image, false, hotSpot);
  if (cursor == nullptr) return;
  if (m_customCursor != nullptr) DestroyIcon(m_customCursor);
  m_customCursor = cursor;
  if (m_pointer == ui::Pointer::kCustom) SetPointer(m_pointer);
}

Point Win32Window::ScreenToClient(Point screen) const {
  POINT p = {screen.x, screen.y};
  if (m_hwnd != nullptr) ::ScreenToClient(m_hwnd, &p);
  return {p.x, p.y};
}

std::vector<Rect> Win32Window::PaintAreas() const {
  if (!m_paintAreas.empty()) return m_paintAreas;
  RECT r = {};
  if (m_hwnd != nullptr) GetClientRect(m_hwnd, &r);
  return {{r.left, r.top, r.right, r.bottom}};
}

void Win32Window::Paint() {
  // The update region's rectangles, read before BeginPaint empties it.
  m_paintAreas.clear();
  GdiObject<HRGN> region(CreateRectRgn(0, 0, 0, 0));
  if (region.get() != nullptr && GetUpdateRgn(m_hwnd, region.get(), FALSE) == COMPLEXREGION) {
    const DWORD bytes = GetRegionData(region.get(), 0, nullptr);
    std::vector<uint8_t> data(bytes);
    auto* rgn = reinterpret_cast<RGNDATA*>(data.data());
    if (bytes != 0 && GetRegionData(region.get(), bytes, rgn) == bytes) {
      const auto* rects = reinterpret_cast<const RECT*>(rgn->Buffer);
      for (DWORD i = 0; i < rgn->rdh.nCount; ++i) {
        m_paintAreas.push_back({rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
      }
    }
  } else if (region.get() != nullptr) {
    RECT box = {};
    RECT client = {};
    GetRgnBox(region.get(), &box);
    GetClientRect(m_hwnd, &client);
    if (!EqualRect(&box, &client) && !IsRectEmpty(&box)) {
      m_paintAreas.push_back({box.left, box.top, box.right, box.bottom});
    }
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hwnd, &ps);
  m_paintDc = dc;
  if (m_handler != nullptr) m_handler->OnPaint(*this);
  m_paintDc = nullptr;
  m_paintAreas.clear();
  EndPaint(m_hwnd, &ps);
}

void Win32Window::EraseBackground(HDC dc) {
  if (m_handler != nullptr && m_handler->OnEraseBackground(*this)) return;
  RECT r;
  GetClientRect(m_hwnd, &r);
  GdiObject<HBRUSH> brush(CreateSolidBrush(kDialogColour));
  FillRect(dc, &r, brush.get());
}

void Win32Window::ApplyPendingTitle() {
  std::wstring title;
  {
    std::lock_guard lock(m_titleMtx);
    title = std::move(m_pendingTitle);
  }
  SetWindowTextW(m_hwnd, title.c_str());
}

LRESULT Win32Window::Detach(UINT msg, WPARAM wp, LPARAM lp) {
  const HWND gone = m_hwnd;
  m_hwnd = nullptr;
  SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
  return DefWindowProcW(gone, msg, wp, lp);
}

LRESULT Win32Window::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: EraseBackground(reinterpret_cast<HDC>(wp)); return 1;
    case WM_SETCURSOR:
      // Only for the window under the pointer, over its client area; the
      // frame's own shapes (resize edges) stay the desktop's.
      if (reinterpret_cast<HWND>(wp) == m_hwnd && LOWORD(lp) == HTCLIENT) {
        m_loop.SetPointerFor(*this, ui::kHitClient);
        return TRUE;
      }
      break;
    case WM_NCDESTROY: return Detach(msg, wp, lp);
    case kMsgApplyTitle: ApplyPendingTitle(); return 0;
    default: {
      // Input and close requests; only the handler decides what a close does.
      const ui::Event e = EventOf(this, msg, wp, lp);
      if (e.type != ui::EventType::kOther) {
        ui::DispatchToHandler(e);
        return 0;
      }
      break;
    }
  }
  return DefWindowProcW(m_hwnd, msg, wp, lp);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    auto* window = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    window->Attach(hwnd);
  }
  auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  return window->Handle(msg, wp, lp);
}

// The queue of one thread, as the native half of its event loop.
class Win32EventSource : public ui::EventSource {
 public:
  Taken Take(ui::Event& e, bool wait) override {
    if (wait) {
      // WM_QUIT from elsewhere (the session ends) counts as a quit too.
      if (GetMessageW(&m_msg, nullptr, 0, 0) <= 0) return Taken::kQuit;
    } else {
      if (!PeekMessageW(&m_msg, nullptr, 0, 0, PM_REMOVE)) return Taken::kNone;
      if (m_msg.message == WM_QUIT) return Taken::kQuit;
    }
    Win32Window* w = Win32Window::From(m_msg.hwnd);
    if (IsMouseInput(m_msg.message) || IsKeyInput(m_msg.message)) {
      // Input the loop may hold back; Deliver hands it on.
      e = EventOf(w, m_msg.message, m_msg.wParam, m_msg.lParam);
      return Taken::kEvent;
    }
    e.window = w;
    if (m_msg.message == WM_PAINT) e.type = ui::EventType::kPaint;
    Dispatch(m_msg);
    return Taken::kHandled;
  }

  // The message taken last goes through the system (keyboard translation,
  // the frame's own clicks) to the window procedure.
  void Deliver(const ui::Event&) override { Dispatch(m_msg); }

  void PaintPending() override {
    MSG msg;
    // Titles set from other threads, then paints; input stays queued. The
    // bound guards against a window that never validates its area.
    while (PeekMessageW(&msg, nullptr, kMsgApplyTitle, kMsgApplyTitle, PM_REMOVE)) Dispatch(msg);
    for (int i = 0; i < 64 && PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i)
      Dispatch(msg);
  }

  void Focus(ui::Window& window) override {
    if (HWND hwnd = static_cast<Win32Window&>(window).hwnd()) SetForegroundWindow(hwnd);
  }

 private:
  static void Dispatch(const MSG& msg) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  MSG m_msg = {};
};

class Win32UiBackend : public ui::Backend {
 public:
  std::unique_ptr<ui::Window> CreateTopLevel(const ui::WindowSpec& params,
                                             ui::WindowHandler* handler) override {
    return std::make_unique<Win32Window>(nullptr, params, handler);
  }

  std::unique_ptr<ui::Window> CreateChild(ui::Window& parent, const Rect& bounds,
                                          std::string_view text,
                                          ui::WindowHandler* handler) override {
    ui::WindowSpec params;
    params.bounds = bounds;
    params.title = std::string(text);
    return std::make_unique<Win32Window>(static_cast<Win32Window*>(&parent), params, handler);
  }

  std::unique_ptr<ui::EventSource> CreateEventSource(ui::EventLoop&) override {
    return std::make_unique<Win32EventSource>();
  }

  ui::Window* CapturedWindow() override { return Win32Window::From(GetCapture()); }

  Point PointerPosition() override {
    POINT p = {};
    GetCursorPos(&p);
    return {p.x, p.y};
  }

  void ShowMessageBox(ui::Window* owner, std::string_view text, std::string_view caption) override {
    auto* w = static_cast<Win32Window*>(owner);
    HWND ownerHwnd = w != nullptr && w->IsVisible() ? w->hwnd() : nullptr;
    // The main dialog is topmost: its boxes must not hide behind it.
    MessageBoxW(ownerHwnd, Widen(text).c_str(), Widen(caption).c_str(),
                MB_OK | MB_SETFOREGROUND | MB_TOPMOST);
  }

  ui::FontMetrics GetFontMetrics(const ui::Font& font) override { return TextMetrics(font); }
  int TextWidth(const ui::Font& font, std::string_view utf8) override {
    return win32::TextWidth(font, utf8);
  }
  void DrawTextLine(Image& target, const Rect& clip, Point origin, std::string_view utf8,
                    const ui::Font& font, Argb colour) override {
    win32::DrawTextLine(target, clip, origin, utf8, font, colour);
  }
};

class Win32Desktop : public Desktop {
 public:
  Services& services() override { return m_services; }
  ui::Backend& ui() override { return m_ui; }

 private:
  Win32Services m_services;
  Win32UiBackend m_ui;
};

}  // namespace

HICON CreateIconFromImage(const Image& image, bool isIcon, Point hotSpot) {
  if (image.IsEmpty()) return nullptr;
  WindowDc screen(nullptr);
  DibSection colour(screen.get(), image.width, image.height);
  if (colour.bits() == nullptr) return nullptr;
  const size_t rowBytes = static_cast<size_t>(image.width) * 4;
  for (int32_t y = 0; y < image.height; ++y) {
    std::copy_n(image.Row(y), rowBytes, colour.bits() + rowBytes * static_cast<size_t>(y));
  }
  // With a 32-bit colour bitmap the alpha channel decides; the mask is unused.
  GdiObject<HBITMAP> mask(CreateBitmap(image.width, image.height, 1, 1, nullptr));
  ICONINFO info = {};
  info.fIcon = isIcon ? TRUE : FALSE;
  info.xHotspot = static_cast<DWORD>(std::clamp(hotSpot.x, 0, image.width - 1));
  info.yHotspot = static_cast<DWORD>(std::clamp(hotSpot.y, 0, image.height - 1));
  info.hbmMask = mask.get();
  info.hbmColor = colour.get();
  return CreateIconIndirect(&info);
}

std::unique_ptr<ui::Backend> CreateUiBackend() { return std::make_unique<Win32UiBackend>(); }

std::unique_ptr<Desktop> StartDesktop(std::string& error) {
  // Screen coordinates must be physical pixels; the manifest asks for this
  // too, and this call covers a build that lacks it.
  SetProcessDPIAware();
  if (RegisterWindowClass() == 0) {
    error = "cannot register the window class (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  return std::make_unique<Win32Desktop>();
}

}  // namespace platform::win32
