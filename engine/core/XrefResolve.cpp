#include "engine/core/PdfObject.h"

// Weak default: CrossReferenceTable.cpp defines the real loader, which replaces this one at link time.
__attribute__((weak)) PdfObject* loadIndirectObject(CrossReferenceTable*, int, int, PdfObject* destination) {
    return destination->initNull();
}
