#include "app/trovik_dlg.h"

#include <system_error>
#include <thread>

#include "app/dialog_keys.h"
#include "app/menu_state.h"
#include "app/output_folder.h"
#include "app/trovik_app.h"
#include "app/res/resources.h"
#include "capture/modes.h"
#include "capture/worker.h"
#include "core/state.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "platform/platform.h"

ui::Window* g_hMainWnd = nullptr;

namespace {

// The four texts of the usage box; the box shows them as six lines.
constexpr const char* kUsageTexts[] = {
    "这是一个截屏保存图片(BMP/PNG/JPG/GIF)的程序,\n保存一张图(1-3),连续保存图(4-6),保存GIF(7-9)\n",
    ("菜单 "
     "功能->停止并生成,如果之前是4-6则终止连续截图,如果之前是7-9则完成GIF,如果之前是4,"
     "则可以删减BMP后点第二个子菜单生成GIF\n"),
    ("保存一张图方法(1-3),在桌面上鼠标左键拖动,划出一个矩形作为图片坐标,"
     "直接生成一个图片\n鼠标右键弹出则返回主窗口\n"),
    "在特殊情况下,图片保存区域会自动放大到 任意边长均超过400像素.",
};

}  // namespace

CTrovikDlg::CTrovikDlg() : m_hIcon(res::LoadIcon(res::kIdIcon)) {}

CTrovikDlg::~CTrovikDlg() { Destroy(); }

void CTrovikDlg::Destroy() {
  if (m_overlayPreparation.joinable()) m_overlayPreparation.join();
  // No overlay outlives the dialog: it is ended and its thread joined while
  // the window it shows again still exists.
  EndScreenShotThread();
  // No run may wake a window that is going away.
  if (m_wnd) core::SetRunObserver(nullptr);
  if (m_menuBar) m_menuBar->Detach();
  m_menuBar.reset();
  m_buttons.clear();
  if (g_hMainWnd == m_wnd.get()) g_hMainWnd = nullptr;
  m_wnd.reset();
}

ui::Font CTrovikDlg::DialogFont() {
  const res::DialogTemplate& t = res::MainDialog();
  return {std::string(t.fontFace), t.fontPoints * 10};
}

platform::Size CTrovikDlg::ClientSizeFor(const app::DialogBaseUnits& units, int menuBarHeight) {
  const res::DialogTemplate& t = res::MainDialog();
  const platform::Rect r = app::DialogRectToPixels(0, 0, t.cx, t.cy, units);
  return {r.Width(), r.Height() + menuBarHeight};
}

std::string CTrovikDlg::UsageText() {
  std::string text;
  for (const char* part : kUsageTexts) text += part;
  return text;
}

const char* CTrovikDlg::AboutCaption() { return "关于 lorimet"; }

int CTrovikDlg::DoModal() {
  if (!Create()) return -1;
  const int result = ui::RunModal(*m_wnd);
  Destroy();
  return result;
}

bool CTrovikDlg::Create() {
  const res::DialogTemplate& t = res::MainDialog();
  m_units = app::BaseUnitsOf(DialogFont());
  m_nMenuBarHeight = app::CMenuBar::Height();
  const platform::Size client = ClientSizeFor(m_units, m_nMenuBarHeight);
  const platform::Rect origin = app::DialogRectToPixels(t.x, t.y, 0, 0, m_units);
  // For whoever checks the layout (the GUI tests do): the units and the size.
  platform::Sys().DebugOutput("dialog 102: base units " + std::to_string(m_units.cx) + "x" +
                              std::to_string(m_units.cy) + ", client " +
                              std::to_string(client.width) + "x" + std::to_string(client.height) +
                              ", menu bar " + std::to_string(m_nMenuBarHeight));
  ui::WindowSpec params;
  params.title = std::string(t.caption);
  params.bounds = {origin.left, origin.top, origin.left + client.width, origin.top + client.height};
  params.caption = true;
  params.fixedSize = true;
  params.icons = m_hIcon;
  m_wnd = ui::CreateTopLevel(params, this);
  for (const res::DialogControl& c : t.controls) {
    platform::Rect r = app::DialogRectToPixels(c.x, c.y, c.cx, c.cy, m_units);
    // Client coordinates of the template start below our menu bar.
    r.top += m_nMenuBarHeight;
    r.bottom += m_nMenuBarHeight;
    m_buttons.emplace_back(c.id, nullptr);
    m_buttons.back().second = ui::CreateChild(*m_wnd, r, c.text, ButtonMember(c.id));
  }
  if (!OnInitDialog()) {
    Destroy();
    return false;
  }
  return true;
}

