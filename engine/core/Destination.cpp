/*
 * Parses a destination array in three steps, page, then kind, then the values that kind takes, and
 * keeps the result in plain fields read through accessors. A failure is reported with position -1.
 * One in the page, the kind or an XYZ value returns with ok still false; a bad number for another
 * kind turns the destination into Fit, which needs no values, and it stays usable.
 */
#include "engine/core/Destination.h"

#include <cstring>

#include "engine/core/ErrorReport.h"
#include "engine/core/PdfArray.h"

namespace {

// leastLength counts the whole array, page and kind included: FitR needs 2 + 4 values, so 6. XYZ
// asks for just 2 because its values may be left out.
struct KindEntry {
    const char* name;
    DestinationKind kind;
    int leastLength;
};

constexpr KindEntry kinds[] = {
    {"XYZ", DestinationKind::XYZ, 2},   {"Fit", DestinationKind::Fit, 2},     {"FitH", DestinationKind::FitH, 3},
    {"FitV", DestinationKind::FitV, 3}, {"FitR", DestinationKind::FitR, 6},   {"FitB", DestinationKind::FitB, 2},
    {"FitBH", DestinationKind::FitBH, 3}, {"FitBV", DestinationKind::FitBV, 3},
};

// Element index as a number into value; false when it is not a number.
bool readNumber(PdfArray* array, int index, double* value) {
    PdfObject element;
    array->get(index, &element);
    bool isNumber = element.isNum();
    if (isNumber) *value = element.getNum();
    element.release();
    return isNumber;
}

} // namespace

Destination::Destination(PdfObject* arrayObject) {
    if (!arrayObject->isArray() || arrayObject->getArray()->length() < 2) {
        reportError(-1, "Destination is not an array of at least two elements");
        return;
    }
    PdfArray* array = arrayObject->getArray();
    int length = array->length();

    PdfObject pageObject;
    // Taken without resolving, since the reference's own numbers identify the page; following it
    // would yield the page object and lose them.
    array->getUnresolved(0, &pageObject);
    if (pageObject.isInt()) {
        // Counted from 0 in the file; saturate rather than overflow.
        page = pageObject.getInt() == INT32_MAX ? INT32_MAX : pageObject.getInt() + 1;
    } else if (pageObject.isRef()) {
        pageIsReference = true;
        pageRef.num = pageObject.getRefNum();
        pageRef.gen = pageObject.getRefGen();
    } else {
        pageObject.release();
        reportError(-1, "Destination page is neither a number nor a reference");
        return;
    }
    pageObject.release();

    PdfObject kindObject;
    array->get(1, &kindObject);
    if (!kindObject.isName()) {
        kindObject.release();
        reportError(-1, "Destination type is not a name");
        return;
    }
    const KindEntry* entry = nullptr;
    for (const KindEntry& k : kinds)
        if (std::strcmp(k.name, kindObject.getName()) == 0) entry = &k;
    // entry points into the static table, not at the name, so it stays valid after this release.
    kindObject.release();
    if (!entry || length < entry->leastLength) {
        reportError(-1, "Unknown destination type or too few values");
        return;
    }
    destinationKind = entry->kind;

    switch (destinationKind) {
    case DestinationKind::XYZ: {
        double* values[3] = {&leftValue, &topValue, &zoomValue};
        bool* flags[3] = {&changeLeft, &changeTop, &changeZoom};
        for (int i = 0; i < 3; ++i) {
            *flags[i] = false;
            // A missing or null value leaves its flag false, which tells it from a real 0. For [4
            // /XYZ null 700] just changesTop() becomes true, with top 700; left and zoom stay 0
            // and unflagged.
            if (2 + i >= length) continue;
            PdfObject element;
            array->get(2 + i, &element);
            if (element.isNum()) {
                *values[i] = element.getNum();
                *flags[i] = true;
            } else if (!element.isNull()) {
                element.release();
                reportError(-1, "Bad value in an XYZ destination");
                return;
            }
            element.release();
        }
        break;
    }
    case DestinationKind::FitH:
    case DestinationKind::FitBH:
        if (!readNumber(array, 2, &topValue)) {
            reportError(-1, "Bad value in a destination");
            destinationKind = DestinationKind::Fit;
        }
        break;
    case DestinationKind::FitV:
    case DestinationKind::FitBV:
        if (!readNumber(array, 2, &leftValue)) {
            reportError(-1, "Bad value in a destination");
            destinationKind = DestinationKind::Fit;
        }
        break;
    case DestinationKind::FitR: {
        double* values[4] = {&leftValue, &bottomValue, &rightValue, &topValue};
        // Values come in the order left, bottom, right, top. A bad third one leaves left and
        // bottom filled in although the kind becomes Fit, so check kind() before using them.
        for (int i = 0; i < 4; ++i)
            if (!readNumber(array, 2 + i, values[i])) {
                reportError(-1, "Bad value in a FitR destination");
                destinationKind = DestinationKind::Fit;
                break;
            }
        break;
    }
    default:
        break;
    }
    ok = true;
}
