// Colour operators.
#include "engine/core/ErrorReport.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/ColorSpaceDerived.h"
#include "engine/graphics/ContentInterpreter.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/Pattern.h"
#include "engine/graphics/ResourceScope.h"

namespace {

// Number operands become components; names (pattern operands) leave a 0.
void argsToColor(const PdfObject* args, int count, Color* color) {
    *color = Color{};
    // Operands beyond maxColorComponents are ignored, and components without an operand keep the 0
    // set above.
    for (int i = 0; i < count && i < maxColorComponents; ++i)
        if (args[i].isNum()) color->c[i] = doubleToComponent(args[i].getNum());
}

} // namespace

// Does the work of the six device colour operators. It takes over the space and replaces pattern,
// space and colour together; the space goes in before the colour, so the device is never told of a
// new colour while the state still holds the old space.
void ContentInterpreter::setDeviceColor(bool stroke, std::unique_ptr<ColorSpace> space, PdfObject* args,
                                        int count) {
    Color color;
    argsToColor(args, count, &color);
    if (stroke) {
        state->setStrokePattern(nullptr);
        state->setStrokeColorSpace(std::move(space));
        out->updateStrokeColorSpace(state);
        state->setStrokeColor(&color);
        out->updateStrokeColor(state);
    } else {
        state->setFillPattern(nullptr);
        state->setFillColorSpace(std::move(space));
        out->updateFillColorSpace(state);
        state->setFillColor(&color);
        out->updateFillColor(state);
    }
}

void ContentInterpreter::opSetFillGray(PdfObject* args, int count) {
    setDeviceColor(false, std::make_unique<DeviceGrayColorSpace>(), args, count);
}
void ContentInterpreter::opSetStrokeGray(PdfObject* args, int count) {
    setDeviceColor(true, std::make_unique<DeviceGrayColorSpace>(), args, count);
}
void ContentInterpreter::opSetFillRGBColor(PdfObject* args, int count) {
    setDeviceColor(false, std::make_unique<DeviceRGBColorSpace>(), args, count);
}
void ContentInterpreter::opSetStrokeRGBColor(PdfObject* args, int count) {
    setDeviceColor(true, std::make_unique<DeviceRGBColorSpace>(), args, count);
}
void ContentInterpreter::opSetFillCMYKColor(PdfObject* args, int count) {
    setDeviceColor(false, std::make_unique<DeviceCMYKColorSpace>(), args, count);
}
void ContentInterpreter::opSetStrokeCMYKColor(PdfObject* args, int count) {
    setDeviceColor(true, std::make_unique<DeviceCMYKColorSpace>(), args, count);
}

void ContentInterpreter::opSetFillColorSpace(PdfObject* args, int) { setColorSpace(false, args); }
void ContentInterpreter::opSetStrokeColorSpace(PdfObject* args, int) { setColorSpace(true, args); }

// Selects the space named by args[0] and resets the colour to that space's default, since
// components chosen for the old space mean nothing in the new one.
void ContentInterpreter::setColorSpace(bool stroke, PdfObject* args) {
    if (stroke)
        state->setStrokePattern(nullptr);
    else
        state->setFillPattern(nullptr);
    PdfObject obj;
    resources->lookupColorSpace(args[0].getName(), &obj);
    // A name found in the resources wins; otherwise the name itself is parsed, which is how a
    // plain DeviceRGB gets through without a resource entry.
    std::unique_ptr<ColorSpace> space = obj.isNull() ? ColorSpace::parse(args[0]) : ColorSpace::parse(obj);
    obj.release();
    if (!space) {
        // The previous space and colour stay in force here, while the pattern on this side has
        // already been cleared.
        reportError(currentPosition(), "Bad color space ({0:s})", stroke ? "stroke" : "fill");
        return;
    }
    Color color = {};
    space->defaultColor(&color);
    if (stroke) {
        state->setStrokeColorSpace(std::move(space));
        out->updateStrokeColorSpace(state);
        state->setStrokeColor(&color);
        out->updateStrokeColor(state);
    } else {
        state->setFillColorSpace(std::move(space));
        out->updateFillColorSpace(state);
        state->setFillColor(&color);
        out->updateFillColor(state);
    }
}

void ContentInterpreter::opSetFillColor(PdfObject* args, int count) { setColor(false, args, count); }
void ContentInterpreter::opSetStrokeColor(PdfObject* args, int count) { setColor(true, args, count); }

// Sets a plain colour in the current space. The operand count must match the space exactly, and it
// is checked before anything changes, so a rejected command leaves the state as it was.
void ContentInterpreter::setColor(bool stroke, PdfObject* args, int count) {
    const ColorSpace* space = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
    if (count != space->componentCount()) {
        reportError(currentPosition(), "Incorrect number of arguments in '{0:s}' command", stroke ? "SC" : "sc");
        return;
    }
    Color color;
    argsToColor(args, count, &color);
    if (stroke) {
        // Without this the old pattern would stay in the state and still be found when painting.
        state->setStrokePattern(nullptr);
        state->setStrokeColor(&color);
        out->updateStrokeColor(state);
    } else {
        state->setFillPattern(nullptr);
        state->setFillColor(&color);
        out->updateFillColor(state);
    }
}

void ContentInterpreter::opSetFillColorN(PdfObject* args, int count) { setColorN(false, args, count); }
void ContentInterpreter::opSetStrokeColorN(PdfObject* args, int count) { setColorN(true, args, count); }

// In a Pattern space the operands are optional components followed by a pattern name; in other
// spaces this acts as setColor does.
void ContentInterpreter::setColorN(bool stroke, PdfObject* args, int count) {
    const ColorSpace* space = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
    const char* opName = stroke ? "SCN" : "scn";
    if (space->mode() == csPattern) {
        if (count > 1) {
            const ColorSpace* under = static_cast<const PatternColorSpace*>(space)->getUnder();
            // Components before the name are allowed only when the Pattern space has an underlying
            // space, and must fill it exactly: over DeviceRGB, 1 0 0 /P1 has count 4, which is 3 +
            // 1.
            if (!under || count != under->componentCount() + 1) {
                reportError(currentPosition(), "Incorrect number of arguments in '{0:s}' command", opName);
                return;
            }
            Color color;
            // The last operand is left out because it is the name's place. paintTilingPattern
            // later uses this colour for the tiles of a pattern of paint type 2.
            argsToColor(args, count - 1, &color);
            if (stroke) {
                state->setStrokeColor(&color);
                out->updateStrokeColor(state);
            } else {
                state->setFillColor(&color);
                out->updateFillColor(state);
            }
        }
        if (count > 0 && args[count - 1].isName()) {
            // If the lookup gives no pattern, the one already in the state is kept.
            std::unique_ptr<Pattern> pattern = resources->lookupPattern(args[count - 1].getName());
            if (pattern) {
                // The device gets no update call for a pattern: fillWithPattern and
                // strokeWithPattern fetch it from the state when something is painted.
                if (stroke)
                    state->setStrokePattern(std::move(pattern));
                else
                    state->setFillPattern(std::move(pattern));
            }
        }
        return;
    }
    if (count != space->componentCount()) {
        reportError(currentPosition(), "Incorrect number of arguments in '{0:s}' command", opName);
        return;
    }
    Color color;
    argsToColor(args, count, &color);
    if (stroke) {
        state->setStrokePattern(nullptr);
        state->setStrokeColor(&color);
        out->updateStrokeColor(state);
    } else {
        state->setFillPattern(nullptr);
        state->setFillColor(&color);
        out->updateFillColor(state);
    }
}
