/*
 * Turns the interpreter's device callbacks into text. Each drawing or state callback formats its
 * arguments, and often values read from the graphics state at that moment, through the static
 * helpers below, then hands one finished line to emit. There the call is counted, tested against
 * the filter, and sent either to the echo file or to the in-memory log. The query overrides answer
 * from the options, so these decide which callbacks the interpreter is told this device wants.
 * Image callbacks also read their streams, adding byte counts and a checksum to the line. Set the
 * filter and echo before running a page, since they act on lines as they arrive.
 */
#pragma once

// An output device that writes one canonical text line per call, so that the interpreter's protocol can
// be read, compared with golden traces and checked before any device paints. Numbers are printed with
// six significant digits; paths in user space as m/l/c/h runs.

#include "engine/core/ByteString.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/Function.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/ImageSampleConverter.h"
#include "engine/graphics/OutputDevice.h"
#include "engine/graphics/Path.h"
#include "engine/stream/Stream.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

class RecordingDevice : public OutputDevice {
public:
    // Most flags are handed straight back through the query overrides. The shadings flag is also
    // the return value of the shading fills, and readImages is used only by bytes(). Nothing in
    // the class changes the options after construction.
    struct Options {
        bool topDown = true;
        bool glyphCalls = true;
        bool type3 = true;
        bool nonText = true;
        bool tilingPatterns = false;
        bool shadings = false;
        bool formsByReference = false;
        // Images are read through to count their bytes (as a painting device would).
        bool readImages = true;
    };

    RecordingDevice() = default;
    explicit RecordingDevice(const Options& o) : opts(o) {}

    // Every line so far, joined by newlines; and the line list.
    const std::vector<std::string>& lines() const { return log; }
    // Ends every line with a newline, the last one too. Lines sent to an echo file are not in the
    // log, so they are missing here.
    std::string text() const {
        std::string s;
        for (const std::string& l : log) s += l + "\n";
        return s;
    }
    // Lines are also written to this file when set.
    void setEcho(FILE* f) { echo = f; }
    // Only lines starting with one of these names are kept (all when empty).
    void setFilter(std::vector<std::string> names) { filter = std::move(names); }
    // Counts calls before the filter is applied, so it can exceed the number of kept lines. With
    // 50 calls of which 3 pass the filter, this gives 50 and lines() holds 3.
    size_t callCount() const { return calls; }
    // Drops the kept lines only. The call count, filter, echo file and anti-aliasing flag carry on
    // as they were.
    void clear() { log.clear(); }
    // Lines that start with the name.
    size_t countOf(const std::string& name) const {
        size_t n = 0;
        // The name must be followed by a space or the end of the line, so "updateFillColor" does
        // not count "updateFillColorSpace" lines. The length test comes before the character is
        // indexed.
        for (const std::string& l : log)
            if (l.compare(0, name.size(), name) == 0 && (l.size() == name.size() || l[name.size()] == ' ')) ++n;
        return n;
    }

    bool hasTopDownYAxis() override { return opts.topDown; }
    bool wantsGlyphCalls() override { return opts.glyphCalls; }
    bool paintsTilingPatterns() override { return opts.tilingPatterns; }
    bool paintsShadings() override { return opts.shadings; }
    bool paintsFormsByReference() override { return opts.formsByReference; }
    bool runsType3Glyphs() override { return opts.type3; }
    bool paintsNonText() override { return opts.nonText; }

