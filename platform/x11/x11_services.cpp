// System services on Linux with an X server: the primary screen, screen
// grabs (MIT-SHM when the server offers it, XGetImage otherwise), the clock,
// the executable's path and the debugger line.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/screen_source.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_internal.h"
#if defined(LORIMET_HAVE_WAYLAND)
#include "platform/wayland/wayland_backend.h"
#endif

namespace platform::x11 {

namespace {

// Per thread, because Xlib runs the error handler inside a call of whichever thread reads the
// connection: a trap in one thread leaves alone the errors another thread meets on its own
// connection.
thread_local int t_trapError = 0;
thread_local bool t_trapActive = false;

// With a trap active on this thread the error is only recorded for ErrorTrap::Sync(); otherwise it
// is at most printed. Returning lets the program go on, where Xlib's default handler would end it.
int OnXError(Display* display, XErrorEvent* event) {
  if (t_trapActive) {
    // The first error is kept; later ones are often only its consequences.
    if (t_trapError == 0) t_trapError = event->error_code;
    return 0;
  }
  if (DebugEnabled()) {
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "lorimet: X error %s (request %d.%d)\n", text, event->request_code,
                 event->minor_code);
  }
  return 0;
}

// Xlib ends the process itself if this handler returns, and the connection is beyond use by then.
// _Exit runs no destructors or exit handlers, which could make further X calls on the dead
// connection.
[[noreturn]] int OnXIoError(Display*) {
  std::fprintf(stderr, "lorimet: the connection to the X display was lost\n");
  std::_Exit(1);
}

// A shared-memory segment attached to the server, reused while grabs fit.
class ShmSegment {
 public:
  ShmSegment() = default;
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;
  ~ShmSegment() { Release(); }

  // Makes room for `bytes`; false when the server refuses to attach.
  bool Reserve(Display* display, size_t bytes) {
    // The segment only grows. After a grab of 1920x1080 at 4 bytes a pixel (8,294,400 bytes), one
    // of 800x600 (1,920,000 bytes) uses the same memory; a larger one replaces the segment, and
    // pointers into the old one end there.
    if (m_attached && bytes <= m_capacity) return true;
    Release();
    m_display = display;
    m_info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (m_info.shmid < 0) return false;
    m_info.shmaddr = static_cast<char*>(shmat(m_info.shmid, nullptr, 0));
    // Marked for removal now: the segment goes away with its last user,
    // even if this process dies.
    shmctl(m_info.shmid, IPC_RMID, nullptr);
    // shmat reports failure as -1, not null. The removal mark is set before this check, so a
    // segment that could not be mapped is freed as well. The address goes back to null because
    // Release() unmaps whatever is not null.
    if (m_info.shmaddr == reinterpret_cast<char*>(-1)) {
      m_info.shmaddr = nullptr;
      return false;
    }
    m_info.readOnly = False;
    // A refused attach arrives as an X error some time after the request, so only the trap's round
    // trip tells whether the server really has the segment.
    ErrorTrap trap(display);
    XShmAttach(display, &m_info);
    if (!trap.Sync()) {
      shmdt(m_info.shmaddr);
      m_info.shmaddr = nullptr;
      return false;
    }
    m_attached = true;
    m_capacity = bytes;
    return true;
  }

  XShmSegmentInfo* info() { return &m_info; }

 private:
  // Also serves a segment that was never attached, or none at all. The sync makes the server let
  // go of its side before our mapping goes.
  void Release() {
    if (m_attached) {
      XShmDetach(m_display, &m_info);
      XSync(m_display, False);
    }
    if (m_info.shmaddr != nullptr) shmdt(m_info.shmaddr);
    m_info = {};
    m_attached = false;
    m_capacity = 0;
  }

