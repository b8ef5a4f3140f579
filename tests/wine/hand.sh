#!/usr/bin/env bash
# A hurried hand on the Windows build under wine64, the one that brought
# down the program on busy cores: six single PNG captures dragged over the
# main dialog's place (down-right, then up-left), each ended by a right
# click; then a drag, a handle drag from the bottom-right handle with Escape
# half-way and the release after it, right clicks while the release's save
# may still run; then 连续bmp, its stop from the menu 功能, and a close.
# Every capture must equal the picture on the screen (the dialog gone from
# it), and the program must end normally.
#   tests/wine/hand.sh BUILD [ROUNDS]
# Needs DISPLAY (a window manager on it), wine64, and the Linux build's
# probes in LORIMET_PROBE and LORIMET_SEND_INPUT. Prints one line a round
# and "hand: N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:?build folder of the Windows x86_64 build}")
rounds=${2:-1}
: "${DISPLAY:?DISPLAY must name an X server}"
source tests/gui/gui_lib.sh
source tests/wine/wine_lib.sh
set +e

wine_prepare "$build" || exit 1
read -r sw sh < <(screen_size)
probe pattern "$work/picture.png" "$sw" "$sh"
convert "$work/picture.png" "$work/picture.ppm"
"$LORIMET_SEND_INPUT" root picture "$work/picture.ppm" || { echo "cannot set the test picture"; exit 1; }

# The capture in img/ equals the picture at its place; prints what differs.
same_as_screen() {
  local f off
  f=$(output png) || return 1
  read -r off _ < <(probe diff "$f" "$work/picture.png" "$1" "$2" 0)
  if [[ $off != 0 ]]; then
    echo "capture at $1,$2 ($(probe size "$f")) differs from the screen in $off pixels"
    [[ -n ${HAND_KEEP:-} ]] && cp "$f" "$HAND_KEEP/"
    return 1
  fi
}

drag() { # FROM_X FROM_Y TO_X TO_Y
  xdotool mousemove "$1" "$2" mousedown 1 sleep 0.05 mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2)) \
    sleep 0.05 mousemove "$3" "$4" sleep 0.05 mouseup 1
}

# open_overlay X Y: the single-image button at (X, Y) dialog units; returns
# once the overlay is up.
open_overlay() {
  local opened
  opened=$(count_lines '^overlay: open')
  click_control "$1" "$2"
  wait_for 15 more_lines '^overlay: open' "$opened" || { echo "no overlay opened"; return 1; }
  wait_for 5 overlay_window || { echo "the overlay is not shown"; return 1; }
}
close_overlay() {
  wait_for 15 right_click_closes || { echo "the right button did not end the overlay"; return 1; }
  wait_for 10 main_shown || { echo "the main dialog did not come back"; return 1; }
}

round() {
  trap - EXIT  # the scratch folder outlives the round's subshell
  wine_start || return 1
  local i runs bad=0
  for i in 1 2 3 4 5 6; do
    rm -f "$work"/img/2*.png
    open_overlay 64 4 || return 1
    runs=$(count_lines '^你选中了')
    # Over the dialog's place, beside the tip box (at 24,35 to 264,198 on
    # this screen): a pointer that reaches the box sends it away and the
    # selection stays where the last move over the overlay left it.
    if ((i % 2)); then drag 270 20 620 420; else drag 620 420 270 20; fi
    wait_for 15 more_lines '^你选中了' "$runs" || { echo "capture $i started no run"; return 1; }
    close_overlay || return 1
    # The overlay had started by then, so its file is whole.
    # A wrong capture is told, and the hand goes on: what follows is
    # what brought the program down.
    if ((i % 2)); then same_as_screen 274 24; else same_as_screen 270 20; fi || {
      echo "in capture $i of 6"
      bad=1
    }
  done
  rm -f "$work"/img/2*.png
  open_overlay 64 4 || return 1
  drag 300 200 700 500
  sleep 0.2
  # The bottom-right handle sits just outside the corner.
  local closed
  closed=$(count_lines '^overlay: closed')
  xdotool mousemove 701 501 mousedown 1 sleep 0.05 mousemove 800 600 sleep 0.05 key Escape \
    mousemove 900 700 mouseup 1 click 3
  # The first right click may come while the release's capture still runs,
  # and then does nothing.
  sleep 1
  more_lines '^overlay: closed' "$closed" || xdotool click 3
  wait_for 15 more_lines '^overlay: closed' "$closed" || { echo "the right button did not end the overlay"; return 1; }
  wait_for 10 main_shown || { echo "the main dialog did not come back"; return 1; }
  click_control 8 24  # 连续bmp
  sleep 1.5
  choose_item stop 0
  # The stop command tells what it stopped in a box.
  wait_for 10 box_window || { echo "no message box after the stop"; return 1; }
  sleep 0.3
  xdotool key Return
  wait_for 10 no_box || { echo "the box did not close"; return 1; }
  wine_alive || return 1
  wine_close || return 1
  ((bad == 0))
}

passed=0 failed=0
for ((n = 1; n <= rounds; ++n)); do
  : >"$work/stderr.txt"
  # In a subshell, so a round that fails part-way returns from every depth.
  if (round) >"$work/round.txt" 2>&1; then
    passed=$((passed + 1))
    echo "hand round $n: passed"
  else
    failed=$((failed + 1))
    echo "hand round $n: FAILED: $(tail -5 "$work/round.txt")"
    wine_report
    [[ -n ${HAND_KEEP:-} ]] && cp "$work/stderr.txt" "$HAND_KEEP/stderr-$n.txt"
  fi
  wine_stop
done
echo "hand: $passed passed, $failed failed"
((failed == 0))
