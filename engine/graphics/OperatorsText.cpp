// Text-object and text-state operators and text showing.
#include "engine/core/ErrorReport.h"
#include "engine/fonts/Font.h"
#include "engine/fonts/SimpleFont.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/ContentInterpreter.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/ResourceScope.h"

#include <cmath>
#include <cstdio>

// Resets the text matrix to identity and puts both the line start and the text position at the
// origin, so nothing carries over from an earlier text object. The device font depends on the text
// matrix too: fontChanged defers that update to beginShow, which runs before any string is shown.
void ContentInterpreter::opBeginText(PdfObject*, int) {
    state->setTextMatrix(1, 0, 0, 1, 0, 0);
    state->textMoveTo(0, 0);
    out->updateTextMatrix(state);
    out->updateTextPosition(state);
    fontChanged = true;
}

// The device gets the same call from showPatternFilledString in the middle of a text object, so it
// can see more than one of these per object.
void ContentInterpreter::opEndText(PdfObject*, int) { out->endTextObject(state); }

void ContentInterpreter::opSetCharSpacing(PdfObject* args, int) {
    state->setCharSpacing(args[0].getNum());
    out->updateCharSpacing(state);
}

void ContentInterpreter::opSetWordSpacing(PdfObject* args, int) {
    state->setWordSpacing(args[0].getNum());
    out->updateWordSpacing(state);
}

void ContentInterpreter::opSetHorizScaling(PdfObject* args, int) {
    // The operand is a percentage and the state keeps a factor: 150 becomes 1.5. Glyph shapes
    // change with it, hence the font update.
    state->setHorizontalScaling(args[0].getNum() * 0.01);
    out->updateHorizontalScaling(state);
    fontChanged = true;
}

// Leading is used only when the interpreter moves to a next line, so the device is not told.
void ContentInterpreter::opSetTextLeading(PdfObject* args, int) { state->setLeading(args[0].getNum()); }

void ContentInterpreter::opSetFont(PdfObject* args, int) {
    // An unknown name leaves the previous font in force. The size may be given with the same font,
    // so fontChanged is set without comparing, and several font changes between two strings cost
    // the device one update.
    Font* font = resources->lookupFont(args[0].getName());
    if (!font) return;
    if (printCommands) {
        std::printf("  font: tag=%s size=%g\n", args[0].getName(), args[1].getNum());
        std::fflush(stdout);
    }
    state->setFont(font, args[1].getNum());
    fontChanged = true;
}

void ContentInterpreter::opSetTextRender(PdfObject* args, int) {
    state->setRenderMode(args[0].getInt());
    out->updateTextRenderMode(state);
}

void ContentInterpreter::opSetTextRise(PdfObject* args, int) {
    state->setRise(args[0].getNum());
    out->updateTextRise(state);
}

// Moves relative to the start of the current line, not to where the last string ended. From a line
// start of (72,700), operands 0 -14 lead to (72,686) however much text was shown.
void ContentInterpreter::opTextMove(PdfObject* args, int) {
    state->textMoveTo(state->getLineX() + args[0].getNum(), state->getLineY() + args[1].getNum());
    out->updateTextPosition(state);
}

void ContentInterpreter::opTextMoveSet(PdfObject* args, int) {
    // The leading is the negated vertical operand because next-line moves subtract it: with 0 -14
    // it becomes 14, and each later next-line move goes down another 14.
    state->setLeading(-args[1].getNum());
    state->textMoveTo(state->getLineX() + args[0].getNum(), state->getLineY() + args[1].getNum());
    out->updateTextPosition(state);
}

// The operands replace the text matrix instead of being multiplied into it, and the line start
// returns to the origin of the new matrix.
void ContentInterpreter::opSetTextMatrix(PdfObject* args, int) {
    state->setTextMatrix(args[0].getNum(), args[1].getNum(), args[2].getNum(), args[3].getNum(), args[4].getNum(),
                         args[5].getNum());
    state->textMoveTo(0, 0);
    out->updateTextMatrix(state);
    out->updateTextPosition(state);
    fontChanged = true;
}

void ContentInterpreter::opTextNextLine(PdfObject*, int) {
    state->textMoveTo(state->getLineX(), state->getLineY() - state->getLeading());
    out->updateTextPosition(state);
}

// Every show operator passes through here first. It refuses to show without a font and sends a
// pending font change to the device, so that the device's font matches the state before
// beginTextShow.
bool ContentInterpreter::beginShow() {
    if (!state->getFont()) {
        reportError(currentPosition(), "No font in show");
        return false;
    }
    if (fontChanged) {
        out->updateFont(state);
        fontChanged = false;
    }
    return true;
}

void ContentInterpreter::opShowText(PdfObject* args, int) {
    if (!beginShow()) return;
    out->beginTextShow(state);
    showString(args[0].getString());
    out->endTextShow(state);
}

