"""The document seeds of the fuzz targets: small PDFs, each about one area of the engine (text and fonts,
images through every filter, shadings, patterns, graphics state and transparency, colour spaces,
annotations and forms, page trees, damaged and rewritten files). qpdf makes the object-stream, encrypted
and linearized forms."""
import os
import subprocess
import zlib

import pdfgen
import seedcodecs as codec
import seedfonts


def stream(dictionary, data, filter_name=None):
    if filter_name == "Fl":
        data = zlib.compress(data)
        dictionary += b" /Filter /FlateDecode"
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def document(content, resources, objects=(), box=b"0 0 200 200", catalog=b"", page=b""):
    """Catalog 1, pages 2, page 3, content 4; objects are (number, body) from 10 on."""
    objs = [
        (1, 0, b"<< /Type /Catalog /Pages 2 0 R " + catalog + b">>"),
        (2, 0, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [" + box + b"] /Resources " + resources +
         b" /Contents 4 0 R " + page + b">>"),
        (4, 0, stream(b"", content, "Fl")),
    ]
    objs += [(n, 0, body) for n, body in objects]
    return pdfgen.build(objs, b"<< /Root 1 0 R >>")


def text_base14():
    fonts = b"".join(b"/F%d << /Type /Font /Subtype /Type1 /BaseFont /%s %s>> " % (i + 1, name, extra)
                     for i, (name, extra) in enumerate([
                         (b"Helvetica", b"/Encoding /WinAnsiEncoding "),
                         (b"Times-Roman", b"/Encoding << /BaseEncoding /MacRomanEncoding /Differences [65 /B /A 200 /Euro /bullet] >> "),
                         (b"Courier-Bold", b""), (b"Symbol", b""), (b"ZapfDingbats", b""),
                         (b"Helvetica-Oblique", b"/FirstChar 32 /LastChar 40 /Widths [250 300 350 400 450 500 550 600 650] ")]))
    content = b"""BT /F1 12 Tf 10 180 Td (Hello \\(fuzz\\) \\101\\102 \\
split) Tj 0 -14 Td [(A) -120 (W) 300 (AV)] TJ
14 TL T* (next line) ' 2 1 (spaced words) "
/F2 10 Tf 3 Tc 5 Tw 150 Tz 2 Ts (ABC \\310) Tj 0 Tc 0 Tw 100 Tz 0 Ts
/F3 9 Tf 1 0 0.3 1 10 120 Tm (Courier skew) Tj
/F4 14 Tf 0 1 -1 0 150 40 Tm (abgd) Tj
/F5 12 Tf 1 0 0 1 10 90 Tm (3456) Tj
/F6 11 Tf 10 75 Td 1 Tr 0.5 w (stroked) Tj 2 Tr (both) Tj 3 Tr (invisible) Tj
7 Tr (clip) Tj ET 0 0 1 rg 0 0 200 200 re f
BT /F1 30 Tf 4 Tr 20 20 Td (Clip) Tj 5 Tr (Me) Tj ET 1 0 0 rg 0 0 100 60 re f
BT /F1 8 Tf 10 10 Td <48656c6c6f> Tj [<41> 50 <42>] TJ ET
"""
    return document(content, b"<< /Font << " + fonts + b">> >>")


