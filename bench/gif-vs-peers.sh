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
# The encoder's defaults were tuned on these recordings. SET=heldout records
# the same seven classes with other content, to see whether the tuning holds
# on material it was not tuned on: other documentation pages and pictures,
# another manual page on a dark terminal, another text in a Ming face on a
# dark pager, other commands, other photographs (Plasma wallpapers) on a light
# page, another gradient and window path, and a pan across a photograph.
#
# Environment:
#   SET=NAME       the recordings: tuned (default) or heldout
#   CORPUS=DIR     take the frames from DIR (one folder per case, as KEEP_FRAMES
#                  leaves them) instead of recording them afresh
#   KEEP_FRAMES=DIR  copy the recorded frames to DIR
#   CASES=REGEX    run only the cases whose name ("photo-640x400") matches
#   SWEEP="..."    the quality settings tried for bytes at equal PSNR
#   RUNS=N         runs of each timed command, the median kept (default 3)
#   WARMUP=N       untimed runs of each command before those (default 1): a
#                  run right after another tool's pays for the memory that
#                  tool left the system to reclaim, whichever tool it is (ours
#                  on the typing recording at 1920 x 1080: 0.21 s right after
#                  ffmpeg, 0.13 s two runs later)
#   PLOT_CASE=NAME the case whose bytes-against-PSNR plot is drawn
#                  (default photo-640x400), into PLOT (default gif-rate.png)
#
# One line per case and tool: milliseconds, peak memory, bytes, mean and
# minimum PSNR of the decoded frames against the captured ones (ffmpeg's psnr
# filter on RGB; 99 stands for identical), and time and bytes relative to the
# smaller ffmpeg file and its two passes, and time relative to gifski at its
# default. Peers:
#   ffmpeg       palettegen + paletteuse (its defaults)
#   ffmpeg-rect  palettegen + paletteuse=dither=none:diff_mode=rectangle
#   gifsicle     gifsicle -O3 on the smaller ffmpeg file (its time adds
#                ffmpeg's two passes)
#   gifski       gifski at its default quality 90, from the npm package of
#                that name (installed into GIFSKI_DIR, by default
#                ~/.cache/lorimet-bench/gifski)
#   gifski@70    the same at quality 70
# Ours: `lorimet` at its default quality, and `lorimet@Q` at the lowest quality
# of SWEEP whose mean and minimum PSNR both reach the better ffmpeg's (its
# time and memory are not measured: 0).
set -euo pipefail

BUILD=$(realpath "${1:-build}")
OURS="$BUILD/lorimet-gif"
[ -x "$OURS" ] || { echo "build lorimet-gif first (cmake --build $BUILD)" >&2; exit 1; }

source "$(dirname "$0")/../scripts/deps.sh"
lorimet_install ffmpeg imagemagick xvfb xauth x11-utils xterm xdotool dillo man-db \
  gnome-backgrounds fonts-wqy-microhei fonts-dejavu-core gnuplot-nox time gifsicle

# gifski ships as a prebuilt command in its npm package.
GIFSKI_VERSION=1.7.1
GIFSKI_DIR=${GIFSKI_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/lorimet-bench/gifski}
GIFSKI="$GIFSKI_DIR/node_modules/gifski/bin/debian/gifski"
if ! "$GIFSKI" --version 2>/dev/null | grep -q "$GIFSKI_VERSION"; then
  command -v npm >/dev/null || lorimet_install npm  # where node's own package lacks it
  mkdir -p "$GIFSKI_DIR"
  npm install --silent --no-audit --no-fund --prefix "$GIFSKI_DIR" "gifski@$GIFSKI_VERSION"
fi

