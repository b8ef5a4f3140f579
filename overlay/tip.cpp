/*
 * Formats the selection and the pointer position as six short lines of text, places a box for them
 * beside the pointer and paints it. Painting and the report of the painted area take their
 * geometry from the same helper, so they agree for one pointer position while the font metrics and
 * g_nScreenWidth stay the same. The window handler at the end shares no state with this; it keeps
 * only the side its box jumps to next.
 */
#include "overlay/tip.h"

#include <algorithm>
#include <cstdio>

#include "core/state.h"
#include "platform/platform.h"

namespace overlay {

namespace {

// Two 32-bit values take at most 11 characters each, so with brackets, comma and terminator the
// text needs 26 of the 32 bytes.
std::string Pair(int32_t a, int32_t b) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d,%d)", static_cast<int>(a), static_cast<int>(b));
  return text;
}

}  // namespace

std::array<std::string, kTipLineCount> TipLines(const platform::Rect& selection,
                                                platform::Point pointer) {
  return {
      "顶点位置", Pair(selection.left, selection.top),
      "矩形大小", Pair(selection.right - selection.left, selection.bottom - selection.top),
      "光标坐标", Pair(pointer.x, pointer.y),
  };
}

TipLayout PlaceTip(platform::Point pointer, int32_t lineHeight, int32_t width,
                   int32_t screenWidth) {
  const int32_t height = kTipLineCount * lineHeight;
  TipLayout layout;
  platform::Rect& f = layout.frame;
  f = {pointer.x + 3, pointer.y - height - 3, pointer.x + width + 3, pointer.y - 3};
  // Only the right and top edges are tested, without the 3-pixel gaps.
  if (pointer.x + width >= screenWidth) {
    // Mirrors the box across the pointer with its width and 3-pixel gap unchanged: for x = 100 and
    // width 60, 103..163 becomes 37..97.
    f.left = pointer.x - width - 3;
    f.right = pointer.x - 3;
  }
  if (pointer.y - height <= 0) {
    f.top = pointer.y + 3;
    f.bottom = pointer.y + height + 3;
  }
  for (int i = 0; i < kTipLineCount; ++i) {
    // The cells start 2 pixels below the frame's top but are full line heights, so the last one
    // ends 2 pixels below the frame's bottom.
    layout.lines[i] = {f.left, f.top + 2 + i * lineHeight, f.left + width,
                       f.top + 2 + (i + 1) * lineHeight};
  }
  return layout;
}

}  // namespace overlay

namespace {

overlay::TipLayout TipLayoutAt(platform::Point pointer) {
  const ui::FontMetrics metrics = ui::GetFontMetrics(overlay::kTipFont);
  const int32_t lineHeight = metrics.height + metrics.externalLeading;
  const int32_t width = ui::TextWidth(overlay::kTipFont, overlay::kTipWidthSample);
  // The overlay covers the screen from its origin, so the pointer's screen
  // position is its canvas position.
  return overlay::PlaceTip(pointer, lineHeight, width, g_nScreenWidth);
}

}  // namespace

platform::Rect TipArea(platform::Point pointer) {
  const overlay::TipLayout layout = TipLayoutAt(pointer);
  platform::Rect area = layout.frame;
  // The frame alone is too small, because the last text cell reaches below it.
  for (const platform::Rect& line : layout.lines) {
    area = {std::min(area.left, line.left), std::min(area.top, line.top),
            std::max(area.right, line.right), std::max(area.bottom, line.bottom)};
  }
  return area;
}

void DrawTip(const platform::Rect& rect, platform::Point pointer, ui::Canvas& canvas) {
  constexpr platform::Argb kFrameColour = 0xFF2F4F4F;  // RGB(47, 79, 79)
  constexpr platform::Argb kTextColour = 0xFF000000;   // the canvas's default
  const overlay::TipLayout layout = TipLayoutAt(pointer);
  const auto lines = overlay::TipLines(rect, pointer);
  canvas.FrameRect(layout.frame, kFrameColour);
  for (int i = 0; i < overlay::kTipLineCount; ++i) {
    canvas.DrawText(layout.lines[i], lines[i], overlay::kTipFont, kTextColour, ui::kTextCenter);
  }
}

platform::Point CMyEdit::JumpTarget(int32_t screenWidth) {
  // The target is chosen before the flag flips, so each call uses up one jump: on a 1920-pixel
  // screen the results alternate between x = 10 and x = 1740.
  const platform::Point target =
      m_bToLeft ? platform::Point{10, 10} : platform::Point{screenWidth - 180, 10};
  m_bToLeft = !m_bToLeft;
  return target;
}

void CMyEdit::OnMouseMove(ui::Window& box, platform::Point /*client*/) {
  const platform::Rect b = box.Bounds();
  const platform::Point to = JumpTarget(platform::Sys().PrimaryScreenSize().width);
  box.SetBounds({to.x, to.y, to.x + b.Width(), to.y + b.Height()});
}

void CMyEdit::OnPaint(ui::Window& box) {
  // Background picture 131 is a single pixel: the box's (empty) text, drawn
  // from (5, 5) on, never lands on it.
  platform::Image picture(1, 1);
  uint8_t* p = picture.At(0, 0);
  p[0] = 226;  // RGB(181, 206, 226), stored B, G, R
  p[1] = 206;
  p[2] = 181;
  box.Present(picture, {0, 0});
}

bool CMyEdit::OnEraseBackground(ui::Window& /*box*/) { return true; }
