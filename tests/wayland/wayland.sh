#!/usr/bin/env bash
# Captures on a headless Wayland compositor (sway with XWayland, see
# scripts/wayland-desktop.sh), checked against the compositor's own picture
# (grim). Each check prints "ok: NAME" or "FAILED: NAME"; the last line
# counts them. Needs root (the desktop runs as a user of its own);
# LORIMET_EXE, LORIMET_PROBE and LORIMET_WL_TOOL name the programs;
# LORIMET_WL_SHOTS names a folder that receives the program's captures.
#
# - the screen source alone (wl_tool grab): blocks at odd places exact to
#   the pixel at output scales 1, 2 and 1.5, and across two outputs of
#   scales 1 and 2 (the part of the smaller scale enlarged);
# - the program: the compositor's screencopy is chosen with no notice;
#   single PNG and BMP captures through the overlay over the native
#   background and an X11 window equal the compositor's picture, a JPEG one
#   at least 40 dB, and a native client pastes the PNG from the clipboard
#   exactly; the frames of a PNG sequence equal it, a GIF1's come
#   close (256 colours); keys from the compositor's keyboard end the overlay
#   while a native window held the keyboard; the compositor draws while our
#   menu is open; a message box starts no focus storm; at output scales 2
#   and 1.5, and over the edge of two outputs of scales 1 and 2, a single
#   PNG holds every output pixel of the block (at the scale of its own
#   output when it lies on the scale-1 one); with LORIMET_CAPTURE=portal, a
#   single PNG through the desktop portal.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/scripts/deps.sh"
source "$root/scripts/wayland-desktop.sh"
source "$root/tests/gui/gui_lib.sh"
: "${LORIMET_WL_TOOL:?}" "${LORIMET_EXE:?}" "${LORIMET_PROBE:?}"
# The system's Python, which has the imaging library the package list installs.
py=/usr/bin/python3
passed=0 failed=0
trap 'cleanup; lorimet_stop_sway' EXIT

# The test user reads the programs and writes into the scratch folder.
chmod 0755 "$work"
chown "$wl_user" "$work" 2>/dev/null || { lorimet_wl_account && chown "$wl_user" "$work"; }
tool() { wl_run "$LORIMET_WL_TOOL" "$@"; }
# The compositor's own picture (PPM: grim writes it four times faster than PNG).
compositor_picture() { wl_run grim -t ppm "$@" "$work/grim.ppm"; }

