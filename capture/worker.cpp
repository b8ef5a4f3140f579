#include "capture/worker.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "capture/files.h"
#include "capture/gif_writer.h"
#include "capture/frame_writer.h"
#include "capture/image_io.h"
#include "capture/modes.h"
#include "capture/screen_grab.h"
#include "core/state.h"
#include "core/trace.h"
#include "image/ops.h"
#include "platform/platform.h"

namespace {

// A GIF capture always holds at least the frames 0 to this one.
constexpr int kMinGifLastFrame = 3;
// The GIF of a capture is made of at most this many of the last frames.
constexpr int kGifFramesKept = 11;

using capture::Job;
using capture::RunResult;

// Keeps the run's first failure: a later one is usually its consequence.
void Fail(RunResult& result, std::string file, std::string reason) {
  if (!result.failure.empty()) return;
  result.failedFile = std::move(file);
  result.failure = std::move(reason);
}

// Up to `slices` sleeps of 50 ms, cut short by a stop request.
void WaitSlices(int slices) {
  for (int i = 0; i < slices; ++i) {
    platform::Sys().SleepMs(capture::kWaitSliceMs);
    if (g_bStop.load()) break;
  }
}

// Forms the name of frame `k` of the job into `out`.
bool FormFrameName(const Job& job, int k, core::FixedText& out) {
  const char* ext = job.mode.extension;
  if (ext == nullptr) return false;
  if (job.mode.singleShot) return out.Format("%s%s", job.base.c_str(), ext);
  return out.Format("%s" LORIMET_SEP "%05d%s", job.base.c_str(), k, ext);
}

// A single image is also the clipboard's newest picture: the pixels its
// file holds (a JPEG's as decoded), so a paste gives what the file shows.
// The file is written whatever comes of it, so a clipboard that cannot be
// had is only traced.
void OfferToClipboard(const Job& job, capture::FrameWriter& writer) {
  const std::vector<uint8_t>& file = writer.Bytes();
  const bool frameIsFile = !job.mode.enlarges && job.mode.format != capture::ImageFormat::Jpeg;
  platform::Image decoded;
  std::string error;
  if (!frameIsFile && !capture::DecodeImage(file.data(), file.size(), decoded, error)) {
    TRACE_LOG("剪贴板: 文件无法读回 (%s)", error.c_str());
    return;
  }
  const platform::Image& pixels = frameIsFile ? writer.Frame() : decoded;
  std::vector<uint8_t> encoded;
  const bool filePng = job.mode.format == capture::ImageFormat::Png && frameIsFile;
  if (!filePng && !platform::EncodePng(pixels, encoded, error)) {
    TRACE_LOG("剪贴板: PNG 编码失败 (%s)", error.c_str());
    return;
  }
  if (!platform::Sys().OfferClipboardImage(pixels, filePng ? file : encoded, error)) {
    TRACE_LOG("剪贴板: 未能放上剪贴板 (%s)", error.c_str());
  }
}

// Captures frames until the mode's end; returns true when a GIF is to
// follow. `failed` tells that a frame could not be written.
bool RunFrameLoop(const Job& job, RunResult& result, int& k, bool& failed) {
  capture::FrameWriter writer;  // the run's files, and what its encoders keep between frames
  core::FixedText name;
  const bool gif = job.mode.mode == kModeGif;
  for (k = 0;; ++k) {
    TRACE_LOG("Deal_Img_Save _ for k");
    if (!FormFrameName(job, k, name)) {
      // Nothing can be written under a cut-off name; the frames so far stay.
      TRACE_LOG("帧文件名过长或模式无效, 已停止 (mode %d, k %d) ", job.mode.mode, k);
      return false;
    }
    std::string failure;
    const capture::Grab grab = CopyScreenToBitmap(job.region, job.source, job.mode.format,
                                                  job.mode.enlarges, name.str(), writer, failure);
    if (!failure.empty()) {
      // A folder that is gone, read-only or full fails every later frame
      // too: the run ends here, keeps what it wrote, and says why. A GIF
      // capture still makes its GIF of the frames written so far.
      Fail(result, name.str(), failure);
      failed = true;
      --k;
      return gif && k >= 0;
    }
    if (grab.written) {
      result.lastFrame = k;
      result.saved = *grab.written;
      if (job.source.partial && result.black.empty() && image::IsAllBlack(writer.Frame())) {
        result.black = name.str();
      }
      if (job.mode.singleShot) OfferToClipboard(job, writer);
    }

    if (job.mode.sleepMs > 0) {
      platform::Sys().SleepMs(job.mode.sleepMs);  // in one piece: a stop is seen after it
    } else {
      WaitSlices(job.waitSlices);
    }

    const bool stop = g_bStop.load();
    if (gif) {
      if (stop ? k >= kMinGifLastFrame : k >= job.mode.lastFrame) return true;
    } else if (stop || job.mode.singleShot || k >= job.mode.lastFrame) {
      return false;
    }
  }
}

void TellProgress(int done, int total, bool reading = false) {
  core::TellRunProgress(done, total, reading);
}

// Tells the end of an assembly on every way out of it.
class ProgressEnd {
 public:
  ProgressEnd() = default;
  ProgressEnd(const ProgressEnd&) = delete;
  ProgressEnd& operator=(const ProgressEnd&) = delete;
  ~ProgressEnd() { TellProgress(0, 0); }
};

// The GIF's frame size. A capture's is the size of its last frame written;
// the special GIF's that of the first frame still there that can be read,
// which is what its BMP sequence wrote.
platform::Size GifCanvas(bool capture, const RunResult& result,
                         const std::vector<std::string>& frames) {
  if (capture) return result.saved;
  platform::Image first;
  std::string error;
  for (const std::string& frame : frames) {
    if (capture::LoadImage(frame, first, error)) return {first.width, first.height};
  }
  return {};
}

// `afterFailure`: the capture ended on a failed frame, so earlier frames
// may be gone too; only those still there are joined.
void AssembleGif(const Job& job, CGifWriter& gif, int k, bool afterFailure, RunResult& result) {
  const bool capture = job.mode.mode == kModeGif;
  if (capture) TRACE_LOG("Deal_Img_Save _ 退出k循环");
  TRACE_LOG("将要合并成gif ");

  // Named after the moment of assembly, so it differs from the frame
  // folder; a GIF put together within the same second as another gets a
  // name of its own.
  const platform::LocalTime t = platform::Sys().Now();
  core::FixedText gifName;
  if (!capture::FormatUnusedTimeStampedName(
          gifName, job.outDir.c_str(), t, ".gif",
          [](const std::string& name) { return PathExists(name); })) {
    TRACE_LOG("GIF 文件名过长, 帧目录保留 %s ", job.base.c_str());
    Fail(result, job.base, "GIF 文件名太长 (the GIF's name is too long)");
    return;
  }
  TRACE_LOG("GIF 设置保存文件 %s ", gifName.c_str());
  TRACE_LOG("GIF 目录 %s ", job.outDir.c_str());
  if (capture) {
    TRACE_LOG("k值 %d ", k);
    TRACE_LOG("帧目录 %s ", job.base.c_str());
  }

  const int first = capture ? std::max(0, k - (kGifFramesKept - 1)) : 0;
  const int last = capture ? k : job.lastFrame;
  // The frames first, so that the progress can say "x of n".
  std::vector<std::string> frames;
  core::FixedText frame;
  for (int x = first; x <= last; ++x) {
    if (!frame.Format("%s" LORIMET_SEP "%05d.bmp", job.base.c_str(), x)) continue;
    TRACE_LOG("x == %05d, GIF添加一个帧,文件 %s ", x, frame.c_str());
    // A GIF capture hands every frame over; the special GIF skips the deleted ones.
    if ((capture && !afterFailure) || PathExists(frame.str())) frames.push_back(frame.str());
  }

  // The GIF is new: a failure reported later names it, not a frame.
  auto reportGif = [&] {
    Fail(result, gifName.str(),
         gif.FrameCount() == 0 ? "没有可用的帧 (no frame files were found)" : gif.FailureReason());
  };
  gif.StartEncoder(gifName.str());
  TRACE_LOG("StartEncoder ");
  const platform::Size canvas = GifCanvas(capture, result, frames);
  gif.SetCanvasSize(canvas.width, canvas.height);
  if (job.gifDelayMs > 0) gif.SetFrameDelayMs(job.gifDelayMs);
  ProgressEnd progressEnd;
  const int total = static_cast<int>(frames.size());
  // Every frame is on disk already: a first pass finds the colours that
  // serve the whole GIF. A large folder takes a while to read, so the
  // progress follows it too.
  TellProgress(0, total, true);
  gif.PlanFrames(frames, [&](int read) { TellProgress(read, total, true); });
  TellProgress(0, total);
  for (int i = 0; i < total; ++i) {
    // A frame the GIF cannot take ends the assembly; FinishEncoder says why.
    if (!gif.AddFrame(frames[static_cast<size_t>(i)])) break;
    TRACE_LOG("GIF添加一个帧,文件 %s ", frames[static_cast<size_t>(i)].c_str());
    TellProgress(i + 1, total);
  }

  if (!gif.FinishEncoder()) {
    // The frames are the user's data: without a complete GIF they stay.
    TRACE_LOG("GIF 未能完整写入, 帧目录保留 %s ", job.base.c_str());
    reportGif();
    return;
  }
  TRACE_LOG("FinishEncoder GIF ");
  std::string unreadFile, unreadReason;
  if (gif.UnreadFrame(unreadFile, unreadReason)) {
    // The GIF shows a black frame in its place; the frames stay on disk so
    // that nothing the user had is lost with the folder.
    Fail(result, unreadFile, unreadReason);
    TRACE_LOG("GIF 有帧无法读取, 帧目录保留 %s ", job.base.c_str());
    return;
  }

  DeleteFolderContents(job.base);
  std::error_code ec;
  std::filesystem::remove(capture::PathFromUtf8(job.base), ec);
  TRACE_LOG("BMP分目录已删除 ");
}

}  // namespace

