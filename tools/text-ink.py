#!/usr/bin/python3
"""Ink of our text pages over the reference renderer's.

  text-ink.py OURS_DIR REF_DIR [--manifest MANIFEST.tsv] [--list]

Ink is the darkness of a page summed over its pixels (255 - grey, grey as Pillow's L conversion). A text page is
page N of a corpus file whose manifest features name a font and no image, shading or pattern, and whose
reference rendering is mostly paper: some ink, and less than a fifth of its pixels darker than mid-grey
(so filled backgrounds and drawings stay out). Prints the median and quartiles of ours / reference over
those pages; --list prints each page's ratio as well.
Needs python3-numpy and python3-pil.
"""
import os
import re
import sys

import numpy as np
from PIL import Image

Image.MAX_IMAGE_PIXELS = None
MAX_PIXELS = 20_000_000  # larger pages (posters) are left out: they are not text pages
NOT_TEXT = re.compile(r"(^|,)(img:|shading|.*pattern)")


def grey(path):
    im = Image.open(path)
    if im.size[0] * im.size[1] > MAX_PIXELS:
        return None
    if im.mode in ("RGBA", "LA", "P", "PA"):
        im = im.convert("RGBA")
        bg = Image.new("RGBA", im.size, (255, 255, 255, 255))
        im = Image.alpha_composite(bg, im)
    return np.asarray(im.convert("L"), dtype=np.uint8)


def text_files(manifest):
    names = set()
    with open(manifest) as f:
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) < 6 or cols[0] == "name":
                continue
            features = cols[5]
            if "font:" in features and not NOT_TEXT.search(features):
                names.add(cols[0][:-4] if cols[0].endswith(".pdf") else cols[0])
    return names


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(args) != 2:
        sys.exit(__doc__)
    ours_dir, ref_dir = args
    manifest = "/work/shared/corpus/MANIFEST.tsv"
    if "--manifest" in argv:
        manifest = argv[argv.index("--manifest") + 1]
        args = [a for a in args if a != manifest]
    files = text_files(manifest)
    ratios = []
    for ref in sorted(os.listdir(ref_dir)):
        m = re.match(r"(.*)-(\d+)\.png$", ref)
        if not m or m.group(1) not in files:
            continue
        ours = os.path.join(ours_dir, ref[:-4] + ".ppm")
        if not os.path.exists(ours):
            continue
        b = grey(os.path.join(ref_dir, ref))
        if b is None or (b < 250).mean() < 0.001 or (b < 128).mean() > 0.2:
            continue
        a = grey(ours)
        if a is None or a.shape != b.shape:
            continue
        ink_ours = float((255 - a.astype(np.int64)).sum())
        ink_ref = float((255 - b.astype(np.int64)).sum())
        ratios.append((ink_ours / ink_ref, ref[:-4]))
    if not ratios:
        sys.exit("no text pages found")
    values = np.array([r for r, _ in ratios])
    if "--list" in argv:
        for r, name in sorted(ratios):
            print(f"{name}\t{r:.4f}")
    q1, med, q3 = np.percentile(values, [25, 50, 75])
    print(f"# text pages {len(values)}: ink ours/reference median {med:.4f} (quartiles {q1:.4f} {q3:.4f})")


if __name__ == "__main__":
    main(sys.argv)
