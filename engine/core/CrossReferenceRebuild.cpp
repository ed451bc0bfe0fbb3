// Rebuilding the table of a damaged file by scanning it line by line.

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/core/ObjectStreamReader.h"
#include "engine/core/PdfParser.h"
#include "engine/stream/Stream.h"

namespace {

constexpr int lineSize = 256;

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal number, saturating; the text pointer moves past the digits.
int64_t readDecimal(const char*& p) {
    int64_t value = 0;
    for (; isDigit(*p); ++p)
        if (value <= INT32_MAX) value = value * 10 + (*p - '0');
    return value;
}

bool isSpace(char c) {
    return PdfLexer::isWhitespace(static_cast<unsigned char>(c)) && c != '\0';
}

} // namespace

// A line "N G obj": records the object and gives its number, with text moved past the keyword; 0 for
// any other line.
int32_t CrossReferenceTable::objectLine(const char*& text, int64_t position) {
    const char* p = text;
    int64_t number = readDecimal(p);
    if (!isSpace(*p)) return 0;
    while (isSpace(*p))
        ++p;
    if (!isDigit(*p)) return 0;
    int64_t generation = readDecimal(p);
    if (!isSpace(*p)) return 0;
    while (isSpace(*p))
        ++p;
    if (!startsWith(p, "obj")) return 0;
    // Object 0 is the head of the free list, never an object.
    if (number < 1) return 0;
    if (number >= entryLimit()) {
        reportError(position, "Object number {0:d} is beyond what the file can hold",
                    int32_t(std::min<int64_t>(number, INT32_MAX)));
        return 0;
    }
    if (number >= size()) entries.resize(size_t(std::min(((number + 256) / 256) * 256, entryLimit())));
    CrossReferenceEntry& e = entries[size_t(number)];
    int32_t gen = int32_t(std::min<int64_t>(generation, INT32_MAX));
    // Among equal generations the last copy in the file wins.
    if (e.type != CrossReferenceType::Uncompressed || e.generation <= gen) {
        e.offset = uint32_t(position - start);
        e.generation = gen;
        e.type = CrossReferenceType::Uncompressed;
    }
    text = p + 3;
    return int32_t(number);
}