  Display* m_display = nullptr;
  XShmSegmentInfo m_info{};
  bool m_attached = false;
  size_t m_capacity = 0;
};

class X11Services : public Services {
 public:
  // `source` null: the X server's own grab.
  X11Services(DisplayPtr display, std::unique_ptr<ScreenSource> source)
      : m_display(std::move(display)), m_source(std::move(source)) {
    int major = 0, minor = 0;
    Bool pixmaps = False;
    // This tells only that the server knows the extension. Whether it can reach our memory shows
    // at the first attach, and ShmImage() clears the flag when it cannot.
    m_useShm = XShmQueryExtension(m_display.get()) &&
               XShmQueryVersion(m_display.get(), &major, &minor, &pixmaps);
  }

  Size PrimaryScreenSize() override {
    std::lock_guard lock(m_mtx);
    const int screen = DefaultScreen(m_display.get());
    return {DisplayWidth(m_display.get(), screen), DisplayHeight(m_display.get(), screen)};
  }

  bool GrabScreen(const Rect& r, Image& out) override {
    if (r.IsEmpty()) return false;
    // Goes before the lock because GrabFromSource() takes the same mutex, which is not recursive.
    // A failure of the source is final: there is no falling back to the X server's grab.
    if (m_source != nullptr) return GrabFromSource(r, out);
    std::lock_guard lock(m_mtx);
    Display* d = m_display.get();
    // False covers both a segment that cannot be had and a single grab that failed; either way the
    // same rectangle is tried again below with a plain request.
    if (m_useShm && GrabShm(d, r, out)) return true;
    // Plain request: slower, works on every server (remote ones too).
    ErrorTrap trap(d);
    // A rectangle that reaches outside the screen is a protocol error (BadMatch); the trap turns
    // it into a false return.
    XImagePtr image(XGetImage(d, DefaultRootWindow(d), r.left, r.top,
                              static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()),
                              AllPlanes, ZPixmap));
    if (!trap.Sync() || image == nullptr) return false;
    CopyFromXImage(*image, out);
    return true;
  }

  double PixelScaleOf(const Rect& r) override {
    // m_source is set once in the constructor, so this test needs no lock; the call into the
    // source does.
    if (m_source == nullptr) return 1;
    std::lock_guard lock(m_mtx);
    return m_source->ScaleOf(r);
  }

  void PrepareScreenGrab(const Rect& r) override {
    if (r.IsEmpty() || m_source != nullptr) return;
    std::lock_guard lock(m_mtx);
    if (!m_useShm) return;
    Display* d = m_display.get();
    // This sizes the segment for `r`. A later grab that needs more bytes gets a new segment with
    // fresh pages, so the preparation helps only grabs up to this size.
    XImageHeaderPtr image = ShmImage(d, r);
    if (image == nullptr) return;
    // What makes a first grab slow: the segment's pages made and mapped
    // here, then mapped in the server, which a grab into it does (the
    // pixels are not wanted).
    FaultInPages(image->data, static_cast<size_t>(image->bytes_per_line) *
                                  static_cast<size_t>(image->height));
    // The outcome does not matter here; the trap keeps a failed trial grab from being reported as
    // a stray X error.
    ErrorTrap trap(d);
    XShmGetImage(d, DefaultRootWindow(d), image.get(), r.left, r.top, AllPlanes);
    trap.Sync();
  }

  LocalTime Now() override {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Taken from the same instant as the seconds, so the two belong together: 1,700,000,123,456 ms
    // since the epoch leaves 456.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1. The weekday
    // stands before the day of the month in this list.
    return {static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
            static_cast<uint16_t>(tm.tm_wday),        static_cast<uint16_t>(tm.tm_mday),
            static_cast<uint16_t>(tm.tm_hour),        static_cast<uint16_t>(tm.tm_min),
            static_cast<uint16_t>(tm.tm_sec),         static_cast<uint16_t>(ms)};
  }

  void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  std::string ExecutablePath() override {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and cuts a long path without saying so. A result that fills the
    // whole buffer may be cut, so it counts as a failure; the longest path accepted is 4095 bytes.
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
    path.resize(static_cast<size_t>(n));
    return path;
  }

