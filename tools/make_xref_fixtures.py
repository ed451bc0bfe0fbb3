#!/usr/bin/env python3
"""Writes the cross-reference fixtures of tests/data/core/.

Hand-assembled files with exact offsets (misnumbered subsections, Prev chains and loops, cross-reference
streams, hybrid files, object streams, hostile sizes), files made by qpdf from a small base file
(object streams, QDF, linearized), and damaged copies (truncated, wrong startxref, garbage prefix,
broken offsets). For every qpdf-made file the script also stores qpdf's own table (NAME.xref, the lines
of `qpdf --show-xref`) so that the tests can compare without running qpdf.

Usage: make_xref_fixtures.py [OUT_DIR]   (default: tests/data/core beside this script)
"""
import os
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Writer:
    """Appends objects and records their offsets."""

    def __init__(self, header=b"%PDF-1.5"):
        self.out = bytearray(header + b"\n%\xe2\xe3\xcf\xd3\n")
        self.offsets = {}

    def obj(self, num, body, gen=0):
        self.offsets[num] = (len(self.out), gen)
        self.out += b"%d %d obj\n" % (num, gen) + body + b"\nendobj\n"
        return self.offsets[num][0]

    def stream(self, num, dictionary, data, gen=0):
        body = b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
        return self.obj(num, body, gen)

    def raw(self, data):
        self.out += data

    def pos(self):
        return len(self.out)

    def classic(self, subsections, trailer):
        """subsections: list of (first, [(offset, gen, 'n'|'f'), ...]). Returns the table's offset."""
        at = len(self.out)
        self.out += b"xref\n"
        for first, lines in subsections:
            self.out += b"%d %d\n" % (first, len(lines))
            for offset, gen, kind in lines:
                self.out += b"%010d %05d %s \n" % (offset, gen, kind.encode())
        self.out += b"trailer\n" + trailer + b"\n"
        return at

    def startxref(self, offset):
        self.out += b"startxref\n%d\n%%%%EOF\n" % offset

    def entries_for(self, numbers):
        return [(self.offsets[n][0], self.offsets[n][1], "n") for n in numbers]


def xref_stream_data(rows, widths):
    out = bytearray()
    for row in rows:
        for value, width in zip(row, widths):
            out += value.to_bytes(width, "big") if width else b""
    return bytes(out)


def object_stream(objects, first_offset=0):
    """objects: list of (num, body). Returns (dictionary entries, data)."""
    header = bytearray()
    body = bytearray(b" " * first_offset)
    for num, text in objects:
        header += b"%d %d " % (num, len(body))
        body += text + b"\n"
    first = len(header)
    return b"/Type /ObjStm /N %d /First %d" % (len(objects), first), bytes(header) + bytes(body)