# What each recording shows, per set, with the packages that ship it. The
# step strings run between frames (see capture) and may use the frame number
# i and the screen size w, h.
SET=${SET:-tuned}
case "$SET" in
  tuned)
    lorimet_install mate-backgrounds
    PAGE_PICTURES=(/usr/share/backgrounds/gnome/adwaita-l.webp /usr/share/backgrounds/gnome/wood-l.webp)
    PAGE_DOCS=(/usr/share/doc/base-passwd/users-and-groups.html /usr/share/doc/libffi8/html/*.html)
    BROWSER_KEYS="Down Down Down"
    TERMINAL_MAN=bash TERMINAL_CELL=(9 19) TERMINAL_KEYS="j j j j"
    TERMINAL_LOOK=(-fa "DejaVu Sans Mono" -fs 11 -bg white -fg black)
    DOCUMENT_MIX=(12 0.06 0.03 0.03 Linux kernel X11 GIF 1920x1080 PNG Debian UTF-8 OpenType 2026 API)
    DOCUMENT_LOOK=(-fa "WenQuanYi Micro Hei Mono" -fs 11 -bg '#fdf6e3' -fg '#333333')
    DOCUMENT_KEYS="j j j"
    TYPING_LOOK=(-fa "WenQuanYi Micro Hei Mono" -fs 11 -bg '#1e1e2e' -fg '#cdd6f4')
    TYPING_PROMPT=""
    TYPING_STEP='xdotool type --delay 5 "head -c \$((RANDOM % 200 + 100)) $WORK/document.txt; echo; ls -l /usr/share/doc | head -3"; xdotool key Return'
    PHOTO_FILES=(/usr/share/backgrounds/mate/nature/*.jpg) PHOTO_BG="#202020"
    PHOTO_KEYS="Down Down Down Down"
    GRADIENT="gradient:#1d3557-#e9c46a"
    GRADIENT_WINDOW=(-geometry "50x12+10+10" -fa "DejaVu Sans Mono" -fs 11 -bg '#202830'
      -fg '#d0d0d0' -e man ls)
    GRADIENT_PATH=('10 + i * w / 30' '10 + i * h / 40')
    # A video player's picture: a slow zoom into a photograph.
    VIDEO_INPUT=(-i /usr/share/backgrounds/mate/nature/Garden.jpg)
    video_filter() {
      echo "scale=$((w * 2)):-2,zoompan=z='1+0.004*on':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=$FRAMES:s=$size"
    }
    ;;
  heldout)
    lorimet_install plasma-workspace-wallpapers fonts-arphic-uming
    PAGE_PICTURES=(/usr/share/backgrounds/gnome/pixels-l.webp /usr/share/backgrounds/gnome/truchet-d.webp)
    PAGE_DOCS=(/usr/share/doc/dillo/user_help.html /usr/share/doc/xterm/xterm.faq.html)
    BROWSER_KEYS="Down Down Down Down Down"
    TERMINAL_MAN=xterm TERMINAL_CELL=(11 21) TERMINAL_KEYS="j j j j j j"
    TERMINAL_LOOK=(-fa "DejaVu Sans Mono" -fs 13 -bg '#1c1c1c' -fg '#d7d7af')
    DOCUMENT_MIX=(34 0.08 0.04 0.05 Wayland Straße café résumé HTTP/2 3.14159 x86_64 ISO-8859-1
      2027-03-01 JPEG Unicode)
    DOCUMENT_LOOK=(-fa "AR PL UMing CN" -fs 12 -bg '#272822' -fg '#f8f8f2')
    DOCUMENT_KEYS="j j j j j"
    TYPING_LOOK=(-fa "DejaVu Sans Mono" -fs 12 -bg '#fafafa' -fg '#383a42')
    TYPING_PROMPT='notes $ '
    # Output that is the same every run: no clock, no process numbers.
    TYPING_COMMANDS=("grep -c Section document.txt" "head -3 document.txt"
      "printf '%-10s|%8s\\n' name size doc 4096 img 65536" "factor 9876543210 600851475143"
      "seq -w 1 40 | paste -sd' '" "wc document.txt" "sed -n 7,9p document.txt"
      "ls -w 60 /usr/share/wallpapers | head -6" "echo \$((17 ** 9)) \$((2 ** 62))"
      "date -u -d @1800000000" "tail -3 document.txt")
    TYPING_STEP='xdotool type --delay 5 "${TYPING_COMMANDS[i]}"; xdotool key Return'
    PHOTO_FILES=() PHOTO_BG="#e8e8e8"
    for f in BytheWater ColdRipple ColorfulCups DarkestHour FallenLeaf Grey Kite OneStandsOut Path summer_1am; do
      PHOTO_FILES+=("/usr/share/wallpapers/$f/contents/images/2560x1600.jpg")
    done
    PHOTO_KEYS="Down Down Down Down Down Down"
    GRADIENT="radial-gradient:#f1faee-#3a0ca3"
    GRADIENT_WINDOW=(-geometry "64x16+10+10" -fa "DejaVu Sans Mono" -fs 10 -bg '#fbf1c7'
      -fg '#3c3836' -e less /usr/share/common-licenses/GPL-3)
    GRADIENT_PATH=('10 + (i + 1) * (i + 1) * w / 170' '10 + (i + 1) * (11 - i) * h / 70')
    # A video player's picture: a camera panning across a photograph.
    VIDEO_INPUT=(-loop 1 -i /usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg)
    video_filter() {
      echo "scale=$((w * 3 / 2)):-2,crop=$w:$h:x='n*$((w / 40))':y='$((h / 10))+n*$((h / 160))'"
    }
    ;;
  *) echo "SET must be tuned or heldout" >&2; exit 1 ;;
esac


WORK=$(mktemp -d /tmp/gif-vs-peers.XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

FRAMES=11
RUNS=${RUNS:-3}
WARMUP=${WARMUP:-1}
SWEEP=${SWEEP:-"10 20 30 40 50 60 70 80 90 100"}
PLOT_CASE=${PLOT_CASE:-photo-640x400}
PLOT=${PLOT:-gif-rate.png}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# A long page: the text of the Debian documentation pages, with pictures
# shipped by Debian packages: the first at the top, the second between the
# sections.
make_page() {
  local page="$WORK/page.html"
  convert "${PAGE_PICTURES[0]}" -resize 560x "$WORK/picture-0.jpg"
  convert "${PAGE_PICTURES[1]}" -resize 560x "$WORK/picture-1.jpg"
  {
    echo "<html><body><h1>Documentation</h1>"
    echo "<p><img src=\"$WORK/picture-0.jpg\"></p>"
    local n=0
    for f in "${PAGE_DOCS[@]}"; do
      [ -f "$f" ] || continue
      sed -n '/<body/,/<\/body>/p' "$f" | sed 's/<\/\?body[^>]*>//g'
      n=$((n + 1))
      [ $((n % 3)) -eq 1 ] && echo "<p><img src=\"$WORK/picture-1.jpg\"></p>"
    done
    echo "</body></html>"
  } > "$page"
  echo "$page"
}

# A page of photographs at the window's width.
make_photo_page() {
  local width=$1 page="$WORK/photos-$1.html" f n=0
  {
    echo "<html><body bgcolor=\"$PHOTO_BG\">"
    for f in "${PHOTO_FILES[@]}"; do
      convert "$f" -resize "$((width - 40))x" "$WORK/photo-$width-$n.jpg"
      echo "<p><img src=\"$WORK/photo-$width-$n.jpg\"></p>"
      n=$((n + 1))
    done
    echo "</body></html>"
  } > "$page"
  echo "$page"
}

# A long text of Chinese paragraphs with Latin words and numbers among them,
# the same every run: DOCUMENT_MIX is the seed, the shares of commas, full
# stops and Latin words, and the Latin words.
make_document() {
  perl -CSA -Mutf8 -e '
    my ($seed, $comma, $stop, $word, @latin) = @ARGV;
    srand($seed);
    for my $p (1 .. 60) {
      print "第 $p 节  Section $p: ", $latin[$p % @latin], "\n\n";
      my $line = "";
      for (1 .. 400) {
        $line .= chr(0x4e00 + int(rand(0x3000)));
        $line .= "，" if rand() < $comma;
        $line .= "。" if rand() < $stop;
        $line .= " " . $latin[int(rand(@latin))] . " " if rand() < $word;
      }
      print "$line\n\n";
    }' "${DOCUMENT_MIX[@]}" > "$WORK/document.txt"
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
  local size=$1 w=${1%x*} h=${1#*x}
  lorimet_start_xvfb "${size}x24"

  start_app dillo -f -g "${w}x${h}+0+0" "file://$PAGE"
  capture "$WORK/frames/browser-$size" "xdotool key --delay 30 $BROWSER_KEYS"
  stop_app

  start_app xterm -geometry "$((w / TERMINAL_CELL[0]))x$((h / TERMINAL_CELL[1]))+0+0" \
    "${TERMINAL_LOOK[@]}" -e env MANPAGER=less LESS= man "$TERMINAL_MAN"
  capture "$WORK/frames/terminal-$size" "xdotool key --delay 30 $TERMINAL_KEYS"
  stop_app

  start_app xterm -geometry "$((w / 10))x$((h / 20))+0+0" "${DOCUMENT_LOOK[@]}" \
    -e less "$WORK/document.txt"
  capture "$WORK/frames/document-$size" "xdotool key --delay 30 $DOCUMENT_KEYS"
  stop_app

  start_app env -C "$WORK" ${TYPING_PROMPT:+"PS1=$TYPING_PROMPT"} \
    xterm -geometry "$((w / 10))x$((h / 20))+0+0" "${TYPING_LOOK[@]}" -e bash --norc -i
  capture "$WORK/frames/typing-$size" "$TYPING_STEP"
  stop_app

  start_app dillo -f -g "${w}x${h}+0+0" "file://$(make_photo_page "$w")"
  capture "$WORK/frames/photo-$size" "xdotool key --delay 30 $PHOTO_KEYS"
  stop_app

  convert -size "${w}x${h}" "$GRADIENT" "$WORK/gradient.png"
  display -window root "$WORK/gradient.png" >/dev/null 2>&1 &
  local root=$!
  sleep 1
  start_app xterm "${GRADIENT_WINDOW[@]}"
  local win; win=$(xdotool search --pid "$app" | tail -1)
  capture "$WORK/frames/gradient-$size" \
    "xdotool windowmove $win \$((${GRADIENT_PATH[0]})) \$((${GRADIENT_PATH[1]}))"
  stop_app
  kill "$root" 2>/dev/null || true; wait "$root" 2>/dev/null || true

  kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""

  mkdir -p "$WORK/frames/video-$size"
  ffmpeg -v error -y "${VIDEO_INPUT[@]}" -vf "$(video_filter)" -frames:v "$FRAMES" \
    -start_number 0 "$WORK/frames/video-$size/%05d.png"
}

# Mean and minimum PSNR of a GIF's frames against the sources in $2.
psnr() {
  local gif=$1 src=$2
  ffmpeg -v error -i "$gif" -framerate 5 -i "$src/%05d.png" -lavfi \
    "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr=stats_file=$WORK/psnr.log" -f null -
  awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^psnr_avg:/) { v = substr($i, 10); if (v == "inf") v = 99; s += v;
         if (n == 0 || v < m) m = v; n++ } } END { printf "%.2f %.2f", s / n, m }' "$WORK/psnr.log"
}

# Runs a command WARMUP times untimed, then RUNS times; prints the median of
# the timed runs' milliseconds and their peak resident kilobytes.
timed() {
  local t0 t1 run times=() kb=0
  for ((run = 0; run < WARMUP; run++)); do "$@" >/dev/null; done
  for ((run = 0; run < RUNS; run++)); do
    t0=$(now_ms)
    /usr/bin/time -f %M -o "$WORK/mem" "$@" >/dev/null
    t1=$(now_ms)
    times+=($((t1 - t0)))
    kb=$(( $(cat "$WORK/mem") > kb ? $(cat "$WORK/mem") : kb ))
  done
  echo "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$((RUNS / 2 + 1))p") $kb"
}

report() {  # case tool ms kb bytes psnr-mean psnr-min ffmpeg-ms ffmpeg-bytes gifski-ms
  awk -v c="$1" -v t="$2" -v ms="$3" -v kb="$4" -v b="$5" -v pm="$6" -v pn="$7" -v fm="$8" -v fb="$9" \
      -v gm="${10}" 'BEGIN {
    printf "%-20s %-13s %7d ms %8d kB %10d bytes  psnr mean %6.2f min %6.2f  time x%.2f  bytes x%.2f  time/gifski x%.2f\n",
      c, t, ms, kb, b, pm, pn, ms / fm, b / fb, ms / gm }'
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
  local w h
  read -r w h < <(identify -format "%w %h\n" "${list[0]}")
  local gs_ms gs_kb g7_ms g7_kb
  read -r gs_ms gs_kb < <(timed "$GIFSKI" --quiet --fps 5 --repeat 0 -W "$w" -H "$h" \
    -o "$out/gifski.gif" "${list[@]}")
  read -r g7_ms g7_kb < <(timed "$GIFSKI" --quiet --fps 5 --repeat 0 -W "$w" -H "$h" -Q 70 \
    -o "$out/gifski-70.gif" "${list[@]}")
  read -r ms kb < <(timed "$OURS" --delay-ms 200 -o "$out/ours.gif" "${list[@]}")

  local fb frb ref_b ref_ms ref_gif
  fb=$(stat -c %s "$out/ffmpeg.gif"); frb=$(stat -c %s "$out/ffmpeg-rect.gif")
  if [ "$fb" -le "$frb" ]; then ref_b=$fb; ref_ms=$ff_ms; ref_gif=ffmpeg.gif
  else ref_b=$frb; ref_ms=$fr_ms; ref_gif=ffmpeg-rect.gif; fi
  local gc_ms gc_kb
  read -r gc_ms gc_kb < <(timed gifsicle -O3 "$out/$ref_gif" -o "$out/gifsicle.gif")
  gc_ms=$((gc_ms + ref_ms))

  local fpm fpn rpm rpn opm opn gpm gpn g7m g7n cpm cpn
  read -r fpm fpn <<< "$(psnr "$out/ffmpeg.gif" "$frames")"
  read -r rpm rpn <<< "$(psnr "$out/ffmpeg-rect.gif" "$frames")"
  read -r opm opn <<< "$(psnr "$out/ours.gif" "$frames")"
  read -r gpm gpn <<< "$(psnr "$out/gifski.gif" "$frames")"
  read -r g7m g7n <<< "$(psnr "$out/gifski-70.gif" "$frames")"
  read -r cpm cpn <<< "$(psnr "$out/gifsicle.gif" "$frames")"
  local peers=("$ref_ms" "$ref_b" "$gs_ms")
  report "$name" lorimet "$ms" "$kb" "$(stat -c %s "$out/ours.gif")" "$opm" "$opn" "${peers[@]}"
  report "$name" ffmpeg "$ff_ms" "$ff_kb" "$fb" "$fpm" "$fpn" "${peers[@]}"
  report "$name" ffmpeg-rect "$fr_ms" "$fr_kb" "$frb" "$rpm" "$rpn" "${peers[@]}"
  report "$name" gifsicle "$gc_ms" "$gc_kb" "$(stat -c %s "$out/gifsicle.gif")" "$cpm" "$cpn" "${peers[@]}"
  report "$name" gifski "$gs_ms" "$gs_kb" "$(stat -c %s "$out/gifski.gif")" "$gpm" "$gpn" "${peers[@]}"
  report "$name" gifski@70 "$g7_ms" "$g7_kb" "$(stat -c %s "$out/gifski-70.gif")" "$g7m" "$g7n" "${peers[@]}"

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
      report "$name" "lorimet@$q" 0 0 "$b" "$pm" "$pn" "${peers[@]}"
      [ "$name" = "$PLOT_CASE" ] || break
    fi
  done
  [ -n "$found" ] || echo "$(printf '%-20s' "$name") lorimet@-      no setting of SWEEP reaches the peers' PSNR"

  if [ "$name" = "$PLOT_CASE" ] && command -v gnuplot >/dev/null; then
    echo "$fb $fpm" > "$out/ffmpeg.dat"
    echo "$frb $rpm" > "$out/ffmpeg-rect.dat"
    { echo "$(stat -c %s "$out/gifski.gif") $gpm"; echo "$(stat -c %s "$out/gifski-70.gif") $g7m"; } \
      > "$out/gifski.dat"
    gnuplot <<EOF
set terminal pngcairo size 800,560 noenhanced
set output "$PLOT"
set title "$name: bytes against mean PSNR"
set xlabel "bytes"
set ylabel "mean PSNR (dB)"
set key below
set grid
plot "$out/sweep" using 2:3 with linespoints title "lorimet --quality Q (labels)", \
     "" using 2:3:(sprintf("%d", \$1)) with labels offset 0,1 notitle, \
     "$out/ffmpeg.dat" using 1:2 with points pt 7 ps 1.5 title "ffmpeg palettegen+paletteuse", \
     "$out/ffmpeg-rect.dat" using 1:2 with points pt 5 ps 1.5 title "ffmpeg dither=none:diff_mode=rectangle", \
     "$out/gifski.dat" using 1:2 with linespoints pt 9 ps 1.5 title "gifski -Q 90 and 70"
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