void CTrovikDlg::DoDataExchange() {
  for (const ButtonCommand& row : ButtonCommands()) {
    (this->*row.button).m_onClicked = [this, id = row.id] { OnCommand(id); };
    (this->*row.button).m_onPressed = [this, id = row.id] { SetFocusedButton(id); };
  }
}

bool CTrovikDlg::OnInitDialog() {
  // Texts are UTF-8 throughout, so no locale is needed for conversions.
  DoDataExchange();
  // The icons went with the window's creation (they are fixed at that point on X11).
  m_wnd->SetTopmost(true);
  // The owner-draw style is what CMyButton1 is; every button starts plain.
  for (auto& [id, w] : m_buttons) ButtonMember(id)->m_nBitmapId = res::kIdBitmapPlain;
  g_hMainWnd = m_wnd.get();

  now_file.Clear();
  const std::string exe = platform::Sys().ExecutablePath();
  const size_t sep = exe.rfind(LORIMET_SEP);
  const std::string folder = sep == std::string::npos ? std::string() : exe.substr(0, sep);
  // `img` beside the executable where it can be written; otherwise (an
  // installed program) the user's pictures folder. Made here if missing.
  const std::string outDir = folder.empty() ? std::string() : app::ChooseOutputFolder(folder);
  // The overlay's dest.bmp is the longest name made from it at once.
  core::FixedText dest;
  if (folder.empty() || !now_file.Assign(folder) || !g_szOutDir.Assign(outDir) ||
      !dest.Format("%s" LORIMET_SEP "dest.bmp", g_szOutDir.c_str())) {
    // A cut path would name some other folder: refuse to run instead.
    const std::string why =
        folder.empty() ? "找不到程序所在的文件夹, 无法保存图片。\n" + exe
                       : "保存图片的文件夹路径太长 (最多 1000 字节), 无法保存图片:\n" + outDir;
    ui::ShowMessageBox(nullptr, why, "lorimet");
    now_file.Clear();
    g_szOutDir.Clear();
    return false;
  }
  platform::Sys().DebugOutput("output folder: " + g_szOutDir.str());
  TRACE_LOG("InitializeCriticalSection");

  m_pApp->StartPool(std::thread::hardware_concurrency());
  g_nRunning.store(0);
  TRACE_LOG("pool init");

  m_menuBar =
      std::make_unique<app::CMenuBar>(res::MainMenu(), g_menu, [this](int id) { OnCommand(id); });
  m_menuBar->Attach(*m_wnd, m_wnd->ClientSize().width);
  g_menu.EnableItem(kCmdStopOrGenerate, false);
  ButtonWindow(kIdSpecialGif)->Show(false);
  // As a dialog gives the focus to its first control. Not through the tab
  // order's visibility test: the dialog itself is not shown yet.
  SetFocusedButton(res::MainDialog().controls.front().id);
  // What a run tells this dialog, on the run's thread: the GIF progress in
  // the title; at its end the stop command greyed and, when it could not
  // write its files, a repaint, whose paint tells the user (a hidden
  // dialog, when it shows again).
  core::SetRunObserver([wnd = m_wnd.get()](const core::RunEvent& event) {
    if (event.kind == core::RunEvent::Kind::kProgress) {
      OnGifProgress(event.done, event.total, event.reading);
      return;
    }
    g_menu.EnableItem(kCmdStopOrGenerate, false);
    if (event.failed) wnd->Invalidate();
  });
  return true;
}

void CTrovikDlg::OnPaint(ui::Window& window) {
  ui::WindowHandler::OnPaint(window);
  if (!m_bOverlayPrepared) {
    // After the dialog's own first present, so its set-up never waits for
    // this and never takes what is made ready for the overlay. An overlay
    // opened meanwhile needs nothing from it.
    m_bOverlayPrepared = true;
    try {
      m_overlayPreparation =
          std::thread(&CCatchScreenDlg::PrepareFirstOpening, platform::Sys().PrimaryScreenSize());
    } catch (const std::system_error&) {
      // No thread to be had: the first opening does it all itself.
    }
  }
  // Not while a run is still going: its end may bring a more telling
  // failure. Read under g_mtx, so the paint a run's end asks for (before
  // its count drops) sees the run ended.
  if (!core::RunActive() && window.IsVisible()) TellRunFailure();
}

