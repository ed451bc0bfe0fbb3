#!/usr/bin/env python3
"""Writes the rendering-agreement fixtures (small PDFs of 100 x 50 points) beside this script.

Each shows one fault found by comparing corpus pages with an independent renderer."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tools"))
from pdfgen import one_page, stream_body  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def page_pdf(content, resources=b"<< >>", extra=(), box=b"0 0 100 50"):
    """One page; extra objects are numbered from 5."""
    return one_page(content, resources=resources, extra=extra, box=box)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# Text filled with a coloured tiling pattern (solid green tiles): two strings, the second where the
# first one ended, then a red stroke-and-fill string whose fill is the pattern too.
FONT = b"/F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
write("pattern-text.pdf", page_pdf(
    b"/Pattern cs /P scn 1 0 0 RG 2 w\n"
    b"BT /F 40 Tf 5 10 Td (H) Tj (H) Tj 2 Tr (H) Tj ET\n",
    b"<< /Font << " + FONT + b" >> /Pattern << /P 5 0 R >> >>",
    [stream_body(b"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                 b"/Resources << >> /Length ? >>",
                 b"0 1 0 rg 0 0 10 10 re f")]))
