"""Encoders for the fuzz seed inputs: LZW, RunLength, ASCII85/ASCIIHex, the MQ coder with JBIG2 segments,
and CCITT fax data through Ghostscript's encoder. Small and plain: the seeds only need to be valid data."""
import base64
import os
import subprocess
import tempfile
import zlib


def flate(data, level=9):
    return zlib.compress(data, level)


def ascii_hex(data):
    return data.hex().encode() + b">"


def ascii85(data):
    return base64.a85encode(data) + b"~>"


def run_length(data):
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run > 1:
            out += bytes([257 - run, data[i]])
            i += run
            continue
        j = i + 1
        while j < len(data) and j - i < 128 and not (j + 1 < len(data) and data[j] == data[j + 1]):
            j += 1
        out += bytes([j - i - 1]) + data[i:j]
        i = j
    return bytes(out) + b"\x80"


def lzw(data, early_change=1):
    """Codes of 9 to 12 bits; the width grows one code early when early_change is 1."""
    out = bytearray()
    acc, nbits = 0, 0

    def put(code, width):
        nonlocal acc, nbits
        acc = (acc << width) | code
        nbits += width
        while nbits >= 8:
            nbits -= 8
            out.append((acc >> nbits) & 0xFF)

    table = {bytes([i]): i for i in range(256)}
    next_code, width = 258, 9
    put(256, width)
    w = b""
    for byte in data:
        wc = w + bytes([byte])
        if wc in table:
            w = wc
            continue
        put(table[w], width)
        table[wc] = next_code
        next_code += 1
        if next_code + early_change > (1 << width):
            if width == 12:
                put(256, width)
                table = {bytes([i]): i for i in range(256)}
                next_code, width = 258, 9
            else:
                width += 1
        w = bytes([byte])
    if w:
        put(table[w], width)
    put(257, width)
    if nbits:
        out.append((acc << (8 - nbits)) & 0xFF)
    return bytes(out)


