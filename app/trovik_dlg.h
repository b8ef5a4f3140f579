// The main dialog: ten owner-drawn buttons in a grid, our own menu bar, the
// help boxes, and the start-up of the process-wide state. Its capture
// commands live in trovik_dlg_commands.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog_units.h"
#include "app/menu_bar.h"
#include "app/my_button.h"
#include "app/screenshot_thread.h"
#include "app/trovik_app.h"
#include "platform/types.h"
#include "platform/ui.h"

// The main dialog's window, set by OnInitDialog; the overlay thread shows it
// again when the overlay ends.
extern ui::Window* g_hMainWnd;

class CTrovikDlg : public ui::WindowHandler {
 public:
  // Control ids of dialog 102.
  enum : int {
    kIdOneBmp = 1000,
    kIdOnePng = 1001,
    kIdOneJpg = 1002,
    kIdSeqBmp = 1003,
    kIdSeqPng = 1004,
    kIdSeqJpg = 1005,
    kIdGif1 = 1006,
    kIdSpecialGif = 1007,
    kIdGif2 = 1010,
    kIdGif3 = 1011,
  };

  // One row per button: what binds it, what it runs and what that sets.
  struct ButtonCommand {
    int id;                          // control id
    CMyButton1 CTrovikDlg::*button;  // the member bound to it
    void (CTrovikDlg::*handler)();   // its click handler
    const char* title;               // the dialog's title once it ran
    int32_t mode;                    // the g_nMode it sets
    int32_t gifWait;                 // GIF captures: 50 ms waits between two frames
  };
  // The ten rows in the template's order.
  static std::span<const ButtonCommand> ButtonCommands();
  // The row of a control id; null for other ids.
  static const ButtonCommand* FindButtonCommand(int id);

  CTrovikDlg();
  ~CTrovikDlg() override;
  CTrovikDlg(const CTrovikDlg&) = delete;
  CTrovikDlg& operator=(const CTrovikDlg&) = delete;

  // Creates the dialog from template 102, initialises it and runs it modally
  // on the calling thread. Returns the result of the modal run, or -1 when
  // the dialog could not start (OnInitDialog refused).
  int DoModal();
  // The first half of DoModal: the window, its buttons and OnInitDialog,
  // without the modal run. False when OnInitDialog refused (nothing is left).
  bool Create();
  // Destroys the windows; the destructor does it too.
  void Destroy();

  // Client size of the dialog: template 102 in pixels plus the menu bar.
  static platform::Size ClientSizeFor(const app::DialogBaseUnits& units, int menuBarHeight);
  // The dialog font, which fixes the dialog units.
  static ui::Font DialogFont();

  // The texts of the help boxes.
  static std::string UsageText();
  static const char* AboutCaption();

  // Start-up of the process-wide state; false (after telling the user) when
  // the tool cannot work, for example when its folder's path does not fit.
  bool OnInitDialog();
  void OnClose(ui::Window& window) override;
  // Paints, then tells the user of a run's failure if one is waiting.
  void OnPaint(ui::Window& window) override;
  // Shows the waiting failure of a run in a message box, once.
  void TellRunFailure();
  // Enter and Escape close through OnClose; Tab and Shift+Tab move the
  // focus, Space clicks the focused button, F10 and a lone Alt open the menu.
  void OnKeyDown(ui::Window& window, ui::Key key) override;
  // The button with the keyboard focus (its control id) and the move of it:
  // the old and the new button repaint with their cues.
  int FocusedButton() const { return m_nFocusId; }
  void SetFocusedButton(int id);
  void OnMenuAbout();
  void OnMenuUsage();
  // The stop handshake on the user-interface thread, then a trace line.
  void StopAndWaitWorkers(const char* traceMessage);
  // Menu and button commands by id.
  void OnCommand(int id);

  // Capture commands (trovik_dlg_commands.cpp).
  void OnBnClickedOneBmp();
  void OnBnClickedOnePng();
  void OnBnClickedOneJpg();
  void OnBnClickedSeqBmp();
  void OnBnClickedSeqPng();
  void OnBnClickedSeqJpg();
  void OnBnClickedGif1();
  void OnBnClickedGif2();
  void OnBnClickedGif3();
  void OnBnClickedSpecialGif();
  void OnMenuStopOrGenerate();
  void OnMenuSpecialGif();
  // The title while a GIF is assembled: "正在生成 GIF: 37 / 300 帧", and
  // while its frames are first read, "正在生成 GIF: 读取 37 / 300 帧".
  static std::string GifProgressTitle(int done, int total, bool reading = false);
  // Observer of the worker's GIF progress: the progress in the title, then
  // the last command's title again.
  static void OnGifProgress(int done, int total, bool reading = false);
  // Gives all ten buttons the plain face and the button `id` the selected one.
  void SelectModeButton(int id);
  // The dialog's end has been decided (a close, Escape or Enter passed the
  // close rules): a command still on its way, whose drain of the queue took
  // that close, does nothing further.
  bool m_bEnding = false;
  // Does ahead what the process's first overlay would do once
  // (CCatchScreenDlg::PrepareFirstOpening), started by the first paint;
  // joined when the dialog goes.
  std::thread m_overlayPreparation;
  bool m_bOverlayPrepared = false;  // that thread was started (or could not be)
  // The application whose pool this dialog's initialisation starts.
  CTrovikApp* m_pApp = &theApp;
  // Starts the overlay thread with the main dialog's window; tests substitute their own.
  bool (*m_pfnStartOverlay)(ui::Window* mainWnd) = &StartScreenShotThread;

  // The button member and the window of a control id; null for other ids.
  CMyButton1* ButtonMember(int id);
  ui::Window* ButtonWindow(int id);
  ui::Window* window() const { return m_wnd.get(); }
  app::CMenuBar* menuBar() const { return m_menuBar.get(); }

  std::vector<platform::Image> m_hIcon;  // icon 128
  CMyButton1 m_btnOneBmp;
  CMyButton1 m_btnOnePng;
  CMyButton1 m_btnOneJpg;
  CMyButton1 m_btnSeqBmp;
  CMyButton1 m_btnSeqPng;
  CMyButton1 m_btnSeqJpg;
  CMyButton1 m_btnGif1;
  CMyButton1 m_btnSpecialGif;
  CMyButton1 m_btnGif2;
  CMyButton1 m_btnGif3;

 private:
  // Binds the ten buttons to their members, in template order.
  void DoDataExchange();

  std::unique_ptr<ui::Window> m_wnd;
  std::vector<std::pair<int, std::unique_ptr<ui::Window>>> m_buttons;  // by control id
  std::unique_ptr<app::CMenuBar> m_menuBar;
  app::DialogBaseUnits m_units;
  int m_nMenuBarHeight = 0;
  int m_nFocusId = 0;  // the focused button's control id; 0 before the first
};