  std::vector<std::string> PicturesFolders() override {
    // The order is the preference: the configured folder comes first, then Pictures under the home
    // directory. Without HOME and XDG_PICTURES_DIR the list is empty.
    std::vector<std::string> folders;
    auto add = [&folders](std::string path) {
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      // Relative and empty paths are dropped. Trailing slashes went first, so "/home/u/Pictures/"
      // and "/home/u/Pictures" count as one folder, and the earlier entry keeps its place.
      if (path.empty() || path.front() != '/') return;
      for (const std::string& f : folders) {
        if (f == path) return;
      }
      folders.push_back(std::move(path));
    };
    const char* home = std::getenv("HOME");
    const std::string homeDir = home != nullptr ? home : "";
    // When the variable is set, the user-dirs file is not read at all, even if add() refuses the
    // value.
    if (const char* env = std::getenv("XDG_PICTURES_DIR"); env != nullptr && *env != '\0') {
      add(env);
    } else if (!homeDir.empty()) {
      const char* config = std::getenv("XDG_CONFIG_HOME");
      const std::string dirsFile =
          (config != nullptr && config[0] == '/' ? std::string(config) : homeDir + "/.config") +
          "/user-dirs.dirs";
      if (std::FILE* f = std::fopen(dirsFile.c_str(), "rb")) {
        std::string text;
        char chunk[4096];
        // Stops at 1 MiB (256 full chunks), so an absurdly large file cannot fill the memory; what
        // lies beyond is ignored.
        for (size_t n;
             (n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < (1u << 20);) {
          text.append(chunk, n);
        }
        std::fclose(f);
        add(PicturesFolderFromUserDirs(text, homeDir));
      }
    }
    if (!homeDir.empty()) add(homeDir + "/Pictures");
    return folders;
  }

  void DebugOutput(std::string_view line) override {
    if (!DebugEnabled()) return;
    std::string text(line);
    if (text.empty() || text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), stderr);
  }

  // X desktops keep no such setting.
  int32_t SelectionHandleSize() override { return 4; }

  std::string ScreenSourceName() override {
    return m_source != nullptr ? std::string(m_source->Name()) : "x11";
  }

  bool OfferClipboardImage(const Image&, const std::vector<uint8_t>& png,
                           std::string& error) override {
    // Held through the whole offer, so offers go one after another. It is a mutex apart from m_mtx
    // because an offer can wait seconds for the serving thread, and screen grabs should not wait
    // with it.
    std::lock_guard lock(m_clipboardMtx);
    // Connected at the first capture: a program that captures nothing
    // holds no connection for it.
    if (m_clipboard == nullptr) {
      m_clipboard = ClipboardOwner::Open(DisplayString(m_display.get()), error);
      // m_clipboard stays null after a failure, so the next capture tries to connect again.
      if (m_clipboard == nullptr) return false;
    }
    return m_clipboard->Offer(png, error);
  }

 private:
  bool GrabFromSource(const Rect& r, Image& out) {
    std::lock_guard lock(m_mtx);  // the overlay's and the worker's grabs share the source
    std::string error;
    if (!m_source->Grab(r, out, error)) {
      // The source's reason goes only to the debug output; the caller of GrabScreen() learns no
      // more than that it failed.
      DebugOutput(std::string("screen grab (") + std::string(m_source->Name()) + "): " + error);
      return false;
    }
    return true;
  }

