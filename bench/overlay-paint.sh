#!/bin/bash
# The selection overlay's drag steps and opening on real X servers: a
# private Xvfb at 1920 x 1080 and one at 3840 x 2160 in turn, each with a
# window manager and the busy photo as the root picture,
# lorimet-overlay-paint run on each.
#
#   bench/overlay-paint.sh [BUILD_DIR]      (default: build)
set -euo pipefail

BUILD=$(realpath "${1:-build}")
PAINT="$BUILD/lorimet-overlay-paint"
[ -x "$PAINT" ] || { echo "build lorimet-overlay-paint first (cmake --build $BUILD)" >&2; exit 1; }

HERE=$(dirname "$(realpath "$0")")
# shellcheck source=screen-lib.sh
source "$HERE/screen-lib.sh"
bench_install openbox
WORK=$(mktemp -d)
trap 'kill ${wm_pid:-} ${xvfb_pid:-} 2>/dev/null || true; rm -rf "$WORK"' EXIT

echo "load: $(uptime | sed 's/.*load average/load average/')"
for size in 1920x1080 3840x2160; do
  lorimet_start_xvfb "${size}x24"
  lorimet_start_wm
  bench_photo "$size" "$WORK/wallpaper.png"
  display -window root "$WORK/wallpaper.png" || true  # reports 1 even when done
  "$PAINT" "$size"
  kill "$wm_pid" "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
  wm_pid="" xvfb_pid=""
done
