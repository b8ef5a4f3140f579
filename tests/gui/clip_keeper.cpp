// A clipboard manager as desktops run one, for the GUI tests: it owns
// CLIPBOARD_MANAGER; when a program that ends asks it to save its targets
// (SAVE_TARGETS), it reads CLIPBOARD as image/png from that program (in
// pieces when the program sends it so, INCR), answers, then owns CLIPBOARD
// itself and serves the saved bytes whole. Prints "keeper: ready" once it
// owns CLIPBOARD_MANAGER and "keeper: saved N bytes" after a save; runs
// until killed.
//   clip_keeper
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <vector>

namespace {

Display* d;
Window self;
Atom clipboard, manager, saveTargets, targets, png, incr, property;

// Waits for an event of `type` on our window.
XEvent WaitFor(int type) {
  XEvent ev;
  for (;;) {
    XWindowEvent(d, self, PropertyChangeMask, &ev);
    if (ev.type == type) return ev;
  }
}

XEvent WaitForSelectionNotify() {
  XEvent ev;
  do {
    XNextEvent(d, &ev);
  } while (ev.type != SelectionNotify);
  return ev;
}

// The whole value of our property (deleted once read), and its type.
std::vector<unsigned char> TakeProperty(Atom& type) {
  std::vector<unsigned char> bytes;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, self, property, 0, 0x7FFFFFF, True, AnyPropertyType, &type, &format, &count,
                     &after, &data);
  if (data != nullptr) {
    bytes.assign(data, data + count * (format == 32 ? sizeof(long) : format / 8));
    XFree(data);
  }
  return bytes;
}

// CLIPBOARD as image/png from its owner; empty when refused.
std::vector<unsigned char> ReadPng() {
  XConvertSelection(d, clipboard, png, property, self, CurrentTime);
  const XEvent notify = WaitForSelectionNotify();
  if (notify.xselection.property == None) return {};
  Atom type = None;
  std::vector<unsigned char> whole = TakeProperty(type);
  if (type != incr) return whole;
  whole.clear();
  // The pieces come after our deletion of the announcement.
  XEvent deleted;
  do {
    deleted = WaitFor(PropertyNotify);
  } while (deleted.xproperty.atom != property || deleted.xproperty.state != PropertyDelete);
  for (;;) {
    XEvent ev = WaitFor(PropertyNotify);
    if (ev.xproperty.atom != property || ev.xproperty.state != PropertyNewValue) continue;
    const std::vector<unsigned char> piece = TakeProperty(type);
    if (piece.empty()) return whole;
    whole.insert(whole.end(), piece.begin(), piece.end());
  }
}

}  // namespace

int main() {
  d = XOpenDisplay(nullptr);
  if (d == nullptr) return 1;
  clipboard = XInternAtom(d, "CLIPBOARD", False);
  manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
  saveTargets = XInternAtom(d, "SAVE_TARGETS", False);
  targets = XInternAtom(d, "TARGETS", False);
  png = XInternAtom(d, "image/png", False);
  incr = XInternAtom(d, "INCR", False);
  property = XInternAtom(d, "_KEEPER", False);
  XSetWindowAttributes a{};
  a.event_mask = PropertyChangeMask;
  self = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                       CopyFromParent, CWEventMask, &a);
  XSetSelectionOwner(d, manager, self, CurrentTime);
  if (XGetSelectionOwner(d, manager) != self) return 1;
  std::printf("keeper: ready\n");
  std::fflush(stdout);
  std::vector<unsigned char> saved;
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type != SelectionRequest) continue;
    const XSelectionRequestEvent req = ev.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    if (req.selection == manager && req.target == saveTargets) {
      saved = ReadPng();
      if (!saved.empty()) reply.property = req.property;
      std::printf("keeper: saved %zu bytes\n", saved.size());
      std::fflush(stdout);
      XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
      if (!saved.empty()) XSetSelectionOwner(d, clipboard, self, CurrentTime);
      XFlush(d);
      continue;
    }
    if (req.selection == clipboard && !saved.empty()) {
      if (req.target == targets) {
        Atom list[] = {targets, png};
        XChangeProperty(d, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), 2);
        reply.property = req.property;
      } else if (req.target == png) {
        XChangeProperty(d, req.requestor, req.property, png, 8, PropModeReplace, saved.data(),
                        static_cast<int>(saved.size()));
        reply.property = req.property;
      }
    }
    XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
  }
}
