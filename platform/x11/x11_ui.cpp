// The window layer on Xlib. An X connection is not safe to share between
// threads that each wait for their own events, so every thread that makes
// windows opens its own (X11Connection), which is the native half of that
// thread's event loop: it waits on the connection, turns X events into our
// events, and paints. Paints wait until no event is queued, so a burst of
// input is handled before the picture catches up, and a window invalidated
// many times is painted once.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/event_loop.h"
#include "platform/lone_alt.h"
#include "platform/x11/x11_internal.h"

namespace platform::x11 {

namespace {

class X11Window;

std::string g_displayName;  // set once before the first window

// Key releases and the keyboard's state at a focus change tell a held
// key's repeat and a lone Alt.
constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            KeyPressMask | KeyReleaseMask | KeymapStateMask | StructureNotifyMask |
                            EnterWindowMask | FocusChangeMask;
constexpr unsigned kGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
constexpr int kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 4;
constexpr Argb kDialogColour = 0xFFF0F0F0;

// Our key for a pressed key's unshifted symbol and modifier state, and
// whether it is a held key's repeat. Keys held with Ctrl or Alt are
// shortcuts, not moves (Escape and Enter excepted, which close whatever the
// modifiers).
ui::Key KeyOf(KeySym sym, unsigned state, bool repeat) {
  if (sym == XK_Escape) return ui::Key::kEscape;
  if (sym == XK_Return || sym == XK_KP_Enter) return ui::Key::kEnter;
  if ((state & (ControlMask | Mod1Mask)) != 0) return ui::Key::kOther;
  const bool shift = (state & ShiftMask) != 0;
  switch (sym) {
    case XK_Tab: return shift ? ui::Key::kBackTab : ui::Key::kTab;
    case XK_ISO_Left_Tab: return ui::Key::kBackTab;
    case XK_space: return repeat ? ui::Key::kOther : ui::Key::kSpace;
    case XK_Left:
    case XK_KP_Left: return ui::Key::kLeft;
    case XK_Right:
    case XK_KP_Right: return ui::Key::kRight;
    case XK_Up:
    case XK_KP_Up: return ui::Key::kUp;
    case XK_Down:
    case XK_KP_Down: return ui::Key::kDown;
    case XK_F10: return shift || repeat ? ui::Key::kOther : ui::Key::kF10;
    default: return ui::Key::kOther;
  }
}

// Shared memory through which the windows of one thread present their
// pixels: each present copies its part into the next free stretch and the
// server reads it from there, instead of the whole part travelling through
// the connection. The buffer is used round: before it starts again from
// the beginning, the server has read everything put so far.
//
// Segments outlive the thread: a loop takes one at its first present and
// gives it back when it ends, so the next overlay's thread finds its pages
// in place on both sides. The server maps a segment once however many
// connections attach it, and unmaps it when the last one detaches; a
// connection of the pool's own keeps every segment attached. Fresh pages
// cost tens of milliseconds before the first whole picture shows (the
// server's as much as ours), so a segment holds kSegmentBytes whatever the
// window's size, a larger part going in bands of rows, and Prepare makes
// one ready ahead of a thread's first present.
class PresentBuffer {
 public:
  // Null when the server cannot reach our memory (a remote display).
  static std::unique_ptr<PresentBuffer> Open(Display* d) {
    if (!OffersShm(d)) return nullptr;
    return std::make_unique<PresentBuffer>(d);
  }
  explicit PresentBuffer(Display* d) : m_display(d) {}

  // Puts in the pool a segment whose pages are in place in this process
  // and in the server on `displayName`, unless the pool holds one already:
  // the first present of the thread that takes it then costs what a later
  // one does. Done on a connection of its own, and without holding the
  // pool while the pages go in: presents with a segment go on meanwhile,
  // one that needs a new segment waits for this one rather than make its
  // own beside it.
  static void Prepare(const char* displayName) {
    std::lock_guard preparing(s_prepareMtx);
    {
      std::lock_guard lock(s_poolMtx);
      if (!s_pool.empty()) return;
    }
    DisplayPtr d(XOpenDisplay(displayName));
    if (d == nullptr || !OffersShm(d.get())) return;
    std::unique_ptr<Memory> memory = NewMemory(kSegmentBytes);
    if (memory == nullptr) return;
    FaultInPages(memory->address, memory->capacity);
    // The server maps a segment once for every connection that attaches
    // it, with the rights of the first attach: this writable one lets a
    // grab of the root window put the server's pages in place. The pool's
    // connection attaches it before this one lets go, so they stay.
    XShmSegmentInfo info{};
    info.shmid = memory->id;
    info.shmaddr = memory->address;
    info.readOnly = False;
    {
      ErrorTrap trap(d.get());
      XShmAttach(d.get(), &info);
      if (!trap.Sync()) return;
    }
    // As many of the screen's rows as the segment holds.
    const int screen = DefaultScreen(d.get());
    const int width = DisplayWidth(d.get(), screen);
    const int height = static_cast<int>(std::min<size_t>(
        static_cast<size_t>(DisplayHeight(d.get(), screen)),
        memory->capacity / (size_t{4} * static_cast<size_t>(std::max(width, 1)))));
    XImageHeaderPtr xi(XShmCreateImage(d.get(), DefaultVisual(d.get(), screen),
                                       static_cast<unsigned>(DefaultDepth(d.get(), screen)),
                                       ZPixmap, memory->address, &info,
                                       static_cast<unsigned>(width),
                                       static_cast<unsigned>(height)));
    if (xi != nullptr && height > 0 &&
        static_cast<size_t>(xi->bytes_per_line) * static_cast<size_t>(height) <=
            memory->capacity) {
      ErrorTrap trap(d.get());
      XShmGetImage(d.get(), RootWindow(d.get(), screen), xi.get(), 0, 0, AllPlanes);
      trap.Sync();
    }
    {
      std::lock_guard lock(s_poolMtx);
      AttachAnchor(displayName, *memory);
      s_pool.push_back(std::move(memory));
    }
    XShmDetach(d.get(), &info);
    XSync(d.get(), False);
  }
  ~PresentBuffer() { Release(); }
  PresentBuffer(const PresentBuffer&) = delete;
  PresentBuffer& operator=(const PresentBuffer&) = delete;

  // Puts the part `clip` (window coordinates) of `image`, placed at `at`, on
  // the drawable; false when it could not (then some bands may be drawn).
  bool Put(Drawable target, GC gc, Visual* visual, int depth, const Image& image, Point at,
           const Rect& clip) {
    const size_t rowBytes = static_cast<size_t>(clip.Width()) * 4;
    const auto bandRows = static_cast<int32_t>(std::max<size_t>(1, kSegmentBytes / rowBytes));
    for (int32_t top = clip.top; top < clip.bottom; top += bandRows) {
      if (!PutBand(target, gc, visual, depth, image, at,
                   {clip.left, top, clip.right, std::min(clip.bottom, top + bandRows)})) {
        return false;
      }
    }
    return true;
  }