void ContentInterpreter::opMoveShowText(PdfObject* args, int) {
    // The font check precedes the move: without a font the operator has no effect at all, not even
    // on the line position.
    if (!beginShow()) return;
    state->textMoveTo(state->getLineX(), state->getLineY() - state->getLeading());
    out->updateTextPosition(state);
    out->beginTextShow(state);
    showString(args[0].getString());
    out->endTextShow(state);
}

void ContentInterpreter::opMoveSetShowText(PdfObject* args, int) {
    if (!beginShow()) return;
    // The operands are word spacing, character spacing and then the string. Both spacings stay in
    // the state and so apply to later strings too.
    state->setWordSpacing(args[0].getNum());
    state->setCharSpacing(args[1].getNum());
    state->textMoveTo(state->getLineX(), state->getLineY() - state->getLeading());
    out->updateWordSpacing(state);
    out->updateCharSpacing(state);
    out->updateTextPosition(state);
    out->beginTextShow(state);
    showString(args[2].getString());
    out->endTextShow(state);
}

void ContentInterpreter::opShowSpaceText(PdfObject* args, int) {
    if (!beginShow()) return;
    out->beginTextShow(state);
    PdfArray* array = args[0].getArray();
    for (int32_t i = 0; i < array->length(); ++i) {
        PdfObject element;
        array->get(i, &element);
        if (element.isNum()) {
            // The adjustment is in thousandths of text space; across the line it is scaled horizontally
            // like the glyphs.
            double shift = -element.getNum() * 0.001 * std::fabs(state->getFontSize());
            // Vertical writing moves along y, where horizontal scaling has no part. The minus sign
            // makes a positive number move back: 120 at size 10 and scaling 1 shifts by -1.2.
            if (state->getFont()->writingMode() == 1)
                state->textShift(0, shift);
            else
                state->textShift(shift * state->getHorizontalScaling(), 0);
            // The device receives the raw number, not the computed shift, and only after the state
            // has already moved.
            out->shiftText(state, element.getNum());
        } else if (element.isString()) {
            showString(element.getString());
        } else {
            reportError(currentPosition(), "Element of show/space array must be number or string");
        }
        element.release();
    }
    out->endTextShow(state);
}

