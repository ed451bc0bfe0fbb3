#!/usr/bin/env python3
"""Compares `qmtool info` with qpdf (page count, inherited media/crop box, rotation) over the corpus.

    python3 compare_info_qpdf.py BUILD/qmtool ../shared/corpus

qpdf's boxes are inherited along /Parent and the crop box clipped to the media box, as the engine does.
Prints a count per outcome and one line per file that does not agree.
"""
import json, os, subprocess, sys, concurrent.futures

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
        crop = [min(max(crop[0], media[0]), media[2]), min(max(crop[1], media[1]), media[3]),
                min(max(crop[2], media[0]), media[2]), min(max(crop[3], media[1]), media[3])]
        expected.append((media, crop, (rot or 0) % 360))
    args = [QMTOOL, "info", path]
    # qpdf tries its one password as the user and as the owner password; so does the engine with both.
    if password: args += ["--owner", password, "--user", password]
    try:
        r = subprocess.run(args, capture_output=True, timeout=120, text=True, errors="replace")
    except subprocess.TimeoutExpired:
        return (name, "timeout", "")
    if r.returncode < 0:
        return (name, "crash", str(r.returncode))
    lines = r.stdout.splitlines()
    if not lines or lines[0] != "error 0":
        return (name, "open-fails", lines[0] if lines else r.stderr[:100])
    pages = [l for l in lines if l.startswith("page ")]
    npages = int([l for l in lines if l.startswith("pages ")][0].split()[1])
    if npages != len(expected):
        return (name, "count", "%d vs qpdf %d" % (npages, len(expected)))
    for i, (l, e) in enumerate(zip(pages, expected)):
        w = l.split()
        media = [float(x) for x in w[3:7]]; crop = [float(x) for x in w[8:12]]; rot = int(w[13])
        close = lambda a, b: all(abs(x - y) < 1e-3 * max(1, abs(y)) for x, y in zip(a, b))
        if not close(media, e[0]) or not close(crop, e[1]) or rot != e[2]:
            return (name, "boxes", "page %d: %s vs qpdf %s" % (i + 1, l, e))
    return (name, "agree", str(npages))

with concurrent.futures.ThreadPoolExecutor(3) as ex:
    results = list(ex.map(compare, rows))
from collections import Counter
print(Counter(r[1] for r in results))
for r in results:
    if r[1] != "agree":
        print("\t".join(r))
