#!/usr/bin/python3
"""Pages whose agreement changed between two compare-render score files.

  agreement-diff.py BASE.tsv NEW.tsv [--all]

Lists pages whose verdict changed, or whose share of differing pixels grew or shrank by more than 0.2
points (--all: every change), worse ones first, then both summaries.
"""
import sys

RANK = {"match": 0, "close": 1, "differ": 2, "size": 3, "missing": 4}


def read(path):
    rows, summary = {}, ""
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#"):
                summary = line
                continue
            parts = line.split("\t")
            if len(parts) != 5 or parts[0] == "page":
                continue
            rows[parts[0]] = (float(parts[2]), parts[4])
    return rows, summary


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    base, bsum = read(argv[1])
    new, nsum = read(argv[2])
    every = "--all" in argv[3:]
    worse, better = [], []
    for page in sorted(set(base) | set(new)):
        b = base.get(page, (100.0, "missing"))
        n = new.get(page, (100.0, "missing"))
        delta = n[0] - b[0]
        if b[1] == n[1] and abs(delta) <= (0.0 if every else 0.2):
            continue
        if b[1] == n[1] and delta == 0:
            continue
        row = f"{page}\t{b[1]} {b[0]:.3f} -> {n[1]} {n[0]:.3f}"
        (worse if (RANK[n[1]], n[0]) > (RANK[b[1]], b[0]) else better).append(row)
    print(f"# worse {len(worse)}")
    print("\n".join(worse))
    print(f"# better {len(better)}")
    print("\n".join(better))
    print(f"base: {bsum}\nnew:  {nsum}")


if __name__ == "__main__":
    main(sys.argv)
