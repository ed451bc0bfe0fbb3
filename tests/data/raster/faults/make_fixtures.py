#!/usr/bin/env python3
"""Writes the page-fault fixtures (small PDFs of 100 x 50 points) beside this script.

Each shows one fault found by comparing first pages with an independent renderer."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tools"))
from pdfgen import one_page, stream_body  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def page_pdf(content, resources=b"<< >>", extra=(), box=b"0 0 100 50", catalog=b""):
    """One page; extra objects are numbered from 5."""
    return one_page(content, resources=resources, extra=extra, box=box, catalog=catalog)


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


# Optional content: group 5 is on, group 6 off (given both ways). Squares of 10 points along the top:
# marked content on / off (an on sequence nested in it), forms whose membership dictionaries say
# AnyOn [off], AllOff [off], VE Or(Not on, off), VE And(on, Not off), an image of the off group, and a
# green square after an inline image inside hidden content. Along the bottom, hidden text "HH" moves
# the position on for a visible "H".
def oc_form(oc, colour, x):
    return stream_body(b"<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /OC " + oc + b" /Length ? >>",
                       colour + b" rg %d 40 10 10 re f" % x)


OC_CONTENT = (
    b"q 1 0 0 rg /OC /On BDC 0 40 10 10 re f EMC Q\n"
    b"q 0 0 1 rg /OC /Off BDC 10 40 10 10 re f /OC /On BDC 1 0 0 rg 10 40 10 10 re f EMC EMC Q\n"
    b"/Fa Do /Fb Do /Fc Do /Fd Do\n"
    b"/OC /Off BDC q 10 0 0 10 60 40 cm /Im Do Q EMC\n"
    b"q 10 0 0 10 60 40 cm /OC /Im2 BDC\n"
    b"BI /W 1 /H 1 /CS /G /BPC 8 ID \x00 EI\n"
    b"EMC Q\n"
    b"q 0 1 0 rg 70 40 10 10 re f Q\n"
    b"BT /F 20 Tf 0 5 Td /OC /Off BDC (HH) Tj EMC (H) Tj ET\n")
OC_RESOURCES = (b"<< /Properties << /On 5 0 R /Off 6 0 R /Im2 << /Type /OCMD /OCGs [6 0 R] >> >> "
                b"/XObject << /Fa 7 0 R /Fb 8 0 R /Fc 9 0 R /Fd 10 0 R /Im 11 0 R >> /Font << " +
                b"/F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>")
OC_OBJECTS = [
    b"<< /Type /OCG /Name (On) >>",
    b"<< /Type /OCG /Name (Off) >>",
    oc_form(b"<< /Type /OCMD /OCGs [6 0 R] /P /AnyOn >>", b"0 0 1", 20),
    oc_form(b"<< /Type /OCMD /OCGs 6 0 R /P /AllOff >>", b"0 1 0", 30),
    oc_form(b"<< /Type /OCMD /OCGs [5 0 R] /VE [/Or [/Not 5 0 R] 6 0 R] >>", b"0 0 1", 40),
    oc_form(b"<< /Type /OCMD /VE [/And 5 0 R [/Not 6 0 R]] >>", b"0 1 0", 50),
    stream_body(b"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                b"/BitsPerComponent 8 /OC 6 0 R /Length ? >>", b"\x00"),
]
for name, config in (("oc-default.pdf", b"/D << /OFF [6 0 R] >>"),
                     ("oc-base-off.pdf", b"/D << /BaseState /OFF /ON [5 0 R] >>")):
    write(name, page_pdf(OC_CONTENT, OC_RESOURCES, OC_OBJECTS,
                         catalog=b"/OCProperties << /OCGs [5 0 R 6 0 R] " + config + b" >> "))


# Text filled with a tiling pattern whose cell is itself text: a black "M" of 14 points per 10-point
# cell, inside three letters "H" of 40 points from x = 5.
write("pattern-text-cell.pdf", page_pdf(
    b"/Pattern cs /P scn BT /F 40 Tf 5 10 Td (HHH) Tj ET\n",
    b"<< /Font << /F 6 0 R >> /Pattern << /P 5 0 R >> >>",
    [stream_body(b"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                 b"/Resources << /Font << /F 6 0 R >> >> /Length ? >>",
                 b"BT /F 14 Tf 0 g -1 0 Td (M) Tj ET"),
     b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]))


# A blend mode inside a non-isolated group blends with the page below the group: a red Multiply fill
# in such a group over a page whose left half is black keeps the black and is red on the white half.
write("group-blend.pdf", page_pdf(
    b"0 g 0 0 50 50 re f /G Do\n",
    b"<< /XObject << /G 5 0 R >> >>",
    [stream_body(b"<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Group << /S /Transparency /I false >> "
                 b"/Resources << /ExtGState << /M << /BM /Multiply >> >> >> /Length ? >>",
                 b"/M gs 1 0 0 rg 0 0 100 50 re f")]))


# Shapes whose edges lie on whole points (pixel borders at 72 dpi), each 20 x 30 points from y = 10: blue
# painted under a clip rectangle, an axial shading under one, a plain blue fill, and an image larger
# than its clip. Each covers exactly its pixels; the row and column beyond stay white.
write("pixel-borders.pdf", page_pdf(
    b"q 10 10 20 30 re W n 0 0 1 rg 0 0 130 50 re f Q\n"
    b"q 40 10 20 30 re W n /S sh Q\n"
    b"0 0 1 rg 70 10 20 30 re f\n"
    b"q 100 10 20 30 re W n 40 0 0 50 90 0 cm /I Do Q\n",
    b"<< /Shading << /S 5 0 R >> /XObject << /I 6 0 R >> >>",
    [b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [40 0 60 0] /Extend [true true] /Function "
     b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 0.5] /N 1 >> >>",
     stream_body(b"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                 b"/BitsPerComponent 8 /Length ? >>", b"\x00\x00\xff")],
    box=b"0 0 130 50"))
