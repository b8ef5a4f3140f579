// The compositor's screencopy protocol as a screen source: each grab asks
// every output the block touches for its piece (shared-memory buffers, in
// whatever 32-bit layout the compositor offers) and joins the pieces in
// physical pixels. Works on the wlroots compositors, which draw native
// Wayland and XWayland windows alike into what they hand out.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/wayland/wayland_formats.h"
#include "screencopy-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

// How long a grab waits for the compositor: it may hold frames back for a
// while (a pointer grab of an XWayland popup was seen to stop its output),
// and a capture must fail rather than hang.
constexpr int kAnswerTimeoutMs = 5000;

struct Output {
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  uint32_t name = 0;      // the registry's name, to notice its removal
  Point geometryAt;       // position from wl_output (used without xdg-output)
  Rect logical;           // place and size in the layout, logical pixels
  bool haveLogical = false;
  Size mode;              // current mode, physical pixels
  int32_t transform = 0;  // a quarter turn swaps the mode's sides
  int32_t scale = 1;      // integer scale from wl_output (without xdg-output)

  // The block in the layout this output shows.
  Rect Layout() const {
    if (haveLogical) return logical;
    const Size s = Physical();
    const int32_t f = std::max(scale, 1);
    return {geometryAt.x, geometryAt.y, geometryAt.x + s.width / f, geometryAt.y + s.height / f};
  }
  Size Physical() const {
    return (transform & 1) != 0 ? Size{mode.height, mode.width} : mode;
  }
  // Physical pixels per logical pixel (1.5 at a fractional scale of 1.5).
  double Scale() const {
    const Rect l = Layout();
    return l.Width() > 0 ? static_cast<double>(Physical().width) / l.Width() : 1.0;
  }
};

// What the compositor told about one frame.
struct FrameState {
  ShmLayout layout;     // the shared-memory buffer it asks for
  bool haveShm = false;  // a buffer event with a layout we can read came
  bool bufferDone = false;
  bool ready = false;
  bool failed = false;
  uint32_t flags = 0;
};

// A shared-memory file mapped here and shared with the compositor, with the
// one buffer made in it; kept while the grabs ask for the same layout.
class ShmBuffer {
 public:
  ShmBuffer() = default;
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;
  ~ShmBuffer() { Release(); }
  // Lets go of the buffer and its memory (before the connection goes).
  void Release() {
    if (m_buffer != nullptr) wl_buffer_destroy(m_buffer);
    if (m_pool != nullptr) wl_shm_pool_destroy(m_pool);
    if (m_data != nullptr) munmap(m_data, m_size);
    if (m_fd >= 0) close(m_fd);
    m_buffer = nullptr;
    m_pool = nullptr;
    m_data = nullptr;
    m_fd = -1;
    m_size = 0;
  }

  // A buffer of `layout` in the pool; null, with a reason, on failure.
  wl_buffer* Get(wl_shm* shm, const ShmLayout& layout, std::string& error) {
    if (m_buffer != nullptr && layout == m_layout) return m_buffer;
    if (m_buffer != nullptr) wl_buffer_destroy(m_buffer);
    m_buffer = nullptr;
    const size_t bytes = static_cast<size_t>(layout.stride) * static_cast<size_t>(layout.height);
    if (bytes > m_size) {
      Release();
      m_fd = memfd_create("lorimet-screencopy", MFD_CLOEXEC);
      if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(bytes)) != 0) {
        error = std::string("no shared memory for the picture: ") + std::strerror(errno);
        Release();
        return nullptr;
      }
      void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
      if (data == MAP_FAILED) {
        error = std::string("cannot map the picture's memory: ") + std::strerror(errno);
        Release();
        return nullptr;
      }
      m_data = static_cast<uint8_t*>(data);
      m_size = bytes;
      m_pool = wl_shm_create_pool(shm, m_fd, static_cast<int32_t>(bytes));
    }
    m_buffer = wl_shm_pool_create_buffer(m_pool, 0, layout.width, layout.height, layout.stride,
                                         layout.format);
    m_layout = layout;
    return m_buffer;
  }
  const uint8_t* data() const { return m_data; }

 private:
  int m_fd = -1;
  uint8_t* m_data = nullptr;
  size_t m_size = 0;
  wl_shm_pool* m_pool = nullptr;
  wl_buffer* m_buffer = nullptr;
  ShmLayout m_layout;
};

