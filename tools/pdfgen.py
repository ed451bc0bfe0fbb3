#!/usr/bin/env python3
"""Writes a PDF from a readable description, with exact offsets.

Description format (plain text):
    obj N [G]            starts object N (generation G, default 0); the lines up to `endobj` are its body
    stream FILE|inline   inside an object: the stream data follows from a file, or from the lines up to
                         `endstream` (joined with LF); /Length is filled in when the dictionary has `/Length ?`
    trailer              the lines up to `endtrailer` form the trailer dictionary (Size is filled in)
    header TEXT          replaces the default `%PDF-1.4` header
    noxref               writes no cross-reference table (for damaged-file fixtures)
Lines starting with `#` are comments.

Used as a module, `build(objects, trailer, header=...)` returns the bytes.
"""
import sys


def build(objects, trailer, header=b"%PDF-1.4", with_xref=True, binary_comment=True):
    """objects: list of (num, gen, body_bytes). trailer: bytes of the trailer dictionary (without Size)."""
    out = bytearray(header + b"\n")
    if binary_comment:
        out += b"%\xe2\xe3\xcf\xd3\n"
    offsets = {}
    for num, gen, body in objects:
        offsets[num] = (len(out), gen)
        out += b"%d %d obj\n" % (num, gen) + body + b"\nendobj\n"
    if not with_xref:
        out += b"trailer\n" + trailer + b"\n%%EOF\n"
        return bytes(out)
    size = max(offsets) + 1 if offsets else 1
    xref_at = len(out)
    out += b"xref\n0 %d\n" % size
    out += b"0000000000 65535 f \n"
    for n in range(1, size):
        if n in offsets:
            out += b"%010d %05d n \n" % offsets[n]
        else:
            out += b"0000000000 00000 f \n"
    t = trailer.strip()
    if t.startswith(b"<<"):
        t = b"<< /Size %d " % size + t[2:]
    out += b"trailer\n" + t + b"\nstartxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)


def stream_body(dictionary, data):
    d = dictionary.replace(b"/Length ?", b"/Length %d" % len(data))
    return d + b"\nstream\n" + data + b"\nendstream"


def one_page(content, resources=b"<< >>", extra=(), box=b"0 0 100 100", catalog=b""):
    """A one-page PDF: catalog 1, pages 2, page 3 with the content stream 4; extra objects are numbered
    from 5, catalog entries go into the catalog."""
    objects = [
        (1, 0, b"<< /Type /Catalog /Pages 2 0 R " + catalog + b">>"),
        (2, 0, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [" + box + b"] /Resources " + resources +
         b" /Contents 4 0 R >>"),
        (4, 0, stream_body(b"<< /Length ? >>", content)),
    ]
    for i, body in enumerate(extra):
        objects.append((5 + i, 0, body))
    return build(objects, b"<< /Root 1 0 R >>")


def parse(text):
    lines = text.split(b"\n")
    objects, trailer, header, with_xref = [], b"<< >>", b"%PDF-1.4", True
    i = 0
    while i < len(lines):
        line = lines[i].rstrip(b"\r")
        i += 1
        if not line.strip() or line.startswith(b"#"):
            continue
        words = line.split()
        if words[0] == b"header":
            header = line[len(b"header "):]
        elif words[0] == b"noxref":
            with_xref = False
        elif words[0] == b"trailer":
            body = []
            while lines[i].strip() != b"endtrailer":
                body.append(lines[i])
                i += 1
            i += 1
            trailer = b"\n".join(body)
        elif words[0] == b"obj":
            num = int(words[1])
            gen = int(words[2]) if len(words) > 2 else 0
            body = []
            while lines[i].strip() != b"endobj":
                l = lines[i]
                i += 1
                if l.startswith(b"stream "):
                    src = l.split(None, 1)[1].strip()
                    if src == b"inline":
                        data = []
                        while lines[i].strip() != b"endstream":
                            data.append(lines[i])
                            i += 1
                        i += 1
                        data = b"\n".join(data)
                    else:
                        data = open(src, "rb").read()
                    dictionary = b"\n".join(body)
                    body = [stream_body(dictionary, data)]
                else:
                    body.append(l)
            i += 1
            objects.append((num, gen, b"\n".join(body)))
        else:
            raise SystemExit("pdfgen: unknown line: %r" % line)
    return build(objects, trailer, header, with_xref)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit("usage: pdfgen.py DESCRIPTION OUT.pdf")
    data = parse(open(sys.argv[1], "rb").read())
    open(sys.argv[2], "wb").write(data)
