// What the Wayland tests do to the compositor, as one small client:
//   wl_tool grab X Y W H FILE.png   the screencopy source's picture of a block
//                                   (logical coordinates) as a PNG file
//   wl_tool input W H KEYMAP        a virtual pointer on a layout of W x H
//                                   logical pixels and a virtual keyboard
//                                   with the XKB keymap in the file KEYMAP,
//                                   driven by the lines of standard input:
//                                   "move X Y", "press N", "release N",
//                                   "click N" (N the button: 1 left,
//                                   2 middle, 3 right), "key NAME" (Escape,
//                                   Return) or "wait MS"
// Without input devices a headless seat has no pointer and no keyboard at
// all; these give it one each, plugged in for the desktop's life as a
// desktop keeps its mouse and keyboard: sway 1.7 was seen to crash when a
// virtual pointer went away just after moving onto an XWayland window, and
// every keyboard plugged in moves the keyboard to the focused window, away
// from the window that should have it (so a new keyboard per key tests
// nothing). After the end of its input the tool stays until the compositor
// ends.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/wayland/wayland_backend.h"
#include "virtual-keyboard-client-protocol.h"
#include "virtual-pointer-client-protocol.h"

namespace {

int Usage() {
  std::fputs("usage: wl_tool grab X Y W H FILE.png | input W H KEYMAP < STEPS\n", stderr);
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
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr) {
    g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    g->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    g->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

uint32_t Now() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Hands the keymap to the keyboard as the protocol wants it: a file
// descriptor of a NUL-terminated text.
bool SendKeymap(zwp_virtual_keyboard_v1* keyboard, const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) return false;
  const int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.c_str(), text.size() + 1) == static_cast<ssize_t>(text.size() + 1);
  if (written) {
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<uint32_t>(text.size() + 1));
  }
  close(fd);
  return written;
}

int Input(char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fputs("wl_tool: no Wayland compositor\n", stderr);
    return 1;
  }
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &g);
  wl_display_roundtrip(display);
  if (g.pointers == nullptr || g.keyboards == nullptr || g.seat == nullptr) {
    std::fputs("wl_tool: the compositor offers no virtual pointer or keyboard\n", stderr);
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);
  zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.keyboards, g.seat);
  if (!SendKeymap(keyboard, argv[2])) {
    std::fprintf(stderr, "wl_tool: cannot read the keymap %s\n", argv[2]);
    return 1;
  }
  const uint32_t width = static_cast<uint32_t>(std::atoi(argv[0]));
  const uint32_t height = static_cast<uint32_t>(std::atoi(argv[1]));
  auto button = [&](int n, bool down) {
    static constexpr uint32_t kButtons[] = {BTN_LEFT, BTN_MIDDLE, BTN_RIGHT};
    if (n < 1 || n > 3) return false;
    zwlr_virtual_pointer_v1_button(pointer, Now(), kButtons[n - 1],
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED
                                        : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    return true;
  };
  auto key = [&](const std::string& name) {
    const uint32_t code = name == "Escape" ? KEY_ESC : name == "Return" ? KEY_ENTER : 0;
    if (code == 0) return false;
    zwp_virtual_keyboard_v1_key(keyboard, Now(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    zwp_virtual_keyboard_v1_key(keyboard, Now(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
    return true;
  };
  if (wl_display_roundtrip(display) < 0) {
    std::fputs("wl_tool: the compositor refused the devices\n", stderr);
    return 1;
  }
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string step, name;
    int a = 0, b = 0;
    bool ok = static_cast<bool>(in >> step);
    if (!ok) continue;
    if (step == "move" && (in >> a >> b)) {
      zwlr_virtual_pointer_v1_motion_absolute(pointer, Now(), static_cast<uint32_t>(a),
                                              static_cast<uint32_t>(b), width, height);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if ((step == "press" || step == "release") && (in >> a)) {
      ok = button(a, step == "press");
    } else if (step == "click" && (in >> a)) {
      ok = button(a, true);
      wl_display_roundtrip(display);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ok = ok && button(a, false);
    } else if (step == "key" && (in >> name)) {
      ok = key(name);
    } else if (step == "wait" && (in >> a)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(a));
    } else {
      ok = false;
    }
    if (!ok) std::fprintf(stderr, "wl_tool: not a step: %s\n", line.c_str());
    if (wl_display_roundtrip(display) < 0) {
      std::fputs("wl_tool: the compositor closed the connection\n", stderr);
      return 1;
    }
  }
  while (wl_display_dispatch(display) >= 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "grab") == 0) return Grab(argv + 2);
  if (argc == 5 && std::strcmp(argv[1], "input") == 0) return Input(argv + 2);
  return Usage();
}
