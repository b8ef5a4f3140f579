#!/usr/bin/env bash
# Single images through the overlay on a real X server. A known picture is
# the root window's background; a drag on the overlay, a release and a right
# click leave a file holding exactly that block of the picture (PNG and BMP
# to the pixel, JPEG within a small error) and bring the main dialog back. A
# drag up and to the left gives the same file as one down and to the right.
# The overlay shows the frozen picture, veiled outside the selection.
# Needs DISPLAY, xdotool, xwininfo, xdpyinfo, ImageMagick; LORIMET_EXE and
# LORIMET_PROBE come from ctest. LORIMET_GUI_SHOTS names a folder that
# receives a screenshot of the overlay during a drag.
set -euo pipefail
: "${DISPLAY:?DISPLAY must name an X server}"

source "$(dirname "$0")/gui_lib.sh"

start_program

# The block [left, right) x [top, bottom) of the picture; a press lands 4
# pixels up and left of the block's first corner, since the selection starts
# 4 pixels in from the press point.
left=700 top=300 right=1013 bottom=517
width=$((right - left)) height=$((bottom - top))

# expect_block FILE TOLERANCE: FILE is the block, pixel for pixel (TOLERANCE 0)
# or with a mean error under 3 and few pixels further off than TOLERANCE.
expect_block() {
  [[ $(probe size "$1") == "$width $height" ]] || fail "$1 is $(probe size "$1"), not $width x $height"
  local off mean
  read -r off mean < <(probe diff "$1" "$work/picture.png" "$left" "$top" "$2")
  if (($2 == 0)); then
    ((off == 0)) || fail "$1: $off pixels differ from the picture"
  else
    ((mean < 300 && off * 100 < width * height)) || fail "$1: mean error $mean/100, $off pixels off by more than $2"
  fi
}

# PNG, with a look at the overlay during the drag.
single_image 64 4 $((left - 4)) $((top - 4)) "$right" "$bottom" "$work/overlay.png"
[[ -f $work/img/dest.bmp ]] || fail "the overlay wrote no dest.bmp"
[[ $(probe size "$work/img/dest.bmp") == "400 400" ]] || fail "dest.bmp does not hold the enlarged pixel"
png=$(output png)
expect_block "$png" 0
title=$(xprop -id "$win" _NET_WM_NAME)
[[ $title == *'"你选择了 截取一张 PNG"'* ]] || fail "title after the PNG command: $title"

# The overlay: the frozen picture inside the selection, veiled (grey 128 at
# alpha 100) outside it, also where the tip box lies (top left).
if [[ -n ${LORIMET_GUI_SHOTS:-} ]]; then cp "$work/overlay.png" "$LORIMET_GUI_SHOTS/overlay.png"; fi
inside_x=$(((left + right) / 2)) inside_y=$(((top + bottom) / 2))
[[ $(probe pixel "$work/overlay.png" "$inside_x" "$inside_y") == "$(probe pixel "$work/picture.png" "$inside_x" "$inside_y")" ]] ||
  fail "the selection does not show the frozen picture"
for point in "300 800" "100 100"; do
  read -r r g b < <(probe pixel "$work/picture.png" $point)
  read -r vr vg vb < <(probe pixel "$work/overlay.png" $point)
  for pair in "$r $vr" "$g $vg" "$b $vb"; do
    read -r was now <<<"$pair"
    expected=$(((was * 155 + 128 * 100 + 127) / 255))
    ((now >= expected - 2 && now <= expected + 2)) || fail "at $point outside the selection $was became $now, not about $expected"
  done
done

# BMP, down and to the right, then up and to the left.
single_image 8 4 $((left - 4)) $((top - 4)) "$right" "$bottom"
bmp=$(output bmp)
expect_block "$bmp" 0
cp "$bmp" "$work/down-right.bmp"
single_image 8 4 $((right - 4)) $((bottom - 4)) "$left" "$top"
cmp -s "$(output bmp)" "$work/down-right.bmp" || fail "the drag up and to the left gave another file"

# JPEG.
single_image 121 4 $((left - 4)) $((top - 4)) "$right" "$bottom"
expect_block "$(output jpg)" 48

echo "single images: ${width}x${height} block as PNG, BMP (both drag directions) and JPEG"
