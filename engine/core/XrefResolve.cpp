/*
 * Forwards an object load to the table, which must not be null.
 */
#include "engine/core/CrossReferenceTable.h"
#include "engine/core/PdfObject.h"

PdfObject* loadIndirectObject(CrossReferenceTable* table, int num, int gen, PdfObject* destination) {
    return table->loadObject(num, gen, destination);
}