# grabs_exact SCALE X Y W H ...: each block grabbed by the source equals the
# compositor's picture of the output at SCALE.
grabs_exact() {
  local scale=$1 x y w h rx ry
  shift
  compositor_picture -o HEADLESS-1 || return 1
  while (($# >= 4)); do
    x=$1 y=$2 w=$3 h=$4
    shift 4
    tool grab "$x" "$y" "$w" "$h" "$work/grab.png" || return 1
    # Each edge at the nearest physical pixel (halves away from 0).
    read -r rx ry rw rh < <("$py" -c "
e = lambda v: int(v * $scale + 0.5)
print(e($x), e($y), e($x + $w) - e($x), e($y + $h) - e($y))")
    [[ $("$LORIMET_PROBE" size "$work/grab.png") == "$rw $rh" ]] ||
      { echo "block $x,$y ${w}x$h at scale $scale: $("$LORIMET_PROBE" size "$work/grab.png")"; return 1; }
    "$py" "$here/compare.py" "$work/grab.png" "$work/grim.ppm" "$rx" "$ry" >/dev/null ||
      { echo "block $x,$y ${w}x$h at scale $scale differs"; return 1; }
  done
}

# settled: the compositor shows the same picture twice in a row (the
# background client has drawn for the output's new scale or size).
settled() {
  wl_run grim -t ppm "$work/settle-a.ppm" && sleep 0.3 && wl_run grim -t ppm "$work/settle-b.ppm" &&
    cmp -s "$work/settle-a.ppm" "$work/settle-b.ppm"
}
# set_scale S: the output's scale, once the background is drawn again.
set_scale() {
  wl_run swaymsg output HEADLESS-1 scale "$1" >/dev/null
  sleep 0.3
  wait_for 10 settled || echo "the picture did not settle at scale $1"
}

# across_outputs: a block over the edge of HEADLESS-1 (scale 1) and
# HEADLESS-2 (scale 2, 800x600 at 1920,0): the picture is at scale 2, the
# right part exactly the second output's, the left one the first's doubled.
across_outputs() {
  wl_run swaymsg create_output >/dev/null || return 1
  wl_run swaymsg output HEADLESS-2 mode 800x600 position 1920 0 scale 2 bg "$wl_runtime/background.png" center >/dev/null
  sleep 0.3
  wait_for 10 settled || echo "the picture did not settle with two outputs"
  tool grab 1801 101 250 150 "$work/grab.png" || return 1
  [[ $("$LORIMET_PROBE" size "$work/grab.png") == "500 300" ]] || { echo "size $("$LORIMET_PROBE" size "$work/grab.png")"; return 1; }
  wl_run grim -t ppm -o HEADLESS-1 "$work/one.ppm" && wl_run grim -t ppm -o HEADLESS-2 "$work/two.ppm" || return 1
  "$py" -c "
from PIL import Image
g = Image.open('$work/grab.png'); g.crop((0, 0, 238, 300)).save('$work/left.png'); g.crop((238, 0, 500, 300)).save('$work/right.png')"
  "$py" "$here/compare.py" "$work/left.png" "$work/one.ppm" 1801 101 2 >/dev/null || { echo "left part differs"; return 1; }
  "$py" "$here/compare.py" "$work/right.png" "$work/two.ppm" 0 202 >/dev/null || { echo "right part differs"; return 1; }
}

"$LORIMET_PROBE" pattern "$work/picture.png" 1920 1080
lorimet_start_sway 1920x1080 1 "$work/picture.png" || exit 1
check "source: blocks exact at scale 1" grabs_exact 1 0 0 1920 1080 101 57 313 217 1900 1070 20 10
set_scale 2
check "source: blocks exact at scale 2" grabs_exact 2 0 0 960 540 101 57 313 217 17 3 1 1
set_scale 1.5
check "source: blocks exact at scale 1.5" grabs_exact 1.5 0 0 1280 720 101 57 313 217 1 1 3 3
set_scale 1
check "source: a block across outputs of scales 1 and 2" across_outputs
lorimet_stop_sway

# --- the program ---
lorimet_start_sway 1920x1080 1 "$work/picture.png" || exit 1
# Our test driving (xdotool, xwininfo) runs as root, which XWayland admits
# once its user allows it.
wl_run xhost +si:localuser:root >/dev/null
export DISPLAY=$wl_x_display
# An X11 window of another program (a passive one: it draws the same
# whatever the tests click), floating where the capture block takes part
# of it, its edges and the background around.
wl_start xev -geometry 400x300+0+0 >/dev/null 2>&1
wait_for 10 xdotool search --onlyvisible --name '^Event Tester$' || { echo "FAILED: no X11 window"; exit 1; }
wl_run swaymsg '[title="^Event Tester$"] floating enable, move position 200 150' >/dev/null
# A native Wayland window that holds the keyboard when the tests want it to:
# a terminal running nothing that draws, floating away from the blocks.
native_shown() { wl_run swaymsg -t get_tree | grep -q '"app_id": "lorimet-native"'; }
native_focused() {
  wl_run swaymsg -t get_tree | "$py" -c '
import json, sys
def focused(n):
    if n.get("focused"): return n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        f = focused(c)
        if f: return f
f = focused(json.load(sys.stdin))
sys.exit(0 if f and f.get("app_id") == "lorimet-native" else 1)'
}
wl_start env LANG=C.UTF-8 foot --app-id lorimet-native sh -c 'echo native; exec sleep 100000' >/dev/null 2>&1
wait_for 10 native_shown || { echo "FAILED: no native window"; exit 1; }
wl_run swaymsg '[app_id="^lorimet-native$"] floating enable, resize set 400 200, move position 1400 800' >/dev/null
sleep 0.5
wait_for 10 settled

read -r sw sh < <(screen_size)
lorimet_plug_input "$LORIMET_WL_TOOL" "$work"
pointer_at() { [[ $(xdotool getmouselocation) == "x:$1 y:$2 "* ]]; }
pointer_reaches_x() {
  input move 301 257
  wait_for 3 pointer_at 301 257
}
check "a virtual pointer moves XWayland's pointer" pointer_reaches_x

cp "$LORIMET_EXE" "$work/lorimet"
# start_program [VAR=VALUE...]: the program in $work with that environment,
# its main dialog found (pid, win, wx, wy, the layout and menu variables).
start_program() {
  rm -rf "$work/img"
  wl_start env LORIMET_DEBUG=1 "$@" "$work/lorimet" 2>"$work/stderr.txt"
  pid=$wl_pid
  find_main_window
}
stop_program() {
  kill "$pid"
  wait "$pid" 2>/dev/null
}
start_program

check "program: screencopy chosen, no notice" \
  bash -c "grep -q '^screen source: screencopy' '$work/stderr.txt' && ! grep -q 'without a compositor' '$work/stderr.txt'"

# The block the captures take (logical pixels): over the X11 window's corner
# and the background around it, away from the main dialog.
left=251 top=183 right=683 bottom=503
scale=1
# physical V: the output pixel of the logical edge V at $scale (halves up).
physical() { "$py" -c "print(int($1 * $scale + 0.5))"; }
# hover_control X Y: the pointer over the button at (X, Y) dialog units,
# where the click will leave it: the compositor draws the pointer into its
# pictures, so it must stand in the same place in both.
hover_control() {
  xdotool mousemove $((wx + $(muldiv $(($1 + 25)) "$ucx" 4))) $((wy + bar + $(muldiv $(($2 + 7)) "$ucy" 8)))
  sleep 0.2
}
# capture_exact EXT X Y [--psnr DB]: the single-image button at (X, Y)
# dialog units takes the block; the file holds every output pixel of it,
# equal to the compositor's picture (or, for JPEG, that close to it).
capture_exact() {
  local ext=$1 bx=$2 by=$3
  shift 3
  hover_control "$bx" "$by"
  compositor_picture ${picture_output:+-o "$picture_output"} || return 1
  single_image "$bx" "$by" $((left - 4)) $((top - 4)) "$right" "$bottom"
  local file pl pt
  file=$(output "$ext")
  pl=$(physical "$left") pt=$(physical "$top")
  [[ $("$LORIMET_PROBE" size "$file") == "$(($(physical "$right") - pl)) $(($(physical "$bottom") - pt))" ]] ||
    { echo "size $("$LORIMET_PROBE" size "$file") at scale $scale"; return 1; }
  [[ -n ${LORIMET_WL_SHOTS:-} ]] && cp "$file" "$LORIMET_WL_SHOTS/capture-$scale.$ext"
  "$py" "$here/compare.py" "$file" "$work/grim.ppm" "$pl" "$pt" "$@"
}
check "program: single PNG over an X11 window and the background" capture_exact png 64 4
# A native Wayland client pastes it: XWayland hands our CLIPBOARD on.
native_paste() {
  wl_timeout 20 wl-paste --no-newline --type image/png >"$work/pasted.png" || { echo "wl-paste failed"; return 1; }
  local off
  read -r off _ < <("$LORIMET_PROBE" diff "$work/pasted.png" "$(output png)" 0 0 0)
  [[ $off == 0 ]] || { echo "the pasted picture differs from the file: ${off:-not a picture}"; return 1; }
}
check "program: a native client pastes the single PNG (image/png)" native_paste
check "program: single BMP over an X11 window and the background" capture_exact bmp 8 4
check "program: single JPEG at least 40 dB" capture_exact jpg 121 4 --psnr 40

# Sequences and GIFs grab the live desktop, which then shows the main
# dialog elsewhere: each frame equals the compositor's picture.
png_sequence() {
  local folder frame n=0
  hover_control 64 24
  compositor_picture || return 1
  click_control 64 24
  wait_for 10 has_folder || { echo "no sequence folder"; return 1; }
  folder=$(new_folder)
  wait_for 10 at_least_frames "$folder" png 3 || { echo "$(frames "$folder" png) frames"; return 1; }
  stop_with_menu
  for frame in "$folder"/*.png; do
    [[ $("$LORIMET_PROBE" size "$frame") == "$((right - left)) $((bottom - top))" ]] || { echo "$frame: $("$LORIMET_PROBE" size "$frame")"; return 1; }
    "$py" "$here/compare.py" "$frame" "$work/grim.ppm" "$left" "$top" >/dev/null || { echo "$frame differs"; return 1; }
    n=$((n + 1))
  done
  echo "$n frames equal the compositor's picture"
  rm -rf "$folder"
}
check "program: a PNG sequence" png_sequence
# 连续gif1, stopped at once: a GIF of the block's size whose frames are the
# compositor's picture as closely as 256 colours allow (the block is at
# least 300 x 300, which the GIF does not enlarge).
gif1() {
  rm -f "$work"/img/*.gif
  hover_control 8 44
  compositor_picture || return 1
  click_control 8 44
  sleep 0.5
  stop_with_menu
  wait_for 20 bash -c "ls '$work'/img/*.gif" || { echo "no GIF: $(ls "$work/img")"; return 1; }
  local gif
  gif=$(ls "$work"/img/*.gif)
  [[ $(identify -format '%W %H\n' "$gif" | head -1) == "$((right - left)) $((bottom - top))" ]] || { echo "canvas $(identify -format '%W %H\n' "$gif" | head -1)"; return 1; }
  echo "$(identify "$gif" | wc -l) frames, worst $("$py" "$here/compare.py" "$gif" "$work/grim.ppm" "$left" "$top" --psnr 30) dB"
  "$py" "$here/compare.py" "$gif" "$work/grim.ppm" "$left" "$top" --psnr 30 >/dev/null
}
check "program: GIF1" gif1

# Keys from the compositor's keyboard reach the overlay while a
# native Wayland window held the keyboard: after a selection, the first
# Escape clears it and the second ends the overlay and brings the main
# dialog back.
escape_ends_overlay() {
  local opened closed runs
  opened=$(count_lines '^overlay: open')
  closed=$(count_lines '^overlay: closed')
  runs=$(count_lines '^你选中了')
  wl_run swaymsg '[app_id="^lorimet-native$"] focus' >/dev/null
  wait_for 3 native_focused || { echo "the native window did not take the keyboard"; return 1; }
  wait_for 5 main_shown || { echo "the main dialog is not shown"; return 1; }
  click_control 64 4
  wait_for 10 more_lines '^overlay: open' "$opened" || {
    echo "no overlay; main dialog at $(geometry "$win"), pointer $(xdotool getmouselocation)"
    [[ -n ${LORIMET_WL_SHOTS:-} ]] && wl_run grim "$LORIMET_WL_SHOTS/no-overlay.png"
    return 1
  }
  wait_for 5 overlay_window || { echo "the overlay is not shown"; return 1; }
  sleep 0.3
  xdotool mousemove 300 300 mousedown 1 mousemove 400 380 mousemove 500 450 mouseup 1
  wait_for 10 more_lines '^你选中了' "$runs" || { echo "the release started no run"; return 1; }
  sleep 0.5
  input key Escape
  sleep 0.7
  more_lines '^overlay: closed' "$closed" && { echo "one Escape ended the overlay"; return 1; }
  input key Escape
  wait_for 3 more_lines '^overlay: closed' "$closed" || { echo "the overlay is still open"; return 1; }
  wait_for 5 main_shown || { echo "the main dialog did not come back"; return 1; }
}
check "program: two Escapes from the compositor end the overlay over a native window" escape_ends_overlay

# A menu of ours holds the pointer while it is open: the compositor must go
# on drawing (a screencopy client still gets pictures).
menu_open_compositor_draws() {
  local px py pw ph ih
  read -r px py pw ph ih < <(open_popup "$f_left" "$f_right" 功能)
  sleep 0.3
  wl_timeout 5 grim -t ppm "$work/menu.ppm"
  local rc=$?
  xdotool key Escape
  ((rc == 0)) || { echo "no picture within 5 s while the menu was open"; return 1; }
}
check "program: the compositor draws while our menu is open" menu_open_compositor_draws

# A message box over the main dialog, which is clicked and focused by the
# compositor: the box takes the focus back a bounded number of times, so the
# focus events on both windows stay few (a storm was thousands a second).
no_focus_storm() {
  local px py pw ph ih box n watchers=()
  read -r px py pw ph ih < <(open_popup "$h_left" "$h_right" 帮助)
  xdotool mousemove $((px + 30)) $((py + 2 + ih / 2)) click 1
  wait_for 5 visible_named '^关于 lorimet$' || { echo "no box"; return 1; }
  box=$(visible_named '^关于 lorimet$' | head -1)
  timeout 3 xev -id "$win" -event focus >"$work/focus-main.txt" 2>&1 &
  watchers+=($!)
  timeout 3 xev -id "$box" -event focus >"$work/focus-box.txt" 2>&1 &
  watchers+=($!)
  sleep 0.3
  xdotool mousemove $((wx + 20)) $((wy + bar + 20)) click 1
  wl_run swaymsg '[title="^lorimet$"] focus' >/dev/null
  wait "${watchers[@]}"
  n=$(cat "$work"/focus-*.txt | grep -c '^Focus')
  echo "focus events in 3 s with the box up: $n"
  xdotool key Escape
  wait_for 5 bash -c "! xdotool search --onlyvisible --name '^关于 lorimet\$'" || { echo "the box did not close"; return 1; }
  ((n <= 100))
}
check "program: no focus storm while a message box is up" no_focus_storm

# --- output scales: the files hold every output pixel of the block ---
# A block away from where the main dialog stands at these sizes (logical
# 960 x 540 at scale 2, 1280 x 720 at 1.5).
left=21 top=383 right=303 bottom=519
for scale in 2 1.5; do
  stop_program
  set_scale "$scale"
  start_program
  check "program: single PNG at output scale $scale" capture_exact png 64 4
done
stop_program
set_scale 1

# --- the desktop portal as the source ---
if lorimet_start_portal; then
  left=251 top=183 right=683 bottom=503 scale=1
  start_program LORIMET_CAPTURE=portal
  check "program: the portal chosen when asked for" grep -q '^screen source: portal' "$work/stderr.txt"
  check "program: single PNG through the portal" capture_exact png 64 4
else
  check "the desktop portal starts" false
fi

# --- two outputs side by side: HEADLESS-2 (scale 2, 800 x 600 at 1920, 0)
# right of HEADLESS-1 (scale 1); a block over their edge is at scale 2, its
# right part exactly the second output's, its left part the first's doubled.
across_outputs_program() {
  local file
  wl_run swaymsg create_output >/dev/null || return 1
  wl_run swaymsg output HEADLESS-2 mode 800x600 position 1920 0 scale 2 bg "$wl_runtime/background.png" center >/dev/null
  sleep 0.3
  wait_for 10 settled || echo "the picture did not settle with two outputs"
  start_program
  left=1801 top=101 right=2051 bottom=251
  hover_control 64 4
  wl_run grim -t ppm -o HEADLESS-1 "$work/one.ppm" && wl_run grim -t ppm -o HEADLESS-2 "$work/two.ppm" || return 1
  single_image 64 4 $((left - 4)) $((top - 4)) "$right" "$bottom"
  file=$(output png)
  [[ $("$LORIMET_PROBE" size "$file") == "500 300" ]] || { echo "size $("$LORIMET_PROBE" size "$file")"; return 1; }
  "$py" -c "
from PIL import Image
g = Image.open('$file'); g.crop((0, 0, 238, 300)).save('$work/left.png'); g.crop((238, 0, 500, 300)).save('$work/right.png')"
  "$py" "$here/compare.py" "$work/left.png" "$work/one.ppm" 1801 101 2 >/dev/null || { echo "left part differs"; return 1; }
  "$py" "$here/compare.py" "$work/right.png" "$work/two.ppm" 0 202 >/dev/null || { echo "right part differs"; return 1; }
}
# Last: sway 1.7 cannot take an output away again.
stop_program
check "program: single PNG across outputs of scales 1 and 2" across_outputs_program
# Wholly on the scale-1 output: its own scale, not the other's.
left=251 top=183 right=683 bottom=503 scale=1 picture_output=HEADLESS-1
check "program: single PNG on the scale-1 output beside a scale-2 one" capture_exact png 64 4

echo "wayland: $passed passed, $failed failed"
((failed == 0))