def png_predict(rows, bpp, kinds):
    """PNG predictor rows: each row gets its filter type byte (kinds cycles through 0-4)."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for y, row in enumerate(rows):
        kind = kinds[y % len(kinds)]
        line = bytearray([kind])
        for x, v in enumerate(row):
            a = row[x - bpp] if x >= bpp else 0
            b = previous[x]
            c = previous[x - bpp] if x >= bpp else 0
            if kind == 0:
                p = 0
            elif kind == 1:
                p = a
            elif kind == 2:
                p = b
            elif kind == 3:
                p = (a + b) // 2
            else:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else b if pb <= pc else c
            line.append((v - p) & 0xFF)
        out += line
        previous = row
    return bytes(out)


def tiff_predict(rows, bpp):
    out = bytearray()
    for row in rows:
        out += bytes((row[x] - (row[x - bpp] if x >= bpp else 0)) & 0xFF for x in range(len(row)))
    return bytes(out)


def ccitt(bits_rows, width, k, end_of_line=False, byte_align=False, black_is_1=False):
    """bits_rows: packed rows (1 = white unless black_is_1). Ghostscript's CCITTFaxEncode does the coding."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.bin")
        flag = lambda b: "true" if b else "false"
        program = "/data <%s> def\n/out (%s) (w) file def\n" % (b"".join(bits_rows).hex(), out)
        program += ("/enc out << /K %d /Columns %d /Rows %d /EndOfLine %s /EncodedByteAlign %s /BlackIs1 %s >> "
                    "/CCITTFaxEncode filter def\nenc data writestring enc closefile out closefile\n" %
                    (k, width, len(bits_rows), flag(end_of_line), flag(byte_align), flag(black_is_1)))
        path = os.path.join(folder, "enc.ps")
        with open(path, "w") as f:
            f.write(program)
        subprocess.run(["gs", "-q", "-dNODISPLAY", "-dNOSAFER", "-dBATCH", "-dNOPAUSE", path], check=True,
                       stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return f.read()


# The MQ coder's probability states: Qe, next after MPS, next after LPS, switch.
QE = [(0x5601, 1, 1, 1), (0x3401, 2, 6, 0), (0x1801, 3, 9, 0), (0x0AC1, 4, 12, 0), (0x0521, 5, 29, 0),
      (0x0221, 38, 33, 0), (0x5601, 7, 6, 1), (0x5401, 8, 14, 0), (0x4801, 9, 14, 0), (0x3801, 10, 14, 0),
      (0x3001, 11, 17, 0), (0x2401, 12, 18, 0), (0x1C01, 13, 20, 0), (0x1601, 29, 21, 0), (0x5601, 15, 14, 1),
      (0x5401, 16, 14, 0), (0x5101, 17, 15, 0), (0x4801, 18, 16, 0), (0x3801, 19, 17, 0), (0x3401, 20, 18, 0),
      (0x3001, 21, 19, 0), (0x2801, 22, 19, 0), (0x2401, 23, 20, 0), (0x2201, 24, 21, 0), (0x1C01, 25, 22, 0),
      (0x1801, 26, 23, 0), (0x1601, 27, 24, 0), (0x1401, 28, 25, 0), (0x1201, 29, 26, 0), (0x1101, 30, 27, 0),
      (0x0AC1, 31, 28, 0), (0x09C1, 32, 29, 0), (0x08A1, 33, 30, 0), (0x0521, 34, 31, 0), (0x0441, 35, 32, 0),
      (0x02A1, 36, 33, 0), (0x0221, 37, 34, 0), (0x0141, 38, 35, 0), (0x0111, 39, 36, 0), (0x0085, 40, 37, 0),
      (0x0049, 41, 38, 0), (0x0025, 42, 39, 0), (0x0015, 43, 40, 0), (0x0009, 44, 41, 0), (0x0005, 45, 42, 0),
      (0x0001, 45, 43, 0), (0x5601, 46, 46, 0)]


class MqEncoder:
    """The MQ encoder (software conventions); contexts are any hashable keys."""

    def __init__(self):
        self.states = {}
        self.a, self.c, self.ct, self.b = 0x8000, 0, 12, 0
        self.out = bytearray()

    def encode(self, bit, context):
        index, mps = self.states.get(context, (0, 0))
        qe, nmps, nlps, swap = QE[index]
        self.a -= qe
        if bit == mps:
            if self.a & 0x8000 == 0:
                if self.a < qe:
                    self.a = qe
                else:
                    self.c += qe
                self.states[context] = (nmps, mps)
                self._renormalize()
            else:
                self.c += qe
        else:
            if self.a < qe:
                self.c += qe
            else:
                self.a = qe
            self.states[context] = (nlps, 1 - mps if swap else mps)
            self._renormalize()

    def _renormalize(self):
        while True:
            self.a = (self.a << 1) & 0xFFFFFFFF
            self.c = (self.c << 1) & 0xFFFFFFFF
            self.ct -= 1
            if self.ct == 0:
                self._byte_out()
            if self.a & 0x8000:
                break

    def _byte_out(self):
        if self.b == 0xFF:
            self.out.append(self.b & 0xFF)
            self.b, self.c, self.ct = self.c >> 20, self.c & 0xFFFFF, 7
        elif self.c < 0x8000000:
            self.out.append(self.b & 0xFF)
            self.b, self.c, self.ct = self.c >> 19, self.c & 0x7FFFF, 8
        else:
            self.b += 1
            if self.b == 0xFF:
                self.c &= 0x7FFFFFF
                self.out.append(self.b & 0xFF)
                self.b, self.c, self.ct = self.c >> 20, self.c & 0xFFFFF, 7
            else:
                self.out.append(self.b & 0xFF)
                self.b, self.c, self.ct = self.c >> 19, self.c & 0x7FFFF, 8

    def integer(self, value, procedure, oob=False):
        """The integer procedure of the decoder, inverted; procedure names its 512 contexts."""
        prev = 1

        def bit(b):
            nonlocal prev
            self.encode(b, (procedure, prev))
            prev = (prev << 1) | b if prev < 256 else (((prev << 1) | b) & 0x1FF) | 0x100

        if oob:
            for b in (1, 0, 0, 0):
                bit(b)
            return
        magnitude = abs(value)
        bit(1 if value < 0 else 0)
        for prefix, width, offset in ((0, 2, 0), (1, 4, 4), (2, 6, 20), (3, 8, 84), (4, 12, 340), (5, 32, 4436)):
            if prefix < 5 and magnitude >= offset + (1 << width):
                continue
            for _ in range(prefix):
                bit(1)
            if prefix < 5:
                bit(0)
            for i in range(width - 1, -1, -1):
                bit(((magnitude - offset) >> i) & 1)
            return

    def symbol_id(self, value, length):
        p = 1
        for i in range(length - 1, -1, -1):
            b = (value >> i) & 1
            self.encode(b, ("iaid", p))
            p = (p << 1) | b

    def finish(self):
        temp = self.c + self.a
        self.c |= 0xFFFF
        if self.c >= temp:
            self.c -= 0x8000
        self.c = (self.c << self.ct) & 0xFFFFFFFF
        self._byte_out()
        self.c = (self.c << self.ct) & 0xFFFFFFFF
        self._byte_out()
        if self.b != 0xFF:
            self.out.append(self.b & 0xFF)
            self.b = 0xFF
        self.out.append(self.b & 0xFF)
        self.out.append(0xAC)
        return bytes(self.out[1:])


def u32(v):
    return (v & 0xFFFFFFFF).to_bytes(4, "big")


def u16(v):
    return (v & 0xFFFF).to_bytes(2, "big")


def segment(number, kind, data, refs=(), page=1):
    """A JBIG2 segment with a short-form header."""
    header = u32(number) + bytes([kind, len(refs) << 5]) + bytes(refs) + bytes([page]) + u32(len(data))
    return header + data


def page_information(width, height, default_pixel=0, striping=0):
    return u32(width) + u32(height) + u32(0) + u32(0) + bytes([default_pixel << 2]) + u16(striping)


def region_information(width, height, x, y, op=0):
    return u32(width) + u32(height) + u32(x) + u32(y) + bytes([op])


def pixel(rows, x, y):
    return 1 if 0 <= y < len(rows) and 0 <= x < len(rows[0]) and rows[y][x] == "#" else 0


def encode_generic_template0(encoder, rows, typical=False):
    """Template 0 with the nominal adaptive pixels; rows are strings of '#' and '.'."""
    previous_same = 0
    for y in range(len(rows)):
        if typical:
            same = y > 0 and rows[y] == rows[y - 1] or y == 0 and "#" not in rows[0]
            encoder.encode(1 if same != previous_same else 0, ("gb", 0x9B25))
            previous_same = same
            if same:
                continue
        for x in range(len(rows[0])):
            p = lambda dx, dy: pixel(rows, x + dx, y + dy)
            # The nominal pixels: A1 (3,-1), A2 (-3,-1), A3 (2,-2), A4 (-2,-2).
            context = (p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(3, -1) << 4 |
                       p(2, -1) << 5 | p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 |
                       p(-3, -1) << 10 | p(2, -2) << 11 | p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 |
                       p(-2, -2) << 15)
            encoder.encode(pixel(rows, x, y), ("gb", context))
