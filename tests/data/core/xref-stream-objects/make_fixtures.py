#!/usr/bin/env python3
"""Writes the fixtures of this folder: files whose cross-reference stream is missing from, or listed as
free in, its own table, and a file whose newest cross-reference stream has the number of an object
stream an older section lists.

    python3 make_fixtures.py        # from this folder
"""
import os
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools"))
import pdfgen  # noqa: E402

PAGES = [
    (1, 0, b"<< /Type /Catalog /Pages 2 0 R >>"),
    (2, 0, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
    (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"),
]


def rows_data(rows, widths):
    return b"".join(b"".join(v.to_bytes(w, "big") for v, w in zip(row, widths)) for row in rows)


def xref_stream(number, dictionary, rows, widths=(1, 2, 1)):
    """The body of a compressed cross-reference stream object."""
    data = zlib.compress(rows_data(rows, widths))
    w = b"/W [%d %d %d]" % widths
    return b"%d 0 obj\n" % number + pdfgen.stream_body(
        b"<< /Type /XRef " + w + b" " + dictionary + b" /Filter /FlateDecode /Length ? >>", data) + b"\nendobj\n"


def objects_only(objects):
    """The header and objects as pdfgen writes them, with their offsets; the table is added here."""
    data = pdfgen.build(objects, b"<< >>", header=b"%PDF-1.5", with_xref=False)
    data = data[:data.rindex(b"trailer\n")]
    offsets = {}
    for num, gen, _ in objects:
        offsets[num] = data.index(b"\n%d %d obj\n" % (num, gen)) + 1
    return data, offsets


def unlisted(self_free):
    """Object 4 is the cross-reference stream: listed as free (self_free) or left out of Index."""
    data, offsets = objects_only(PAGES)
    rows = [(0, 0, 255)] + [(1, offsets[n], 0) for n in (1, 2, 3)]
    if self_free:
        rows.append((0, 0, 0))
        index = b"/Index [0 5]"
    else:
        index = b"/Index [0 4]"
    at = len(data)
    data += xref_stream(4, b"/Size 5 " + index + b" /Root 1 0 R", rows)
    return data + b"startxref\n%d\n%%%%EOF\n" % at


def number_reused():
    """A classic file whose object stream 5 holds the Info dictionary 6, updated by a cross-reference
    stream that is also numbered 5 (and lists only object 7)."""
    info = b"<< /Producer (objstm) >>"
    header = b"6 0 "
    objstm = pdfgen.stream_body(b"<< /Type /ObjStm /N 1 /First %d /Length ? >>" % len(header), header + info)
    base = pdfgen.build(PAGES + [(5, 0, objstm)], b"<< /Root 1 0 R >>", header=b"%PDF-1.5")
    # The classic table cannot say that 6 is inside 5; a second, older-looking stream section named by the
    # update's Prev does.
    prev_at = int(base[base.rindex(b"startxref\n") + 10:].split(b"\n")[0])
    out = bytearray(base)
    seven_at = len(out)
    out += b"7 0 obj\n(added)\nendobj\n"
    objstm_section = len(out)
    out += xref_stream(8, b"/Size 9 /Index [6 1 8 1] /Prev %d /Root 1 0 R" % prev_at,
                       [(2, 5, 0), (1, objstm_section, 0)])
    update = len(out)
    out += xref_stream(5, b"/Size 9 /Index [7 1] /Prev %d /Root 1 0 R /Info 6 0 R" % objstm_section,
                       [(1, seven_at, 0)])
    out += b"startxref\n%d\n%%%%EOF\n" % update
    return bytes(out)


def main():
    for name, data in [("xref-stream-listed-free.pdf", unlisted(True)),
                       ("xref-stream-left-out.pdf", unlisted(False)),
                       ("xref-stream-number-reused.pdf", number_reused())]:
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
