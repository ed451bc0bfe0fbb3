#!/usr/bin/env python3
"""Writes the bounded-work fixtures beside this script: small files whose declared sizes or nesting
would cost far more work than their data holds. Pages are 100 x 100 points unless said otherwise."""
import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tools"))
from pdfgen import build, one_page, stream_body  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def flate(dictionary, data):
    """A Flate stream object; dictionary is the inside of << >> without Filter and Length."""
    return stream_body(b"<< " + dictionary + b" /Filter /FlateDecode /Length ? >>", zlib.compress(data, 9))


HUGE = b"/Width 100000 /Height 100000"

# Images declaring 100000 x 100000 samples with almost no data, on a blue page: an RGB image upright
# (left half), the same sheared (right half, lower part), an image mask (right half, upper part).
# Missing samples read as 1 bits, so the RGB images come out white, and the mask, inverted by its
# Decode, paints red everywhere.
# A green square after them shows the page went on.
write("huge-images.pdf", one_page(
    b"0 0 1 rg 0 0 100 100 re f\n"
    b"q 50 0 0 100 0 0 cm /Im Do Q\n"
    b"q 50 0 10 50 50 0 cm /Im Do Q\n"
    b"q 1 0 0 rg 50 0 0 50 50 50 cm /Mask Do Q\n"
    b"0 1 0 rg 40 40 20 20 re f\n",
    b"<< /XObject << /Im 5 0 R /Mask 6 0 R >> >>",
    [stream_body(b"<< /Type /XObject /Subtype /Image " + HUGE +
                 b" /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length ? >>", b"\xff\x00\x00"),
     stream_body(b"<< /Type /XObject /Subtype /Image " + HUGE +
                 b" /ImageMask true /Decode [1 0] /Length ? >>", b"\xff")]))

