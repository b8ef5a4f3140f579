#!/bin/bash
# Makes a corpus of 1920 x 1080 screen pictures of different kinds, for
# tuning and measuring the encoders (lorimet-encode IMAGE ...):
#
#   bench/make-screen-corpus.sh OUT_DIR
#
#   doc-cjk     Chinese manual pages in a CJK face, black on white
#   doc-latin   licence text in a browser's serif face
#   terminal    a dark terminal with a coloured listing and a manual page
#   browser     a documentation page in a small browser (text, tables, links)
#   photo       a photograph
#   gradient    smooth gradients, linear and radial
#   desktop     the photo as wallpaper with a terminal and a browser over it
set -euo pipefail

OUT=${1:?usage: make-screen-corpus.sh OUT_DIR}
HERE=$(dirname "$(realpath "$0")")
# shellcheck source=screen-lib.sh
source "$HERE/screen-lib.sh"
bench_install

mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/screen-corpus.XXXXXX)
xvfb_pid=""
bench_pids=()
trap 'bench_stop_desktop; rm -rf "$WORK"' EXIT

W=1920 H=1080

bench_photo "${W}x${H}" "$OUT/photo.png"

convert -size ${W}x540 gradient:'#1e3c72-#6dd5ed' \
  \( -size ${W}x540 radial-gradient:'#ffefba-#c04848' \) -append "$OUT/gradient.png"

# The rest as X shows it, on a private X server: text drawn by the fonts'
# own renderer, as on a real desktop.
shoot() {  # name seconds: waits, captures the screen, closes everything
  sleep "$2"
  import -window root "$OUT/$1.png"
  bench_stop_desktop
}

# A Chinese document: manual pages in a CJK face, black on white.
bench_cjk_text "$WORK/cjk.txt"
lorimet_start_xvfb "${W}x${H}x24"
xterm -geometry "150x52+0+0" -fa "WenQuanYi Micro Hei Mono" -fs 12 -bg white -fg '#202020' \
  -e bash -c "cat '$WORK/cjk.txt'; sleep 100000" >/dev/null 2>&1 &
bench_pids+=($!)
shoot doc-cjk 2.5

# A Latin document: the licence text as paragraphs in the browser's serif face.
{
  echo "<html><body><h2>GNU General Public License</h2>"
  sed 's/&/\&amp;/g; s/</\&lt;/g; s/^ *$/<p>/' /usr/share/common-licenses/GPL-3
  echo "</body></html>"
} > "$WORK/latin.html"
lorimet_start_xvfb "${W}x${H}x24"
dillo -f -g "${W}x${H}+0+0" "file://$WORK/latin.html" >/dev/null 2>&1 &
bench_pids+=($!)
shoot doc-latin 3

lorimet_start_xvfb "${W}x${H}x24"
xsetroot -solid '#1e1e1e' 2>/dev/null || true
xterm -geometry "270x70+0+0" -fa "DejaVu Sans Mono" -fs 9 -bg '#1e1e1e' -fg '#d0d0d0' \
  -e bash -c 'ls -l --color=always /usr/bin | head -50; MANPAGER=cat MANWIDTH=120 man bash | head -80; sleep 100000' \
  >/dev/null 2>&1 &
bench_pids+=($!)
shoot terminal 2.5

lorimet_start_xvfb "${W}x${H}x24"
dillo -f -g "${W}x${H}+0+0" "file:///usr/share/doc/dillo/user_help.html" >/dev/null 2>&1 &
bench_pids+=($!)
shoot browser 3

bench_start_desktop "$W" "$H" "$WORK"
import -window root "$OUT/desktop.png"
bench_stop_desktop

ls -l "$OUT"
