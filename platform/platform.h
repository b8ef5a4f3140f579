// The interface between the portable code and a desktop. Portable code sees
// only these plain types and small interfaces; each backend (x11/, win32/,
// fake/) implements them and keeps its native types to itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

// Separator of the native file system, for building output paths.
#if defined(_WIN32)
#define LORIMET_SEP "\\"
#else
#define LORIMET_SEP "/"
#endif

namespace platform {

// System services the capture pipeline needs. One instance is installed per
// process (the real backend in the program, the fake one in tests).
class Services {
 public:
  virtual ~Services() = default;
  // Size of the primary screen in the pixels our windows and the mouse
  // use: on a Wayland desktop at an output scale above 1, fewer than the
  // screen has.
  virtual Size PrimaryScreenSize() = 0;
  // Copies the screen block `r` (in PrimaryScreenSize's pixels, already
  // clamped to the primary screen, not empty) into `out`, pixels exactly as
  // on screen with alpha 255: every pixel the screen shows there, so at an
  // output scale above 1 `out` is larger than `r`. False on failure.
  virtual bool GrabScreen(const Rect& r, Image& out) = 0;
  // The local clock.
  virtual LocalTime Now() = 0;
  // Blocks the calling thread for `ms` milliseconds.
  virtual void SleepMs(int ms) = 0;
  // Full UTF-8 path of the running executable.
  virtual std::string ExecutablePath() = 0;
  // The user's pictures folders (UTF-8, absolute), preferred first; empty
  // when the desktop knows none. Output goes there when the folder beside
  // the executable cannot be written.
  virtual std::vector<std::string> PicturesFolders() = 0;
  // One line for an attached debugger (UTF-8).
  virtual void DebugOutput(std::string_view line) = 0;
  // Side of the selection tracker's handles in pixels: the desktop's in-place
  // border width setting, 4 where the desktop has none.
  virtual int32_t SelectionHandleSize() = 0;
  // Where the screen's pictures come from, as LORIMET_CAPTURE names it:
  // "x11" (the X server), "screencopy" or "portal" (a Wayland compositor);
  // empty on a desktop that has one way only.
  virtual std::string ScreenSourceName() { return {}; }
  // Sets up ahead what the first grab of `r` would set up for itself (on
  // X11 the shared memory the server writes into, its pages in place on
  // both sides), so that grab costs what later ones do. Any thread; where
  // a grab would reach past this process (a compositor's or portal's
  // source) it does nothing.
  virtual void PrepareScreenGrab(const Rect& r) { (void)r; }
  // Screen pixels per pixel of `r` in a GrabScreen of it (above 1 at a
  // Wayland output scale); 0 when the desktop cannot tell, 1 where screen
  // and window pixels are one.
  virtual double PixelScaleOf(const Rect& r) {
    (void)r;
    return 1;
  }
  // Puts `pixels` (`png`: them as a PNG file) on the clipboard; any thread; false + why if refused.
  virtual bool OfferClipboardImage(const Image& pixels, const std::vector<uint8_t>& png,
                                   std::string& error) = 0;
};

// The pictures folder named in the text of an XDG user-dirs.dirs file
// (XDG_PICTURES_DIR="$HOME/Pictures" or an absolute path), with $HOME
// replaced by `home`; empty when the file names none, or names the home
// folder itself (the desktop's way of turning the folder off).
std::string PicturesFolderFromUserDirs(std::string_view text, std::string_view home);

// The installed services; installing replaces the previous instance, which
// the caller keeps owning, and returns it (platform::ScopedDesktop pairs
// the two).
Services& Sys();
Services* InstallServices(Services* services);

// What the PNG and JPEG encoders keep from one frame for the next: a
// sequence grabs one rectangle again and again, and an encoder may spare
// the next frame's unchanged parts and reuse its scratch space. Owned by
// whoever writes the frames of one run, lent to one encoding at a time,
// gone with its owner; the backend says what it holds.
class EncoderMemory {
 public:
  EncoderMemory();
  ~EncoderMemory();
  EncoderMemory(const EncoderMemory&) = delete;
  EncoderMemory& operator=(const EncoderMemory&) = delete;
  // The next encoding keeps nothing of the last frame (but finds the room).
  void ForgetFrames();

  struct Kept;  // the backend's
  Kept& kept() { return *m_kept; }

 private:
  std::unique_ptr<Kept> m_kept;
};

// Image codecs of the platform: PNG and JPEG (BMP and GIF are our own).
// Encoders append the whole file to `out`; false and a reason on failure.
// With `memory` an encoder uses and keeps what it kept of the last frame;
// the file is the same with or without.
bool EncodePng(const Image& image, std::vector<uint8_t>& out, std::string& error,
               EncoderMemory* memory = nullptr);
bool EncodeJpeg(const Image& image, std::vector<uint8_t>& out, std::string& error,
                EncoderMemory* memory = nullptr);
// Decodes a PNG or JPEG file held in memory; false and a reason for anything
// else. The pixel buffer `out` has is reused; on failure `out` is left empty.
bool DecodePngOrJpeg(const uint8_t* data, size_t size, Image& out, std::string& error);

// The JPEG quality used on every platform: high enough to keep screen text crisp.
inline constexpr int kJpegQuality = 90;

// Largest image any decoder or the enlargement accepts: more pixels, or a
// longer side, is refused before anything is allocated.
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

// Processors this process may run on, at least 1: a process confined to
// some of the machine's (a container's processor set, `taskset`) gets
// threads for those, not for all the machine has.
unsigned UsableProcessors();
inline constexpr int32_t kMaxImageSide = 65535;

// Whether an image of this size may be held: not empty and within the limits above.
inline bool SizeWithinLimits(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= static_cast<uint64_t>(kMaxImageSide) &&
         height <= static_cast<uint64_t>(kMaxImageSide) &&
         width * height <= static_cast<uint64_t>(kMaxImagePixels);
}

}  // namespace platform
