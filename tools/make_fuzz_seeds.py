#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets: fuzz/seeds/NAME/* for each entry NAME of fuzz/FuzzEntry.h,
in the input form of that entry (the header bytes that fuzz/*Entries.cpp describe, then the data). Every
seed is made here or by an encoder named in our docs (Ghostscript, cjpeg, opj_compress, Pillow); run it
again after changing an entry's input form.

usage: make_fuzz_seeds.py [FUZZ_SEEDS_DIR]
"""
import io
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seedcodecs as codec  # noqa: E402
import seeddocuments  # noqa: E402
import seedfonts  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def picture_rows(width, height, channels, seed=1):
    """Gradients, stripes and a disc: rows of bytes, channels per pixel."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            inside = (x - width / 2) ** 2 + (y - height / 2) ** 2 < (min(width, height) / 3) ** 2
            r = x * 255 // max(width - 1, 1)
            g = y * 255 // max(height - 1, 1)
            b = 255 if inside else (x * seed + y * 7) % 256
            px = [r, g, b, (r + g) // 2][:channels] if channels != 1 else [(r + g + b) // 3]
            row += bytes(px)
        rows.append(bytes(row))
    return rows


def bilevel_rows(width, height):
    """Packed rows, 1 = black: text-like strokes, a frame and a checker patch."""
    rows = []
    for y in range(height):
        bits = []
        for x in range(width):
            black = (x in (0, width - 1) or y in (0, height - 1) or (5 < x < 20 and y % 6 < 2) or
                     (x + y) % 11 == 0 or (30 < x < 46 and 4 < y < 14 and (x // 2 + y // 2) % 2 == 0))
            bits.append(1 if black else 0)
        packed = bytearray((width + 7) // 8)
        for x, bit in enumerate(bits):
            if bit:
                packed[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(packed))
    return rows


def invert(rows):
    return [bytes(~b & 0xFF for b in row) for row in rows]


def pnm(rows, width, height, channels):
    head = b"P6" if channels == 3 else b"P5"
    return head + b"\n%d %d\n255\n" % (width, height) + b"".join(rows)


def run(command, **kwargs):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)


class Seeds:
    def __init__(self, root):
        self.root = root

    def add(self, entry, name, data):
        folder = os.path.join(self.root, entry)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def simple_filters(seeds):
    text = b"BT /F1 12 Tf 72 712 Td (Hello, fuzz) Tj ET\n" * 4 + bytes(range(256))
    seeds.add("asciihex", "plain", codec.ascii_hex(text))
    seeds.add("asciihex", "spaced-odd", b"48 65 6c\n6C 6f\t2 >")
    seeds.add("asciihex", "unterminated", b"0123456789abcdefABCDEF4")
    seeds.add("ascii85", "plain", codec.ascii85(text))
    seeds.add("ascii85", "zeros-and-spaces", b"z z\n 87cURD]i,\"Ebo80~>")
    seeds.add("ascii85", "partial-group", b"9jqo^BlbD-BleB1DJ+*+F(f,q/0JhKF<GL>Cj@.4Gp$d7F!,L7@<6@)/0JDEF<G%<+EV:2F!,O<DJ+*.@<*K0@<6L(Df-\\0Ec5e;DffZ(EZee.Bl.9pF\"AGXBPCsi+DGm>@3BB/F*&OCAfu2/AKYi(DIb:@FD,*)+C]U=@3BN#EcYf8ATD3s@q?d$AftVqCh[NqF<G:8+EV:.+Cf>-FD5W8ARlolDIal(DId<j@<?3r@:F%a+D58'ATD4$Bl@l3De:,-DJs`8ARoFb/0JMK@qB4^F!,R<AKZ&-DfTqBG%G>uD.RTpAKYo'+CT/5+Cei#DII?(E,9)oF*2M7/c~>")
    seeds.add("runlength", "plain", codec.run_length(text + b"\0" * 300 + b"ab" * 100))
    seeds.add("runlength", "no-end", codec.run_length(b"xyz" * 50)[:-1])


def predicted_filters(seeds):
    """LZW and Flate, each without a predictor, with TIFF predictor 2 and with PNG predictors."""
    width, height = 24, 12
    rgb = picture_rows(width, height, 3)
    grey = picture_rows(width, height, 1)
    plain = b"".join(rgb) * 3
    # predictor, colours, bits per component, rows as packed samples
    cases = [
        ("none", 1, 3, 8, plain, width),
        ("tiff-rgb8", 2, 3, 8, codec.tiff_predict(rgb, 3), width),
        ("tiff-grey8", 2, 1, 8, codec.tiff_predict(grey, 1), width),
        ("png-rgb8", 15, 3, 8, codec.png_predict(rgb, 3, [0, 1, 2, 3, 4]), width),
        ("png-grey8-paeth", 14, 1, 8, codec.png_predict(grey, 1, [4]), width),
        ("png-grey16", 12, 1, 16, codec.png_predict([r + r for r in grey], 2, [2, 1]), width),
        ("png-mono1", 10, 1, 1, codec.png_predict(bilevel_rows(64, 16), 1, [0, 1, 2, 3, 4]), 64),
        ("tiff-rgb4", 2, 3, 4, bytes(b >> 4 | b & 0xF0 for b in b"".join(rgb)), width * 2 // 3 * 2 // 2),
    ]
    for name, predictor, colours, bits, data, columns in cases:
        header = bytes([predictor]) + struct.pack(">H", columns) + bytes([colours, bits])
        seeds.add("flate", name, header + codec.flate(data))
        seeds.add("lzw", name, header + b"\x01" + codec.lzw(data, 1))
    seeds.add("lzw", "early-change-0", bytes([1, 0, 1, 1, 8, 0]) + codec.lzw(plain, 0))
    seeds.add("lzw", "long-table", bytes([1, 0, 1, 1, 8, 1]) + codec.lzw(bytes(range(256)) * 24, 1))
    seeds.add("flate", "stored", bytes([1, 0, 1, 1, 8]) + codec.flate(plain, 0))
    seeds.add("flate", "fixed-codes", bytes([1, 0, 1, 1, 8]) + codec.flate(b"abcabcabcabd" * 4, 1))


def fax(seeds):
    width, height = 61, 20
    rows = bilevel_rows(width, height)
    white_is_1 = invert(rows)
    for k in (-1, 0, 4):
        for eol, align, black in ((False, False, False), (True, False, False), (False, True, True),
                                  (True, True, False)):
            data = codec.ccitt(rows if black else white_is_1, width, k, eol, align, black)
            flags = (1 if eol else 0) | (2 if align else 0) | 4 | (8 if black else 0)
            header = struct.pack(">bBHH", k, flags, width, height)
            seeds.add("ccitt", "k%d%s%s%s" % (k, "-eol" if eol else "", "-align" if align else "",
                                              "-black1" if black else ""), header + data)
    data = codec.ccitt(white_is_1, width, -1)
    seeds.add("ccitt", "rows-without-end-of-block", struct.pack(">bBHH", -1, 0, width, height) + data[:-3])


def jpeg(seeds, folder):
    width, height = 29, 21
    ppm = os.path.join(folder, "p.ppm")
    pgm = os.path.join(folder, "p.pgm")
    with open(ppm, "wb") as f:
        f.write(pnm(picture_rows(width, height, 3), width, height, 3))
    with open(pgm, "wb") as f:
        f.write(pnm(picture_rows(width, height, 1), width, height, 1))
    cases = [
        ("baseline-420", ["-quality", "80", "-sample", "2x2"], ppm),
        ("baseline-444-restart", ["-quality", "95", "-sample", "1x1", "-restart", "1B"], ppm),
        ("baseline-422-optimized", ["-quality", "60", "-sample", "2x1", "-optimize"], ppm),
        ("progressive-420", ["-quality", "85", "-progressive"], ppm),
        ("progressive-grey", ["-quality", "70", "-grayscale", "-progressive"], pgm),
        ("arithmetic", ["-quality", "75", "-arithmetic"], ppm),
        ("grey", ["-quality", "90", "-grayscale"], pgm),
    ]
    for name, options, source in cases:
        out = os.path.join(folder, name + ".jpg")
        run(["cjpeg"] + options + ["-outfile", out, source])
        with open(out, "rb") as f:
            data = f.read()
        seeds.add("dct", name, b"\xff" + data)
    from PIL import Image  # Pillow writes the Adobe-marked CMYK form
    image = Image.open(ppm).convert("CMYK")
    buffer = io.BytesIO()
    image.save(buffer, "JPEG", quality=80)
    seeds.add("dct", "cmyk-adobe", b"\x00" + buffer.getvalue())
    seeds.add("dct", "rgb-no-transform", b"\x00" + open(os.path.join(folder, "baseline-444-restart.jpg"), "rb").read())


def jpeg2000(seeds, folder):
    width, height = 23, 17
    ppm = os.path.join(folder, "j.ppm")
    pgm = os.path.join(folder, "j.pgm")
    with open(ppm, "wb") as f:
        f.write(pnm(picture_rows(width, height, 3, 3), width, height, 3))
    with open(pgm, "wb") as f:
        f.write(pnm(picture_rows(width, height, 1, 5), width, height, 1))
    cases = [
        ("rgb-lossless.jp2", ppm, ["-n", "3"]),
        ("rgb-irreversible.j2k", ppm, ["-I", "-r", "20,10", "-n", "3"]),
        ("grey-layers.j2k", pgm, ["-r", "40,20,10", "-n", "3"]),
        ("grey-tiles-rpcl.jp2", pgm, ["-t", "8,8", "-p", "RPCL", "-n", "2"]),
        ("rgb-modes-sop-eph.j2k", ppm, ["-M", "63", "-SOP", "-EPH", "-b", "8,8", "-n", "2"]),
        ("rgb-precincts-cprl.jp2", ppm, ["-c", "[16,16],[8,8]", "-p", "CPRL", "-n", "2"]),
        ("grey-offset-origin.j2k", pgm, ["-d", "3,5", "-T", "1,2", "-n", "2"]),
    ]
    for name, source, options in cases:
        out = os.path.join(folder, name)
        run(["opj_compress", "-i", source, "-o", out] + options)
        with open(out, "rb") as f:
            seeds.add("jpx", name.replace(".", "-"), f.read())


def jbig2_mmr(rows, width):
    """MMR data of a bitmap (1 = black): T.6 codes without the end-of-block code."""
    data = codec.ccitt(rows, width, -1, black_is_1=True)
    return data


def jbig2(seeds):
    s, page_info = codec.segment, codec.page_information
    width, height = 48, 20
    rows = bilevel_rows(width, height)
    page = s(0, 48, page_info(64, 32))
    end = s(9, 49, b"")
    mmr = jbig2_mmr(rows, width)
    generic_mmr = s(1, 38, codec.region_information(width, height, 4, 6, 0) + b"\x01" + mmr)
    seeds.add("jbig2", "generic-mmr", b"\0\0" + page + generic_mmr + end)

    bitmap = ["".join("#" if (rows[y][x // 8] >> (7 - x % 8)) & 1 else "." for x in range(width)) for y in range(height)]
    encoder = codec.MqEncoder()
    codec.encode_generic_template0(encoder, bitmap, typical=True)
    nominal = bytes([3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE])
    generic_arith = s(1, 38, codec.region_information(width, height, 2, 2, 2) + b"\x08" + nominal + encoder.finish())
    seeds.add("jbig2", "generic-template0-tpgdon", b"\0\0" + page + generic_arith + end)

    # A symbol dictionary of two symbols in the globals, a text region drawing them in the page.
    symbols = [["#..#", ".##.", ".##.", "#..#"], ["####", "#..#", "#..#", "####"]]
    encoder = codec.MqEncoder()
    encoder.integer(4, "iadh")
    for symbol in symbols:
        encoder.integer(4, "iadw")
        codec.encode_generic_template0(encoder, symbol)
    encoder.integer(0, "iadw", oob=True)
    encoder.integer(0, "iaex")
    encoder.integer(2, "iaex")
    dictionary = codec.u16(0x0000) + nominal + codec.u32(2) + codec.u32(2) + encoder.finish()
    globals_data = s(1, 0, dictionary, page=0)
    encoder = codec.MqEncoder()
    encoder.integer(0, "iadt")  # strip T
    for strip, ids in enumerate(([0, 1, 0], [1, 1])):
        encoder.integer(4 if strip else 2, "iadt")
        encoder.integer(1 + strip * 3, "iafs")
        for i, symbol_id in enumerate(ids):
            if i:
                encoder.integer(1, "iads")
            encoder.symbol_id(symbol_id, 1)
        encoder.integer(0, "iads", oob=True)
    text = s(2, 6, codec.region_information(24, 16, 8, 8, 0) + codec.u16(0x0010) + codec.u32(5) +
             encoder.finish(), refs=[1])
    seeds.add("jbig2", "symbols-in-globals-and-text", codec.u16(len(globals_data)) + globals_data + page + text + end)

    # A striped page of unknown height that grows with its regions, with end-of-stripe segments.
    striped = s(0, 48, codec.u32(width) + codec.u32(0xFFFFFFFF) + codec.u32(0) + codec.u32(0) + b"\x00" +
                codec.u16(0x8000 | 10))
    half = rows[:10]
    mmr_half = jbig2_mmr(half, width)
    stripes = b""
    for i in range(2):
        stripes += s(2 + 2 * i, 38, codec.region_information(width, 10, 0, 10 * i, 0) + b"\x01" + mmr_half)
        stripes += s(3 + 2 * i, 50, codec.u32(10 * i + 9))
    seeds.add("jbig2", "striped-page", b"\0\0" + striped + stripes + end)

    # Pattern dictionary (MMR, two 4 x 4 patterns) and an MMR halftone region over it.
    patterns = [bytes([0x00]) * 4, bytes([0xF0, 0x90, 0x90, 0xF0])]
    collective = [bytes([(patterns[0][y] & 0xF0) | (patterns[1][y] >> 4)]) for y in range(4)]
    pattern_dictionary = s(1, 16, b"\x01\x04\x04" + codec.u32(1) + jbig2_mmr(collective, 8))
    grid = [bytes([0b10100000]), bytes([0b01010000]), bytes([0b11110000]), bytes([0b00010000])]
    halftone = s(2, 22, codec.region_information(16, 16, 0, 0, 0) + b"\x01" + codec.u32(4) + codec.u32(4) +
                 codec.u32(0) + codec.u32(0) + codec.u16(4 << 8) + codec.u16(0) + jbig2_mmr(grid, 4), refs=[1])
    seeds.add("jbig2", "pattern-and-halftone", b"\0\0" + page + pattern_dictionary + halftone + end)

    # An intermediate generic region refined into the page (template 1, no adaptive pixels).
    encoder = codec.MqEncoder()
    for y in range(height):
        for x in range(width):
            encoder.encode(1 if (x * y) % 7 == 0 else 0, ("gr", (x + 3 * y) % 1024))
    refinement = s(3, 42, codec.region_information(width, height, 4, 6, 4) + b"\x01" + encoder.finish(), refs=[1])
    intermediate = s(1, 36, codec.region_information(width, height, 4, 6, 0) + b"\x01" + mmr)
    seeds.add("jbig2", "refinement-of-intermediate", b"\0\0" + page + intermediate + refinement + end)


def fonts(seeds):
    seeds.add("truetype", "formats-4-0-12", seedfonts.truetype())
    seeds.add("truetype", "format-6-long-loca-no-names", seedfonts.truetype(False, (6,), True))
    seeds.add("truetype", "collection", b"ttcf" + struct.pack(">III", 0x00010000, 1, 16) +
              seedfonts.truetype(True, (4,), base=16))
    seeds.add("cff", "name-keyed", seedfonts.cff())
    seeds.add("cff", "ranges-format1", seedfonts.cff(charset_format=1, encoding=1))
    seeds.add("cff", "predefined-charset-and-encoding", seedfonts.cff(charset_format="isoadobe", encoding="expert"))
    seeds.add("cff", "cid-keyed", seedfonts.cff(cid_keyed=True, charset_format=2))
    seeds.add("type1", "pfa-custom-encoding", seedfonts.type1())
    seeds.add("type1", "pfb-standard-encoding", seedfonts.type1(standard_encoding=True, pfb=True))


CMAP_HEAD = b"""%!PS-Adobe-3.0 Resource-CMap
/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def
/CMapName /Fuzz-H def
/CMapType 1 def
"""
CMAP_TAIL = b"endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"


def text_maps(seeds):
    seeds.add("cmap", "mixed-widths", CMAP_HEAD + b"""/WMode 0 def
3 begincodespacerange
<00> <80>
<8140> <9FFC>
<E0400000> <FCFCFFFF>
endcodespacerange
2 begincidrange
<20> <7e> 1
<8140> <817e> 633
endcidrange
2 begincidchar
<80> 300
<E0401234> 65000
endcidchar
1 beginnotdefrange
<9F40> <9FFC> 1
endnotdefrange
""" + CMAP_TAIL)
    seeds.add("cmap", "vertical-usecmap", CMAP_HEAD + b"""/WMode 1 def
/Identity-H usecmap
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
1 begincidrange
<0000> <00ff> 0
endcidrange
""" + CMAP_TAIL)
    tounicode = CMAP_HEAD.replace(b"/CMapName /Fuzz-H", b"/CMapName /Fuzz-UCS") + b"""1 begincodespacerange
<0000> <FFFF>
endcodespacerange
3 beginbfchar
<0001> <0041>
<0002> <D83DDE00>
<0003> <00660069>
endbfchar
2 beginbfrange
<0010> <001f> <0061>
<0020> <0022> [<0041> <00420043> <D835DC00>]
endbfrange
""" + CMAP_TAIL
    seeds.add("tounicode", "composite", b"\x01" + tounicode)
    simple = tounicode.replace(b"<0000> <FFFF>", b"<00> <FF>")
    for old, new in ((b"<0001>", b"<01>"), (b"<0002>", b"<02>"), (b"<0003>", b"<03>"), (b"<0010> <001f>", b"<10> <1f>"),
                     (b"<0020> <0022>", b"<20> <22>")):
        simple = simple.replace(old, new)
    seeds.add("tounicode", "simple", b"\x00" + simple)
    seeds.add("tounicode", "usecmap", b"\x01" + b"/Adobe-Japan1-UCS2 usecmap\n1 beginbfchar\n<0041> <0061>\nendbfchar\n")


def bmp(width, height, bits, rows_top_down):
    """A BMP file as the page bitmap hands it over: bottom-up rows, palette for 1 and 8 bits."""
    stride = (bits * width + 31) // 32 * 4
    palette = b""
    if bits == 1:
        palette = b"\0\0\0\0\xff\xff\xff\0"
    elif bits == 8:
        palette = b"".join(bytes([i, 255 - i, (i * 3) & 255, 0]) for i in range(256))
    pixels = b"".join(row + b"\0" * (stride - len(row)) for row in reversed(rows_top_down))
    offset = 14 + 40 + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 4724, 4724, 0, 0)
    return header + info + palette + pixels


def image_writer(seeds):
    width, height = 20, 12
    rgb = [bytes(v for i in range(0, len(r), 3) for v in (r[i + 2], r[i + 1], r[i])) for r in picture_rows(width, height, 3)]
    grey = [bytes(r) for r in picture_rows(width, height, 1)]
    mono = bilevel_rows(width, height)
    pages = {24: bmp(width, height, 24, rgb), 8: bmp(width, height, 8, grey), 1: bmp(width, height, 1, mono)}
    # name, output type, bit depth, flags (grey 1, multi-page 2, resize 4), rotation / 3, resize, quality,
    # compression code, source page bits
    cases = [
        ("bmp-24", 1, 24, 0, 0, (0, 0), 75, 0, 24),
        ("gif-8-rotated", 2, 8, 0, 30, (0, 0), 75, 0, 24),
        ("jpeg-grey", 3, 24, 1, 0, (0, 0), 40, 0, 24),
        ("png-4-resized", 4, 4, 4, 0, (9, 5), 75, 0, 24),
        ("ico", 5, 8, 0, 0, (0, 0), 75, 0, 8),
        ("tiff-g4", 6, 1, 0, 0, (0, 0), 75, 4, 1),
        ("tiff-lzw-multipage", 6, 8, 2, 0, (0, 0), 75, 1, 24),
        ("tiff-jpeg", 6, 24, 0, 0, (0, 0), 75, 2, 24),
        ("tga", 7, 8, 1, 0, (0, 0), 75, 0, 24),
        ("pcx", 8, 24, 0, 0, (0, 0), 75, 0, 24),
        ("wbmp", 9, 1, 0, 0, (0, 0), 75, 0, 1),
        ("wmf", 10, 24, 0, 15, (0, 0), 75, 0, 24),
        ("jp2", 11, 24, 0, 0, (0, 0), 75, 0, 24),
        ("pgx", 13, 8, 0, 0, (0, 0), 75, 0, 8),
        ("pnm", 14, 24, 0, 0, (0, 0), 75, 0, 24),
        ("ras", 15, 24, 0, 0, (0, 0), 75, 0, 24),
        ("jbig", 16, 1, 0, 0, (0, 0), 75, 0, 24),
        ("mng", 17, 24, 0, 0, (0, 0), 75, 0, 24),
        ("ska", 18, 4, 0, 0, (0, 0), 75, 0, 24),
        ("dcx", 19, 1, 0, 0, (0, 0), 75, 0, 24),
        ("emf-rotated-17", 20, 24, 0, 17, (0, 0), 75, 0, 24),
    ]
    for name, kind, depth, flags, rotation, size, quality, compression, source in cases:
        header = struct.pack(">BBBbBBBB", kind, depth, flags, rotation, size[0], size[1], quality, compression)
        seeds.add("imagewriter", name, header + pages[source])


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "fuzz", "seeds")
    if os.path.isdir(out):
        shutil.rmtree(out)
    seeds = Seeds(out)
    with tempfile.TemporaryDirectory() as folder:
        simple_filters(seeds)
        predicted_filters(seeds)
        fax(seeds)
        jpeg(seeds, folder)
        jpeg2000(seeds, folder)
        jbig2(seeds)
        fonts(seeds)
        text_maps(seeds)
        image_writer(seeds)
        seeddocuments.write(seeds, folder)


if __name__ == "__main__":
    main()
