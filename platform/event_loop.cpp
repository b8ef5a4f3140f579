#include "platform/event_loop.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace ui {

namespace {

Window& TopLevelOf(Window& window) {
  Window* w = &window;
  while (w->Parent() != nullptr) w = w->Parent();
  return *w;
}

bool IsPress(EventType type) {
  return type == EventType::kLeftDown || type == EventType::kRightDown ||
         type == EventType::kLeftDoubleClick;
}

}  // namespace

void EventSource::Deliver(const Event& event) { DispatchToHandler(event); }

void DispatchToHandler(const Event& event) {
  if (event.window == nullptr) return;
  Window& w = event.type == EventType::kKeyDown ? TopLevelOf(*event.window) : *event.window;
  WindowHandler* h = w.Handler();
  if (h == nullptr) {
    if (event.type == EventType::kClose) EndModal(w, kResultCancel);
    return;
  }
  switch (event.type) {
    case EventType::kPaint: h->OnPaint(w); break;
    case EventType::kEraseBackground: h->OnEraseBackground(w); break;
    case EventType::kMouseMove: h->OnMouseMove(w, event.point); break;
    case EventType::kLeftDown: h->OnLeftDown(w, event.point); break;
    case EventType::kLeftUp: h->OnLeftUp(w, event.point); break;
    case EventType::kLeftDoubleClick: h->OnLeftDoubleClick(w, event.point); break;
    case EventType::kRightDown: h->OnRightDown(w, event.point); break;
    case EventType::kRightUp: h->OnRightUp(w, event.point); break;
    case EventType::kKeyDown: h->OnKeyDown(w, event.key); break;
    case EventType::kClose: h->OnClose(w); break;
    case EventType::kSetCursor: EventLoop::Current().SetPointerFor(w, kHitClient); break;
    case EventType::kOther: break;
  }
}

namespace {

// Each thread's loop, held by a plain pointer. A thread_local object with a
// destructor is not safe everywhere we build: MinGW's emulated TLS frees a
// thread's thread_local storage before it runs those objects' destructors,
// so the loop would be destroyed in freed memory at every thread's end
// (seen as a call through a heap address when the overlay thread ended).
// A thread that ends before the program ends its loop itself (EndCurrent,
// through ui::ThreadLoopScope); the others live as long as the program, on
// a list that keeps them reachable.
thread_local EventLoop* t_loop = nullptr;

std::mutex g_loopsMtx;
std::vector<EventLoop*>& Loops() {
  static auto* loops = new std::vector<EventLoop*>;  // never destroyed: threads may outlive it
  return *loops;
}

}  // namespace

void EventLoop::EndCurrent() {
  EventLoop* loop = t_loop;
  if (loop == nullptr) return;
  t_loop = nullptr;
  {
    std::lock_guard lock(g_loopsMtx);
    std::erase(Loops(), loop);
  }
  delete loop;
}

EventLoop& EventLoop::Current() {
  if (t_loop == nullptr) {
    auto made = std::make_unique<EventLoop>();
    {
      std::lock_guard lock(g_loopsMtx);
      Loops().push_back(made.get());
    }
    t_loop = made.release();
  }
  EventLoop& loop = *t_loop;
  const uint64_t generation = InstalledBackendGeneration();
  if (loop.m_source == nullptr || loop.m_generation != generation) {
    // A loop outlives the backend it served only in tests, which install a
    // fresh fake for each case: nothing of the old one carries over.
    loop.m_source.reset();
    loop.m_modal.clear();
    loop.m_quit = false;
    loop.m_generation = generation;
    loop.m_source = GetBackend().CreateEventSource(loop);
  }
  return loop;
}

int EventLoop::RunModal(Window& window) {
  ModalFrame frame{&window};
  m_modal.push_back(&frame);
  window.Show(true);
  if (m_source->OnScreen(window)) m_source->Focus(window);
  while (!frame.ended) {
    Event e;
    if (!Step(e, true)) {
      // A quit ends the innermost run only; a fake script that ran out ends it too.
      m_quit = false;
      frame.result = kResultCancel;
      break;
    }
  }
  std::erase(m_modal, &frame);
  if (frame.window != nullptr) window.Show(false);
  return frame.result;
}

void EventLoop::EndModal(Window& window, int result) {
  for (ModalFrame* f : m_modal) {
    if (f->window == &window && !f->ended) {
      f->ended = true;
      f->result = result;
    }
  }
  m_source->ModalEnded(window, result);
}

void EventLoop::PumpMessages() {
  Event e;
  while (Step(e, false)) {
  }
}

bool EventLoop::NextEvent(Event& event) { return Step(event, true); }

bool EventLoop::Step(Event& event, bool wait) {
  if (m_quit) return false;
  event = {};
  switch (m_source->Take(event, wait)) {
    case EventSource::Taken::kEvent: Route(event); return true;
    case EventSource::Taken::kHandled: return true;
    case EventSource::Taken::kNone: return false;
    case EventSource::Taken::kQuit: m_quit = true; return false;
  }
  return false;
}

void EventLoop::Route(Event& event) {
  if (event.window == nullptr) {
    m_source->Deliver(event);
    return;
  }
  // Keys belong to the top-level window of the focused area.
  if (event.type == EventType::kKeyDown) event.window = &TopLevelOf(*event.window);
  Window& w = *event.window;
  // A window holding the mouse capture takes its events whatever runs modally.
  if (!Blocked(w) || GetBackend().CapturedWindow() == &w) {
    m_source->Deliver(event);
    return;
  }
  Window* box = ModalBox();
  if (event.type == EventType::kKeyDown && box != nullptr) {
    // Keys typed at a blocked window belong to the modal box.
    event.window = box;
    DispatchToHandler(event);
    return;
  }
  if (IsPress(event.type) && box != nullptr) m_source->Focus(*box);
  event.type = EventType::kOther;  // a modal run elsewhere holds the input
}

Window* EventLoop::ModalBox() const {
  if (m_modal.empty() || m_modal.back()->window == nullptr) return nullptr;
  Window* box = m_modal.back()->window;
  return m_source->OnScreen(*box) ? box : nullptr;
}

bool EventLoop::Blocked(Window& window) const {
  if (m_modal.empty()) return false;
  const Window* allowed = m_modal.back()->window;
  for (Window* top = &TopLevelOf(window); top != nullptr; top = top->Owner()) {
    if (top == allowed) return false;
  }
  return true;
}

void EventLoop::SetPointerFor(Window& under, int hitTest) {
  if (GetBackend().CapturedWindow() != nullptr) return;
  if (Blocked(under)) {
    under.SetPointer(Pointer::kArrow);
    return;
  }
  Window& top = TopLevelOf(under);
  bool handled = top.Handler() != nullptr && top.Handler()->OnSetCursor(top, under, hitTest);
  if (!handled && &under != &top && under.Handler() != nullptr) {
    handled = under.Handler()->OnSetCursor(under, under, hitTest);
  }
  if (!handled) under.SetPointer(Pointer::kArrow);
}

void EventLoop::FocusArrived(Window& window) {
  if (!Blocked(window)) return;
  Window* box = ModalBox();
  if (box == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - m_handBacksSince >= std::chrono::seconds(1)) {
    m_handBacksSince = now;
    m_handBacks = 0;
  }
  if (++m_handBacks > kFocusHandBacksPerSecond) return;
  m_source->Focus(*box);
}

void EventLoop::Forget(Window& window) {
  for (ModalFrame* f : m_modal) {
    if (f->window == &window) {
      f->window = nullptr;
      f->ended = true;
    }
  }
}

}  // namespace ui
