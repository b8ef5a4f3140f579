#!/usr/bin/env bash
# Saves that fail are told, once, after the run: with a read-only img/ a
# single capture shows a box naming its file and "没有权限" when the overlay
# closes, and a PNG sequence ends by itself at its first frame with a box
# naming its folder; nothing is left in img/. Needs DISPLAY, xdotool,
# xwininfo, xdpyinfo, ImageMagick; LORIMET_EXE and LORIMET_PROBE come from ctest.
set -euo pipefail
: "${DISPLAY:?DISPLAY must name an X server}"

source "$(dirname "$0")/gui_lib.sh"

# img/ exists and only its owner may write in it. Root writes anywhere, so
# as root the program runs as nobody.
runner=()
if (($(id -u) == 0)); then
  runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
chmod 755 "$work"
mkdir -m 555 "$work/img"

start_program

# failure_line PATTERN: the program's debug line of a told failure.
has_failure() { grep -q "^run failure: $1" "$work/stderr.txt"; }

left=700 top=300 right=1020 bottom=600
single_image 64 4 $((left - 4)) $((top - 4)) "$right" "$bottom"
wait_for 10 box_window || fail "no box for the capture that was not saved"
shot
cp "$work/shot.png" "$work/single_box.png"
close_box "the failed single capture"
has_failure "$work/img/2.*\.png: 没有权限" || fail "the box does not name the file and 没有权限"
(($(grep -c '^run failure:' "$work/stderr.txt") == 1)) || fail "the failure was told more than once"

# The sequence ends by itself: no stop command, yet a box, and the stop
# command greyed again.
click_control 64 24
wait_for 10 box_window || fail "no box for the sequence that could not write"
close_box "the failed sequence"
has_failure "$work/img/2[0-9_]*: 没有权限" || fail "the box does not name the folder and 没有权限"
(($(grep -c '^run failure:' "$work/stderr.txt") == 2)) || fail "told $(grep -c '^run failure:' "$work/stderr.txt") times"
[[ -z $(ls -A "$work/img") ]] || fail "something was written into the read-only img/: $(ls "$work/img")"
sleep 1
no_box || fail "a box came again"
kill -0 "$pid" || fail "the program ended"
echo "ok: failed saves are told once"