  // An image of the block `r` on the segment, made large enough; null when
  // there is none.
  XImageHeaderPtr ShmImage(Display* d, const Rect& r) {
    const int screen = DefaultScreen(d);
    // Created without pixel memory, since Xlib works out bytes_per_line, which the size of the
    // segment depends on. The image keeps the pointer to the segment's info, which Reserve() fills
    // in place. The caller holds m_mtx, and the image is good only until the segment is replaced.
    XImageHeaderPtr image(
        XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)),
                        ZPixmap, nullptr, m_segment.info(), static_cast<unsigned>(r.Width()),
                        static_cast<unsigned>(r.Height())));
    if (image == nullptr) return nullptr;
    const size_t bytes =
        static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
    if (!m_segment.Reserve(d, bytes)) {
      m_useShm = false;  // the server cannot reach our memory (remote display): stop trying
      return nullptr;
    }
    image->data = m_segment.info()->shmaddr;
    return image;
  }

  bool GrabShm(Display* d, const Rect& r, Image& out) {
    XImageHeaderPtr image = ShmImage(d, r);
    if (image == nullptr) return false;
    ErrorTrap trap(d);
    const Bool ok = XShmGetImage(d, DefaultRootWindow(d), image.get(), r.left, r.top, AllPlanes);
    if (!trap.Sync() || !ok) return false;
    // Copied while m_mtx is still held, because the next grab writes over the same segment.
    CopyFromXImage(*image, out);
    return true;
  }

  std::mutex m_mtx;  // one grab at a time (the grab connection, the source)
  DisplayPtr m_display;
  std::unique_ptr<ScreenSource> m_source;
  bool m_useShm = false;
  // Declared after m_display so that it is destroyed first: detaching from the server needs the
  // connection still open.
  ShmSegment m_segment;
  std::mutex m_clipboardMtx;
  std::unique_ptr<ClipboardOwner> m_clipboard;
};

class X11Desktop : public Desktop {
 public:
  X11Desktop(std::unique_ptr<Services> services, std::unique_ptr<TextEngine> text)
      : m_services(std::move(services)),
        m_text(std::move(text)),
        m_ui(CreateUiBackend(m_text.get())) {}
  Services& services() override { return *m_services; }
  ui::Backend& ui() override { return *m_ui; }

 private:
  // The order matters: m_ui is built from m_text's pointer, so it has to come after it, and it is
  // destroyed before it.
  std::unique_ptr<Services> m_services;
  std::unique_ptr<TextEngine> m_text;
  std::unique_ptr<ui::Backend> m_ui;
};

}  // namespace

ErrorTrap::ErrorTrap(Display* display)
    : m_display(display), m_previousError(t_trapError), m_previousActive(t_trapActive) {
  XSync(m_display, False);  // errors of earlier requests are not ours
  t_trapError = 0;
  t_trapActive = true;
}

// Puts back what was saved at construction, so traps can nest. It does not wait for the server: an
// error counts for this trap only if Sync() was called after the request.
ErrorTrap::~ErrorTrap() {
  t_trapError = m_previousError;
  t_trapActive = m_previousActive;
}

// May be called more than once. The recorded error is not cleared, so after one failure it stays
// false for the life of the trap.
bool ErrorTrap::Sync() {
  XSync(m_display, False);
  return t_trapError == 0;
}

void InstallErrorHandlers() {
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXIoError);
}

// Read once at the first call; later changes of the variable have no effect. Unset, empty and "0"
// mean off, any other value on.
bool DebugEnabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("LORIMET_DEBUG");
    return v != nullptr && *v != '\0' && std::string_view(v) != "0";
  }();
  return enabled;
}

void FaultInPages(char* address, size_t bytes) {
  // Written page by page: asking the kernel to populate the range left a
  // later copy out of it as slow as on fresh pages.
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // One write is enough to bring in a page: with 4096-byte pages, 10,000 bytes take writes at 0,
  // 4096 and 8192. Without volatile the compiler could drop stores that nobody reads.
  for (size_t i = 0; i < bytes; i += page) static_cast<volatile char*>(address)[i] = 0;
}