 private:
  // Put for a part that fits a segment (or one row).
  bool PutBand(Drawable target, GC gc, Visual* visual, int depth, const Image& image, Point at,
               const Rect& clip) {
    Display* d = m_display;
    const size_t rowBytes = static_cast<size_t>(clip.Width()) * 4;
    const size_t bytes = rowBytes * static_cast<size_t>(clip.Height());
    if (m_memory == nullptr || bytes > m_memory->capacity) {
      Release();
      if (!Take(std::max(bytes, kSegmentBytes))) return false;
    } else if (m_used + bytes > m_memory->capacity) {
      // The server reads in the order of our requests: once it has answered
      // one sent after the last put, the whole buffer is free again.
      if (LastKnownRequestProcessed(d) < m_lastPut) XSync(d, False);
      m_used = 0;
    }
    char* data = m_memory->address + m_used;
    XImageHeaderPtr xi(XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, data,
                                       &m_info, static_cast<unsigned>(clip.Width()),
                                       static_cast<unsigned>(clip.Height())));
    if (xi == nullptr || xi->bits_per_pixel != 32 ||
        static_cast<size_t>(xi->bytes_per_line) != rowBytes) {
      return false;
    }
    for (int32_t y = 0; y < clip.Height(); ++y) {
      std::memcpy(data + rowBytes * static_cast<size_t>(y),
                  image.At(clip.left - at.x, clip.top - at.y + y), rowBytes);
    }
    m_lastPut = NextRequest(d);
    XShmPutImage(d, target, gc, xi.get(), 0, 0, clip.left, clip.top,
                 static_cast<unsigned>(clip.Width()), static_cast<unsigned>(clip.Height()), False);
    // Stretches start on cache lines.
    m_used += (bytes + 63) & ~size_t{63};
    return true;
  }

  // A segment of this process, attached by one connection at a time.
  struct Memory {
    int id = -1;
    char* address = nullptr;
    size_t capacity = 0;
    ~Memory() {
      if (address != nullptr) shmdt(address);
    }
  };
  static constexpr size_t kSegmentBytes = size_t{8} << 20;
  static std::mutex s_poolMtx;
  static std::mutex s_prepareMtx;  // held while Prepare makes a segment
  static std::vector<std::unique_ptr<Memory>> s_pool;  // segments no loop holds
  static Display* s_anchor;  // the pool's connection, attached to every segment; open for good

  // A segment of at least `bytes` from the pool (or a new one), attached to
  // this connection.
  bool Take(size_t bytes) {
    m_memory = FromPool(bytes);
    if (m_memory == nullptr) {
      // Once a preparation under way is done, the pool may hold one.
      { std::lock_guard wait(s_prepareMtx); }
      m_memory = FromPool(bytes);
    }
    if (m_memory == nullptr) {
      m_memory = NewMemory(bytes);
      if (m_memory == nullptr) return false;
      std::lock_guard lock(s_poolMtx);
      AttachAnchor(DisplayString(m_display), *m_memory);
    }
    m_info = {};
    m_info.shmid = m_memory->id;
    m_info.shmaddr = m_memory->address;
    m_info.readOnly = True;
    ErrorTrap trap(m_display);
    XShmAttach(m_display, &m_info);
    if (!trap.Sync()) {
      m_memory.reset();
      return false;
    }
    m_used = 0;
    return true;
  }

  // A segment of at least `bytes` taken from the pool; null when it has none.
  static std::unique_ptr<Memory> FromPool(size_t bytes) {
    std::lock_guard lock(s_poolMtx);
    auto it = std::find_if(s_pool.begin(), s_pool.end(),
                           [&](const auto& m) { return m->capacity >= bytes; });
    if (it == s_pool.end()) return nullptr;
    std::unique_ptr<Memory> memory = std::move(*it);
    s_pool.erase(it);
    return memory;
  }

  // The server of `d` offers shared memory (a remote one still refuses the
  // attach).
  static bool OffersShm(Display* d) {
    int major = 0, minor = 0;
    Bool pixmaps = False;
    return XShmQueryExtension(d) && XShmQueryVersion(d, &major, &minor, &pixmaps);
  }

  // A new segment of `bytes`, attached here only; null when there is none.
  static std::unique_ptr<Memory> NewMemory(size_t bytes) {
    auto memory = std::make_unique<Memory>();
    memory->id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (memory->id < 0) return nullptr;
    void* address = shmat(memory->id, nullptr, 0);
    // Marked for removal now: the segment goes away with its last user,
    // even if this process dies.
    shmctl(memory->id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return nullptr;
    memory->address = static_cast<char*>(address);
    memory->capacity = bytes;
    return memory;
  }

  // Attaches `memory` to the pool's connection (opened on `displayName`
  // the first time), for good. Called with s_poolMtx held.
  static void AttachAnchor(const char* displayName, const Memory& memory) {
    if (s_anchor == nullptr) s_anchor = XOpenDisplay(displayName);
    if (s_anchor == nullptr) return;
    XShmSegmentInfo anchor{};
    anchor.shmid = memory.id;
    anchor.shmaddr = memory.address;
    anchor.readOnly = True;
    ErrorTrap trap(s_anchor);
    XShmAttach(s_anchor, &anchor);
    trap.Sync();
  }

  // Detaches the segment from this connection and gives it back.
  void Release() {
    if (m_memory == nullptr) return;
    XShmDetach(m_display, &m_info);
    XSync(m_display, False);
    std::lock_guard lock(s_poolMtx);
    s_pool.push_back(std::move(m_memory));
  }

  Display* m_display;
  std::unique_ptr<Memory> m_memory;  // held by this loop; null before the first put
  XShmSegmentInfo m_info{};          // its attachment to this connection
  size_t m_used = 0;                 // bytes handed out since the buffer was last free
  unsigned long m_lastPut = 0;       // request number of the newest put
};

std::mutex PresentBuffer::s_poolMtx;
std::mutex PresentBuffer::s_prepareMtx;
std::vector<std::unique_ptr<PresentBuffer::Memory>> PresentBuffer::s_pool;
Display* PresentBuffer::s_anchor = nullptr;

// One thread's display connection and windows, and the native half of the
// thread's event loop.
class X11Connection : public ui::EventSource {
 public:
  // The calling thread's connection (opened with its loop).
  static X11Connection& Current();
  explicit X11Connection(ui::EventLoop& loop);
  ~X11Connection() override;
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Taken Take(ui::Event& e, bool wait) override;
  void PaintPending() override;
  bool OnScreen(ui::Window& window) override;
  void Focus(ui::Window& window) override;

