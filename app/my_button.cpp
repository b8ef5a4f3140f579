/*
 * Paints a button into an off-screen canvas and turns a press and release into a click callback.
 * OnPaint calls DrawItem, which layers the outline, the bitmap and the caption, and the result is
 * presented in one go. The press flag links OnLeftDown to OnLeftUp.
 */
#include "app/my_button.h"

#include "app/res/resources.h"

void CMyButton1::DrawItem(ui::Canvas& dc, const platform::Rect& item, std::string_view text) {
  // The outline is covered by the face whenever there is one.
  dc.FrameRect(item, 0xFF000000);
  const platform::Rect rc = item;
  if (m_nBitmapId != 0) DrawBitmap(rc, dc, m_nBitmapId);
  // Drawn last, or the face would cover it.
  DrawCaption(rc, dc, m_nFontSize, text);
}

void CMyButton1::DrawBitmap(const platform::Rect& r, ui::Canvas& dc, unsigned id) {
  // Loaded on every paint and released with this scope: nothing is held between paints.
  const platform::Image bitmap = res::LoadBitmap(id);
  dc.StretchBitmap(bitmap, {0, 0, r.right - r.left, r.bottom - r.top});
}

void CMyButton1::DrawCaption(const platform::Rect& r, ui::Canvas& dc, int fontSize,
                             std::string_view text) {
  const ui::Font font{std::string(kFace), fontSize};
  dc.DrawText(r, text, font, m_clrText, ui::kTextCenter | ui::kTextVCenter | ui::kTextSingleLine);
}

void CMyButton1::OnPaint(ui::Window& window) {
  const platform::Size size = window.ClientSize();
  ui::Canvas canvas(size);
  DrawItem(canvas, {0, 0, size.width, size.height}, window.Title());
  window.Present(canvas.image(), {0, 0});
}

// OnPaint presents a canvas of the full client size, so no separate erase is needed.
bool CMyButton1::OnEraseBackground(ui::Window&) { return true; }

void CMyButton1::OnLeftDown(ui::Window& window, platform::Point) {
  // No repaint: pressing does not change the look.
  m_bPressed = true;
  window.CaptureMouse();
}

void CMyButton1::OnLeftUp(ui::Window& window, platform::Point p) {
  const bool wasPressed = m_bPressed;
  m_bPressed = false;
  window.ReleaseMouse();
  const platform::Size s = window.ClientSize();
  // The capture also brings releases from outside the button; dragging off before letting go thus
  // cancels the click.
  const bool inside = p.x >= 0 && p.y >= 0 && p.x < s.width && p.y < s.height;
  // Runs last, with the flag cleared and the mouse released, so a callback may open a modal
  // window.
  if (wasPressed && inside && m_onClicked) m_onClicked();
}

void CMyButton1::OnLeftDoubleClick(ui::Window& window, platform::Point p) { OnLeftDown(window, p); }
