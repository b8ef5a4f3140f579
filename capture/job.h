// A capture job: everything one run needs, made on the user-interface
// thread from the user's choices and handed to the run as a value, so the
// run reads no shared state and its inputs cannot change under it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/modes.h"
#include "platform/types.h"

namespace capture {

// Where a run's pixels come from.
struct Source {
  // The picture the user chose the region on, while that overlay is open:
  // the live screen then shows the overlay. Null: the live screen. It holds
  // the desktop's physical pixels, which are more than `screen` at an
  // output scale above 1.
  std::shared_ptr<const platform::Image> frozen;
  // The primary screen's size in the desktop's logical pixels (our windows'
  // and the region's), which every grab is clamped to.
  platform::Size screen;
  // The desktop may show us only part of itself (X11 windows alone, on a
  // Wayland desktop that gives us no picture of its own): a frame that
  // comes out entirely black is then told, not passed off as a capture.
  bool partial = false;
  // For a frozen picture: screen pixels per pixel of the job's region, when
  // less than the picture's own (the region lies on outputs of a smaller
  // scale than the largest, which the picture of the whole desktop is at);
  // 0: the picture's.
  double regionScale = 0;
};

struct Job {
  ModeInfo mode{};          // the mode's row of the table
  platform::Rect region;    // what each frame grabs, in screen pixels
  std::string base;         // the single image's path without extension, or the frame folder
  std::string outDir;       // where a GIF is written
  Source source;            // where the frames come from
  int32_t waitSlices = 0;   // 50 ms waits after each frame (the mode's, or the GIF speed's)
  int32_t gifDelayMs = 0;   // display time of each GIF frame
  int32_t lastFrame = 0;    // the special GIF: number of the BMP sequence's last frame
};

// The job of `mode` with the pacing of its row; the caller fills in what
// only it knows (a GIF speed's waits, the special GIF's last frame). A
// value that is no mode gives a job whose mode row is empty (format none,
// no extension), which writes nothing.
Job MakeJob(int32_t mode, const platform::Rect& region, std::string base, std::string outDir,
            Source source = {});

}  // namespace capture