  ui::EventLoop& events;  // the portable half of this thread's loop
  Display* dpy = nullptr;
  int screen = 0;
  ::Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  int wakeFd = -1;  // other threads wake this loop through it
  std::thread::id owner;
  Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0, netWmIcon = 0, netWmState = 0,
       netWmStateAbove = 0, netWmWindowType = 0, netWmWindowTypeDialog = 0, netWmPing = 0;

  std::unordered_map<::Window, X11Window*> windows;
  std::vector<X11Window*> order;  // creation order, for painting parents first
  X11Window* captured = nullptr;
  // Shared memory for the windows' presents, opened at the first; null when
  // the server cannot share memory (plain requests then).
  std::unique_ptr<PresentBuffer> present;
  bool presentTried = false;
  Time lastPressTime = 0;
  Point lastPressPoint;
  ::Window lastPressWindow = 0;
  bool lastPressWasDouble = false;

  unsigned long Pixel(Argb colour) const;
  Cursor StandardCursor(ui::Pointer shape);
  void Wake();
  X11Window* FirstDirty();
  void Paint(X11Window& w);

 private:
  void Wait();
  Taken Translate(XEvent& xe, ui::Event& e);
  void OnMapped(X11Window& w);
  void OnUnmapped(X11Window& w);
  void OnResized(X11Window& w, const XConfigureEvent& xc);
  // Only the newest position of a burst of moves matters.
  void TakeLatestMotion(XEvent& xe);
  Taken TranslateButton(const XButtonEvent& xb, ui::Event& e);
  Taken TranslateKey(XKeyEvent& xk, ui::Event& e);
  Taken TranslateClientMessage(const XClientMessageEvent& xc, ui::Event& e);
  void AnswerPing(const XClientMessageEvent& xc);

  std::map<ui::Pointer, Cursor> m_cursors;
  ui::LoneAlt m_loneAlt;  // the keys and buttons of all this thread's windows
  unsigned m_heldKey = 0;  // keycode of the last key pressed and not yet released
};

class X11Window : public ui::Window {
 public:
  X11Window(X11Connection& loop, X11Window* parent, const ui::WindowSpec& params,
            ui::WindowHandler* handler);
  ~X11Window() override;

  void Show(bool visible) override;
  void SetTitle(std::string_view utf8) override;
  void Invalidate() override;
  void Invalidate(const Rect& area) override;
  void PostQuitToLoop() override;
  bool HideFromScreen(int timeoutMs) override;
  std::string Title() const override {
    std::lock_guard lock(m_titleMtx);
    return m_title;
  }
  bool IsVisible() const override { return m_shown.load(); }
  void SetTopmost(bool topmost) override;
  Rect Bounds() const override;
  void SetBounds(const Rect& bounds) override;
  ui::Window* Parent() const override { return m_parent; }
  void Update() override;
  using ui::Window::Present;
  void Present(const Image& image, Point at, const Rect& area) override;
  std::vector<Rect> PaintAreas() const override;
  void SetPointer(ui::Pointer shape) override;
  void SetCustomPointer(const Image& image, Point hotSpot) override;
  void CaptureMouse() override;
  void ReleaseMouse() override;
  bool HasCapture() const override { return m_loop.captured == this; }
  Point ScreenToClient(Point screen) const override;
  ui::WindowHandler* Handler() const override { return handler; }
  ui::Window* Owner() const override { return owner; }

  X11Window* TopLevel() { return m_parent == nullptr ? this : m_parent->TopLevel(); }
  bool IsTopLevel() const { return m_parent == nullptr; }
  bool Viewable() const { return m_mapped && (m_parent == nullptr || m_parent->Viewable()); }
  // Other threads reach this through Invalidate and Show of a window whose
  // children are not being created or destroyed at that moment.
  void MarkDirty() {
    MarkWholeDirty();
    for (X11Window* c : m_children) c->MarkDirty();
  }
  void MarkWholeDirty() {
    m_dirtyAll = true;
    m_dirty = true;
  }

  ::Window id = 0;
  ui::WindowHandler* handler = nullptr;
  X11Window* owner = nullptr;  // a top-level's owner window, if any
  std::atomic<bool> m_dirty{true};
  std::atomic<bool> m_dirtyAll{true};  // the next paint erases and covers the whole window
  std::mutex m_areasMtx;
  std::vector<Rect> m_pendingAreas;  // marked by Invalidate(area) since the last paint
  std::vector<Rect> m_paintAreas;    // while a paint runs; empty: the whole window
  std::atomic<bool> m_mapped{false};  // Show reads it on the thread that shows the window
  Size m_size;

 private:
  friend class X11Connection;
  void SetProperties(const ui::WindowSpec& params);
  void SetNameProperties();
  // Asks the window manager to keep a mapped window above the others.
  void SendAboveRequest(bool above);
  // The window manager's frame around this top-level window (the window
  // itself when it has none or is not managed).
  ::Window Frame() const;
  void SetFixedSizeHints(const Rect& r);
  bool OnOwnerThread() const { return std::this_thread::get_id() == m_loop.owner; }
  Cursor CustomCursor() const {
    for (const X11Window* w = this; w != nullptr; w = w->m_parent) {
      if (w->m_customCursor != 0) return w->m_customCursor;
    }
    return 0;
  }

