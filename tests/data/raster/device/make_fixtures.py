#!/usr/bin/env python3
"""Writes the raster device fixtures (small PDFs of 100 x 100 points) beside this script."""
import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tools"))
from pdfgen import build, one_page, stream_body  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def page_pdf(content, resources=b"<< >>", extra=()):
    """One page; extra objects are numbered from 5."""
    return one_page(content, resources=resources, extra=extra, box=b"0 0 100 100")


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# Fills, an even-odd fill, a clip and a stroke.
write("fills.pdf", page_pdf(
    b"1 0 0 rg 0 50 50 50 re f\n"
    b"0 0 1 rg 50 50 50 50 re 60 60 30 30 re f*\n"
    b"q 0 0 50 50 re W n 0 1 0 rg 0 0 100 100 re f Q\n"
    b"0 g 10 w 55 25 m 95 25 l S\n"))

# Blend modes over a backdrop of (1, 0.5, 0): Multiply, Screen, Difference, Luminosity.
blend = b"1 0.5 0 rg 0 0 100 100 re f\n"
for i, name in enumerate([b"M", b"S", b"D", b"L"]):
    blend += b"q /" + name + b" gs 0.5 1 1 rg %d 0 25 100 re f Q\n" % (25 * i)
write("blend.pdf", page_pdf(
    blend,
    b"<< /ExtGState << /M << /BM /Multiply >> /S << /BM /Screen >> /D << /BM /Difference >> "
    b"/L << /BM /Luminosity >> >> >>"))

# A transparency group at half opacity: two overlapping opaque squares inside, composited as one.
write("group.pdf", page_pdf(
    b"q /H gs /G Do Q\n",
    b"<< /ExtGState << /H << /ca 0.5 >> >> /XObject << /G 5 0 R >> >>",
    [stream_body(b"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                 b"/Group << /S /Transparency /I true >> /Length ? >>",
                 b"0 0 1 rg 10 10 60 60 re f 30 30 60 60 re f")]))

# A luminosity soft mask: a white left half, gray top right; a red fill through it.
write("smask.pdf", page_pdf(
    b"q /SM gs 1 0 0 rg 0 0 100 100 re f Q\n",
    b"<< /ExtGState << /SM << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
    [stream_body(b"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                 b"/Group << /S /Transparency /CS /DeviceGray >> /Length ? >>",
                 b"1 g 0 0 50 100 re f 0.5 g 50 50 50 50 re f")]))

# An image XObject with a soft mask (left column opaque, right clear) and an inline 2 x 2 image.
pixels = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0])
write("image.pdf", page_pdf(
    b"q 50 0 0 50 0 50 cm /Im Do Q\n"
    b"q 50 0 0 50 50 0 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID\n" + pixels + b"\nEI Q\n",
    b"<< /XObject << /Im 5 0 R >> >>",
    [stream_body(b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                 b"/BitsPerComponent 8 /SMask 6 0 R /Filter /FlateDecode /Length ? >>", zlib.compress(pixels)),
     stream_body(b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                 b"/BitsPerComponent 8 /Length ? >>", bytes([255, 0, 255, 0]))]))

# A Type 3 font whose glyph A is a d1 square (colour operators in it are ignored) and B a d0 coloured bar.
write("type3.pdf", page_pdf(
    b"0 0 1 rg BT /T3 1 Tf 10 0 0 10 10 10 Tm (AAB) Tj ET\n"
    b"BT /T3 1 Tf 20 0 0 20 10 60 Tm (A) Tj ET\n",
    b"<< /Font << /T3 5 0 R >> >>",
    [b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
     b"/CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding /Differences [65 /a /b] >> "
     b"/FirstChar 65 /LastChar 66 /Widths [1500 1000] /Resources << >> >>",
     stream_body(b"<< /Length ? >>", b"1000 0 0 0 1000 1000 d1 1 0 0 rg 0 0 1000 1000 re f"),
     stream_body(b"<< /Length ? >>", b"1000 0 d0 0 1 0 rg 0 0 500 1000 re f")]))

# Standard-font text in fill, stroke and clip modes.
write("text.pdf", page_pdf(
    b"BT /F 24 Tf 5 70 Td (Hello) Tj ET\n"
    b"BT /F 24 Tf 1 Tr 5 40 Td (Hello) Tj ET\n"
    b"BT /F 36 Tf 7 Tr 5 5 Td (HI) Tj ET 0 1 0 rg 0 0 100 40 re f\n",
    b"<< /Font << /F 5 0 R >> >>",
    [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]))

