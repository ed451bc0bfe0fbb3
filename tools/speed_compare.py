#!/usr/bin/env python3
"""Whole documents at 150 dpi through `qmtool render` and `mutool draw` (one thread each, PPM pages into a
scratch folder): best of N runs of each, real and CPU (user+sys) milliseconds per page, and the CPU ratio.

    speed_compare.py QMTOOL [-n RUNS] [-p PAGES] [--dpi D] FILE...
"""
import argparse, os, subprocess, sys, tempfile, time


def run(cmd):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime, status


def best(cmd, runs):
    results = [run(cmd) for _ in range(runs)]
    return min(r[0] for r in results), min(r[1] for r in results), results[-1][2]


def pages_of(path):
    out = subprocess.run(["mutool", "info", path], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("qmtool")
    ap.add_argument("files", nargs="+")
    ap.add_argument("-n", type=int, default=3)
    ap.add_argument("-p", type=int, default=0, help="first P pages only")
    ap.add_argument("--dpi", type=int, default=150)
    a = ap.parse_args()
    print(f"{'file':44} {'pages':>5} {'q-real':>8} {'q-cpu':>8} {'m-real':>8} {'m-cpu':>8} {'cpu x':>6}")
    tq = tm = 0.0
    with tempfile.TemporaryDirectory() as scratch:
        for f in a.files:
            n = pages_of(f)
            if n <= 0:
                continue
            if a.p and a.p < n:
                n = a.p
            qr, qc, qs = best([a.qmtool, "render", f, f"1-{n}", "--dpi", str(a.dpi), "-o",
                               os.path.join(scratch, "q%d.ppm")], a.n)
            mr, mc, _ = best(["mutool", "draw", "-q", "-r", str(a.dpi), "-o", os.path.join(scratch, "m%d.ppm"),
                              f, f"1-{n}"], a.n)
            tq += qc
            tm += mc
            flag = ""
            if os.WIFSIGNALED(qs):
                flag = f"  (qmtool killed by signal {os.WTERMSIG(qs)})"
            elif os.WEXITSTATUS(qs):
                flag = f"  (qmtool status {os.WEXITSTATUS(qs)})"
            print(f"{os.path.basename(f)[:44]:44} {n:5d} {qr * 1000 / n:8.1f} {qc * 1000 / n:8.1f} "
                  f"{mr * 1000 / n:8.1f} {mc * 1000 / n:8.1f} {qc / mc if mc else 0:6.2f}{flag}")
    if tm:
        print(f"{'all (cpu seconds)':44} {'':5} {'':8} {tq:8.2f} {'':8} {tm:8.2f} {tq / tm:6.2f}")


if __name__ == "__main__":
    sys.exit(main())
