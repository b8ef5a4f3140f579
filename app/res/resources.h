// The tool's resources as data both desktops use: the main dialog's layout
// (dialog 102), its menu (154), the button faces (bitmaps 147 and 148), the
// icon (128), the overlay's layout (dialog 129) and its pointer (cursor 136). The pictures are
// generated here, so the repository holds their source rather than binary files.
#pragma once

#include <string_view>
#include <vector>

#include "platform/types.h"

namespace res {

inline constexpr unsigned kIdIcon = 128;
inline constexpr unsigned kIdBitmapPlain = 147;     // flat face of a button
inline constexpr unsigned kIdBitmapSelected = 148;  // face of the selected mode's button
inline constexpr unsigned kIdDialogMain = 102;
inline constexpr unsigned kIdMenuMain = 154;
inline constexpr unsigned kIdDialogOverlay = 129;
inline constexpr unsigned kIdCursorArrow = 136;  // the overlay's pointer

}  // namespace res

// Menu commands of the main dialog (menu 154).
enum MenuCommand : int {
  kCmdStopOrGenerate = 32782,
  kCmdSpecialGif = 32783,
  kCmdAbout = 32784,
  kCmdUsage = 32786,
};

namespace res {

// A control of a dialog template; position and size in dialog units.
struct DialogControl {
  int id;
  std::string_view text;
  int x, y, cx, cy;
};

struct DialogTemplate {
  std::string_view caption;
  int x, y, cx, cy;           // dialog units
  std::string_view fontFace;  // the dialog font, which fixes the dialog units
  int fontPoints;
  std::vector<DialogControl> controls;
};

struct MenuItem {
  int id;
  std::string_view text;
};

struct MenuPopup {
  std::string_view text;
  std::vector<MenuItem> items;
};

// Dialog 102, the main dialog.
const DialogTemplate& MainDialog();
// Menu 154, the main dialog's menu bar.
const std::vector<MenuPopup>& MainMenu();

// Bitmap 147 or 148, 24-bit pictures held as opaque BGRA; empty for any other id.
platform::Image LoadBitmap(unsigned id);
// Icon 128 in 16, 32 and 48 pixels (BGRA with alpha); empty for any other id.
std::vector<platform::Image> LoadIcon(unsigned id);
// The picture of icon 128 drawn at `size` pixels square, for the sizes a
// desktop's icon theme wants beyond the three of LoadIcon.
platform::Image IconPicture(int size);

// Dialog 129, the selection overlay: its one control is the tip box (1001).
const DialogTemplate& OverlayDialog();

// One picture of a pointer and the pixel it points with.
struct CursorImage {
  platform::Image image;  // BGRA with alpha
  platform::Point hotSpot;
};
// Cursor 136 in 32, 48, 64, 96 and 128 pixels, in that order: a white arrow
// with a black outline pointing at (2, 4) of the 32-pixel picture. Empty for
// any other id.
std::vector<CursorImage> LoadCursor(unsigned id);

}  // namespace res
