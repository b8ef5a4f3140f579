#!/bin/bash
# Our capture pipeline side by side with ffmpeg's x11grab on the same busy
# screen: a private X server showing a photo as wallpaper, a terminal with a
# coloured listing and a manual page, and a browser with a documentation
# page.
#
#   bench/capture-vs-peers.sh [BUILD_DIR]      (default: build)
#
# Per 1920 x 1080 frame (the whole screen) and per 800 x 600 frame (its
# top-left corner), for a grab alone and a grab written as BMP, PNG and
# JPEG, then PNG and JPEG again while a clock ticks and while a terminal
# scrolls (both writers keep the bands of the last frame that did not
# change, so the still screen is their best case): milliseconds of
# processor time and of wall clock per frame, and bytes per frame. Each
# tool runs as a whole process for FRAMES frames (default 50) and is timed
# by the system (user + system time of the process, start-up included);
# ours also prints its own figure without the start-up (lorimet-capture). The two tools take turns, REPEAT times
# (default 3), and the medians are shown. ffmpeg writes JPEG at -q:v 2, its
# best quality, to stand beside our quality 90; everything else is at each
# tool's defaults.
set -euo pipefail

BUILD=$(realpath "${1:-build}")
OURS="$BUILD/lorimet-capture"
[ -x "$OURS" ] || { echo "build lorimet-capture first (cmake --build $BUILD)" >&2; exit 1; }
FRAMES=${FRAMES:-50}
REPEAT=${REPEAT:-3}

HERE=$(dirname "$(realpath "$0")")
# shellcheck source=screen-lib.sh
source "$HERE/screen-lib.sh"
bench_install ffmpeg time

WORK=$(mktemp -d /tmp/capture-vs-peers.XXXXXX)
xvfb_pid=""
bench_pids=()
trap 'bench_stop_desktop; rm -rf "$WORK"' EXIT

# Runs a command, prints "cpu_ms wall_ms" per frame of the whole process.
timed() {
  /usr/bin/time -f "%U %S %e" -o "$WORK/time" "$@" > "$WORK/out" 2>&1
  awk -v n="$FRAMES" '{ printf "%.2f %.2f", ($1 + $2) * 1000 / n, $3 * 1000 / n }' "$WORK/time"
}

bytes_per_frame() {
  local total
  total=$(find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  awk -v t="$total" -v n="$FRAMES" 'BEGIN { printf "%.0f", t / n }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

bench_start_desktop 1920 1080 "$WORK"
echo "screen $(xdpyinfo | awk '/dimensions/ { print $2 }'), $FRAMES frames a run, $REPEAT runs each," \
     "medians; load: $(uptime | sed 's/.*load average/load average/')"
printf '%-9s %-10s %-8s %10s %10s %12s %16s\n' size format tool "cpu ms" "wall ms" bytes "ours in-process"

# One line for us and one for ffmpeg: grabs of the top-left WxH written as
# FORMAT, under the name LABEL.
measure() {
  local size=$1 format=$2 label=$3 w=${1%x*} h=${1#*x} ffout cpu wall r
  case $format in
    grab) ffout=(-f null -) ;;
    bmp) ffout=("$WORK/ff/%05d.bmp") ;;
    png) ffout=("$WORK/ff/%05d.png") ;;
    jpeg) ffout=(-q:v 2 "$WORK/ff/%05d.jpg") ;;
  esac
  : > "$WORK/ours.cpu"; : > "$WORK/ours.wall"; : > "$WORK/ours.bytes"; : > "$WORK/ours.self"
  : > "$WORK/ff.cpu"; : > "$WORK/ff.wall"; : > "$WORK/ff.bytes"
  for ((r = 0; r < REPEAT; r++)); do
    rm -rf "$WORK/ours" "$WORK/ff"; mkdir -p "$WORK/ours" "$WORK/ff"
    read -r cpu wall <<< "$(timed "$OURS" -n "$FRAMES" --rect "0,0,$w,$h" --out "$WORK/ours" "$format")"
    echo "$cpu" >> "$WORK/ours.cpu"; echo "$wall" >> "$WORK/ours.wall"
    bytes_per_frame "$WORK/ours" >> "$WORK/ours.bytes"; echo >> "$WORK/ours.bytes"
    awk -v f="$format" '$1 == f { print $2 }' "$WORK/out" >> "$WORK/ours.self"

    read -r cpu wall <<< "$(timed ffmpeg -v error -nostdin -y -f x11grab -framerate 1000 \
      -video_size "${w}x${h}" -i "$DISPLAY+0,0" -frames:v "$FRAMES" "${ffout[@]}")"
    echo "$cpu" >> "$WORK/ff.cpu"; echo "$wall" >> "$WORK/ff.wall"
    bytes_per_frame "$WORK/ff" >> "$WORK/ff.bytes"; echo >> "$WORK/ff.bytes"
  done
  printf '%-9s %-10s %-8s %10s %10s %12s %16s\n' "$size" "$label" lorimet \
    "$(median < "$WORK/ours.cpu")" "$(median < "$WORK/ours.wall")" \
    "$(grep . "$WORK/ours.bytes" | median)" "$(median < "$WORK/ours.self") cpu"
  printf '%-9s %-10s %-8s %10s %10s %12s\n' "$size" "$label" ffmpeg \
    "$(median < "$WORK/ff.cpu")" "$(median < "$WORK/ff.wall")" "$(grep . "$WORK/ff.bytes" | median)"
}

for size in 1920x1080 800x600; do
  w=${size%x*}; h=${size#*x}
  for format in grab bmp png jpeg; do
    measure "$size" "$format" "$format"
  done
  # The floor a grab is held against: a copy of the frame in memory.
  "$OURS" -n "$FRAMES" --rect "0,0,$w,$h" memcpy | awk -v s="$size" '$1 == "memcpy" {
    printf "%-9s %-10s %-8s %10.2f %10.2f\n", s, "memcpy", "lorimet", $2, $5 }'
done

# A screen that changes while it is grabbed: a clock ticking in a small
# terminal in the lower right corner (a few rows change from frame to
# frame), then a terminal over the left half scrolling without pause (most
# rows change every frame).
xterm -geometry 30x2-20-20 -fa "DejaVu Sans Mono" -fs 9 \
  -e bash -c 'while :; do date +%T.%N; sleep 0.005; done' >/dev/null 2>&1 &
bench_pids+=($!)
sleep 1
measure 1920x1080 png png+clock
measure 1920x1080 jpeg jpeg+clock
xterm -geometry "$(( 1920 / 2 / 7 ))x$(( 1080 * 3 / 4 / 15 ))+10+10" -fa "DejaVu Sans Mono" -fs 9 \
  -e bash -c 'while :; do ls -l --color=always /usr/bin /usr/lib; done' >/dev/null 2>&1 &
bench_pids+=($!)
sleep 1
measure 1920x1080 png png+scroll
measure 1920x1080 jpeg jpeg+scroll