  X11Connection& m_loop;
  X11Window* m_parent;
  std::vector<X11Window*> m_children;
  mutable std::mutex m_titleMtx;
  std::string m_title;
  std::atomic<bool> m_shown{false};
  bool m_fixedSize = false;
  bool m_topmost = false;
  bool m_frameless = false;  // override-redirect: no window manager places or focuses it
  Point m_childPos;  // a child's position in its parent
  Cursor m_customCursor = 0;
};

// --- X11Connection ---

X11Connection& X11Connection::Current() {
  return static_cast<X11Connection&>(ui::EventLoop::Current().Source());
}

X11Connection::X11Connection(ui::EventLoop& loop)
    : events(loop), owner(std::this_thread::get_id()) {
  dpy = XOpenDisplay(g_displayName.empty() ? nullptr : g_displayName.c_str());
  if (dpy == nullptr) {
    std::fprintf(stderr, "lorimet: cannot open the X display for a window thread\n");
    std::_Exit(1);
  }
  // A held key repeats as presses alone, without a release before each,
  // so a repeat can be told from a new press (and a held Alt stays one).
  XkbSetDetectableAutoRepeat(dpy, True, nullptr);
  screen = DefaultScreen(dpy);
  root = RootWindow(dpy, screen);
  visual = DefaultVisual(dpy, screen);
  depth = DefaultDepth(dpy, screen);
  gc = XCreateGC(dpy, root, 0, nullptr);
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const char* names[] = {"WM_PROTOCOLS",        "WM_DELETE_WINDOW",    "_NET_WM_NAME",
                         "UTF8_STRING",         "_NET_WM_ICON",        "_NET_WM_STATE",
                         "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG",
                         "_NET_WM_PING"};
  Atom atoms[10] = {};
  XInternAtoms(dpy, const_cast<char**>(names), 10, False, atoms);
  wmProtocols = atoms[0];
  wmDelete = atoms[1];
  netWmName = atoms[2];
  utf8String = atoms[3];
  netWmIcon = atoms[4];
  netWmState = atoms[5];
  netWmStateAbove = atoms[6];
  netWmWindowType = atoms[7];
  netWmWindowTypeDialog = atoms[8];
  netWmPing = atoms[9];
}

X11Connection::~X11Connection() {
  present.reset();
  for (auto& [shape, cursor] : m_cursors) XFreeCursor(dpy, cursor);
  if (gc != nullptr) XFreeGC(dpy, gc);
  if (wakeFd >= 0) close(wakeFd);
  XCloseDisplay(dpy);
}

unsigned long X11Connection::Pixel(Argb colour) const {
  auto place = [](unsigned long value, unsigned long mask) {
    if (mask == 0) return 0ul;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    return ((value * (mask >> shift) + 127) / 255) << shift;
  };
  return place((colour >> 16) & 0xFF, visual->red_mask) |
         place((colour >> 8) & 0xFF, visual->green_mask) | place(colour & 0xFF, visual->blue_mask);
}

Cursor X11Connection::StandardCursor(ui::Pointer shape) {
  auto it = m_cursors.find(shape);
  if (it != m_cursors.end()) return it->second;
  // Theme names first (current themes), then the core cursor font.
  const char* name = "left_ptr";
  unsigned fallback = XC_left_ptr;
  switch (shape) {
    case ui::Pointer::kSizeNWSE:
      name = "size_fdiag";
      fallback = XC_bottom_right_corner;
      break;
    case ui::Pointer::kSizeNESW:
      name = "size_bdiag";
      fallback = XC_bottom_left_corner;
      break;
    case ui::Pointer::kSizeNS:
      name = "size_ver";
      fallback = XC_sb_v_double_arrow;
      break;
    case ui::Pointer::kSizeWE:
      name = "size_hor";
      fallback = XC_sb_h_double_arrow;
      break;
    case ui::Pointer::kSizeAll:
      name = "fleur";
      fallback = XC_fleur;
      break;
    case ui::Pointer::kArrow:
    case ui::Pointer::kCustom: break;
  }
  Cursor c = XcursorLibraryLoadCursor(dpy, name);
  if (c == 0) c = XCreateFontCursor(dpy, fallback);
  m_cursors[shape] = c;
  return c;
}

void X11Connection::Wake() {
  const uint64_t one = 1;
  if (wakeFd >= 0) (void)!write(wakeFd, &one, sizeof one);
}

void X11Connection::Wait() {
  XFlush(dpy);
  if (XEventsQueued(dpy, QueuedAlready) > 0) return;
  pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  // The timeout is a safety net: another thread's request on this connection
  // may read our events into Xlib's queue without waking the poll.
  poll(fds, wakeFd >= 0 ? 2 : 1, 100);
  if (fds[1].revents & POLLIN) {
    uint64_t count = 0;
    (void)!read(wakeFd, &count, sizeof count);
  }
}

X11Window* X11Connection::FirstDirty() {
  for (X11Window* w : order) {
    if (w->m_dirty.load() && w->Viewable()) return w;
  }
  return nullptr;
}

void X11Connection::Paint(X11Window& w) {
  // Cleared first: a mark another thread makes meanwhile calls for one more paint.
  w.m_dirty = false;
  bool whole = w.m_dirtyAll.exchange(false);
  {
    std::lock_guard lock(w.m_areasMtx);
    whole = whole || w.m_pendingAreas.empty();
    w.m_paintAreas.clear();
    if (!whole) w.m_paintAreas.swap(w.m_pendingAreas);
    w.m_pendingAreas.clear();
  }
  if (whole && (w.handler == nullptr || !w.handler->OnEraseBackground(w))) {
    XSetForeground(dpy, gc, Pixel(kDialogColour));
    XFillRectangle(dpy, w.id, gc, 0, 0, static_cast<unsigned>(w.m_size.width),
                   static_cast<unsigned>(w.m_size.height));
  }
  if (w.handler != nullptr) w.handler->OnPaint(w);
  w.m_paintAreas.clear();
  XFlush(dpy);
}

ui::EventSource::Taken X11Connection::Take(ui::Event& e, bool wait) {
  // A quit posted from another thread wakes the wait and ends it before
  // anything else is taken.
  while (!events.QuitPending()) {
    if (XPending(dpy) > 0) {
      XEvent xe;
      XNextEvent(dpy, &xe);
      return Translate(xe, e);
    }
    if (X11Window* w = FirstDirty()) {
      Paint(*w);
      e = {ui::EventType::kPaint, w, {}, ui::Key::kOther};
      return Taken::kHandled;
    }
    if (!wait) break;
    Wait();
  }
  return Taken::kNone;
}

void X11Connection::PaintPending() {
  XEvent xe;
  // Exposures only; every other event keeps its place in the queue.
  while (XCheckIfEvent(
      dpy, &xe, [](Display*, XEvent* ev, XPointer) -> Bool { return ev->type == Expose; },
      nullptr)) {
    ui::Event e;
    Translate(xe, e);
  }
  while (X11Window* w = FirstDirty()) Paint(*w);
  XFlush(dpy);
}

bool X11Connection::OnScreen(ui::Window& window) {
  const auto& w = static_cast<X11Window&>(window);
  return w.id != 0 && w.m_mapped;
}

void X11Connection::Focus(ui::Window& window) {
  const auto& w = static_cast<X11Window&>(window);
  XRaiseWindow(dpy, w.id);
  XSetInputFocus(dpy, w.id, RevertToParent, CurrentTime);
}

ui::EventSource::Taken X11Connection::Translate(XEvent& xe, ui::Event& e) {
  if (xe.type == KeymapNotify) {
    // The keys down as the focus (or the pointer) came, for no window in
    // particular: a held key let go while another window had the keyboard
    // (the overlay's grab takes the release of the Space that opened it)
    // is up again.
    if (m_heldKey != 0 && (xe.xkeymap.key_vector[m_heldKey / 8] & (1 << (m_heldKey % 8))) == 0)
      m_heldKey = 0;
    return Taken::kHandled;
  }
  auto found = windows.find(xe.xany.window);
  if (found == windows.end()) return Taken::kHandled;
  X11Window* w = found->second;
  e.window = w;
  switch (xe.type) {
    case Expose: w->MarkWholeDirty(); return Taken::kHandled;
    case MapNotify: OnMapped(*w); return Taken::kHandled;
    case UnmapNotify: OnUnmapped(*w); return Taken::kHandled;
    case FocusOut: m_loneAlt.Interrupted(); return Taken::kHandled;
    case FocusIn:
      m_loneAlt.Interrupted();
      // The desktop focused the window itself (a click on it), not one of its
      // areas, nor only for the length of a grab.
      if (w->IsTopLevel() && xe.xfocus.mode != NotifyGrab && xe.xfocus.mode != NotifyUngrab &&
          xe.xfocus.detail != NotifyInferior) {
        events.FocusArrived(*w);
      }
      return Taken::kHandled;
    case ConfigureNotify: OnResized(*w, xe.xconfigure); return Taken::kHandled;
    case DestroyNotify:
      if (!w->IsTopLevel()) return Taken::kHandled;
      // Destroyed by someone else (a tool, the desktop): a close request.
      w->m_mapped = false;
      w->id = 0;
      windows.erase(found);
      e.type = ui::EventType::kClose;
      return Taken::kEvent;
    case EnterNotify: events.SetPointerFor(*w, ui::kHitClient); return Taken::kHandled;
    case MotionNotify:
      TakeLatestMotion(xe);
      events.SetPointerFor(*w, ui::kHitClient);
      e.type = ui::EventType::kMouseMove;
      e.point = {xe.xmotion.x, xe.xmotion.y};
      return Taken::kEvent;
    case ButtonPress:
    case ButtonRelease:
      if (xe.type == ButtonPress) m_loneAlt.Interrupted();
      return TranslateButton(xe.xbutton, e);
    case KeyPress:
    case KeyRelease: return TranslateKey(xe.xkey, e);
    case ClientMessage: return TranslateClientMessage(xe.xclient, e);
    default: return Taken::kHandled;
  }
}

void X11Connection::OnMapped(X11Window& w) {
  w.m_mapped = true;
  if (!w.IsTopLevel()) return;
  XSetInputFocus(dpy, w.id, RevertToParent, CurrentTime);
  if (w.m_frameless && w.m_size.width >= DisplayWidth(dpy, screen) &&
      w.m_size.height >= DisplayHeight(dpy, screen)) {
    // A full-screen window without a frame (the selection overlay) takes the
    // keyboard for as long as it is shown: no window manager gives it the
    // focus, and under XWayland the compositor's window manager hands the X
    // focus to the window it last activated, which would get Escape and
    // Enter instead. The grab ends when the window is unmapped.
    XGrabKeyboard(dpy, w.id, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  }
  // A window manager drops the above state when a window is withdrawn;
  // each mapping asks for it again.
  if (w.m_topmost) w.SendAboveRequest(true);
}

void X11Connection::OnUnmapped(X11Window& w) {
  w.m_mapped = false;
  // A box or popup going away gives the keyboard back to its owner.
  if (w.IsTopLevel() && w.owner != nullptr && w.owner->m_mapped) {
    XSetInputFocus(dpy, w.owner->id, RevertToParent, CurrentTime);
  }
}

void X11Connection::OnResized(X11Window& w, const XConfigureEvent& xc) {
  if (xc.width != w.m_size.width || xc.height != w.m_size.height) {
    w.m_size = {xc.width, xc.height};
    w.MarkWholeDirty();
  }
}

void X11Connection::TakeLatestMotion(XEvent& xe) {
  // Consecutive moves of this window are joined, but never across another
  // event: a release behind them must see the position it happened at.
  XEvent next;
  while (XEventsQueued(dpy, QueuedAfterReading) > 0) {
    XPeekEvent(dpy, &next);
    if (next.type != MotionNotify || next.xany.window != xe.xany.window) break;
    XNextEvent(dpy, &xe);
  }
}

ui::EventSource::Taken X11Connection::TranslateKey(XKeyEvent& xk, ui::Event& e) {
  // The unshifted symbol: Shift is read from the state, so Shift+Tab is
  // one key whatever the keymap makes of it (often ISO_Left_Tab).
  const KeySym sym = XLookupKeysym(&xk, 0);
  const bool alt = sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R;
  if (xk.type == KeyRelease) {
    if (xk.keycode == m_heldKey) m_heldKey = 0;
    if (!m_loneAlt.Released(alt)) return Taken::kHandled;
    e.type = ui::EventType::kKeyDown;
    e.key = ui::Key::kAlt;
    return Taken::kEvent;
  }
  const bool repeat = xk.keycode == m_heldKey;
  m_heldKey = xk.keycode;
  if (!repeat) m_loneAlt.Pressed(alt);
  e.type = ui::EventType::kKeyDown;
  e.key = KeyOf(sym, xk.state, repeat);
  return Taken::kEvent;
}

ui::EventSource::Taken X11Connection::TranslateButton(const XButtonEvent& xb, ui::Event& e) {
  const bool press = xb.type == ButtonPress;
  e.point = {xb.x, xb.y};
  if (xb.button == Button3) {
    e.type = press ? ui::EventType::kRightDown : ui::EventType::kRightUp;
    return Taken::kEvent;
  }
  if (xb.button != Button1) return Taken::kHandled;
  if (!press) {
    e.type = ui::EventType::kLeftUp;
    return Taken::kEvent;
  }
  // X reports presses only; the second one close in time and place is a
  // double click, and a third starts over.
  const bool dbl = !lastPressWasDouble && lastPressWindow == xb.window &&
                   xb.time - lastPressTime <= static_cast<Time>(kDoubleClickMs) &&
                   std::abs(e.point.x - lastPressPoint.x) <= kDoubleClickSlop &&
                   std::abs(e.point.y - lastPressPoint.y) <= kDoubleClickSlop;
  e.type = dbl ? ui::EventType::kLeftDoubleClick : ui::EventType::kLeftDown;
  lastPressWasDouble = dbl;
  lastPressTime = xb.time;
  lastPressPoint = e.point;
  lastPressWindow = xb.window;
  return Taken::kEvent;
}

ui::EventSource::Taken X11Connection::TranslateClientMessage(const XClientMessageEvent& xc,
                                                             ui::Event& e) {
  if (xc.message_type != wmProtocols) return Taken::kHandled;
  const auto protocol = static_cast<Atom>(xc.data.l[0]);
  if (protocol == wmDelete) {
    e.type = ui::EventType::kClose;
    return Taken::kEvent;
  }
  if (protocol == netWmPing) AnswerPing(xc);
  return Taken::kHandled;
}

void X11Connection::AnswerPing(const XClientMessageEvent& xc) {
  // The desktop asks whether this thread's loop still answers.
  XEvent reply{};
  reply.xclient = xc;
  reply.xclient.window = root;
  XSendEvent(dpy, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
  XFlush(dpy);
}

// --- X11Window ---

X11Window::X11Window(X11Connection& loop, X11Window* parent, const ui::WindowSpec& params,
                     ui::WindowHandler* h)
    : handler(h), m_loop(loop), m_parent(parent), m_title(params.title) {
  const Rect& b = params.bounds;
  m_size = {std::max(1, b.Width()), std::max(1, b.Height())};
  XSetWindowAttributes a{};
  a.background_pixmap = None;  // we paint everything; no flash of the server's fill
  a.border_pixel = 0;
  a.event_mask = kEventMask;
  m_frameless = parent == nullptr && !params.caption;
  a.override_redirect = m_frameless ? True : False;
  const unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask | CWOverrideRedirect;
  id = XCreateWindow(loop.dpy, parent != nullptr ? parent->id : loop.root, b.left, b.top,
                     static_cast<unsigned>(m_size.width), static_cast<unsigned>(m_size.height), 0,
                     loop.depth, InputOutput, loop.visual, mask, &a);
  loop.windows[id] = this;
  loop.order.push_back(this);
  if (parent != nullptr) {
    m_childPos = {b.left, b.top};
    parent->m_children.push_back(this);
    Show(true);
    return;
  }
  owner = static_cast<X11Window*>(params.owner);
  m_fixedSize = params.fixedSize;
  m_topmost = params.topmost;
  SetProperties(params);
  if (params.visible) Show(true);
}

X11Window::~X11Window() {
  if (m_loop.captured == this) ReleaseMouse();
  for (X11Window* c : m_children) {
    // X destroys the children with us; their objects only forget the id.
    m_loop.windows.erase(c->id);
    c->id = 0;
    c->m_parent = nullptr;
  }
  if (m_parent != nullptr) std::erase(m_parent->m_children, this);
  std::erase(m_loop.order, this);
  m_loop.events.Forget(*this);
  if (id != 0) {
    m_loop.windows.erase(id);
    XDestroyWindow(m_loop.dpy, id);
  }
  if (m_customCursor != 0) XFreeCursor(m_loop.dpy, m_customCursor);
  XFlush(m_loop.dpy);
}

void X11Window::SetProperties(const ui::WindowSpec& params) {
  Display* d = m_loop.dpy;
  XClassHint cls{const_cast<char*>("lorimet"), const_cast<char*>("Lorimet")};
  XSetClassHint(d, id, &cls);
  SetClientIdentity(d, id);
  Atom protocols[] = {m_loop.wmDelete, m_loop.netWmPing};
  XSetWMProtocols(d, id, protocols, 2);
  SetNameProperties();
  std::unique_ptr<XSizeHints, XFreeDeleter> hints(XAllocSizeHints());
  hints->flags = USPosition | USSize;
  hints->x = params.bounds.left;
  hints->y = params.bounds.top;
  hints->width = m_size.width;
  hints->height = m_size.height;
  if (m_fixedSize) {
    hints->flags |= PMinSize | PMaxSize;
    hints->min_width = hints->max_width = m_size.width;
    hints->min_height = hints->max_height = m_size.height;
  }
  XSetWMNormalHints(d, id, hints.get());
  std::unique_ptr<XWMHints, XFreeDeleter> wm(XAllocWMHints());
  wm->flags = InputHint | StateHint;
  wm->input = True;
  wm->initial_state = NormalState;
  XSetWMHints(d, id, wm.get());
  if (!params.icons.empty()) {
    // _NET_WM_ICON: width, height, then ARGB pixels, each in a long.
    std::vector<unsigned long> data;
    for (const Image& icon : params.icons) {
      data.push_back(static_cast<unsigned long>(icon.width));
      data.push_back(static_cast<unsigned long>(icon.height));
      for (int32_t y = 0; y < icon.height; ++y) {
        for (int32_t x = 0; x < icon.width; ++x) {
          const uint8_t* p = icon.At(x, y);
          data.push_back(static_cast<unsigned long>(p[3]) << 24 |
                         static_cast<unsigned long>(p[2]) << 16 |
                         static_cast<unsigned long>(p[1]) << 8 | p[0]);
        }
      }
    }
    XChangeProperty(d, id, m_loop.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
  }
  if (m_topmost) {
    XChangeProperty(d, id, m_loop.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&m_loop.netWmStateAbove), 1);
  }
  if (owner != nullptr) {
    XSetTransientForHint(d, id, owner->id);
    XChangeProperty(d, id, m_loop.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&m_loop.netWmWindowTypeDialog), 1);
  }
}

void X11Window::SetNameProperties() {
  std::string title = Title();
  auto* bytes = reinterpret_cast<const unsigned char*>(title.c_str());
  const int n = static_cast<int>(title.size());
  XChangeProperty(m_loop.dpy, id, m_loop.netWmName, m_loop.utf8String, 8, PropModeReplace, bytes,
                  n);
  // Old tools read WM_NAME; UTF8_STRING there is widely understood.
  XChangeProperty(m_loop.dpy, id, XA_WM_NAME, m_loop.utf8String, 8, PropModeReplace, bytes, n);
}

void X11Window::Show(bool visible) {
  m_shown = visible;
  if (id == 0) return;
  if (visible) {
    if (IsTopLevel()) {
      // The window manager cleared the state when it withdrew the window; it
      // reads the property when it takes the window again.
      if (m_topmost && !m_mapped) {
        XChangeProperty(m_loop.dpy, id, m_loop.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&m_loop.netWmStateAbove), 1);
      }
      XMapRaised(m_loop.dpy, id);
    } else {
      XMapWindow(m_loop.dpy, id);
    }
  } else if (IsTopLevel()) {
    XWithdrawWindow(m_loop.dpy, id, m_loop.screen);
  } else {
    XUnmapWindow(m_loop.dpy, id);
  }
  MarkDirty();
  XFlush(m_loop.dpy);
  if (!OnOwnerThread()) m_loop.Wake();
}

void X11Window::SetTitle(std::string_view utf8) {
  {
    std::lock_guard lock(m_titleMtx);
    m_title = utf8;
  }
  if (id == 0) return;
  if (IsTopLevel()) {
    SetNameProperties();
    XFlush(m_loop.dpy);
  } else {
    Invalidate();
  }
}

void X11Window::Invalidate() {
  MarkDirty();
  if (!OnOwnerThread()) m_loop.Wake();
}

void X11Window::Invalidate(const Rect& area) {
  if (area.IsEmpty()) return;
  {
    std::lock_guard lock(m_areasMtx);
    m_pendingAreas.push_back(area);
  }
  m_dirty = true;
  if (!OnOwnerThread()) m_loop.Wake();
}

std::vector<Rect> X11Window::PaintAreas() const {
  if (!m_paintAreas.empty()) return m_paintAreas;
  return {{0, 0, m_size.width, m_size.height}};
}

void X11Window::PostQuitToLoop() {
  m_loop.events.PostQuit();
  if (!OnOwnerThread()) m_loop.Wake();
}

::Window X11Window::Frame() const {
  ::Window w = id;
  for (;;) {
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned n = 0;
    if (XQueryTree(m_loop.dpy, w, &rootReturn, &parent, &children, &n) == 0) return w;
    if (children != nullptr) XFree(children);
    if (parent == 0 || parent == m_loop.root) return w;
    w = parent;
  }
}

namespace {

bool OnScreen(Display* d, ::Window w) {
  ErrorTrap trap(d);
  XWindowAttributes a{};
  const Status ok = XGetWindowAttributes(d, w, &a);
  // A frame the window manager has destroyed is off the screen too.
  return trap.Sync() && ok != 0 && a.map_state == IsViewable;
}

// The screen's pixels in `r`, or null (nothing of `r` on the screen, or an error).
XImagePtr ScreenPixels(Display* d, ::Window root, const Rect& r) {
  if (r.IsEmpty()) return nullptr;
  ErrorTrap trap(d);
  XImagePtr image(XGetImage(d, root, r.left, r.top, static_cast<unsigned>(r.Width()),
                            static_cast<unsigned>(r.Height()), AllPlanes, ZPixmap));
  if (!trap.Sync()) return nullptr;
  return image;
}

bool SamePixels(const XImage* a, const XImage* b) {
  if (a == nullptr || b == nullptr) return false;
  for (int y = 0; y < a->height; ++y) {
    for (int x = 0; x < a->width; ++x) {
      if (XGetPixel(const_cast<XImage*>(a), x, y) != XGetPixel(const_cast<XImage*>(b), x, y))
        return false;
    }
  }
  return true;
}

}  // namespace

bool X11Window::HideFromScreen(int timeoutMs) {
  if (id == 0 || !IsTopLevel() || !m_mapped) {
    Show(false);
    return true;
  }
  Display* d = m_loop.dpy;
  // Where the window and its frame are, and what they show there now.
  const ::Window frame = Frame();
  Rect area;
  {
    ErrorTrap trap(d);
    XWindowAttributes a{};
    int x = 0, y = 0;
    ::Window child = 0;
    if (XGetWindowAttributes(d, frame, &a) != 0 &&
        XTranslateCoordinates(d, frame, m_loop.root, 0, 0, &x, &y, &child) != 0 && trap.Sync()) {
      const int sw = DisplayWidth(d, m_loop.screen), sh = DisplayHeight(d, m_loop.screen);
      area = {std::max(x, 0), std::max(y, 0), std::min(x + a.width + 2 * a.border_width, sw),
              std::min(y + a.height + 2 * a.border_width, sh)};
    }
  }
  const XImagePtr shown = ScreenPixels(d, m_loop.root, area);
  Show(false);
  XSync(d, False);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The window manager takes the frame away when it gets to it.
  bool gone = false;
  while (!(gone = !OnScreen(d, id) && (frame == id || !OnScreen(d, frame))) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!gone || shown == nullptr) return gone;
  // A compositor repaints the place after the unmap, and may fade: wait
  // until the pixels there differ from the window's and have settled.
  XImagePtr last = ScreenPixels(d, m_loop.root, area);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    XImagePtr now = ScreenPixels(d, m_loop.root, area);
    if (!SamePixels(now.get(), shown.get()) && SamePixels(now.get(), last.get())) return true;
    last = std::move(now);
  }
  return false;
}

void X11Window::SetTopmost(bool topmost) {
  m_topmost = topmost;
  if (id == 0 || !IsTopLevel()) return;
  if (!m_mapped) {
    if (topmost) {
      XChangeProperty(m_loop.dpy, id, m_loop.netWmState, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&m_loop.netWmStateAbove), 1);
    } else {
      XDeleteProperty(m_loop.dpy, id, m_loop.netWmState);
    }
  } else {
    SendAboveRequest(topmost);
  }
  if (topmost) XRaiseWindow(m_loop.dpy, id);
}

