#!/usr/bin/env python3
"""Writes the JPX image fixtures (small PDFs of 100 x 50 points) beside this script.

The code streams are made by opj_compress from generated PAM files; a channel definition (cdef) box is
added by hand where the image has an opacity channel. Needs opj_compress (libopenjp2-tools)."""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../tools"))
from pdfgen import one_page, stream_body  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def pam(width, height, channels, maxval, samples):
    kind = {1: b"GRAYSCALE", 2: b"GRAYSCALE_ALPHA", 3: b"RGB", 4: b"RGB_ALPHA"}[channels]
    packed = b"".join(struct.pack(">H" if maxval > 255 else "B", v) for v in samples)
    return (b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" %
            (width, height, channels, maxval, kind)) + packed


def box(kind, body):
    return struct.pack(">I", len(body) + 8) + kind + body


def with_channels(jp2, definitions):
    """Adds a cdef box of (channel, type, association) entries to the jp2h box."""
    out, at = b"", 0
    while at < len(jp2):
        length, kind = struct.unpack(">I4s", jp2[at:at + 8])
        body = jp2[at + 8:at + length]
        if kind == b"jp2h":
            cdef = struct.pack(">H", len(definitions)) + b"".join(struct.pack(">HHH", *d) for d in definitions)
            body += box(b"cdef", cdef)
        out += box(kind, body)
        at += length
    return out


def jpx(width, height, channels, maxval, samples, options=("-n", "1")):
    with tempfile.TemporaryDirectory() as tmp:
        source, coded = os.path.join(tmp, "in.pam"), os.path.join(tmp, "out.jp2")
        with open(source, "wb") as f:
            f.write(pam(width, height, channels, maxval, samples))
        subprocess.run(["opj_compress", "-i", source, "-o", coded, *options], check=True, capture_output=True)
        with open(coded, "rb") as f:
            return f.read()


def image(data, entries):
    return stream_body(b"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /Filter /JPXDecode " + entries +
                       b" /Length ? >>", data)


# Two pixels each: blue opaque and green at a quarter opacity (alpha 64).
RGBA = jpx(2, 1, 4, 255, [0, 0, 255, 255, 0, 255, 0, 64])
RGBA_DEFINED = with_channels(RGBA, [(0, 0, 1), (1, 0, 2), (2, 0, 3), (3, 1, 0)])
# Blue opaque, and green at half opacity blended with a white matte: 255 + 128 / 255 (0 - 255) = 127.
MATTED = with_channels(jpx(2, 1, 4, 255, [0, 0, 255, 255, 127, 255, 127, 128]),
                       [(0, 0, 1), (1, 0, 2), (2, 0, 3), (3, 1, 0)])
# 16-bit gray 0x4000 opaque and 0xC000 transparent.
GRAY_ALPHA_16 = with_channels(jpx(2, 1, 2, 65535, [0x4000, 0xFFFF, 0xC000, 0]), [(0, 0, 1), (1, 1, 0)])
# 8-bit gray: black opaque and white at half opacity.
GRAY_ALPHA = with_channels(jpx(2, 1, 2, 255, [0, 255, 255, 128]), [(0, 0, 1), (1, 1, 0)])
# A soft mask of its own: opaque, then transparent.
MASK = jpx(2, 1, 1, 255, [255, 0])

# On a red page, images of 2 x 1 pixels in 20 x 20 point squares along the top (A-C) and the bottom (D-F):
# A: RGBA under DeviceRGB, opacity dropped; B: SMaskInData 1; C: SMaskInData 2 with Matte white;
# D: two 16-bit channels under DeviceGray 8; E: a gray image whose SMask is a JPX stream without
# BitsPerComponent or ColorSpace; F: gray with opacity, no ColorSpace, SMaskInData 1.
write("channels.pdf", one_page(
    b"1 0 0 rg 0 0 100 50 re f\n"
    b"q 20 0 0 20 5 25 cm /A Do Q q 20 0 0 20 35 25 cm /B Do Q q 20 0 0 20 65 25 cm /C Do Q\n"
    b"q 20 0 0 20 5 0 cm /D Do Q q 20 0 0 20 35 0 cm /E Do Q q 20 0 0 20 65 0 cm /F Do Q\n",
    b"<< /XObject << /A 5 0 R /B 6 0 R /C 7 0 R /D 8 0 R /E 9 0 R /F 11 0 R >> >>",
    [image(RGBA_DEFINED, b"/ColorSpace /DeviceRGB /BitsPerComponent 8"),
     image(RGBA_DEFINED, b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMaskInData 1"),
     image(MATTED, b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMaskInData 2 /Matte [1 1 1]"),
     image(GRAY_ALPHA_16, b"/ColorSpace /DeviceGray /BitsPerComponent 8"),
     stream_body(b"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                 b"/BitsPerComponent 8 /SMask 10 0 R /Length ? >>", b"\x00\x00"),
     image(MASK, b""),
     image(GRAY_ALPHA, b"/SMaskInData 1")],
    box=b"0 0 100 50"))
