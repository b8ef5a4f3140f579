#!/usr/bin/env bash
# Starts the x86_64 lorimet.exe under wine64 on the X display given in
# $DISPLAY and checks that the main dialog, titled "lorimet", appears.
# Usage: DISPLAY=:N tests/wine/gui_smoke.sh [build folder, default build-win64]
# Set LORIMET_SMOKE_SHOT=file.png to keep a screenshot of the display.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build-win64}")
exe="$build/lorimet.exe"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

if [ -z "${DISPLAY:-}" ]; then
  echo "gui_smoke: no DISPLAY given" >&2
  exit 2
fi
if [ ! -x "$wine" ] || [ ! -f "$exe" ]; then
  echo "gui_smoke: need $wine and $exe" >&2
  exit 2
fi

# The build's own prefix, shared with the wine-labelled unit tests.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)

log=$(mktemp)
(cd "$build" && exec "$wine" "$exe") >"$log" 2>&1 &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null
  # Ends what this run started in the build's prefix, and nothing else.
  "$wineserver" -k 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -f "$log"
}
trap cleanup EXIT

# A new prefix takes a while to create; later starts take a second or two.
found=""
for _ in $(seq 120); do
  found=$(xdotool search --name '^lorimet$' 2>/dev/null | head -n 1)
  [ -n "$found" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 1
done

if [ -n "${LORIMET_SMOKE_SHOT:-}" ] && command -v import >/dev/null; then
  sleep 1
  import -window root "$LORIMET_SMOKE_SHOT"
fi

if [ -z "$found" ]; then
  echo "gui_smoke: no window titled lorimet appeared"
  sed -n 1,40p "$log"
  exit 1
fi
echo "gui_smoke: window $found titled lorimet is shown"
