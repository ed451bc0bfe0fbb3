"""What the info comparisons share: `qmtool info` on one file, held against an oracle's pages."""
import subprocess


def clip_crop(media, crop):
    """The crop box clipped to the media box, as the engine clips it."""
    return [min(max(crop[0], media[0]), media[2]), min(max(crop[1], media[1]), media[3]),
            min(max(crop[2], media[0]), media[2]), min(max(crop[3], media[1]), media[3])]


def compare_pages(qmtool, name, path, password, expected, oracle):
    """(name, outcome, detail): expected is a list of (media, crop, rotation) per page."""
    args = [qmtool, "info", path]
    # The oracles try their one password as the user and as the owner password; so does the engine with both.
    if password:
        args += ["--owner", password, "--user", password]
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
        return (name, "count", "%d vs %s %d" % (npages, oracle, len(expected)))
    close = lambda a, b: all(abs(x - y) < 1e-3 * max(1, abs(y)) for x, y in zip(a, b))
    for i, (l, e) in enumerate(zip(pages, expected)):
        w = l.split()
        media = [float(x) for x in w[3:7]]
        crop = [float(x) for x in w[8:12]]
        rot = int(w[13])
        if not close(media, e[0]) or not close(crop, e[1]) or rot != e[2]:
            return (name, "boxes", "page %d: %s vs %s %s" % (i + 1, l, oracle, e))
    return (name, "agree", str(npages))
