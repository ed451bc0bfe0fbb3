#!/usr/bin/env python3
"""Writes the small PDFs the end-to-end tests convert (qpdf encrypts one of them).

    python3 make_fixtures.py        # from this folder
"""
import os
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
import pdfgen  # noqa: E402


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def catalog_and_pages(kids, count, extra=b""):
    return [
        (1, 0, b"<< /Type /Catalog /Pages 2 0 R " + extra + b" >>"),
        (2, 0, b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % count),
    ]


# Three pages told apart by their size; each is red on its left half and blue on its right half, and the
# second one is turned by its Rotate entry.
def pages_pdf():
    sizes = [(144, 72, 0), (72, 36, 90), (72, 144, 0)]
    objects = catalog_and_pages(b"3 0 R 5 0 R 7 0 R", 3)
    for i, (w, h, rotate) in enumerate(sizes):
        page, content = 3 + 2 * i, 4 + 2 * i
        objects.append((page, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Rotate %d /Contents %d 0 R "
                        b"/Resources << >> >>" % (w, h, rotate, content)))
        data = b"1 0 0 rg 0 0 %d %d re f 0 0 1 rg %d 0 %d %d re f" % (w // 2, h, w // 2, w - w // 2, h)
        objects.append((content, 0, pdfgen.stream_body(b"<< /Length ? >>", data)))
    return pdfgen.build(objects, b"<< /Root 1 0 R >>")


def one_page_pdf():
    objects = catalog_and_pages(b"3 0 R", 1) + [
        (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R /Resources << >> >>"),
        (4, 0, pdfgen.stream_body(b"<< /Length ? >>", b"0 1 0 rg 0 0 72 72 re f")),
    ]
    return pdfgen.build(objects, b"<< /Root 1 0 R >>")


# A poster page far past the bitmap cap at any resolution the program takes, then a one-inch page.
def huge_page_pdf():
    objects = catalog_and_pages(b"3 0 R 5 0 R", 2) + [
        (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] /Contents 4 0 R /Resources << >> >>"),
        (4, 0, pdfgen.stream_body(b"<< /Length ? >>", b"0 0 1 rg 0 0 14400 14400 re f")),
        (5, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 6 0 R /Resources << >> >>"),
        (6, 0, pdfgen.stream_body(b"<< /Length ? >>", b"0 1 0 rg 0 0 72 72 re f")),
    ]
    return pdfgen.build(objects, b"<< /Root 1 0 R >>")


def zero_pages_pdf():
    return pdfgen.build(catalog_and_pages(b"", 0), b"<< /Root 1 0 R >>")


# A text field whose widget has a green background and a field tree whose Kids loop back to the top.
def form_pdf():
    objects = catalog_and_pages(
        b"3 0 R", 1,
        b"/AcroForm << /Fields [10 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) "
        b"/DR << /Font << /Helv 5 0 R >> >> >>") + [
        (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Annots [12 0 R] /Resources << >> >>"),
        (5, 0, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"),
        (10, 0, b"<< /T (top) /FT /Tx /Kids [11 0 R] >>"),
        (11, 0, b"<< /T (loop) /Parent 10 0 R /Kids [10 0 R 12 0 R] >>"),
        (12, 0, b"<< /Type /Annot /Subtype /Widget /F 4 /Parent 11 0 R /Rect [0 0 72 36] /V (Hi) "
                b"/MK << /BG [0 1 0] /BC [0 0 0] >> >>"),
    ]
    return pdfgen.build(objects, b"<< /Root 1 0 R >>")


# A quick page, then a page of a few million small fills that takes far longer to render than any test
# waits (the stop-signal tests interrupt it). In a folder of its own, so that folder runs pass it by.
def slow_pdf():
    slow = zlib.compress(b"0 0 1 rg\n" + b"1 1 70 70 re f\n" * 1_000_000, 9)
    objects = catalog_and_pages(b"3 0 R 5 0 R", 2) + [
        (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R /Resources << >> >>"),
        (4, 0, pdfgen.stream_body(b"<< /Length ? >>", b"0 1 0 rg 0 0 72 72 re f")),
        (5, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 6 0 R /Resources << >> >>"),
        (6, 0, pdfgen.stream_body(b"<< /Length ? /Filter /FlateDecode >>", slow)),
    ]
    return pdfgen.build(objects, b"<< /Root 1 0 R >>")


def main():
    write("pages.pdf", pages_pdf())
    write("my.report.pdf", one_page_pdf())
    write("zeropages.pdf", zero_pages_pdf())
    write("hugepage.pdf", huge_page_pdf())
    write("form.pdf", form_pdf())
    os.makedirs(os.path.join(HERE, "slow"), exist_ok=True)
    write("slow/slow.pdf", slow_pdf())
    # A file cut off inside its first object, with no table and no trailer.
    write("damaged.pdf", b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R\n")
    plain = os.path.join(HERE, "plain.tmp.pdf")
    with open(plain, "wb") as f:
        f.write(one_page_pdf())
    subprocess.run(["qpdf", "--encrypt", "userpw", "ownerpw", "128", "--use-aes=y", "--", plain,
                    os.path.join(HERE, "encrypted.pdf")], check=True)
    os.remove(plain)


if __name__ == "__main__":
    main()
