"""Compares a capture with the compositor's own picture.

compare.py OURS REF RX RY [K]: every pixel (x, y) of OURS equals REF's pixel
(RX + x // K, RY + y // K); K (default 1) enlarges REF's block by repeating
pixels, as a part from an output of a smaller scale is enlarged. Prints the
number of pixels that differ and exits 1 when any does.
"""
import sys

from PIL import Image, ImageChops

ours = Image.open(sys.argv[1]).convert("RGB")
ref = Image.open(sys.argv[2]).convert("RGB")
rx, ry = int(sys.argv[3]), int(sys.argv[4])
k = int(sys.argv[5]) if len(sys.argv) > 5 else 1
w, h = ours.size
bw, bh = (w + k - 1) // k, (h + k - 1) // k
if rx + bw > ref.size[0] or ry + bh > ref.size[1]:
    print(f"{w}x{h} at ({rx}, {ry}) / {k} lies outside the {ref.size[0]}x{ref.size[1]} picture")
    sys.exit(1)
block = ref.crop((rx, ry, rx + bw, ry + bh))
if k > 1:
    block = block.resize((bw * k, bh * k), Image.NEAREST).crop((0, 0, w, h))
diff = ImageChops.difference(ours, block).convert("L").point(lambda v: 255 if v else 0)
off = diff.histogram()[255]
print(off)
sys.exit(1 if off else 0)