bool CrossReferenceTable::rebuild(bool trailerKept) {
    reportError(-1, "PDF file is damaged - attempting to reconstruct xref table...");
    rebuilt = true;
    entries.clear();
    streamEnds.clear();
    objectStreamCache.clear();
    trailerObject.release();
    bool trailerFound = false;
    int64_t trailerPosition = -1;
    // Every trailer and cross-reference stream dictionary seen, in file order: where the trailer chosen has
    // no usable Root, they still give the document's Info, Encrypt and ID.
    std::vector<PdfObject> trailerSources;
    // The last trailer whose Root is a direct dictionary rather than a reference.
    PdfObject directRootTrailer;

    // Object-stream and cross-reference-stream dictionaries name their type on some line of the
    // dictionary; those objects are checked after the scan. The tail of the previous line catches a
    // name split where a long line was cut.
    std::vector<int32_t> candidates;
    // Objects whose text names /Catalog, for files whose trailer is lost.
    std::vector<int32_t> catalogCandidates;
    int32_t currentObject = 0;
    char tail[16] = "";

    file->reset();
    char line[lineSize];
    for (;;) {
        int64_t position = file->getPosition();
        if (!file->readLine(line, lineSize)) break;
        const char* p = line;
        while (isSpace(*p))
            ++p;

        if (startsWith(p, "trailer")) {
            currentObject = 0;
            PdfObject noDictionary;
            noDictionary.initNull();
            int64_t after = position + (p - line) + 7;
            SourceStream* sub = file->makeSubStream(after, false, 0, &noDictionary);
            // Bound to this table, so that a direct Root dictionary resolves what it refers to.
            PdfParser parser(this, new PdfLexer(nullptr, sub), false);
            PdfObject dictionary;
            parser.readObject(&dictionary);
            PdfObject root;
            if (dictionary.isDictionary()) {
                dictionary.getDictionary()->lookupNoFetch("Root", &root);
                PdfObject source;
                trailerSources.push_back(*dictionary.duplicate(&source));
            }
            if (root.isRef()) {
                trailerObject.release();
                trailerObject = dictionary;
                dictionary = PdfObject();
                trailerFound = true;
                trailerPosition = position;
            } else if (root.isDictionary()) {
                directRootTrailer.release();
                directRootTrailer = dictionary;
                dictionary = PdfObject();
            }
            root.release();
            dictionary.release();
        } else if (isDigit(*p)) {
            const char* after = p;
            int32_t number = objectLine(after, position);
            if (number > 0) {
                currentObject = number;
                tail[0] = '\0';
                p = after;
            }
        } else if (startsWith(p, "endstream")) {
            streamEnds.push_back(position);
            currentObject = 0;
            continue;
        } else if (startsWith(p, "endobj") || startsWith(p, "stream")) {
            currentObject = 0;
            continue;
        }

        if (currentObject > 0) {
            char joined[sizeof(tail) + lineSize];
            std::strcpy(joined, tail);
            std::strcat(joined, p);
            if (std::strstr(joined, "/ObjStm") || std::strstr(joined, "/XRef")) {
                if (candidates.empty() || candidates.back() != currentObject)
                    candidates.push_back(currentObject);
            }
            if (std::strstr(joined, "/Catalog")) {
                if (catalogCandidates.empty() || catalogCandidates.back() != currentObject)
                    catalogCandidates.push_back(currentObject);
            }
            size_t n = std::strlen(p);
            std::strcpy(tail, p + (n > sizeof(tail) - 1 ? n - (sizeof(tail) - 1) : 0));
        }
    }

    // Cross-reference streams and object streams: PDF 1.5 files keep their trailer in the one and most of
    // their objects in the others.
    std::vector<std::pair<int64_t, int32_t>> objectStreams; // file position, number
    int64_t xrefTrailerPosition = -1;
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (int32_t number : candidates) {
        const CrossReferenceEntry e = entries[size_t(number)];
        if (e.type != CrossReferenceType::Uncompressed) continue;
        PdfObject object;
        loadObject(number, e.generation, &object);
        Dictionary* dictionary = object.isStream() ? object.getStream()->dictionary() : nullptr;
        int64_t position = start + e.offset;
        if (dictionary && dictionary->isType("ObjStm")) {
            objectStreams.emplace_back(position, number);
        } else if (dictionary && dictionary->isType("XRef")) {
            unencryptedObjects.insert(number);
        }
        if (dictionary && dictionary->isType("XRef")) {
            PdfObject source;
            trailerSources.push_back(*source.initSharedDictionary(dictionary));
        }
        if (dictionary && dictionary->isType("XRef") && position > trailerPosition &&
            position > xrefTrailerPosition) {
            PdfObject root;
            dictionary->lookupNoFetch("Root", &root);
            if (root.isRef()) {
                trailerObject.release();
                trailerObject.initSharedDictionary(dictionary);
                trailerFound = true;
                xrefTrailerPosition = position;
            }
            root.release();
        }
        object.release();
    }

    std::sort(objectStreams.begin(), objectStreams.end());
    rebuiltObjectStreams = objectStreams;
    indexObjectStreams();

    // A trailer whose Root leads nowhere (or no trailer at all, in a file cut short or stripped of its
    // table) gives way to a sound direct Root, and then to the catalog found among the objects.
    bool found = trailerKept || (trailerFound && rootUsable(trailerSources));
    if (!found && directRootTrailer.isDictionary() && directRootSound(directRootTrailer.getDictionary())) {
        trailerObject.release();
        trailerObject = directRootTrailer;
        directRootTrailer = PdfObject();
        found = true;
    }
    if (!found) {
        int32_t catalogNumber = findCatalog(catalogCandidates);
        if (catalogNumber > 0) {
            reportError(-1, "No usable trailer - taking the catalog found in object {0:d}", catalogNumber);
            trailerObject.release();
            makeTrailer(catalogNumber, entries[size_t(catalogNumber)].type == CrossReferenceType::Uncompressed
                                           ? entries[size_t(catalogNumber)].generation
                                           : 0,
                        trailerSources);
            found = true;
        }
    }
    // A Root that did not check out is still better than nothing; the catalog then reports it.
    if (!found) found = trailerFound;
    directRootTrailer.release();
    for (PdfObject& source : trailerSources)
        source.release();

    if (!found) reportError(-1, "Couldn't find trailer dictionary");
    return found;
}

bool CrossReferenceTable::rootUsable(const std::vector<PdfObject>& sources) {
    PdfObject root;
    trailerObject.getDictionary()->lookupNoFetch("Root", &root);
    int32_t number = root.getRefNum();
    int32_t generation = root.getRefGen();
    root.release();
    if (number < 0 || number >= size()) return false;
    const CrossReferenceEntry e = entries[size_t(number)];
    if (e.type == CrossReferenceType::Free) {
        // The objects of an encrypted file's object streams are only indexed once its key is known.
        bool encryptedFile = false;
        for (const PdfObject& source : sources) {
            PdfObject encrypt;
            source.getDictionary()->lookupNoFetch("Encrypt", &encrypt);
            encryptedFile = encryptedFile || !encrypt.isNull();
            encrypt.release();
        }
        return encryptedFile && !rebuiltObjectStreams.empty();
    }
    PdfObject catalog;
    loadObject(number, generation, &catalog);
    bool usable = catalog.isDictionary();
    catalog.release();
    return usable;
}