void CopyFromXImage(const XImage& src, Image& dst) {
  // Reuses the caller's buffer when it already has the size: a sequence
  // grabs the same rectangle again and again, and fresh pages are costly.
  const size_t stride = static_cast<size_t>(src.width) * 4;
  // Our rows are packed at 4 bytes a pixel, while the source's may be padded; hence the separate
  // steps by `stride` and `bytes_per_line`.
  dst.width = src.width;
  dst.height = src.height;
  dst.stride = stride;
  dst.pixels.resize(stride * static_cast<size_t>(src.height));
  // True when the source already has our byte order (blue, green, red, padding), so that rows can
  // be copied with only the alpha filled in.
  const bool direct = src.bits_per_pixel == 32 && src.red_mask == 0xFF0000 &&
                      src.green_mask == 0xFF00 && src.blue_mask == 0xFF &&
                      src.byte_order == LSBFirst;
  for (int32_t y = 0; y < src.height; ++y) {
    uint8_t* out = dst.Row(y);
    if (direct) {
      // Two pixels a move; the padding byte may hold anything, ours is opaque.
      const char* in = src.data + static_cast<ptrdiff_t>(y) * src.bytes_per_line;
      size_t i = 0;
      // For a width of 5 the stride is 20: moves at 0 and 8 leave i at 16, and the odd last pixel
      // is copied on its own below. memcpy is used because a row need not be aligned for 8-byte
      // access.
      for (; i + 8 <= stride; i += 8) {
        uint64_t pair;
        std::memcpy(&pair, in + i, 8);
        pair |= 0xFF000000FF000000u;
        std::memcpy(out + i, &pair, 8);
      }
      if (i < stride) {
        uint32_t pixel;
        std::memcpy(&pixel, in + i, 4);
        pixel |= 0xFF000000u;
        std::memcpy(out + i, &pixel, 4);
      }
      continue;
    }
    // Any other TrueColor layout: scale each channel from its mask.
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint8_t {
      // An empty mask has no set bit, so the search for the shift below would never end.
      if (mask == 0) return 0;
      int shift = 0;
      while (((mask >> shift) & 1) == 0) ++shift;
      // Dividing by the channel's own maximum makes full intensity come out as 255 at any depth.
      // For the green mask 0x07E0 the shift is 5 and the maximum 63; pixel 0x0400 gives 32, and 32
      // * 255 / 63 is 129.
      const unsigned long max = mask >> shift;
      return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
    };
    for (int32_t x = 0; x < src.width; ++x) {
      // XGetPixel deals with the image's byte order and pixel size. It takes a non-const pointer
      // but only reads, hence the cast.
      const unsigned long pixel = XGetPixel(const_cast<XImage*>(&src), x, y);
      image::StorePixel(
          out + x * 4, image::MakeArgb(channel(pixel, src.red_mask), channel(pixel, src.green_mask),
                                       channel(pixel, src.blue_mask)));
    }
  }
}

void SetClientIdentity(Display* display, Window window) {
  char host[256] = {};
  // One byte less than the buffer, which starts zeroed, so even a name that was cut ends in a
  // null. Without a host name the process id is still set.
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    XTextProperty text{};
    char* list[] = {host};
    if (XStringListToTextProperty(list, 1, &text) != 0) {
      XSetWMClientMachine(display, window, &text);
      XFree(text.value);
    }
  }
  // Has to be a long: Xlib takes data of format 32 as an array of longs, 8 bytes each on 64-bit
  // Linux, although 32 bits go to the server. A pid_t here would be read past its end.
  const long pid = static_cast<long>(getpid());
  const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
  XChangeProperty(display, window, netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
}

std::unique_ptr<Services> CreateServices(DisplayPtr grabDisplay) {
  return std::make_unique<X11Services>(std::move(grabDisplay), nullptr);
}

