// The information tip painted beside the pointer while the left button is
// held, and the tip box that jumps aside when the pointer moves over it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/types.h"
#include "platform/ui.h"

namespace overlay {

// The box's width is measured on the first label and two spaces.
inline constexpr const char* kTipWidthSample = "顶点位置  ";
inline constexpr int kTipLineCount = 6;

// The six lines: the first corner of the selection as stored, its signed
// size (negative for an inverted selection), and the pointer position.
std::array<std::string, kTipLineCount> TipLines(const platform::Rect& selection,
                                                platform::Point pointer);

struct TipLayout {
  platform::Rect frame;                             // the framed box
  std::array<platform::Rect, kTipLineCount> lines;  // one text cell per line, centred
};

// Where the tip goes for a pointer position, a font line height, the width of
// kTipWidthSample and the screen width: above and to the right of the
// pointer, to its left once pointer.x + width reaches the screen width, and
// below it once 6 line heights reach pointer.y.
TipLayout PlaceTip(platform::Point pointer, int32_t lineHeight, int32_t width, int32_t screenWidth);

// Font of the tip and the tip box: 9 point SimSun.
inline const ui::Font kTipFont{"宋体", 90};

}  // namespace overlay

// Paints the tip for the selection `rect` (as stored, possibly inverted) with
// the pointer at `pointer` into the overlay's canvas, whose origin is the
// screen's.
void DrawTip(const platform::Rect& rect, platform::Point pointer, ui::Canvas& canvas);
// Every pixel DrawTip may paint for that pointer position: the frame and
// the text cells.
platform::Rect TipArea(platform::Point pointer);

// The tip box: it jumps between the top-left and the top-right of the screen
// on every mouse move that reaches it.
class CMyEdit : public ui::WindowHandler {
 public:
  // Where the box goes for this mouse move (its new top-left corner in the
  // overlay's client coordinates), and the side it goes to next time.
  platform::Point JumpTarget(int32_t screenWidth);

  // Moves the box to JumpTarget, keeping its size.
  void OnMouseMove(ui::Window& box, platform::Point client) override;
  // Only the box's one-pixel background picture reaches the screen, at (0, 0).
  void OnPaint(ui::Window& box) override;
  // Nothing is erased: the overlay's picture stays visible around that pixel.
  bool OnEraseBackground(ui::Window& box) override;

  bool m_bToLeft = true;  // the next mouse move sends the box to the left corner
};
