// What the Wayland tests do to the compositor, as one small client:
//   wl_tool grab X Y W H FILE.png   the screencopy source's picture of a block
//                                   (logical coordinates) as a PNG file
//   wl_tool pointer W H STEP...     a virtual pointer on a layout of W x H
//                                   logical pixels; STEP is "move X Y",
//                                   "press N", "release N", "click N" (N the
//                                   button: 1 left, 2 middle, 3 right) or
//                                   "wait MS", or last "stay": the device
//                                   stays plugged in until the compositor
//                                   ends
// Without a pointer device a headless seat has no pointer at all; this one
// gives it one. A desktop keeps its mouse: sway 1.7 was seen to crash when a
// virtual pointer went away just after moving onto an XWayland window, so
// the tests plug one in for the desktop's life ("stay").
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/wayland/wayland_backend.h"
#include "virtual-pointer-client-protocol.h"

namespace {

int Usage() {
  std::fputs("usage: wl_tool grab X Y W H FILE.png | pointer W H [move X Y|press N|release N|click N|wait MS]... [stay]\n",
             stderr);
  return 2;
}

int Grab(char** argv) {
  std::string error;
  auto source = platform::wayland::OpenScreencopySource(error);
  if (source == nullptr) {
    std::fprintf(stderr, "wl_tool: %s\n", error.c_str());
    return 1;
  }
  const int x = std::atoi(argv[0]), y = std::atoi(argv[1]);
  const platform::Rect r{x, y, x + std::atoi(argv[2]), y + std::atoi(argv[3])};
  platform::Image image;
  std::vector<uint8_t> png;
  if (!source->Grab(r, image, error) || !platform::EncodePng(image, png, error)) {
    std::fprintf(stderr, "wl_tool: %s\n", error.c_str());
    return 1;
  }
  std::ofstream(argv[4], std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
  return 0;
}

struct Globals {
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr) {
    g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

uint32_t Now() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

int Pointer(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fputs("wl_tool: no Wayland compositor\n", stderr);
    return 1;
  }
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &g);
  wl_display_roundtrip(display);
  if (g.manager == nullptr) {
    std::fputs("wl_tool: the compositor offers no virtual pointer\n", stderr);
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
  const uint32_t width = static_cast<uint32_t>(std::atoi(argv[0]));
  const uint32_t height = static_cast<uint32_t>(std::atoi(argv[1]));
  auto button = [&](const char* n, bool down) {
    static constexpr uint32_t kButtons[] = {BTN_LEFT, BTN_MIDDLE, BTN_RIGHT};
    const int i = std::atoi(n) - 1;
    if (i < 0 || i > 2) return false;
    zwlr_virtual_pointer_v1_button(pointer, Now(), kButtons[i],
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED
                                        : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    return true;
  };
  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    bool ok = i + 1 < argc;
    if (step == "move" && i + 2 < argc) {
      zwlr_virtual_pointer_v1_motion_absolute(pointer, Now(), static_cast<uint32_t>(std::atoi(argv[i + 1])),
                                              static_cast<uint32_t>(std::atoi(argv[i + 2])), width, height);
      zwlr_virtual_pointer_v1_frame(pointer);
      i += 2;
    } else if (ok && (step == "press" || step == "release")) {
      ok = button(argv[++i], step == "press");
    } else if (ok && step == "click") {
      ok = button(argv[i + 1], true);
      wl_display_roundtrip(display);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ok = ok && button(argv[++i], false);
    } else if (step == "stay" && i + 1 == argc) {
      while (wl_display_dispatch(display) >= 0) {
      }
      return 0;
    } else if (ok && step == "wait") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[++i])));
    } else {
      ok = false;
    }
    if (!ok) return Usage();
    if (wl_display_roundtrip(display) < 0) {
      std::fputs("wl_tool: the compositor closed the connection\n", stderr);
      return 1;
    }
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwlr_virtual_pointer_manager_v1_destroy(g.manager);
  if (g.seat != nullptr) wl_seat_destroy(g.seat);
  wl_registry_destroy(registry);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "grab") == 0) return Grab(argv + 2);
  if (argc >= 4 && std::strcmp(argv[1], "pointer") == 0) return Pointer(argc - 2, argv + 2);
  return Usage();
}
