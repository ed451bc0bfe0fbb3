// Graphics-state, path-construction, painting and clipping operators.
#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/ContentInterpreter.h"
#include "engine/graphics/Function.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/ResourceScope.h"
#include "engine/stream/Stream.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A number of an array read without a kind check: anything else counts as 0.
double numberAt(PdfArray* array, int i) {
    PdfObject obj;
    array->get(i, &obj);
    double v = obj.isNum() ? obj.getNum() : 0;
    obj.release();
    return v;
}

} // namespace

//------------------------------------------------------------------------ graphics state

void ContentInterpreter::opSave(PdfObject*, int) {
    // Past the depth limit a save is counted, not performed, so that its matching restore can be
    // skipped as well. The error is reported once, because saveLimitReported stays set after the
    // first refusal.
    if (saveDepth >= maxSaveDepth) {
        if (!saveLimitReported)
            reportError(currentPosition(), "Saves nested more than {0:d} deep are ignored", maxSaveDepth);
        saveLimitReported = true;
        ++refusedSaves;
        return;
    }
    saveState();
}

void ContentInterpreter::opRestore(PdfObject*, int) {
    // Refused saves are the innermost ones, so their restores come first and must not pop a real
    // state. With two refused saves, the next two restores only count refusedSaves down to 0 and
    // the third one reaches restoreState.
    if (refusedSaves > 0) {
        --refusedSaves;
        return;
    }
    // A restore may not go below saveFloor: one that would is reported and ignored, which leaves
    // the states at or under that depth in place.
    if (saveDepth <= saveFloor) {
        reportError(currentPosition(), "Restore without matching save");
        return;
    }
    restoreState();
}

// The state takes the new matrix first, then the device is given the same six factors as an
// increment along with the updated state. A font prepared for the old transform no longer fits, so
// fontChanged makes the next beginShow send the font to the device again.
void ContentInterpreter::opConcat(PdfObject* args, int) {
    double m[6];
    for (int i = 0; i < 6; ++i) m[i] = args[i].getNum();
    state->concatCTM(m[0], m[1], m[2], m[3], m[4], m[5]);
    out->updateTransform(state, m[0], m[1], m[2], m[3], m[4], m[5]);
    fontChanged = true;
}

void ContentInterpreter::opSetDash(PdfObject* args, int) { setDash(args[0].getArray(), args[1].getNum()); }

// Shared by the dash operator and the D entry of a graphics-state dictionary. Entries that are not
// numbers count as 0 but keep their place in the pattern. [3 2] sums to 5 and is kept, while [0 0]
// sums to 0 and becomes the empty, solid pattern; writing the test as !(sum > 0) also sends a NaN
// sum that way.
void ContentInterpreter::setDash(PdfArray* array, double phase) {
    std::vector<double> dash;
    double sum = 0;
    for (int32_t i = 0; i < array->length(); ++i) {
        dash.push_back(numberAt(array, i));
        sum += dash.back();
    }
    // A pattern with no positive length has nothing to dash: it strokes solid.
    if (!(sum > 0)) dash.clear();
    // work.dashLength holds the longest pattern set so far. It has to be raised before the move in
    // the next statement empties the vector.
    work.dashLength = std::max(work.dashLength, int32_t(dash.size()));
    state->setLineDash(std::move(dash), phase);
    out->updateLineDash(state);
}

void ContentInterpreter::opSetFlat(PdfObject* args, int) {
    // The operand may be any number while the state keeps an integer, so the conversion saturates
    // for values outside the int range.
    state->setFlatness(saturatingDoubleToInt(args[0].getNum()));
    out->updateFlatness(state);
}

void ContentInterpreter::opSetLineJoin(PdfObject* args, int) {
    state->setLineJoin(args[0].getInt());
    out->updateLineJoin(state);
}

void ContentInterpreter::opSetLineCap(PdfObject* args, int) {
    state->setLineCap(args[0].getInt());
    out->updateLineCap(state);
}

void ContentInterpreter::opSetMiterLimit(PdfObject* args, int) {
    state->setMiterLimit(args[0].getNum());
    out->updateMiterLimit(state);
}

void ContentInterpreter::opSetLineWidth(PdfObject* args, int) {
    state->setLineWidth(args[0].getNum());
    out->updateLineWidth(state);
}