PAGE_OBJECTS = [
    (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
    (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
    (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"),
]
CONTENT = b"0 0 1 rg 20 20 160 160 re f"


def simple_file(w):
    for num, body in PAGE_OBJECTS:
        w.obj(num, body)
    w.stream(4, b"", CONTENT)


def misnumbered():
    # The first subsection says it starts at 1 although its first line is the free-list head.
    w = Writer(b"%PDF-1.4")
    simple_file(w)
    lines = [(0, 65535, "f")] + w.entries_for([1, 2, 3, 4])
    at = w.classic([(1, lines)], b"<< /Size 5 /Root 1 0 R >>")
    w.startxref(at)
    return bytes(w.out)


def prev_chain(loop=False):
    # An update redefines object 4; the newer section wins. With loop, the newer section's Prev names
    # itself and the older one names the newer one.
    w = Writer(b"%PDF-1.4")
    simple_file(w)
    first = w.classic([(0, [(0, 65535, "f")] + w.entries_for([1, 2, 3, 4]))], b"<< /Size 5 /Root 1 0 R >>")
    w.startxref(first)
    w.stream(4, b"", b"1 0 0 rg 0 0 100 100 re f")
    w.obj(5, b"(added)")
    second_at = w.pos()
    prev = second_at if loop else first
    w.classic([(4, w.entries_for([4, 5]))], b"<< /Size 6 /Root 1 0 R /Prev %d >>" % prev)
    w.startxref(second_at)
    return bytes(w.out)


def xref_stream_file(extra_type=None, huge_size=False, first_offset=0, self_stream=False, objstm_n=None,
                     shift_content=0):
    # Objects 1-3 in object stream 5 (with W [1 2 1]), object 4 uncompressed, the table in stream 6.
    w = Writer()
    w.stream(4, b"", CONTENT)
    entries, data = object_stream(PAGE_OBJECTS, first_offset)
    if objstm_n is not None:
        entries = entries.replace(b"/N 3", b"/N %d" % objstm_n)
    w.stream(5, entries, data)
    rows = [(0, 0, 255)]
    for index in range(3):
        rows.append((2, 5, index))
    rows.append((1, w.offsets[4][0] + shift_content, 0))
    # Object 5 is the object stream; self_stream makes its entry claim it is inside itself.
    rows.append((2, 5, 0) if self_stream else (1, w.offsets[5][0], 0))
    at = w.pos()
    rows.append((1, at, 0))
    if extra_type is not None:
        rows.append((extra_type, 0, 0))
    size = len(rows)
    data = xref_stream_data(rows, (1, 2, 1))
    size_text = b"2147483647" if huge_size else b"%d" % size
    w.stream(6, b"/Type /XRef /Size " + size_text + b" /W [1 2 1] /Root 1 0 R", data)
    w.startxref(at)
    return bytes(w.out)


def hybrid():
    # Classic table lists 1-3 as free (for old readers); its XRefStm stream has them in object stream 5.
    w = Writer()
    w.stream(4, b"", CONTENT)
    entries, data = object_stream(PAGE_OBJECTS)
    w.stream(5, entries, data)
    rows = [(2, 5, 0), (2, 5, 1), (2, 5, 2)]
    xrefstm_at = w.pos()
    w.stream(6, b"/Type /XRef /Size 7 /W [1 2 1] /Index [1 3]", xref_stream_data(rows, (1, 2, 1)))
    lines = [(0, 65535, "f"), (0, 0, "f"), (0, 0, "f"), (0, 0, "f")] + w.entries_for([4, 5, 6])
    at = w.classic([(0, lines)], b"<< /Size 7 /Root 1 0 R /XRefStm %d >>" % xrefstm_at)
    w.startxref(at)
    return bytes(w.out)


def hostile_classic():
    # A subsection far larger than the file: bounded, and the file is rebuilt.
    w = Writer(b"%PDF-1.4")
    simple_file(w)
    at = w.pos()
    w.raw(b"xref\n0 2000000000\n0000000000 65535 f \n")
    w.raw(b"trailer\n<< /Size 2000000000 /Root 1 0 R >>\n")
    w.startxref(at)
    return bytes(w.out)


def deep_nesting():
    w = Writer(b"%PDF-1.4")
    simple_file(w)
    w.obj(5, b"[" * 50000 + b"]" * 50000)
    w.obj(6, b"<< /A " * 20000 + b">>" * 20000)
    lines = [(0, 65535, "f")] + w.entries_for([1, 2, 3, 4, 5, 6])
    at = w.classic([(0, lines)], b"<< /Size 7 /Root 1 0 R >>")
    w.startxref(at)
    return bytes(w.out)


def far_startxref():
    # The startxref keyword lies more than 1024 bytes before the end: the file is rebuilt.
    w = Writer(b"%PDF-1.4")
    simple_file(w)
    lines = [(0, 65535, "f")] + w.entries_for([1, 2, 3, 4])
    at = w.classic([(0, lines)], b"<< /Size 5 /Root 1 0 R >>")
    w.raw(b"startxref\n%d\n" % at)
    w.raw(b"%" + b"x" * 2000 + b"\n%%EOF\n")
    return bytes(w.out)


def rebuild_cases():
    # Object 3 twice (the later wins), an object 0, endstream after spaces, and no table at all.
    w = Writer(b"%PDF-1.4")
    simple_file(w)
    w.obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>")
    w.obj(0, b"(not an object)")
    w.raw(b"7 0 obj\n<< /Length 100 >>\nstream\nabc\n   endstream\nendobj\n")
    w.raw(b"trailer\n<< /Size 8 /Root 1 0 R >>\n%%EOF\n")
    return bytes(w.out)


def write(out_dir, name, data):
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(data)


def qpdf(args):
    # Fixed identifiers and initialisation vectors, so that the files come out the same every time.
    subprocess.run(["qpdf", "--static-id", "--static-aes-iv"] + args, check=False, capture_output=True)


def show_xref(path):
    p = subprocess.run(["qpdf", "--show-xref", path], capture_output=True)
    return p.stdout


def qpdf_base():
    """A few pages with shared resources, enough for object streams and linearization."""
    w = Writer(b"%PDF-1.4")
    kids = b" ".join(b"%d 0 R" % (10 + i) for i in range(3))
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    w.obj(2, b"<< /Type /Pages /Kids [" + kids + b"] /Count 3 /MediaBox [0 0 200 200] >>")
    w.obj(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    for i in range(3):
        w.obj(10 + i, b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (20 + i))
        text = b"BT /F1 24 Tf 20 100 Td (Page %d) Tj ET" % (i + 1)
        w.stream(20 + i, b"/Filter /FlateDecode", zlib.compress(text))
    numbers = [1, 2, 3, 10, 11, 12, 20, 21, 22]
    size = 23
    lines = [(0, 65535, "f")]
    for n in range(1, size):
        lines.append((w.offsets[n][0], 0, "n") if n in w.offsets else (0, 0, "f"))
    at = w.classic([(0, lines)], b"<< /Size %d /Root 1 0 R >>" % size)
    w.startxref(at)
    assert numbers
    return bytes(w.out)


def damaged_copies(out_dir, name, data):
    start = data.rfind(b"startxref")
    write(out_dir, name + "-truncated.pdf", data[: len(data) * 2 // 3])
    write(out_dir, name + "-wrong-startxref.pdf", data[:start] + b"startxref\n1234\n%%EOF\n")
    write(out_dir, name + "-garbage-prefix.pdf", b"garbage " * 40 + b"\n" + data)
    # Every in-use offset of the classic table moved by 5.
    table = data.rfind(b"xref\n", 0, start)
    if table >= 0 and data[table - 1 : table] != b"t":
        head, body = data[:table], data[table:]
        lines = body.split(b"\n")
        for i, line in enumerate(lines):
            if len(line) >= 18 and line[17:18] == b"n":
                lines[i] = b"%010d" % (int(line[:10]) + 5) + line[10:]
        write(out_dir, name + "-broken-offsets.pdf", head + b"\n".join(lines))
        # The offsets of the objects from number 11 on lie past the end of the file, as in a file whose
        # CR LF line ends became LF after it was written.
        lines = body.split(b"\n")
        number = -1
        for i, line in enumerate(lines):
            parts = line.split()
            if len(parts) == 2 and parts[0].isdigit() and parts[1].isdigit():
                number = int(parts[0]) - 1
            elif len(line) >= 18 and line[17:18] in (b"n", b"f"):
                number += 1
                if line[17:18] == b"n" and number >= 11:
                    lines[i] = b"%010d" % (int(line[:10]) + len(data)) + line[10:]
        write(out_dir, name + "-offsets-past-end.pdf", head + b"\n".join(lines))


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "tests", "data", "core")
    os.makedirs(out_dir, exist_ok=True)
    write(out_dir, "misnumbered.pdf", misnumbered())
    write(out_dir, "prev-chain.pdf", prev_chain())
    write(out_dir, "prev-loop.pdf", prev_chain(loop=True))
    write(out_dir, "xref-stream.pdf", xref_stream_file())
    write(out_dir, "xref-stream-type3.pdf", xref_stream_file(extra_type=3))
    write(out_dir, "xref-stream-huge-size.pdf", xref_stream_file(huge_size=True))
    write(out_dir, "objstm-first-offset.pdf", xref_stream_file(first_offset=7))
    write(out_dir, "objstm-self.pdf", xref_stream_file(self_stream=True))
    write(out_dir, "objstm-huge-n.pdf", xref_stream_file(objstm_n=2000000))
    write(out_dir, "xref-stream-bad-offset.pdf", xref_stream_file(shift_content=3))
    write(out_dir, "hybrid.pdf", hybrid())
    write(out_dir, "hostile-subsection.pdf", hostile_classic())
    write(out_dir, "deep-nesting.pdf", deep_nesting())
    write(out_dir, "far-startxref.pdf", far_startxref())
    write(out_dir, "rebuild.pdf", rebuild_cases())

    # An xref-stream file whose startxref is wrong: the rebuild must find the stream's trailer and the
    # objects of the object stream.
    data = xref_stream_file()
    start = data.rfind(b"startxref")
    write(out_dir, "xref-stream-wrong-startxref.pdf", data[:start] + b"startxref\n77\n%%EOF\n")

    base = qpdf_base()
    write(out_dir, "base.pdf", base)
    damaged_copies(out_dir, "base", base)
    base_path = os.path.join(out_dir, "base.pdf")
    for name, args in [("objstm", ["--object-streams=generate"]), ("qdf", ["--qdf"]),
                       ("linearized", ["--linearize"]), ("linearized-objstm", ["--linearize", "--object-streams=generate"])]:
        path = os.path.join(out_dir, "qpdf-%s.pdf" % name)
        qpdf(args + [base_path, path])
        with open(path[:-4] + ".xref", "wb") as f:
            f.write(show_xref(path))
    with open(os.path.join(out_dir, "base.xref"), "wb") as f:
        f.write(show_xref(base_path))

    # An encrypted file with object streams and a wrong startxref: the object streams can only be
    # indexed once the key is known (user password "user").
    encrypted = os.path.join(out_dir, "encrypted-objstm.pdf")
    qpdf(["--object-streams=generate", "--encrypt", "user", "owner", "128", "--use-aes=y", "--", base_path, encrypted])
    with open(encrypted, "rb") as f:
        data = f.read()
    os.remove(encrypted)
    start = data.rfind(b"startxref")
    write(out_dir, "encrypted-objstm-wrong-startxref.pdf", data[:start] + b"startxref\n99\n%%EOF\n")


if __name__ == "__main__":
    main()