# Type 3 glyphs that cannot be cached: a FontBBox far too large for a cache, and a d1 box outside the
# FontBBox. Both are still drawn, in the text's colour.
write("type3-boxes.pdf", page_pdf(
    b"0 0 1 rg BT /Big 1 Tf 10 0 0 10 10 10 Tm (AA) Tj ET\n"
    b"BT /Small 1 Tf 10 0 0 10 10 60 Tm (AA) Tj ET\n",
    b"<< /Font << /Big 5 0 R /Small 6 0 R >> >>",
    [b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100000000 100000000] /FontMatrix [0.001 0 0 0.001 0 0] "
     b"/CharProcs << /a 7 0 R >> /Encoding << /Type /Encoding /Differences [65 /a] >> "
     b"/FirstChar 65 /LastChar 65 /Widths [1500] /Resources << >> >>",
     b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.001 0 0 0.001 0 0] "
     b"/CharProcs << /a 7 0 R >> /Encoding << /Type /Encoding /Differences [65 /a] >> "
     b"/FirstChar 65 /LastChar 65 /Widths [1500] /Resources << >> >>",
     stream_body(b"<< /Length ? >>", b"1000 0 0 0 1000 1000 d1 1 0 0 rg 0 0 1000 1000 re f")]))

# A missing font is drawn with a standard font; a narrower "m" than the substitute's scales the glyphs.
def substitute_font(name, width, descriptor):
    # Two widths, so the font does not count as fixed pitch.
    return (b"<< /Type /Font /Subtype /Type1 /BaseFont /" + name + b" /FirstChar 108 /LastChar 109 "
            b"/Widths [278 %d] /Encoding /WinAnsiEncoding /FontDescriptor %d 0 R >>" % (width, descriptor))


def descriptor(name, flags):
    return (b"<< /Type /FontDescriptor /FontName /" + name + b" /Flags %d /FontBBox [0 -200 1000 900] "
            b"/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>" % flags)


write("substitute.pdf", page_pdf(
    b"BT /H 40 Tf 5 70 Td (m) Tj ET\n"
    b"BT /N 40 Tf 5 40 Td (m) Tj ET\n"
    b"BT /W 40 Tf 5 10 Td (m) Tj ET\n",
    b"<< /Font << /H 5 0 R /N 6 0 R /W 7 0 R >> >>",
    [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
     substitute_font(b"NoSuchNarrowFont", 500, 8),
     substitute_font(b"NoSuchWideFont", 800, 9),
     descriptor(b"NoSuchNarrowFont", 32),
     descriptor(b"NoSuchWideFont", 32)]))

# A page far beyond the bitmap cap at any resolution, and a normal second page.
objects = [
    (1, 0, b"<< /Type /Catalog /Pages 2 0 R >>"),
    (2, 0, b"<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"),
    (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] /UserUnit 1 /Contents 4 0 R >>"),
    (4, 0, stream_body(b"<< /Length ? >>", b"0 0 1 rg 0 0 14400 14400 re f")),
    (5, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>"),
]
write("huge-page.pdf", build(objects, b"<< /Root 1 0 R >>"))

# One Type 3 font at nine sizes: nine glyph caches wanted, eight kept.
sizes = b"".join(b"BT /T3 1 Tf %d 0 0 %d %d 50 Tm (A) Tj ET\n" % (s, s, 2 + 10 * i) for i, s in enumerate(range(2, 11)))
write("type3-sizes.pdf", page_pdf(
    b"0 0 1 rg\n" + sizes,
    b"<< /Font << /T3 5 0 R >> >>",
    [b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
     b"/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [65 /a] >> "
     b"/FirstChar 65 /LastChar 65 /Widths [1000] /Resources << >> >>",
     stream_body(b"<< /Length ? >>", b"1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f")]))

# One Type 3 font of 40 codes whose glyph box (33 x 33 pixels at 72 dpi) is too large for more than one
# set of the smallest cache; each code drawn twice.
codes = range(65, 105)
procs = b" ".join(b"/g%d %d 0 R" % (c, 6 + i) for i, c in enumerate(codes))
text = b"".join(b"BT /T3 30 Tf 10 50 Td <%02x> Tj ET\n" % c for c in codes)
write("type3-many.pdf", page_pdf(
    b"0 0 1 rg\n" + text + text,
    b"<< /Font << /T3 5 0 R >> >>",
    [b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
     b"/CharProcs << " + procs + b" >> /Encoding << /Type /Encoding /Differences [65 " +
     b" ".join(b"/g%d" % c for c in codes) + b"] >> /FirstChar 65 /LastChar 104 /Widths [" +
     b" 1000" * len(codes) + b"] /Resources << >> >>"] +
    [stream_body(b"<< /Length ? >>", b"1000 0 0 0 1000 1000 d1 0 0 %d 1000 re f" % (25 * (i + 1)))
     for i, _ in enumerate(codes)]))

# A red image whose soft mask keeps its left half, drawn three times at one device size (at other
# fractions, mirrored) and once at another.
write("smask-reuse.pdf", page_pdf(
    b"q 20 0 0 10 10.3 70.6 cm /Im Do Q\n"
    b"q 20 0 0 10 50.8 70.2 cm /Im Do Q\n"
    b"q -20 0 0 10 90.4 40.3 cm /Im Do Q\n"
    b"q 30 0 0 10 10 10 cm /Im Do Q\n",
    b"<< /XObject << /Im 5 0 R >> >>",
    [stream_body(b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                 b"/BitsPerComponent 8 /SMask 6 0 R /Length ? >>", bytes([255, 0, 0] * 4)),
     stream_body(b"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                 b"/BitsPerComponent 8 /Length ? >>", bytes([255, 0]))]))
