#!/usr/bin/env bash
# What other X clients read from the running program. After each single
# capture another client (xclip) reads the CLIPBOARD selection as image/png
# and gets exactly the pixels of the file just written: a PNG, a BMP and a
# JPEG (its decoded pixels), each of another block, after the overlay has
# closed; TARGETS lists image/png. A selection held by another client
# meanwhile is taken back by the next capture; a second release in the
# same overlay replaces the picture. A capture of nearly the
# whole screen is larger than one request and goes in pieces (INCR); at
# the program's end a clipboard manager is handed a copy of it. Our
# top-level windows name their process and machine (_NET_WM_PID,
# WM_CLIENT_MACHINE), so a window manager can end a hung program.
# Needs DISPLAY, xdotool, xclip, xprop, ImageMagick; LORIMET_EXE,
# LORIMET_PROBE and the test's clipboard manager LORIMET_CLIP_KEEPER come
# from ctest.
set -euo pipefail
: "${DISPLAY:?DISPLAY must name an X server}"

source "$(dirname "$0")/gui_lib.sh"

start_program

# The window manager's view of the main dialog.
[[ $(xprop -id "$win" _NET_WM_PID) == "_NET_WM_PID(CARDINAL) = $pid" ]] ||
  fail "_NET_WM_PID: $(xprop -id "$win" _NET_WM_PID), not $pid"
[[ $(xprop -id "$win" WM_CLIENT_MACHINE) == *"\"$(hostname)\""* ]] ||
  fail "WM_CLIENT_MACHINE: $(xprop -id "$win" WM_CLIENT_MACHINE), not $(hostname)"

clip() { timeout 20 xclip -selection clipboard "$@"; }
offers() { count_lines '^clipboard: image/png of'; }
# expect_clipboard FILE: the clipboard, read as image/png, holds the pixels of FILE.
expect_clipboard() {
  clip -t TARGETS -o >"$work/targets.txt" || fail "no TARGETS from the clipboard after $1"
  grep -qx 'image/png' "$work/targets.txt" || fail "TARGETS lacks image/png: $(tr '\n' ' ' <"$work/targets.txt")"
  clip -t image/png -o >"$work/clip.png" || fail "the clipboard gave no image/png after $1"
  [[ $(probe size "$work/clip.png") == "$(probe size "$1")" ]] ||
    fail "the clipboard holds $(probe size "$work/clip.png"), the file $(probe size "$1")"
  local off
  read -r off _ < <(probe diff "$work/clip.png" "$1" 0 0 0)
  ((off == 0)) || fail "$off pixels of the clipboard differ from $1"
}

# PNG, BMP and JPEG, each of its own block, so a clipboard left behind shows.
before=$(offers)
single_image 64 4 296 196 613 417
expect_clipboard "$(output png)"
cp "$work/clip.png" "$work/first.png"

# Another client takes the clipboard; the next capture takes it back.
# (xclip serves one paste, then ends.)
printf 'some text' | clip -i -loops 1
[[ $(clip -o) == 'some text' ]] || fail "the other client's text is not on the clipboard"
single_image 8 4 1096 596 1313 757
expect_clipboard "$(output bmp)"
cmp -s "$work/clip.png" "$work/first.png" && fail "the BMP capture left the PNG capture's picture"

single_image 121 4 146 646 451 901
expect_clipboard "$(output jpg)"
(($(offers) == before + 3)) || fail "$(($(offers) - before)) offers for three captures"

# Two releases in one overlay: the selection drawn, then moved by a drag
# inside it; the file is written again, and the clipboard holds the second
# picture as the file does (the first would differ from it).
rm -f "$work"/img/2*.png
before=$(offers)
opened=$(count_lines '^overlay: open')
click_control 64 4
wait_for 10 more_lines '^overlay: open' "$opened" || fail "no overlay opened"
wait_for 5 overlay_window || fail "the overlay is not shown"
sleep 0.3
for drag in "896 496 1113 657" "1000 570 1130 640"; do
  read -r x0 y0 x1 y1 <<<"$drag"
  runs=$(count_lines '^你选中了')
  xdotool mousemove "$x0" "$y0" sleep 0.1 mousedown 1 sleep 0.1 \
    mousemove $(((x0 + x1) / 2)) $(((y0 + y1) / 2)) sleep 0.1 mousemove "$x1" "$y1" sleep 0.3 mouseup 1
  wait_for 10 more_lines '^你选中了' "$runs" || fail "the release after the drag $drag started no run"
done
wait_for 10 right_click_closes || fail "the right button did not end the overlay"
wait_for 5 main_shown || fail "the main dialog did not come back"
moved=$(output png)
read -r off _ < <(probe diff "$moved" "$work/picture.png" 1030 570 0)
((off == 0)) || fail "the file is not the selection moved 130 pixels right and 70 down"
expect_clipboard "$moved"
(($(offers) == before + 2)) || fail "$(($(offers) - before)) offers for two releases"

# Nearly the whole screen of noise: too large for one request, so in pieces.
convert -size "${sw}x${sh}" xc:gray +noise Random -type TrueColor -depth 8 "$work/picture.png"
convert "$work/picture.png" -type TrueColor -depth 8 "ppm:$work/picture.ppm"
"$LORIMET_SEND_INPUT" root picture "$work/picture.ppm" || fail "cannot set the noise picture"
wait_for 10 picture_shown || fail "the noise picture is not on the root window"
incr=$(count_lines ' in pieces of .* (INCR)$')
single_image 64 4 0 0 $((sw - 1)) $((sh - 1))
png=$(output png)
expect_clipboard "$png"
(($(count_lines ' in pieces of .* (INCR)$') > incr)) || fail "a $(probe size "$png") capture was not sent in pieces"

# At the end a clipboard manager keeps a copy: the program hands it the
# last capture before it goes.
"$LORIMET_CLIP_KEEPER" >"$work/keeper.txt" &
keeper=$!
trap 'kill $keeper 2>/dev/null; cleanup' EXIT
wait_for 10 grep -q '^keeper: ready' "$work/keeper.txt" || fail "the clipboard manager did not start"
"$LORIMET_SEND_CLOSE" "$win"
wait "$pid" || fail "the program did not end normally"
pid=""
grep -q '^keeper: saved [1-9]' "$work/keeper.txt" || fail "the clipboard manager saved nothing: $(cat "$work/keeper.txt")"
expect_clipboard "$png"

echo "clipboard: PNG, BMP, JPEG and a $(probe size "$png" | tr ' ' x) capture read back by xclip, taken back from another client"