    void setDefaultTransform(const double* m) override {
        OutputDevice::setDefaultTransform(m);
        emit("setDefaultTransform " + mat(m));
    }
    void beginPage(int pageNumber, GraphicsState* s) override {
        emit("beginPage " + std::to_string(pageNumber) + " " + num(s->getPageWidth()) + " " +
             num(s->getPageHeight()));
    }
    void finishPage() override { emit("finishPage"); }
    void flushOutput() override { emit("flushOutput"); }
    void saveState(GraphicsState*) override { emit("saveState"); }
    void restoreState(GraphicsState*) override { emit("restoreState"); }
    // The line is written before the base version runs, so lines from any update callbacks the
    // base makes follow "updateAll" in the trace.
    void updateAll(GraphicsState* s) override {
        emit("updateAll");
        OutputDevice::updateAll(s);
    }
    // Writes both the matrix passed in and the full matrix the state holds at the time of the
    // call, so a wrong concatenation can be told from a wrong operand.
    void updateTransform(GraphicsState* s, double a, double b, double c, double d, double e, double f) override {
        double m[6] = {a, b, c, d, e, f};
        emit("updateTransform " + mat(m) + " ctm " + mat(s->getCTM()));
    }
    void updateLineDash(GraphicsState* s) override {
        std::string t = "updateLineDash [";
        for (size_t i = 0; i < s->getLineDash().size(); ++i) t += (i ? " " : "") + num(s->getLineDash()[i]);
        emit(t + "] " + num(s->getLineDashPhase()));
    }
    void updateFlatness(GraphicsState* s) override { emit("updateFlatness " + std::to_string(s->getFlatness())); }
    void updateLineJoin(GraphicsState* s) override { emit("updateLineJoin " + std::to_string(s->getLineJoin())); }
    void updateLineCap(GraphicsState* s) override { emit("updateLineCap " + std::to_string(s->getLineCap())); }
    void updateMiterLimit(GraphicsState* s) override { emit("updateMiterLimit " + num(s->getMiterLimit())); }
    void updateLineWidth(GraphicsState* s) override { emit("updateLineWidth " + num(s->getLineWidth())); }
    void updateStrokeAdjust(GraphicsState* s) override {
        emit(std::string("updateStrokeAdjust ") + (s->getStrokeAdjust() ? "1" : "0"));
    }
    void updateFillColorSpace(GraphicsState* s) override {
        emit("updateFillColorSpace " + space(s->getFillColorSpace()));
    }
    void updateStrokeColorSpace(GraphicsState* s) override {
        emit("updateStrokeColorSpace " + space(s->getStrokeColorSpace()));
    }
    void updateFillColor(GraphicsState* s) override {
        emit("updateFillColor " + color(s->getFillColorSpace(), s->getFillColor()));
    }
    void updateStrokeColor(GraphicsState* s) override {
        emit("updateStrokeColor " + color(s->getStrokeColorSpace(), s->getStrokeColor()));
    }
    void updateBlendMode(GraphicsState* s) override { emit("updateBlendMode " + std::to_string(s->getBlendMode())); }
    void updateFillOpacity(GraphicsState* s) override { emit("updateFillOpacity " + num(s->getFillOpacity())); }
    void updateStrokeOpacity(GraphicsState* s) override {
        emit("updateStrokeOpacity " + num(s->getStrokeOpacity()));
    }
    void updateFillOverprint(GraphicsState* s) override {
        emit(std::string("updateFillOverprint ") + (s->getFillOverprint() ? "1" : "0"));
    }
    void updateStrokeOverprint(GraphicsState* s) override {
        emit(std::string("updateStrokeOverprint ") + (s->getStrokeOverprint() ? "1" : "0"));
    }
    // One mark for each of the four transfer slots: "f" when a function is set, "-" when it is
    // null. A function in the first slot only gives "updateTransfer f - - -".
    void updateTransfer(GraphicsState* s) override {
        std::string t = "updateTransfer";
        for (int i = 0; i < 4; ++i) t += s->getTransfer(i) ? " f" : " -";
        emit(t);
    }
    // Only the presence of a font is recorded. Two traces that select different fonts at the same
    // point have the same line here.
    void updateFont(GraphicsState* s) override { emit(std::string("updateFont ") + (s->getFont() ? "font" : "none")); }
    void updateTextMatrix(GraphicsState* s) override { emit("updateTextMatrix " + mat(s->getTextMatrix())); }
    void updateCharSpacing(GraphicsState* s) override { emit("updateCharSpacing " + num(s->getCharSpacing())); }
    void updateTextRenderMode(GraphicsState* s) override {
        emit("updateTextRenderMode " + std::to_string(s->getRenderMode()));
    }
    void updateTextRise(GraphicsState* s) override { emit("updateTextRise " + num(s->getRise())); }
    void updateWordSpacing(GraphicsState* s) override { emit("updateWordSpacing " + num(s->getWordSpacing())); }
    void updateHorizontalScaling(GraphicsState* s) override {
        emit("updateHorizontalScaling " + num(s->getHorizontalScaling()));
    }
    void updateTextPosition(GraphicsState* s) override {
        emit("updateTextPosition " + num(s->getCurX()) + " " + num(s->getCurY()));
    }
    void shiftText(GraphicsState* s, double adjustment) override {
        emit("shiftText " + num(adjustment) + " to " + num(s->getCurX()) + " " + num(s->getCurY()));
    }

