#!/bin/bash
# Our GIF encoder side by side with the common tools, on screen recordings
# made here: real documents rendered on a virtual X screen and captured while
# they scroll (a web page with pictures in a small browser, a manual page in
# a terminal). Frames are made afresh each run and removed afterwards.
#
#   bench/gif-vs-peers.sh [BUILD_DIR]      (default: build)
#
# With KEEP_FRAMES=DIR the captured frames are copied to DIR (one folder per
# case) for looking into a result afterwards.
#
# One line per case and tool: milliseconds, bytes, mean and minimum PSNR of
# the decoded frames against the captured ones (ImageMagick's coalesce and
# compare; 99 stands for identical), and time and size relative to ffmpeg's
# two-pass palettegen + paletteuse. 11 frames, 200 ms each, endless loop.
set -euo pipefail

BUILD=$(realpath "${1:-build}")
OURS="$BUILD/lorimet-gif"
[ -x "$OURS" ] || { echo "build lorimet-gif first (cmake --build $BUILD)" >&2; exit 1; }

need=()
for pair in ffmpeg:ffmpeg convert:imagemagick gifsicle:gifsicle Xvfb:xvfb xterm:xterm \
            xdotool:xdotool dillo:dillo man:man-db; do
  command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
done
[ -d /usr/share/backgrounds/gnome ] || need+=(gnome-backgrounds)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

