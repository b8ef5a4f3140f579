#!/usr/bin/env bash
# The clipboard of the Windows build under wine64, read by an X client
# (xclip) through Wine's bridge between the Windows clipboard and the X
# selections: after single PNG, BMP and JPEG captures, each of another
# block, the "PNG" format (image/png there) and CF_DIB (image/bmp) hold
# the same pixels: exactly those of the PNG or BMP file just written, or
# the JPEG's as the system decodes it.
#   tests/wine/clipboard.sh BUILD
# Needs DISPLAY (a window manager on it), wine64, xclip, and the Linux
# build's probes in LORIMET_PROBE and LORIMET_SEND_INPUT.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:?build folder of the Windows x86_64 build}")
: "${DISPLAY:?DISPLAY must name an X server}"
source tests/gui/gui_lib.sh
source tests/wine/wine_lib.sh

wine_prepare "$build" || exit 1
trap 'wine_stop; cleanup' EXIT
read -r sw sh < <(screen_size)
probe pattern "$work/picture.png" "$sw" "$sh"
convert "$work/picture.png" "$work/picture.ppm"
"$LORIMET_SEND_INPUT" root picture "$work/picture.ppm" || fail "cannot set the test picture"
wine_start || fail "the program did not start"

clip() { timeout 20 xclip -selection clipboard "$@"; }
# same_pixels READ FILE: the picture read from the clipboard is FILE's.
same_pixels() {
  [[ $(probe size "$1") == "$(probe size "$2")" ]] ||
    fail "the clipboard's $1 is $(probe size "$1"), the file $(probe size "$2")"
  local off
  read -r off _ < <(probe diff "$1" "$2" 0 0 0)
  ((off == 0)) || fail "$off pixels of the clipboard's $1 differ from $2"
}
# read_clipboard AFTER: both forms of the clipboard, the same pixels, in
# $work/clip.png and $work/clip.bmp.
read_clipboard() {
  clip -t TARGETS -o >"$work/targets.txt" || fail "no TARGETS after $1"
  grep -qx 'image/png' "$work/targets.txt" && grep -qx 'image/bmp' "$work/targets.txt" ||
    fail "TARGETS: $(tr '\n' ' ' <"$work/targets.txt")"
  clip -t image/png -o >"$work/clip.png" || fail "no image/png after $1"
  clip -t image/bmp -o >"$work/clip.bmp" || fail "no image/bmp after $1"
  same_pixels "$work/clip.bmp" "$work/clip.png"
}

single_image 64 4 296 196 613 417
read_clipboard PNG
same_pixels "$work/clip.png" "$(output png)"
single_image 8 4 1096 596 1313 757
read_clipboard BMP
same_pixels "$work/clip.png" "$(output bmp)"
# The JPEG as the program decoded it (the system's decoder): not the
# screen's block itself, and as close to the file as decoded here as two
# decoders of 4:2:0 chroma come (they smooth it apart by about 2 a channel).
single_image 121 4 146 646 451 901
read_clipboard JPEG
jpg=$(output jpg)
[[ $(probe size "$work/clip.png") == "$(probe size "$jpg")" ]] || fail "the clipboard's JPEG is $(probe size "$work/clip.png")"
read -r off _ < <(probe diff "$work/clip.png" "$work/picture.png" 150 650 0)
((off > 0)) || fail "the clipboard holds the screen's block, not the JPEG's pixels"
read -r off mean < <(probe diff "$work/clip.png" "$jpg" 0 0 32)
read -r w h < <(probe size "$jpg")
((mean < 300 && off * 100 < w * h)) || fail "the clipboard's JPEG: mean error $mean/100 to the file, $off pixels off by more than 32"
wine_alive || fail "the program did not live through the captures"
wine_close || fail "the program did not end normally"
echo "wine clipboard: PNG, BMP and JPEG captures read back as image/png and image/bmp"
