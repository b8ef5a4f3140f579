#include "capture/worker.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "capture/files.h"
#include "capture/gif_writer.h"
#include "capture/image_io.h"
#include "capture/modes.h"
#include "capture/screen_grab.h"
#include "core/state.h"
#include "core/trace.h"
#include "platform/platform.h"

namespace {

// Frames a sequence may reach: numbers 0 to these, inclusive.
constexpr int kLastSequenceFrame = 10800;
constexpr int kLastGifFrame = 14400;
// A GIF capture always holds at least the frames 0 to this one.
constexpr int kMinGifLastFrame = 3;
// The GIF of a capture is made of at most this many of the last frames.
constexpr int kGifFramesKept = 11;
constexpr int kWaitSliceMs = 50;
constexpr int kSequenceWaitSlices = 10;
constexpr int kBmpSequenceSleepMs = 200;

using capture::IsSingleShot;

// Up to `slices` sleeps of 50 ms, cut short by a stop request.
void WaitSlices(int slices) {
  for (int i = 0; i < slices; ++i) {
    platform::Sys().SleepMs(kWaitSliceMs);
    if (g_bStop.load()) break;
  }
}

// Forms the name of frame `k` of the current mode into g_szSavePath.
bool FormFrameName(int32_t mode, int k) {
  const capture::ModeInfo* row = capture::FindMode(mode);
  if (row == nullptr || row->extension == nullptr) return false;
  const char* ext = row->extension;
  if (IsSingleShot(mode)) return g_szSavePath.Format("%s%s", save_Img_name.c_str(), ext);
  return g_szSavePath.Format("%s" LORIMET_SEP "%05d%s", save_Img_name.c_str(), k, ext);
}

// Captures frames until the mode's end; returns true when a GIF is to
// follow. `failed` tells that a frame could not be written.
bool RunFrameLoop(capture::FrameWriter& writer, int& k, bool& failed) {
  for (k = 0;; ++k) {
    TRACE_LOG("Deal_Img_Save _ for k");
    if (!FormFrameName(g_nMode, k)) {
      // Nothing can be written under a cut-off name; the frames so far stay.
      TRACE_LOG("帧文件名过长或模式无效, 已停止 (mode %d, k %d) ", g_nMode, k);
      return false;
    }
    std::string failure;
    // Each frame's image is done with at once; its buffer serves the next.
    writer.GiveFrame(CopyScreenToBitmap(g_rcSelect, &failure, &writer));
    if (!failure.empty()) {
      // A folder that is gone, read-only or full fails every later frame
      // too: the run ends here, keeps what it wrote, and says why. A GIF
      // capture still makes its GIF of the frames written so far.
      core::ReportRunFailure(g_szSavePath.str(), failure);
      failed = true;
      --k;
      return g_nMode == kModeGif && k >= 0;
    }

    switch (g_nMode) {
      case kModeSeqBmp:
        g_nLastFrame = k;
        platform::Sys().SleepMs(kBmpSequenceSleepMs);  // in one piece: a stop is seen after it
        break;
      case kModeGif: WaitSlices(g_nGifWait); break;
      case kModeSeqPng:
      case kModeSeqJpg: WaitSlices(kSequenceWaitSlices); break;
      default: break;
    }

    const bool stop = g_bStop.load();
    const int32_t mode = g_nMode;
    if (mode == kModeGif) {
      if (stop ? k >= kMinGifLastFrame : k >= kLastGifFrame) return true;
    } else if (stop || IsSingleShot(mode) || k >= kLastSequenceFrame) {
      return false;
    }
  }
}

std::mutex g_progressMtx;
void (*g_pfnProgress)(int done, int total) = nullptr;

void TellProgress(int done, int total) {
  std::lock_guard lock(g_progressMtx);
  if (g_pfnProgress != nullptr) g_pfnProgress(done, total);
}

// Tells the end of an assembly on every way out of it.
class ProgressEnd {
 public:
  ProgressEnd() = default;
  ProgressEnd(const ProgressEnd&) = delete;
  ProgressEnd& operator=(const ProgressEnd&) = delete;
  ~ProgressEnd() { TellProgress(0, 0); }
};

// `afterFailure`: the capture ended on a failed frame, so earlier frames
// may be gone too; only those still there are joined.
void AssembleGif(CGifWriter& gif, int k, bool afterFailure) {
  const bool capture = g_nMode == kModeGif;
  if (capture) TRACE_LOG("Deal_Img_Save _ 退出k循环");
  TRACE_LOG("将要合并成gif ");

  // Named after the moment of assembly, so it differs from the frame folder.
  const platform::LocalTime t = platform::Sys().Now();
  core::FixedText gifName;
  if (!capture::FormatTimeStampedName(gifName, g_szOutDir.c_str(), t, ".gif")) {
    TRACE_LOG("GIF 文件名过长, 帧目录保留 %s ", save_Img_name.c_str());
    core::ReportRunFailure(save_Img_name.str(), "GIF 文件名太长 (the GIF's name is too long)");
    return;
  }
  TRACE_LOG("GIF 设置保存文件 %s ", gifName.c_str());
  TRACE_LOG("now_file值 %s ", now_file.c_str());
  if (capture) {
    TRACE_LOG("k值 %d ", k);
    TRACE_LOG("save_Img_name值 %s ", save_Img_name.c_str());
  }

  // The GIF is new: a failure reported later names it, not a frame.
  auto reportGif = [&gif, &gifName] {
    core::ReportRunFailure(gifName.str(), gif.FrameCount() == 0
                                              ? "没有可用的帧 (no frame files were found)"
                                              : gif.FailureReason());
  };
  gif.StartEncoder(gifName.str());
  TRACE_LOG("StartEncoder ");
  gif.SetCanvasSize(g_nSaveWidth, g_nSaveHeight);
  if (g_nGifDelayMs > 0) gif.SetFrameDelayMs(g_nGifDelayMs);

  const int first = capture ? std::max(0, k - (kGifFramesKept - 1)) : 0;
  const int last = capture ? k : g_nLastFrame;
  // The frames first, so that the progress can say "x of n".
  std::vector<std::string> frames;
  core::FixedText frame;
  for (int x = first; x <= last; ++x) {
    if (!frame.Format("%s" LORIMET_SEP "%05d.bmp", save_Img_name.c_str(), x)) continue;
    TRACE_LOG("x == %05d, GIF添加一个帧,文件 %s ", x, frame.c_str());
    // A GIF capture hands every frame over; the special GIF skips the deleted ones.
    if ((capture && !afterFailure) || PathExists(frame.str())) frames.push_back(frame.str());
  }
  ProgressEnd progressEnd;
  const int total = static_cast<int>(frames.size());
  TellProgress(0, total);
  for (int i = 0; i < total; ++i) {
    // A frame the GIF cannot take ends the assembly; FinishEncoder says why.
    if (!gif.AddFrame(frames[static_cast<size_t>(i)])) break;
    TRACE_LOG("GIF添加一个帧,文件 %s ", frames[static_cast<size_t>(i)].c_str());
    TellProgress(i + 1, total);
  }

  if (!gif.FinishEncoder()) {
    // The frames are the user's data: without a complete GIF they stay.
    TRACE_LOG("GIF 未能完整写入, 帧目录保留 %s ", save_Img_name.c_str());
    reportGif();
    return;
  }
  TRACE_LOG("FinishEncoder GIF ");
  std::string unreadFile, unreadReason;
  if (gif.UnreadFrame(unreadFile, unreadReason)) {
    // The GIF shows a black frame in its place; the frames stay on disk so
    // that nothing the user had is lost with the folder.
    core::ReportRunFailure(unreadFile, unreadReason);
    TRACE_LOG("GIF 有帧无法读取, 帧目录保留 %s ", save_Img_name.c_str());
    return;
  }

  DeleteFolderContents(save_Img_name.str());
  std::error_code ec;
  std::filesystem::remove(capture::PathFromUtf8(save_Img_name.str()), ec);
  TRACE_LOG("BMP分目录已删除 ");
}

}  // namespace

void SetGifProgressObserver(void (*observer)(int done, int total)) {
  std::lock_guard lock(g_progressMtx);
  g_pfnProgress = observer;
}

void Deal_Img_Save(int) {
  // Declared first, so it runs last: after the writer has let go of its file,
  // on every way out of the run, exceptions included.
  core::RunEndGuard runEnd;
  TRACE_LOG("Deal_Img_Save");
  CGifWriter gif;

  const int32_t mode = g_nMode;
  core::FixedText line;
  if (line.Format("你选中了 %d\n", mode)) platform::Sys().DebugOutput(line.str());

  int k = 0;
  bool failed = false;
  bool makeGif = mode == kModeSpecialGif;
  {
    // The run's files, and what its encoders keep between frames: let go
    // of before the GIF is assembled.
    capture::FrameWriter writer;
    if (!makeGif) makeGif = RunFrameLoop(writer, k, failed);
  }
  if (makeGif) AssembleGif(gif, k, failed);
}
