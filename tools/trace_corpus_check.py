#!/usr/bin/env python3
"""Traces every page of every corpus file through the content interpreter (qmtool trace FILE all --count)
and reports files that crash, hang or fail, with the slowest pages.

usage: trace_corpus_check.py QMTOOL [CORPUS_DIR] [--jobs N] [--timeout S] [--only NAME...]
Exit status 1 when a file crashed or timed out.
"""
import concurrent.futures
import os
import subprocess
import sys
import time


def load_manifest(corpus):
    passwords = {}
    path = os.path.join(corpus, "MANIFEST.tsv")
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            header = f.readline().rstrip("\n").split("\t")
            col = header.index("password") if "password" in header else -1
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if col >= 0 and col < len(fields) and fields[col]:
                    passwords[fields[0]] = fields[col]
    return passwords


def trace(qmtool, path, password, timeout):
    args = [qmtool, "trace", path, "all", "--count"]
    if password:
        args += ["--user", password]
    start = time.time()
    try:
        run = subprocess.run(args, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return ("timeout", time.time() - start, [], b"")
    pages = []
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        parts = line.split()
        if len(parts) == 6 and parts[0] == "page":
            pages.append((int(parts[1]), int(parts[3]), float(parts[5])))
    if run.returncode < 0:
        status = "signal %d" % -run.returncode
    elif run.returncode != 0 and b"AddressSanitizer" in run.stderr:
        status = "sanitizer"
    elif run.returncode != 0:
        status = "exit %d" % run.returncode
    else:
        status = "ok"
    return (status, time.time() - start, pages, run.stderr[-2000:])


def main():
    argv = sys.argv[1:]
    if not argv:
        print(__doc__)
        return 2
    qmtool = argv.pop(0)
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus")
    jobs, timeout, only = 3, 300, []
    while argv:
        a = argv.pop(0)
        if a == "--jobs":
            jobs = int(argv.pop(0))
        elif a == "--timeout":
            timeout = float(argv.pop(0))
        elif a == "--only":
            only += argv
            argv = []
        else:
            corpus = a
    passwords = load_manifest(corpus)
    files = sorted(os.listdir(os.path.join(corpus, "files")))
    if only:
        files = [f for f in files if f in only]
    bad, slow, total_pages = [], [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(trace, qmtool, os.path.join(corpus, "files", f), passwords.get(f), timeout): f
                   for f in files}
        for fut in concurrent.futures.as_completed(futures):
            name = futures[fut]
            status, seconds, pages, stderr = fut.result()
            total_pages += len(pages)
            for number, calls, ms in pages:
                slow.append((ms, name, number, calls))
            if status not in ("ok", "exit 1"):
                bad.append((name, status, stderr))
                print("%s: %s after %.1f s" % (name, status, seconds), flush=True)
    slow.sort(reverse=True)
    print("files %d, pages traced %d, failures %d" % (len(files), total_pages, len(bad)))
    for ms, name, number, calls in slow[:10]:
        print("slow: %s page %d: %.0f ms, %d calls" % (name, number, ms, calls))
    for name, status, stderr in bad:
        print("FAILED %s: %s\n%s" % (name, status, stderr.decode("utf-8", "replace")[-800:]))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
