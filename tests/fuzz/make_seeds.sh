#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into the folder given: small
# BMP, PNG and JPEG files of the kinds the readers meet (and some they
# refuse), made with ImageMagick, and byte strings for the GIF round trip.
set -euo pipefail
out=$1
mkdir -p "$out"/{bmp,png_jpeg,load,gif_roundtrip,gif_large}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Two small pictures: a gradient with a few hard edges, and one with alpha.
convert -size 7x5 gradient:red-blue -fill white -draw 'point 2,2' "$tmp/a.ppm"
convert -size 6x4 xc:none -fill '#3080c0a0' -draw 'rectangle 1,1 4,2' "$tmp/alpha.png"

# BMP: 24 and 32 bits, bottom-up and top-down, the header sizes we accept,
# and depths we refuse.
convert "$tmp/a.ppm" -type TrueColor BMP3:"$out/bmp/rgb24_v3.bmp"
convert "$tmp/a.ppm" -type TrueColor BMP:"$out/bmp/rgb24_v5.bmp"
convert "$tmp/alpha.png" -type TrueColorAlpha BMP:"$out/bmp/rgba32_v5.bmp"
convert "$tmp/alpha.png" -define bmp:format=bmp4 -type TrueColorAlpha BMP:"$out/bmp/rgba32_v4.bmp"
convert "$tmp/a.ppm" -type Palette BMP3:"$out/bmp/palette8.bmp"
convert "$tmp/a.ppm" -flip -define bmp:top-down=true BMP3:"$out/bmp/topdown.bmp" 2>/dev/null ||
  convert "$tmp/a.ppm" BMP2:"$out/bmp/v2.bmp"

# PNG: every colour type, 16 bits, interlaced, transparency by tRNS.
convert "$tmp/a.ppm" PNG24:"$out/png_jpeg/rgb.png"
convert "$tmp/alpha.png" PNG32:"$out/png_jpeg/rgba.png"
convert "$tmp/a.ppm" -colorspace Gray PNG8:"$out/png_jpeg/gray.png"
convert "$tmp/a.ppm" -colors 5 PNG8:"$out/png_jpeg/palette.png"
convert "$tmp/a.ppm" -depth 16 PNG48:"$out/png_jpeg/rgb16.png"
convert "$tmp/a.ppm" -interlace PNG PNG24:"$out/png_jpeg/interlaced.png"
convert "$tmp/alpha.png" -colors 4 PNG8:"$out/png_jpeg/trns.png"

# JPEG: baseline, progressive, grey, 4:2:0 and 4:4:4, restart markers, CMYK.
convert "$tmp/a.ppm" -quality 80 "$out/png_jpeg/baseline.jpg"
convert "$tmp/a.ppm" -interlace JPEG "$out/png_jpeg/progressive.jpg"
convert "$tmp/a.ppm" -colorspace Gray "$out/png_jpeg/gray.jpg"
convert -size 17x9 gradient:green-yellow -sampling-factor 2x2 "$out/png_jpeg/s420.jpg"
convert -size 17x9 gradient:green-yellow -sampling-factor 1x1 -define jpeg:restart-interval=1 \
  "$out/png_jpeg/s444_restart.jpg"
convert "$tmp/a.ppm" -colorspace CMYK "$out/png_jpeg/cmyk.jpg"

# The load entry takes all of them.
cp "$out"/bmp/* "$out"/png_jpeg/* "$out/load/"

# The round trip reads width, height, flags, palette size, palette, pixels.
printf '\x07\x05\x00\x03\xff\x00\x00\x00\xff\x00\x00\x00\xff\x00\x01\x02\x01\x00' \
  >"$out/gif_roundtrip/three_colours"
printf '\x10\x0c\x07\x00\x12\x34\x56\x78\x9a\xbc\xde\xf0' >"$out/gif_roundtrip/true_colour_dithered"
printf '\x03\x03\x0b\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09' >"$out/gif_roundtrip/lossy"
head -c 3000 "$out/png_jpeg/rgb16.png" >"$out/gif_roundtrip/png_bytes"
# The round trip on large canvases reads the canvas size after the flags
# and, before each frame's pixels, its rectangle (after the first) and a
# colour step.
printf '\x05\x07\x02\x80\x20\x03\xff\x00\x00\x00\xff\x00\x00\x00\xff\x21\x01\x02\x01\x00\x40\x20\x90\xc0' \
  >"$out/gif_large/three_colours"
printf '\x0b\x09\x1b\x70\x30\x00\x12\x34\x56\x78\x9a\xbc\xde\xf0\x0f\x1e\x2d' >"$out/gif_large/true_colour"