void X11Window::SendAboveRequest(bool above) {
  // A mapped window asks the window manager (ignored when there is none).
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = id;
  ev.xclient.message_type = m_loop.netWmState;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = above ? 1 : 0;
  ev.xclient.data.l[1] = static_cast<long>(m_loop.netWmStateAbove);
  ev.xclient.data.l[3] = 1;
  XSendEvent(m_loop.dpy, m_loop.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
             &ev);
  XFlush(m_loop.dpy);
}

Rect X11Window::Bounds() const {
  if (!IsTopLevel() || id == 0) {
    return {m_childPos.x, m_childPos.y, m_childPos.x + m_size.width, m_childPos.y + m_size.height};
  }
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(m_loop.dpy, id, m_loop.root, 0, 0, &x, &y, &child);
  return {x, y, x + m_size.width, y + m_size.height};
}

void X11Window::SetBounds(const Rect& b) {
  m_size = {std::max(1, b.Width()), std::max(1, b.Height())};
  if (!IsTopLevel()) m_childPos = {b.left, b.top};
  if (id == 0) return;
  if (IsTopLevel() && m_fixedSize) SetFixedSizeHints(b);
  XMoveResizeWindow(m_loop.dpy, id, b.left, b.top, static_cast<unsigned>(m_size.width),
                    static_cast<unsigned>(m_size.height));
  MarkDirty();
}

