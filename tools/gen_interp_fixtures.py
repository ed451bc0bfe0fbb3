#!/usr/bin/env python3
"""Writes the small PDFs whose output-device traces the interpreter tests compare with golden files:
tests/data/graphics/interp/NAME.pdf. With --traces QMTOOL it also (re)writes NAME.trace from
`qmtool trace NAME.pdf all`; review every changed trace before committing it.

usage: gen_interp_fixtures.py [OUT_DIR] [--traces QMTOOL]
"""
import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdfgen  # noqa: E402


def stream(dictionary, data, compress=False):
    if compress:
        data = zlib.compress(data)
        dictionary = dictionary + b" /Filter /FlateDecode"
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def document(page_objects, resources, content, media=b"[0 0 200 200]", extra_page=b""):
    """page_objects: list of (num, body) from 10 on; objects 1-4 are catalog, pages, page, content."""
    objs = [
        (1, 0, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, 0, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox " + media + b" /Resources " + resources +
         b" /Contents 4 0 R" + extra_page + b" >>"),
        (4, 0, stream(b"", content)),
    ]
    for num, body in page_objects:
        objs.append((num, 0, body))
    return pdfgen.build(objs, b"<< /Root 1 0 R >>")


def type3_font(self_reference=False):
    """Object 10: a Type 3 font with glyphs A (square, d1) and B (triangle, d0), space of width 250."""
    proc_a = b"600 0 0 0 500 500 d1 0 0 500 500 re f"
    proc_b = b"600 0 d0 0 0 m 500 0 l 250 500 l f"
    if self_reference:
        proc_b = b"600 0 d0 BT /T3 1 Tf (B) Tj ET"
    widths = b"[250 " + b"0 " * 32 + b"600 600]"
    return [
        (10, b"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 600 600]"
             b" /CharProcs << /space 11 0 R /A 12 0 R /B 13 0 R >> /Encoding << /Type /Encoding"
             b" /Differences [32 /space 65 /A /B] >> /FirstChar 32 /LastChar 66 /Widths " + widths +
             b" /Resources << /Font << /T3 10 0 R >> >> >>"),
        (11, stream(b"", b"250 0 d0")),
        (12, stream(b"", proc_a)),
        (13, stream(b"", proc_b)),
    ]


def operators():
    content = b"""
% graphics state
q 2 w 1 J 2 j 4 M [3 1] 0 d 0.5 i 1 0 0 1 10 10 cm
/GS1 gs
% paths and painting
10 10 m 50 10 l 50 50 30 60 10 50 c 20 20 25 25 v 30 30 40 40 y h S
0 0 20 20 re f 0 0 20 20 re f* 0 0 20 20 re B 0 0 20 20 re B* 0 0 20 20 re b 0 0 20 20 re b*
0 0 m 5 5 l s 0 0 20 20 re F n
% clipping: pending until the path ends
q 5 5 100 100 re W n 0 0 10 10 re f Q
q 5 5 50 50 re W* f Q
q W 0 0 m S n Q
Q
% colour
0.5 g 0.25 G 1 0 0 rg 0 1 0 RG 0 0 0 1 k 1 0 0 0 K
/DeviceRGB cs 0.1 0.2 0.3 sc /CS1 CS 0.5 SC /CS1 cs 0.75 scn
% dispatch rules: dropped operands, wrong kinds, unknown operators, compatibility sections
1 2 3 4 5 6 7 m 8 9 l S
(x) w 1.5 J
BX foo 1 2 bar EX
/Tag BMC /Tag << /MCID 0 >> BDC EMC EMC /P MP /P << >> DP /Perceptual ri
% text
BT /T3 10 Tf 12 TL 1 0 0 1 20 150 Tm
(A B) Tj 1 Tc 2 Tw 50 Tz (AB) Tj 100 Tz 0 Tc 0 Tw 3 Ts [(A) -500 (B) 250] TJ 0 Ts
(A) ' 1 0.5 (B) " 0 -14 TD T* 5 0 Td 2 Tr (A) Tj 0 Tr
ET
BT (A) Tj ET
"""
    objs = type3_font() + [
        (20, b"<< /Type /ExtGState /LW 3 /CA 0.5 /ca 0.25 /BM /Multiply /OP true /SA true >>"),
    ]
    res = (b"<< /Font << /T3 10 0 R >> /ExtGState << /GS1 20 0 R >> /ColorSpace << /CS1 /DeviceGray >> >>")
    return document(objs, res, content)


