#!/usr/bin/env bash
# The main dialog by keys alone, with the window manager's own keys about
# (openbox): the first button shows the focus cue at start; Tab and
# Shift+Tab move it button by button; Tab to 一张png and Space open the
# overlay, and a drag there leaves exactly that block of the picture as a
# PNG file; Space opens the overlay again (the first one's release went to
# the overlay); a held Space on 连续png starts one sequence, which a held F10
# (one popup) and Enter stop, and Space closes the box that says so; F10,
# Right, Down and Enter choose 帮助 -> 使用说明, whose box shows; a lone Alt
# opens the menu too, Escape closes it and leaves the dialog; Escape at the
# dialog then ends the program normally.
# Needs DISPLAY, xdotool, xwininfo, xdpyinfo, ImageMagick; LORIMET_EXE,
# LORIMET_PROBE and LORIMET_SEND_INPUT come from ctest. LORIMET_WINE_BUILD
# names a Windows x86_64 build folder: its lorimet.exe is driven under
# wine64 instead. LORIMET_GUI_SHOTS names a folder that receives a picture
# of the dialog with the cue on 一张png.
set -euo pipefail
: "${DISPLAY:?DISPLAY must name an X server}"

source "$(dirname "$0")/gui_lib.sh"
if [[ -n ${LORIMET_WINE_BUILD:-} ]]; then
  source "$(dirname "$0")/../wine/wine_lib.sh"
  wine_prepare "$(realpath "$LORIMET_WINE_BUILD")" || fail "no Windows build to run"
  trap 'wine_stop; cleanup' EXIT
  wine_start >"$work/why.txt" || fail "the Windows build did not start: $(cat "$work/why.txt")"
  read -r sw sh < <(screen_size)
  probe pattern "$work/picture.png" "$sw" "$sh"
  convert "$work/picture.png" "$work/picture.ppm"
  "$LORIMET_SEND_INPUT" root picture "$work/picture.ppm" || fail "cannot set the test picture"
  wait_for 10 picture_shown || fail "the test picture is not on the root window"
else
  start_program
fi

# The nine visible buttons at their dialog-unit places, in tab order.
buttons=("8 4" "64 4" "121 4" "8 24" "64 24" "121 24" "8 44" "64 44" "121 44")
# focus_is N: the cue is on button N of the tab order (0 for 一张bmp) and on no other.
focus_is() {
  shot
  local i
  for i in "${!buttons[@]}"; do
    if ((i == $1)); then
      cue_on ${buttons[$i]} || return 1
    else
      cue_on ${buttons[$i]} && return 1
    fi
  done
  return 0
}
# The main dialog has the keyboard, as after a start from a launcher.
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.3

wait_for 5 focus_is 0 || fail "一张bmp has no focus cue at start, or another button has one"
# Three Tabs and a Shift+Tab round the grid's first row and back; eight more
# Shift+Tabs go round the nine buttons once (1007 stays hidden).
xdotool key Tab
wait_for 5 focus_is 1 || fail "Tab did not move the cue to 一张png"
xdotool key Tab
wait_for 5 focus_is 2 || fail "Tab did not move the cue to 一张jpg"
xdotool key shift+Tab
wait_for 5 focus_is 1 || fail "Shift+Tab did not move the cue back to 一张png"
xdotool key shift+Tab shift+Tab
wait_for 5 focus_is 8 || fail "Shift+Tab from the first button did not wrap to 连续gif3"
xdotool key Tab Tab
wait_for 5 focus_is 1 || fail "Tab from the last button did not wrap round to 一张png"
if [[ -n ${LORIMET_GUI_SHOTS:-} ]]; then
  convert "$work/shot.png" -crop "$((cw + 16))x$((ch + 16))+$((wx - 8))+$((wy - 8))" +repage \
    "$LORIMET_GUI_SHOTS/focus-cue.png"
fi

# Space on 一张png: the overlay; a drag there writes the block.
left=700 top=300 right=1013 bottom=517
rm -f "$work"/img/2*.png
opened=$(count_lines '^overlay: open')
xdotool key space
wait_for 15 more_lines '^overlay: open' "$opened" || fail "Space on 一张png opened no overlay"
wait_for 5 overlay_window || fail "the overlay is not shown"
sleep 0.5
runs=$(count_lines '^你选中了')
xdotool mousemove $((left - 4)) $((top - 4)) mousedown 1 sleep 0.1 \
  mousemove $(((left + right) / 2)) $(((top + bottom) / 2)) sleep 0.1 \
  mousemove "$right" "$bottom" sleep 0.3 mouseup 1