    void strokePath(GraphicsState* s) override { emit("strokePath " + path(s)); }
    void fillPath(GraphicsState* s) override { emit("fillPath " + path(s)); }
    void fillPathEvenOdd(GraphicsState* s) override { emit("fillPathEvenOdd " + path(s)); }
    // The pattern object and its resource dictionary are left out of the line; paint type, matrix,
    // box, tile range and steps are what a comparison sees.
    void fillTilingPattern(GraphicsState*, const PdfObject*, int paintType, Dictionary*, const double* m,
                           const double* bbox, int x0, int y0, int x1, int y1, double xStep, double yStep) override {
        emit("fillTilingPattern " + std::to_string(paintType) + " " + mat(m) + " box " + box(bbox) + " tiles " +
             std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " + std::to_string(y1) +
             " step " + num(xStep) + " " + num(yStep));
    }
    // The call is recorded whichever value is returned. The result is the same flag
    // paintsShadings() gives, so the two answers cannot disagree; the other shading fills follow
    // the same rule.
    bool fillFunctionShading(GraphicsState*, const FunctionShading*) override {
        emit("fillFunctionShading");
        return opts.shadings;
    }
    bool fillAxialShading(GraphicsState*, const AxialShading*) override {
        emit("fillAxialShading");
        return opts.shadings;
    }
    bool fillRadialShading(GraphicsState*, const RadialShading*) override {
        emit("fillRadialShading");
        return opts.shadings;
    }
    bool fillTriangleMeshShading(GraphicsState*, const TriangleMeshShading*) override {
        emit("fillTriangleMeshShading");
        return opts.shadings;
    }
    bool fillPatchMeshShading(GraphicsState*, const PatchMeshShading*) override {
        emit("fillPatchMeshShading");
        return opts.shadings;
    }
    // After the path comes the bounding box of the clip as the state holds it during the call. It
    // is only a box, so two clips of different shape but equal extent look alike after "clip".
    void clipPath(GraphicsState* s) override { emit("clipPath " + path(s) + " clip " + clip(s)); }
    void clipPathEvenOdd(GraphicsState* s) override { emit("clipPathEvenOdd " + path(s) + " clip " + clip(s)); }
    void clipToStroke(GraphicsState* s) override { emit("clipToStroke " + path(s) + " clip " + clip(s)); }

    void beginTextShow(GraphicsState*) override { emit("beginTextShow"); }
    void endTextShow(GraphicsState*) override { emit("endTextShow"); }
    void beginGlyphRun(GraphicsState*, const ByteString* t) override { emit("beginGlyphRun " + str(t)); }
    void endGlyphRun(GraphicsState*) override { emit("endGlyphRun"); }
    // Code and byte count are written as "65/1". The Unicode values follow "u" in decimal, and
    // with a count of zero the line simply ends in "u".
    void drawGlyph(GraphicsState*, double x, double y, double dx, double dy, double ox, double oy, int32_t code,
                   int byteCount, const uint32_t* unicode, int unicodeCount) override {
        std::string t = "drawGlyph " + num(x) + " " + num(y) + " d " + num(dx) + " " + num(dy) + " o " + num(ox) +
                        " " + num(oy) + " code " + std::to_string(code) + "/" + std::to_string(byteCount) + " u";
        for (int i = 0; i < unicodeCount; ++i) t += " " + std::to_string(unicode[i]);
        emit(t);
    }
    void drawTextString(GraphicsState*, const ByteString* t) override { emit("drawTextString " + str(t)); }
    bool beginType3Glyph(GraphicsState* s, double x, double y, double dx, double dy, int32_t code, const uint32_t*,
                         int) override {
        emit("beginType3Glyph " + num(x) + " " + num(y) + " d " + num(dx) + " " + num(dy) + " code " +
             std::to_string(code) + " ctm " + mat(s->getCTM()));
        // The recorder stores no glyph shapes, so the answer does not depend on the code, the
        // transform or the options.
        return false;
    }
    void endType3Glyph(GraphicsState*) override { emit("endType3Glyph"); }
    void endTextObject(GraphicsState*) override { emit("endTextObject"); }

