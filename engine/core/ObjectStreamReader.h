#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/PdfObject.h"

// Unpacks one object stream: the N objects it holds, with their numbers.
class ObjectStreamReader {
  public:
    // Loads object-stream number through the table and parses every object in it.
    ObjectStreamReader(CrossReferenceTable* table, int32_t objectStreamNumber);
    ~ObjectStreamReader();
    ObjectStreamReader(const ObjectStreamReader&) = delete;
    ObjectStreamReader& operator=(const ObjectStreamReader&) = delete;

    bool isOk() const { return ok; }
    int32_t streamNumber() const { return objectStreamNumber; }
    int32_t count() const { return int32_t(objects.size()); }
    // A duplicate of the object at index when its number matches; otherwise a null object.
    PdfObject* objectAt(int32_t index, int32_t number, PdfObject* destination) const;

    struct HeaderEntry {
        int32_t number;
        int64_t offset;
    };
    // The (number, offset) pairs of the object stream given as a stream object, read from its start;
    // false when the dictionary or the pairs are malformed. Leaves the stream at the end of the header.
    static bool readHeader(CrossReferenceTable* table, PdfObject* streamObject,
                           std::vector<HeaderEntry>& header, int64_t* first);

    // N beyond this is refused outright.
    static constexpr int32_t maxObjects = 1000000;

  private:
    int32_t objectStreamNumber;
    std::vector<PdfObject> objects;
    std::vector<int32_t> objectNumbers;
    bool ok = false;
};
