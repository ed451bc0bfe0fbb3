// Text-object and text-state operators and text showing.
#include "engine/core/ErrorReport.h"
#include "engine/graphics/ContentInterpreter.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/ResourceScope.h"

#include <cmath>
#include <cstdio>

void ContentInterpreter::opBeginText(PdfObject*, int) {
    state->setTextMatrix(1, 0, 0, 1, 0, 0);
    state->textMoveTo(0, 0);
    out->updateTextMatrix(state);
    out->updateTextPosition(state);
    fontChanged = true;
}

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
    state->setHorizontalScaling(args[0].getNum() * 0.01);
    out->updateHorizontalScaling(state);
    fontChanged = true;
}

void ContentInterpreter::opSetTextLeading(PdfObject* args, int) { state->setLeading(args[0].getNum()); }

void ContentInterpreter::opSetFont(PdfObject* args, int) {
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

void ContentInterpreter::opTextMove(PdfObject* args, int) {
    state->textMoveTo(state->getLineX() + args[0].getNum(), state->getLineY() + args[1].getNum());
    out->updateTextPosition(state);
}

void ContentInterpreter::opTextMoveSet(PdfObject* args, int) {
    state->setLeading(-args[1].getNum());
    state->textMoveTo(state->getLineX() + args[0].getNum(), state->getLineY() + args[1].getNum());
    out->updateTextPosition(state);
}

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
    if (!beginShow()) return;
    state->textMoveTo(state->getLineX(), state->getLineY() - state->getLeading());
    out->updateTextPosition(state);
    out->beginTextShow(state);
    showString(args[0].getString());
    out->endTextShow(state);
}

void ContentInterpreter::opMoveSetShowText(PdfObject* args, int) {
    if (!beginShow()) return;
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
            // The adjustment is in thousandths of text space, scaled horizontally like the glyphs.
            double shift = -element.getNum() * 0.001 * std::fabs(state->getFontSize());
            state->textShift(shift * state->getHorizontalScaling(), 0);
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
    // Glyphs come from the font objects; until a font can be set, showing ends at beginShow.
    (void)s;
}
