#include "engine/core/ObjectStreamReader.h"

#include <algorithm>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfParser.h"
#include "engine/stream/EmbeddedSourceStream.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

// A run of the object stream's decoded data, kept alive past its lexer so that it can be read to its
// limit afterwards: the next run starts exactly there.
class EmbeddedRun {
  public:
    EmbeddedRun(Stream* source, bool limited, int64_t length) {
        PdfObject noDictionary;
        noDictionary.initNull();
        run = new EmbeddedSourceStream(source, &noDictionary, limited, length);
    }
    ~EmbeddedRun() { streamDecRefAndDelete(run); }
    EmbeddedRun(const EmbeddedRun&) = delete;
    EmbeddedRun& operator=(const EmbeddedRun&) = delete;

    // A reference for a lexer, which takes it over; this one stays with the run.
    Stream* forLexer() {
        run->incRef();
        return run;
    }
    void drain() {
        unsigned char buffer[512];
        while (run->readBlock(buffer, sizeof(buffer)) > 0) {
        }
    }

  private:
    Stream* run;
};

} // namespace

namespace {

// N and First of an object stream; false (reported) when either is missing or out of range.
bool headerCounts(Stream* stream, int32_t* count, int64_t* first) {
    Dictionary* dictionary = stream->dictionary();
    if (!dictionary) return false;
    PdfObject countObject;
    PdfObject firstObject;
    dictionary->lookup("N", &countObject);
    dictionary->lookup("First", &firstObject);
    bool good = countObject.isInt() && countObject.getInt() > 0 &&
                countObject.getInt() <= ObjectStreamReader::maxObjects && firstObject.isInt() &&
                firstObject.getInt() >= 0;
    *count = good ? countObject.getInt() : 0;
    *first = good ? firstObject.getInt() : 0;
    countObject.release();
    firstObject.release();
    if (!good) reportError(-1, "Invalid 'N' or 'First' in object stream");
    return good;
}

// The count (number, offset) pairs of a header of headerLength bytes, read by a lexer over source (which
// it takes over); false (reported) when a pair is malformed.
bool readPairs(CrossReferenceTable* table, Stream* source, int32_t count, int64_t headerLength,
               std::vector<ObjectStreamReader::HeaderEntry>& header) {
    PdfParser parser(table, new PdfLexer(table, source), false);
    // Each pair takes at least four bytes of the header, which bounds what is worth reserving.
    header.reserve(size_t(std::min<int64_t>(count, headerLength / 4 + 1)));
    int64_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        PdfObject number;
        PdfObject offset;
        parser.readObject(&number);
        parser.readObject(&offset);
        bool pairOk = number.isInt() && offset.isInt() && number.getInt() >= 0 && offset.getInt() >= previous;
        if (pairOk) {
            header.push_back(ObjectStreamReader::HeaderEntry{number.getInt(), offset.getInt()});
            previous = offset.getInt();
        }
        number.release();
        offset.release();
        if (!pairOk) {
            reportError(-1, "Invalid object stream header");
            header.clear();
            return false;
        }
    }
    return true;
}

} // namespace

bool ObjectStreamReader::readHeader(CrossReferenceTable* table, PdfObject* streamObject,
                                    std::vector<HeaderEntry>& header, int64_t* first) {
    header.clear();
    Stream* stream = streamObject->getStream();
    int32_t count = 0;
    int64_t headerLength = 0;
    if (!headerCounts(stream, &count, &headerLength)) return false;
    stream->reset();
    EmbeddedRun run(stream, true, headerLength);
    if (!readPairs(table, run.forLexer(), count, headerLength, header)) return false;
    run.drain();
    *first = headerLength;
    return true;
}

ObjectStreamReader::ObjectStreamReader(CrossReferenceTable* table, int32_t number)
    : table(table), objectStreamNumber(number) {
    PdfObject streamObject;
    table->loadObject(number, 0, &streamObject);
    int32_t count = 0;
    int64_t first = 0;
    if (!streamObject.isStream() || !headerCounts(streamObject.getStream(), &count, &first)) {
        streamObject.release();
        return;
    }
    // The whole stream decoded at once, header and objects: the header's pairs are then read from
    // memory, not through the decoder a character at a time.
    Stream* stream = streamObject.getStream();
    stream->reset();
    char buffer[16384];
    int n;
    while ((n = stream->readBlock(reinterpret_cast<unsigned char*>(buffer), sizeof buffer)) > 0) {
        if (int64_t(data.size()) + n > maxDecodedBytes) {
            reportError(-1, "Object stream {0:d} is too large", number);
            break;
        }
        data.insert(data.end(), buffer, buffer + n);
    }
    stream->close();
    streamObject.release();

    const int64_t size = int64_t(data.size());
    std::vector<HeaderEntry> header;
    PdfObject noDictionary;
    noDictionary.initNull();
    if (!readPairs(table, new MemorySourceStream(data.data(), 0, std::min(first, size), &noDictionary), count, first,
                   header))
        return;
    // Offsets count from First.
    objects.resize(header.size());
    for (size_t i = 0; i < header.size(); ++i) {
        Entry& e = objects[i];
        e.number = header[i].number;
        e.start = std::min(first + header[i].offset, size);
        // Each object ends where the next begins; the last one at the end of the data.
        e.end = i + 1 < header.size() ? std::min(first + header[i + 1].offset, size) : size;
        e.parsed = false;
        e.object.initNull();
    }
    ok = true;
}

ObjectStreamReader::~ObjectStreamReader() {
    for (Entry& e : objects)
        e.object.release();
}

PdfObject* ObjectStreamReader::objectAt(int32_t index, int32_t number, PdfObject* destination) {
    if (index < 0 || index >= count() || objects[size_t(index)].number != number) return destination->initNull();
    Entry& e = objects[size_t(index)];
    if (!e.parsed) {
        e.parsed = true;
        PdfObject noDictionary;
        noDictionary.initNull();
        Stream* run = new MemorySourceStream(data.data(), e.start, e.end - e.start, &noDictionary);
        PdfParser parser(table, new PdfLexer(table, run), false);
        e.object.release();
        parser.readObject(&e.object);
    }
    return e.object.duplicate(destination);
}
