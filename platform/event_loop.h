// The event loop of the window layer, the same on every desktop: one per
// thread that owns windows. It keeps the stack of modal runs, decides which
// window may take an event (input to a window below the innermost modal one
// is held back, its keys go to the modal box, a press on it hands the focus
// back to the box), asks the handlers for the pointer shape, and calls the
// handlers. A backend only supplies an EventSource: it waits for the next
// native event, translates it, paints, and carries out window requests.
//
// Backends include this header; portable code outside platform/ uses the
// free functions of ui.h, which forward here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui.h"

namespace ui {

class EventLoop;

// What one backend does for the loop of one thread.
class EventSource {
 public:
  virtual ~EventSource() = default;

  enum class Taken {
    kEvent,    // input or a close request (`event` may be kOther for input we
               // have no event for): the loop routes it, and holds it back
               // from a window a modal run blocks
    kHandled,  // the backend dealt with it (a paint, bookkeeping); `event` tells what
    kNone,     // nothing came: none waiting, a quit was posted meanwhile, or
               // (only the fake) the script of events ran out
    kQuit,     // the desktop asked this thread to quit
  };
  // Takes the next native event and translates it into `event`; paints what
  // needs it when no event waits. With `wait`, blocks until something comes
  // or a quit is posted to the loop.
  virtual Taken Take(Event& event, bool wait) = 0;
  // Hands the event taken last, which the loop let through, to its window.
  // The default calls the handler; a desktop that must see the native event
  // itself first (Win32's window procedure) ends in DispatchToHandler.
  virtual void Deliver(const Event& event);
  // Paints what is waiting for it and applies titles set from other
  // threads, leaving input queued.
  virtual void PaintPending() = 0;
  // True when `window` is on the screen and can take the keyboard focus.
  virtual bool OnScreen(Window& window) { return window.IsVisible(); }
  // Raises a top-level window and gives it the keyboard focus.
  virtual void Focus(Window& window) = 0;
  // Told when EndModal names `window` (the fake records it for the tests).
  virtual void ModalEnded(Window& /*window*/, int /*result*/) {}
};

// Calls the handler of `event.window` for the event; a key goes to the
// top-level window of the area, and a close request of a window without a
// handler ends its modal run.
void DispatchToHandler(const Event& event);

class EventLoop {
 public:
  // The calling thread's loop, made with a source of the installed backend
  // (a new one when another backend was installed since).
  static EventLoop& Current();
  // Ends the calling thread's loop, if it has one: its source (and with it
  // the backend's state for this thread) goes. The thread's windows must be
  // gone by then. The next Current() makes a new loop.
  static void EndCurrent();
  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  EventSource& Source() { return *m_source; }

  int RunModal(Window& window);
  void EndModal(Window& window, int result);
  // Any thread; the owner of the loop must be woken by its backend.
  void PostQuit() { m_quit = true; }
  bool QuitPending() const { return m_quit.load(); }
  void PumpMessages();
  void PumpPaint() { m_source->PaintPending(); }
  bool NextEvent(Event& event);

  // --- for the backends ---
  // The desktop asks which pointer to show over `under`: the top-level
  // window's handler first, then the area's own, else the arrow. Not asked
  // while a window holds the mouse capture; a blocked window shows the arrow.
  void SetPointerFor(Window& under, int hitTest);
  // The desktop gave the keyboard focus to `window`: a window a modal run
  // blocks hands it back to the modal box, at most kFocusHandBacksPerSecond
  // times a second. A window manager that hands the focus back in turn (as
  // XWayland's may, to the window its compositor thinks focused) would
  // otherwise keep both sides busy without end; past the bound the focus
  // stays where the desktop put it, and the box still takes the keys.
  void FocusArrived(Window& window);
  static constexpr int kFocusHandBacksPerSecond = 4;
  // `window` is being destroyed: a modal run of it ends.
  void Forget(Window& window);
  // True when a modal run of this thread holds the input of `window`.
  bool Blocked(Window& window) const;

 private:
  struct ModalFrame {
    Window* window = nullptr;  // null once the window is destroyed
    bool ended = false;
    int result = kResultCancel;
  };

  // Takes one event and routes it; false when nothing came or a quit is pending.
  bool Step(Event& event, bool wait);
  void Route(Event& event);
  // The window of the innermost modal run, when it is on the screen.
  Window* ModalBox() const;

  std::unique_ptr<EventSource> m_source;
  uint64_t m_generation = 0;  // of the backend the source came from
  std::vector<ModalFrame*> m_modal;
  std::atomic<bool> m_quit{false};  // other threads post quits too (PostQuitToLoop)
  std::chrono::steady_clock::time_point m_handBacksSince;  // start of the second counted
  int m_handBacks = 0;  // focus hand-backs in that second
};

// Counts the calls of InstallBackend, so a thread's loop can tell that its
// source belongs to a backend no longer installed.
uint64_t InstalledBackendGeneration();

// The modal message box drawn with our own windows (text lines on white, an
// OK button on a grey strip; Enter and Escape close it as the button does),
// for desktops without a box of their own.
void ShowDrawnMessageBox(Window* owner, std::string_view text, std::string_view caption);

}  // namespace ui