void ContentInterpreter::showString(ByteString* s) {
    // Shows one string and moves the text position past it. Hidden text and pattern fills re-enter
    // this method with a changed render mode; otherwise the string goes out as Type 3 procedures,
    // as single glyph calls, or as one whole string, depending on the font and the device.
    Font* font = state->getFont();
    const int mode = state->getRenderMode();
    // Modes 3 and 7 paint nothing already, so they are excluded, which also ends the recursion
    // after one step. Modes 4 to 6 add to the clip and become 7; the others become 3.
    if (contentHidden() && mode != 3 && mode < 7) {
        // Hidden text still moves the text position and adds to the clip.
        state->setRenderMode(mode >= 4 ? 7 : 3);
        out->updateTextRenderMode(state);
        showString(s);
        state->setRenderMode(mode);
        out->updateTextRenderMode(state);
        return;
    }
    // Among modes 0 to 7 the even ones are 0, 2, 4 and 6, all of which fill. The detour leaves
    // this method with an odd mode each time it calls back, so it is not entered again for the
    // same string.
    if (mode >= 0 && mode < 8 && !(mode & 1) && state->getFillColorSpace()->mode() == csPattern &&
        out->wantsGlyphCalls() && !(font->getKind() == FontKind::Type3 && out->runsType3Glyphs())) {
        showPatternFilledString(s);
        return;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s->cString());
    int32_t length = s->length();
    const double* tm = state->getTextMatrix();
    double fs = state->getFontSize(), hs = state->getHorizontalScaling();
    double cs = state->getCharSpacing(), ws = state->getWordSpacing();
    // The rise offsets where a glyph is drawn, along the y axis of the text matrix. It is not part
    // of the shift, so the baseline position stays unaffected.
    double riseX = state->getRise() * tm[2], riseY = state->getRise() * tm[3];
    bool glyphCalls = out->wantsGlyphCalls();
    bool vertical = font->writingMode() == 1;

    if (glyphCalls) out->beginGlyphRun(state, s);
    if (font->getKind() == FontKind::Type3 && out->runsType3Glyphs()) {
        showType3String(static_cast<SimpleFont*>(font), p, length);
    } else if (glyphCalls) {
        int32_t i = 0;
        while (i < length) {
            uint32_t code, unicode[8];
            int32_t unicodeCount = 0;
            double dx = 0, dy = 0, ox = 0, oy = 0;
            int32_t n = font->nextChar(p + i, length - i, &code, unicode, 8, &unicodeCount, &dx, &dy, &ox, &oy);
            // At least one byte is consumed per turn, so the loop ends even when the font cannot
            // decode the input.
            if (n < 1) n = 1;
            // Word spacing belongs to the single-byte code 32 only; a multi-byte code that
            // contains a byte 32 gets none.
            bool space = n == 1 && p[i] == 32;
            if (vertical) {
                dx = dx * fs;
                dy = dy * fs + cs + (space ? ws : 0);
            } else {
                // Spacing is added after the font size is applied and then scaled with the width.
                // A space of width 0.5 at size 10, with spacings 0.2 and 1 and a scaling of 0.5,
                // advances (5 + 0.2 + 1) * 0.5 = 3.1.
                dx = (dx * fs + cs + (space ? ws : 0)) * hs;
                dy = dy * fs;
            }
            // Advances and origin offsets are distances, so only the linear part of the text
            // matrix applies and its translation is left out.
            double tdx = dx * tm[0] + dy * tm[2], tdy = dx * tm[1] + dy * tm[3];
            double tox = ox * fs * tm[0] + oy * fs * tm[2], toy = ox * fs * tm[1] + oy * fs * tm[3];
            out->drawGlyph(state, state->getCurX() + riseX, state->getCurY() + riseY, tdx, tdy, tox, toy,
                           (int32_t)code, n, unicode, unicodeCount < 8 ? unicodeCount : 8);
            state->shift(tdx, tdy);
            i += n;
        }
    } else {
        // The device draws the string itself, so only the total advance is needed. Character
        // spacing counts once per decoded code, not per byte, and the state moves after
        // drawTextString, which must still see the starting position.
        double dx = 0, dy = 0;
        int64_t chars = 0, spaces = 0;
        int32_t i = 0;
        while (i < length) {
            uint32_t code, unicode[8];
            int32_t unicodeCount = 0;
            double cdx = 0, cdy = 0, ox = 0, oy = 0;
            int32_t n = font->nextChar(p + i, length - i, &code, unicode, 8, &unicodeCount, &cdx, &cdy, &ox, &oy);
            if (n < 1) n = 1;
            dx += cdx;
            dy += cdy;
            ++chars;
            if (n == 1 && p[i] == 32) ++spaces;
            i += n;
        }
        if (vertical) {
            dx = dx * fs;
            dy = dy * fs + chars * cs + spaces * ws;
        } else {
            dx = (dx * fs + chars * cs + spaces * ws) * hs;
            dy = dy * fs;
        }
        out->drawTextString(state, s);
        state->shift(dx * tm[0] + dy * tm[2], dx * tm[1] + dy * tm[3]);
    }
    if (glyphCalls) out->endGlyphRun(state);
    // The cost is computed in 64 bits and capped so that the cast stays in range; a string of 100
    // bytes adds 1000.
    int64_t cost = 10 * (int64_t)length;
    updateLevel += cost > INT32_MAX / 2 ? INT32_MAX / 2 : (int32_t)cost;
}

// Glyphs filled with a pattern: the string is first shown as a clip only, in a saved state, and the
// pattern painted through that clip; then it is shown again in the render mode without its fill part
// (stroke, clip or invisible), which also moves the text position on.
void ContentInterpreter::showPatternFilledString(ByteString* s) {
    const int mode = state->getRenderMode();
    // The clip rectangle below moves the current point, and a restore keeps the position and path of
    // the inner state: both are put back afterwards.
    const double x = state->getCurX(), y = state->getCurY(), lineX = state->getLineX(), lineY = state->getLineY();
    std::unique_ptr<Path> savedPath = state->getPath()->copy();
    saveState();
    state->setRenderMode(7);
    out->updateTextRenderMode(state);
    showString(s);
    // Ending the text object makes the glyphs shown in mode 7 a clip before the pattern is
    // painted; the saved state confines that clip to this fill.
    out->endTextObject(state);
    double xMin, yMin, xMax, yMax;
    state->userClipBox(&xMin, &yMin, &xMax, &yMax);
    // An empty clip box means no part of the glyphs can be visible, so the pattern is not painted.
    if (xMin < xMax && yMin < yMax) {
        state->clearPath();
        state->moveTo(xMin, yMin);
        state->lineTo(xMax, yMin);
        state->lineTo(xMax, yMax);
        state->lineTo(xMin, yMax);
        state->closePath();
        fillWithPattern(false);
        state->clearPath();
    }
    restoreState();
    state->setPath(std::move(savedPath));
    // textMoveTo restores the line start but drags the current point there with it. The shift
    // therefore comes second and covers the remaining distance to the saved position.
    state->textMoveTo(lineX, lineY);
    state->shift(x - state->getCurX(), y - state->getCurY());
    // Indexed by the render mode, this removes the fill part: 0 becomes 3 (invisible), 2 becomes 1
    // (stroke), 4 becomes 7 (clip) and 6 becomes 5 (stroke and clip).
    static const int withoutFill[8] = {3, 1, 1, 3, 7, 5, 5, 7};
    state->setRenderMode(withoutFill[mode]);
    out->updateTextRenderMode(state);
    showString(s);
    state->setRenderMode(mode);
    out->updateTextRenderMode(state);
}