def fonts_embedded():
    ttf = seedfonts.truetype()
    pfa = seedfonts.type1()
    cleartext = pfa.index(b"eexec") + 6
    zeros = pfa.index(b"0000000000")
    cff = seedfonts.cff()
    cid_cff = seedfonts.cff(cid_keyed=True, charset_format=2)
    tounicode = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange <00> <FF> "
                 b"endcodespacerange\n1 beginbfrange <41> <43> <0061> endbfrange\nendcmap end end\n")
    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Fuzz-V def /WMode 1 def\n"
            b"/Identity-H usecmap\n2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
            b"1 begincidrange <41> <43> 1 endcidrange 1 begincidchar <8001> 2 endcidchar\nendcmap end end\n")
    descriptor = lambda name, key, number: (b"<< /Type /FontDescriptor /FontName /%s /Flags 32 /FontBBox [0 0 1000 1000] "
                                            b"/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /%s %d 0 R >>"
                                            % (name, key, number))
    objects = [
        (10, b"<< /Type /Font /Subtype /TrueType /BaseFont /FuzzTT /FirstChar 65 /LastChar 67 /Widths [600 700 800] "
             b"/FontDescriptor 11 0 R /ToUnicode 13 0 R /Encoding /WinAnsiEncoding >>"),
        (11, descriptor(b"FuzzTT", b"FontFile2", 12)),
        (12, stream(b"/Length1 %d" % len(ttf), ttf, "Fl")),
        (13, stream(b"", tounicode)),
        (14, b"<< /Type /Font /Subtype /Type1 /BaseFont /Fuzz /FirstChar 65 /LastChar 67 /Widths [500 500 500] "
             b"/FontDescriptor 15 0 R >>"),
        (15, descriptor(b"Fuzz", b"FontFile", 16)),
        (16, stream(b"/Length1 %d /Length2 %d /Length3 %d" % (cleartext, zeros - cleartext, len(pfa) - zeros), pfa)),
        (17, b"<< /Type /Font /Subtype /Type1 /BaseFont /FuzzC /FirstChar 65 /LastChar 67 /Widths [500 600 700] "
             b"/FontDescriptor 18 0 R /Encoding << /Differences [66 /C /A] >> >>"),
        (18, descriptor(b"FuzzC", b"FontFile3", 19)),
        (19, stream(b"/Subtype /Type1C", cff, "Fl")),
        (20, b"<< /Type /Font /Subtype /Type0 /BaseFont /FuzzCID /Encoding /Identity-H /DescendantFonts [21 0 R] "
             b"/ToUnicode 29 0 R >>"),
        (21, b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /FuzzCID /CIDSystemInfo << /Registry (Adobe) "
             b"/Ordering (Identity) /Supplement 0 >> /FontDescriptor 22 0 R /DW 700 /W [1 [500 600] 3 3 900] >>"),
        (22, descriptor(b"FuzzCID", b"FontFile3", 23)),
        (23, stream(b"/Subtype /CIDFontType0C", cid_cff)),
        (24, b"<< /Type /Font /Subtype /Type0 /BaseFont /FuzzTT2 /Encoding 27 0 R /DescendantFonts [25 0 R] >>"),
        (25, b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /FuzzTT2 /CIDSystemInfo << /Registry (Adobe) "
             b"/Ordering (Identity) /Supplement 0 >> /FontDescriptor 11 0 R /CIDToGIDMap 26 0 R /W [0 [500 600 700 800]] "
             b"/DW2 [880 -1000] /W2 [1 [-1000 250 772]] >>"),
        (26, stream(b"", bytes([0, 0, 0, 1, 0, 2, 0, 3]))),
        (27, stream(b"/Type /CMap /CMapName /Fuzz-V /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                    b"/Supplement 0 >> /WMode 1", cmap)),
        (28, b"<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /FirstChar 32 /LastChar 33 /Widths [250 333] "
             b"/FontDescriptor << /Type /FontDescriptor /FontName /Arial,Bold /Flags 262178 /FontBBox [0 0 1000 1000] "
             b"/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 120 >> >>"),
        (29, stream(b"", tounicode.replace(b"<00> <FF>", b"<0000> <FFFF>").replace(b"<41> <43>", b"<0001> <0003>"))),
    ]
    content = b"""BT /F1 24 Tf 10 160 Td (ABC) Tj /F2 24 Tf 0 -30 Td (CBA) Tj /F3 24 Tf 0 -30 Td (ABCB) Tj
/F4 24 Tf 0 -30 Td <000100020003> Tj /F5 20 Tf 120 150 Td <41428001> Tj /F6 18 Tf -120 -120 Td ( !) Tj
/F1 60 Tf 1 0 0 1 100 20 Tm 2 Tr (B) Tj ET
"""
    resources = b"<< /Font << /F1 10 0 R /F2 14 0 R /F3 17 0 R /F4 20 0 R /F5 24 0 R /F6 28 0 R >> >>"
    return document(content, resources, objects)


def type3():
    glyph_a = b"500 0 0 0 400 400 d1 0 0 400 400 re f"
    glyph_b = b"600 0 d0 0.5 0 0 rg 0 0 m 500 0 l 250 400 l h f /Im1 Do"
    objects = [
        (10, b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 600] /FontMatrix [0.001 0 0 0.001 0 0] "
             b"/CharProcs << /a 11 0 R /b 12 0 R >> /Encoding << /Differences [65 /a /b] >> /FirstChar 65 "
             b"/LastChar 66 /Widths [500 600] /Resources << /XObject << /Im1 13 0 R >> >> >>"),
        (11, stream(b"", glyph_a)),
        (12, stream(b"", glyph_b)),
        (13, stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ImageMask true /Decode [1 0]", b"\x40\x80")),
    ]
    content = b"BT /T3 40 Tf 10 120 Td (ABAB) Tj 1 0 0 rg 0 -50 Td 3 Tz (BA) Tj ET"
    return document(content, b"<< /Font << /T3 10 0 R >> >>", objects)


def images(folder):
    w, h = 12, 10
    rgb_rows = [b"".join(bytes([x * 20, y * 25, (x * y * 7) % 256]) for x in range(w)) for y in range(h)]
    grey = bytes((x * 21 + y * 9) % 256 for y in range(h) for x in range(w))
    mono_rows = [bytes([0b10110010, 0b01100000]) for _ in range(h)]
    with open(os.path.join(folder, "baseline-420.jpg"), "rb") as f:
        jpeg = f.read()
    with open(os.path.join(folder, "grey-layers.j2k"), "rb") as f:
        j2k = f.read()
    fax = codec.ccitt([bytes(~b & 0xFF for b in r) for r in mono_rows], w, -1)
    jbig2_page = codec.segment(1, 48, codec.page_information(w, h), page=1)
    jbig2_region = codec.segment(2, 38, codec.region_information(w, h, 0, 0) + b"\x01" +
                                 codec.ccitt(mono_rows, w, -1, black_is_1=True), page=1)
    jbig2_globals = codec.segment(0, 53, b"\x01" + codec.u32(0) + codec.u32(10) + b"\x00\x00\x00\x00", page=0)
    image = lambda extra: b"/Type /XObject /Subtype /Image /Width %d /Height %d " % (w, h) + extra
    objects = [
        (10, stream(image(b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /DecodeParms << /Predictor 15 /Colors 3 "
                          b"/Columns %d >> /Filter /FlateDecode" % w),
                    zlib.compress(codec.png_predict(rgb_rows, 3, [1, 2, 3, 4, 0])))),
        (11, stream(b"/Type /XObject /Subtype /Image /Width 29 /Height 21 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                    b"/Filter /DCTDecode", jpeg)),
        (12, stream(image(b"/ImageMask true /Decode [1 0] /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns %d "
                          b"/Rows %d >>" % (w, h)), fax)),
        (13, stream(image(b"/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode /DecodeParms "
                          b"<< /JBIG2Globals 14 0 R >>"), jbig2_page + jbig2_region)),
        (14, stream(b"", jbig2_globals)),
        (15, stream(b"/Type /XObject /Subtype /Image /Width 23 /Height 17 /Filter /JPXDecode", j2k)),
        (16, stream(image(b"/ColorSpace /DeviceGray /BitsPerComponent 4 /Decode [1 0] /Filter /LZWDecode"),
                    codec.lzw(bytes((grey[i] & 0xF0) | (grey[i + 1] >> 4) for i in range(0, len(grey), 2))))),
        (17, stream(image(b"/ColorSpace [/Indexed /DeviceRGB 3 <ff000000ff000000ffffff00>] /BitsPerComponent 2 "
                          b"/Filter /RunLengthDecode /Interpolate true"), codec.run_length(bytes([0b00011011, 0xE4, 0]) * h))),
        (18, stream(image(b"/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/ASCIIHexDecode /FlateDecode] "
                          b"/SMask 19 0 R"), codec.ascii_hex(zlib.compress(grey)))),
        (19, stream(image(b"/ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [0.5]"), bytes(reversed(grey)))),
        (20, stream(image(b"/ColorSpace /DeviceRGB /BitsPerComponent 16 /Mask [0 30000 0 65535 0 65535] "
                          b"/Filter /ASCII85Decode"), codec.ascii85(b"".join(bytes([v, v]) for v in b"".join(rgb_rows))))),
        (21, stream(image(b"/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Mask 12 0 R"), bytes(range(256)) * 2)),
    ]
    names = [b"/I%d %d 0 R" % (i, n) for i, n in enumerate([10, 11, 12, 13, 15, 16, 17, 18, 20, 21])]
    content = b""
    for i in range(10):
        x, y = 10 + (i % 4) * 45, 150 - (i // 4) * 50
        content += b"q 40 0 0 40 %d %d cm 0.2 0.6 0.2 rg /I%d Do Q\n" % (x, y, i)
    content += b"q 30 0 0 -20 20 30 cm BI /W 4 /H 2 /CS /RGB /BPC 8 /F /AHx ID\n"
    content += bytes(4 * 2 * 3).hex().encode() + b"ffff00ff00ff00ffff>\nEI Q\n"
    content += b"q 1 0 0 rg 50 0 0 30 100 10 cm BI /W 8 /H 3 /IM true /D [1 0] ID \x81\x42\x24 EI Q\n"
    content += b"q 0.7 0 0.2 0.5 150 20 cm 1 0 0 1 0 0 cm /I0 Do Q\n"
    return document(content, b"<< /XObject << " + b" ".join(names) + b" >> >>", objects)


def shadings():
    sampled = stream(b"/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [2 2] /BitsPerSample 8 "
                     b"/Order 3", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0]))
    ps = stream(b"/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]",
                b"{ dup 0.5 gt { 1 exch sub } { 2 mul } ifelse dup 0.3 mul exch sqrt 0.7 }")
    exponential = b"<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1.5 >>"
    stitching = (b"<< /FunctionType 3 /Domain [0 1] /Functions [" + exponential +
                 b" << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 1 0] /N 1 >>] /Bounds [0.4] "
                 b"/Encode [0 1 1 0] >>")
    tri = b""
    for flag, x, y, r, g, b in ((0, 0, 0, 255, 0, 0), (0, 255, 0, 0, 255, 0), (0, 0, 255, 0, 0, 255),
                                (1, 255, 255, 255, 255, 0), (2, 128, 200, 0, 255, 255)):
        tri += bytes([flag, x, y, r, g, b])
    lattice = b"".join(bytes([x, y, r, g, b]) for (x, y, r, g, b) in
                       ((0, 0, 255, 0, 0), (255, 0, 0, 255, 0), (0, 255, 0, 0, 255), (255, 255, 255, 255, 0)))
    coons = bytes([0]) + bytes([0, 0, 0, 85, 0, 170, 0, 255, 85, 255, 170, 255, 255, 255, 255, 170, 255, 85,
                               255, 0, 170, 0, 85, 0]) + bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0])
    tensor = coons[:25] + bytes([85, 85, 85, 170, 170, 170, 170, 85]) + coons[25:]
    mesh = lambda kind, extra: (b"/ShadingType %d /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                                b"/Decode [0 100 0 100 0 1 0 1 0 1] " % kind + extra)
    objects = [
        (10, b"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [50 0 0 40 0 0] /Function 20 0 R >>"),
        (11, b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 50 10] /Extend [true true] /Function " +
             exponential + b" >>"),
        (12, b"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [20 20 2 25 25 20] /Extend [false true] /Function " +
             stitching + b" /Background [0.5 0.5 0.5] /BBox [0 0 45 45] >>"),
        (13, stream(mesh(4, b"/BitsPerFlag 8"), tri)),
        (14, stream(mesh(5, b"/VerticesPerRow 2"), lattice)),
        (15, stream(mesh(6, b"/BitsPerFlag 8"), coons)),
        (16, stream(mesh(7, b"/BitsPerFlag 8"), tensor)),
        (17, b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 40 0] /Function 21 0 R >>"),
        (18, stream(b"/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
                    b"/Decode [0 50 0 50 0 1] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>",
                    b"".join(bytes([0]) + x.to_bytes(2, "big") + y.to_bytes(2, "big") + bytes([t])
                             for x, y, t in ((0, 0, 0), (65535, 0, 128), (0, 65535, 255))))),
        (20, sampled),
        (21, ps),
    ]
    content = b""
    for i, number in enumerate((10, 11, 12, 13, 14, 15, 16, 17, 18)):
        x, y = 5 + (i % 3) * 65, 140 - (i // 3) * 65
        content += b"q 1 0 0 1 %d %d cm 0 0 55 55 re W n /S%d sh Q\n" % (x, y, i)
    resources = b"<< /Shading << " + b" ".join(b"/S%d %d 0 R" % (i, n) for i, n in
                                              enumerate((10, 11, 12, 13, 14, 15, 16, 17, 18))) + b" >> >>"
    return document(content, resources, objects)


def patterns():
    tile = b"0 0 1 rg 0 0 5 5 re f 1 0 0 RG 0.5 w 5 5 m 10 10 l S"
    objects = [
        (10, stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                    b"/YStep 12 /Resources << >> /Matrix [1 0.2 0 1 3 3]", tile)),
        (11, stream(b"/Type /Pattern /PatternType 1 /PaintType 2 /TilingType 2 /BBox [-2 -2 8 8] /XStep 7 "
                    b"/YStep 7 /Resources << >>", b"0 0 m 6 3 l 0 6 l f")),
        (12, b"<< /Type /Pattern /PatternType 2 /Matrix [2 0 0 2 10 10] /Shading << /ShadingType 2 /ColorSpace "
             b"/DeviceRGB /Coords [0 0 30 30] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 1 1] "
             b"/N 1 >> /Extend [true true] >> >>"),
        (13, stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 3 /BBox [0 0 20 20] /XStep 20 "
                    b"/YStep 20 /Resources << /Pattern << /P1 10 0 R >> >>",
                    b"/Pattern cs /P1 scn 0 0 15 15 re f")),
    ]
    content = b"""/Pattern cs /P1 scn 10 110 80 80 re f
/CS1 cs 1 0 0 /P2 scn 110 110 80 80 re f
/Pattern CS /P3 SCN 8 w 20 20 m 90 90 l 20 90 l s
/Pattern cs /P3 scn 110 10 40 80 re f /P4 scn 155 10 40 80 re f
BT /F1 30 Tf /Pattern cs /P1 scn 10 40 Td (Pat) Tj ET
"""
    resources = (b"<< /Pattern << /P1 10 0 R /P2 11 0 R /P3 12 0 R /P4 13 0 R >> /ColorSpace << /CS1 [/Pattern "
                 b"/DeviceRGB] >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >> >>")
    return document(content, resources, objects)