void ContentInterpreter::opSetExtGState(PdfObject* args, int) {
    PdfObject gs;
    // Applies a named dictionary of graphics parameters. Entries are handled one at a time, each
    // setting the state and then telling the device; an absent entry leaves its parameter alone,
    // and a bad one does not stop those after it. The single PdfObject obj is reused, so every
    // lookup is paired with a release before the next.
    if (!resources->lookupGraphicsState(args[0].getName(), &gs)) return;
    if (!gs.isDictionary()) {
        reportError(currentPosition(), "ExtGState '{0:s}' is wrong type", args[0].getName());
        gs.release();
        return;
    }
    if (printCommands) {
        std::printf("  gfx state dict: ");
        gs.print(stdout);
        std::printf("\n");
        std::fflush(stdout);
    }
    Dictionary* dict = gs.getDictionary();
    PdfObject obj;

    setLineParameters(dict);

    dict->lookup("BM", &obj);
    if (!obj.isNull()) {
        int mode;
        if (GraphicsState::parseBlendMode(obj, &mode)) {
            state->setBlendMode(mode);
            out->updateBlendMode(state);
        } else {
            reportError(currentPosition(), "Invalid blend mode in ExtGState");
        }
    }
    obj.release();

    if (dict->lookup("ca", &obj)->isNum()) {
        state->setFillOpacity(obj.getNum());
        out->updateFillOpacity(state);
    }
    obj.release();
    if (dict->lookup("CA", &obj)->isNum()) {
        state->setStrokeOpacity(obj.getNum());
        out->updateStrokeOpacity(state);
    }
    obj.release();

    // OP alone governs both stroking and filling, and op overrides it for filling. The flag
    // remembers that op was present: with op false and OP true, filling stays without overprint
    // and only stroking gets it.
    bool haveFillOverprint = false;
    if (dict->lookup("op", &obj)->isBool()) {
        haveFillOverprint = true;
        state->setFillOverprint(obj.getBool());
        out->updateFillOverprint(state);
    }
    obj.release();
    if (dict->lookup("OP", &obj)->isBool()) {
        state->setStrokeOverprint(obj.getBool());
        out->updateStrokeOverprint(state);
        if (!haveFillOverprint) {
            state->setFillOverprint(obj.getBool());
            out->updateFillOverprint(state);
        }
    }
    obj.release();

    if (dict->lookup("SA", &obj)->isBool()) {
        state->setStrokeAdjust(obj.getBool());
        out->updateStrokeAdjust(state);
    }
    obj.release();

    // TR2 takes precedence, and TR is read only when TR2 is absent or null. The null result is
    // released before obj is filled again.
    dict->lookup("TR2", &obj);
    if (obj.isNull()) {
        obj.release();
        dict->lookup("TR", &obj);
    }
    // These names are tested before the general name case further down, which would hand them to
    // Function::parse. Four empty pointers stand for having no transfer function.
    if (obj.isName("Default") || obj.isName("Identity")) {
        std::unique_ptr<Function> funcs[4];
        state->setTransfer(funcs);
        out->updateTransfer(state);
    } else if (obj.isArray() && obj.getArray()->length() == 4) {
        std::unique_ptr<Function> funcs[4];
        // The four functions are taken together or not at all: parsing stops at the first failure,
        // and the functions already parsed are freed with the local array while the state keeps
        // its old transfer.
        bool all = true;
        for (int i = 0; i < 4 && all; ++i) {
            PdfObject element;
            obj.getArray()->get(i, &element);
            funcs[i] = Function::parse(element);
            element.release();
            all = funcs[i] != nullptr;
        }
        if (all) {
            state->setTransfer(funcs);
            out->updateTransfer(state);
        }
    } else if (obj.isName() || obj.isDictionary() || obj.isStream()) {
        std::unique_ptr<Function> funcs[4];
        // A single function goes into slot 0 and the other three slots stay null. If it cannot be
        // parsed, the current transfer stays in force.
        funcs[0] = Function::parse(obj);
        if (funcs[0]) {
            state->setTransfer(funcs);
            out->updateTransfer(state);
        }
    } else if (!obj.isNull()) {
        reportError(currentPosition(), "Invalid transfer function in ExtGState");
    }
    obj.release();

    dict->lookup("SMask", &obj);
    // None removes the mask, a dictionary builds a new one through doSoftMask, and a null or
    // absent entry keeps the present one. Any other value is reported and also keeps it.
    if (obj.isName()) {
        if (obj.isName("None"))
            out->clearSoftMask(state);
        else
            reportError(currentPosition(), "Invalid soft mask in ExtGState");
    } else if (obj.isDictionary()) {
        doSoftMask(obj.getDictionary());
    } else if (!obj.isNull()) {
        reportError(currentPosition(), "Invalid soft mask in ExtGState");
    }
    obj.release();
    gs.release();
}

