#!/usr/bin/env python3
"""Writes the font fixtures beside this script from fonts that scripts/setup installs."""
import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tools"))
from pdfgen import build, stream_body  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def pages_pdf(fonts, content):
    """One page of 100 x 40 points per font dictionary, each drawing the content with its font /F; the
    objects of font i start at 10 + 10 i (the font dictionary first, then what it refers to)."""
    count = len(fonts)
    kids = b" ".join(b"%d 0 R" % (4 + i) for i in range(count))
    objects = [(1, 0, b"<< /Type /Catalog /Pages 2 0 R >>"),
               (2, 0, b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % count),
               (3, 0, stream_body(b"<< /Length ? >>", content))]
    for i, font in enumerate(fonts):
        first = 10 + 10 * i
        objects.append((4 + i, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 40] /Contents 3 0 R "
                                  b"/Resources << /Font << /F %d 0 R >> >> >>" % first))
        for k, body in enumerate(font(first)):
            objects.append((first + k, 0, body))
    return build(sorted(objects), b"<< /Root 1 0 R >>")


def cut_program(path, keep):
    """The Flate stream of a font file, cut after `keep` compressed bytes."""
    with open(path, "rb") as f:
        return zlib.compress(f.read(), 9)[:keep]


def embedded(subtype, key, program, extra=b""):
    def font(first):
        return [b"<< /Type /Font /Subtype /" + subtype + b" /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                b"/FontDescriptor %d 0 R >>" % (first + 1),
                b"<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-166 -225 1000 931] "
                b"/ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 /" + key +
                b" %d 0 R >>" % (first + 2),
                stream_body(b"<< /Length ? /Filter /FlateDecode" + extra + b" >>", program)]
    return font


def plain(first):
    return [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]


# Embedded programs whose Flate streams end early, and then the same font without a program: each is
# drawn with the display font of its name, as the last one is.
write("cut-programs.pdf", pages_pdf(
    [embedded(b"TrueType", b"FontFile2", cut_program("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 1500)),
     embedded(b"Type1", b"FontFile", cut_program("/usr/share/fonts/type1/urw-base35/C059-Roman.t1", 3000),
              b" /Length1 20000 /Length2 40000 /Length3 0"),
     plain],
    b"BT /F 20 Tf 5 12 Td (Hamburg) Tj ET"))


def cid_font(collection, cmap, serif):
    """A Type0 font of an Adobe collection without a program, the Ryumin or Gothic of a Japanese
    document."""
    registry, ordering = collection.split(b"-")
    name = b"Ryumin-Light" if serif else b"GothicBBB-Medium"

    def font(first):
        return [b"<< /Type /Font /Subtype /Type0 /BaseFont /" + name + b"-" + cmap + b" /Encoding /" + cmap +
                b" /DescendantFonts [%d 0 R] >>" % (first + 1),
                b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + name + b" /CIDSystemInfo << /Registry (" +
                registry + b") /Ordering (" + ordering + b") /Supplement 2 >> /FontDescriptor %d 0 R "
                b"/DW 1000 /W [1 95 500] >>" % (first + 2),
                b"<< /Type /FontDescriptor /FontName /" + name + b" /Flags %d /FontBBox [-170 -331 1024 903] "
                b"/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>" % (6 if serif else 4)]
    return font


# CID fonts of the Adobe collections without a program or a CID font in the settings: the text (the CIDs
# of "ABC" in the proportional Latin set of every collection, then one more CID) is drawn with an
# installed font for the collection's language.
write("collection-substitutes.pdf", pages_pdf(
    [cid_font(b"Adobe-Japan1", b"Identity-H", True),
     cid_font(b"Adobe-Japan1", b"Identity-H", False),
     cid_font(b"Adobe-GB1", b"Identity-H", False),
     cid_font(b"Adobe-Test", b"Identity-H", False)],
    b"BT /F 16 Tf 5 12 Td <0022002300240000> Tj ET"))
