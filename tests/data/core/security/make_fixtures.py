#!/usr/bin/env python3
"""Writes the encrypted fixtures of this folder with qpdf, and keys.tsv with the parameters and file key
qpdf reports for each (so the tests need no qpdf).

    python3 make_fixtures.py        # from this folder
"""
import json
import os
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools"))
import pdfgen  # noqa: E402

USER, OWNER = "userpw", "ownerpw"
CONTENT = b"BT /F1 24 Tf 20 20 Td (Encrypted content) Tj ET"


def plain_pdf():
    content = zlib.compress(CONTENT)
    objects = [
        (1, 0, b"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>"),
        (2, 0, b"<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 400] >>"),
        (3, 0, b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << >> >>"),
        (4, 0, pdfgen.stream_body(b"<< /Length ? /Filter /FlateDecode >>", content)),
        (5, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 200] /CropBox [10 10 490 190] /Rotate 90 >>"),
        (6, 0, b"<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>"),
        (7, 0, b"<< /Title (Chapter One) /Parent 6 0 R /Next 8 0 R /Dest [3 0 R /XYZ 0 400 0] >>"),
        (8, 0, b"<< /Title <FEFF0042004500DF> /Parent 6 0 R /Prev 7 0 R /A << /S /URI /URI (http://example.com/) >> >>"),
    ]
    return pdfgen.build(objects, b"<< /Root 1 0 R >>")


# name, user password, qpdf encryption arguments after the key length
CASES = [
    ("rc4-40", USER, ["40", "--"], ["--allow-weak-crypto"]),
    ("rc4-128", USER, ["128", "--use-aes=n", "--"], ["--allow-weak-crypto"]),
    ("rc4-128-v4", USER, ["128", "--use-aes=n", "--force-V4", "--"], ["--allow-weak-crypto"]),
    ("aes-128", USER, ["128", "--use-aes=y", "--"], []),
    ("aes-128-clearmeta", USER, ["128", "--use-aes=y", "--cleartext-metadata", "--"], []),
    ("aes-128-emptyuser", "", ["128", "--use-aes=y", "--"], []),
    ("rc4-40-emptyuser", "", ["40", "--"], ["--allow-weak-crypto"]),
    ("aes-256", USER, ["256", "--"], []),
]


def run(args):
    return subprocess.run(args, check=True, capture_output=True).stdout


def hexof(value):
    return value[2:] if isinstance(value, str) and value.startswith("b:") else ""


def main():
    plain = os.path.join(HERE, "plain.pdf")
    with open(plain, "wb") as f:
        f.write(plain_pdf())
    rows = ["# name\tuser\towner\tV\tR\tLength\tP\tO\tU\tID\tEncryptMetadata\tCFM\tCFLength\tfilekey"]
    for name, user, tail, weak in CASES:
        for suffix, extra in (("", []), ("-os", ["--object-streams=generate"])):
            out = os.path.join(HERE, name + suffix + ".pdf")
            run(["qpdf"] + weak + extra + ["--static-id", plain, out, "--encrypt", user, OWNER, tail[0]] + tail[1:])
            j = json.loads(run(["qpdf", "--json", "--json-key=qpdf", "--password=" + OWNER, out]))["qpdf"][1]
            trailer = j["trailer"]["value"]
            enc = j["obj:" + trailer["/Encrypt"]]["value"]
            cf = enc.get("/CF", {}).get("/StdCF", {})
            key = ""
            if name != "aes-256":
                shown = run(["qpdf", "--show-encryption", "--show-encryption-key", "--password=" + OWNER, out])
                for line in shown.decode().splitlines():
                    if line.startswith("Encryption key = "):
                        key = line.split("=", 1)[1].strip()
            rows.append("\t".join(str(x) for x in [
                name + suffix, user or "-", OWNER, enc["/V"], enc["/R"], enc.get("/Length", "-"), enc["/P"],
                hexof(enc["/O"]), hexof(enc["/U"]), hexof(trailer["/ID"][0]),
                str(enc.get("/EncryptMetadata", True)).lower(), cf.get("/CFM", "-")[1:] or "-",
                cf.get("/Length", "-"), key or "-"]))
    # RC4 with a Length above 128 bits: qpdf takes the key as 16 bytes.
    with open(os.path.join(HERE, "rc4-128.pdf"), "rb") as f:
        long_key = f.read().replace(b"/Length 128", b"/Length 256", 1)
    long_name = os.path.join(HERE, "rc4-128-length-256.pdf")
    with open(long_name, "wb") as f:
        f.write(long_key)
    shown = run(["qpdf", "--show-encryption", "--show-encryption-key", "--password=" + OWNER, long_name])
    key = [line.split("=", 1)[1].strip() for line in shown.decode().splitlines()
           if line.startswith("Encryption key = ")][0]
    base = next(r for r in rows if r.startswith("rc4-128\t")).split("\t")
    rows.append("\t".join(["rc4-128-length-256"] + base[1:5] + ["256"] + base[6:13] + [key]))
    with open(os.path.join(HERE, "keys.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