# The same RGB image inline, at the end of the page's first content stream: its data runs to the end
# of that stream. The second stream draws a green square.
write("huge-inline-image.pdf", build([
    (1, 0, b"<< /Type /Catalog /Pages 2 0 R >>"),
    (2, 0, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
    (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [4 0 R 5 0 R] >>"),
    (4, 0, stream_body(b"<< /Length ? >>",
                       b"0 0 1 rg 0 0 100 100 re f\n"
                       b"q 100 0 0 100 0 0 cm BI /W 100000 /H 100000 /CS /RGB /BPC 8 ID \xff\x00\x00")),
    (5, 0, stream_body(b"<< /Length ? >>", b"\nQ 0 1 0 rg 40 40 20 20 re f\n")),
], b"<< /Root 1 0 R >>"))


# Twelve distinct forms, each drawing the next ten times: 10^11 runs of the last one, which paints a
# one-point square. A red square before the forms, a blue one after them.
def fan_out():
    levels = 12
    objects = []
    for level in range(levels):
        num = 5 + level
        if level + 1 < levels:
            body = b"/F Do " * 10
            res = b" /Resources << /XObject << /F %d 0 R >> >>" % (num + 1)
        else:
            body = b"0 1 0 rg 60 10 1 1 re f"
            res = b""
        objects.append(stream_body(b"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100]" + res +
                                   b" /Length ? >>", body))
    return one_page(b"1 0 0 rg 10 10 20 20 re f /F Do 0 0 1 rg 70 70 20 20 re f\n",
                    b"<< /XObject << /F 5 0 R >> >>", objects)


write("fan-out.pdf", fan_out())

# The same with Type 3 glyphs: the glyph of each of twelve fonts shows ten glyphs of the next font, the
# last one paints a small square. A red square before the text, a blue one after it.
def type3_fan_out():
    levels = 12
    objects = []
    for level in range(levels):
        font, proc = 5 + 2 * level, 6 + 2 * level
        if level + 1 < levels:
            body = b"0 0 d0 BT /F 1 Tf (gggggggggg) Tj ET"
            res = b" /Resources << /Font << /F %d 0 R >> >>" % (font + 2)
        else:
            body = b"0 0 d0 0 0 1 1 re f"
            res = b""
        objects.append(b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                       b"/CharProcs << /g %d 0 R >> /Encoding << /Differences [103 /g] >> /FirstChar 103 "
                       b"/LastChar 103 /Widths [0]%s >>" % (proc, res))
        objects.append(stream_body(b"<< /Length ? >>", body))
    return one_page(b"1 0 0 rg 10 10 20 20 re f BT /F 1 Tf 60 10 Td 0 1 0 rg (g) Tj ET 0 0 1 rg 70 70 20 20 re f\n",
                    b"<< /Font << /F 5 0 R >> >>", objects)


write("type3-fan-out.pdf", type3_fan_out())

# Five Separation spaces whose tint transforms are tables of 2^22 samples each (4 KB of Flate data
# each), set in turn 400 times, each time before a square of a grid of 20 x 20: a page keeps the
# tables it read up to 2^24 samples, so the fifth is read again at every setting.
def big_tint_tables():
    samples = (1 << 22) // 3
    functions = [stream_body(b"<< /FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [%d] /BitsPerSample 8 "
                             b"/Filter /FlateDecode /Length ? >>" % samples, zlib.compress(bytes(3 * samples), 9))
                 for _ in range(5)]
    content = b"".join(b"/CS%d cs 0.5 scn %d %d 4 4 re f\n" % (i % 5, 5 * (i % 20), 95 - 5 * (i // 20))
                       for i in range(400))
    spaces = b" ".join(b"/CS%d [/Separation /A /DeviceRGB %d 0 R]" % (k, 5 + k) for k in range(5))
    return build([
        (1, 0, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, 0, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ColorSpace << " + spaces +
         b" >> >> /Contents 4 0 R >>"),
        (4, 0, flate(b"", content)),
    ] + [(5 + k, 0, f) for k, f in enumerate(functions)], b"<< /Root 1 0 R >>")


write("tint-tables.pdf", big_tint_tables())

# A dash of 10000 entries, then 100000 saves, each of which would copy it; a dashed line and a red
# square drawn at the deepest level, a green square after all the restores.
write("dash-saves.pdf", build([
    (1, 0, b"<< /Type /Catalog /Pages 2 0 R >>"),
    (2, 0, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
    (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>"),
    (4, 0, flate(b"", b"[" + b"2 1 " * 5000 + b"] 0 d 4 w\n" + b"q\n" * 100000 +
                 b"0 50 m 100 50 l S 1 0 0 rg 10 10 20 20 re f\n" + b"Q\n" * 100000 +
                 b"0 1 0 rg 70 10 20 20 re f\n")),
], b"<< /Root 1 0 R >>"))

# Two million plain saves, far more than the save limit: the green set at the deepest level stays
# through the restores that match the refused saves, and the restores of the real saves bring the red
# back.
write("many-saves.pdf", build([
    (1, 0, b"<< /Type /Catalog /Pages 2 0 R >>"),
    (2, 0, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
    (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>"),
    (4, 0, flate(b"", b"1 0 0 rg 10 10 20 20 re f\n" + b"q " * 2000000 + b"\n0 1 0 rg 40 10 20 20 re f\n" +
                 b"Q " * 2000000 + b"\n70 10 20 20 re f\n")),
], b"<< /Root 1 0 R >>"))


# A 64 x 64 DeviceN image of sixteen colorants whose tint transform is a sampled function of sixteen
# inputs (two samples each): every evaluation of a multilinear interpolation reads 2^16 corners.
# The table gives red where the first input is 0 and blue where it is 1, whatever the others.
def devicen16():
    inputs = 16
    table = bytearray()
    for corner in range(1 << inputs):
        table += b"\x00\x00\xff" if corner & 1 else b"\xff\x00\x00"
    names = b" ".join(b"/C%d" % i for i in range(inputs))
    function = flate(b"/FunctionType 0 /Domain [" + b"0 1 " * inputs + b"] /Range [0 1 0 1 0 1] /Size [" +
                     b"2 " * inputs + b"] /BitsPerSample 8", bytes(table))
    # Every pixel differs from the others (the second and third inputs), and no input falls on a sample.
    pixels = bytearray()
    for y in range(64):
        for x in range(64):
            pixels += bytes([0 if x < 32 else 255, 1 + 4 * x, 1 + 4 * y] + [128] * (inputs - 3))
    image = flate(b"/Type /XObject /Subtype /Image /Width 64 /Height 64 /BitsPerComponent 8 "
                  b"/ColorSpace [/DeviceN [" + names + b"] /DeviceRGB 6 0 R]", bytes(pixels))
    return one_page(b"q 100 0 0 100 0 0 cm /Im Do Q\n", b"<< /XObject << /Im 5 0 R >> >>", [image, function])


write("devicen16.pdf", devicen16())
