// The capture commands of the main dialog: the ten buttons and the two
// capture-related menu commands. Each start command first ends a running
// worker, then records its mode in the shared state, marks its button, shows
// its choice in the title and starts its work: the overlay thread for a
// single image, a run of the worker for a sequence or a GIF.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <system_error>

#include "app/menu_state.h"
#include "app/res/resources.h"
#include "app/trovik_app.h"
#include "app/trovik_dlg.h"
#include "capture/files.h"
#include "capture/image_io.h"
#include "capture/job.h"
#include "capture/modes.h"
#include "capture/worker.h"
#include "core/state.h"
#include "core/trace.h"
#include "platform/platform.h"

namespace {

using Dlg = CTrovikDlg;
using CommandRow = CTrovikDlg::ButtonCommand;

// The ten buttons, in the template's order (the order DoDataExchange binds them in).
constexpr CommandRow kButtonCommands[] = {
    {Dlg::kIdOneBmp, &Dlg::m_btnOneBmp, &Dlg::OnBnClickedOneBmp, "你选择了 截取一张 BMP",
     kModeOneBmp, 0},
    {Dlg::kIdOnePng, &Dlg::m_btnOnePng, &Dlg::OnBnClickedOnePng, "你选择了 截取一张 PNG",
     kModeOnePng, 0},
    {Dlg::kIdOneJpg, &Dlg::m_btnOneJpg, &Dlg::OnBnClickedOneJpg, "你选择了 截取一张 JPEG",
     kModeOneJpg, 0},
    {Dlg::kIdSeqBmp, &Dlg::m_btnSeqBmp, &Dlg::OnBnClickedSeqBmp, "你选择了 连续截取 BMP",
     kModeSeqBmp, 0},
    {Dlg::kIdSeqPng, &Dlg::m_btnSeqPng, &Dlg::OnBnClickedSeqPng, "你选择了 连续截取 PNG",
     kModeSeqPng, 0},
    {Dlg::kIdSeqJpg, &Dlg::m_btnSeqJpg, &Dlg::OnBnClickedSeqJpg, "你选择了 连续截取 JPEG",
     kModeSeqJpg, 0},
    {Dlg::kIdGif1, &Dlg::m_btnGif1, &Dlg::OnBnClickedGif1, "你选择了 连续截取 GIF1", kModeGif,
     capture::kGifSpeedWaits[0]},
    {Dlg::kIdSpecialGif, &Dlg::m_btnSpecialGif, &Dlg::OnBnClickedSpecialGif,
     "你选择了 特殊组合 GIF", kModeSpecialGif, 0},
    {Dlg::kIdGif2, &Dlg::m_btnGif2, &Dlg::OnBnClickedGif2, "你选择了 连续截取 GIF2", kModeGif,
     capture::kGifSpeedWaits[1]},
    {Dlg::kIdGif3, &Dlg::m_btnGif3, &Dlg::OnBnClickedGif3, "你选择了 连续截取 GIF3", kModeGif,
     capture::kGifSpeedWaits[2]},
};

const CommandRow& Row(int id) {
  return *CTrovikDlg::FindButtonCommand(id);  // called with the ids of the table only
}

constexpr const char* kStopTrace = "已经终止旧线程";
// Longest wait for the desktop to take the hidden dialog off the screen.
constexpr int kHideTimeoutMs = 1500;

void Tell(const char* text) { ui::ShowMessageBox(g_hMainWnd, text, ""); }

// The title of the last command, which the title returns to after a GIF
// assembly's progress; the worker's thread reads it.
std::mutex g_titleMtx;
std::string g_commandTitle;

void ShowTitle(const char* title) {
  g_hMainWnd->SetTitle(title);
  std::lock_guard lock(g_titleMtx);
  g_commandTitle = title;
}

// Reads the local time and writes the time-stamped name into
// save_Img_name: the single image's path without extension, or the new
// sequence folder. A name that an earlier capture of the same second holds
// (the image with `extension`, or the folder) gets a number after the
// time, so that the new capture does not replace it.
bool MakeTimeStampedName(const char* extension) {
  return capture::FormatUnusedTimeStampedName(
      save_Img_name, g_szOutDir.c_str(), platform::Sys().Now(), "",
      [&](const std::string& name) { return PathExists(name + extension); });
}

// Whether a time-stamped name fits its buffer; tells the user when it does
// not, before the command changes anything. Its length does not depend on
// the time, and the longest numbered one is tried, so the real name made
// later fits too.
bool NameFits() {
  if (capture::TimeStampedNameFits(g_szOutDir.c_str(), platform::Sys().Now())) return true;
  Tell("保存图片的文件夹路径太长, 图片的文件名放不下, 无法截图。");
  return false;
}

// The live screen as the overlay last measured it, for a run's grabs.
capture::Source LiveScreen() {
  return {nullptr, {g_nScreenWidth, g_nScreenHeight}, theApp.m_bPartialSource};
}

void StartSingleImage(CTrovikDlg& dlg, const CommandRow& row) {
  if (g_bStop.load()) return;
  if (g_nRunning.load() > 0) dlg.StopAndWaitWorkers(kStopTrace);
  if (!NameFits()) return;
  dlg.SelectModeButton(row.id);
  g_nMode = row.mode;
  g_bBmpSequence = false;
  ShowTitle(row.title);
  ui::PumpMessages();
  // A click taken from the queue just now ran its own command to the end;
  // if that opened an overlay or started a run, it stands and this one ends
  // here. Two overlays, or one over a running sequence that nobody could
  // stop while the main dialog is hidden, would leave the tool stuck.
  // A close taken there ends the dialog: no overlay opens over an ended one.
  if (dlg.m_bEnding || g_bOverlayOpen.load() || g_nMode != row.mode || g_nRunning.load() > 0) {
    return;
  }
  if (!MakeTimeStampedName(capture::FindMode(row.mode)->extension)) return;
  // The overlay freezes the screen at once: the dialog must be off it by
  // then, not merely on its way (a window manager withdraws it when it gets
  // to it, a compositor may fade it).
  if (!g_hMainWnd->HideFromScreen(kHideTimeoutMs)) {
    platform::Sys().DebugOutput("main dialog: not confirmed off the screen after " +
                                std::to_string(kHideTimeoutMs) + " ms; capturing anyway");
  }
  g_bOverlayOpen = true;
  if (!dlg.m_pfnStartOverlay(g_hMainWnd)) {
    g_bOverlayOpen = false;
    g_hMainWnd->Show(true);
    Tell("无法启动截图线程, 本次没有截图。");
    return;
  }
  TRACE_LOG("OnBnClickedBtnStart");
}

void StartSequence(CTrovikDlg& dlg, const CommandRow& row) {
  if (g_bStop.load()) return;
  if (g_nRunning.load() > 0) dlg.StopAndWaitWorkers(kStopTrace);
  if (g_rcSelect.IsEmpty()) {
    Tell("注意,连续截图前,需要先单独截取一张");
    return;
  }
  if (!NameFits()) return;
  dlg.SelectModeButton(row.id);
  if (row.mode == kModeGif) g_nGifWait = row.gifWait;
  g_nMode = row.mode;
  g_bBmpSequence = row.mode == kModeSeqBmp;
  g_menu.EnableItem(kCmdStopOrGenerate, true);
  ShowTitle(row.title);
  dlg.window()->Invalidate();
  if (!MakeTimeStampedName("")) {
    // Checked above; without a folder name the frames would land elsewhere.
    g_menu.EnableItem(kCmdStopOrGenerate, false);
    return;
  }
  // A folder that cannot be made fails the run's first frame; the user is
  // told why the folder is missing, not only that it is.
  std::error_code ec;
  std::filesystem::create_directory(capture::PathFromUtf8(save_Img_name.str()), ec);
  if (ec) {
    core::ReportRunFailure(save_Img_name.str(),
                           capture::FailureReason(ec.default_error_condition().value()));
  }
  capture::Job job = capture::MakeJob(g_nMode, g_rcSelect, save_Img_name.str(), g_szOutDir.str(),
                                      LiveScreen());
  if (g_nMode == kModeGif) job.waitSlices = g_nGifWait;
  capture::StartRun(std::move(job));
  TRACE_LOG("OnBnClickedBtnStart");
}

}  // namespace

