#!/usr/bin/env python3
"""Writes the graphics-state fixtures (small PDFs of 100 x 50 points) beside this script."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tools"))
from pdfgen import one_page, stream_body  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# Line and font entries of graphics-state dictionaries: "HH" in Helvetica 30 from a Font entry (the
# font is in no Font resource, and no Tf runs), and a blue line from x 50 to 95 at y 25 whose width
# of 10 comes from LW, butt-capped.
write("extgstate.pdf", one_page(
    b"/F gs BT 5 10 Td (HH) Tj ET\n"
    b"q /W gs 0 0 1 RG 50 25 m 95 25 l S Q\n",
    b"<< /ExtGState << /F << /Font [5 0 R 30] >> /W << /LW 10 /LC 0 >> >> >>",
    [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"],
    box=b"0 0 100 50"))

# A Type 3 glyph of 40 points at (5, 5) filled with a tiling pattern whose 500-unit cell is red on the
# left half and blue on the right: in glyph space the stripes are 10 points wide from x = 5.
write("type3-pattern.pdf", one_page(
    b"BT /T3 40 Tf 5 5 Td (A) Tj ET\n",
    b"<< /Font << /T3 5 0 R >> >>",
    [b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
     b"/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [65 /a] >> "
     b"/FirstChar 65 /LastChar 65 /Widths [1000] /Resources << /Pattern << /P 7 0 R >> >> >>",
     stream_body(b"<< /Length ? >>", b"1000 0 d0 /Pattern cs /P scn 0 0 1000 1000 re f"),
     stream_body(b"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 500 500] /XStep 500 "
                 b"/YStep 500 /Resources << >> /Length ? >>",
                 b"1 0 0 rg 0 0 250 500 re f 0 0 1 rg 250 0 250 500 re f")],
    box=b"0 0 100 50"))