void ContentInterpreter::showType3String(SimpleFont* font, const unsigned char* p, int32_t length) {
    // Runs the content stream of each glyph in its own saved state, with the transform set to
    // glyph space. The text position is tracked in x and y, because a restore keeps the inner
    // state's position and a glyph procedure can move it.
    const double* tm = state->getTextMatrix();
    const double* ctm = state->getCTM();
    double fs = state->getFontSize(), hs = state->getHorizontalScaling();
    double cs = state->getCharSpacing(), ws = state->getWordSpacing();
    double riseX = state->getRise() * tm[2], riseY = state->getRise() * tm[3];
    // Glyph space to device space: the font matrix, then the font size and the horizontal scaling in
    // text space, then the text matrix and the transform.
    double m[4] = {tm[0] * ctm[0] + tm[1] * ctm[2], tm[0] * ctm[1] + tm[1] * ctm[3], tm[2] * ctm[0] + tm[3] * ctm[2],
                   tm[2] * ctm[1] + tm[3] * ctm[3]};
    const double* fm = font->getFontMatrix();
    // Horizontal scaling applies to the x results only. With a font matrix scale of 0.001, size 12
    // and scaling 1, fa is 0.012, so a shape 500 units wide covers 6 units of text space.
    double fa = fm[0] * fs * hs, fb = fm[1] * fs, fc = fm[2] * fs * hs, fd = fm[3] * fs;
    double g[4] = {fa * m[0] + fb * m[2], fa * m[1] + fb * m[3], fc * m[0] + fd * m[2], fc * m[1] + fd * m[3]};
    double x = state->getCurX(), y = state->getCurY();
    double lineX = state->getLineX(), lineY = state->getLineY();
    PdfParser* savedParser = parser;
    Dictionary* glyphResources = font->type3Resources();

    int32_t i = 0;
    while (i < length && !aborted) {
        uint32_t code, unicode[8];
        int32_t unicodeCount = 0;
        double dx = 0, dy = 0, ox = 0, oy = 0;
        int32_t n = font->nextChar(p + i, length - i, &code, unicode, 8, &unicodeCount, &dx, &dy, &ox, &oy);
        if (n < 1) n = 1;
        bool space = n == 1 && p[i] == 32;
        dx = (dx * fs + cs + (space ? ws : 0)) * hs;
        dy = dy * fs;
        double tdx = dx * tm[0] + dy * tm[2], tdy = dx * tm[1] + dy * tm[3];
        double gx = x + riseX, gy = y + riseY;
        // The glyph origin, rise included, taken through the full transform gives the translation
        // that completes the matrix for setCTM.
        double ex = gx * ctm[0] + gy * ctm[2] + ctm[4], ey = gx * ctm[1] + gy * ctm[3] + ctm[5];

        saveState();
        state->setCTM(g[0], g[1], g[2], g[3], ex, ey);
        // The transform was replaced, not multiplied, so there is no increment to pass: the device
        // gets an identity and finds the new matrix in the state.
        out->updateTransform(state, 1, 0, 0, 1, 0, 0);
        // When the device answers true it needs no glyph procedure: nothing is run and
        // endType3Glyph is not called. The position advances in both cases.
        if (!out->beginType3Glyph(state, gx, gy, tdx, tdy, (int32_t)code, unicode,
                                  unicodeCount < 8 ? unicodeCount : 8)) {
            PdfObject proc;
            font->charProc((int32_t)code, &proc);
            // The push and the pop test the same pointer, so a font without resources of its own
            // leaves the resource stack as it was.
            if (glyphResources) pushResources(glyphResources);
            if (proc.isStream()) {
                int identity;
                if (enterNested(proc.getStream(), &identity)) {
                    {
                        // Patterns of a glyph procedure are laid out in its glyph space, as in a form.
                        NestedBaseMatrix base(*this);
                        display(&proc, false);
                    }
                    leaveNested(identity);
                }
            } else {
                reportError(currentPosition(), "Missing or bad Type3 CharProc entry");
            }
            out->endType3Glyph(state);
            if (glyphResources) popResources();
            proc.release();
        }
        restoreState();
        x += tdx;
        y += tdy;
        state->moveTo(x, y);
        state->textMoveTo(lineX, lineY);
        // textMoveTo also moves the current point to the line start: put the text position back.
        state->shift(x - state->getCurX(), y - state->getCurY());
        i += n;
    }
    // Running glyph procedures replaces the parser, so the one reading the page content is put
    // back for the operators that follow.
    parser = savedParser;
}
