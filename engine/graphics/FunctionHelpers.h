#pragma once

// Small helpers for reading the dictionaries and arrays of functions, colour spaces, patterns and
// shadings.

#include "engine/core/PdfObject.h"
#include "engine/stream/Stream.h"

// A PdfObject that gives back what it owns when it goes out of scope.
class OwnedObject {
public:
    OwnedObject() = default;
    ~OwnedObject() { obj.release(); }
    OwnedObject(const OwnedObject&) = delete;
    OwnedObject& operator=(const OwnedObject&) = delete;

    // The object to fill; whatever it held before is released first.
    PdfObject* out() {
        obj.release();
        return &obj;
    }
    const PdfObject& get() const { return obj; }
    const PdfObject* operator->() const { return &obj; }

private:
    PdfObject obj;
};

// Element i of an array as a number: true with the value for an integer or a real.
inline bool arrayNumberAt(const PdfArray* array, int i, double* value) {
    OwnedObject o;
    array->get(i, o.out());
    if (!o->isNum()) return false;
    *value = o->getNum();
    return true;
}

// Element i of an array as a number, or `fallback` when it is of another kind.
inline double arrayNumberOr(const PdfArray* array, int i, double fallback) {
    double v;
    return arrayNumberAt(array, i, &v) ? v : fallback;
}

// A dictionary entry as a number.
inline bool dictNumber(const Dictionary* dict, const char* key, double* value) {
    OwnedObject o;
    dict->lookup(key, o.out());
    if (!o->isNum()) return false;
    *value = o->getNum();
    return true;
}

// A dictionary entry as an integer.
inline bool dictInt(const Dictionary* dict, const char* key, int* value) {
    OwnedObject o;
    dict->lookup(key, o.out());
    if (!o->isInt()) return false;
    *value = o->getInt();
    return true;
}

// The dictionary of a dictionary or stream object, or null.
inline Dictionary* objectDictionary(const PdfObject& obj) {
    if (obj.isDictionary()) return obj.getDictionary();
    if (obj.isStream()) return obj.getStream()->dictionary();
    return nullptr;
}