// The line, flatness and font entries of a graphics-state dictionary, as their operators set them.
void ContentInterpreter::setLineParameters(Dictionary* dict) {
    // Each entry is type-checked here because, unlike operands that the operators use directly,
    // dictionary values can be of any kind. Cap and join styles must be integers; width, miter
    // limit and flatness may be any number. A mismatch is passed over silently, except in the D
    // and Font arrays.
    PdfObject obj;
    if (dict->lookup("LW", &obj)->isNum()) {
        state->setLineWidth(obj.getNum());
        out->updateLineWidth(state);
    }
    obj.release();
    if (dict->lookup("LC", &obj)->isInt()) {
        state->setLineCap(obj.getInt());
        out->updateLineCap(state);
    }
    obj.release();
    if (dict->lookup("LJ", &obj)->isInt()) {
        state->setLineJoin(obj.getInt());
        out->updateLineJoin(state);
    }
    obj.release();
    if (dict->lookup("ML", &obj)->isNum()) {
        state->setMiterLimit(obj.getNum());
        out->updateMiterLimit(state);
    }
    obj.release();
    if (dict->lookup("FL", &obj)->isNum()) {
        state->setFlatness(saturatingDoubleToInt(obj.getNum()));
        out->updateFlatness(state);
    }
    obj.release();

    // D and Font are two-element arrays: [dash-array phase] and [font-reference size].
    if (dict->lookup("D", &obj)->isArray()) {
        PdfArray* array = obj.getArray();
        PdfObject pattern, phase;
        array->get(0, &pattern);
        array->get(1, &phase);
        // The length is checked together with the kinds, after both elements were fetched, so both
        // can be released on one path. [[3 2] 0] passes; a bare [3 2] is reported because its
        // first element is not an array.
        if (array->length() == 2 && pattern.isArray() && phase.isNum())
            setDash(pattern.getArray(), phase.getNum());
        else
            reportError(currentPosition(), "Invalid line dash in ExtGState");
        pattern.release();
        phase.release();
    }
    obj.release();
    if (dict->lookup("Font", &obj)->isArray()) {
        PdfArray* array = obj.getArray();
        PdfObject reference, size;
        // The font is looked up by its reference, so this element must be fetched unresolved; get
        // would deliver the font dictionary instead of the reference.
        array->getUnresolved(0, &reference);
        array->get(1, &size);
        if (array->length() == 2 && size.isNum()) {
            // A reference that yields no font leaves the current font and size unchanged without a
            // message. As in opSetFont, the device hears of a new font only at the next beginShow.
            if (Font* font = resources->lookupFontReference(reference)) {
                state->setFont(font, size.getNum());
                fontChanged = true;
            }
        } else {
            reportError(currentPosition(), "Invalid font in ExtGState");
        }
        reference.release();
        size.release();
    }
    obj.release();
}

