#!/usr/bin/env python3
"""Writes the page-fault fixtures (small PDFs of 100 x 50 points) beside this script.

Each shows one fault found by comparing first pages with an independent renderer."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tools"))
from pdfgen import build, stream_body  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def page_pdf(content, resources=b"<< >>", extra=(), box=b"0 0 100 50", catalog=b""):
    """One page; extra objects are numbered from 5."""
    objects = [
        (1, 0, b"<< /Type /Catalog /Pages 2 0 R " + catalog + b">>"),
        (2, 0, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [" + box + b"] /Resources " + resources +
         b" /Contents 4 0 R >>"),
        (4, 0, stream_body(b"<< /Length ? >>", content)),
    ]
    for i, body in enumerate(extra):
        objects.append((5 + i, 0, body))
    return build(objects, b"<< /Root 1 0 R >>")


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# 16-bit images on a red page: the top half an RGB image of white and (0x8000, 0, 0xFFFF); the bottom
# half a gray image of 0 and 0x4000 whose colour key [0 300] hides only the first sample.
write("image-16bit.pdf", page_pdf(
    b"1 0 0 rg 0 0 100 50 re f\n"
    b"q 100 0 0 25 0 25 cm /A Do Q\n"
    b"q 100 0 0 25 0 0 cm /B Do Q\n",
    b"<< /XObject << /A 5 0 R /B 6 0 R >> >>",
    [stream_body(b"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                 b"/BitsPerComponent 16 /Length ? >>",
                 bytes.fromhex("ffffffffffff" "80000000ffff")),
     stream_body(b"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                 b"/BitsPerComponent 16 /Mask [0 300] /Length ? >>",
                 bytes.fromhex("0000" "4000"))]))
