#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/PdfObject.h"

// Unpacks one object stream: the N objects it holds, with their numbers. The stream is decoded once;
// each object is parsed when first asked for (opening a document reads only the page objects of
// streams that also hold contents, fonts and annotations).
class ObjectStreamReader {
  public:
    // Loads object-stream number through the table and decodes it.
    ObjectStreamReader(CrossReferenceTable* table, int32_t objectStreamNumber);
    ~ObjectStreamReader();
    ObjectStreamReader(const ObjectStreamReader&) = delete;
    ObjectStreamReader& operator=(const ObjectStreamReader&) = delete;

    bool isOk() const { return ok; }
    int32_t streamNumber() const { return objectStreamNumber; }
    int32_t count() const { return int32_t(objects.size()); }
    // A duplicate of the object at index when its number matches; otherwise a null object.
    PdfObject* objectAt(int32_t index, int32_t number, PdfObject* destination);
    // Memory held: the decoded data and the objects.
    int64_t bytes() const { return int64_t(data.size()) + int64_t(objects.size()) * int64_t(sizeof(Entry)); }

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
    // Decoded data kept beyond this is cut off (its objects read as null): a small stream may inflate
    // to far more than any real object stream holds.
    static constexpr int64_t maxDecodedBytes = int64_t(256) << 20;

  private:
    struct Entry {
        int32_t number;
        int64_t start, end; // the object's bytes in data
        bool parsed;
        PdfObject object;
    };
    CrossReferenceTable* table;
    int32_t objectStreamNumber;
    std::vector<char> data;
    std::vector<Entry> objects;
    bool ok = false;
};
