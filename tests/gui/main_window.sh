#!/usr/bin/env bash
# The main window on a real X server: its size, properties, faces and
# captions, the img folder, the menu and both help boxes, and a close that
# ends the process with exit code 0 after the pool join and the 3-second wait.
# Needs DISPLAY, xdotool, xwininfo, xprop and import; LORIMET_EXE,
# LORIMET_SEND_CLOSE and LORIMET_PROBE come from ctest.
set -euo pipefail
: "${DISPLAY:?DISPLAY must name an X server}"

source "$(dirname "$0")/gui_lib.sh"

# A copy of the program in an empty folder: img/ must appear beside it.
cp "$LORIMET_EXE" "$work/lorimet"
LORIMET_DEBUG=1 "$work/lorimet" 2>"$work/stderr.txt" &
pid=$!

wait_for 10 visible_named '^lorimet$' || fail "no visible window titled lorimet"
win=$(visible_named '^lorimet$' | head -1)
[[ -d $work/img ]] || fail "img/ was not created beside the executable"

# Template size: 181 x 80 dialog units through the font's base units, plus our menu bar.
read_layout
((cw == $(muldiv 181 "$ucx" 4) && ch == $(muldiv 80 "$ucy" 8) + bar)) || fail "client $cw x $ch is not the template's size"
((ucx >= 5 && ucx <= 10 && ucy >= 12 && ucy <= 20)) || fail "implausible base units $ucx x $ucy for a 9 pt font at 96 DPI"
read -r wx wy ww wh < <(geometry "$win")
((ww == cw && wh == ch)) || fail "window is $ww x $wh, expected $cw x $ch"

hints=$(xprop -id "$win" WM_NORMAL_HINTS)
grep -q "minimum size: $cw by $ch" <<<"$hints" || fail "no fixed minimum size: $hints"
grep -q "maximum size: $cw by $ch" <<<"$hints" || fail "no fixed maximum size: $hints"
# Whole outputs first: grep -q on a pipe would stop xprop early (a failure under pipefail).
props=$(xprop -id "$win" _NET_WM_STATE _NET_WM_NAME _NET_WM_ICON)
grep -q _NET_WM_STATE_ABOVE <<<"$props" || fail "not marked always on top"
grep -q "Icon (48 x 48)" <<<"$props" || fail "no 48-pixel icon"
grep -q '_NET_WM_NAME(UTF8_STRING) = "lorimet"' <<<"$props" || fail "no UTF-8 title"

# Faces and captions of the nine visible buttons; the hidden 1007 leaves the dialog colour.
shot
for button in "8 4" "64 4" "121 4" "8 24" "64 24" "121 24" "8 44" "64 44" "121 44"; do
  read -r bx by <<<"$button"
  left=$((wx + $(muldiv "$bx" "$ucx" 4)))
  top=$((wy + bar + $(muldiv "$by" "$ucy" 8)))
  right=$((left + $(muldiv 50 "$ucx" 4)))
  bottom=$((top + $(muldiv 14 "$ucy" 8)))
  area=$(((right - left) * (bottom - top)))
  flat=$(probe count "$work/shot.png" "$left" "$top" "$right" "$bottom" 235 235 235)
  ink=$(probe dark "$work/shot.png" "$left" "$top" "$right" "$bottom")
  ((flat * 10 >= area * 6)) || fail "button at $bx,$by: flat face covers only $flat of $area pixels"
  ((ink >= 20)) || fail "button at $bx,$by: no caption ($ink dark pixels)"
  [[ $(probe pixel "$work/shot.png" "$left" "$top") == "235 235 235" ]] || fail "button at $bx,$by: outline not covered by the face"
done
gap_x=$((wx + $(muldiv 117 "$ucx" 4)))
gap_y=$((wy + bar + $(muldiv 21 "$ucy" 8)))
[[ $(probe pixel "$work/shot.png" "$gap_x" "$gap_y") == "240 240 240" ]] || fail "button 1007 is visible"

# The menu bar: 功能 and 帮助.
read_menu

# 功能: the stop command is greyed, the other item is not.
read -r px py pw ph ih < <(open_popup "$f_left" "$f_right" 功能)
sleep 0.3
shot
grey_ink=$(probe dark "$work/shot.png" "$px" $((py + 2)) $((px + pw)) $((py + 2 + ih)))
live_ink=$(probe dark "$work/shot.png" "$px" $((py + 2 + ih)) $((px + pw)) $((py + 2 + 2 * ih)))
((grey_ink == 0 && live_ink > 20)) || fail "停止或生成 should be grey ($grey_ink dark pixels), 删图后生成gif4 black ($live_ink)"
xdotool key Escape
sleep 0.3

# show_box LEFT RIGHT TITLE-OF-POPUP ITEM CAPTION: chooses a help item, waits for its box.
show_box() {
  read -r px py pw ph ih < <(open_popup "$1" "$2" "$3")
  sleep 0.2
  xdotool mousemove $((px + 30)) $((py + 2 + $4 * ih + ih / 2)) click 1
  wait_for 5 visible_named "^$5\$" || fail "no box titled $5"
  visible_named "^$5\$" | head -1
}

# 帮助 -> 使用说明: the six lines of the notes, then "图片保存在:" and the output
# folder (after a blank line), closed by Enter.
box=$(show_box "$h_left" "$h_right" 帮助 1 使用帮助)
read -r bx by bw bh < <(geometry "$box")
sleep 0.3
shot
lines=$(probe bands "$work/shot.png" $((bx + 4)) "$by" $((bx + bw - 4)) $((by + bh - 48)))
((lines == 8)) || fail "the usage box shows $lines lines, not 6 and the folder's 2"
xdotool key Return
wait_for 5 bash -c "! xdotool search --onlyvisible --name '^使用帮助\$'" || fail "Enter did not close the usage box"

# 帮助 -> 关于: one line, closed by Escape.
box=$(show_box "$h_left" "$h_right" 帮助 0 '关于 lorimet')
read -r bx by bw bh < <(geometry "$box")
sleep 0.3
shot
lines=$(probe bands "$work/shot.png" $((bx + 4)) "$by" $((bx + bw - 4)) $((by + bh - 48)))
((lines == 1)) || fail "the about box shows $lines lines, not 1"
xdotool key Escape
wait_for 5 bash -c "! xdotool search --onlyvisible --name '^关于 lorimet\$'" || fail "Escape did not close the about box"

# The close request, as a window manager sends it (a bare X server has none).
start=$(date +%s%N)
"$LORIMET_SEND_CLOSE" "$win"
set +e
wait "$pid"
rc=$?
set -e
pid=""
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
((rc == 0)) || fail "exit code $rc after a normal close"
((elapsed_ms >= 3000 && elapsed_ms < 10000)) || fail "closing took $elapsed_ms ms, expected the 3000 ms wait"
[[ ! -e $work/MyLog1.log ]] || fail "a log file was written"
echo "main window: ${cw}x${ch}, closed in ${elapsed_ms} ms"