bool CrossReferenceTable::directRootSound(Dictionary* trailer) {
    PdfObject root;
    trailer->lookupNoFetch("Root", &root);
    bool sound = false;
    if (root.isDictionary()) {
        root.getDictionary()->setTable(this);
        PdfObject pages;
        root.getDictionary()->lookup("Pages", &pages);
        sound = pages.isDictionary();
        pages.release();
    }
    root.release();
    return sound;
}

int32_t CrossReferenceTable::findCatalog(const std::vector<int32_t>& uncompressedCandidates) {
    // (file position, index in its object stream, number) of each object that may be the catalog.
    std::vector<std::tuple<int64_t, int32_t, int32_t>> candidates;
    for (int32_t number : uncompressedCandidates) {
        const CrossReferenceEntry& e = entries[size_t(number)];
        if (e.type == CrossReferenceType::Uncompressed) candidates.emplace_back(start + int64_t(e.offset), -1, number);
    }
    // Compressed objects were never seen as text: each is looked at, one object stream after another.
    std::map<int32_t, int64_t> streamPositions;
    for (const auto& [position, number] : rebuiltObjectStreams)
        streamPositions[number] = position;
    for (int32_t number = 1; number < size(); ++number) {
        const CrossReferenceEntry& e = entries[size_t(number)];
        if (e.type != CrossReferenceType::Compressed) continue;
        auto stream = streamPositions.find(int32_t(e.offset));
        if (stream != streamPositions.end()) candidates.emplace_back(stream->second, e.generation, number);
    }
    std::sort(candidates.begin(), candidates.end());

    // The last catalog in the file is the newest.
    int32_t found = 0;
    for (const auto& [position, index, number] : candidates) {
        const CrossReferenceEntry& e = entries[size_t(number)];
        PdfObject object;
        loadObject(number, e.type == CrossReferenceType::Uncompressed ? e.generation : 0, &object);
        if (object.isDictionary() && object.getDictionary()->isType("Catalog")) {
            PdfObject pages;
            object.getDictionary()->lookupNoFetch("Pages", &pages);
            if (!pages.isNull()) found = number;
            pages.release();
        }
        object.release();
    }
    objectStreamCache.clear();
    return found;
}

void CrossReferenceTable::makeTrailer(int32_t rootNumber, int32_t rootGeneration,
                                      const std::vector<PdfObject>& sources) {
    trailerObject.initDictionary(this);
    Dictionary* trailer = trailerObject.getDictionary();
    PdfObject root;
    root.initRef(rootNumber, rootGeneration);
    trailer->add(copyCString("Root"), &root);
    for (const char* key : {"Info", "Encrypt", "ID"}) {
        for (auto source = sources.rbegin(); source != sources.rend(); ++source) {
            PdfObject value;
            source->getDictionary()->lookupNoFetch(key, &value);
            if (!value.isNull()) {
                trailer->add(copyCString(key), &value);
                break;
            }
            value.release();
        }
    }
}

void CrossReferenceTable::indexObjectStreams() {
    std::set<int32_t> streamNumbers;
    for (const auto& [position, number] : rebuiltObjectStreams)
        streamNumbers.insert(number);
    for (const auto& [position, number] : rebuiltObjectStreams)
        readObjectStreamHeader(number, position, streamNumbers);
    objectStreamCache.clear();
}

// Indexes the objects of one object stream found by the scan. A later copy of an object (a later object
// stream, or an uncompressed object after this stream) wins, as it does for the uncompressed objects.
void CrossReferenceTable::readObjectStreamHeader(int32_t number, int64_t streamPosition,
                                                 const std::set<int32_t>& objectStreams) {
    PdfObject object;
    loadObject(number, entries[size_t(number)].generation, &object);
    std::vector<ObjectStreamReader::HeaderEntry> header;
    int64_t first = 0;
    if (object.isStream() && ObjectStreamReader::readHeader(this, &object, header, &first)) {
        for (size_t index = 0; index < header.size(); ++index) {
            int32_t member = header[index].number;
            if (member < 1 || member >= entryLimit() || objectStreams.count(member)) continue;
            if (member >= size())
                entries.resize(size_t(std::min<int64_t>(((member + 256) / 256) * 256, entryLimit())));
            CrossReferenceEntry& e = entries[size_t(member)];
            if (e.type == CrossReferenceType::Uncompressed && start + int64_t(e.offset) > streamPosition)
                continue;
            e.offset = uint32_t(number);
            e.generation = int32_t(index);
            e.type = CrossReferenceType::Compressed;
        }
        object.getStream()->close();
    }
    object.release();
}