void X11Window::SetFixedSizeHints(const Rect& b) {
  std::unique_ptr<XSizeHints, XFreeDeleter> hints(XAllocSizeHints());
  hints->flags = USPosition | USSize | PMinSize | PMaxSize;
  hints->x = b.left;
  hints->y = b.top;
  hints->width = hints->min_width = hints->max_width = m_size.width;
  hints->height = hints->min_height = hints->max_height = m_size.height;
  XSetWMNormalHints(m_loop.dpy, id, hints.get());
}

void X11Window::Update() {
  if (m_dirty.load() && Viewable()) m_loop.Paint(*this);
}

void X11Window::Present(const Image& image, Point at, const Rect& area) {
  if (id == 0 || image.IsEmpty()) return;
  const Rect clip{std::max({at.x, area.left, 0}), std::max({at.y, area.top, 0}),
                  std::min({at.x + image.width, area.right, m_size.width}),
                  std::min({at.y + image.height, area.bottom, m_size.height})};
  if (clip.IsEmpty()) return;
  const Visual* v = m_loop.visual;
  const bool direct = (m_loop.depth == 24 || m_loop.depth == 32) && v->red_mask == 0xFF0000 &&
                      v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
  if (direct && !m_loop.presentTried) {
    m_loop.presentTried = true;
    m_loop.present = PresentBuffer::Open(m_loop.dpy);
  }
  if (direct && m_loop.present != nullptr &&
      m_loop.present->Put(id, m_loop.gc, m_loop.visual, m_loop.depth, image, at, clip)) {
    return;
  }
  if (direct) {
    // Our BGRA rows are the server's 32-bit little-endian pixels.
    XImageHeaderPtr xi(
        XCreateImage(m_loop.dpy, m_loop.visual, static_cast<unsigned>(m_loop.depth), ZPixmap, 0,
                     reinterpret_cast<char*>(const_cast<uint8_t*>(image.pixels.data())),
                     static_cast<unsigned>(image.width), static_cast<unsigned>(image.height), 32,
                     static_cast<int>(image.stride)));
    if (xi == nullptr) return;
    xi->byte_order = LSBFirst;
    XPutImage(m_loop.dpy, id, m_loop.gc, xi.get(), clip.left - at.x, clip.top - at.y, clip.left,
              clip.top, static_cast<unsigned>(clip.Width()), static_cast<unsigned>(clip.Height()));
  } else {
    // Other true-colour layouts (16-bit): convert the visible part.
    XImagePtr xi(XCreateImage(m_loop.dpy, m_loop.visual, static_cast<unsigned>(m_loop.depth),
                              ZPixmap, 0, nullptr, static_cast<unsigned>(clip.Width()),
                              static_cast<unsigned>(clip.Height()), 32, 0));
    if (xi == nullptr) return;
    xi->data = static_cast<char*>(
        std::malloc(static_cast<size_t>(xi->bytes_per_line) * static_cast<size_t>(xi->height)));
    if (xi->data == nullptr) return;
    for (int32_t y = 0; y < clip.Height(); ++y) {
      for (int32_t x = 0; x < clip.Width(); ++x) {
        const uint8_t* p = image.At(clip.left - at.x + x, clip.top - at.y + y);
        XPutPixel(xi.get(), x, y,
                  m_loop.Pixel(0xFF000000u | Argb{p[2]} << 16 | Argb{p[1]} << 8 | p[0]));
      }
    }
    XPutImage(m_loop.dpy, id, m_loop.gc, xi.get(), 0, 0, clip.left, clip.top,
              static_cast<unsigned>(clip.Width()), static_cast<unsigned>(clip.Height()));
  }
}