wait_for 15 more_lines '^你选中了' "$runs" || fail "the release started no run"
wait_for 15 right_click_closes || fail "the right button did not end the overlay"
wait_for 10 main_shown || fail "the main dialog did not come back"
png=$(output png)
[[ $(probe size "$png") == "$((right - left)) $((bottom - top))" ]] || fail "$png is $(probe size "$png")"
read -r off _ < <(probe diff "$png" "$work/picture.png" "$left" "$top" 0)
((off == 0)) || fail "$png: $off pixels differ from the picture"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.3

# Space again: the overlay took the first one's release, and this is a new
# press, not a repeat.
opened=$(count_lines '^overlay: open')
xdotool key space
wait_for 15 more_lines '^overlay: open' "$opened" || fail "Space after the overlay opened no overlay"
wait_for 5 overlay_window || fail "the overlay is not shown the second time"
sleep 0.5
xdotool click 3
wait_for 10 main_shown || fail "the main dialog did not come back after the second overlay"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.3

# A held Space clicks once: 连续png (three Tabs on) starts one sequence, not
# one more at each repeat of the key.
xdotool key Tab Tab Tab
wait_for 5 focus_is 4 || fail "three Tabs did not move the cue to 连续png"
runs=$(count_lines '^你选中了')
xdotool keydown space sleep 1.5 keyup space
wait_for 10 more_lines '^你选中了' "$runs" || fail "Space on 连续png started no sequence"
sleep 1
(($(count_lines '^你选中了') == runs + 1)) || fail "a held Space started $(($(count_lines '^你选中了') - runs)) sequences"


menu_key() {
  local before
  before=$(count_lines "^menu popup $2:")
  xdotool key "$1"
  wait_for 5 more_lines "^menu popup $2:" "$before" || fail "$1 did not open the popup $2"
  sleep 0.3
}
popup_shown() { # NAME: an opened popup window is on the screen
  local px py _r
  read -r px py _r < <(grep "^menu popup $1:" "$work/stderr.txt" | tail -1 | sed -E 's/.*: ([0-9]+),([0-9]+) .*/\1 \2/')
  shot
  # The popup's light grey frame at its top-left corner.
  [[ $(probe pixel "$work/shot.png" "$px" "$py") == "204 204 204" ]]
}

# F10, held -> 功能 -> 停止或生成 (enabled while the sequence runs, so the
# first item) -> Enter: the sequence stops and says so in a box. The held
# F10 opens the menu once; its repeats neither close nor open it again.
opened=$(count_lines '^menu popup')
xdotool keydown F10 sleep 1.5 keyup F10
wait_for 5 more_lines '^menu popup' "$opened" || fail "F10 did not open the menu"
sleep 0.3
(($(count_lines '^menu popup') == opened + 1)) || fail "a held F10 opened $(($(count_lines '^menu popup') - opened)) popups"
grep '^menu popup' "$work/stderr.txt" | tail -1 | grep -q '^menu popup 功能:' || fail "F10 opened another popup than 功能"
xdotool key Return
wait_for 10 box_window || fail "F10 and Enter did not stop the sequence with a box"
sleep 0.3
# Space presses the box's OK button, which has the focus.
xdotool key space
wait_for 5 no_box || fail "Space did not close the stop box"

# F10 -> 帮助 -> 使用说明 -> Enter.
menu_key F10 功能
menu_key Right 帮助
xdotool key Down
sleep 0.3
xdotool key Return
wait_for 10 visible_named '^使用帮助$' || fail "F10, Right, Down and Enter did not show the usage box"
sleep 0.3
xdotool key Return
wait_for 5 bash -c "! xdotool search --onlyvisible --name '^使用帮助\$'" || fail "Enter did not close the usage box"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
sleep 0.3

# A lone Alt opens 功能 too; Escape closes the menu and leaves the dialog.
menu_key alt 功能
wait_for 5 popup_shown 功能 || fail "the popup 功能 is not on the screen"
xdotool key Escape
sleep 0.5
popup_shown 功能 && fail "Escape did not close the popup"
kill -0 "$pid" 2>/dev/null || fail "Escape in the menu ended the program"
main_shown || fail "Escape in the menu closed the dialog"

# Escape at the dialog: the close rules, and a normal end.
xdotool key Escape
program_ended 15 "Escape at the dialog did not end the program"
((status == 0)) || fail "exit code $status after Escape"
echo "keyboard: cue, Tab and Shift+Tab, Space to a PNG capture, a held Space, F10 menu to the stop and the usage box, lone Alt and Escape"