RunResult Deal_Img_Save(const Job& job) {
  TRACE_LOG("Deal_Img_Save");
  RunResult result;
  // Destroyed before the run end: the GIF's file is let go of first.
  CGifWriter gif;

  core::FixedText line;
  if (line.Format("你选中了 %d\n", job.mode.mode)) platform::Sys().DebugOutput(line.str());

  int k = 0;
  bool failed = false;
  const bool makeGif = job.mode.mode == kModeSpecialGif || RunFrameLoop(job, result, k, failed);
  if (makeGif) AssembleGif(job, gif, k, failed, result);
  if (!job.mode.singleShot && job.mode.mode != kModeSpecialGif && result.lastFrame < 0) {
    // A sequence that wrote nothing leaves no empty folder behind (one
    // that holds anything stays).
    std::error_code ec;
    std::filesystem::remove(capture::PathFromUtf8(job.base), ec);
  }
  return result;
}

namespace capture {

RunResult RunJob(const Job& job) {
  RunResult result = Deal_Img_Save(job);
  // Before the run end, which publishes them to whoever waits for it.
  if (!result.failure.empty()) {
    core::ReportRunFailure(result.failedFile, result.failure);
  } else if (!result.black.empty()) {
    core::ReportRunFailure(result.black,
                           "这个 Wayland 桌面只让 lorimet 看到 X11 程序的窗口 (this Wayland "
                           "desktop shows lorimet only the windows of X11 programs)",
                           true);
  }
  if (job.mode.mode == kModeSeqBmp) g_nLastFrame = result.lastFrame;
  return result;
}

void StartRun(Job job) {
  core::RunStart([job = std::move(job)] { RunJob(job); });
}

}  // namespace capture
