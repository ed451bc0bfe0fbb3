"""Tiny font programs for the fuzz seeds and the document seeds: TrueType, CFF (name-keyed and CID-keyed)
and Type 1. Each has a few glyphs (squares and triangles) and the tables the engine reads."""
import struct

# Glyph outlines in a 1000-unit em: lists of closed contours of (x, y) points.
SHAPES = {
    "A": [[(100, 0), (500, 700), (900, 0)]],
    "B": [[(100, 0), (100, 700), (800, 700), (800, 0)], [(300, 200), (600, 200), (600, 500), (300, 500)]],
    "C": [[(150, 100), (150, 600), (750, 600), (750, 100)]],
}
NAMES = ["A", "B", "C"]


def _table_checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def _sfnt(tables, version=0x00010000, base=0):
    """The table directory and tables; base is the font's offset in its file (table offsets count from
    the file's start)."""
    tags = sorted(tables)
    count = len(tags)
    entry = 1
    while entry * 2 <= count:
        entry *= 2
    head = struct.pack(">IHHHH", version, count, entry * 16, entry.bit_length() - 1, count * 16 - entry * 16)
    offset = base + 12 + 16 * count
    directory, body = b"", b""
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag.encode(), _table_checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return head + directory + body


def truetype(post_names=True, cmap_formats=(4, 0, 12), long_loca=False, base=0):
    """A TrueType font: glyph 0 .notdef (empty), then A, B, C mapped from 'A'.. and U+0041..."""
    glyphs = [b""]
    for name in NAMES:
        contours = SHAPES[name]
        ends, points = [], []
        for contour in contours:
            points += contour
            ends.append(len(points) - 1)
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        g = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
        g += b"".join(struct.pack(">H", e) for e in ends) + struct.pack(">H", 0)
        g += bytes([0x01] * len(points))  # on-curve, long signed coordinates
        last = 0
        for x in xs:
            g += struct.pack(">h", x - last)
            last = x
        last = 0
        for y in ys:
            g += struct.pack(">h", y - last)
            last = y
        glyphs.append(g + b"\0" * (-len(g) % 2))
    glyf, offsets = b"", []
    for g in glyphs:
        offsets.append(len(glyf))
        glyf += g
    offsets.append(len(glyf))
    loca = b"".join(struct.pack(">I" if long_loca else ">H", o if long_loca else o // 2) for o in offsets)
    count = len(glyphs)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000, 0, 0, 0, 0,
                       1000, 1000, 0, 3, 2, 1 if long_loca else 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 1000, 0, 0, 1000, 1, 0, 0, 0, 0, 0, 0, 0,
                       count)
    hmtx = b"".join(struct.pack(">Hh", 1000, 0) for _ in range(count))
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, count, 16, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    subtables = []
    for fmt in cmap_formats:
        if fmt == 0:
            table = bytearray(256)
            for i in range(3):
                table[0x41 + i] = i + 1
            subtables.append((1, 0, struct.pack(">HHH", 0, 262, 0) + bytes(table)))
        elif fmt == 4:
            ends, starts, deltas = [0x43, 0xF043, 0xFFFF], [0x41, 0xF041, 0xFFFF], [-0x40, -0xF040, 1]
            seg = len(ends)
            body = b"".join(struct.pack(">H", e) for e in ends) + b"\0\0"
            body += b"".join(struct.pack(">H", s) for s in starts)
            body += b"".join(struct.pack(">H", d & 0xFFFF) for d in deltas) + b"\0\0" * seg
            subtables.append((3, 1, struct.pack(">HHHHHHH", 4, 14 + len(body), 0, seg * 2, 4, 1, seg * 2 - 4) + body))
        elif fmt == 6:
            subtables.append((1, 0, struct.pack(">HHHHH", 6, 16, 0, 0x41, 3) + struct.pack(">HHH", 1, 2, 3)))
        elif fmt == 12:
            groups = struct.pack(">III", 0x41, 0x43, 1) + struct.pack(">III", 0x1F600, 0x1F601, 2)
            subtables.append((3, 10, struct.pack(">HHIII", 12, 0, 16 + len(groups), 0, 2) + groups))
    cmap = struct.pack(">HH", 0, len(subtables))
    offset = 4 + 8 * len(subtables)
    data = b""
    for platform, encoding, sub in subtables:
        cmap += struct.pack(">HHI", platform, encoding, offset + len(data))
        data += sub
    cmap += data
    if post_names:
        post = struct.pack(">IIhhIIIII", 0x00020000, 0, -100, 50, 0, 0, 0, 0, 0) + struct.pack(">H", count)
        post += struct.pack(">H", 0) + b"".join(struct.pack(">H", 258 + i) for i in range(3))
        post += b"".join(bytes([len(n)]) + n.encode() for n in ("Alpha", "Beta", "Gamma"))
    else:
        post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    name = struct.pack(">HHH", 0, 1, 18) + struct.pack(">HHHHHH", 3, 1, 0x409, 6, 8, 0) + "Fuzz".encode("utf-16-be")
    return _sfnt({"head": head, "hhea": hhea, "hmtx": hmtx, "maxp": maxp, "cmap": cmap, "loca": loca,
                  "glyf": glyf, "post": post, "name": name}, base=base)


def _cff_index(items):
    if not items:
        return b"\0\0"
    offsets = [1]
    for item in items:
        offsets.append(offsets[-1] + len(item))
    size = 1 if offsets[-1] < 0x100 else 2 if offsets[-1] < 0x10000 else 4
    out = struct.pack(">HB", len(items), size)
    for o in offsets:
        out += o.to_bytes(size, "big")
    return out + b"".join(items)


def _cff_int(v):
    return b"\x1d" + struct.pack(">i", v)  # five bytes, so that offsets can be filled in afterwards


def _cff_op(op):
    return bytes([12, op - 1200]) if op >= 1200 else bytes([op])


def _dict(entries):
    return b"".join(b"".join(_cff_int(v) for v in operands) + _cff_op(op) for op, operands in entries)


def _outline(name, number, closepath=b""):
    """The contours of a glyph as rmoveto (21) and rlineto (5) with relative numbers, each contour ended
    by closepath when the format has one."""
    out = b""
    x, y = 0, 0
    for contour in SHAPES[name]:
        sx, sy = contour[0]
        out += number(sx - x) + number(sy - y) + b"\x15"
        x, y = sx, sy
        for px, py in contour[1:]:
            out += number(px - x) + number(py - y) + b"\x05"
            x, y = px, py
        out += closepath
    return out


def _charstring(name):
    """Type 2 charstring: the width (it differs from nominalWidthX), the contours, endchar."""
    return _t2(500) + _outline(name, _t2) + b"\x0e"


def _t2(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    return b"\x1c" + struct.pack(">h", v)


def cff(cid_keyed=False, charset_format=0, encoding=0):
    """A CFF font of .notdef and A, B, C. Name-keyed: custom encoding (format 0 or 1) or a predefined one
    (encoding 'standard'/'expert'), charset format 0/1/2 or a predefined one ('isoadobe'). CID-keyed: ROS,
    two font dicts and an FDSelect of format 3."""
    names = [n.encode() for n in NAMES] + [b"Fuzz"]
    strings = _cff_index(names)
    gsubrs = _cff_index([])
    charstrings = _cff_index([b"\x8b\x0e"] + [_charstring(n) for n in NAMES])
    glyphs = 1 + len(NAMES)
    sid0 = 391  # the first custom string
    if cid_keyed:
        sids = [1, 2, 3]  # CIDs
    else:
        sids = [sid0 + i for i in range(len(NAMES))]
    if charset_format == "isoadobe":
        charset = b""
    elif charset_format == 0:
        charset = b"\0" + b"".join(struct.pack(">H", s) for s in sids)
    elif charset_format == 1:
        charset = b"\x01" + struct.pack(">HB", sids[0], len(sids) - 1)
    else:
        charset = b"\x02" + struct.pack(">HH", sids[0], len(sids) - 1)
    if encoding == 0:
        enc = bytes([0, 3, 0x41, 0x42, 0x43])
    elif encoding == 1:
        enc = bytes([1, 1, 0x41, 2])
    else:
        enc = b""
    private = _dict([(20, [500]), (21, [0])])  # defaultWidthX, nominalWidthX

    def build(offsets):
        top = []
        if cid_keyed:
            top.append((1230, [sid0 + 3, sid0 + 3, 0]))  # ROS: registry, ordering, supplement
            top.append((1234, [glyphs]))  # CIDCount
        top.append((2, [sid0 + 3]))  # FullName
        top.append((15, [offsets["charset"] if charset else 0]))
        if not cid_keyed:
            top.append((16, [offsets["encoding"] if enc else (0 if encoding == "standard" else 1)]))
        top.append((17, [offsets["charstrings"]]))
        if cid_keyed:
            top.append((1236, [offsets["fdarray"]]))
            top.append((1237, [offsets["fdselect"]]))
        else:
            top.append((18, [len(private), offsets["private"]]))
        header = b"\x01\x00\x04\x04"
        out = header + _cff_index([b"Fuzz"]) + _cff_index([_dict(top)]) + strings + gsubrs
        at = {}
        at["charset"] = len(out)
        out += charset
        if enc:
            at["encoding"] = len(out)
            out += enc
        at["charstrings"] = len(out)
        out += charstrings
        if cid_keyed:
            at["fdselect"] = len(out)
            out += b"\x03" + struct.pack(">H", 2) + struct.pack(">HB", 0, 0) + struct.pack(">HB", 2, 1)
            out += struct.pack(">H", glyphs)
            fd_private = offsets.get("fdprivate", 0)
            fds = [_dict([(1238, [sid0 + 3]), (18, [len(private), fd_private])]) for _ in range(2)]
            at["fdarray"] = len(out)
            out += _cff_index(fds)
            at["fdprivate"] = len(out)
        else:
            at["private"] = len(out)
        out += private
        return out, at

    offsets = {"charset": 0, "encoding": 0, "charstrings": 0, "private": 0, "fdarray": 0, "fdselect": 0}
    for _ in range(3):
        out, found = build(offsets)
        offsets.update(found)
    return out


def _eexec(data, key=55665):
    out = bytearray()
    for byte in data:
        c = byte ^ (key >> 8)
        key = ((c + key) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


def _type1_charstring(name):
    """Type 1 charstring (encrypted, lenIV 4): hsbw, the contours with closepath, endchar."""
    return _eexec(b"\0\0\0\0" + _t1(0) + _t1(500) + b"\x0d" + _outline(name, _t1, b"\x09") + b"\x0e", 4330)


def _t1(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    return b"\xff" + struct.pack(">i", v)


def type1(standard_encoding=False, pfb=False):
    """A Type 1 program of A, B, C (PFA, or PFB segments)."""
    if standard_encoding:
        encoding = b"/Encoding StandardEncoding def\n"
    else:
        encoding = (b"/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n" +
                    b"".join(b"dup %d /%s put\n" % (0x41 + i, n.encode()) for i, n in enumerate(NAMES)) +
                    b"readonly def\n")
    clear = (b"%!PS-AdobeFont-1.0: Fuzz 001.000\n12 dict begin\n/FontInfo 2 dict dup begin /FullName (Fuzz) "
             b"readonly def end readonly def\n/FontName /Fuzz def\n/PaintType 0 def\n/FontType 1 def\n"
             b"/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 1000 1000} readonly def\n" +
             encoding + b"currentdict end\ncurrentfile eexec\n")
    private = b"dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
    private += b"/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/BlueValues [] def\n"
    private += b"/password 5839 def\n/lenIV 4 def\n/Subrs 0 array\nND\n2 index /CharStrings 4 dict dup begin\n"
    notdef = _eexec(b"\0\0\0\0" + _t1(0) + _t1(500) + b"\x0d\x0e", 4330)
    private += b"/.notdef %d RD " % len(notdef) + notdef + b" ND\n"
    for n in NAMES:
        cs = _type1_charstring(n)
        private += b"/%s %d RD " % (n.encode(), len(cs)) + cs + b" ND\n"
    private += b"end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
    private += b"mark currentfile closefile\n"
    secret = _eexec(b"\0\0\0\0" + private)
    trailer = (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"
    if not pfb:
        hexed = secret.hex().encode()
        lines = b"\n".join(hexed[i:i + 64] for i in range(0, len(hexed), 64))
        return clear + lines + b"\n" + trailer
    seg = lambda kind, data: b"\x80" + bytes([kind]) + struct.pack("<I", len(data)) + data
    return seg(1, clear) + seg(2, secret) + seg(1, trailer) + b"\x80\x03"