void X11Window::SetPointer(ui::Pointer shape) {
  if (id == 0) return;
  Cursor c = shape == ui::Pointer::kCustom ? CustomCursor() : 0;
  if (c == 0)
    c = m_loop.StandardCursor(shape == ui::Pointer::kCustom ? ui::Pointer::kArrow : shape);
  XDefineCursor(m_loop.dpy, id, c);
  if (m_loop.captured == this) XChangeActivePointerGrab(m_loop.dpy, kGrabMask, c, CurrentTime);
}

void X11Window::SetCustomPointer(const Image& image, Point hotSpot) {
  if (id == 0 || image.IsEmpty()) return;
  XcursorImage* xc = XcursorImageCreate(image.width, image.height);
  if (xc == nullptr) return;
  xc->xhot = static_cast<XcursorDim>(std::clamp(hotSpot.x, 0, image.width - 1));
  xc->yhot = static_cast<XcursorDim>(std::clamp(hotSpot.y, 0, image.height - 1));
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint8_t* p = image.At(x, y);
      const unsigned a = p[3];
      // Xcursor wants premultiplied ARGB.
      xc->pixels[y * image.width + x] =
          a << 24 | (p[2] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[0] * a / 255);
    }
  }
  const Cursor c = XcursorImageLoadCursor(m_loop.dpy, xc);
  XcursorImageDestroy(xc);
  if (m_customCursor != 0) XFreeCursor(m_loop.dpy, m_customCursor);
  m_customCursor = c;
}

