// Common kinds of work on generated documents, ours on one thread beside `mutool draw` on the same file and
// pages in the same run: a text manual rendered at 300 dpi (render only, and written as PPM files), PNG
// output end to end at 150 dpi, pages that draw one soft-masked image or one photo many times, opening a long
// reference document kept in object streams, a page of Type 3 bitmap glyphs, and a page of many embedded
// fonts. One row a case: the counters give our and mutool's CPU milliseconds a page and their ratio (below 1
// means we are faster). The generated files stay in $TMPDIR/qm-bench-pagekinds for a look.
// The text documents embed the URW and Liberation fonts of this machine; qpdf makes the object streams.
//   QM_BENCH_PDF=FILE   renders this document instead of each generated one (same work, same pages)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchPdf.h"
#include "converter/Converter.h"
#include "converter/ImageWriter.h"
#include "engine/core/ByteString.h"
#include "engine/core/Catalog.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/raster/RasterOutputDevice.h"
#include "tools/common/PpmFile.h"

using namespace benchpdf;

namespace {

const char* const urwDir = "/usr/share/fonts/type1/urw-base35/";

// A small deterministic generator, so that every run draws the same pages.
struct Lcg {
    uint32_t s;
    uint32_t next() { return s = s * 1664525u + 1013904223u; }
    int below(int n) { return int((next() >> 8) % uint32_t(n)); }
};

// Words of lower-case letters, a few of them capitalised, with the punctuation of running text.
std::string wordOf(Lcg& rng) {
    static const char* const letters = "etaoinshrdlcumwfgypbvkjxqz";
    std::string w;
    const int n = 2 + rng.below(8);
    for (int i = 0; i < n; ++i) w += letters[std::min(rng.below(26), rng.below(26))];
    if (rng.below(12) == 0) w[0] = char(w[0] - 'a' + 'A');
    if (rng.below(10) == 0) w += rng.below(2) ? "," : ".";
    return w;
}

// A Type 1 program of this machine as an embedded font with its metrics from the AFM beside it: the font
// dictionary, the descriptor and the program; the font's object number.
int addType1Font(PdfBuilder& pdf, const std::string& name) {
    const std::string program = readFile(urwDir + name + ".t1");
    const std::string afm = readFile(urwDir + name + ".afm");
    if (program.empty() || afm.empty()) return 0;
    // The clear part ends after "eexec" and its line end; the binary part before the zeros of the trailer.
    size_t clear = program.find("eexec");
    if (clear == std::string::npos) return 0;
    clear += 5;
    while (clear < program.size() && (program[clear] == '\r' || program[clear] == '\n')) ++clear;
    size_t binaryEnd = program.rfind("cleartomark");
    if (binaryEnd == std::string::npos || binaryEnd < clear) return 0;
    while (binaryEnd > clear && std::string("0\r\n").find(program[binaryEnd - 1]) != std::string::npos) --binaryEnd;
    std::vector<int> widths(95, 500);
    for (size_t at = afm.find("\nC "); at != std::string::npos; at = afm.find("\nC ", at + 1)) {
        int code = -1, wx = 0;
        if (std::sscanf(afm.c_str() + at + 1, "C %d ; WX %d", &code, &wx) == 2 && code >= 32 && code <= 126)
            widths[size_t(code - 32)] = wx;
    }
    std::string w;
    for (int v : widths) w += std::to_string(v) + " ";
    const int file = pdf.add(streamObject("/Length1 " + std::to_string(clear) + " /Length2 " +
                                              std::to_string(binaryEnd - clear) + " /Length3 " +
                                              std::to_string(program.size() - binaryEnd),
                                          program));
    const int descriptor = pdf.add("<< /Type /FontDescriptor /FontName /" + name +
                                   " /Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 "
                                   "/Descent -250 /CapHeight 700 /StemV 80 /FontFile " + ref(file) + " >>");
    return pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /FirstChar 32 /LastChar 126 /Widths [" +
                   w + "] /FontDescriptor " + ref(descriptor) + " >>");
}

// A TrueType program of this machine, embedded whole, in WinAnsiEncoding with an even advance.
int addTrueTypeFont(PdfBuilder& pdf, const std::string& path, const std::string& name) {
    const std::string program = readFile(path);
    if (program.empty()) return 0;
    const int file = pdf.add(streamObject("/Length1 " + std::to_string(program.size()), program));
    const int descriptor = pdf.add("<< /Type /FontDescriptor /FontName /" + name +
                                   " /Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 "
                                   "/Descent -250 /CapHeight 700 /StemV 80 /FontFile2 " + ref(file) + " >>");
    std::string w;
    for (int i = 32; i <= 126; ++i) w += "550 ";
    return pdf.add("<< /Type /Font /Subtype /TrueType /BaseFont /" + name +
                   " /FirstChar 32 /LastChar 126 /Encoding /WinAnsiEncoding /Widths [" + w + "] /FontDescriptor " +
                   ref(descriptor) + " >>");
}

// Pages that share one resource dictionary, under one page tree; the catalog's object number.
int addPages(PdfBuilder& pdf, const std::vector<std::string>& contents, const std::string& resources) {
    const int tree = pdf.reserve();
    std::string kids;
    for (const std::string& c : contents) {
        const int content = pdf.add(flateStream("", c));
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 595 842] /Resources " +
                            resources + " /Contents " + ref(content) + " >>")) + " ";
    }
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
    return pdf.add("<< /Type /Catalog /Pages " + ref(tree) + " >>");
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A typeset manual: a running head and rule, a section heading, justified-looking paragraphs of roman
// text with italic and bold words, a shaded block of typewriter code and a folio.
std::string manualPdf(int pageCount) {
    PdfBuilder pdf;
    const char* const names[] = {"NimbusRoman-Regular", "NimbusRoman-Italic", "NimbusRoman-Bold",
                                 "NimbusMonoPS-Regular", "NimbusSans-Bold"};
    std::string fonts;
    for (int i = 0; i < 5; ++i) {
        const int f = addType1Font(pdf, names[i]);
        if (!f) return std::string();
        fonts += "/F" + std::to_string(i) + " " + ref(f) + " ";
    }
    Lcg rng{1};
    std::vector<std::string> contents;
    for (int p = 1; p <= pageCount; ++p) {
        std::string c = "0.4 w 72 790 m 523 790 l S\nBT /F1 9 Tf 72 796 Td (Chapter " + std::to_string(1 + p / 12) +
                        ". Working with the package archive) Tj ET\n";
        c += "BT /F4 14 Tf 72 760 Td (" + std::to_string(1 + p / 12) + "." + std::to_string(p % 12 + 1) + " " +
             escaped(wordOf(rng)) + " " + escaped(wordOf(rng)) + ") Tj ET\n";
        double y = 736;
        for (int para = 0; y > 130; ++para) {
            const int lines = 6 + rng.below(4);
            for (int l = 0; l < lines && y > 120; ++l, y -= 12) {
                c += "BT /F0 10 Tf " + std::to_string(l == 0 ? 84 : 72) + " " + std::to_string(y) + " Td ";
                std::string run;
                for (int k = 0; k < 14; ++k) {
                    const std::string w = wordOf(rng);
                    const int style = rng.below(25);
                    if (style < 2) {
                        // Appended piece by piece: GCC 12 warns wrongly about a chain of + on strings here.
                        c.append("(").append(escaped(run)).append(") Tj /F").append(std::to_string(style + 1));
                        c.append(" 10 Tf (").append(escaped(w)).append(" ) Tj /F0 10 Tf ");
                        run.clear();
                    } else {
                        run += w + " ";
                    }
                }
                c += "(" + escaped(run) + ") Tj ET\n";
            }
            y -= 8;
            if (para == 1 && y > 220) {
                c += "0.92 g 72 " + std::to_string(y - 70) + " 451 76 re f 0 g\n";
                for (int l = 0; l < 6; ++l, y -= 11)
                    c += "BT /F3 9 Tf 80 " + std::to_string(y - 4) + " Td ($ dpkg-" + escaped(wordOf(rng)) + " --" +
                         escaped(wordOf(rng)) + " " + escaped(wordOf(rng)) + "/" + escaped(wordOf(rng)) + ") Tj ET\n";
                y -= 14;
            }
        }
        c += "BT /F0 10 Tf 290 60 Td (" + std::to_string(p) + ") Tj ET\n";
        contents.push_back(c);
    }
    const int catalog = addPages(pdf, contents, "<< /Font << " + fonts + ">> >>");
    return pdf.build(catalog);
}

