# Helpers of the capture benchmarks, sourced: real screen content made from
# what Debian packages ship (photos, fonts, documentation, manual pages),
# shown on a private X server or rendered to files.

BENCH_PACKAGES=(imagemagick xvfb xauth x11-utils xterm dillo man-db mate-backgrounds
                fonts-wqy-microhei fonts-dejavu-core)

bench_install() {
  # shellcheck source=../scripts/deps.sh
  source "$(dirname "${BASH_SOURCE[0]}")/../scripts/deps.sh"
  lorimet_install "${BENCH_PACKAGES[@]}" "$@"
}

# A photograph from the desktop backgrounds, scaled to cover WxH, into $2.
bench_photo() {
  local size=$1 out=$2
  convert /usr/share/backgrounds/mate/nature/Garden.jpg -resize "${size}^" -gravity center \
    -extent "$size" "$out"
}

# Text of a few Chinese manual pages, plain, one line per source line.
bench_cjk_text() {
  local f
  for f in /usr/share/man/zh_CN/man1/*.1.gz /usr/share/man/zh_CN/man8/*.8.gz; do
    [ -f "$f" ] || continue
    MANWIDTH=100 man -E UTF-8 -l "$f" 2>/dev/null | col -b || true
  done > "$1.all"
  # ImageMagick reads % and \\ in text as escapes; a cut character is dropped.
  head -c 60000 "$1.all" | tr -d '%\\' | iconv -c -f UTF-8 -t UTF-8 > "$1" 2>/dev/null || true
  rm -f "$1.all"
}

# Starts Xvfb at WxH with a busy desktop: the photo as the root picture, a
# terminal with a long coloured listing and a manual page, and a browser
# window with a documentation page. Sets DISPLAY, xvfb_pid and bench_pids.
bench_start_desktop() {
  local w=$1 h=$2 work=$3
  lorimet_start_xvfb "${w}x${h}x24"
  bench_pids=()
  bench_photo "${w}x${h}" "$work/wallpaper.png"
  display -window root "$work/wallpaper.png" || true  # reports 1 even when done
  # Terminal on the left, half the width, coloured listing then a manual page.
  local cols=$(( w / 2 / 7 )) rows=$(( h * 3 / 4 / 15 ))
  xterm -geometry "${cols}x${rows}+10+10" -fa "DejaVu Sans Mono" -fs 9 -bg '#1e1e1e' -fg '#d0d0d0' \
    -e bash -c 'ls -l --color=always /usr/bin | head -40; MANPAGER=cat MANWIDTH=90 man ls | head -60; sleep 100000' \
    >/dev/null 2>&1 &
  bench_pids+=($!)
  # Browser on the right with a page of text, tables and links.
  dillo -f -g "$(( w / 2 ))x$(( h * 4 / 5 ))+$(( w / 2 - 20 ))+$(( h / 10 ))" \
    "file:///usr/share/doc/dillo/user_help.html" >/dev/null 2>&1 &
  bench_pids+=($!)
  sleep 3
}

bench_stop_desktop() {
  local p
  for p in "${bench_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${bench_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  bench_pids=()
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
