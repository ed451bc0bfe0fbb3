#!/usr/bin/env python3
"""Compares `qmtool info` with qpdf (page count, inherited media/crop box, rotation) over the corpus.

    python3 compare_info_qpdf.py BUILD/qmtool ../shared/corpus

qpdf's boxes are inherited along /Parent and the crop box clipped to the media box, as the engine does.
Prints a count per outcome and one line per file that does not agree.
"""
import json, os, subprocess, sys, concurrent.futures

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from info_compare import clip_crop, compare_pages

QMTOOL = sys.argv[1]
CORPUS = sys.argv[2]
rows = [l.rstrip("\n").split("\t") for l in open(os.path.join(CORPUS, "MANIFEST.tsv"))][1:]

def num(v):
    return v if isinstance(v, (int, float)) else None

def compare(row):
    name, password = row[0], (row[6] if len(row) > 6 else "")
    path = os.path.join(CORPUS, "files", name)
    pw = ["--password=" + password] if password else []
    q = subprocess.run(["qpdf", "--json", "--json-key=pages", "--json-key=qpdf"] + pw + [path],
                       capture_output=True, timeout=120)
    try:
        j = json.loads(q.stdout)
    except Exception:
        return (name, "qpdf-fails", "")
    objs = j["qpdf"][1]
    def get(ref):
        if isinstance(ref, str) and ref.endswith(" R"):
            o = objs.get("obj:" + ref)
            return o.get("value") if o else None
        return ref
    expected = []
    for p in j["pages"]:
        ref = p["object"]
        attrs = {}
        seen = set()
        chain = []
        node = ref
        while isinstance(node, str) and node not in seen:
            seen.add(node)
            d = get(node)
            if not isinstance(d, dict):
                break
            chain.append(d)
            node = d.get("/Parent")
        def box(d, key):
            v = get(d.get(key))
            if isinstance(v, list) and len(v) == 4:
                v = [get(x) for x in v]
                if all(isinstance(x, (int, float)) for x in v):
                    return [min(v[0], v[2]), min(v[1], v[3]), max(v[0], v[2]), max(v[1], v[3])]
            return None
        media = crop = None; rot = None
        for d in chain:
            if media is None: media = box(d, "/MediaBox")
            if crop is None: crop = box(d, "/CropBox")
            if rot is None:
                r = get(d.get("/Rotate"))
                if isinstance(r, int): rot = r
        media = media or [0, 0, 612, 792]
        crop = crop or list(media)
        crop = clip_crop(media, crop)
        expected.append((media, crop, (rot or 0) % 360))
    return compare_pages(QMTOOL, name, path, password, expected, "qpdf")

with concurrent.futures.ThreadPoolExecutor(3) as ex:
    results = list(ex.map(compare, rows))
from collections import Counter
print(Counter(r[1] for r in results))
for r in results:
    if r[1] != "agree":
        print("\t".join(r))
