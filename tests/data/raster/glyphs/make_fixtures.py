#!/usr/bin/env python3
"""Writes the glyph rendering fixtures beside this script: bare CFF programs built byte by byte, and
small PDFs (100 x 100 points) that use them or Type 3 fonts."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tools"))
from pdfgen import one_page, stream_body  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def dict_int(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    return dict_offset(v)


def dict_offset(v):
    """The five-byte form, so that offsets are known before the layout."""
    return bytes([29]) + struct.pack(">i", v)


def cs_int(v):
    """A charstring operand (16-bit range)."""
    if -107 <= v <= 107:
        return bytes([v + 139])
    return bytes([28]) + struct.pack(">h", v)


def index(entries):
    if not entries:
        return b"\0\0"
    offsets, at = [], 1
    for e in entries:
        offsets.append(at)
        at += len(e)
    offsets.append(at)
    return struct.pack(">HB", len(entries), 4) + b"".join(struct.pack(">I", o) for o in offsets) + b"".join(entries)


def charstring(ops):
    """ops: list of (operands, operator byte)."""
    return b"".join(b"".join(cs_int(v) for v in args) + bytes([op]) for args, op in ops)


RMOVETO, RLINETO, HLINETO, ENDCHAR = 21, 5, 6, 14


def box(x0, y0, x1, y1):
    return charstring([([x0, y0], RMOVETO), ([x1 - x0, y1 - y0, x0 - x1], HLINETO), ([], ENDCHAR)])


def cff(glyphs, bbox, font_matrix=None):
    """A bare CFF font: .notdef (empty) and the glyphs, given as (standard string id, charstring)."""
    header = bytes([1, 0, 4, 1])
    name = index([b"GlyphTest"])
    private = dict_int(0) + bytes([20])  # defaultWidthX 0
    charstrings = index([charstring([([], ENDCHAR)])] + [c for _, c in glyphs])
    charset = b"\0" + b"".join(struct.pack(">H", sid) for sid, _ in glyphs)

    def top(charset_at, charstrings_at, private_at):
        d = b"".join(dict_int(v) for v in bbox) + bytes([5])
        if font_matrix:
            d += b"".join(bytes([30]) + real(v) for v in font_matrix) + bytes([12, 7])
        d += dict_offset(charset_at) + bytes([15]) + dict_offset(charstrings_at) + bytes([17])
        d += dict_offset(len(private)) + dict_offset(private_at) + bytes([18])
        return d

    fixed = len(header) + len(name) + len(index([top(0, 0, 0)])) + 2 + 2
    charset_at = fixed
    charstrings_at = charset_at + len(charset)
    private_at = charstrings_at + len(charstrings)
    out = header + name + index([top(charset_at, charstrings_at, private_at)]) + b"\0\0" + b"\0\0"
    assert len(out) == fixed
    return out + charset + charstrings + private


def real(v):
    """A DICT real number (nibbles, ended by 0xf)."""
    text = repr(float(v)).replace("e-", "c").replace("e", "b").replace("e+", "b")
    nibbles = [{".": 0xA, "-": 0xE, "b": 0xB, "c": 0xC}.get(ch, None) for ch in text]
    nibbles = [int(ch) if n is None else n for ch, n in zip(text, nibbles)] + [0xF]
    if len(nibbles) % 2:
        nibbles.append(0xF)
    return bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(nibbles), 2))


SID_A, SID_B = 34, 35

# "A" fills the em square exactly (0 0 1000 1000): its ink measures the em and the origin.
box_cff = cff([(SID_A, box(0, 0, 1000, 1000))], [0, 0, 1000, 1000])
write("box.cff", box_cff)

# A hostile program: FontMatrix 1 makes its em one unit, so "A" (1000 units) is a thousand em square and a
# bitmap of it at body text size would take hundreds of megabytes.
huge_em_cff = cff([(SID_A, box(0, 0, 1000, 1000))], [0, 0, 1000, 1000], [1, 0, 0, 1, 0, 0])
write("huge-em.cff", huge_em_cff)


def embedded_font(program, first):
    """The font dictionary of a bare CFF program (object `first`), its descriptor and its stream."""
    return [b"<< /Type /Font /Subtype /Type1 /BaseFont /GlyphTest /FirstChar 65 /LastChar 65 /Widths [1000] "
            b"/Encoding /WinAnsiEncoding /FontDescriptor %d 0 R >>" % (first + 1),
            b"<< /Type /FontDescriptor /FontName /GlyphTest /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
            b"/Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 /FontFile3 %d 0 R >>" % (first + 2),
            stream_body(b"<< /Subtype /Type1C /Length ? >>", program)]


def embedded_page(content, program):
    return one_page(content, resources=b"<< /Font << /F 5 0 R >> >>", extra=embedded_font(program, 5))


# Text far larger than FreeType's em limit: the square from (10, 10) covers the page up and right.
write("huge-text.pdf", embedded_page(b"BT /F 10000 Tf 10 10 Td (A) Tj ET", box_cff))
# The hostile program at body text size; its square from (10, 10) covers the page up and right.
write("huge-em.pdf", embedded_page(b"BT /F 12 Tf 10 10 Td (A) Tj ET", huge_em_cff))


def type3_page(content, procedures, widths, resources=b"<< >>", extra=()):
    """One page with the Type 3 font /T (a 1000-unit em square): procedures are the glyph procedures of
    A, B, ... (objects 6 on), extra objects follow them."""
    names = [bytes([ord("a") + i]) for i in range(len(procedures))]
    procs = b" ".join(b"/%s %d 0 R" % (n, 6 + i) for i, n in enumerate(names))
    font = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
            b"/CharProcs << " + procs + b" >> /Encoding << /Type /Encoding /Differences [65 /" + b" /".join(names) +
            b"] >> /FirstChar 65 /LastChar %d " % (64 + len(names)) +
            b"/Widths [" + b" ".join(b"%d" % w for w in widths) + b"] /Resources " + resources + b" >>")
    return one_page(content, resources=b"<< /Font << /T 5 0 R >> >>",
                    extra=[font] + [stream_body(b"<< /Length ? >>", p) for p in procedures] + list(extra))


SQUARE = b"1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"

# The text render modes that do not simply fill: A is a d1 square, B a d0 half-width bar in its own
# colour, C a d1 stroked bar across the middle of the em.
# Band y 85..95: invisible text (3 Tr) paints nothing.
# Band y 45..80: A and B in clip mode (7 Tr) paint nothing, then green shows only through them.
# Band y 5..40: C in fill-and-clip mode (4 Tr) in blue, then red shows only through the stroked bar.
write("type3-modes.pdf", type3_page(
    b"0 0 1 rg BT /T 10 Tf 3 Tr 5 85 Td (ABC) Tj ET\n"
    b"q BT /T 20 Tf 7 Tr 10 50 Td (AB) Tj ET 0 1 0 rg 0 45 100 35 re f Q\n"
    b"q BT /T 20 Tf 4 Tr 10 10 Td (C) Tj ET 1 0 0 rg 0 5 100 35 re f Q\n",
    [SQUARE, b"1000 0 d0 1 0 1 rg 0 0 500 1000 re f", b"1000 0 0 0 1000 1000 d1 100 w 0 500 m 1000 500 l S"],
    [1500, 1000, 1000]))

# A cached square (d1) of 10 points with its origin at (10.6, 50.4), device (10.6, 49.6): the glyph, drawn
# on a pixel corner in its cache, goes to the nearest corner (11, 50).
write("type3-position.pdf", type3_page(b"0 0 1 rg BT /T 10 Tf 10.6 50.4 Td (A) Tj ET\n", [SQUARE], [1000]))

# A bitmap font (each glyph an image mask, as converters of bitmap fonts write them) in clip mode: A is a
# 2 x 2 checkerboard over the em, an inline mask; B the same mask as an XObject. Each 20-point glyph lets
# green through two of its four quarters (top left and bottom right).
write("type3-bitmap-clip.pdf", type3_page(
    b"q BT /T 20 Tf 7 Tr 10 50 Td (AB) Tj ET 0 1 0 rg 0 0 100 100 re f Q\n",
    [b"1000 0 0 0 1000 1000 d1 1000 0 0 1000 0 0 cm BI /IM true /W 2 /H 2 /BPC 1 ID\n\x7f\xbf\nEI",
     b"1000 0 0 0 1000 1000 d1 1000 0 0 1000 0 0 cm /M Do"],
    [2000, 1000], resources=b"<< /XObject << /M 8 0 R >> >>",
    extra=[stream_body(b"<< /Type /XObject /Subtype /Image /ImageMask true /Width 2 /Height 2 "
                       b"/BitsPerComponent 1 /Length ? >>", b"\x7f\xbf")]))

# Type 3 glyphs whose procedures show text of another font (as some converters write them): A shows the
# square of box.cff over its em. Drawn twice in clip mode, each procedure's own text object must not use up
# the clip: green shows through both squares (x 10..30 and 30..50, y 50..70).
write("type3-text-clip.pdf", type3_page(
    b"q BT /T 20 Tf 7 Tr 10 50 Td (AA) Tj ET 0 1 0 rg 0 0 100 100 re f Q\n",
    [b"1000 0 0 0 1000 1000 d1 BT /F 1000 Tf 0 0 Td (A) Tj ET"],
    [1000], resources=b"<< /Font << /F 7 0 R >> >>", extra=embedded_font(box_cff, 7)))