// One page that draws an image 40 times, through a form, at two heights, as slides exported by office
// programs do: a small image with a fine soft mask (a 1-bit image of 24,000 x 3,000 samples), or a photo of
// 2,400 x 300 RGB samples.
std::string slidePdf(bool softMask) {
    PdfBuilder pdf;
    int image;
    if (softMask) {
        const int w = 24000, h = 3000, rowBytes = w / 8;
        std::string mask(size_t(rowBytes) * h, '\0');
        // Rounded strokes of a hand-drawn underline: bands that wander up and down.
        for (int x = 0; x < w; ++x) {
            const double centre = h / 2 + 0.3 * h * std::sin(x / 900.0) + 0.1 * h * std::sin(x / 97.0);
            const int y0 = std::max(0, int(centre - 0.08 * h)), y1 = std::min(h, int(centre + 0.08 * h));
            for (int y = y0; y < y1; ++y) mask[size_t(y) * rowBytes + size_t(x / 8)] |= char(0x80 >> (x & 7));
        }
        const int smask = pdf.add(flateStream("/Type /XObject /Subtype /Image /Width " + std::to_string(w) +
                                                  " /Height " + std::to_string(h) +
                                                  " /ColorSpace /DeviceGray /BitsPerComponent 1",
                                              mask));
        image = pdf.add(streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace [/Indexed "
                                     "/DeviceRGB 1 <0000c0ffffff>] /BitsPerComponent 1 /SMask " + ref(smask),
                                     std::string("\x40\x80", 2)));
    } else {
        const int w = 2400, h = 300;
        std::string rgb(size_t(w) * h * 3, '\0');
        Lcg rng{11};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                char* p = &rgb[(size_t(y) * w + size_t(x)) * 3];
                // Smooth light and colour with a little grain, as in a photograph.
                p[0] = char(std::clamp(128 + int(90 * std::sin(x / 300.0)) + rng.below(17) - 8, 0, 255));
                p[1] = char(std::clamp(128 + int(90 * std::cos(y / 70.0 + x / 800.0)) + rng.below(17) - 8, 0, 255));
                p[2] = char(std::clamp(90 + (x + y) / 30 + rng.below(17) - 8, 0, 255));
            }
        image = pdf.add(flateStream("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                        std::to_string(h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                    rgb));
    }
    const int form = pdf.add(streamObject("/Type /XObject /Subtype /Form /BBox [0 0 1000 125] /Resources << /XObject << "
                                          "/Im " + ref(image) + " >> >>",
                                          "q 1000 0 0 125 0 0 cm /Im Do Q"));
    std::string c = "1 0.98 0.9 rg 0 0 595 842 re f\n";
    for (int i = 0; i < 40; ++i) {
        const double x = 40 + (i % 2) * 270, y = 60 + (i / 2) * 37.5;
        char op[160];
        std::snprintf(op, sizeof op, "q 0 0 595 842 re W n %g 0 0 %g %g %g cm /Fm Do Q\n", 0.25,
                      0.25 + 0.0012 * (i % 2), x, y);
        c += op;
        c += "BT /F1 9 Tf " + std::to_string(x) + " " + std::to_string(y + 32) + " Td (Step " + std::to_string(i + 1) +
             ") Tj ET\n";
    }
    const int helvetica = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int catalog = addPages(pdf, {c}, "<< /XObject << /Fm " + ref(form) + " >> /Font << /F1 " + ref(helvetica) +
                                               " >> >>");
    return pdf.build(catalog);
}

// A reference manual of 2,400 pages whose objects qpdf puts into object streams: each page has a few lines
// of text and ten link annotations, and the outline has an entry a page.
std::string longReferencePdf(const std::string& dir) {
    const int pageCount = 2400;
    PdfBuilder pdf;
    const int helvetica = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int resources = pdf.add("<< /Font << /F1 " + ref(helvetica) + " >> >>");
    const int catalog = pdf.reserve(), outlines = pdf.reserve();
    Lcg rng{5};
    // A tree of 48 nodes of 50 pages, as writers balance it.
    std::vector<int> pages;
    std::string nodeKids;
    const int root = pdf.reserve();
    for (int node = 0; node < pageCount / 50; ++node) {
        const int parent = pdf.reserve();
        std::string kids;
        for (int k = 0; k < 50; ++k) {
            const int n = node * 50 + k + 1;
            std::string c = "BT /F1 11 Tf 72 770 Td (" + std::to_string(n) + "  Reference entry) Tj ET\n";
            for (int l = 0; l < 8; ++l)
                c += "BT /F1 10 Tf 72 " + std::to_string(740 - 14 * l) + " Td (" + escaped(wordOf(rng)) + " " +
                     escaped(wordOf(rng)) + " " + escaped(wordOf(rng)) + ") Tj ET\n";
            const int content = pdf.add(flateStream("", c));
            const int page = pdf.reserve();
            std::string annots;
            for (int a = 0; a < 10; ++a) {
                const int target = 1 + rng.below(pageCount);
                annots += ref(pdf.add("<< /Type /Annot /Subtype /Link /Rect [72 " + std::to_string(600 - 20 * a) +
                                      " 200 " + std::to_string(612 - 20 * a) + "] /Border [0 0 0] /Dest [" +
                                      std::to_string(target) + " /XYZ null null null] >>")) +
                          " ";
            }
            pdf.set(page, "<< /Type /Page /Parent " + ref(parent) + " /MediaBox [0 0 595 842] /Resources " +
                              ref(resources) + " /Contents " + ref(content) + " /Annots [" + annots + "] >>");
            pages.push_back(page);
            kids += ref(page) + " ";
        }
        pdf.set(parent, "<< /Type /Pages /Parent " + ref(root) + " /Kids [" + kids + "] /Count 50 >>");
        nodeKids += ref(parent) + " ";
    }
    pdf.set(root, "<< /Type /Pages /Kids [" + nodeKids + "] /Count " + std::to_string(pageCount) + " >>");
    // The outline: one entry a page, linked both ways.
    const int first = int(pdf.objects.size()) + 1;
    for (int i = 0; i < pageCount; ++i) {
        std::string e = "<< /Title (Entry " + std::to_string(i + 1) + ") /Parent " + ref(outlines) + " /Dest [" +
                        ref(pages[size_t(i)]) + " /Fit]";
        if (i > 0) e += " /Prev " + ref(first + i - 1);
        if (i + 1 < pageCount) e += " /Next " + ref(first + i + 1);
        pdf.add(e + " >>");
    }
    pdf.set(outlines, "<< /Type /Outlines /First " + ref(first) + " /Last " + ref(first + pageCount - 1) +
                          " /Count " + std::to_string(pageCount) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(root) + " /Outlines " + ref(outlines) + " >>");
    const std::string plain = dir + "/reference-plain.pdf", packed = dir + "/reference-objstm.pdf";
    if (!writeFile(plain, pdf.build(catalog)) || !haveCommand("qpdf")) return std::string();
    const std::string cmd = "qpdf --object-streams=generate '" + plain + "' '" + packed + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::string();
    return readFile(packed);
}

// A glyph bitmap of w x h pixels, 1 for ink: a thick ring, a bar or a bowl, as letters have.
std::string glyphBits(int w, int h, int shape) {
    const int rowBytes = (w + 7) / 8;
    std::string bits(size_t(rowBytes) * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w - 0.5, v = (y + 0.5) / h - 0.5, r = std::sqrt(u * u + v * v);
            bool ink = false;
            switch (shape % 3) {
            case 0: ink = r > 0.3 && r < 0.5; break;
            case 1: ink = std::fabs(u) < 0.15 || (v < -0.35 && std::fabs(u) < 0.4); break;
            default: ink = (r > 0.28 && r < 0.48 && v > -0.1) || std::fabs(u + 0.35) < 0.12; break;
            }
            if (ink) bits[size_t(y) * rowBytes + size_t(x / 8)] |= char(0x80 >> (x & 7));
        }
    return bits;
}

// A page of text set in the Type 3 bitmap fonts dvips makes of PK fonts: seven fonts (roman, italic, bold,
// maths, small sizes), 80 glyphs each drawn by an inline image mask, 4,255 glyphs on the page.
std::string type3Pdf() {
    PdfBuilder pdf;
    const int fontCount = 7, glyphCount = 80, firstCode = 33;
    std::string fonts;
    for (int f = 0; f < fontCount; ++f) {
        std::string procs, widths;
        for (int g = 0; g < glyphCount; ++g) {
            const int code = firstCode + g;
            const int w = 24 + (code * 7 + f * 5) % 30, h = 40 + (code * 11 + f * 3) % 36;
            const int lly = (code % 5 == 0) ? -16 : 0, advance = w + 6;
            const std::string proc = std::to_string(advance) + " 0 0 " + std::to_string(lly) + " " +
                                     std::to_string(w) + " " + std::to_string(h + lly) + " d1\nq " +
                                     std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 " + std::to_string(lly) +
                                     " cm\nBI /W " + std::to_string(w) + " /H " + std::to_string(h) +
                                     " /IM true /BPC 1 /D [1 0] ID " + glyphBits(w, h, code + f) + "\nEI Q";
            procs += "/g" + std::to_string(code) + " " + ref(pdf.add(streamObject("", proc))) + " ";
            widths += std::to_string(advance) + " ";
        }
        std::string differences = std::to_string(firstCode);
        for (int g = 0; g < glyphCount; ++g) differences += " /g" + std::to_string(firstCode + g);
        const double scale = f >= 5 ? 0.008 : 0.012;
        char matrix[64];
        std::snprintf(matrix, sizeof matrix, "[%g 0 0 %g 0 0]", scale, scale);
        fonts += "/T" + std::to_string(f) + " " +
                 ref(pdf.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 -16 54 76] /FontMatrix " +
                             std::string(matrix) + " /CharProcs << " + procs + ">> /Encoding << /Type /Encoding "
                             "/Differences [" + differences + "] >> /FirstChar " + std::to_string(firstCode) +
                             " /LastChar " + std::to_string(firstCode + glyphCount - 1) + " /Widths [" + widths +
                             "] /Resources << >> >>")) +
                 " ";
    }
    Lcg rng{3};
    std::string c = "BT\n";
    int glyphs = 0;
    for (int line = 0; line < 61 && glyphs < 4255; ++line) {
        c += "1 0 0 1 60 " + std::to_string(800 - 12 * line) + " Tm\n";
        int font = 0;
        for (int k = 0; k < 70 && glyphs < 4255; ++k, ++glyphs) {
            // Mostly roman, a word now and then in another font.
            if (k % 6 == 0) {
                const int r = rng.below(10);
                font = r < 5 ? 0 : r - 4 < fontCount ? r - 4 : 0;
                c += "/T" + std::to_string(font) + " 10 Tf ";
            }
            const int code = firstCode + std::min(rng.below(glyphCount), rng.below(glyphCount));
            char s[16];
            std::snprintf(s, sizeof s, "<%02x> Tj ", code);
            c += s;
        }
        c += "\n";
    }
    c += "ET\n";
    const int catalog = addPages(pdf, {c}, "<< /Font << " + fonts + ">> >>");
    return pdf.build(catalog);
}