class ScreencopySource : public ScreenSource {
 public:
  ~ScreencopySource() override {
    for (auto& o : m_outputs) DestroyOutput(*o);
    if (m_manager != nullptr) zwlr_screencopy_manager_v1_destroy(m_manager);
    if (m_xdgManager != nullptr) zxdg_output_manager_v1_destroy(m_xdgManager);
    if (m_shm != nullptr) wl_shm_destroy(m_shm);
    if (m_registry != nullptr) wl_registry_destroy(m_registry);
    m_buffer.Release();  // its protocol objects go before the connection
    if (m_display != nullptr) wl_display_disconnect(m_display);
  }

  bool Open(std::string& error) {
    m_display = wl_display_connect(nullptr);
    if (m_display == nullptr) {
      error = "no Wayland compositor to connect to (WAYLAND_DISPLAY)";
      return false;
    }
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &kRegistryListener, this);
    // The globals, then what the outputs tell about themselves.
    if (wl_display_roundtrip(m_display) < 0 || wl_display_roundtrip(m_display) < 0) {
      error = "the Wayland compositor did not answer";
      return false;
    }
    if (m_manager == nullptr || m_shm == nullptr) {
      error = "the Wayland compositor offers no screencopy (zwlr_screencopy_manager_v1)";
      return false;
    }
    if (m_outputs.empty()) {
      error = "the Wayland compositor has no output";
      return false;
    }
    return true;
  }

  std::string_view Name() const override { return "screencopy"; }

  double ScaleOf(const Rect& r) override {
    std::lock_guard lock(m_mtx);
    if (wl_display_roundtrip(m_display) < 0) return 0;
    double scale = 0;
    for (const auto& o : m_outputs) {
      if (!Intersect(r, o->Layout()).IsEmpty()) scale = std::max(scale, o->Scale());
    }
    return scale;
  }

  bool Grab(const Rect& r, Image& out, std::string& error) override {
    if (r.IsEmpty()) {
      error = "empty block";
      return false;
    }
    std::lock_guard lock(m_mtx);
    // Outputs may have come, gone or changed since the last grab.
    if (wl_display_roundtrip(m_display) < 0) {
      error = "the connection to the Wayland compositor was lost";
      return false;
    }
    struct Piece {
      const Output* output;
      Rect block;  // the piece of r on this output, layout coordinates
    };
    std::vector<Piece> pieces;
    double scale = 0;
    for (const auto& o : m_outputs) {
      const Rect block = Intersect(r, o->Layout());
      if (block.IsEmpty()) continue;
      pieces.push_back({o.get(), block});
      scale = std::max(scale, o->Scale());
    }
    if (pieces.empty()) {
      error = "the block lies on no output";
      return false;
    }
    if (pieces.size() == 1 && pieces[0].block == r) {
      // The usual case: the compositor's picture of the block is the image.
      return GrabPiece(*pieces[0].output, r, out, error);
    }
    // Pieces on several outputs, or pieces off every output: a picture at the
    // largest scale, black where no output shows anything.
    const Rect whole = ScaledBlock({0, 0, r.Width(), r.Height()}, scale);
    if (!SizeFits(whole.Width(), whole.Height(), error)) return false;
    out = Image(whole.Width(), whole.Height());
    for (const Piece& piece : pieces) {
      if (!GrabPiece(*piece.output, piece.block, m_piece, error)) return false;
      const Rect place = ScaledBlock({piece.block.left - r.left, piece.block.top - r.top,
                                      piece.block.right - r.left, piece.block.bottom - r.top},
                                     scale);
      PlacePiece(m_piece, out, place);
    }
    return true;
  }

 private:
  // The physical pixels of `block` (within one output) in `out`. The whole
  // output is asked for and the block cut from it by our own rule: asked
  // for a region, a compositor maps its edges at a fractional scale in a
  // way of its own (wlroots cuts each number down), and pieces of adjoining
  // blocks would then overlap or leave a gap.
  bool GrabPiece(const Output& o, const Rect& block, Image& out, std::string& error) {
    const Rect at = o.Layout();
    if (o.transform != WL_OUTPUT_TRANSFORM_NORMAL) {
      // The compositor hands out a turned output's picture as its panel
      // holds it; turning it back is not done yet, and a turned picture
      // must not pass for the screen.
      error = "the output is rotated or flipped, which is not supported yet";
      return false;
    }
    FrameState state;
    zwlr_screencopy_frame_v1* frame =
        zwlr_screencopy_manager_v1_capture_output(m_manager, 0, o.output);
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &state);
    const bool doneEvent = zwlr_screencopy_frame_v1_get_version(frame) >= 3;
    bool ok = DispatchUntil(
        [&] { return state.failed || (doneEvent ? state.bufferDone : state.haveShm); }, error);
    if (ok && (state.failed || !state.haveShm)) {
      error = state.failed ? "the compositor refused to copy the screen"
                           : "the compositor offers no picture layout we can read";
      ok = false;
    }
    wl_buffer* buffer = ok ? m_buffer.Get(m_shm, state.layout, error) : nullptr;
    if (buffer != nullptr) {
      zwlr_screencopy_frame_v1_copy(frame, buffer);
      ok = DispatchUntil([&] { return state.ready || state.failed; }, error);
      if (ok && state.failed) {
        error = "the compositor failed to copy the screen";
        ok = false;
      }
    } else {
      ok = false;
    }
    zwlr_screencopy_frame_v1_destroy(frame);
    if (!ok) return false;
    // The output's own scale, from what it handed out: its mode may have
    // changed since the last events.
    const double scale =
        at.Width() > 0 ? static_cast<double>(state.layout.width) / at.Width() : 1.0;
    const Rect part = Intersect(
        ScaledBlock({block.left - at.left, block.top - at.top, block.right - at.left,
                     block.bottom - at.top},
                    scale),
        {0, 0, state.layout.width, state.layout.height});
    if (part.IsEmpty() || !SizeFits(part.Width(), part.Height(), error)) {
      if (error.empty()) error = "the block lies outside the output's picture";
      return false;
    }
    ConvertShmPicture(m_buffer.data(), state.layout,
                      (state.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0, part, out);
    return true;
  }

  static bool SizeFits(int32_t width, int32_t height, std::string& error) {
    if (width > 0 && height > 0 && SizeWithinLimits(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
      return true;
    error = "the compositor's picture has a size we cannot hold";
    return false;
  }

  // Reads and dispatches events until `done` holds; false, with a reason,
  // when the connection breaks or the compositor stays silent too long.
  bool DispatchUntil(const std::function<bool()>& done, std::string& error) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (!done()) {
      if (wl_display_dispatch_pending(m_display) < 0) break;
      if (done()) return true;
      while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0) goto lost;
      }
      if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(m_display);
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
      const int n = left > 0 ? poll(&fd, 1, static_cast<int>(left)) : 0;
      if (n <= 0) {
        wl_display_cancel_read(m_display);
        if (n < 0 && errno == EINTR) continue;
        error = "the Wayland compositor did not hand out the screen in time";
        return false;
      }
      if (wl_display_read_events(m_display) < 0) break;
    }
    if (done()) return true;
  lost:
    error = "the connection to the Wayland compositor was lost";
    return false;
  }

  void AddOutput(uint32_t name, uint32_t version) {
    auto o = std::make_unique<Output>();
    o->name = name;
    o->output = static_cast<wl_output*>(
        wl_registry_bind(m_registry, name, &wl_output_interface, std::min(version, 3u)));
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    if (m_xdgManager != nullptr) WatchLogical(*o);
    m_outputs.push_back(std::move(o));
  }

  void WatchLogical(Output& o) {
    o.xdg = zxdg_output_manager_v1_get_xdg_output(m_xdgManager, o.output);
    zxdg_output_v1_add_listener(o.xdg, &kXdgOutputListener, &o);
  }

  static void DestroyOutput(Output& o) {
    if (o.xdg != nullptr) zxdg_output_v1_destroy(o.xdg);
    if (wl_output_get_version(o.output) >= 3) {
      wl_output_release(o.output);
    } else {
      wl_output_destroy(o.output);
    }
  }

  static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
    auto* self = static_cast<ScreencopySource*>(data);
    const std::string_view which = interface;
    if (which == wl_shm_interface.name) {
      self->m_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (which == zwlr_screencopy_manager_v1_interface.name) {
      self->m_manager = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
          registry, name, &zwlr_screencopy_manager_v1_interface, std::min(version, 3u)));
    } else if (which == zxdg_output_manager_v1_interface.name) {
      self->m_xdgManager = static_cast<zxdg_output_manager_v1*>(
          wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
      for (auto& o : self->m_outputs) {
        if (o->xdg == nullptr) self->WatchLogical(*o);
      }
    } else if (which == wl_output_interface.name) {
      self->AddOutput(name, version);
    }
  }

  static void OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<ScreencopySource*>(data);
    auto& outputs = self->m_outputs;
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
      if ((*it)->name != name) continue;
      DestroyOutput(**it);
      outputs.erase(it);
      return;
    }
  }

  static constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

  static constexpr wl_output_listener kOutputListener = {
      // geometry
      [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
         const char*, int32_t transform) {
        auto* o = static_cast<Output*>(data);
        o->geometryAt = {x, y};
        o->transform = transform;
      },
      // mode: only the current one counts
      [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) static_cast<Output*>(data)->mode = {width, height};
      },
      [](void*, wl_output*) {},  // done
      [](void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = factor; },
      [](void*, wl_output*, const char*) {},  // name (version 4, not bound)
      [](void*, wl_output*, const char*) {},  // description (version 4, not bound)
  };

  static constexpr zxdg_output_v1_listener kXdgOutputListener = {
      [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        auto* o = static_cast<Output*>(data);
        const int32_t w = o->logical.Width(), h = o->logical.Height();
        o->logical = {x, y, x + w, y + h};
      },
      [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
        auto* o = static_cast<Output*>(data);
        o->logical.right = o->logical.left + width;
        o->logical.bottom = o->logical.top + height;
        o->haveLogical = width > 0 && height > 0;
      },
      [](void*, zxdg_output_v1*) {},               // done
      [](void*, zxdg_output_v1*, const char*) {},  // name
      [](void*, zxdg_output_v1*, const char*) {},  // description
  };

  static constexpr zwlr_screencopy_frame_v1_listener kFrameListener = {
      // buffer: the first layout we can read is the one we take
      [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
         uint32_t stride) {
        auto* s = static_cast<FrameState*>(data);
        if (s->haveShm || !ReadableShmFormat(format)) return;
        s->layout = {format, static_cast<int32_t>(width), static_cast<int32_t>(height),
                     static_cast<int32_t>(stride)};
        s->haveShm = true;
      },
      [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
        static_cast<FrameState*>(data)->flags = flags;
      },
      [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
        static_cast<FrameState*>(data)->ready = true;
      },
      [](void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->failed = true; },
      [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},  // damage
      [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},  // linux_dmabuf
      [](void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->bufferDone = true; },
  };

  std::mutex m_mtx;  // one grab at a time on the connection
  wl_display* m_display = nullptr;
  wl_registry* m_registry = nullptr;
  wl_shm* m_shm = nullptr;
  zwlr_screencopy_manager_v1* m_manager = nullptr;
  zxdg_output_manager_v1* m_xdgManager = nullptr;
  std::vector<std::unique_ptr<Output>> m_outputs;
  ShmBuffer m_buffer;
  Image m_piece;  // one output's piece while several are joined
};

}  // namespace

std::unique_ptr<ScreenSource> OpenScreencopySource(std::string& error) {
  auto source = std::make_unique<ScreencopySource>();
  if (!source->Open(error)) return nullptr;
  return source;
}

}  // namespace platform::wayland