void X11Window::CaptureMouse() {
  if (id == 0) return;
  if (m_loop.captured != nullptr && m_loop.captured != this) m_loop.captured->ReleaseMouse();
  XGrabPointer(m_loop.dpy, id, False, kGrabMask, GrabModeAsync, GrabModeAsync, None, None,
               CurrentTime);
  m_loop.captured = this;
}

void X11Window::ReleaseMouse() {
  if (m_loop.captured != this) return;
  XUngrabPointer(m_loop.dpy, CurrentTime);
  XFlush(m_loop.dpy);
  m_loop.captured = nullptr;
}

Point X11Window::ScreenToClient(Point p) const {
  if (id == 0) return p;
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(m_loop.dpy, m_loop.root, id, p.x, p.y, &x, &y, &child);
  return {x, y};
}

// --- backend ---

class X11UiBackend : public ui::Backend {
 public:
  explicit X11UiBackend(TextEngine* text) : m_text(text) {}

  std::unique_ptr<ui::Window> CreateTopLevel(const ui::WindowSpec& params,
                                             ui::WindowHandler* handler) override {
    return std::make_unique<X11Window>(X11Connection::Current(), nullptr, params, handler);
  }

  std::unique_ptr<ui::Window> CreateChild(ui::Window& parent, const Rect& bounds,
                                          std::string_view text,
                                          ui::WindowHandler* handler) override {
    ui::WindowSpec params;
    params.bounds = bounds;
    params.title = std::string(text);
    auto& p = static_cast<X11Window&>(parent);
    return std::make_unique<X11Window>(X11Connection::Current(), &p, params, handler);
  }

  std::unique_ptr<ui::EventSource> CreateEventSource(ui::EventLoop& loop) override {
    return std::make_unique<X11Connection>(loop);
  }

  ui::Window* CapturedWindow() override { return X11Connection::Current().captured; }

  Point PointerPosition() override {
    X11Connection& loop = X11Connection::Current();
    ::Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(loop.dpy, loop.root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
  }

  void ShowMessageBox(ui::Window* owner, std::string_view text, std::string_view caption) override {
    ui::ShowDrawnMessageBox(owner, text, caption);
  }

  ui::FontMetrics GetFontMetrics(const ui::Font& font) override { return m_text->Metrics(font); }
  void PreparePresent() override {
    PresentBuffer::Prepare(g_displayName.empty() ? nullptr : g_displayName.c_str());
  }
  int TextWidth(const ui::Font& font, std::string_view utf8) override {
    return m_text->Width(font, utf8);
  }
  void DrawTextLine(Image& target, const Rect& clip, Point origin, std::string_view utf8,
                    const ui::Font& font, Argb colour) override {
    m_text->Draw(target, clip, origin, utf8, font, colour);
  }

 private:
  TextEngine* m_text;
};

}  // namespace

std::unique_ptr<ui::Backend> CreateUiBackend(TextEngine* text) {
  if (const char* name = std::getenv("DISPLAY")) g_displayName = name;
  return std::make_unique<X11UiBackend>(text);
}

}  // namespace platform::x11
