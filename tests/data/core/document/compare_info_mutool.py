#!/usr/bin/env python3
"""Compares `qmtool info` with `mutool pages` (page count, media/crop box, rotation) over the corpus.

    python3 compare_info_mutool.py BUILD/qmtool ../shared/corpus [NAME...]

A second oracle beside compare_info_qpdf.py, mainly for the files qpdf does not read. mutool_pages.js
inherits the boxes along /Parent; a file mutool cannot open or whose pages it cannot all find is
"mutool-fails". The crop box is clipped to the media box and rotation taken modulo 360, as the engine does.
"""
import json, os, subprocess, sys, concurrent.futures

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from info_compare import clip_crop, compare_pages

QMTOOL = sys.argv[1]
CORPUS = sys.argv[2]
ONLY = set(sys.argv[3:])
rows = [l.rstrip("\n").split("\t") for l in open(os.path.join(CORPUS, "MANIFEST.tsv"))][1:]
if ONLY:
    rows = [r for r in rows if r[0] in ONLY]

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mutool_pages.js")


def mutool_pages(path, password):
    args = ["mutool", "run", SCRIPT, path] + ([password] if password else [])
    try:
        r = subprocess.run(args, capture_output=True, timeout=120, text=True, errors="replace")
    except subprocess.TimeoutExpired:
        return None
    lines = r.stdout.splitlines()
    if r.returncode != 0 or not lines or not lines[0].startswith("pages "):
        return None
    pages = []
    for line in lines[1:]:
        if not line.startswith("page "):
            continue
        media, crop, rotate = json.loads(line[5:])
        order = lambda v: [min(v[0], v[2]), min(v[1], v[3]), max(v[0], v[2]), max(v[1], v[3])]
        media = order(media) if media else [0, 0, 612, 792]
        crop = order(crop) if crop else list(media)
        crop = clip_crop(media, crop)
        pages.append((media, crop, (rotate or 0) % 360))
    if len(pages) != int(lines[0].split()[1]):
        return None
    return pages


def compare(row):
    name, password = row[0], (row[6] if len(row) > 6 else "")
    path = os.path.join(CORPUS, "files", name)
    expected = mutool_pages(path, password)
    if expected is None:
        return (name, "mutool-fails", "")
    return compare_pages(QMTOOL, name, path, password, expected, "mutool")

with concurrent.futures.ThreadPoolExecutor(3) as ex:
    results = list(ex.map(compare, rows))
from collections import Counter
print(Counter(r[1] for r in results))
for r in results:
    if r[1] != "agree":
        print("\t".join(r))
