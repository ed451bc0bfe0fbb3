#!/usr/bin/env python3
"""Writes the static font data of engine/fonts from published sources.

Sources (Debian packages):
  fonts-urw-base35  /usr/share/fonts/type1/urw-base35/*.afm  glyph widths, StandardEncoding,
                                                             Symbol and ZapfDingbats encodings
  aglfn             /usr/share/aglfn/glyphlist.txt           Adobe Glyph List
                    /usr/share/aglfn/zapfdingbats.txt        ZapfDingbats glyph names
  Python codecs     cp1252, mac_roman                        WinAnsi and MacRoman code points

The output is committed; the glyph list needs Debian's aglfn package (apt-get install aglfn) only when
the generator is run again.

Output (run again only when a source changes):
  engine/fonts/StandardFontDataWidths.cpp
  engine/fonts/StandardFontDataEncodings.cpp
  engine/fonts/StandardFontDataGlyphList.cpp
  engine/fonts/StandardFontDataOutputRanges.cpp

Usage: tools/gen_standard_font_data.py [REPO_ROOT]
"""

import os
import re
import sys
import unicodedata

AFM_DIR = "/usr/share/fonts/type1/urw-base35"
AGL = "/usr/share/aglfn/glyphlist.txt"
ZAPF_LIST = "/usr/share/aglfn/zapfdingbats.txt"

# The 14 standard fonts in table order, with the URW face that carries their metrics.
FONTS = [
    ("Courier", "NimbusMonoPS-Regular", "courier"),
    ("Courier-Bold", "NimbusMonoPS-Bold", "courierBold"),
    ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic", "courierBoldOblique"),
    ("Courier-Oblique", "NimbusMonoPS-Italic", "courierOblique"),
    ("Helvetica", "NimbusSans-Regular", "helvetica"),
    ("Helvetica-Bold", "NimbusSans-Bold", "helveticaBold"),
    ("Helvetica-BoldOblique", "NimbusSans-BoldItalic", "helveticaBoldOblique"),
    ("Helvetica-Oblique", "NimbusSans-Italic", "helveticaOblique"),
    ("Symbol", "StandardSymbolsPS", "symbol"),
    ("Times-Bold", "NimbusRoman-Bold", "timesBold"),
    ("Times-BoldItalic", "NimbusRoman-BoldItalic", "timesBoldItalic"),
    ("Times-Italic", "NimbusRoman-Italic", "timesItalic"),
    ("Times-Roman", "NimbusRoman-Regular", "timesRoman"),
    ("ZapfDingbats", "D050000L", "zapfDingbats"),
]

# The Latin glyph set of the text fonts: the ISO Adobe set, the Central European letters and the few
# symbols that the standard fonts carry (commaaccent is added below: the URW faces lack it).
LATIN_SET = """
space exclam quotedbl numbersign dollar percent ampersand quoteright parenleft parenright asterisk plus
comma hyphen period slash zero one two three four five six seven eight nine colon semicolon less equal
greater question at A B C D E F G H I J K L M N O P Q R S T U V W X Y Z bracketleft backslash
bracketright asciicircum underscore quoteleft a b c d e f g h i j k l m n o p q r s t u v w x y z
braceleft bar braceright asciitilde exclamdown cent sterling fraction yen florin section currency
quotesingle quotedblleft guillemotleft guilsinglleft guilsinglright fi fl endash dagger daggerdbl
periodcentered paragraph bullet quotesinglbase quotedblbase quotedblright guillemotright ellipsis
perthousand questiondown grave acute circumflex tilde macron breve dotaccent dieresis ring cedilla
hungarumlaut ogonek caron emdash AE ordfeminine Lslash Oslash OE ordmasculine ae dotlessi lslash oslash
oe germandbls onesuperior logicalnot mu trademark Eth onehalf plusminus Thorn onequarter divide
brokenbar degree thorn threequarters twosuperior registered minus eth multiply threesuperior copyright
Aacute Acircumflex Adieresis Agrave Aring Atilde Ccedilla Eacute Ecircumflex Edieresis Egrave Iacute
Icircumflex Idieresis Igrave Ntilde Oacute Ocircumflex Odieresis Ograve Otilde Scaron Uacute Ucircumflex
Udieresis Ugrave Yacute Ydieresis Zcaron aacute acircumflex adieresis agrave aring atilde ccedilla
eacute ecircumflex edieresis egrave iacute icircumflex idieresis igrave ntilde oacute ocircumflex
odieresis ograve otilde scaron uacute ucircumflex udieresis ugrave yacute ydieresis zcaron
Abreve abreve Amacron amacron Aogonek aogonek Cacute cacute Ccaron ccaron Dcaron dcaron Dcroat dcroat
Ecaron ecaron Edotaccent edotaccent Emacron emacron Eogonek eogonek Gbreve gbreve Gcommaaccent
gcommaaccent Idotaccent Imacron imacron Iogonek iogonek Kcommaaccent kcommaaccent Lacute lacute Lcaron
lcaron Lcommaaccent lcommaaccent Nacute nacute Ncaron ncaron Ncommaaccent ncommaaccent Ohungarumlaut
ohungarumlaut Omacron omacron Racute racute Rcaron rcaron Rcommaaccent rcommaaccent Sacute sacute
Scedilla scedilla Scommaaccent scommaaccent Tcaron tcaron Tcommaaccent tcommaaccent Uhungarumlaut
uhungarumlaut Umacron umacron Uogonek uogonek Uring uring Zacute zacute Zdotaccent zdotaccent
Delta greaterequal lessequal notequal partialdiff summation radical lozenge Euro
""".split()

