// Our capture pipeline on the live X screen, frame after frame, as a
// sequence runs it: the grab, the encoding and the file write of
// CopyScreenToBitmap, without the waits between frames.
//
//   lorimet-capture [-n N] [--rect X,Y,W,H] [--out DIR] [FORMAT ...]
//
// FORMAT is any of memcpy, grab, bmp, png, jpeg (default: all of them).
// memcpy copies a buffer of the frame's size, the floor a grab is held
// against; grab grabs and writes nothing (the special GIF mode does that).
// Frames go to DIR (default: a temporary folder, removed afterwards) as
// 00000.png and so on. One line per format: milliseconds of processor time
// (all threads of this process) and of wall clock per frame, and bytes per
// frame.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/screen_grab.h"
#include "capture/modes.h"
#include "core/state.h"
#include "platform/platform.h"
#include "platform/x11/x11_backend.h"

namespace {

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Figures {
  double cpuMs = 0;
  double wallMs = 0;
  double bytes = 0;
  int failed = 0;
};

int32_t ModeFor(const std::string& format) {
  if (format == "bmp") return kModeSeqBmp;
  if (format == "png") return kModeSeqPng;
  if (format == "jpeg") return kModeSeqJpg;
  return kModeSpecialGif;  // grabs, writes nothing
}

const char* Extension(const std::string& format) {
  if (format == "bmp") return ".bmp";
  if (format == "png") return ".png";
  if (format == "jpeg") return ".jpg";
  return "";
}

Figures Run(const std::string& format, int frames, const platform::Rect& rect,
            const std::filesystem::path& dir) {
  Figures f;
  if (format == "memcpy") {
    const size_t bytes = static_cast<size_t>(rect.Width()) * static_cast<size_t>(rect.Height()) * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    const double cpu0 = CpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
      from[static_cast<size_t>(i)] = static_cast<uint8_t>(i);  // not the same copy twice
      std::memcpy(to.data(), from.data(), bytes);
    }
    f.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    f.cpuMs = CpuMs() - cpu0;
    if (to[0] == 0xEE) std::puts("");  // keeps the copies
    return f;
  }
  const capture::ModeInfo* mode = capture::FindMode(ModeFor(format));
  const capture::Source live{nullptr, platform::Sys().PrimaryScreenSize()};
  capture::FrameWriter writer;  // as the sequence worker's run has one
  const double cpu0 = CpuMs();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d%s", i, Extension(format));
    std::string failure;
    const capture::Grab grab = CopyScreenToBitmap(rect, live, mode->format, mode->enlarges,
                                                  (dir / name).string(), writer, failure);
    if (!grab.grabbed || !failure.empty()) ++f.failed;
  }
  f.wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  f.cpuMs = CpuMs() - cpu0;
  for (int i = 0; i < frames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d%s", i, Extension(format));
    std::error_code ec;
    const auto size = std::filesystem::file_size(dir / name, ec);
    if (!ec) f.bytes += static_cast<double>(size);
  }
  return f;
}

int Usage() {
  std::fprintf(stderr,
               "usage: lorimet-capture [-n N] [--rect X,Y,W,H] [--out DIR] "
               "[memcpy|grab|bmp|png|jpeg ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 50;
  bool wholeScreen = true;
  platform::Rect rect;
  std::string outDir;
  std::vector<std::string> formats;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-n" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
      if (frames <= 0) return Usage();
    } else if (a == "--rect" && i + 1 < argc) {
      int x = 0, y = 0, w = 0, h = 0;
      if (std::sscanf(argv[++i], "%d,%d,%d,%d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0)
        return Usage();
      rect = {x, y, x + w, y + h};
      wholeScreen = false;
    } else if (a == "--out" && i + 1 < argc) {
      outDir = argv[++i];
    } else if (a == "memcpy" || a == "grab" || a == "bmp" || a == "png" || a == "jpeg") {
      formats.push_back(a);
    } else {
      return Usage();
    }
  }
  if (formats.empty()) formats = {"memcpy", "grab", "bmp", "png", "jpeg"};

  std::string error;
  auto desktop = platform::x11::OpenDesktop(error);
  if (desktop == nullptr) {
    std::fprintf(stderr, "lorimet-capture: %s\n", error.c_str());
    return 1;
  }
  platform::InstallServices(&desktop->services());
  const platform::Size screen = desktop->services().PrimaryScreenSize();
  g_nScreenWidth = screen.width;
  g_nScreenHeight = screen.height;
  if (wholeScreen) rect = {0, 0, screen.width, screen.height};

  const bool temporary = outDir.empty();
  const std::filesystem::path dir =
      temporary ? std::filesystem::temp_directory_path() /
                      ("lorimet-capture-" + std::to_string(static_cast<long>(getpid())))
                : std::filesystem::path(outDir);
  std::filesystem::create_directories(dir);

  std::printf("%d x %d of a %d x %d screen, %d frames\n", rect.Width(), rect.Height(), screen.width,
              screen.height, frames);
  int status = 0;
  for (const std::string& format : formats) {
    const Figures f = Run(format, frames, rect, dir);
    std::printf("%-7s %8.2f ms cpu %8.2f ms wall %11.0f bytes per frame", format.c_str(),
                f.cpuMs / frames, f.wallMs / frames, f.bytes / frames);
    if (f.failed > 0) {
      std::printf("  (%d grabs failed)", f.failed);
      status = 1;
    }
    std::printf("\n");
  }
  platform::InstallServices(nullptr);
  if (temporary) std::filesystem::remove_all(dir);
  return status;
}
