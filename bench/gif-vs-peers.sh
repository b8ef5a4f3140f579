#!/bin/bash
# Our GIF encoder side by side with ffmpeg, on screen recordings made here:
# real programs drawn on a virtual X screen and captured while they change,
# at 640x400 and 1920x1080, 11 frames 200 ms apart, endless loop.
#
#   bench/gif-vs-peers.sh [BUILD_DIR]      (default: build)
#
# The recordings (one class each):
#   browser    a web page with pictures in a small browser, scrolled
#   terminal   a manual page in a terminal with anti-aliased text, scrolled
#   document   a long Chinese and Latin text in a terminal pager, scrolled
#   typing     a shell session with CJK output, typed line by line
#   photo      a page of photographs (Debian wallpaper packages), scrolled
#   gradient   a gradient wallpaper with a terminal moved across it
#   video      a camera slowly zooming into a photograph (frames made directly)
#
# Environment:
#   CORPUS=DIR     take the frames from DIR (one folder per case, as KEEP_FRAMES
#                  leaves them) instead of recording them afresh
#   KEEP_FRAMES=DIR  copy the recorded frames to DIR
#   CASES=REGEX    run only the cases whose name ("photo-640x400") matches
#   SWEEP="..."    the quality settings tried for bytes at equal PSNR
#   PLOT_CASE=NAME the case whose bytes-against-PSNR plot is drawn
#                  (default photo-640x400), into PLOT (default gif-rate.png)
#
# One line per case and tool: milliseconds, peak memory, bytes, mean and
# minimum PSNR of the decoded frames against the captured ones (ffmpeg's psnr
# filter on RGB; 99 stands for identical), and time and bytes relative to the
# smaller ffmpeg file and its two passes. Peers:
#   ffmpeg       palettegen + paletteuse (its defaults)
#   ffmpeg-rect  palettegen + paletteuse=dither=none:diff_mode=rectangle
# Ours: `lorimet` at its default quality, and `lorimet@Q` at the lowest quality
# of SWEEP whose mean and minimum PSNR both reach the better ffmpeg's (its
# time and memory are not measured: 0).
set -euo pipefail

BUILD=$(realpath "${1:-build}")
OURS="$BUILD/lorimet-gif"
[ -x "$OURS" ] || { echo "build lorimet-gif first (cmake --build $BUILD)" >&2; exit 1; }

source "$(dirname "$0")/../scripts/deps.sh"
lorimet_install ffmpeg imagemagick xvfb xauth x11-utils xterm xdotool dillo man-db \
  gnome-backgrounds mate-backgrounds fonts-wqy-microhei fonts-dejavu-core gnuplot-nox time

