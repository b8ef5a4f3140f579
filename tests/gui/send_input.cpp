// Input a GUI test cannot make with xdotool, sent to one window:
//   send_input WINDOW press X Y | move X Y | release X Y ...
//       left-button events at client (X, Y), all in one batch, so the program
//       finds them queued together (xdotool lets it read each one first)
//   send_input WINDOW ping TIMEOUT_MS
//       the desktop's ping; exit code 0 when the window's loop answered in time
//   send_input root picture FILE.ppm
//       makes the binary PPM the desktop's background, announced as desktop
//       tools do (_XROOTPMAP_ID), so a compositing manager paints it too
#include <X11/Xlib.h>
#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include <cstdlib>
#include <cstring>

namespace {

// Returns 2, so a script can tell a malformed command line from the 1 that stands for no display,
// an unreadable picture or an unanswered ping.
int Usage(const char* self) {
  std::fprintf(stderr, "usage: %s WINDOW press|move|release X Y ... | WINDOW ping TIMEOUT_MS\n",
               self);
  return 2;
}

// Builds one synthetic button or motion event in window coordinates and queues it. Nothing is
// flushed here: Xlib buffers the request, and main's single XSync after its loop sends the whole
// batch together.
void SendMouse(Display* d, Window w, int type, int x, int y) {
  XEvent ev{};
  Window root = DefaultRootWindow(d), child = 0;
  int rx = 0, ry = 0;
  // The event carries both window and root coordinates, and the root pair depends on where the
  // window now stands, so the server has to translate it.
  XTranslateCoordinates(d, w, root, x, y, &rx, &ry, &child);
  if (type == MotionNotify) {
    ev.xmotion = {};
    ev.xmotion.type = MotionNotify;
    ev.xmotion.window = w;
    ev.xmotion.root = root;
    ev.xmotion.x = x;
    ev.xmotion.y = y;
    ev.xmotion.x_root = rx;
    ev.xmotion.y_root = ry;
    // The state says button 1 is held, so the program takes the motion as part of a drag.
    ev.xmotion.state = Button1Mask;
    ev.xmotion.same_screen = True;
    XSendEvent(d, w, False, PointerMotionMask, &ev);
  } else {
    ev.xbutton = {};
    ev.xbutton.type = type;
    ev.xbutton.window = w;
    ev.xbutton.root = root;
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.x_root = rx;
    ev.xbutton.y_root = ry;
    ev.xbutton.button = Button1;
    // X reports the button state as it was just before the event: still up for a press, already
    // down for a release.
    ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    ev.xbutton.same_screen = True;
    XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
  }
}

// Sends the window manager's liveness message and waits for the client to return it. Gives 0 for a
// matching reply and 1 once the time is up.
int Ping(Display* d, Window w, int timeoutMs) {
  const Window root = DefaultRootWindow(d);
  // A client answers a ping by sending the message back to the root window, so this must be
  // selected before the ping goes out, or a quick reply would be missed.
  XSelectInput(d, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  // Kept to 31 bits because format 32 data travels as 32 bits while a long may be wider; a
  // positive value in that range comes back equal to what was sent.
  const long stamp =
      static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7FFFFFFF);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(ping);
  ev.xclient.data.l[1] = stamp;
  ev.xclient.data.l[2] = static_cast<long>(w);
  // With an empty event mask the server delivers to the client that created the window, whatever
  // events it has selected.
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Empties Xlib's own queue before poll, which sees only the socket and would sleep on events
    // already read. Other substructure events from the root arrive here too and are dropped.
    while (XPending(d) > 0) {
      XEvent got;
      XNextEvent(d, &got);
      if (got.type == ClientMessage && got.xclient.message_type == protocols &&
          static_cast<Atom>(got.xclient.data.l[0]) == ping && got.xclient.data.l[1] == stamp) {
        return 0;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Checked after the queue is drained, so a reply that has already arrived counts even when the
    // deadline has just passed.
    if (left.count() <= 0) return 1;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

int RootPicture(Display* d, const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  if (!in || magic != "P6" || w <= 0 || h <= 0 || maxval != 255) {
    std::fprintf(stderr, "%s: not a binary 8-bit PPM\n", path);
    return 1;
  }
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const Pixmap pixmap = XCreatePixmap(d, root, w, h, DefaultDepth(d, screen));
  XImage* image = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                               nullptr, w, h, 32, 0);
  image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      XPutPixel(
          image, x, y,
          static_cast<unsigned long>(p[0]) << 16 | static_cast<unsigned long>(p[1]) << 8 | p[2]);
    }
  }
  XPutImage(d, pixmap, DefaultGC(d, screen), image, 0, 0, 0, 0, w, h);
  XDestroyImage(image);
  XSetWindowBackgroundPixmap(d, root, pixmap);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    const Atom atom = XInternAtom(d, name, False);
    XChangeProperty(d, root, atom, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pixmap), 1);
  }
  // Cleared with exposures, after the properties: a compositing manager
  // repaints what is exposed from the background they name. Without them
  // xcompmgr on busy cores kept every other new background off the screen
  // (the property changes alone did not always make it repaint).
  XClearArea(d, root, 0, 0, 0, 0, True);
  // The pixmap outlives this connection.
  XSetCloseDownMode(d, RetainPermanent);
  XSync(d, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage(argv[0]);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  if (std::strcmp(argv[1], "root") == 0) {
    const int rc = argc == 4 && std::strcmp(argv[2], "picture") == 0 ? RootPicture(d, argv[3])
                                                                     : Usage(argv[0]);
    XCloseDisplay(d);
    return rc;
  }
  // Base 0 accepts the id in decimal or, with a 0x prefix, in hexadecimal.
  const Window w = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  int rc = 0;
  if (std::strcmp(argv[2], "ping") == 0) {
    if (argc != 4) return Usage(argv[0]);
    rc = Ping(d, w, std::atoi(argv[3]));
  } else {
    // Takes the arguments in threes, an action and its two coordinates.
    for (int i = 2; i + 2 < argc; i += 3) {
      const int x = std::atoi(argv[i + 1]);
      const int y = std::atoi(argv[i + 2]);
      if (std::strcmp(argv[i], "press") == 0) {
        SendMouse(d, w, ButtonPress, x, y);
      } else if (std::strcmp(argv[i], "move") == 0) {
        SendMouse(d, w, MotionNotify, x, y);
      } else if (std::strcmp(argv[i], "release") == 0) {
        SendMouse(d, w, ButtonRelease, x, y);
      } else {
        return Usage(argv[0]);
      }
    }
    XSync(d, False);
  }
  XCloseDisplay(d);
  return rc;
}