// A page that sets a line in each of 59 embedded fonts: the 35 URW Type 1 programs and 24 TrueType ones.
std::string manyFontsPdf() {
    PdfBuilder pdf;
    std::vector<int> fonts;
    const std::string listing = "ls " + std::string(urwDir) + "*.t1 2>/dev/null | sed 's|.*/||; s|\\.t1$||'";
    std::string names;
    if (FILE* p = popen(listing.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p)) {
            std::string n(line);
            while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
            if (const int f = addType1Font(pdf, n)) fonts.push_back(f);
        }
        pclose(p);
    }
    const char* const liberation[] = {"Mono", "Sans", "SansNarrow", "Serif"};
    const char* const styles[] = {"Regular", "Bold", "Italic", "BoldItalic"};
    for (const char* family : liberation)
        for (const char* style : styles) {
            const std::string name = std::string("Liberation") + family + "-" + style;
            if (const int f = addTrueTypeFont(pdf, "/usr/share/fonts/truetype/liberation/" + name + ".ttf", name))
                fonts.push_back(f);
        }
    const char* const dejavu[] = {"DejaVuSansMono", "DejaVuSansMono-Bold", "DejaVuSansMono-Oblique",
                                  "DejaVuSansMono-BoldOblique", "DejaVuSerif", "DejaVuSerif-Bold",
                                  "DejaVuSerif-Italic", "DejaVuSerif-BoldItalic"};
    for (const char* name : dejavu)
        if (const int f = addTrueTypeFont(pdf, std::string("/usr/share/fonts/truetype/dejavu/") + name + ".ttf", name))
            fonts.push_back(f);
    if (fonts.size() != 59) return std::string();
    Lcg rng{9};
    std::string c, resources;
    for (size_t i = 0; i < fonts.size(); ++i) {
        resources += "/F" + std::to_string(i) + " " + ref(fonts[i]) + " ";
        std::string line;
        while (line.size() < 70) line += wordOf(rng) + " ";
        c += "BT /F" + std::to_string(i) + " 10 Tf 40 " + std::to_string(810 - 13.4 * double(i)) + " Td (" +
             escaped(line) + ") Tj ET\n";
    }
    const int catalog = addPages(pdf, {c}, "<< /Font << " + resources + ">> >>");
    return pdf.build(catalog);
}

