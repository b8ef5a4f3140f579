#!/usr/bin/env bash
# Sequences and GIFs on a real X server, on the block of one single capture:
# a sequence button right after start-up is refused and changes nothing; a
# PNG sequence stopped with the menu command leaves numbered frames of the
# block; "连续gif1" stopped at once leaves a GIF of 4 frames shown 20
# hundredths each and no frame folder; the special GIF (menu 删图后生成gif4)
# after a BMP sequence with two frames deleted joins only the frames left.
# Needs DISPLAY, xdotool, xwininfo, xdpyinfo, ImageMagick; LORIMET_EXE and
# LORIMET_PROBE come from ctest.
set -euo pipefail
: "${DISPLAY:?DISPLAY must name an X server}"

source "$(dirname "$0")/gui_lib.sh"

start_program

# Refused right after start-up: a box, and the title, the faces and img/ stay.
# A press gives its button the focus, whose cue shows: the focus goes to
# 连续png first, by keys, so only the command could change the look.
xdotool key Tab Tab Tab Tab
wait_for 5 cue_shown 64 24 || fail "four Tabs did not move the focus cue to 连续png"
sleep 0.3
shot
cp "$work/shot.png" "$work/before.png"
click_control 64 24
close_box "连续png before any capture"
[[ $(xprop -id "$win" _NET_WM_NAME) == *'"lorimet"'* ]] || fail "the refused command changed the title"
[[ -z $(ls -A "$work/img") ]] || fail "the refused command left something in img/: $(ls "$work/img")"
sleep 0.3
shot
read -r _ _ ww wh < <(geometry "$win")
convert "$work/shot.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage "$work/dialog.png"
read -r off _ < <(probe diff "$work/dialog.png" "$work/before.png" "$wx" "$wy")
((off == 0)) || fail "the refused command changed the dialog's look ($off pixels)"

# One capture fixes the block: 320 x 300, which no BMP frame enlarges.
left=700 top=300 right=1020 bottom=600
single_image 64 4 $((left - 4)) $((top - 4)) "$right" "$bottom"

# sequence X Y EXT N: the sequence button at (X, Y) dialog units, stopped
# with the menu command once N frames exist; sets folder and count.
sequence() {
  click_control "$1" "$2"
  wait_for 10 has_folder || fail "the sequence made no folder"
  folder=$(new_folder)
  wait_for 10 at_least_frames "$folder" "$3" "$4" || fail "the sequence wrote $(frames "$folder" "$3") frames"
  stop_with_menu
  count=$(frames "$folder" "$3")
}

# A PNG sequence, stopped with the menu command after a few frames.
sequence 64 24 png 3
sleep 1
(($(frames "$folder" png) == count)) || fail "frames went on after the stop"
for ((k = 0; k < count; ++k)); do
  frame=$(printf '%s/%05d.png' "$folder" "$k")
  [[ -f $frame ]] || fail "frame $k of $count is missing"
  [[ $(probe size "$frame") == "320 300" ]] || fail "frame $k is $(probe size "$frame")"
done
read -r off _ < <(probe diff "$folder/00000.png" "$work/picture.png" "$left" "$top")
((off == 0)) || fail "the first frame differs from the picture in $off pixels"
rm -rf "$folder"

# gif_info FILE: frame count, then each frame's delay in hundredths of a second.
gif_info() { identify -format '%T\n' "$1" | awk '{n++; d = d " " $1} END {print n d}'; }

# 连续gif1, stopped at once: frames 0 to 3, then the GIF, then no folder.
click_control 8 44
stop_with_menu
gifs=("$work"/img/*.gif)
((${#gifs[@]} == 1)) && [[ -f ${gifs[0]} ]] || fail "连续gif1 left no GIF: $(ls "$work/img")"
# Exactly four frames when the stop lands within the first frame's wait (the
# unit tests pin that); on a slow machine the menu click may come a frame or
# two later, so up to the eleven a GIF keeps, each shown 20 hundredths.
info=$(gif_info "${gifs[0]}")
n=${info%% *}
expected="$n$(printf ' 20%.0s' $(seq "$n"))"
((n >= 4 && n <= 11)) && [[ $info == "$expected" ]] || fail "连续gif1 GIF: $info (frames, delays)"
[[ $(identify -format '%W %H\n' "${gifs[0]}" | head -1) == "320 300" ]] || fail "the GIF's canvas is not the block's size"
[[ -z $(new_folder) ]] || fail "连续gif1 left its frame folder"
mv "${gifs[0]}" "$work/gif1.gif"

# A BMP sequence, stopped; two frames deleted; the special GIF joins the rest.
sequence 8 24 bmp 6
rm "$folder/00001.bmp" "$folder/00003.bmp"
choose_item 删图后生成gif4 1
wait_for 20 bash -c "ls '$work'/img/*.gif" || fail "the special GIF was not written"
wait_for 20 test ! -e "$folder" || fail "the special GIF left the frame folder"
gif=$(ls "$work"/img/*.gif)
info=$(gif_info "$gif")
[[ ${info%% *} == $((count - 2)) ]] || fail "the special GIF has ${info%% *} frames, not $((count - 2)) of $count: $info"
[[ $info == "$((count - 2))$(printf ' 150%.0s' $(seq $((count - 2))))" ]] || fail "special GIF delays: $info"
[[ $(xprop -id "$win" _NET_WM_NAME) == *'"你选择了 特殊组合 GIF"'* ]] || fail "title after the special GIF"

echo "sequences: $count BMP frames, special GIF of $((count - 2)); 连续gif1: $(gif_info "$work/gif1.gif")"