// Turns a soft-mask dictionary into the arguments of doSoftMaskForm: alpha or luminosity, transfer
// function, backdrop colour and the attributes of the group. The parsed colour space and function
// are owned by locals here and lent as plain pointers, so they must outlive that call.
void ContentInterpreter::doSoftMask(Dictionary* smask) {
    PdfObject obj;
    bool alpha = smask->lookup("S", &obj)->isName("Alpha");
    obj.release();

    std::unique_ptr<Function> transfer;
    smask->lookup("TR", &obj);
    if (!obj.isNull()) {
        transfer = Function::parse(obj);
        // A mask value is one number, so the function must take one input and give one output. One
        // of another shape is dropped and the mask is built without a transfer function.
        if (transfer && (transfer->getInputSize() != 1 || transfer->getOutputSize() != 1)) {
            reportError(currentPosition(), "Invalid transfer function in soft mask in ExtGState");
            transfer.reset();
        }
    }
    obj.release();

    Color backdrop = {};
    bool haveBackdrop = false;
    if (smask->lookup("BC", &obj)->isArray()) {
        haveBackdrop = true;
        PdfArray* array = obj.getArray();
        // Both the array and the fixed size of Color bound the loop. Components that are missing
        // or not numbers keep the 0 from the initialisation.
        for (int i = 0; i < maxColorComponents && i < array->length(); ++i) {
            PdfObject element;
            array->get(i, &element);
            if (element.isNum()) backdrop.c[i] = doubleToComponent(element.getNum());
            element.release();
        }
    }
    obj.release();

    PdfObject group;
    smask->lookup("G", &group);
    PdfObject groupDict;
    // The three tests run in this order because each needs the one before it: the form must be a
    // stream, have a dictionary, and hold a Group dictionary in it. On failure nothing has been
    // drawn and the previous soft mask remains.
    if (!group.isStream() || !group.getStream()->dictionary() ||
        !group.getStream()->dictionary()->lookup("Group", &groupDict)->isDictionary()) {
        reportError(currentPosition(), "Invalid soft mask in ExtGState - missing group");
        groupDict.release();
        group.release();
        return;
    }
    std::unique_ptr<ColorSpace> blendingColorSpace;
    bool isolated = false, knockout = false;
    if (!groupDict.getDictionary()->lookup("CS", &obj)->isNull()) blendingColorSpace = ColorSpace::parse(obj);
    obj.release();
    if (groupDict.getDictionary()->lookup("I", &obj)->isBool()) isolated = obj.getBool();
    obj.release();
    if (groupDict.getDictionary()->lookup("K", &obj)->isBool()) knockout = obj.getBool();
    obj.release();
    // Without a BC array the backdrop is the default colour of the group's colour space, which is
    // why this waits until CS has been parsed. With neither, the components stay 0.
    if (!haveBackdrop && blendingColorSpace) blendingColorSpace->defaultColor(&backdrop);

    doSoftMaskForm(&group, alpha, blendingColorSpace.get(), isolated, knockout, transfer.get(), &backdrop);
    groupDict.release();
    group.release();
}

void ContentInterpreter::doSoftMaskForm(PdfObject* str, bool alpha, ColorSpace* blendingColorSpace, bool isolated,
                                        bool knockout, Function* transfer, Color* backdrop) {
    // Mask forms can set masks of their own, so the nesting depth is tested before any work is
    // done; enterNested further down guards the drawing itself.
    if (formDepth > maxNesting) return;
    Dictionary* dict = str->getStream()->dictionary();
    PdfObject obj;
    // An absent type is accepted, and one other than 1 is only reported: the form is still drawn.
    if (!dict->lookup("FormType", &obj)->isNull() && !(obj.isInt() && obj.getInt() == 1))
        reportError(currentPosition(), "Unknown form type");
    obj.release();

    double bbox[4];
    if (!dict->lookup("BBox", &obj)->isArray()) {
        obj.release();
        reportError(currentPosition(), "Bad form bounding box");
        return;
    }
    for (int i = 0; i < 4; ++i) bbox[i] = numberAt(obj.getArray(), i);
    obj.release();

    double m[6] = {1, 0, 0, 1, 0, 0};
    if (dict->lookup("Matrix", &obj)->isArray())
        for (int i = 0; i < 6; ++i) m[i] = numberAt(obj.getArray(), i);
    obj.release();

    PdfObject resObj;
    dict->lookup("Resources", &resObj);
    Dictionary* resDict = resObj.isDictionary() ? resObj.getDictionary() : nullptr;

    int identity;
    // leaveNested is called only after a successful enterNested, with the identity that call
    // delivered. When entry is refused the mask is not drawn and no new mask is set.
    if (enterNested(str->getStream(), &identity)) {
        // The mask is drawn in full even where the graphics state was set inside hidden content.
        const int32_t savedHidden = hiddenContent;
        hiddenContent = 0;
        drawFormGroup(str, resDict, m, bbox, true, true, blendingColorSpace, isolated, knockout, alpha, transfer,
                      backdrop);
        hiddenContent = savedHidden;
        leaveNested(identity);
    }
    resObj.release();
}

//------------------------------------------------------------------------ path construction

bool ContentInterpreter::needCurrentPoint(const char* op) {
    // Path operators that extend a path call this first. On false they return without touching the
    // path, so a stray segment is reported and dropped.
    if (state->isCurPt()) return true;
    reportError(currentPosition(), "No current point in {0:s}", op);
    return false;
}

void ContentInterpreter::opMoveTo(PdfObject* args, int) { state->moveTo(args[0].getNum(), args[1].getNum()); }

void ContentInterpreter::opLineTo(PdfObject* args, int) {
    if (!needCurrentPoint("lineto")) return;
    state->lineTo(args[0].getNum(), args[1].getNum());
}