enum class Work {
    Render,    // render only
    WritePpm,  // each page written as a PPM file
    WritePng,  // the converter's PNG output (24 bits), each page a file
    OpenFirst, // open the document, render page 1
};

struct Case {
    const char* name;
    const char* file; // in the scratch folder
    Work work;
    double dpi;
    ColorMode mode;
    int pages; // the first N pages, 0 for all
};

const Case kCases[] = {
    {"manual-114p-150dpi-rgb", "manual", Work::Render, 150, ColorMode::Rgb24, 0},
    {"manual-114p-300dpi-rgb", "manual", Work::Render, 300, ColorMode::Rgb24, 0},
    {"manual-114p-300dpi-gray", "manual", Work::Render, 300, ColorMode::Gray8, 0},
    // mutool renders no halftoned page without writing it: its gray rendering stands beside ours.
    {"manual-114p-300dpi-mono", "manual", Work::Render, 300, ColorMode::Bilevel, 0},
    {"manual-20p-300dpi-ppm", "manual", Work::WritePpm, 300, ColorMode::Rgb24, 20},
    {"manual-20p-150dpi-png", "manual", Work::WritePng, 150, ColorMode::Rgb24, 20},
    {"softmask-image-40-uses", "softmask", Work::Render, 150, ColorMode::Rgb24, 0},
    {"photo-image-40-uses", "photo", Work::Render, 150, ColorMode::Rgb24, 0},
    {"reference-2400p-open-page1", "reference", Work::OpenFirst, 150, ColorMode::Rgb24, 1},
    {"type3-bitmap-4255-glyphs", "type3", Work::Render, 150, ColorMode::Rgb24, 0},
    {"type3-bitmap-4255-glyphs-300dpi", "type3", Work::Render, 300, ColorMode::Rgb24, 0},
    {"fonts-59-embedded", "fonts59", Work::Render, 150, ColorMode::Rgb24, 0},
};
constexpr int kCaseCount = int(sizeof kCases / sizeof kCases[0]);