    // A mask is sized at one bit per pixel with each row rounded up to whole bytes: 10 by 3 pixels
    // need 2 bytes a row, 6 in all. The height is widened first so that the product is formed in
    // 64 bits.
    void drawImageMask(GraphicsState* s, PdfObject* ref, Stream* str, int w, int h, bool invert,
                       bool inlineImage) override {
        emit("drawImageMask " + refText(ref) + " " + std::to_string(w) + "x" + std::to_string(h) +
             (invert ? " invert" : "") + (inlineImage ? " inline" : "") + " ctm " + mat(s->getCTM()) +
             bytes(str, (int64_t)h * ((w + 7) / 8)));
    }
    void drawImage(GraphicsState* s, PdfObject* ref, Stream* str, int w, int h, ImageSampleConverter* conv,
                   const int* maskColors, bool inlineImage) override {
        std::string t = "drawImage " + refText(ref) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
                        modeName(conv->getColorSpace()) + " bpc " + std::to_string(conv->getBitsPerComponent());
        // The key holds two numbers per component, so three components print six. The second bound
        // limits how far the array is read whatever count the converter reports.
        if (maskColors) {
            t += " key";
            for (int i = 0; i < 2 * conv->getComponentCount() && i < 2 * maxColorComponents; ++i)
                t += " " + std::to_string(maskColors[i]);
        }
        if (inlineImage) t += " inline";
        emit(t + " ctm " + mat(s->getCTM()) + bytes(str, rowBytes(w, conv) * h));
    }
    // The mask has its own width and height and is sized at one bit per pixel, unlike the soft
    // mask below, whose row size comes from its own converter. The line carries two data reports,
    // the image's first and then the mask's.
    void drawMaskedImage(GraphicsState* s, PdfObject* ref, Stream* str, int w, int h, ImageSampleConverter* conv,
                         Stream* maskStr, int mw, int mh, bool invert) override {
        emit("drawMaskedImage " + refText(ref) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
             modeName(conv->getColorSpace()) + " mask " + std::to_string(mw) + "x" + std::to_string(mh) +
             (invert ? " invert" : "") + " ctm " + mat(s->getCTM()) + bytes(str, rowBytes(w, conv) * h) +
             bytes(maskStr, (int64_t)mh * ((mw + 7) / 8)));
    }
    void drawSoftMaskedImage(GraphicsState* s, PdfObject* ref, Stream* str, int w, int h, ImageSampleConverter* conv,
                             Stream* maskStr, int mw, int mh, ImageSampleConverter* maskConv) override {
        emit("drawSoftMaskedImage " + refText(ref) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
             modeName(conv->getColorSpace()) + " smask " + std::to_string(mw) + "x" + std::to_string(mh) +
             " ctm " + mat(s->getCTM()) + bytes(str, rowBytes(w, conv) * h) +
             bytes(maskStr, rowBytes(mw, maskConv) * mh));
    }
    void setType3GlyphWidth(GraphicsState*, double wx, double wy) override {
        emit("setType3GlyphWidth " + num(wx) + " " + num(wy));
    }
    void setType3GlyphBox(GraphicsState*, double wx, double wy, double llx, double lly, double urx,
                          double ury) override {
        emit("setType3GlyphBox " + num(wx) + " " + num(wy) + " " + num(llx) + " " + num(lly) + " " + num(urx) + " " +
             num(ury));
    }
    // The parameter num hides the static helper of that name inside this body, so the integers go
    // through std::to_string.
    void drawFormByReference(int num, int gen) override {
        emit("drawFormByReference " + std::to_string(num) + " " + std::to_string(gen));
    }
    void drawPostScriptXObject(PdfObject*, PdfObject* level1) override {
        emit(std::string("drawPostScriptXObject") + (level1 ? " level1" : ""));
    }
    // A group without a colour space prints "-", whereas "?" from modeName marks a mode outside
    // its table. The flags appear only when set, so a plain group has just its box, colour space
    // and matrix.
    void beginTransparencyGroup(GraphicsState* s, const double* bbox, const ColorSpace* cs, bool isolated,
                                bool knockout, bool forSoftMask) override {
        emit("beginTransparencyGroup " + box(bbox) + " " + (cs ? modeName(cs) : std::string("-")) +
             (isolated ? " isolated" : "") + (knockout ? " knockout" : "") + (forSoftMask ? " softmask" : "") +
             " ctm " + mat(s->getCTM()));
    }
    void endTransparencyGroup(GraphicsState*) override { emit("endTransparencyGroup"); }
    void paintTransparencyGroup(GraphicsState*, const double* bbox) override {
        emit("paintTransparencyGroup " + box(bbox));
    }
    // No colour space comes with the backdrop, so its first four components are printed whatever
    // their meaning. The backdrop must not be null; the transfer function may be, and then " tr"
    // is left out.
    void setSoftMask(GraphicsState*, const double* bbox, bool alpha, const Function* transfer,
                     const Color* backdrop) override {
        std::string t = "setSoftMask " + box(bbox) + (alpha ? " alpha" : " luminosity") + (transfer ? " tr" : "") +
                        " bc";
        for (int i = 0; i < 4; ++i) t += " " + num(componentToDouble(backdrop->c[i]));
        emit(t);
    }
    void clearSoftMask(GraphicsState*) override { emit("clearSoftMask"); }
    bool isVectorAntialias() override { return antialias; }
    // The value is stored as well as recorded, so that isVectorAntialias() reports the last
    // setting back to the caller.
    void setVectorAntialias(bool on) override {
        antialias = on;
        emit(std::string("setVectorAntialias ") + (on ? "1" : "0"));
    }