def graphics():
    group_form = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /I true "
                        b"/K true /CS /DeviceRGB >> /Resources << /ExtGState << /G2 << /ca 0.5 /BM /Screen >> >> >>",
                        b"/G2 gs 1 0 0 rg 0 0 60 60 re f 0 1 0 rg 30 30 60 60 re f")
    mask_form = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >>",
                       b"0.8 g 0 0 100 200 re f 0.2 g 100 0 100 200 re f")
    objects = [
        (10, group_form),
        (11, mask_form),
        (12, b"<< /LW 3 /LC 1 /LJ 2 /ML 4 /D [[4 2 1 2] 1] /CA 0.6 /ca 0.4 /BM /Multiply /SA true >>"),
        (13, b"<< /SMask << /Type /Mask /S /Luminosity /G 11 0 R /BC [0.5] >> /BM [/Bogus /ColorDodge] >>"),
        (14, b"<< /SMask << /Type /Mask /S /Alpha /G 10 0 R >> /BM /Luminosity /AIS false >>"),
        (15, b"<< /Type /OCG /Name (hidden) >>"),
        (16, b"<< /Type /OCG /Name (shown) >>"),
        (17, stream(b"/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [0.5 0 0 0.5 0 0] /OC 15 0 R",
                    b"0 0 1 rg 0 0 50 50 re f")),
    ]
    content = b"""q 0 0 0 0 0 0 cm 0 0 10 10 re f Q q 1 g 100000000000000000000 0 0 100000000000000000000 0 0 cm 0 0 1 1 re f Q
q /G1 gs 0 0 1 RG 1 1 0 rg 10 10 m 60 90 l 110 10 l h B
10 150 m 30 190 50 110 70 150 c 90 190 110 150 v 130 110 150 130 y S
[] 0 d 0 J 0 j 10 w 150 150 m 190 190 l S 1 J 170 140 m 190 120 l S 2 J 1 j 150 120 m 160 100 l 170 120 l S
0.1 w [0.5 0.5] 0 d 120 20 m 190 60 l S Q
q 20 120 50 50 re 40 140 40 40 re W* n 0 1 0 rg 0 0 200 200 re f Q
q 100 80 m 150 130 l 180 70 l h W n 0.5 g 0 0 200 200 re f* Q
q /G2 gs 0 0 1 rg 50 50 100 100 re f Q
q /G3 gs 1 0 1 rg 60 60 80 80 re f Q
q 0.5 0 0 0.5 100 100 cm /F1 Do Q /F2 Do
/OC /O1 BDC 0 1 1 rg 0 0 20 20 re f EMC /Tag BMC EMC /Tag << /A 1 >> BDC EMC
BX /unknown 12 foo EX 1 0 0 1 0 0 cm 0 0 0 0 re f 0.0001 0 0 0.0001 0 0 cm 10 10 m 20 20 l S
"""
    resources = (b"<< /ExtGState << /G1 12 0 R /G2 13 0 R /G3 14 0 R >> /XObject << /F1 10 0 R /F2 17 0 R >> "
                 b"/Properties << /O1 15 0 R >> >>")
    catalog = b"/OCProperties << /OCGs [15 0 R 16 0 R] /D << /ON [16 0 R] /OFF [15 0 R] >> >> "
    return document(content, resources, objects, catalog=catalog)