std::string scratch() { return scratchDir("qm-bench-pagekinds"); }

// The document of a case, generated once per run.
std::string casePath(const Case& c) {
    if (const char* given = std::getenv("QM_BENCH_PDF")) return given;
    static std::map<std::string, std::string> made;
    auto found = made.find(c.file);
    if (found != made.end()) return found->second;
    const std::string dir = scratch(), path = dir + "/" + c.file + ".pdf";
    const std::string kind = c.file;
    std::string data = kind == "manual"      ? manualPdf(114)
                       : kind == "softmask"  ? slidePdf(true)
                       : kind == "photo"     ? slidePdf(false)
                       : kind == "reference" ? longReferencePdf(dir)
                       : kind == "type3"     ? type3Pdf()
                                             : manyFontsPdf();
    const std::string result = !data.empty() && writeFile(path, data) ? path : std::string();
    made[c.file] = result;
    return result;
}

// Our side of a case; the number of pages done, -1 when the document does not open.
int runOurs(const Case& c, const std::string& path, const std::string& out) {
    if (c.work == Work::WritePng) {
        const ConverterHandle h = OpenDocument(path.c_str(), nullptr, nullptr);
        if (h <= 0) return -1;
        SetProperty(h, PropertyOutputFolder, out.c_str(), 0, 0);
        SetProperty(h, PropertyOutputType, nullptr, OutputPng, 0);
        SetProperty(h, PropertyBitDepth, nullptr, 24, 0);
        SetProperty(h, PropertyHorizontalDpi, nullptr, intptr_t(c.dpi), 0);
        SetProperty(h, PropertyVerticalDpi, nullptr, intptr_t(c.dpi), 0);
        const int pages = c.pages ? std::min(c.pages, GetPageCount(h)) : GetPageCount(h);
        for (int n = 1; n <= pages; ++n) ConvertPage(h, n, ("q" + std::to_string(n) + ".png").c_str());
        CloseDocument(h);
        return pages;
    }
    const bool ownSettings = engineSettings == nullptr;
    if (ownSettings) {
        engineSettings = new EngineSettings("");
        engineSettings->findBaseFontFiles(nullptr);
    }
    int pages = -1;
    {
        PdfDocument document(new ByteString(path.c_str()), nullptr, nullptr);
        if (document.isOk()) {
            const uint8_t white[3] = {255, 255, 255};
            RasterOutputDevice device(c.mode, 1, false, white, true, true);
            device.beginDocument(document.xref());
            pages = c.pages ? std::min(c.pages, document.numPages()) : document.numPages();
            std::vector<uint8_t> buffer;
            for (int n = 1; n <= pages; ++n) {
                try {
                    document.displayPage(&device, n, c.dpi, c.dpi, 0, false, true, true);
                } catch (const GMemException&) {
                    continue;
                }
                if (c.work == Work::WritePpm)
                    ppmfile::write(device.getBitmap(), out + "/q" + std::to_string(n) + ".ppm", buffer);
            }
        }
    }
    if (ownSettings) {
        delete engineSettings;
        engineSettings = nullptr;
    }
    return pages;
}

