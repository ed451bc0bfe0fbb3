/*
 * Builds a page from its dictionary: Annots and Contents are looked up without fetching and kept
 * as found, while boxes, rotation and resources come from the attributes handed in.
 */
#include "engine/core/Page.h"

#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"

namespace {
// A reference passes without being fetched, so the type of its target is still unknown here.
bool usable(const PdfObject& object) { return object.isNull() || object.isArray() || object.isRef(); }
} // namespace

Page::Page(CrossReferenceTable* xref, int32_t number, Dictionary* pageDictionary, PageAttributes* attributes)
    : table(xref), pageNumber(number), attrs(attributes) {
    pageDictionary->lookupNoFetch("Annots", &annotsObject);
    pageDictionary->lookupNoFetch("Contents", &contentsObject);
    // A wrong Annots drops Contents as well, so such a page has nothing to draw.
    if (!usable(annotsObject)) {
        reportError(-1, "Page {0:d} annotations array is wrong type ({1:s})", number, annotsObject.kindName());
        annotsObject.release();
        annotsObject.initNull();
        contentsObject.release();
        contentsObject.initNull();
        ok = false;
    } else if (!usable(contentsObject)) {
        reportError(-1, "Page {0:d} contents object is wrong type ({1:s})", number, contentsObject.kindName());
        contentsObject.release();
        contentsObject.initNull();
        ok = false;
    }
}

Page::~Page() {
    annotsObject.release();
    contentsObject.release();
}
