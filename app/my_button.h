// The push button of the main dialog: a bitmap stretched over the whole
// button as its face and the window text centred on top. Besides the face
// it shows only the keyboard focus, as a dotted frame inside its edge;
// pressed or disabled buttons look the same.
#pragma once

#include <functional>
#include <string_view>

#include "platform/types.h"
#include "platform/ui.h"

class CMyButton1 : public ui::WindowHandler {
 public:
  platform::Argb m_clrText = 0xFF000000;  // caption colour
  int m_nFontSize = 100;                  // caption size in tenths of a point
  unsigned m_nBitmapId = 0;               // bitmap drawn as the face; 0: none
  bool m_bFocused = false;                // the focus cue is drawn; the owner sets it

  // Called when the button is clicked (pressed and released over it).
  std::function<void()> m_onClicked;
  // Called when the left button goes down over it: a push button takes the
  // keyboard focus when pressed.
  std::function<void()> m_onPressed;

  // Paints the whole button into `dc`: outline, face, caption. `item` is
  // the button's rectangle in `dc`.
  void DrawItem(ui::Canvas& dc, const platform::Rect& item, std::string_view text);
  // Stretches bitmap `id` over the size of `r`, from the canvas origin.
  void DrawBitmap(const platform::Rect& r, ui::Canvas& dc, unsigned id);
  // Draws `text` centred in `r`, one line, clipped to `r`.
  void DrawCaption(const platform::Rect& r, ui::Canvas& dc, int fontSize, std::string_view text);
  // Draws the focus cue in `r`: a dotted black frame kFocusInset pixels in
  // from its edges, every other pixel, over face and caption.
  static void DrawFocusCue(const platform::Rect& r, ui::Canvas& dc);
  static constexpr int kFocusInset = 3;

  // The caption font's face.
  static constexpr std::string_view kFace = "微软雅黑";

  void OnPaint(ui::Window& window) override;
  bool OnEraseBackground(ui::Window& window) override;
  void OnLeftDown(ui::Window& window, platform::Point client) override;
  void OnLeftUp(ui::Window& window, platform::Point client) override;
  // The second press of a double click presses the button again, so each
  // click of a quick pair counts.
  void OnLeftDoubleClick(ui::Window& window, platform::Point client) override;

 private:
  bool m_bPressed = false;  // the left button went down over this button
};