def colour_spaces():
    tint = b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>"
    devicen = stream(b"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", b"{ 2 copy add 2 div 3 1 roll }")
    icc = bytes(128) + b"\0\0\0\0"
    objects = [
        (10, devicen),
        (11, stream(b"/N 3 /Alternate /DeviceRGB", icc)),
        (12, stream(b"/N 1", icc)),
        (13, stream(b"/N 4 /Alternate /DeviceCMYK /Range [0 1 0 1 0 1 0 1]", icc)),
    ]
    spaces = (b"/C1 [/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>] "
              b"/C2 [/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1.8 1.8 1.8] /Matrix [0.4497 0.2446 0.0252 "
              b"0.3163 0.672 0.1412 0.1845 0.0833 0.9227] >>] "
              b"/C3 [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] "
              b"/C4 [/ICCBased 11 0 R] /C5 [/ICCBased 12 0 R] /C6 [/Separation /Spot /DeviceCMYK " + tint + b"] "
              b"/C7 [/DeviceN [/Cyan /Orange] /DeviceRGB 10 0 R << /Colorants << /Orange [/Separation /Orange "
              b"/DeviceCMYK " + tint + b"] >> >>] /C8 [/Indexed [/Lab << /WhitePoint [0.9505 1 1.089] >>] 2 <00808000ff00ff0080>] /C9 [/Separation /All "
              b"/DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] /C10 [/ICCBased 13 0 R] "
              b"/C11 [/Separation /None /DeviceRGB " + tint.replace(b"[0 0 0 0]", b"[0 0 0]").replace(b"[0 0.5 1 0]", b"[1 0 0]") + b"]")
    content = b""
    values = [b"0.5", b"0.2 0.5 0.8", b"50 20 -30", b"0.9 0.1 0.3", b"0.4", b"0.7", b"0.3 0.9", b"1", b"0.6",
              b"0.1 0.2 0.3 0.4", b"1"]
    for i, value in enumerate(values):
        x, y = 5 + (i % 4) * 48, 150 - (i // 4) * 48
        content += b"/C%d cs %s sc /C%d CS %s SCN 4 w %d %d 40 40 re B\n" % (i + 1, value, i + 1, value, x, y)
    content += b"0.1 0.2 0.3 0.4 k 1 0 1 0 K 150 10 40 20 re B 0.3 g 0.8 G 0.1 0.9 0.4 rg 0 0.5 1 RG 150 30 40 10 re B\n"
    content += b"/DeviceRGB cs 2 -1 0.5 sc 10 10 20 20 re f /Pattern cs /C99 scn 40 10 20 20 re f\n"
    return document(content, b"<< /ColorSpace << " + spaces + b" >> >>", objects)


def annotations():
    appearance = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 60 20] /Resources << /Font << /Helv << /Type /Font "
                        b"/Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                        b"/Tx BMC q 0 0 1 rg BT /Helv 10 Tf 2 6 Td (shown) Tj ET Q EMC")
    on = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 20 20]", b"0 g 2 2 16 16 re f")
    objects = [
        (10, b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filled \\(value\\)) /DA (/Helv 0 Tf 0 0 1 rg) "
             b"/Rect [10 150 110 175] /F 4 /MK << /BG [1 1 0.8] /BC [0 0 1] >> /Q 1 /P 3 0 R >>"),
        (11, b"<< /Type /Annot /Subtype /Widget /FT /Btn /T (check) /V /On /AS /On /Rect [10 120 30 140] /F 4 "
             b"/AP << /N << /On 14 0 R /Off 15 0 R >> >> /MK << /CA (4) >> >>"),
        (12, b"<< /Type /Annot /Subtype /FreeText /Rect [40 60 100 80] /Contents (note) /AP << /N 13 0 R >> "
             b"/F 4 /C [1 0 0] >>"),
        (13, appearance),
        (14, on),
        (15, stream(b"/Type /XObject /Subtype /Form /BBox [0 0 20 20]", b"")),
        (16, b"<< /Type /Annot /Subtype /Link /Rect [120 120 180 140] /Border [0 0 2] /C [0 1 0] "
             b"/A << /S /URI /URI (http://example.invalid/) >> >>"),
        (17, b"<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (list) /Opt [(one) (two) [(3) (three)]] /V (two) "
             b"/DA (/Helv 9 Tf 0 g) /Rect [120 150 190 175] /F 4 >>"),
        (18, b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (multi) /Ff 4096 /MaxLen 40 /V (a long line that wraps "
             b"onto a second line) /DA (/Helv 8 Tf 1 0 0 rg) /Rect [120 20 190 60] /F 6 >>"),
    ]
    catalog = (b"/AcroForm << /Fields [10 0 R 11 0 R 17 0 R 18 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) "
               b"/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >> ")
    page = b"/Annots [10 0 R 11 0 R 12 0 R 16 0 R 17 0 R 18 0 R] "
    return document(b"0.9 g 0 0 200 200 re f", b"<< >>", objects, catalog=catalog, page=page)


