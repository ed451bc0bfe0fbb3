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

bool ObjectStreamReader::readHeader(CrossReferenceTable* table, PdfObject* streamObject,
                                    std::vector<HeaderEntry>& header, int64_t* first) {
    header.clear();
    Stream* stream = streamObject->getStream();
    Dictionary* dictionary = stream->dictionary();
    if (!dictionary) return false;
    PdfObject countObject;
    PdfObject firstObject;
    dictionary->lookup("N", &countObject);
    dictionary->lookup("First", &firstObject);
    bool good = countObject.isInt() && countObject.getInt() > 0 && countObject.getInt() <= maxObjects &&
                firstObject.isInt() && firstObject.getInt() >= 0;
    int32_t count = good ? countObject.getInt() : 0;
    int64_t headerLength = good ? firstObject.getInt() : 0;
    countObject.release();
    firstObject.release();
    if (!good) {
        reportError(-1, "Invalid 'N' or 'First' in object stream");
        return false;
    }

    stream->reset();
    EmbeddedRun run(stream, true, headerLength);
    {
        PdfParser parser(table, new PdfLexer(table, run.forLexer()), false);
        // Each pair takes at least four bytes of the header, which bounds what is worth reserving.
        header.reserve(size_t(std::min<int64_t>(count, headerLength / 4 + 1)));
        int64_t previous = 0;
        for (int32_t i = 0; i < count; ++i) {
            PdfObject number;
            PdfObject offset;
            parser.readObject(&number);
            parser.readObject(&offset);
            bool pairOk =
                number.isInt() && offset.isInt() && number.getInt() >= 0 && offset.getInt() >= previous;
            if (pairOk) {
                header.push_back(HeaderEntry{number.getInt(), offset.getInt()});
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
    }
    run.drain();
    *first = headerLength;
    return true;
}

ObjectStreamReader::ObjectStreamReader(CrossReferenceTable* table, int32_t number)
    : table(table), objectStreamNumber(number) {
    PdfObject streamObject;
    table->loadObject(number, 0, &streamObject);
    if (!streamObject.isStream()) {
        streamObject.release();
        return;
    }
    std::vector<HeaderEntry> header;
    int64_t first = 0;
    if (!readHeader(table, &streamObject, header, &first)) {
        streamObject.release();
        return;
    }

    // Offsets count from First, where the header read left the stream.
    Stream* stream = streamObject.getStream();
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
    objects.resize(header.size());
    for (size_t i = 0; i < header.size(); ++i) {
        Entry& e = objects[i];
        e.number = header[i].number;
        e.start = std::min(header[i].offset, size);
        // Each object ends where the next begins; the last one at the end of the data.
        e.end = i + 1 < header.size() ? std::min(header[i + 1].offset, size) : size;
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
