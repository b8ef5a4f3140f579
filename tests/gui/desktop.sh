#!/usr/bin/env bash
# The tool on a desktop with a reparenting window manager (the test script
# runs openbox; without one the test is skipped):
# - a message box keeps the keyboard when the dialog it blocks is clicked:
#   Enter and Alt+F4 close it;
# - single images taken where the dialog and its frame stand hold the screen
#   exactly, not the dialog, and the dialog is always on top again after
#   each return from the overlay;
# - a release queued behind pointer moves stores the region where it
#   happened, not where the pointer went afterwards.
# Needs DISPLAY, xdotool, xwininfo, xprop, xdpyinfo, ImageMagick; LORIMET_EXE,
# LORIMET_PROBE and LORIMET_SEND_INPUT come from ctest.
set -euo pipefail
: "${DISPLAY:?DISPLAY must name an X server}"

if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "no window manager on $DISPLAY: skipped"
  exit 77
fi

source "$(dirname "$0")/gui_lib.sh"

start_program

# expect_block FILE LEFT TOP RIGHT BOTTOM: FILE is that block of the picture, to the pixel.
expect_block() {
  local w=$(($4 - $2)) h=$(($5 - $3)) off
  [[ $(probe size "$1") == "$w $h" ]] || fail "$1 is $(probe size "$1"), not $w x $h"
  read -r off _ < <(probe diff "$1" "$work/picture.png" "$2" "$3" 0)
  ((off == 0)) || fail "$1: $off pixels differ from the screen (the dialog in the picture?)"
}
above() { xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }

# A box keeps the keyboard. 连续gif3 before any capture asks for a selection;
# a click on the blocked dialog's menu title hands the focus back to the box.
for key in Return alt+F4; do
  click_control 121 44
  wait_for 10 box_window || fail "no box for 连续gif3 before a capture"
  sleep 0.3
  xdotool mousemove $((wx + (h_left + h_right) / 2)) $((wy + bar / 2)) click 1
  sleep 0.5
  xdotool key "$key"
  wait_for 5 no_box || fail "$key after a click on the blocked dialog did not close the box"
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  main_shown || fail "the dialog went away with the box ($key)"
done

# The block around the dialog and its frame (title bar and borders).
read -r el er et eb < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed -E 's/.*= //; s/,//g')
((et > 0)) || fail "no frame around the dialog: $(xprop -id "$win" _NET_FRAME_EXTENTS)"
left=$((wx - el - 20 > 4 ? wx - el - 20 : 4)) top=$((wy - et - 20 > 4 ? wy - et - 20 : 4))
right=$((wx + cw + er + 30)) bottom=$((wy + ch + eb + 30))
for round in 1 2 3; do
  case $round in
    1 | 3) button="64 4" ext=png ;;
    2) button="8 4" ext=bmp ;;
  esac
  single_image $button $((left - 4)) $((top - 4)) "$right" "$bottom"
  expect_block "$(output $ext)" "$left" "$top" "$right" "$bottom"
  wait_for 5 above || fail "the dialog is not on top after capture $round: $(xprop -id "$win" _NET_WM_STATE)"
done

# A release behind queued moves: a press, a move, the release and a move
# past it arrive together; the region ends where the release happened.
rm -f "$work"/img/2*.png
opened=$(count_lines '^overlay: open')
click_control 64 4
wait_for 10 more_lines '^overlay: open' "$opened" || fail "no overlay opened"
wait_for 5 overlay_window || fail "the overlay is not shown"
overlay=$(overlay_window)
sleep 0.3
runs=$(count_lines '^你选中了')
"$LORIMET_SEND_INPUT" "$overlay" press 100 100 move 300 250 release 300 250 move 600 500
wait_for 10 more_lines '^你选中了' "$runs" || fail "the release started no run"
xdotool mousemove 800 600  # off the tip box, which keeps its clicks
wait_for 10 right_click_closes || fail "the right button did not end the overlay"
wait_for 5 main_shown || fail "the main dialog did not come back"
expect_block "$(output png)" 104 104 300 250

echo "desktop: box keeps the keyboard; 3 captures over the dialog exact and on top; release order kept"