std::string CTrovikDlg::GifProgressTitle(int done, int total, bool reading) {
  return std::string("正在生成 GIF: ") + (reading ? "读取 " : "") + std::to_string(done) + " / " +
         std::to_string(total) + " 帧";
}

void CTrovikDlg::OnGifProgress(int done, int total, bool reading) {
  // On the worker's thread: retitling is allowed from any thread and waits for nobody.
  if (g_hMainWnd == nullptr) return;
  if (total > 0) {
    g_hMainWnd->SetTitle(GifProgressTitle(done, total, reading));
    return;
  }
  std::lock_guard lock(g_titleMtx);
  g_hMainWnd->SetTitle(g_commandTitle.empty() ? res::MainDialog().caption : g_commandTitle);
}

std::span<const CTrovikDlg::ButtonCommand> CTrovikDlg::ButtonCommands() { return kButtonCommands; }

const CTrovikDlg::ButtonCommand* CTrovikDlg::FindButtonCommand(int id) {
  for (const ButtonCommand& row : kButtonCommands) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

void CTrovikDlg::SelectModeButton(int id) {
  for (const ButtonCommand& row : kButtonCommands)
    (this->*row.button).m_nBitmapId = res::kIdBitmapPlain;
  ButtonMember(id)->m_nBitmapId = res::kIdBitmapSelected;
}

void CTrovikDlg::OnBnClickedOneBmp() { StartSingleImage(*this, Row(kIdOneBmp)); }
void CTrovikDlg::OnBnClickedOnePng() { StartSingleImage(*this, Row(kIdOnePng)); }
void CTrovikDlg::OnBnClickedOneJpg() { StartSingleImage(*this, Row(kIdOneJpg)); }
void CTrovikDlg::OnBnClickedSeqBmp() { StartSequence(*this, Row(kIdSeqBmp)); }
void CTrovikDlg::OnBnClickedSeqPng() { StartSequence(*this, Row(kIdSeqPng)); }
void CTrovikDlg::OnBnClickedSeqJpg() { StartSequence(*this, Row(kIdSeqJpg)); }
void CTrovikDlg::OnBnClickedGif1() { StartSequence(*this, Row(kIdGif1)); }
void CTrovikDlg::OnBnClickedGif2() { StartSequence(*this, Row(kIdGif2)); }
void CTrovikDlg::OnBnClickedGif3() { StartSequence(*this, Row(kIdGif3)); }

void CTrovikDlg::OnBnClickedSpecialGif() {
  // Its two checks come before everything, even before a stop in progress.
  if (g_rcSelect.IsEmpty()) {
    Tell("需要先单独截取一张BMP");
    return;
  }
  if (!g_bBmpSequence) {
    Tell("特殊组合 GIF 前,需要先 连续BMP截图");
    return;
  }
  if (g_bStop.load()) return;
  // Ends a BMP sequence still running; its frames are final from here on.
  if (g_nRunning.load() > 0) StopAndWaitWorkers(kStopTrace);
  const CommandRow& row = Row(kIdSpecialGif);
  SelectModeButton(row.id);
  g_nMode = row.mode;
  g_bBmpSequence = false;
  g_menu.EnableItem(kCmdStopOrGenerate, true);
  ShowTitle(row.title);
  window()->Invalidate();
  // No new name: save_Img_name still names the last BMP sequence's folder.
  capture::Job job = capture::MakeJob(g_nMode, g_rcSelect, save_Img_name.str(), g_szOutDir.str());
  job.lastFrame = g_nLastFrame;
  capture::StartRun(std::move(job));
  TRACE_LOG("OnBnClickedBtnStart");
}

void CTrovikDlg::OnMenuStopOrGenerate() {
  if (g_bStop.load()) return;
  // A GIF capture writes its GIF, a special GIF is completed, before this returns.
  if (g_nRunning.load() > 0) StopAndWaitWorkers(kStopTrace);
  TellRunFailure();  // what went wrong first, then the stop
  Tell("已停止了 连续截图");
  g_menu.EnableItem(kCmdStopOrGenerate, false);
}

void CTrovikDlg::OnMenuSpecialGif() { OnBnClickedSpecialGif(); }