namespace {

// The screen source of this session: LORIMET_CAPTURE names one
// ("x11", "screencopy", "portal"), else a Wayland session takes the
// compositor's screencopy where it is offered and the X server otherwise.
// Null with `error` empty means the X server's grab; with `error` set, the
// source asked for cannot be had.
std::unique_ptr<ScreenSource> ChooseScreenSource(Size desktop, std::string& error) {
  const char* env = std::getenv("LORIMET_CAPTURE");
  const std::string requested = env != nullptr ? env : "";
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool inWayland = wayland != nullptr && *wayland != '\0';
  // Outside Wayland, an unset or empty LORIMET_CAPTURE ends here. Naming "screencopy" or "portal"
  // goes on even when WAYLAND_DISPLAY is not set.
  if (requested == "x11" || (requested.empty() && !inWayland)) return nullptr;
  if (requested != "screencopy" && requested != "portal" && !requested.empty()) {
    error = "LORIMET_CAPTURE=" + requested + ": unknown source (x11, screencopy or portal)";
    return nullptr;
  }
  std::string why;
  std::unique_ptr<ScreenSource> source;
#if defined(LORIMET_HAVE_WAYLAND)
  // With nothing requested, screencopy is tried first and the portal only if that fails; a named
  // source is tried alone. `why` gathers the reasons of the attempts that failed.
  if (requested != "portal") source = wayland::OpenScreencopySource(why);
#if defined(LORIMET_HAVE_PORTAL)
  if (source == nullptr && requested != "screencopy") {
    std::string portalWhy;
    source = wayland::OpenPortalSource(desktop, portalWhy);
    why = why.empty() ? portalWhy : why + "; " + portalWhy;
  }
#else
  (void)desktop;
  if (requested == "portal") why = "this build has no portal source";
#endif
#else
  (void)desktop;
  why = "this build has no Wayland screen source";
#endif
  // A source the user named must not be replaced silently, so its failure becomes an error and
  // stops the start. Without a request, the X server's grab takes over and the reason shows only
  // in debug mode.
  if (source == nullptr && !requested.empty()) {
    error = "LORIMET_CAPTURE=" + requested + ": " + why;
  } else if (source == nullptr && DebugEnabled()) {
    std::fprintf(stderr, "screen source: x11 (%s)\n", why.c_str());
  }
  return source;
}

}  // namespace

std::unique_ptr<Desktop> OpenDesktop(std::string& error) {
  // XInitThreads has to come before any other Xlib call, since grabs, text and the clipboard use
  // Xlib from several threads. The static makes it run once and keeps the result for later calls.
  static const bool threadsReady = XInitThreads() != 0;
  if (!threadsReady) {
    error = "Xlib cannot be used from several threads on this system";
    return nullptr;
  }
  InstallErrorHandlers();
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    error = "no X display: DISPLAY is not set (start the tool inside a graphical session)";
    return nullptr;
  }
  DisplayPtr grab(XOpenDisplay(name));
  if (grab == nullptr) {
    error = std::string("cannot open the X display \"") + name + "\"";
    return nullptr;
  }
  const int screen = DefaultScreen(grab.get());
  const Visual* visual = DefaultVisual(grab.get(), screen);
  // CopyFromXImage() reads colours through the visual's channel masks, which works for TrueColor
  // but not for a visual with a palette.
  if (visual->c_class != TrueColor || DefaultDepth(grab.get(), screen) < 15) {
    error = "the X display has no true-colour visual (depth 16, 24 or 32 is needed)";
    return nullptr;
  }
  std::unique_ptr<TextEngine> text = TextEngine::Open(name);
  if (text == nullptr) {
    error = "cannot open the fonts of the X display";
    return nullptr;
  }
  std::unique_ptr<ScreenSource> source = ChooseScreenSource(
      {DisplayWidth(grab.get(), screen), DisplayHeight(grab.get(), screen)}, error);
  // A null source is a valid result (the X server's grab), so only the text in `error` tells a
  // failure. It must therefore be empty when OpenDesktop() is called.
  if (!error.empty()) return nullptr;
  auto services = std::make_unique<X11Services>(std::move(grab), std::move(source));
  if (DebugEnabled()) std::fprintf(stderr, "screen source: %s\n", services->ScreenSourceName().c_str());
  return std::make_unique<X11Desktop>(std::move(services), std::move(text));
}

}  // namespace platform::x11

namespace platform {

std::unique_ptr<Desktop> OpenPlatformDesktop(std::string& error) { return x11::OpenDesktop(error); }

bool WriteToUser(std::string_view utf8, bool error) {
  std::FILE* out = error ? stderr : stdout;
  // The flush brings out write errors, such as a full disk or a closed pipe, that buffering would
  // otherwise hide until after the return. Empty text succeeds if the flush does.
  return std::fwrite(utf8.data(), 1, utf8.size(), out) == utf8.size() && std::fflush(out) == 0;
}

}  // namespace platform
