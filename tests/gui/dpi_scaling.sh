#!/usr/bin/env bash
# The dialog follows the desktop's text scale: with Xft.dpi at 144 its base
# units, and with them the whole window, grow by about half.
# Needs DISPLAY, xdotool, xprop; LORIMET_EXE and LORIMET_SEND_CLOSE come from ctest.
set -euo pipefail
: "${DISPLAY:?DISPLAY must name an X server}"

work=$(mktemp -d)
pids=()
cleanup() {
  xprop -root -remove RESOURCE_MANAGER 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$work"/*.txt >&2 || true
  exit 1
}
cp "$LORIMET_EXE" "$work/lorimet"

# start NAME: runs a copy of the program (in this shell, so its pid is ours
# to wait for) and waits for its layout line.
start() {
  LORIMET_DEBUG=1 "$work/lorimet" >/dev/null 2>"$work/$1.txt" &
  pids+=($!)
  local deadline=$((SECONDS + 10))
  until grep -q '^dialog 102:' "$work/$1.txt"; do
    ((SECONDS < deadline)) || fail "$1 printed no layout"
    sleep 0.1
  done
}
# units NAME: prints the base units of its layout line.
units() { grep -m1 '^dialog 102:' "$work/$1.txt" | sed -E 's/.*base units ([0-9]+)x([0-9]+).*/\1 \2/'; }

# The first instance keeps a connection open, so the server keeps the
# resource property set below (a bare server resets when its last client leaves).
start normal
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	144"
start scaled
xprop -root -remove RESOURCE_MANAGER
read -r cx96 cy96 < <(units normal)
read -r cx144 cy144 < <(units scaled)

# 1.5 times the 96-DPI units, give or take the rounding of glyph metrics.
((cy144 * 10 >= cy96 * 13 && cy144 * 10 <= cy96 * 17)) || fail "height unit $cy96 -> $cy144 at 144 DPI"
((cx144 * 10 >= cx96 * 13 && cx144 * 10 <= cx96 * 17)) || fail "width unit $cx96 -> $cx144 at 144 DPI"

for w in $(xdotool search --onlyvisible --name '^lorimet$'); do "$LORIMET_SEND_CLOSE" "$w"; done
for p in "${pids[@]}"; do
  wait "$p" || fail "an instance did not end with exit code 0"
done
pids=()
echo "base units at 96 DPI: ${cx96}x${cy96}; at 144 DPI: ${cx144}x${cy144}"
