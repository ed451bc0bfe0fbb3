#pragma once

#include "engine/core/Catalog.h"
#include "engine/core/Page.h"
#include "engine/core/PdfDocument.h"
#include "engine/graphics/ContentInterpreter.h"

// Runs one page (numbered from 1) on a device the way page display does: the crop box as the page box,
// the page's own rotation, the contents inside one saved state.
inline void tracePage(PdfDocument& document, int number, double dpi, OutputDevice* device) {
    Page* page = document.catalog()->page(number - 1);
    if (!page) return;
    const PageBox& crop = page->cropBox();
    double box[4] = {crop.x1, crop.y1, crop.x2, crop.y2};
    int rotate = ((page->rotate() % 360) + 360) % 360;
    PdfObject* res = page->resources();
    ContentInterpreter interpreter(document.xref(), device, number, res->isDictionary() ? res->getDictionary() : nullptr,
                                   dpi, dpi, box, nullptr, rotate, nullptr, nullptr);
    PdfObject contents;
    page->contents()->resolve(document.xref(), &contents);
    if (!contents.isNull()) {
        interpreter.saveState();
        interpreter.display(&contents, true);
        interpreter.restoreState();
    }
    contents.release();
}