# The URW text faces have no commaaccent glyph; its published width in the standard metrics is that of
# a monospaced cell in Courier and 250 units in the other text fonts.
COMMA_ACCENT_WIDTH = {"Courier": 600, "Helvetica": 250, "Times": 250}

# Glyphs beyond the common set: Helvetica-Bold also carries nbspace (the URW glyph uni00A0).
EXTRA_GLYPHS = {"Helvetica-Bold": [("nbspace", "uni00A0")]}

# Expected record counts of the width tables.
WIDTH_COUNTS = {"Symbol": 190, "ZapfDingbats": 202, "Helvetica-Bold": 316}

# The Symbol font's mu is the Greek letter, where the glyph list names the micro sign.
SYMBOL_UNICODE_OVERRIDES = {"mu": 0x03BC}

# Mac OS Roman characters that MacRomanEncoding of the PDF standard leaves undefined.
MAC_ROMAN_UNDEFINED = {0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD, 0xC3, 0xC5,
                       0xC6, 0xD7, 0xF0}
# Codes where the PDF standard differs from the platform code page.
MAC_ROMAN_OVERRIDES = {0xCA: "space", 0xDB: "currency"}
WIN_ANSI_OVERRIDES = {0xA0: "space", 0xAD: "hyphen"}


def read_afm(face):
    glyphs = []  # (code, name, width) in file order
    with open(os.path.join(AFM_DIR, face + ".afm"), encoding="latin-1") as f:
        for line in f:
            if not line.startswith("C "):
                continue
            code = int(re.search(r"^C (-?\d+)", line).group(1))
            width = int(re.search(r"WX (-?\d+)", line).group(1))
            name = re.search(r"N (\S+)", line).group(1)
            glyphs.append((code, name, width))
    return glyphs


def read_glyph_list(path):
    pairs = []
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, codes = line.split(";")
            pairs.append((name, [int(c, 16) for c in codes.split()]))
    return pairs


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


HEADER = "// Generated by tools/gen_standard_font_data.py from the sources it names. Do not edit.\n"


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def encoding_from_afm(glyphs):
    enc = [None] * 256
    for code, name, _ in glyphs:
        if 0 <= code <= 255:
            enc[code] = name
    return enc


def encoding_from_codec(codec, latin, unicode_to_name, undefined, overrides):
    enc = [None] * 256
    for code in range(0x20, 256):
        if code in undefined or code == 0x7F:
            continue
        if code in overrides:
            enc[code] = overrides[code]
            continue
        try:
            ch = bytes([code]).decode(codec)
        except UnicodeDecodeError:
            continue
        name = unicode_to_name.get(ord(ch))
        if name is None:
            raise SystemExit("no Latin glyph name for %s code 0x%02X (U+%04X)" % (codec, code, ord(ch)))
        enc[code] = name
    return enc


def emit_encoding(var, enc):
    out = ["const char* const %s[256] = {" % var]
    for row in range(0, 256, 4):
        cells = [c_string(n) if n else "nullptr" for n in enc[row:row + 4]]
        out.append("    " + ", ".join(cells) + ",  // 0x%02X" % row)
    out.append("};\n")
    return "\n".join(out)


def ranges_from_pairs(pairs):
    """(unicode, code, nbytes) pairs -> consecutive runs of (first, last, code, nbytes)."""
    pairs = sorted(set(pairs))
    runs = []
    for u, code, n in pairs:
        if runs:
            first, last, c0, n0 = runs[-1]
            if u == last + 1 and n == n0 == 1 and code == c0 + (u - first):
                runs[-1] = (first, u, c0, n0)
                continue
            if u == last:
                continue  # keep the first output of a Unicode value
        runs.append((u, u, code, n))
    return runs