void CTrovikDlg::TellRunFailure() {
  core::RunFailure failure;
  if (!core::TakeRunFailure(failure)) return;
  const std::string text =
      std::string(failure.written ? "截图已保存, 但画面全黑。" : "截图未能完整保存。") +
      "\n文件: " + failure.file + "\n原因: " + failure.reason;
  platform::Sys().DebugOutput("run failure: " + failure.file + ": " + failure.reason);
  ui::ShowMessageBox(g_hMainWnd, text, failure.written ? "截图全黑" : "保存失败");
}

void CTrovikDlg::StopAndWaitWorkers(const char* traceMessage) {
  // The wait may last a whole GIF assembly: the dialog keeps painting (its
  // title shows the progress) but takes no command meanwhile.
  core::StopHandshake(traceMessage, &ui::PumpPaint);
}

void CTrovikDlg::OnClose(ui::Window& window) {
  // A close during a stop in a sequence or GIF mode is dropped.
  if (g_bStop.load() && !capture::IsSingleShot(g_nMode)) return;
  TRACE_LOG(" CTrovikDlg::OnClose   1");
  if (!capture::IsSingleShot(g_nMode) && g_nRunning.load() > 0)
    StopAndWaitWorkers("CTrovikDlg::OnClose 2  通过 唤醒");
  m_bEnding = true;
  ui::EndModal(window, ui::kResultCancel);
}

void CTrovikDlg::OnKeyDown(ui::Window& window, ui::Key key) {
  switch (key) {
    case ui::Key::kEnter:
    case ui::Key::kEscape:
      // They end the dialog as on any dialog, but through the close rules,
      // so no sequence or GIF worker is left running behind it.
      OnClose(window);
      break;
    case ui::Key::kTab:
    case ui::Key::kBackTab: {
      // The tab order is the template's; hidden buttons (1007) are passed over.
      std::vector<int> order;
      for (const res::DialogControl& c : res::MainDialog().controls) order.push_back(c.id);
      SetFocusedButton(app::NextFocus(
          order,
          [this](int id) {
            ui::Window* w = ButtonWindow(id);
            return w != nullptr && w->IsVisible();
          },
          m_nFocusId, key == ui::Key::kBackTab));
      break;
    }
    case ui::Key::kSpace:
      if (CMyButton1* button = ButtonMember(m_nFocusId); button != nullptr && button->m_onClicked)
        button->m_onClicked();
      break;
    case ui::Key::kF10:
    case ui::Key::kAlt:
      if (m_menuBar) m_menuBar->OpenByKeyboard();
      break;
    default: break;
  }
}

void CTrovikDlg::SetFocusedButton(int id) {
  if (id == m_nFocusId) return;
  for (const int changed : {m_nFocusId, id}) {
    CMyButton1* member = ButtonMember(changed);
    ui::Window* w = ButtonWindow(changed);
    if (member == nullptr || w == nullptr) continue;
    member->m_bFocused = changed == id;
    w->Invalidate();
  }
  m_nFocusId = id;
}

void CTrovikDlg::OnMenuAbout() {
  ui::ShowMessageBox(g_hMainWnd, "欢迎使用图片截屏共享软件\n", AboutCaption());
}

void CTrovikDlg::OnMenuUsage() {
  // Where the files go is a choice made at start-up, so the box says it.
  ui::ShowMessageBox(g_hMainWnd, UsageText() + "\n\n图片保存在:\n" + g_szOutDir.str(),
                     "使用帮助");
}

void CTrovikDlg::OnCommand(int id) {
  // Clicks queued behind the close that ended the dialog start nothing.
  if (m_bEnding) return;
  if (const ButtonCommand* row = FindButtonCommand(id)) {
    (this->*row->handler)();
    return;
  }
  switch (id) {
    case kCmdStopOrGenerate: OnMenuStopOrGenerate(); break;
    case kCmdSpecialGif: OnMenuSpecialGif(); break;
    case kCmdAbout: OnMenuAbout(); break;
    case kCmdUsage: OnMenuUsage(); break;
    default: break;
  }
}

CMyButton1* CTrovikDlg::ButtonMember(int id) {
  const ButtonCommand* row = FindButtonCommand(id);
  return row == nullptr ? nullptr : &(this->*row->button);
}

ui::Window* CTrovikDlg::ButtonWindow(int id) {
  for (auto& [controlId, w] : m_buttons) {
    if (controlId == id) return w.get();
  }
  return nullptr;
}
