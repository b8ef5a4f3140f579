/*
 * Turns the arguments into an action with its finished text, and supplies the test and the wording
 * for the Wayland start-up notice. Nothing is printed here: the entry points switch on the
 * returned action, write the text and pick the exit code. An empty argument list falls through to
 * kRun with no text. The functions keep no state, so they can be called before a desktop is open.
 */
#include "app/command_line.h"

#include <cstring>

namespace app {

namespace {

constexpr const char* kHelp =
    "\n"
    "Captures a region of the screen: drag a rectangle on a frozen copy of the\n"
    "desktop and lorimet saves it as a BMP, PNG or JPEG file, records it as a\n"
    "numbered image sequence, or records an animated GIF. A single image is\n"
    "also put on the clipboard, ready to paste.\n"
    "\n"
    "Files go to the folder \"img\" beside the program when it can be written;\n"
    "otherwise to \"lorimet\" in your pictures folder ($XDG_PICTURES_DIR, else\n"
    "~/Pictures; on Windows the Pictures folder). Single images and GIFs are\n"
    "named after the time, YYYYMMDD_hhmmss.png (.bmp, .jpg, .gif); a sequence\n"
    "is a folder YYYYMMDD_hhmmss holding 00000.png, 00001.png, ...; a second\n"
    "capture within the same second gets YYYYMMDD_hhmmss_2, then _3.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n";

}  // namespace

const char* UsageLine() { return "Usage: lorimet [--help | --version]"; }

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  for (const std::string& arg : args) {
    // Help and version return from inside the loop, so either one overrides an error noted for an
    // earlier argument, and the first of the two wins: "foo --help" prints the help.
    if (arg == "--help" || arg == "-h") {
      return {CommandLine::kPrintHelp, std::string(UsageLine()) + "\n" + kHelp};
    }
    if (arg == "--version") return {CommandLine::kPrintVersion, "lorimet " LORIMET_VERSION "\n"};
    // A lone "-" or an empty argument is reported as an unexpected argument, "-x" as an unknown
    // option.
    const bool option = arg.size() > 1 && arg[0] == '-';
    // The first thing that is not ours decides; the rest is not looked at.
    if (result.action == CommandLine::kRun) {
      result = {CommandLine::kError, std::string("lorimet: ") +
                                         (option ? "unknown option '" : "unexpected argument '") +
                                         arg + "'\n" + UsageLine() + "\n"};
    }
  }
  return result;
}

bool IsWaylandSession(const char* waylandDisplay, const char* sessionType) {
  // An empty WAYLAND_DISPLAY counts as unset, and the session type then decides; that comparison
  // is exact and case-sensitive.
  if (waylandDisplay != nullptr && waylandDisplay[0] != '\0') return true;
  return sessionType != nullptr && std::strcmp(sessionType, "wayland") == 0;
}

const char* WaylandNotice() {
  return "这是 Wayland 会话, 但合成器没有提供 lorimet 能用的截图接口, lorimet 只能通过 XWayland 截图。\n"
         "X11 程序的窗口可以正常截取; Wayland 原生程序的窗口会显示为黑色或根本不显示。\n"
         "wlroots 系列的合成器 (sway, Hyprland, river, labwc 等) 可以截取整个桌面;\n"
         "其他桌面请注销后选择 X11 (Xorg) 会话登录。\n"
         "\n"
         "This is a Wayland session, but the compositor offers no way to its picture\n"
         "that lorimet can use, so lorimet captures through XWayland.\n"
         "Windows of X11 programs are captured as they are; windows of native\n"
         "Wayland programs come out black or not at all.\n"
         "On wlroots compositors (sway, Hyprland, river, labwc) the whole desktop\n"
         "is captured; elsewhere log out and log in to an X11 (Xorg) session.";
}

}  // namespace app