def emit_ranges(var, runs):
    out = ["extern const UnicodeOutputRange %s[] = {" % var]
    for first, last, code, n in runs:
        out.append("    {0x%04X, 0x%04X, 0x%X, %d}," % (first, last, code, n))
    out.append("};")
    out.append("extern const int %sCount = %d;\n" % (var, len(runs)))
    return "\n".join(out)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    fonts_dir = os.path.join(root, "engine", "fonts")

    agl = read_glyph_list(AGL)
    agl_single = [(n, c[0]) for n, c in agl if len(c) == 1]
    name_to_unicode = dict(agl_single)
    latin_unicode = {}
    for name in LATIN_SET:
        u = name_to_unicode[name]
        latin_unicode.setdefault(u, name)

    # Widths.
    out = [HEADER, '#include "engine/fonts/StandardFontData.h"\n']
    afm = {}
    for std_name, face, var in FONTS:
        glyphs = read_afm(face)
        afm[std_name] = glyphs
        widths = {}
        for _, name, width in glyphs:
            widths.setdefault(name, width)
        entries = []
        if std_name in ("Symbol", "ZapfDingbats"):
            entries = [(n, widths[n]) for _, n, _ in glyphs if n != ".notdef"]
        else:
            missing = [n for n in LATIN_SET if n not in widths]
            if missing:
                raise SystemExit("%s lacks %s" % (face, missing))
            entries = [(n, widths[n]) for n in LATIN_SET]
            entries.append(("commaaccent", COMMA_ACCENT_WIDTH[std_name.split("-")[0]]))
        for name, urw_name in EXTRA_GLYPHS.get(std_name, []):
            entries.append((name, widths[urw_name]))
        if len(entries) != WIDTH_COUNTS.get(std_name, 315):
            raise SystemExit("%s: %d width records" % (std_name, len(entries)))
        out.append("// %s, from %s.afm\n" % (std_name, face))
        out.append("extern const GlyphWidthEntry %sWidths[] = {" % var)
        for name, width in entries:
            out.append("    {%s, %d}," % (c_string(name), width))
        out.append("};")
        out.append("extern const int %sWidthCount = %d;\n" % (var, len(entries)))
    write(os.path.join(fonts_dir, "StandardFontDataWidths.cpp"), "\n".join(out))

    # Encodings.
    standard = encoding_from_afm(afm["Helvetica"])
    symbol = encoding_from_afm(afm["Symbol"])
    # The URW face keeps the Apple logo at 0x80; the Symbol encoding has it at 0xF0.
    if symbol[0x80] == "apple" and symbol[0xF0] is None:
        symbol[0x80], symbol[0xF0] = None, "apple"
    zapf = encoding_from_afm(afm["ZapfDingbats"])
    win_ansi = encoding_from_codec("cp1252", LATIN_SET, latin_unicode, set(), WIN_ANSI_OVERRIDES)
    mac_roman = encoding_from_codec("mac_roman", LATIN_SET, latin_unicode, MAC_ROMAN_UNDEFINED,
                                    MAC_ROMAN_OVERRIDES)
    out = [HEADER, '#include "engine/fonts/StandardFontData.h"\n']
    out.append("// StandardEncoding: the built-in encoding of the URW text faces.")
    out.append(emit_encoding("standardEncoding", standard))
    out.append("// MacRomanEncoding: Mac OS Roman without the characters outside the Latin text set.")
    out.append(emit_encoding("macRomanEncoding", mac_roman))
    out.append("// WinAnsiEncoding: Windows code page 1252; no-break space and soft hyphen take the plain glyphs.")
    out.append(emit_encoding("winAnsiEncoding", win_ansi))
    out.append("// Built-in encoding of Symbol.")
    out.append(emit_encoding("symbolEncoding", symbol))
    out.append("// Built-in encoding of ZapfDingbats.")
    out.append(emit_encoding("zapfDingbatsEncoding", zapf))
    write(os.path.join(fonts_dir, "StandardFontDataEncodings.cpp"), "\n".join(out))

    # Glyph list.
    out = [HEADER, '#include "engine/fonts/StandardFontData.h"\n']
    out.append("// Adobe Glyph List, names with a single Unicode value, in list order.")
    out.append("extern const GlyphUnicodeEntry glyphUnicodeList[] = {")
    for name, u in agl_single:
        out.append("    {0x%04X, %s}," % (u, c_string(name)))
    out.append("};")
    out.append("extern const int glyphUnicodeListCount = %d;\n" % len(agl_single))
    write(os.path.join(fonts_dir, "StandardFontDataGlyphList.cpp"), "\n".join(out))

    # Unicode output range tables.
    latin1 = [(u, u, 1) for u in list(range(0x20, 0x7F)) + list(range(0xA0, 0x100))]
    ascii7 = [(u, u, 1) for u in range(0x20, 0x7F)]
    # Characters outside Latin-1 that text commonly holds, spelt in Latin-1 (up to three bytes).
    fallbacks = {
        # Latin letters of the WinAnsi and PDFDocEncoding sets
        0x0131: "i", 0x0141: "L", 0x0142: "l", 0x0152: "OE", 0x0153: "oe", 0x0160: "S", 0x0161: "s",
        0x0178: "Y", 0x017D: "Z", 0x017E: "z", 0x0192: "f",
        # spacing accents
        0x02C6: "^", 0x02C7: "^", 0x02D9: "'", 0x02DA: "o", 0x02DB: ",", 0x02DC: "~", 0x02DD: '"',
        # spaces and dashes
        0x2002: " ", 0x2003: " ", 0x2009: " ", 0x200A: " ",
        0x2010: "-", 0x2011: "-", 0x2012: "-", 0x2013: "-", 0x2014: "--", 0x2015: "--",
        # quotes and other punctuation
        0x2018: "'", 0x2019: "'", 0x201A: ",", 0x201B: "'", 0x201C: '"', 0x201D: '"', 0x201E: ",,",
        0x201F: '"', 0x2020: "+", 0x2021: "++", 0x2022: "\xb7", 0x2026: "...", 0x2030: "%0",
        0x2032: "'", 0x2033: "''", 0x2039: "<", 0x203A: ">", 0x2044: "/",
        # currency, letterlike and mathematical signs
        0x20AC: "EUR", 0x2122: "TM", 0x2212: "-", 0x2215: "/", 0x2217: "*",
        # ligatures
        0xFB00: "ff", 0xFB01: "fi", 0xFB02: "fl", 0xFB03: "ffi", 0xFB04: "ffl",
    }
    latin1_fallbacks = dict(fallbacks)
    # 7-bit ASCII: the same, with Latin-1 reduced to ASCII (accents dropped, a few spelt out).
    ascii_fallbacks = dict((u, t.replace("\xb7", "*")) for u, t in fallbacks.items())
    for u in range(0xA0, 0x100):
        if not unicodedata.category(chr(u)).startswith("L"):
            continue
        decomposed = unicodedata.normalize("NFKD", chr(u)).encode("ascii", "ignore")
        if 1 <= len(decomposed) <= 3:
            ascii_fallbacks[u] = decomposed.decode()
    ascii_fallbacks.update({
        0xA0: " ", 0xA9: "(C)", 0xAB: "<<", 0xAD: "-", 0xAE: "(R)", 0xB1: "+-", 0xB5: "u", 0xBB: ">>", 0xBF: "?",
        0xC6: "AE", 0xD0: "D", 0xD7: "x", 0xD8: "O", 0xDE: "TH", 0xDF: "ss", 0xE6: "ae", 0xF0: "d",
        0xF8: "o", 0xFE: "th",
    })
    for table, extra in ((latin1, latin1_fallbacks), (ascii7, ascii_fallbacks)):
        for u, text in extra.items():
            code = int.from_bytes(text.encode("latin-1"), "big")
            table.append((u, code, len(text)))
    symbol_pairs = []
    for code, name in enumerate(symbol):
        u = SYMBOL_UNICODE_OVERRIDES.get(name) or name_to_unicode.get(name)
        if name and u:
            symbol_pairs.append((u, code, 1))
    zapf_unicode = dict((n, c[0]) for n, c in read_glyph_list(ZAPF_LIST))
    zapf_pairs = []
    for code, name in enumerate(zapf):
        if name and name in zapf_unicode:
            zapf_pairs.append((zapf_unicode[name], code, 1))
    tables = [ranges_from_pairs(latin1), ranges_from_pairs(ascii7), ranges_from_pairs(symbol_pairs),
              ranges_from_pairs(zapf_pairs)]
    if [len(t) for t in tables] != [58, 129, 121, 30]:
        raise SystemExit("output range counts %s" % [len(t) for t in tables])
    out = [HEADER, '#include "engine/fonts/StandardFontData.h"\n']
    out.append("// Unicode to Latin-1, with ASCII spellings of common typographic characters.")
    out.append(emit_ranges("latin1OutputRanges", tables[0]))
    out.append("// Unicode to 7-bit ASCII, accented letters reduced to their base letters.")
    out.append(emit_ranges("ascii7OutputRanges", tables[1]))
    out.append("// Unicode to the codes of the Symbol font.")
    out.append(emit_ranges("symbolOutputRanges", tables[2]))
    out.append("// Unicode to the codes of the ZapfDingbats font.")
    out.append(emit_ranges("zapfDingbatsOutputRanges", tables[3]))
    write(os.path.join(fonts_dir, "StandardFontDataOutputRanges.cpp"), "\n".join(out))


if __name__ == "__main__":
    main()
