#!/usr/bin/env python3
"""Writes the shading and tiling fixtures (small PDFs) beside this script.

Each page shows one fault of the piecewise shading fills or the tile-by-tile pattern run."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tools"))
from pdfgen import build, one_page, stream_body  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RAMP = b"<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def shading_page(shading, content=b"/S sh", extra_resources=b""):
    return one_page(content, b"<< /Shading << /S 5 0 R >> " + extra_resources + b">>", [shading])


# An axial ramp from red to blue, nearly along x, extended both ways, painted by sh under a clip of 10 .. 90:
# both left corners of the clip lie before the start (red), both right corners after the end (blue).
write("axial-extend.pdf", shading_page(
    b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [30 40 70 46] /Extend [true true] /Function " + RAMP + b" >>",
    b"10 10 80 80 re W n /S sh"))

# A cone: the start circle has radius 0 and lies outside the end circle, both ends extended. Only the
# cone's shadow is painted; the page outside it stays white.
write("radial-cone.pdf", shading_page(
    b"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [15 50 0 60 50 20] /Extend [true true] /Function " +
    RAMP + b" >>"))

# Two identical circles, both ends extended: the disc alone is painted (in the end colour).
write("radial-same.pdf", shading_page(
    b"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 20 50 50 20] /Extend [true true] /Function " +
    RAMP + b" >>"))

# A gray ramp across the page under a fill alpha of 0.4, over black: every pixel composites once, so the
# left edge (white) comes out at 0.4 * 255 = 102 with no alternating columns.
write("axial-alpha.pdf", shading_page(
    b"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function "
    b"<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>",
    b"0 g 0 0 100 100 re f /G gs /S sh",
    b"/ExtGState << /G << /ca 0.4 >> >> "))

# Gouraud triangles (free-form, flag 0 each): a red-green-blue triangle and two triangles sharing an edge,
# all under a fill alpha of 0.5 over black: the shared edge is painted once.
def vertex(x, y, r, g, b):
    return struct.pack(">BBBBBB", 0, x, y, r, g, b)


TRIANGLES = (vertex(5, 5, 255, 0, 0) + vertex(45, 5, 0, 255, 0) + vertex(25, 45, 0, 0, 255) +
             vertex(55, 5, 255, 255, 255) + vertex(95, 5, 255, 255, 255) + vertex(55, 95, 255, 255, 255) +
             vertex(95, 5, 255, 255, 255) + vertex(95, 95, 255, 255, 255) + vertex(55, 95, 255, 255, 255))
write("gouraud.pdf", one_page(
    b"0 g 0 0 100 100 re f /G gs /S sh",
    b"<< /Shading << /S 5 0 R >> /ExtGState << /G << /ca 0.5 >> >> >>",
    [stream_body(b"<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                 b"/BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1] /Length ? >>", TRIANGLES)]))

# A Coons patch over most of the page with curved sides, corner colours red, green, blue, white.
def coons_patch():
    pts = [(10, 10), (10, 40), (20, 70), (10, 90), (40, 80), (70, 95), (90, 90), (80, 60), (95, 30),
           (90, 10), (60, 20), (30, 5)]
    data = struct.pack(">B", 0)
    for x, y in pts:
        data += struct.pack(">BB", x, y)
    for c in ((255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)):
        data += struct.pack(">BBB", *c)
    return data


# Under a fill alpha of 0.5 over black, so that a pixel painted twice shows.
write("coons.pdf", one_page(
    b"0 g 0 0 100 100 re f /G gs /S sh", b"<< /Shading << /S 5 0 R >> /ExtGState << /G << /ca 0.5 >> >> >>",
    [stream_body(b"<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                 b"/BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1] /Length ? >>", coons_patch())]))

# An A4 page of 1 point dots: a pattern cell of 1 x 1 point with a black square of 0.5 point, 500,000 tiles.
def dots_page(cell, box):
    return one_page(
        b"/Pattern cs /P scn 0 0 %s re f" % box, b"<< /Pattern << /P 5 0 R >> >>",
        [stream_body(b"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 %g %g] /XStep %g /YStep %g "
                     b"/Resources << >> /Length ? >>" % (cell, cell, cell, cell),
                     b"0 g 0 0 %g %g re f" % (cell / 2, cell / 2))],
        box=b"0 0 " + box)


write("tiling-dots-a4.pdf", dots_page(1, b"595 842"))


# Patterns repeated from one drawn cell must look as the tile-by-tile run draws them. Quadrants: a circle
# (an anti-aliased clip) filled with red squares on a 10-point lattice; overlapping half-transparent blue
# cells (8-point cells on a 5-point lattice); a Multiply pattern over yellow; a wide line stroked with an
# uncoloured pattern in green.
CELLS = (
    b"q 25 75 m 25 88.8 13.8 100 0 100 c -13.8 100 -25 88.8 -25 75 c -25 61.2 -13.8 50 0 50 c 13.8 50 25 61.2 25 75 c"
    b" 1 0 0 1 25 0 cm /Pattern cs /A scn f Q\n"
    b"q 50 50 50 50 re W n /Pattern cs /B scn 50 50 50 50 re f Q\n"
    b"q 1 1 0 rg 0 0 50 50 re f /M gs /Pattern cs /C scn 2 2 46 46 re f Q\n"
    b"q /PG CS 0 0.6 0 /D SCN 6 w 55 5 m 95 45 l 95 5 l S Q\n")
CELL_RESOURCES = (b"<< /Pattern << /A 5 0 R /B 6 0 R /C 7 0 R /D 8 0 R >> /ExtGState << /M << /BM /Multiply >> >>"
                  b" /ColorSpace << /PG [/Pattern /DeviceRGB] >> >>")


def tile(bbox, step, content, paint_type=1):
    return stream_body(b"<< /PatternType 1 /PaintType %d /TilingType 1 /BBox [%s] /XStep %g /YStep %g "
                       b"/Resources << /ExtGState << /H << /ca 0.5 >> >> >> /Length ? >>" % (paint_type, bbox, step, step),
                       content)


CELL_PATTERNS = [
    tile(b"0 0 10 10", 10, b"1 0 0 rg 1 1 5 5 re f 0 0 1 rg 7 7 2 2 re f"),
    tile(b"0 0 8 8", 5, b"/H gs 0 0 1 rg 0.5 0.5 7 7 re f"),
    tile(b"0 0 6 6", 6, b"0 1 1 rg 0 0 3 6 re f"),
    tile(b"0 0 4 4", 4, b"0 0 2 2 re f", paint_type=2),
]
write("tiling-cells.pdf", one_page(CELLS, CELL_RESOURCES, CELL_PATTERNS))
# The same page turned a quarter: the lattice runs down the device's columns.
write("tiling-cells-turned.pdf", build(
    [(1, 0, b"<< /Type /Catalog /Pages 2 0 R >>"), (2, 0, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
     (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Rotate 90 /Resources " + CELL_RESOURCES +
      b" /Contents 4 0 R >>"), (4, 0, stream_body(b"<< /Length ? >>", CELLS))] +
    [(5 + i, 0, body) for i, body in enumerate(CELL_PATTERNS)], b"<< /Root 1 0 R >>"))

# A hatch on a lattice turned 30 degrees: the copies of the cell fall between whole pixels both ways.
write("tiling-slanted.pdf", one_page(
    b"/Pattern cs /H scn 10 10 80 80 re f", b"<< /Pattern << /H 5 0 R >> >>",
    [stream_body(b"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 3 3] /XStep 3 /YStep 3 "
                 b"/Matrix [0.866 0.5 -0.5 0.866 0 0] /Resources << >> /Length ? >>",
                 b"0 0 0.5 RG 0.8 w 0 1.5 m 3 1.5 l S 1 0 0 rg 1 0.2 1 1 re f")]))

# Steps of a thousandth of a point: ten billion tiles over the page, which no run can paint.
write("tiling-absurd.pdf", one_page(
    b"0 0 1 rg 0 0 50 50 re f /Pattern cs /P scn 0 0 100 100 re f 1 0 0 rg 50 50 50 50 re f",
    b"<< /Pattern << /P 5 0 R >> >>",
    [stream_body(b"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.001 0.001] /XStep 0.001 "
                 b"/YStep 0.001 /Resources << >> /Length ? >>", b"0 g 0 0 0.0005 0.0005 re f")]))
