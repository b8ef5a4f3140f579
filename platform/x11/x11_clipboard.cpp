// The CLIPBOARD selection on X11. The newest capture is served as
// `image/png` (with TARGETS and TIMESTAMP) from a thread and a connection of
// its own, so it stays there for other programs while the overlay and the
// main dialog come and go, for as long as the program runs. A picture
// larger than one request goes in pieces (the INCR protocol). At the end a
// clipboard manager, where the desktop runs one, is asked to keep a copy.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/x11/x11_internal.h"

namespace platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// Largest piece of a transfer; a picture above it goes through INCR. Kept
// well under the server's request limit, as other toolkits do.
constexpr size_t kMaxPiece = 256 * 1024;
// A requestor that takes no piece for this long has gone away.
constexpr auto kStalledTransfer = std::chrono::seconds(10);
// How long an offer waits for the serving thread, and the end for a
// clipboard manager's copy.
constexpr auto kOfferWait = std::chrono::seconds(5);
constexpr auto kManagerWait = std::chrono::seconds(2);

// One picture being sent in pieces to one requestor's property.
struct Transfer {
  Window requestor = 0;
  Atom property = 0;
  Bytes data;
  size_t sent = 0;
  Clock::time_point last;
};

class X11ClipboardOwner : public ClipboardOwner {
 public:
  X11ClipboardOwner(DisplayPtr display, int wakeFd)
      : m_display(std::move(display)), m_wakeFd(wakeFd) {
    Display* d = m_display.get();
    const char* names[] = {
        "CLIPBOARD",          "TARGETS",           "TIMESTAMP",    "image/png", "INCR",
        "_LORIMET_CLIPBOARD", "CLIPBOARD_MANAGER", "SAVE_TARGETS", "MULTIPLE",  "_LORIMET_SAVE",
        "_NET_ACTIVE_WINDOW", "_NET_WM_PID"};
    Atom atoms[12] = {};
    XInternAtoms(d, const_cast<char**>(names), 12, False, atoms);
    m_clipboard = atoms[0];
    m_targets = atoms[1];
    m_timestamp = atoms[2];
    m_png = atoms[3];
    m_incr = atoms[4];
    m_ourProperty = atoms[5];
    m_manager = atoms[6];
    m_saveTargets = atoms[7];
    m_multiple = atoms[8];
    m_saveProperty = atoms[9];
    m_activeWindow = atoms[10];
    m_netWmPid = atoms[11];
    XSetWindowAttributes a{};
    a.event_mask = PropertyChangeMask;
    m_window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                             CopyFromParent, CWEventMask, &a);
    SetClientIdentity(d, m_window);
    // The desktop's active window, for the hand-on below.
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
    const size_t request = static_cast<size_t>(XMaxRequestSize(d)) * 4;
    m_piece = std::min(kMaxPiece, request > 1024 ? request - 512 : request / 2);
    XFlush(d);
    m_thread = std::thread([this] { Serve(); });
  }

  ~X11ClipboardOwner() override {
    {
      std::lock_guard lock(m_mtx);
      m_quit = true;
    }
    Wake();
    m_thread.join();
    XDestroyWindow(m_display.get(), m_window);
    XSync(m_display.get(), False);
    close(m_wakeFd);
  }

  bool Offer(const std::vector<uint8_t>& png, std::string& error) override {
    auto bytes = std::make_shared<const std::vector<uint8_t>>(png);
    std::unique_lock lock(m_mtx);
    const uint64_t number = ++m_offerNumber;
    m_offered = std::move(bytes);  // an offer not yet taken gives way to the newer
    Wake();
    if (!m_cv.wait_for(lock, kOfferWait, [&] { return m_answeredNumber >= number; })) {
      error = "the X server did not answer in time";
      return false;
    }
    if (m_answeredNumber > number) {
      error = "a newer picture took its place";
      return false;
    }
    error = m_answer;
    return error.empty();
  }

 private:
  void Wake() {
    const uint64_t one = 1;
    if (write(m_wakeFd, &one, sizeof one) < 0) return;  // already readable
  }

  // The thread's loop: events of its connection, offers, stalled transfers.
  void Serve() {
    Display* d = m_display.get();
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;) {
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        Handle(ev);
      }
      Bytes offered;
      uint64_t number = 0;
      {
        std::lock_guard lock(m_mtx);
        if (m_quit) break;
        offered = std::move(m_offered);
        m_offered.reset();
        number = m_offerNumber;
      }
      if (offered != nullptr) {
        std::string answer = TakeOwnership(std::move(offered));
        std::lock_guard lock(m_mtx);
        m_answer = std::move(answer);
        m_answeredNumber = number;
        m_cv.notify_all();
      }
      DropStalledTransfers();
      XFlush(d);
      if (XPending(d) > 0) continue;
      poll(fds, 2, m_transfers.empty() ? -1 : 1000);
      uint64_t count;
      if (read(m_wakeFd, &count, sizeof count) < 0) {
        // nothing was written: an X event woke us
      }
    }
    HandToManager();
  }

  // A server time for the ownership: the time of a change to our own
  // property (ICCCM asks for a real time, not CurrentTime).
  Time ServerTime() {
    Display* d = m_display.get();
    XChangeProperty(d, m_window, m_ourProperty, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent ev;
    struct Match {
      Window window;
      Atom atom;
    } match{m_window, m_ourProperty};
    XIfEvent(
        d, &ev,
        [](Display*, XEvent* e, XPointer arg) -> Bool {
          const auto* m = reinterpret_cast<const Match*>(arg);
          return e->type == PropertyNotify && e->xproperty.window == m->window &&
                 e->xproperty.atom == m->atom;
        },
        reinterpret_cast<XPointer>(&match));
    return ev.xproperty.time;
  }

  std::string TakeOwnership(Bytes png) {
    Display* d = m_display.get();
    const Time time = ServerTime();
    XSetSelectionOwner(d, m_clipboard, m_window, time);
    if (XGetSelectionOwner(d, m_clipboard) != m_window) {
      return "another program keeps the clipboard";
    }
    m_data = std::move(png);
    m_since = time;
    m_takeAgain = true;
    if (DebugEnabled()) std::fprintf(stderr, "clipboard: image/png of %zu bytes\n", m_data->size());
    return {};
  }

  void Handle(const XEvent& ev) {
    switch (ev.type) {
      case SelectionRequest: Answer(ev.xselectionrequest); break;
      case SelectionClear:
        // Another program took the clipboard: what we had goes (a transfer
        // under way keeps its own copy).
        if (ev.xselectionclear.selection == m_clipboard && ev.xselectionclear.time >= m_since) {
          m_data.reset();
        }
        break;
      case PropertyNotify:
        if (ev.xproperty.window == DefaultRootWindow(m_display.get())) {
          if (ev.xproperty.atom == m_activeWindow) OnActiveWindow();
        } else if (ev.xproperty.state == PropertyDelete && ev.xproperty.window != m_window) {
          NextPiece(ev.xproperty.window, ev.xproperty.atom);
        }
        break;
      case DestroyNotify:
        std::erase_if(m_transfers,
                      [&](const Transfer& t) { return t.requestor == ev.xdestroywindow.window; });
        break;
      case SelectionNotify:
        if (ev.xselection.selection == m_manager) m_managerDone = true;
        break;
      default: break;
    }
  }

  // A desktop that hands the X selection on to its other clients (XWayland
  // under a wlroots compositor) does so only for an owner that takes it
  // while an X window is focused, and the overlay that a capture comes
  // from holds no such focus. So once one of our windows is active again
  // after an offer, the selection is taken anew (same picture, same time
  // for the requests); elsewhere that changes nothing.
  void OnActiveWindow() {
    if (m_data == nullptr || !m_takeAgain) return;
    Display* d = m_display.get();
    const Window active = static_cast<Window>(CardinalOf(DefaultRootWindow(d), m_activeWindow));
    if (active == None || CardinalOf(active, m_netWmPid) != static_cast<unsigned long>(getpid())) {
      return;
    }
    m_takeAgain = false;
    XSetSelectionOwner(d, m_clipboard, m_window, ServerTime());
  }

  // The first 32-bit item of a window's property; 0 when it has none.
  unsigned long CardinalOf(Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    ErrorTrap trap(m_display.get());  // the window may be gone already
    const int status = XGetWindowProperty(m_display.get(), window, property, 0, 1, False,
                                          AnyPropertyType, &type, &format, &count, &after, &raw);
    std::unique_ptr<unsigned char, XFreeDeleter> owned(raw);
    if (!trap.Sync() || status != Success || raw == nullptr || format != 32 || count < 1) return 0;
    return *reinterpret_cast<unsigned long*>(raw);
  }

  // Serves one conversion of `target` into `property`; false when refused.
  bool Convert(Window requestor, Atom target, Atom property) {
    Display* d = m_display.get();
    if (target == m_targets) {
      Atom list[] = {m_targets, m_timestamp, m_png, m_saveTargets};
      XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list), 4);
      return true;
    }
    if (target == m_timestamp) {
      long time = static_cast<long>(m_since);
      XChangeProperty(d, requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&time), 1);
      return true;
    }
    if (target == m_saveTargets) {
      // A clipboard manager's acknowledgement; nothing to send.
      XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace, nullptr, 0);
      return true;
    }
    if (target != m_png) return false;
    if (m_data->size() <= m_piece) {
      XChangeProperty(d, requestor, property, m_png, 8, PropModeReplace, m_data->data(),
                      static_cast<int>(m_data->size()));
      return true;
    }
    // In pieces: the property announces the size; each deletion of it by
    // the requestor asks for the next piece, an empty piece ends it.
    std::erase_if(m_transfers, [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    XSelectInput(d, requestor, PropertyChangeMask | StructureNotifyMask);
    long size = static_cast<long>(std::min<size_t>(m_data->size(), LONG_MAX));
    XChangeProperty(d, requestor, property, m_incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    m_transfers.push_back({requestor, property, m_data, 0, Clock::now()});
    if (DebugEnabled()) {
      std::fprintf(stderr, "clipboard: image/png of %zu bytes in pieces of %zu (INCR)\n",
                   m_data->size(), m_piece);
    }
    return true;
  }

  void Answer(const XSelectionRequestEvent& req) {
    Display* d = m_display.get();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    // An old client names no property: the target's name serves.
    const Atom property = req.property != None ? req.property : req.target;
    const bool ours = req.selection == m_clipboard && req.owner == m_window && m_data != nullptr &&
                      (req.time == CurrentTime || req.time >= m_since);
    if (ours && req.target == m_multiple && req.property != None) {
      ConvertMultiple(req.requestor, req.property);
      reply.property = req.property;
    } else if (ours && Convert(req.requestor, req.target, property)) {
      reply.property = property;
    }
    XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  // MULTIPLE: the property holds pairs of target and property; a pair
  // that cannot be served gets None for its property.
  void ConvertMultiple(Window requestor, Atom pairsProperty) {
    Display* d = m_display.get();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(d, requestor, pairsProperty, 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &raw) != Success ||
        raw == nullptr) {
      return;
    }
    std::unique_ptr<unsigned char, XFreeDeleter> owned(raw);
    if (format != 32) return;
    auto* pairs = reinterpret_cast<Atom*>(raw);
    for (unsigned long i = 0; i + 1 < count; i += 2) {
      if (pairs[i] == m_multiple || !Convert(requestor, pairs[i], pairs[i + 1])) {
        pairs[i + 1] = None;
      }
    }
    XChangeProperty(d, requestor, pairsProperty, type, 32, PropModeReplace, raw,
                    static_cast<int>(count));
  }

  void NextPiece(Window requestor, Atom property) {
    auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    if (it == m_transfers.end()) return;
    Display* d = m_display.get();
    const size_t n = std::min(m_piece, it->data->size() - it->sent);
    XChangeProperty(d, requestor, property, m_png, 8, PropModeReplace, it->data->data() + it->sent,
                    static_cast<int>(n));
    it->sent += n;
    it->last = Clock::now();
    if (n == 0) {
      // The empty piece went: the transfer is complete.
      m_transfers.erase(it);
      const bool more = std::any_of(m_transfers.begin(), m_transfers.end(),
                                    [&](const Transfer& t) { return t.requestor == requestor; });
      if (!more) XSelectInput(d, requestor, NoEventMask);
    }
  }

  void DropStalledTransfers() {
    const auto now = Clock::now();
    std::erase_if(m_transfers, [&](const Transfer& t) {
      if (now - t.last < kStalledTransfer) return false;
      XSelectInput(m_display.get(), t.requestor, NoEventMask);
      return true;
    });
  }

  // At the end, while we still own the clipboard: a clipboard manager asked
  // to save our targets converts them from us before we go.
  void HandToManager() {
    Display* d = m_display.get();
    if (m_data == nullptr || XGetSelectionOwner(d, m_clipboard) != m_window ||
        XGetSelectionOwner(d, m_manager) == None) {
      return;
    }
    // The targets to keep, in a property of our window the manager reads.
    XChangeProperty(d, m_window, m_saveProperty, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&m_png), 1);
    XConvertSelection(d, m_manager, m_saveTargets, m_saveProperty, m_window, CurrentTime);
    XFlush(d);
    const auto deadline = Clock::now() + kManagerWait;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    while (!m_managerDone && Clock::now() < deadline) {
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        Handle(ev);
      }
      XFlush(d);
      if (m_managerDone) break;
      poll(&fd, 1, 50);
    }
  }

  DisplayPtr m_display;
  int m_wakeFd;
  Window m_window = 0;
  Atom m_clipboard = 0, m_targets = 0, m_timestamp = 0, m_png = 0, m_incr = 0;
  Atom m_ourProperty = 0, m_manager = 0, m_saveTargets = 0, m_multiple = 0, m_saveProperty = 0;
  Atom m_activeWindow = 0, m_netWmPid = 0;
  size_t m_piece = kMaxPiece;

  // The serving thread's own.
  Bytes m_data;  // what we serve; null when another program took the clipboard
  Time m_since = 0;
  bool m_takeAgain = false;  // the selection is to be taken anew once our window is active
  std::vector<Transfer> m_transfers;
  bool m_managerDone = false;

  // Between an offer and the serving thread.
  std::mutex m_mtx;
  std::condition_variable m_cv;
  Bytes m_offered;                // the newest offer, until the thread takes it
  uint64_t m_offerNumber = 0;     // offers made
  uint64_t m_answeredNumber = 0;  // the offer m_answer is about
  std::string m_answer;
  bool m_quit = false;

  std::thread m_thread;
};

}  // namespace

std::unique_ptr<ClipboardOwner> ClipboardOwner::Open(const char* displayName, std::string& error) {
  DisplayPtr display(XOpenDisplay(displayName));
  if (display == nullptr) {
    error = "cannot open the X display for the clipboard";
    return nullptr;
  }
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    error = "no event descriptor for the clipboard's thread";
    return nullptr;
  }
  return std::make_unique<X11ClipboardOwner>(std::move(display), wake);
}

}  // namespace platform::x11
