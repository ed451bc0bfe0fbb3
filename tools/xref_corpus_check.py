#!/usr/bin/env python3
"""Runs `qmtool xref` on every PDF of a corpus and compares what it reads with qpdf.

For each file:
  - `qmtool xref FILE` must finish (no crash, no time-out);
  - its entries are compared with `qpdf --show-xref` (same objects, kinds, offsets / stream and index);
  - `qmtool xref FILE --objects` is compared with `qpdf --json=2 --json-key=qpdf`: every object that
    qpdf reads as non-null must read the same here (numbers within 1e-4, names after #xx decoding,
    strings byte for byte where qpdf gives bytes; qpdf's text strings are only checked to be strings).

With --data the raw (undecoded) bytes of every stream are compared too (CRC-32 and length against
qpdf's --json-stream-data=inline --decode-level=none), and the decoded bytes of every stream that qpdf
decodes at its default level (reported as a separate count, since they exercise the decode filters).

Usage: xref_corpus_check.py QMTOOL [CORPUS_DIR] [--jobs N] [--data] [--details FILE] [--only NAME...]
"""
import argparse
import base64
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import zlib

TIMEOUT = 120


def passwords(corpus):
    result = {}
    manifest = os.path.join(corpus, "MANIFEST.tsv")
    if os.path.exists(manifest):
        for line in open(manifest, encoding="utf-8", errors="replace").read().splitlines()[1:]:
            fields = line.split("\t")
            if len(fields) >= 7 and fields[6]:
                result[fields[0]] = fields[6]
    return result


def run(command):
    try:
        p = subprocess.run(command, capture_output=True, timeout=TIMEOUT)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""


XREF_LINE = re.compile(rb"^(\d+)/(\d+): (uncompressed|compressed); (?:offset = (\d+)|stream = (\d+), index = (\d+))")


def qpdf_xref(path, password):
    cmd = ["qpdf", "--show-xref", path]
    if password:
        cmd.insert(1, "--password=" + password)
    code, out, _ = run(cmd)
    entries = {}
    for line in out.splitlines():
        m = XREF_LINE.match(line)
        if not m:
            continue
        n = int(m.group(1))
        if m.group(3) == b"uncompressed":
            entries[n] = (int(m.group(2)), "uncompressed", int(m.group(4)), None)
        else:
            entries[n] = (0, "compressed", int(m.group(5)), int(m.group(6)))
    return code, entries


def password_options(password):
    """qpdf's --password is tried as the user and as the owner password; the manifest gives one of them."""
    return ["--owner", password, "--user", password] if password else []


def our_xref(qmtool, path, password):
    cmd = [qmtool, "xref", path] + password_options(password)
    code, out, _ = run(cmd)
    entries = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) != 5:
            continue
        n = int(f[0])
        kind = f[2].decode()
        entries[n] = (int(f[1]), kind, int(f[3]), None if kind == "uncompressed" else int(f[4]))
    return code, entries