// The same work by `mutool draw`: CPU seconds, negative when mutool is missing.
double runMutool(const Case& c, const std::string& path, const std::string& out, int pages) {
    if (!haveCommand("mutool")) return -1;
    std::string cmd = "mutool draw -q -r " + std::to_string(int(c.dpi));
    if (c.mode == ColorMode::Gray8 || c.mode == ColorMode::Bilevel) cmd += " -c gray";
    if (c.work == Work::WritePpm) cmd += " -o '" + out + "/m%d.ppm'";
    if (c.work == Work::WritePng) cmd += " -o '" + out + "/m%d.png'";
    cmd += " '" + path + "' 1-" + std::to_string(pages);
    return commandSeconds(cmd);
}

void BM_PageKind(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    const std::string path = casePath(c);
    if (path.empty()) {
        state.SkipWithError("the document could not be made (fonts of this machine, or qpdf, missing)");
        return;
    }
    const std::string out = scratch();
    int pages = 0, mutoolRuns = 0;
    double ours = 0, mutool = 0;
    for (auto _ : state) {
        const double start = processSeconds();
        pages = runOurs(c, path, out);
        ours += processSeconds() - start;
        if (pages <= 0) {
            state.SkipWithError("cannot open the document");
            return;
        }
        state.PauseTiming();
        const double t = runMutool(c, path, out, pages);
        if (t >= 0) {
            mutool += t;
            ++mutoolRuns;
        }
        // Written pages go at once: the machine's disk is shared.
        for (int n = 1; n <= pages; ++n)
            for (const char* name : {"/q", "/m"})
                for (const char* ext : {".ppm", ".png"}) std::filesystem::remove(out + name + std::to_string(n) + ext);
        state.ResumeTiming();
    }
    state.counters["pages"] = pages;
    setPageCounters(state, ours, mutool, mutoolRuns, pages);
}

BENCHMARK(BM_PageKind)->DenseRange(0, kCaseCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
