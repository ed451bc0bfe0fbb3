// Drawing a page: the content streams through the interpreter, then the annotations. Kept apart from the
// document and page classes, which the rest of the engine uses without the interpreter.
#include <cstdio>

#include "engine/core/Annotation.h"
#include "engine/core/Catalog.h"
#include "engine/core/Dictionary.h"
#include "engine/core/Page.h"
#include "engine/core/PdfDocument.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/graphics/ContentInterpreter.h"
#include "engine/graphics/OutputDevice.h"

namespace {

// False while no engine settings exist, so drawing does not depend on their having been created.
bool printingCommands() {
    return engineSettings && engineSettings->getPrintCommands() != 0;
}

// Gives the object back also when drawing ends in GMemException.
struct ReleasedAtExit {
    ~ReleasedAtExit() { object.release(); }
    PdfObject object;
};

} // namespace

void PdfDocument::displayPage(OutputDevice* out, int32_t pageNumber, double hDPI, double vDPI, int rotate,
                              bool useMediaBox, bool crop, bool printing, AbortCheckFunction abortCheck,
                              void* abortCheckData) {
    if (printingCommands()) std::printf("***** page %d *****\n", int(pageNumber));
    // Callers count pages from 1 but the catalog counts from 0, so page 1 is entry 0.
    pageCatalog->page(pageNumber - 1)
        ->display(out, hDPI, vDPI, rotate, useMediaBox, crop, printing, pageCatalog.get(), abortCheck,
                  abortCheckData);
}

void Page::display(OutputDevice* out, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop,
                   bool printing, Catalog* catalog, AbortCheckFunction abortCheck, void* abortCheckData) {
    // The negative width and height select the whole-page branch in displaySlice.
    displaySlice(out, hDPI, vDPI, rotate, useMediaBox, crop, -1, -1, -1, -1, printing, catalog, abortCheck,
                 abortCheckData);
}

// Maps the requested area to user space, runs the contents over it, then draws the annotations
// through the same interpreter, so that they come on top of the page in the same coordinates.
void Page::displaySlice(OutputDevice* out, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop,
                        int sliceX, int sliceY, int sliceW, int sliceH, bool printing, Catalog* catalog,
                        AbortCheckFunction abortCheck, void* abortCheckData) {
    // A device that declines the page here ends the call before anything is interpreted.
    if (!out->acceptPage(this, hDPI, vDPI, rotate, useMediaBox, crop, sliceX, sliceY, sliceW, sliceH,
                         printing, catalog, abortCheck, abortCheckData))
        return;
    // One correction is enough while the argument lies within -360..360, as the page's own
    // rotation is 0..359: 270 + 180 = 450 becomes 90, and -90 + 0 becomes 270.
    rotate += this->rotate();
    if (rotate >= 360)
        rotate -= 360;
    else if (rotate < 0)
        rotate += 360;
    const bool topDown = out->hasTopDownYAxis();

    PageBox box;
    if (sliceW < 0 || sliceH < 0) {
        if (useMediaBox) {
            box = mediaBox();
        } else {
            // The area drawn is already the crop box, so no separate crop is passed to the
            // interpreter.
            box = cropBox();
            crop = false;
        }
    } else {
        const PageBox& base = useMediaBox ? mediaBox() : cropBox();
        // Points per device pixel: at 144 dpi the factor is 0.5, so sliceX 100 with sliceW 200
        // spans 50 to 150 points. The sums are made in double because two large ints could
        // overflow.
        const double kx = 72.0 / hDPI, ky = 72.0 / vDPI;
        const double X1 = kx * sliceX, X2 = kx * (double(sliceX) + sliceW);
        const double Y1 = ky * sliceY, Y2 = ky * (double(sliceY) + sliceH);
        // At 90 and 270 degrees the device's horizontal axis runs along the page's y axis, so X1
        // and X2 set y while Y1 and Y2 set x.
        if (rotate == 90) {
            box.x1 = topDown ? base.x1 + Y1 : base.x2 - Y2;
            box.x2 = topDown ? base.x1 + Y2 : base.x2 - Y1;
            box.y1 = base.y1 + X1;
            box.y2 = base.y1 + X2;
        } else if (rotate == 180) {
            box.x1 = base.x2 - X2;
            box.x2 = base.x2 - X1;
            box.y1 = topDown ? base.y1 + Y1 : base.y2 - Y2;
            box.y2 = topDown ? base.y1 + Y2 : base.y2 - Y1;
        } else if (rotate == 270) {
            box.x1 = topDown ? base.x2 - Y2 : base.x1 + Y1;
            box.x2 = topDown ? base.x2 - Y1 : base.x1 + Y2;
            box.y1 = base.y2 - X2;
            box.y2 = base.y2 - X1;
        } else {
            // On a top-down device slice rows count from the top edge: with base.y2 = 792, Y1 = 0
            // and Y2 = 72 the box covers y from 720 to 792.
            box.x1 = base.x1 + X1;
            box.x2 = base.x1 + X2;
            box.y1 = topDown ? base.y2 - Y2 : base.y1 + Y1;
            box.y2 = topDown ? base.y2 - Y1 : base.y1 + Y2;
        }
    }
    const PageBox& cropping = cropBox();
    if (printingCommands()) {
        const PageBox& media = mediaBox();
        std::printf("***** MediaBox = ll:%g,%g ur:%g,%g\n", media.x1, media.y1, media.x2, media.y2);
        std::printf("***** CropBox = ll:%g,%g ur:%g,%g\n", cropping.x1, cropping.y1, cropping.x2,
                    cropping.y2);
        std::printf("***** Rotate = %d\n", int(this->rotate()));
    }

    const double drawBox[4] = {box.x1, box.y1, box.x2, box.y2};
    const double cropArray[4] = {cropping.x1, cropping.y1, cropping.x2, cropping.y2};
    PdfObject* pageResources = resources();
    ContentInterpreter interpreter(
        table, out, pageNumber, pageResources->isDictionary() ? pageResources->getDictionary() : nullptr,
        hDPI, vDPI, drawBox, crop ? cropArray : nullptr, rotate, abortCheck, abortCheckData);
    {
        // The enclosing block releases the resolved contents before the annotations are read.
        ReleasedAtExit contents;
        contentsObject.resolve(table, &contents.object);
        if (!contents.object.isNull()) {
            // Saving and restoring around the contents keeps the graphics state they leave behind
            // from affecting the annotations.
            interpreter.saveState();
            interpreter.display(&contents.object);
            interpreter.restoreState();
        }
    }

    AnnotationList annotations(table, catalog, &annotsObject);
    PdfObject* acroForm = catalog ? catalog->acroForm() : nullptr;
    if (acroForm && acroForm->isDictionary()) {
        ReleasedAtExit need;
        // Only a boolean true counts. The appearances have to be generated before the loop below
        // draws them.
        if (acroForm->getDictionary()->lookup("NeedAppearances", &need.object)->isBool() &&
            need.object.getBool())
            annotations.generateFieldAppearances(acroForm->getDictionary());
    }
    if (annotations.count() > 0) {
        if (printingCommands()) std::printf("***** Annotations\n");
        for (int32_t i = 0; i < annotations.count(); ++i)
            annotations.at(i)->draw(&interpreter, printing);
        out->flushOutput();
    }
}