def page_tree():
    objs = [
        (1, 0, b"<< /Type /Catalog /Pages 2 0 R /PageLayout /TwoColumnLeft /Outlines 20 0 R >>"),
        (2, 0, b"<< /Type /Pages /Kids [5 0 R 9 0 R] /Count 3 /MediaBox [0 0 300 200] /Rotate 90 "
               b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >> >> >> >>"),
        (5, 0, b"<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 6 0 R] /Count 2 /CropBox [10 10 250 190] >>"),
        (3, 0, b"<< /Type /Page /Parent 5 0 R /Contents [4 0 R 7 0 R] /Rotate -270 /UserUnit 2 "
               b"/BleedBox [0 0 100 100] /TrimBox [5 5 95 95] /ArtBox [0 0 300 200] >>"),
        (4, 0, stream(b"", b"BT /F1 20 Tf 20 100 Td (first ")),
        (7, 0, stream(b"", b"page) Tj ET 1 0 0 RG 5 5 290 190 re S")),
        (6, 0, b"<< /Type /Page /Parent 5 0 R /Contents 8 0 R /MediaBox [0 0 100 100] >>"),
        (8, 0, stream(b"", b"0 0 1 rg 0 0 50 50 re f")),
        (9, 0, b"<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>"),
        (20, 0, b"<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>"),
        (21, 0, b"<< /Title (One) /Parent 20 0 R /Dest [3 0 R /XYZ 0 0 0] >>"),
    ]
    return pdfgen.build(objs, b"<< /Root 1 0 R /Info << /Title (tree) >> >>")


def damaged(source):
    """The same file with its offsets shifted (repair), without a table, and with an incremental update."""
    shifted = source.replace(b"%\xe2\xe3\xcf\xd3\n", b"%\xe2\xe3\xcf\xd3\n% shifted by a comment line\n", 1)
    cut = source[:source.rindex(b"xref")]
    content = b"0 1 0 rg 0 0 60 60 re f"
    update = source + b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 90] /Contents 30 0 R >>\nendobj\n"
    at3 = len(source)
    at30 = len(update)
    update += b"30 0 obj\n<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream\nendobj\n"
    prev = int(source[source.rindex(b"startxref") + 10:].split()[0])
    xref_at = len(update)
    update += b"xref\n3 1\n%010d 00000 n \n30 1\n%010d 00000 n \n" % (at3, at30)
    update += b"trailer\n<< /Size 31 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (prev, xref_at)
    return shifted, cut + b"trailer\n<< /Root 1 0 R >>\n%%EOF\n", update


