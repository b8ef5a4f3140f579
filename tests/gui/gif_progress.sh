#!/usr/bin/env bash
# A long GIF assembly shows its progress in the main dialog's title: after a
# BMP sequence of about 30 full-screen frames, the special GIF (menu
# 删图后生成gif4) retitles the dialog "正在生成 GIF: x / n 帧" while it joins
# the frames, and gives the command's title back once the GIF is written.
# Needs DISPLAY, xdotool, xprop, xwininfo, xdpyinfo, ImageMagick; LORIMET_EXE
# and LORIMET_PROBE come from ctest.
set -euo pipefail
: "${DISPLAY:?DISPLAY must name an X server}"

source "$(dirname "$0")/gui_lib.sh"

start_program
# The whole screen but the 4-pixel margin of the first press.
single_image 8 4 0 0 $((sw - 1)) $((sh - 1))

title() { xprop -id "$win" _NET_WM_NAME | sed -E 's/^[^"]*"(.*)"$/\1/'; }

click_control 8 24
wait_for 10 has_folder || fail "the BMP sequence made no folder"
folder=$(new_folder)
wait_for 30 at_least_frames "$folder" bmp 30 || fail "the sequence wrote $(frames "$folder" bmp) frames"
stop_with_menu
n=$(frames "$folder" bmp)

choose_item 删图后生成gif4 1
seen=""
deadline=$((SECONDS + 60))
while [[ -d $folder ]] && ((SECONDS < deadline)); do
  t=$(title)
  if [[ $t =~ ^正在生成\ GIF:\ ([0-9]+)\ /\ ([0-9]+)\ 帧$ ]]; then
    ((BASH_REMATCH[2] == n)) || fail "progress counts ${BASH_REMATCH[2]} frames, the folder held $n"
    seen="$seen ${BASH_REMATCH[1]}"
  fi
  sleep 0.05
done
[[ ! -d $folder ]] || fail "the special GIF did not finish"
[[ -n $seen ]] || fail "no progress in the title while $n frames were joined"
wait_for 5 bash -c "xprop -id $win _NET_WM_NAME | grep -q '\"你选择了 特殊组合 GIF\"'" ||
  fail "the title did not come back: $(title)"
gifs=("$work"/img/*.gif)
((${#gifs[@]} == 1)) && [[ -f ${gifs[0]} ]] || fail "no GIF: $(ls "$work/img")"
echo "special GIF of $n frames: progress seen at frames$seen"