def qpdf_name(text):
    """The bytes of a name as qpdf writes it: UTF-8 text, or after n: with #xx escapes."""
    if text.startswith("n:"):
        return re.sub(rb"#([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]), text[2:].encode("latin-1", errors="replace"))
    return text.encode("utf-8", errors="surrogateescape")


def our_name(text):
    """Our names carry one byte per character."""
    return text.encode("latin-1", errors="replace")


def same(a, b):
    """a: qpdf's value, b: ours."""
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return abs(a - b) <= 1e-4 * max(1.0, abs(a))
    if isinstance(a, str) and isinstance(b, str):
        if a.startswith("b:") and b.startswith("b:"):
            return a[2:].lower() == b[2:].lower()
        if a.startswith("u:"):
            return b.startswith("b:")
        if a.startswith("/") or a.startswith("n:/"):
            return qpdf_name(a) == our_name(b)
        return a == b
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        ka = {qpdf_name(k): v for k, v in a.items()}
        kb = {our_name(k): v for k, v in b.items()}
        # qpdf drops keys whose value is null; so do PDF readers in general.
        ka = {k: v for k, v in ka.items() if v is not None}
        kb = {k: v for k, v in kb.items() if v is not None}
        return ka.keys() == kb.keys() and all(same(ka[k], kb[k]) for k in ka)
    return a is None and b is None


REFERENCE = re.compile(r"^(\d+) (\d+) R$")


def nullify(value, present):
    if isinstance(value, str):
        m = REFERENCE.match(value)
        return None if m and int(m.group(1)) not in present else value
    if isinstance(value, list):
        return [nullify(v, present) for v in value]
    if isinstance(value, dict):
        return {k: nullify(v, present) for k, v in value.items()}
    return value


def encryption_objects(mine, reference):
    """Objects that hold an encryption dictionary (qpdf's JSON of a decrypted file has none)."""
    result = set()
    for objects in (mine, reference):
        for n, v in objects.items():
            if isinstance(v, dict) and "/Filter" in v and ("/O" in v or "/U" in v) and "/P" in v:
                result.add(n)
    return result


def qpdf_objects(path, password, data=False):
    data_mode = data
    cmd = ["qpdf", "--json=2", "--json-key=qpdf", path]
    if data:
        cmd[1:1] = ["--json-stream-data=inline", "--decode-level=none"]
    if password:
        cmd.insert(1, "--password=" + password)
    code, out, _ = run(cmd)
    try:
        data = json.loads(out.decode("utf-8", errors="surrogateescape"))
    except ValueError:
        return code, None
    decoded = {}
    if data_mode:
        # Streams that qpdf can decode lose their Filter in its JSON; their data is then the decoded data.
        dcmd = ["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline", path]
        if password:
            dcmd.insert(1, "--password=" + password)
        _, dout, _ = run(dcmd)
        try:
            for key, value in json.loads(dout.decode("utf-8", errors="surrogateescape"))["qpdf"][1].items():
                m = re.match(r"obj:(\d+) (\d+) R", key)
                s = value.get("stream") if isinstance(value, dict) else None
                if m and isinstance(s, dict) and "data" in s and "/Filter" not in s.get("dict", {}):
                    raw = base64.b64decode(s["data"])
                    decoded[int(m.group(1))] = "%08x:%d" % (zlib.crc32(raw), len(raw))
        except (ValueError, KeyError, IndexError):
            pass
    objects = {}
    for key, value in data["qpdf"][1].items():
        m = re.match(r"obj:(\d+) (\d+) R", key)
        if m:
            v = value.get("value", value) if isinstance(value, dict) else value
            if isinstance(value, dict) and "stream" in value:
                v = {"stream": {"dict": value["stream"].get("dict", {})}}
                if "data" in value["stream"]:
                    raw = base64.b64decode(value["stream"]["data"])
                    v["stream"]["raw"] = "%08x:%d" % (zlib.crc32(raw), len(raw))
                if int(m.group(1)) in decoded:
                    v["stream"]["decoded"] = decoded[int(m.group(1))]
            objects[int(m.group(1))] = v
    return code, objects


def our_objects(qmtool, path, password, data=False):
    cmd = [qmtool, "xref", path, "--objects"] + (["--data"] if data else []) + password_options(password)
    code, out, _ = run(cmd)
    objects = {}
    for line in out.decode("utf-8", errors="surrogateescape").splitlines():
        f = line.split(" ", 2)
        if len(f) != 3:
            continue
        try:
            objects[int(f[0])] = json.loads(f[2])
        except ValueError:
            objects[int(f[0])] = "unparsable"
    return code, objects


def check(qmtool, path, password, data=False):
    name = os.path.basename(path)
    r = {"name": name}
    code, ours = our_xref(qmtool, path, password)
    r["crash"] = code == "timeout" or (isinstance(code, int) and code < 0)
    r["status"] = code
    qcode, theirs = qpdf_xref(path, password)
    r["xref_total"] = len(theirs)
    r["xref_same"] = sum(1 for n, e in theirs.items() if ours.get(n) == e)
    r["xref_ours"] = len(ours)
    ocode, mine = our_objects(qmtool, path, password, data)
    r["crash"] = r["crash"] or ocode == "timeout" or (isinstance(ocode, int) and ocode < 0)
    jcode, reference = qpdf_objects(path, password, data)
    differing = []
    readable = 0
    agree = 0
    if reference is not None:
        # A reference to an object that qpdf cannot read counts as null (qpdf then drops the key), and
        # qpdf leaves out the encryption dictionary of the files it decrypts.
        present = {n for n, v in reference.items() if v is not None}
        mine = {n: nullify(v, present) for n, v in mine.items()}
        reference = {n: nullify(v, present) for n, v in reference.items()}
        if data:
            # qpdf leaves Length out of the dictionaries of streams whose data it writes inline. The
            # decoded data is counted on its own.
            for n, v in mine.items():
                if isinstance(v, dict) and isinstance(v.get("stream"), dict):
                    ours_decoded = v["stream"].pop("decoded", None)
                    theirs = reference.get(n)
                    if isinstance(theirs, dict) and isinstance(theirs.get("stream"), dict):
                        theirs_decoded = theirs["stream"].pop("decoded", None)
                        if theirs_decoded is not None:
                            r["decoded_total"] = r.get("decoded_total", 0) + 1
                            r["decoded_same"] = r.get("decoded_same", 0) + (ours_decoded == theirs_decoded)
                            if ours_decoded != theirs_decoded:
                                r.setdefault("decoded_differing", []).append(n)
            for objects in (mine, reference):
                for v in objects.values():
                    if isinstance(v, dict) and isinstance(v.get("stream"), dict):
                        v["stream"].get("dict", {}).pop("/Length", None)
        skipped = encryption_objects(mine, reference)
        for n, value in reference.items():
            if value is None or n in skipped:
                continue
            readable += 1
            if n in mine and same(value, mine[n]):
                agree += 1
            else:
                differing.append(n)
    r["objects_readable"] = readable
    r["objects_same"] = agree
    r["differing"] = differing[:20]
    return r


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("qmtool")
    parser.add_argument("corpus", nargs="?", default=os.path.join(os.path.dirname(__file__), "../../shared/corpus"))
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--details")
    parser.add_argument("--data", action="store_true")
    parser.add_argument("--only", nargs="*")
    args = parser.parse_args()
    files_dir = os.path.join(args.corpus, "files")
    names = sorted(f for f in os.listdir(files_dir) if f.lower().endswith(".pdf"))
    if args.only:
        names = [n for n in names if n in args.only]
    pw = passwords(args.corpus)
    results = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(check, args.qmtool, os.path.join(files_dir, n), pw.get(n), args.data) for n in names]
        for f in futures:
            results.append(f.result())
    crashes = [r["name"] for r in results if r["crash"]]
    xref_files = sum(1 for r in results if r["xref_total"] and r["xref_same"] == r["xref_total"] and r["xref_ours"] == r["xref_total"])
    with_qpdf_xref = sum(1 for r in results if r["xref_total"])
    obj_files = sum(1 for r in results if r["objects_readable"] and r["objects_same"] == r["objects_readable"])
    with_objects = sum(1 for r in results if r["objects_readable"])
    print("files: %d, crashes or time-outs: %d %s" % (len(results), len(crashes), " ".join(crashes)))
    print("xref entries agreeing: %d of %d; files with identical tables: %d of %d" % (
        sum(r["xref_same"] for r in results), sum(r["xref_total"] for r in results), xref_files, with_qpdf_xref))
    print("objects qpdf reads that read the same here: %d of %d; files agreeing on every object: %d of %d" % (
        sum(r["objects_same"] for r in results), sum(r["objects_readable"] for r in results), obj_files, with_objects))
    if args.data:
        print("decoded streams (those qpdf decodes) with the same data here: %d of %d" % (
            sum(r.get("decoded_same", 0) for r in results), sum(r.get("decoded_total", 0) for r in results)))
    if args.details:
        with open(args.details, "w") as out:
            for r in results:
                decoded = r.get("decoded_differing", [])
                if r["crash"] or r["objects_same"] != r["objects_readable"] or r["xref_same"] != r["xref_total"] or decoded:
                    out.write("%s status=%s xref %d/%d (ours %d) objects %d/%d differing %s%s\n" % (
                        r["name"], r["status"], r["xref_same"], r["xref_total"], r["xref_ours"],
                        r["objects_same"], r["objects_readable"], r["differing"],
                        " decoded differing %s" % decoded[:20] if decoded else ""))
    return 1 if crashes else 0


if __name__ == "__main__":
    sys.exit(main())
