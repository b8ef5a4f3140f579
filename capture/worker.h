// The capture run: single images, numbered sequences and GIFs, each run
// working from the job it was given.
#pragma once

#include <cstdint>
#include <string>

#include "capture/job.h"
#include "platform/types.h"

namespace capture {

// What a run did.
struct RunResult {
  int32_t lastFrame = -1;  // number of the last frame written; -1 when none was
  platform::Size saved;    // size of the last file written (after its enlargement)
  std::string failedFile;  // the first file that could not be written, and why
  std::string failure;     // (empty when nothing failed)
  std::string black;       // of a partial source: the first file written entirely black
};

// One run of `job` as the pool runs it: its failure is kept for the user,
// a BMP sequence's last frame for the special GIF.
RunResult RunJob(const Job& job);
// Queues RunJob(job) on the pool (the run start).
void StartRun(Job job);

}  // namespace capture

// One run of `job`, on the calling thread.
capture::RunResult Deal_Img_Save(const capture::Job& job);
// A GIF assembly tells its progress on the run channel (core::RunEvent):
// from (0, total) on, then (0, 0) once it has ended, written or not.