WORK=$(mktemp -d /tmp/gif-vs-peers.XXXXXX)
XPID=""
cleanup() {
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

FRAMES=11
DISPLAY_NO=97

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# A long page: the text of the Debian documentation pages, with pictures
# shipped by Debian packages set between the sections.
make_page() {
  local page="$WORK/page.html" bg=/usr/share/backgrounds/gnome
  convert "$bg/wood-l.webp" -resize 560x "$WORK/wood.jpg"
  convert "$bg/adwaita-l.webp" -resize 560x "$WORK/adwaita.jpg"
  {
    echo "<html><body><h1>Documentation</h1>"
    echo "<p><img src=\"$WORK/adwaita.jpg\"></p>"
    local n=0
    for f in /usr/share/doc/base-passwd/users-and-groups.html /usr/share/doc/libffi8/html/*.html; do
      [ -f "$f" ] || continue
      sed -n '/<body/,/<\/body>/p' "$f" | sed 's/<\/\?body[^>]*>//g'
      n=$((n + 1))
      [ $((n % 3)) -eq 1 ] && echo "<p><img src=\"$WORK/wood.jpg\"></p>"
    done
    echo "</body></html>"
  } > "$page"
  echo "$page"
}

# Captures $FRAMES frames of the whole screen into $1, pressing $2 (xdotool
# key names) between frames.
capture() {
  local dir=$1 keys=$2 i
  mkdir -p "$dir"
  # Without a window manager the keyboard follows the pointer.
  DISPLAY=":$DISPLAY_NO" xdotool mousemove 200 200
  for ((i = 0; i < FRAMES; i++)); do
    sleep 0.4
    import -display ":$DISPLAY_NO" -window root "$dir/$(printf %05d $i).png"
    DISPLAY=":$DISPLAY_NO" xdotool key --delay 30 $keys
  done
}

# Mean and minimum PSNR of a GIF's frames against the sources in $2.
psnr() {
  local gif=$1 src=$2 out="$WORK/decoded"
  rm -rf "$out"; mkdir -p "$out"
  convert "$gif" -coalesce "$out/%05d.png"
  local i values=()
  for ((i = 0; i < FRAMES; i++)); do
    local v
    v=$(compare -metric PSNR "$out/$(printf %05d $i).png" "$src/$(printf %05d $i).png" null: 2>&1 || true)
    [ "$v" = "inf" ] && v=99
    values+=("$v")
  done
  printf '%s\n' "${values[@]}" | awk '{ if ($1 == "inf") $1 = 99; s += $1; if (NR == 1 || $1 < m) m = $1 } END { printf "%.2f %.2f", s / NR, m }'
}

report() {  # case tool ms bytes psnr-mean psnr-min ffmpeg-ms ffmpeg-bytes
  awk -v c="$1" -v t="$2" -v ms="$3" -v b="$4" -v pm="$5" -v pn="$6" -v fm="$7" -v fb="$8" 'BEGIN {
    printf "%-22s %-16s %8d ms %10d bytes  psnr mean %6.2f min %6.2f  time x%.2f  bytes x%.2f\n",
      c, t, ms, b, pm, pn, ms / fm, b / fb }'
}

run_case() {
  local name=$1 frames=$2 out="$WORK/out-$1"
  mkdir -p "$out"
  local list=("$frames"/*.png) t0 t1

  t0=$(now_ms)
  ffmpeg -v error -y -framerate 5 -i "$frames/%05d.png" -vf palettegen "$out/palette.png"
  ffmpeg -v error -y -framerate 5 -i "$frames/%05d.png" -i "$out/palette.png" -lavfi paletteuse \
    -loop 0 "$out/ffmpeg.gif"
  t1=$(now_ms); local ffms=$((t1 - t0)) ffb; ffb=$(stat -c %s "$out/ffmpeg.gif")

  t0=$(now_ms); "$OURS" --delay-ms 200 -o "$out/ours.gif" "${list[@]}" >/dev/null; t1=$(now_ms)
  local oms=$((t1 - t0))
  t0=$(now_ms); convert -delay 20 -loop 0 "${list[@]}" "$out/im.gif"; t1=$(now_ms)
  local ims=$((t1 - t0))
  t0=$(now_ms); gifsicle -O3 "$out/im.gif" -o "$out/im-o3.gif" 2>/dev/null; t1=$(now_ms)
  local gms=$((t1 - t0 + ims))
  t0=$(now_ms); gifsicle -O3 "$out/ours.gif" -o "$out/ours-o3.gif" 2>/dev/null; t1=$(now_ms)
  local oo3ms=$((t1 - t0 + oms))

  local tool file ms
  for tool in lorimet ffmpeg imagemagick imagemagick+gifsicle lorimet+gifsicle; do
    case $tool in
      lorimet) file=ours.gif; ms=$oms ;;
      ffmpeg) file=ffmpeg.gif; ms=$ffms ;;
      imagemagick) file=im.gif; ms=$ims ;;
      imagemagick+gifsicle) file=im-o3.gif; ms=$gms ;;
      lorimet+gifsicle) file=ours-o3.gif; ms=$oo3ms ;;
    esac
    read -r pm pn <<< "$(psnr "$out/$file" "$frames")"
    report "$name" "$tool" "$ms" "$(stat -c %s "$out/$file")" "$pm" "$pn" "$ffms" "$ffb"
  done
}

PAGE=$(make_page)
for size in 1920x1080 640x400; do
  w=${size%x*}; h=${size#*x}
  Xvfb ":$DISPLAY_NO" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  XPID=$!
  sleep 1.5

  # A web page with pictures, scrolled three lines at a time.
  DISPLAY=":$DISPLAY_NO" dillo -f -g "${w}x${h}+0+0" "file://$PAGE" >/dev/null 2>&1 &
  app=$!
  sleep 3
  capture "$WORK/browser-$size" "Down Down Down"
  kill $app 2>/dev/null || true; wait $app 2>/dev/null || true

  # A manual page in a terminal with anti-aliased text, scrolled by lines.
  cols=$((w / 9)); rows=$((h / 19))
  DISPLAY=":$DISPLAY_NO" xterm -geometry "${cols}x${rows}+0+0" -fa "DejaVu Sans Mono" -fs 11 \
    -bg white -fg black -e env MANPAGER=less LESS= man bash >/dev/null 2>&1 &
  app=$!
  sleep 2
  capture "$WORK/terminal-$size" "j j j j"
  kill $app 2>/dev/null || true; wait $app 2>/dev/null || true

  kill "$XPID" 2>/dev/null || true; wait "$XPID" 2>/dev/null || true; XPID=""

  run_case "browser $size" "$WORK/browser-$size"
  run_case "terminal $size" "$WORK/terminal-$size"
  if [ -n "${KEEP_FRAMES:-}" ]; then
    mkdir -p "$KEEP_FRAMES"
    cp -r "$WORK/browser-$size" "$WORK/terminal-$size" "$KEEP_FRAMES/"
  fi
done
