#!/usr/bin/env bash
# Makes the README's pictures from the program itself on a private X server:
#   docs/screenshots/main-dialog.png        the main dialog
#   docs/screenshots/focus-cue.png          the main dialog after a Tab: the focus cue on 一张png
#   docs/screenshots/menu-functions.png     the main dialog with its menu 功能 open
#   docs/screenshots/overlay-selection.png  the overlay with a selection being dragged
# Builds the release target first. Needs the test packages (Xvfb, xdotool,
# ImageMagick), which scripts/test.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
lorimet_install "${LORIMET_BUILD_PACKAGES[@]}" "${LORIMET_TEST_PACKAGES[@]}"
cmake --preset default >/dev/null
cmake --build --preset default --target lorimet -j2 >/dev/null
out=docs/screenshots
mkdir -p "$out"

lorimet_start_xvfb 1280x800x24
LORIMET_EXE=$PWD/build/lorimet
source tests/gui/gui_lib.sh
trap 'cleanup; kill "$xvfb_pid" 2>/dev/null' EXIT
read -r sw sh < <(xdpyinfo | awk '/dimensions:/{split($2, a, "x"); print a[1], a[2]}')

# A desktop to capture: a wallpaper with a window of text and a chart.
convert -size "${sw}x${sh}" gradient:'#20456b-#6b8fb3' \
  -fill '#f4f4f4' -stroke '#303030' -draw 'rectangle 430,150 1130,620' \
  -fill '#2d5f8a' -stroke none -draw 'rectangle 430,150 1130,180' \
  -fill white -font DejaVu-Sans -pointsize 16 -annotate +445+171 'Quarterly report' \
  -fill '#303030' -pointsize 15 \
  -annotate +460+220 'Region capture keeps exactly the pixels you select.' \
  -annotate +460+245 'Sequences and GIFs record the same region again and again.' \
  -fill '#e07b39' -draw 'rectangle 480,540 540,600' -fill '#3f9c6d' -draw 'rectangle 560,460 620,600' \
  -fill '#3c78c3' -draw 'rectangle 640,380 700,600' -fill '#c0392b' -draw 'rectangle 720,300 780,600' \
  -fill '#8e44ad' -draw 'rectangle 800,410 860,600' \
  "$work/desktop.png"
display -window root "$work/desktop.png" || true

cp "$LORIMET_EXE" "$work/lorimet"
LORIMET_DEBUG=1 "$work/lorimet" 2>"$work/stderr.txt" &
pid=$!
wait_for 10 visible_named '^lorimet$' || fail "no main dialog"
win=$(visible_named '^lorimet$' | head -1)
read -r wx wy ww wh < <(geometry "$win")
read_layout
read_menu
sleep 0.5
# crop_dialog FILE HEIGHT: the dialog with a small margin of desktop.
crop_dialog() {
  import -window root "$work/full.png"
  convert "$work/full.png" -crop "$((ww + 16))x$(($2 + 16))+$((wx - 8))+$((wy - 8))" +repage "$1"
}
crop_dialog "$out/main-dialog.png" "$wh"

# One Tab on: the focus cue on the second button; Shift+Tab takes it back.
xdotool key Tab
sleep 0.3
crop_dialog "$out/focus-cue.png" "$wh"
xdotool key shift+Tab
sleep 0.3

# The menu 功能 open, with room below the dialog for its popup.
read -r px py pw ph ih < <(open_popup "$f_left" "$f_right" 功能)
sleep 0.3
crop_dialog "$out/menu-functions.png" $((py + ph - wy + 4 > wh ? py + ph - wy + 4 : wh))
xdotool key Escape
sleep 0.3

# The overlay, during a drag over the chart (the tip shows while the button is held).
click_control 64 4
wait_for 10 overlay_window || fail "no overlay"
sleep 0.5
xdotool mousemove 466 276 mousedown 1
sleep 0.1
xdotool mousemove 700 450
sleep 0.1
xdotool mousemove 900 620
sleep 0.5
import -window root "$work/overlay.png"
convert "$work/overlay.png" -resize 75% "$out/overlay-selection.png"
xdotool mouseup 1
sleep 0.5
xdotool click 3
echo "wrote $(ls "$out" | tr '\n' ' ')"