WORK=$(mktemp -d /tmp/gif-vs-peers.XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

FRAMES=11
SWEEP=${SWEEP:-"10 20 30 40 50 60 70 80 90 100"}
PLOT_CASE=${PLOT_CASE:-photo-640x400}
PLOT=${PLOT:-gif-rate.png}
PHOTOS=/usr/share/backgrounds/mate/nature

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

# A page of photographs at the window's width.
make_photo_page() {
  local width=$1 page="$WORK/photos-$1.html" f n=0
  {
    echo "<html><body bgcolor=\"#202020\">"
    for f in "$PHOTOS"/*.jpg; do
      convert "$f" -resize "$((width - 40))x" "$WORK/photo-$width-$n.jpg"
      echo "<p><img src=\"$WORK/photo-$width-$n.jpg\"></p>"
      n=$((n + 1))
    done
    echo "</body></html>"
  } > "$page"
  echo "$page"
}

# A long text of Chinese paragraphs with Latin words and numbers among them,
# the same every run.
make_document() {
  perl -CS -Mutf8 -e '
    srand(12);
    my @latin = qw(Linux kernel X11 GIF 1920x1080 PNG Debian UTF-8 OpenType 2026 API);
    for my $p (1 .. 60) {
      print "第 $p 节  Section $p: ", $latin[$p % @latin], "\n\n";
      my $line = "";
      for (1 .. 400) {
        $line .= chr(0x4e00 + int(rand(0x3000)));
        $line .= "，" if rand() < 0.06;
        $line .= "。" if rand() < 0.03;
        $line .= " " . $latin[int(rand(@latin))] . " " if rand() < 0.03;
      }
      print "$line\n\n";
    }' > "$WORK/document.txt"
}

# Records $FRAMES frames of the whole screen into $1, running the shell
# command $2 between frames.
capture() {
  local dir=$1 step=$2 i
  mkdir -p "$dir"
  # Without a window manager the keyboard follows the pointer.
  xdotool mousemove 200 200
  for ((i = 0; i < FRAMES; i++)); do
    sleep 0.4
    import -window root "$dir/$(printf %05d $i).png"
    eval "$step"
  done
}

start_app() { "$@" >/dev/null 2>&1 & app=$!; sleep 2.5; }
stop_app() { kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; }

record() {  # size
  local size=$1 w=${1%x*} h=${1#*x} cols rows
  lorimet_start_xvfb "${size}x24"
  cols=$((w / 9)); rows=$((h / 19))

  start_app dillo -f -g "${w}x${h}+0+0" "file://$PAGE"
  capture "$WORK/frames/browser-$size" "xdotool key --delay 30 Down Down Down"
  stop_app

  start_app xterm -geometry "${cols}x${rows}+0+0" -fa "DejaVu Sans Mono" -fs 11 \
    -bg white -fg black -e env MANPAGER=less LESS= man bash
  capture "$WORK/frames/terminal-$size" "xdotool key --delay 30 j j j j"
  stop_app

  start_app xterm -geometry "$((w / 10))x$((h / 20))+0+0" -fa "WenQuanYi Micro Hei Mono" \
    -fs 11 -bg '#fdf6e3' -fg '#333333' -e less "$WORK/document.txt"
  capture "$WORK/frames/document-$size" "xdotool key --delay 30 j j j"
  stop_app

  start_app xterm -geometry "$((w / 10))x$((h / 20))+0+0" -fa "WenQuanYi Micro Hei Mono" \
    -fs 11 -bg '#1e1e2e' -fg '#cdd6f4' -e bash --norc -i
  local typing="xdotool type --delay 5 'head -c \$((RANDOM % 200 + 100)) $WORK/document.txt; echo; ls -l /usr/share/doc | head -3'; xdotool key Return"
  capture "$WORK/frames/typing-$size" "$typing"
  stop_app

  start_app dillo -f -g "${w}x${h}+0+0" "file://$(make_photo_page "$w")"
  capture "$WORK/frames/photo-$size" "xdotool key --delay 30 Down Down Down Down"
  stop_app

  convert -size "${w}x${h}" gradient:'#1d3557-#e9c46a' "$WORK/gradient.png"
  display -window root "$WORK/gradient.png" >/dev/null 2>&1 &
  local root=$!
  sleep 1
  start_app xterm -geometry "50x12+10+10" -fa "DejaVu Sans Mono" -fs 11 -bg '#202830' \
    -fg '#d0d0d0' -e man ls
  local win; win=$(xdotool search --pid "$app" | tail -1)
  capture "$WORK/frames/gradient-$size" \
    "xdotool windowmove $win \$((10 + i * $w / 30)) \$((10 + i * $h / 40))"
  stop_app
  kill "$root" 2>/dev/null || true; wait "$root" 2>/dev/null || true

  kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""

  # A video player's picture: a slow zoom into a photograph.
  mkdir -p "$WORK/frames/video-$size"
  ffmpeg -v error -y -i "$PHOTOS/Garden.jpg" -vf \
    "scale=$((w * 2)):-2,zoompan=z='1+0.004*on':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=$FRAMES:s=$size" \
    -frames:v "$FRAMES" "$WORK/frames/video-$size/%05d.png"
  # zoompan numbers from 1; the others from 0.
  local i
  for ((i = 1; i <= FRAMES; i++)); do
    mv "$WORK/frames/video-$size/$(printf %05d $i).png" "$WORK/frames/video-$size/$(printf %05d $((i - 1))).png"
  done
}

# Mean and minimum PSNR of a GIF's frames against the sources in $2.
psnr() {
  local gif=$1 src=$2
  ffmpeg -v error -i "$gif" -framerate 5 -i "$src/%05d.png" -lavfi \
    "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr=stats_file=$WORK/psnr.log" -f null -
  awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^psnr_avg:/) { v = substr($i, 10); if (v == "inf") v = 99; s += v;
         if (n == 0 || v < m) m = v; n++ } } END { printf "%.2f %.2f", s / n, m }' "$WORK/psnr.log"
}

# Runs a command; prints its milliseconds and peak resident kilobytes.
timed() {
  local t0 t1
  t0=$(now_ms)
  /usr/bin/time -f %M -o "$WORK/mem" "$@" >/dev/null
  t1=$(now_ms)
  echo "$((t1 - t0)) $(cat "$WORK/mem")"
}

report() {  # case tool ms kb bytes psnr-mean psnr-min ffmpeg-ms ffmpeg-bytes
  awk -v c="$1" -v t="$2" -v ms="$3" -v kb="$4" -v b="$5" -v pm="$6" -v pn="$7" -v fm="$8" -v fb="$9" 'BEGIN {
    printf "%-20s %-13s %7d ms %8d kB %10d bytes  psnr mean %6.2f min %6.2f  time x%.2f  bytes x%.2f\n",
      c, t, ms, kb, b, pm, pn, ms / fm, b / fb }'
}

run_case() {
  local name=$1 frames=$2 out="$WORK/out-$1"
  mkdir -p "$out"
  local list=("$frames"/*.png) ms kb ms2 kb2

  # ffmpeg's two passes, timed together; memory is the larger pass's.
  read -r ms kb < <(timed ffmpeg -v error -y -framerate 5 -i "$frames/%05d.png" -vf palettegen "$out/palette.png")
  read -r ms2 kb2 < <(timed ffmpeg -v error -y -framerate 5 -i "$frames/%05d.png" -i "$out/palette.png" \
    -lavfi paletteuse -loop 0 "$out/ffmpeg.gif")
  local ff_ms=$((ms + ms2)) ff_kb=$((kb > kb2 ? kb : kb2))
  read -r ms2 kb2 < <(timed ffmpeg -v error -y -framerate 5 -i "$frames/%05d.png" -i "$out/palette.png" \
    -lavfi paletteuse=dither=none:diff_mode=rectangle -loop 0 "$out/ffmpeg-rect.gif")
  local fr_ms=$((ms + ms2)) fr_kb=$((kb > kb2 ? kb : kb2))
  read -r ms kb < <(timed "$OURS" --delay-ms 200 -o "$out/ours.gif" "${list[@]}")

  local fb frb ref_b ref_ms
  fb=$(stat -c %s "$out/ffmpeg.gif"); frb=$(stat -c %s "$out/ffmpeg-rect.gif")
  if [ "$fb" -le "$frb" ]; then ref_b=$fb; ref_ms=$ff_ms; else ref_b=$frb; ref_ms=$fr_ms; fi

  local fpm fpn rpm rpn opm opn
  read -r fpm fpn <<< "$(psnr "$out/ffmpeg.gif" "$frames")"
  read -r rpm rpn <<< "$(psnr "$out/ffmpeg-rect.gif" "$frames")"
  read -r opm opn <<< "$(psnr "$out/ours.gif" "$frames")"
  report "$name" lorimet "$ms" "$kb" "$(stat -c %s "$out/ours.gif")" "$opm" "$opn" "$ref_ms" "$ref_b"
  report "$name" ffmpeg "$ff_ms" "$ff_kb" "$fb" "$fpm" "$fpn" "$ref_ms" "$ref_b"
  report "$name" ffmpeg-rect "$fr_ms" "$fr_kb" "$frb" "$rpm" "$rpn" "$ref_ms" "$ref_b"

  # Bytes at equal quality: the lowest setting that reaches the better peer.
  local want_m want_n q b pm pn found=""
  want_m=$(awk -v a="$fpm" -v b="$rpm" 'BEGIN { print (a > b ? a : b) }')
  want_n=$(awk -v a="$fpn" -v b="$rpn" 'BEGIN { print (a > b ? a : b) }')
  : > "$out/sweep"
  for q in $SWEEP; do
    "$OURS" --quality "$q" --delay-ms 200 -o "$out/q.gif" "${list[@]}" >/dev/null
    b=$(stat -c %s "$out/q.gif")
    read -r pm pn <<< "$(psnr "$out/q.gif" "$frames")"
    echo "$q $b $pm $pn" >> "$out/sweep"
    if [ -z "$found" ] && awk -v a="$pm" -v b="$pn" -v m="$want_m" -v n="$want_n" \
        'BEGIN { exit !(a >= m && b >= n) }'; then
      found=$q
      report "$name" "lorimet@$q" 0 0 "$b" "$pm" "$pn" "$ref_ms" "$ref_b"
      [ "$name" = "$PLOT_CASE" ] || break
    fi
  done
  [ -n "$found" ] || echo "$(printf '%-20s' "$name") lorimet@-      no setting of SWEEP reaches the peers' PSNR"

  if [ "$name" = "$PLOT_CASE" ] && command -v gnuplot >/dev/null; then
    echo "$fb $fpm" > "$out/ffmpeg.dat"
    echo "$frb $rpm" > "$out/ffmpeg-rect.dat"
    gnuplot <<EOF
set terminal pngcairo size 800,500 noenhanced
set output "$PLOT"
set title "$name: bytes against mean PSNR"
set xlabel "bytes"
set ylabel "mean PSNR (dB)"
set key bottom right
set grid
plot "$out/sweep" using 2:3 with linespoints title "lorimet --quality Q (labels)", \
     "" using 2:3:(sprintf("%d", \$1)) with labels offset 0,1 notitle, \
     "$out/ffmpeg.dat" using 1:2 with points pt 7 ps 1.5 title "ffmpeg palettegen+paletteuse", \
     "$out/ffmpeg-rect.dat" using 1:2 with points pt 5 ps 1.5 title "ffmpeg dither=none:diff_mode=rectangle"
EOF
    echo "plot of $name written to $PLOT"
  fi
}

if [ -z "${CORPUS:-}" ]; then
  PAGE=$(make_page)
  make_document
  for size in 640x400 1920x1080; do record "$size"; done
  CORPUS="$WORK/frames"
  if [ -n "${KEEP_FRAMES:-}" ]; then
    mkdir -p "$KEEP_FRAMES"
    cp -r "$WORK/frames/." "$KEEP_FRAMES/"
  fi
fi

echo "load: $(uptime)"
for dir in "$CORPUS"/*/; do
  name=$(basename "$dir")
  [[ "$name" =~ ${CASES:-.} ]] || continue
  run_case "$name" "${dir%/}"
done
echo "load: $(uptime)"