void ContentInterpreter::opCurveTo(PdfObject* args, int) {
    if (!needCurrentPoint("curveto")) return;
    state->curveTo(args[0].getNum(), args[1].getNum(), args[2].getNum(), args[3].getNum(), args[4].getNum(),
                   args[5].getNum());
}

void ContentInterpreter::opCurveTo1(PdfObject* args, int) {
    if (!needCurrentPoint("curveto1")) return;
    // The current point serves as the first control point, so the four operands are the second
    // control point and the end point.
    state->curveTo(state->getCurX(), state->getCurY(), args[0].getNum(), args[1].getNum(), args[2].getNum(),
                   args[3].getNum());
}

void ContentInterpreter::opCurveTo2(PdfObject* args, int) {
    if (!needCurrentPoint("curveto2")) return;
    // The end point doubles as the second control point: operands 2 and 3 are passed twice.
    state->curveTo(args[0].getNum(), args[1].getNum(), args[2].getNum(), args[3].getNum(), args[2].getNum(),
                   args[3].getNum());
}

void ContentInterpreter::opRectangle(PdfObject* args, int) {
    // The rectangle starts its own subpath and so needs no current point. Negative sizes are
    // allowed: 10 20 30 -5 gives the corners (10,20), (40,20), (40,15) and (10,15), which reverses
    // the direction of travel.
    double x = args[0].getNum(), y = args[1].getNum(), w = args[2].getNum(), h = args[3].getNum();
    state->moveTo(x, y);
    state->lineTo(x + w, y);
    state->lineTo(x + w, y + h);
    state->lineTo(x, y + h);
    state->closePath();
}

void ContentInterpreter::opClosePath(PdfObject*, int) {
    if (!needCurrentPoint("closepath")) return;
    state->closePath();
}

//------------------------------------------------------------------------ painting and clipping

void ContentInterpreter::opEndPath(PdfObject*, int) { doEndPath(); }
void ContentInterpreter::opStroke(PdfObject*, int) { paint(false, false, false, true); }
void ContentInterpreter::opCloseStroke(PdfObject*, int) { paint(true, false, false, true); }
void ContentInterpreter::opFill(PdfObject*, int) { paint(false, true, false, false); }
void ContentInterpreter::opEOFill(PdfObject*, int) { paint(false, true, true, false); }
void ContentInterpreter::opFillStroke(PdfObject*, int) { paint(false, true, false, true); }
void ContentInterpreter::opCloseFillStroke(PdfObject*, int) { paint(true, true, false, true); }
void ContentInterpreter::opEOFillStroke(PdfObject*, int) { paint(false, true, true, true); }
void ContentInterpreter::opCloseEOFillStroke(PdfObject*, int) { paint(true, true, true, true); }
// The clip operators only leave a note, 1 for the nonzero rule and 2 for even-odd. doEndPath
// applies it once the path has been painted, so the painting itself still uses the old clip.
void ContentInterpreter::opClip(PdfObject*, int) { pendingClip = 1; }
void ContentInterpreter::opEOClip(PdfObject*, int) { pendingClip = 2; }

void ContentInterpreter::paint(bool close, bool fill, bool evenOdd, bool stroke) {
    if (!state->isCurPt()) return;
    // Hidden content skips the painting but still reaches doEndPath, since its clip and the
    // clearing of its path affect what follows.
    if (state->isPath() && !contentHidden()) {
        if (close) state->closePath();
        if (fill) {
            if (state->getFillColorSpace()->mode() == csPattern)
                fillWithPattern(evenOdd);
            else if (evenOdd)
                out->fillPathEvenOdd(state);
            else
                out->fillPath(state);
        }
        // The stroke comes after the fill, so the inner half of the line lies over the filled
        // area.
        if (stroke) {
            if (state->getStrokeColorSpace()->mode() == csPattern)
                strokeWithPattern();
            else
                out->strokePath(state);
        }
    }
    doEndPath();
}

void ContentInterpreter::doEndPath() {
    // The clip is intersected in the state before the device is told, and both need the path, so
    // clearing it comes last. The pending rule is reset even if there was no current point, so it
    // cannot leak into the next path.
    if (state->isCurPt() && pendingClip) {
        state->clipToPath();
        if (pendingClip == 1)
            out->clipPath(state);
        else
            out->clipPathEvenOdd(state);
    }
    pendingClip = 0;
    state->clearPath();
}
