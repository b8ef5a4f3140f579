#include "app/my_button.h"

#include "app/res/resources.h"

void CMyButton1::DrawItem(ui::Canvas& dc, const platform::Rect& item, std::string_view text) {
  // The outline is covered by the face whenever there is one.
  dc.FrameRect(item, 0xFF000000);
  const platform::Rect rc = item;
  if (m_nBitmapId != 0) DrawBitmap(rc, dc, m_nBitmapId);
  DrawCaption(rc, dc, m_nFontSize, text);
  if (m_bFocused) DrawFocusCue(rc, dc);
}

void CMyButton1::DrawFocusCue(const platform::Rect& r, ui::Canvas& dc) {
  const platform::Rect f{r.left + kFocusInset, r.top + kFocusInset, r.right - kFocusInset,
                         r.bottom - kFocusInset};
  if (f.IsEmpty()) return;
  // The dots keep their rhythm round the corners: every pixel of the frame
  // whose distance from the top-left corner along x + y is even.
  const auto dot = [&](int32_t x, int32_t y) {
    if ((x - f.left + y - f.top) % 2 == 0) dc.FillRect({x, y, x + 1, y + 1}, 0xFF000000);
  };
  for (int32_t x = f.left; x < f.right; ++x) {
    dot(x, f.top);
    dot(x, f.bottom - 1);
  }
  for (int32_t y = f.top + 1; y < f.bottom - 1; ++y) {
    dot(f.left, y);
    dot(f.right - 1, y);
  }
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
  // No repaint of its own: pressing does not change the look (the owner
  // moves the focus cue).
  m_bPressed = true;
  window.CaptureMouse();
  if (m_onPressed) m_onPressed();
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