def images():
    gray = bytes(range(0, 256, 16))  # 4 x 4, 8 bits
    rgb = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255])  # 2 x 2
    mask = bytes([0b10100000, 0b01010000, 0b10100000, 0b01010000])  # 4 x 4, 1 bit
    smask = bytes(range(0, 256, 64))  # 2 x 2
    palette = b"<ff0000 00ff00>"
    content = b"""
q 40 0 0 40 10 10 cm /Gray Do Q
q 40 0 0 40 60 10 cm /RGB Do Q
q 40 0 0 40 110 10 cm /Mask Do Q
q 40 0 0 40 10 60 cm /Keyed Do Q
q 40 0 0 40 60 60 cm /Stenciled Do Q
q 40 0 0 40 110 60 cm /Soft Do Q
q 40 0 0 40 10 110 cm /Indexed Do Q
q 40 0 0 40 60 110 cm /BadDepth Do Q
q 40 0 0 40 110 110 cm
BI /W 4 /H 2 /BPC 1 /IM true /D [1 0] ID \xa5\x5a EI
BI /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 00ff\nff00> EI
BI /W 3 /H 1 /BPC 8 /CS /RGB ID xEIxEIabc EI
Q
0 0 1 1 re f
"""
    objs = [
        (20, stream(b"/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                    gray)),
        (21, stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
                    rgb, compress=True)),
        (22, stream(b"/Type /XObject /Subtype /Image /Width 4 /Height 4 /ImageMask true /Decode [1 0]", mask)),
        (23, stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB"
                    b" /Mask [250 255 0 5 0 5]", rgb)),
        (24, stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB"
                    b" /Mask 22 0 R", rgb)),
        (25, stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB"
                    b" /SMask 26 0 R", rgb)),
        (26, stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                    smask)),
        (27, stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 1 /ColorSpace"
                    b" [/Indexed /DeviceRGB 1 " + palette + b"]", bytes([0x40, 0x80]))),
        (28, stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 5 /ColorSpace /DeviceGray",
                    b"\0\0\0\0")),
    ]
    res = (b"<< /XObject << /Gray 20 0 R /RGB 21 0 R /Mask 22 0 R /Keyed 23 0 R /Stenciled 24 0 R /Soft 25 0 R"
           b" /Indexed 27 0 R /BadDepth 28 0 R >> >>")
    return document(objs, res, content)


def forms():
    content = b"""
/Outer Do
q 0.5 0 0 0.5 0 0 cm /Group Do Q
/Masked gs 0 0 100 100 re f
/Self Do
/Cycle gs
"""
    objs = [
        (20, stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 10 10]"
                    b" /Resources << /XObject << /Inner 21 0 R >> >>", b"0 0 50 50 re S /Inner Do")),
        (21, stream(b"/Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 20 20] /Matrix [2 0 0 2 0 0]",
                    b"1 0 0 rg 0 0 10 10 re f")),
        (22, stream(b"/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Group << /S /Transparency /CS /DeviceRGB"
                    b" /I true >>", b"/GS2 gs 0 0 50 50 re f")),
        (23, b"<< /Type /ExtGState /SMask << /S /Luminosity /BC [1] /G 24 0 R >> >>"),
        (24, stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >>",
                    b"0.5 g 0 0 200 200 re f")),
        (25, b"<< /Type /ExtGState /ca 0.5 /BM /Screen >>"),
        # Draws itself: the file offset identifies the stream however often it is loaded.
        (26, stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0 0 1 1 re f /Self Do")),
        # A soft mask whose group sets the same soft mask again.
        (27, b"<< /Type /ExtGState /SMask << /S /Alpha /G 28 0 R >> >>"),
        (28, stream(b"/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Group << /S /Transparency >>",
                    b"/Cycle gs 0 0 2 2 re f")),
    ]
    res = (b"<< /XObject << /Outer 20 0 R /Group 22 0 R /Self 26 0 R >> /ExtGState << /Masked 23 0 R"
           b" /GS2 25 0 R /Cycle 27 0 R >> >>")
    return document(objs, res, content)


def patterns():
    content = b"""
/Pattern cs /Tile scn 0 0 45 45 re f
/PRGB cs 0 0 1 /Stamp scn 60 0 30 30 re f
/PRGB CS 1 0 0 /Stamp SCN 4 w 100 10 m 140 40 l S
/Pattern cs /Axial scn 0 60 80 40 re f
/Pattern cs /Self scn 100 60 20 20 re f
"""
    objs = [
        (20, stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20"
                    b" /YStep 20 /Resources << >>", b"1 0 0 rg 0 0 10 10 re f")),
        (21, stream(b"/Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 40 40] /XStep 40"
                    b" /YStep 40 /Matrix [1 0 0 1 5 5]", b"0 0 20 20 re f")),
        (22, b"<< /Type /Pattern /PatternType 2 /Matrix [1 0 0 1 0 60] /Shading << /ShadingType 2"
             b" /ColorSpace /DeviceRGB /Coords [0 0 80 0] /Background [0 0 0] /Function << /FunctionType 2"
             b" /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >> >> >>"),
        # Fills with itself.
        (23, stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 30 30] /XStep 30"
                    b" /YStep 30 /Resources << /Pattern << /Self 23 0 R >> >>", b"/Pattern cs /Self scn 0 0 5 5 re f")),
    ]
    res = (b"<< /Pattern << /Tile 20 0 R /Stamp 21 0 R /Axial 22 0 R /Self 23 0 R >> /ColorSpace"
           b" << /PRGB [/Pattern /DeviceRGB] >> >>")
    return document(objs, res, content)