    // Magnitudes under 5e-7 become plain 0, which removes rounding noise and the sign of negative
    // zero: -1e-9 prints "0", not "-1e-09". Without this, equal pages could give differing traces.
    // Large values turn to exponent form, as 1234567 prints "1.23457e+06".
    static std::string num(double v) {
        if (std::fabs(v) < 5e-7) v = 0;
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.6g", v);
        return buffer;
    }
    static std::string mat(const double* m) {
        std::string t = "[";
        for (int i = 0; i < 6; ++i) t += (i ? " " : "") + num(m[i]);
        return t + "]";
    }
    static std::string box(const double* b) {
        return num(b[0]) + " " + num(b[1]) + " " + num(b[2]) + " " + num(b[3]);
    }

    // The table is indexed by the numeric value of the mode, so its order must match that
    // enumeration, and the bound of 10 must move with its length. A null colour space or an
    // unlisted mode gives "?".
    static std::string modeName(const ColorSpace* cs) {
        static const char* names[] = {"DeviceGray", "CalGray", "DeviceRGB", "CalRGB", "DeviceCMYK", "Lab",
                                      "ICCBased", "Indexed", "Separation", "DeviceN", "Pattern"};
        int m = cs ? (int)cs->mode() : -1;
        return m >= 0 && m <= 10 ? names[m] : "?";
    }

private:
    // All recorded callbacks end here. The count goes up before the filter can drop the line,
    // which keeps callCount() independent of the filter.
    void emit(const std::string& line) {
        ++calls;
        if (!filter.empty()) {
            bool keep = false;
            // Whole names are compared, by the same test as in countOf: "clipPath" keeps "clipPath
            // {...}" but drops "clipPathEvenOdd {...}".
            for (const std::string& f : filter)
                if (line.compare(0, f.size(), f) == 0 && (line.size() == f.size() || line[f.size()] == ' '))
                    keep = true;
            if (!keep) return;
        }
        // A line goes to one place only. While an echo file is set the log does not grow, so long
        // pages can be traced without holding their text in memory.
        if (echo) {
            std::fputs(line.c_str(), echo);
            std::fputc('\n', echo);
        } else {
            log.push_back(line);
        }
    }
    // The colour space must not be null here: modeName would accept that, but the component count
    // is read from the object.
    static std::string space(const ColorSpace* cs) {
        return modeName(cs) + "/" + std::to_string(cs->componentCount());
    }
    // Prints as many components as the colour space has, stopping at maxColorComponents to bound
    // the reads from the colour's array.
    static std::string color(const ColorSpace* cs, const Color* c) {
        std::string t = "[";
        int n = cs->componentCount();
        for (int i = 0; i < n && i < maxColorComponents; ++i) t += (i ? " " : "") + num(componentToDouble(c->c[i]));
        return t + "]";
    }
    static std::string clip(GraphicsState* s) {
        double b[4];
        s->getClipBBox(&b[0], &b[1], &b[2], &b[3]);
        return box(b);
    }
    // Writes subpaths one after another, such as "{m 0 0 l 10 0 l 10 5 h}". The coordinates are
    // those stored in the path, with no transform applied. A path without subpaths gives "{}".
    static std::string path(GraphicsState* s) {
        const Path* p = s->getPath();
        std::string t;
        for (int i = 0; i < p->subpathCount(); ++i) {
            const Subpath* sp = p->getSubpath(i);
            for (int j = 0; j < sp->pointCount(); ++j) {
                if (j == 0) {
                    t += "m";
                } else if (sp->isCurvePoint(j)) {
                    // A curve takes three points. The two control points are written here while j
                    // moves on, and the end point is written by the shared line below. With points
                    // 0 to 3 and a curve at 1, points 1 and 2 go out here and 3 below. This relies
                    // on a flagged point having two more after it.
                    t += " c";
                    t += " " + num(sp->getX(j)) + " " + num(sp->getY(j));
                    ++j;
                    t += " " + num(sp->getX(j)) + " " + num(sp->getY(j));
                    ++j;
                } else {
                    t += " l";
                }
                t += " " + num(sp->getX(j)) + " " + num(sp->getY(j));
            }
            if (sp->isClosed()) t += " h";
            t += " ";
        }
        // Each subpath leaves a separating space behind it, and the last one is removed before the
        // closing brace.
        if (!t.empty()) t.pop_back();
        return "{" + t + "}";
    }
    // Bytes outside printable ASCII, and the parentheses and backslash, become three-digit octal
    // escapes: a newline gives \012 and "(" gives \050. A string therefore cannot break the
    // one-line-per-call form, and its end stays unambiguous.
    static std::string str(const ByteString* t) {
        std::string r = "(";
        for (int32_t i = 0; i < t->length(); ++i) {
            // The cast keeps bytes from 128 up positive. As a negative char they would pass the
            // wrong value to the octal format and overrun its three digits.
            unsigned char c = (unsigned char)t->charAt(i);
            if (c >= 32 && c < 127 && c != '(' && c != ')' && c != '\\') {
                r += char(c);
            } else {
                char b[8];
                std::snprintf(b, sizeof b, "\\%03o", c);
                r += b;
            }
        }
        return r + ")";
    }
    // Prints "-" for no object, the object number as in "12R" for a reference, with the generation
    // left out, and "direct" for anything else.
    static std::string refText(PdfObject* ref) {
        if (!ref) return "-";
        if (ref->isRef()) return std::to_string(ref->getRefNum()) + "R";
        return "direct";
    }
    // Rounds a row's bits up to whole bytes: 10 pixels of 3 components at 1 bit are 30 bits, so 4
    // bytes. Widening the width first keeps the product from overflowing an int.
    static int64_t rowBytes(int w, const ImageSampleConverter* conv) {
        return ((int64_t)w * conv->getComponentCount() * conv->getBitsPerComponent() + 7) / 8;
    }
    // Reads the image data as a painting device would and reports how much came.
    std::string bytes(Stream* s, int64_t want) {
        // With reading off or no stream, the data part is left out of the line and the stream is
        // not touched.
        if (!opts.readImages || !s) return "";
        s->reset();
        int64_t got = 0;
        unsigned long sum = 0;
        unsigned char buffer[4096];
        // Asks for no more than is still wanted, so 10000 bytes are requested as 4096, 4096 and
        // 1808 when each read is full. A short read just continues the loop; a result of zero or
        // less ends it, and the line then shows fewer bytes than wanted, such as "data
        // 5000/10000".
        while (got < want) {
            int n = s->readBlock(buffer, want - got > 4096 ? 4096 : (int)(want - got));
            if (n <= 0) break;
            // The sum depends on the order of the bytes as well as their values, so swapped
            // samples change it.
            for (int i = 0; i < n; ++i) sum = sum * 31 + buffer[i];
            got += n;
        }
        s->close();
        char t[64];
        // unsigned long is 32 bits on some platforms and 64 on others. The low 32 bits of the sum
        // come out the same on both, so masking to them keeps traces comparable between platforms.
        std::snprintf(t, sizeof t, " data %lld/%lld #%08lx", (long long)got, (long long)want, sum & 0xffffffffUL);
        return t;
    }

    Options opts;
    std::vector<std::string> log;
    std::vector<std::string> filter;
    // Borrowed from the caller; the device writes to it but does not close it.
    FILE* echo = nullptr;
    size_t calls = 0;
    bool antialias = true;
};
