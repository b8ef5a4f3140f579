"""Compares a capture with the compositor's own picture.

compare.py OURS REF RX RY [K] [--psnr DB]: every pixel (x, y) of OURS equals
REF's pixel (RX + x // K, RY + y // K); K (default 1) enlarges REF's block by
repeating pixels, as a part from an output of a smaller scale is enlarged.
Prints the number of pixels that differ and exits 1 when any does. With
--psnr, prints the peak signal-to-noise ratio instead and exits 1 when it is
below DB (for lossy files). OURS may hold several frames (a GIF): each is
compared.
"""
import math
import sys

from PIL import Image, ImageChops, ImageSequence

args = sys.argv[1:]
min_db = None
if "--psnr" in args:
    i = args.index("--psnr")
    min_db = float(args[i + 1])
    del args[i:i + 2]
ours_file = Image.open(args[0])
ref = Image.open(args[1]).convert("RGB")
rx, ry = int(args[2]), int(args[3])
k = int(args[4]) if len(args) > 4 else 1
worst = 0
for frame in ImageSequence.Iterator(ours_file):
    ours = frame.convert("RGB")
    w, h = ours.size
    bw, bh = (w + k - 1) // k, (h + k - 1) // k
    if rx + bw > ref.size[0] or ry + bh > ref.size[1]:
        print(f"{w}x{h} at ({rx}, {ry}) / {k} lies outside the {ref.size[0]}x{ref.size[1]} picture")
        sys.exit(1)
    block = ref.crop((rx, ry, rx + bw, ry + bh))
    if k > 1:
        block = block.resize((bw * k, bh * k), Image.NEAREST).crop((0, 0, w, h))
    diff = ImageChops.difference(ours, block)
    if min_db is None:
        off = diff.convert("L").point(lambda v: 255 if v else 0).histogram()[255]
        worst = max(worst, off)
    else:
        hist = diff.histogram()
        sq = sum(count * (i % 256) ** 2 for i, count in enumerate(hist))
        mse = sq / (w * h * 3)
        db = 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
        worst = db if worst == 0 else min(worst, db)
if min_db is None:
    print(worst)
    sys.exit(1 if worst else 0)
print(f"{worst:.1f}")
sys.exit(0 if worst >= min_db else 1)