def shadings():
    def coords(*values):
        return bytes(values)

    # Type 4: two triangles, 8-bit flag, coordinates and one component.
    free = coords(0, 10, 10, 0, 0, 60, 10, 1, 0, 35, 60, 2, 1, 60, 60, 2)
    # Type 5: a 2 x 2 lattice.
    lattice = coords(0, 0, 0, 100, 0, 1, 0, 100, 0, 100, 100, 1)
    # Type 6: one Coons patch with four corner colours; type 7 the same as a tensor patch.
    coons_points = [(0, 0), (0, 33), (0, 66), (0, 99), (33, 99), (66, 99), (99, 99), (99, 66), (99, 33),
                    (99, 0), (66, 0), (33, 0)]
    coons = bytes([0]) + b"".join(bytes(p) for p in coons_points) + bytes([0, 0, 0, 0])
    tensor = bytes([0]) + b"".join(bytes(p) for p in coons_points + [(33, 33), (33, 66), (66, 66), (66, 33)]) + \
        bytes([0, 0, 0, 0])
    mesh = b" /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1]"
    content = b"""
q /Func sh Q
q /Axial sh Q
q /Radial sh Q
q 0.5 0 0 0.5 100 0 cm /Free sh Q
q 0.5 0 0 0.5 0 100 cm /Lattice sh Q
q 0.5 0 0 0.5 100 100 cm /Coons sh Q
q 0.5 0 0 0.5 150 150 cm /Tensor sh Q
/Missing sh
"""
    objs = [
        (20, b"<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [50 0 0 50 0 0]"
             b" /Function 30 0 R >>"),
        (30, stream(b"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", b"{ add 0.012 mul }")),
        (21, b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true false] /BBox [0 0 120 50]"
             b" /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0.9 0 0.1] /N 1 >> >>"),
        (22, b"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 150 5 50 150 40] /Extend [true true]"
             b" /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.05] /N 1 >> >>"),
        (23, stream(b"/ShadingType 4 /ColorSpace /DeviceGray" + mesh, free)),
        (24, stream(b"/ShadingType 5 /ColorSpace /DeviceGray /VerticesPerRow 2 /BitsPerCoordinate 8"
                    b" /BitsPerComponent 8 /Decode [0 255 0 255 0 1]", lattice)),
        (25, stream(b"/ShadingType 6 /ColorSpace /DeviceGray" + mesh, coons[:-4] + bytes([0, 2, 0, 2]))),
        (26, stream(b"/ShadingType 7 /ColorSpace /DeviceGray" + mesh, tensor[:-4] + bytes([255, 255, 255, 255]))),
    ]
    res = (b"<< /Shading << /Func 20 0 R /Axial 21 0 R /Radial 22 0 R /Free 23 0 R /Lattice 24 0 R"
           b" /Coons 25 0 R /Tensor 26 0 R >> >>")
    return document(objs, res, content)


def type3_cycle():
    content = b"BT /T3 20 Tf 10 10 Td (AB) Tj ET"
    return document(type3_font(self_reference=True), b"<< /Font << /T3 10 0 R >> >>", content)


def rotated_cropped():
    content = b"0 0 m 100 100 l S"
    return document([], b"<< >>", content, media=b"[0 0 300 200]", extra_page=b" /CropBox [10 10 110 60] /Rotate 90")


FIXTURES = {
    "operators": operators,
    "images": images,
    "forms": forms,
    "patterns": patterns,
    "shadings": shadings,
    "type3-cycle": type3_cycle,
    "rotated-cropped": rotated_cropped,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "tests", "data", "graphics", "interp")
    qmtool = None
    argv = sys.argv[1:]
    while argv:
        a = argv.pop(0)
        if a == "--traces":
            qmtool = argv.pop(0)
        else:
            out = a
    os.makedirs(out, exist_ok=True)
    for name, make in FIXTURES.items():
        path = os.path.join(out, name + ".pdf")
        with open(path, "wb") as f:
            f.write(make())
        if qmtool:
            trace = subprocess.run([qmtool, "trace", path, "all"], capture_output=True, check=True).stdout
            with open(os.path.join(out, name + ".trace"), "wb") as f:
                f.write(trace)
    return 0


if __name__ == "__main__":
    sys.exit(main())
