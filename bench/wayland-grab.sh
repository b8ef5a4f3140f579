#!/bin/bash
# The compositor's screencopy grab of a 1920 x 1080 output per frame, beside
# the desktop portal's Screenshot call and grim (a screenshot tool of the
# same protocol family) on the same headless compositor (sway, pixman
# renderer, a busy picture as background), in one run. Needs root: the
# compositor runs as a user of its own.
#
#   bench/wayland-grab.sh [BUILD_DIR]      (default: build)
#
# Ours: FRAMES grabs in one process (default 120), milliseconds per frame
# as lorimet-wayland-grab measures them (mean, median, min, max); through
# the portal PORTAL_FRAMES of them (default 20), each a PNG the portal
# writes and we read. grim:
# REPEAT whole runs (default 20), wall clock per picture with its process
# start, once writing PNG (its default) and once PPM (no compression, the
# nearest to a bare grab it offers).
set -euo pipefail

BUILD=$(realpath "${1:-build}")
OURS="$BUILD/lorimet-wayland-grab"
[ -x "$OURS" ] || { echo "build lorimet-wayland-grab first (cmake --build $BUILD)" >&2; exit 1; }
FRAMES=${FRAMES:-120}
REPEAT=${REPEAT:-20}
PORTAL_FRAMES=${PORTAL_FRAMES:-20}
ROOT=$(dirname "$(realpath "$0")")/..
source "$ROOT/scripts/deps.sh"
source "$ROOT/scripts/wayland-desktop.sh"
lorimet_install "${LORIMET_WAYLAND_TEST_PACKAGES[@]}" imagemagick
trap lorimet_stop_sway EXIT
lorimet_start_sway 1920x1080 1
lorimet_start_portal

# grim_ms FORMAT: wall milliseconds per picture over REPEAT runs.
grim_ms() {
  local start end
  start=$(date +%s%N)
  for _ in $(seq "$REPEAT"); do wl_run grim -t "$1" "$wl_runtime/grim.$1"; done
  end=$(date +%s%N)
  awk -v t=$((end - start)) -v n="$REPEAT" 'BEGIN { printf "%.1f", t / 1e6 / n }'
}

echo "screencopy grab of a 1920x1080 output, headless sway (pixman), $(nproc) cores"
printf '%-34s %s\n' "lorimet screencopy source:" "$(wl_run "$OURS" "$FRAMES" | sed 's/^grab //')"
printf '%-34s %s\n' "lorimet portal source:" "$(wl_run "$OURS" --portal "$PORTAL_FRAMES" | sed 's/^grab //')"
printf '%-34s %s ms per picture\n' "grim, PNG (process included):" "$(grim_ms png)"
printf '%-34s %s ms per picture\n' "grim, PPM (process included):" "$(grim_ms ppm)"
