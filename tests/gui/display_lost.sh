#!/usr/bin/env bash
# The X server goes away while a BMP sequence runs: the program exits at
# once (no hang, no crash), and every frame carrying a final name is whole.
# Runs its own Xvfb, which it ends; needs Xvfb, xdotool, xwininfo,
# xdpyinfo, ImageMagick; LORIMET_EXE and LORIMET_PROBE come from ctest.
set -euo pipefail

here=$(dirname "$0")
source "$here/../../scripts/deps.sh"
lorimet_start_xvfb 1280x800x24 || exit 1
own_xvfb=$xvfb_pid
source "$here/gui_lib.sh"
trap 'kill $own_xvfb 2>/dev/null || true; cleanup' EXIT

start_program
left=300 top=200 right=620 bottom=500
single_image 64 4 $((left - 4)) $((top - 4)) "$right" "$bottom"

# 连续bmp, and the server killed once a few frames exist.
click_control 8 24
folder_with_frames() {
  local f
  f=$(find "$work/img" -mindepth 1 -maxdepth 1 -type d | head -1)
  [[ -n $f ]] && (($(find "$f" -name '*.bmp' | wc -l) >= 3))
}
wait_for 15 folder_with_frames || fail "the sequence wrote no frames"
kill "$own_xvfb"
wait "$own_xvfb" 2>/dev/null || true

# It must end by itself, and soon.
program_ended 10 "the program still runs 10 s after its display went away"
((status < 128)) || fail "the program died of signal $((status - 128))"
grep -q 'connection to the X display was lost' "$work/stderr.txt" || fail "no word of the lost display"

folder=$(find "$work/img" -mindepth 1 -maxdepth 1 -type d | head -1)
count=0
for frame in "$folder"/*.bmp; do
  [[ $(probe size "$frame") == "320 300" ]] || fail "$(basename "$frame") is not a whole frame: $(probe size "$frame" 2>&1)"
  count=$((count + 1))
done
((count >= 3)) || fail "only $count frames"
echo "ok: the program exited (status $status) with $count whole frames"