def qpdf_forms(source, folder):
    """Object streams with a cross-reference stream, RC4 and AES encryption, and a linearized file."""
    path = os.path.join(folder, "in.pdf")
    with open(path, "wb") as f:
        f.write(source)
    forms = {
        "object-streams": ["--object-streams=generate", "--compress-streams=y"],
        "encrypted-rc4-40": ["--encrypt", "", "owner", "40", "--"],
        "encrypted-rc4-128": ["--encrypt", "", "owner", "128", "--use-aes=n", "--"],
        "encrypted-aes-128": ["--encrypt", "", "owner", "128", "--use-aes=y", "--"],
        "linearized": ["--linearize", "--object-streams=generate"],
    }
    out = {}
    for name, options in forms.items():
        target = os.path.join(folder, name + ".pdf")
        subprocess.run(["qpdf", "--static-id", "--static-aes-iv", "--allow-weak-crypto"] + options + [path, target],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(target, "rb") as f:
            out[name] = f.read()
    return out


def write(seeds, folder):
    files = {
        "text-base14": text_base14(),
        "fonts-embedded": fonts_embedded(),
        "type3": type3(),
        "images": images(folder),
        "shadings": shadings(),
        "patterns": patterns(),
        "graphics-transparency": graphics(),
        "colour-spaces": colour_spaces(),
        "annotations-forms": annotations(),
        "page-tree": page_tree(),
    }
    shifted, no_table, update = damaged(files["page-tree"])
    files.update({"damaged-offsets": shifted, "damaged-no-table": no_table, "incremental-update": update})
    for name, data in qpdf_forms(files["fonts-embedded"], folder).items():
        files["fonts-" + name] = data
    for name, data in files.items():
        seeds.add("document", name + ".pdf", data)
