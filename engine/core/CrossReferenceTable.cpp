/*
 * Finds the newest cross-reference section at the end of the file, follows its chain back through
 * older ones, and later turns object numbers into parsed objects. Classic tables and
 * cross-reference streams fill the same entries, and the first section to set an entry wins, so
 * the newest-first order makes updates take effect. A section that cannot be read clears ok, and
 * the constructor then scans the file instead. Loading compares an object's own header with its
 * entry, and a mismatch leads to one repairing scan. Nested loads share the loading list, which
 * bounds their depth and stops cycles.
 */
#include "engine/core/CrossReferenceTable.h"

#include <algorithm>
#include <cstring>

#include "engine/core/ErrorReport.h"
#include "engine/core/ObjectStreamReader.h"
#include "engine/core/PdfParser.h"
#include "engine/stream/Stream.h"

namespace {

// The startxref keyword is looked for in this many bytes at the end of the file.
constexpr int tailSize = 1024;

// Keeps the list of objects being loaded right when a load ends, however it ends.
class LoadGuard {
  public:
    LoadGuard(std::vector<int32_t>& loading, int32_t number) : loading(loading) { loading.push_back(number); }
    ~LoadGuard() { loading.pop_back(); }
    // A copy would pop the list a second time and remove the entry of an enclosing load.
    LoadGuard(const LoadGuard&) = delete;
    LoadGuard& operator=(const LoadGuard&) = delete;

  private:
    std::vector<int32_t>& loading;
};

} // namespace

// Every offset in the table counts from start, so length is measured from there to the end of the
// file as well. The chain is tried first; a missing startxref, a bad section or an unusable Root
// all lead to the same scan.
CrossReferenceTable::CrossReferenceTable(SourceStream* file) : file(file), start(file->startOffset()) {
    file->setPosition(0, -1);
    length = std::max<int64_t>(file->getPosition() - start, 0);

    lastSectionOffset = findLastSectionOffset();
    bool read = false;
    if (lastSectionOffset > 0) {
        int64_t offset = lastSectionOffset;
        // The loop ends both at the oldest section and at a failure; only ok tells the two apart.
        while (readSection(&offset)) {
        }
        read = ok && setRootFromTrailer();
    }
    if (!read) {
        // A failed section has left ok false, so it is set again before the scan gets its own
        // chance.
        ok = true;
        if (!rebuild() || !setRootFromTrailer()) {
            ok = false;
            error = 3;
            return;
        }
    }
    // The section parsers run without a table, so the trailer dictionary is bound to this one only
    // now that the entries are complete.
    trailerObject.getDictionary()->setTable(this);
}

CrossReferenceTable::~CrossReferenceTable() {
    objectStreamCache.clear();
    trailerObject.release();
}

// Looks Root up without following it, since the reference itself is wanted. A direct dictionary
// counts only when directRootSound accepts it, and then rootNum and rootGen are not set here.
bool CrossReferenceTable::setRootFromTrailer() {
    if (!trailerObject.isDictionary()) return false;
    PdfObject root;
    trailerObject.getDictionary()->lookupNoFetch("Root", &root);
    bool isReference = root.isRef();
    if (isReference) {
        rootNum = root.getRefNum();
        rootGen = root.getRefGen();
    }
    root.release();
    directRoot = !isReference && directRootSound(trailerObject.getDictionary());
    return isReference || directRoot;
}

PdfObject* CrossReferenceTable::loadCatalog(PdfObject* destination) {
    if (!directRoot) return loadObject(rootNum, rootGen, destination);
    trailerObject.getDictionary()->lookupNoFetch("Root", destination);
    return destination;
}

// Returns the offset written after the last startxref, or 0 when the keyword or its digits are
// missing. The constructor follows only offsets above 0, so 0 means that the file must be scanned.
int64_t CrossReferenceTable::findLastSectionOffset() {
    unsigned char tail[tailSize];
    file->setPosition(tailSize, -1);
    int n = file->readBlock(tail, tailSize);
    static const char keyword[] = "startxref";
    const int keywordLength = int(sizeof(keyword)) - 1;
    // Searching backwards makes the last keyword win, which belongs to the newest update. With
    // 1024 bytes read the first try is at 1015, the last place where nine characters fit; with
    // fewer than nine bytes the loop does not run.
    for (int i = n - keywordLength; i >= 0; --i) {
        if (std::memcmp(tail + i, keyword, size_t(keywordLength)) != 0) continue;
        int p = i + keywordLength;
        while (p < n && (tail[p] == ' ' || (tail[p] >= '\t' && tail[p] <= '\r')))
            ++p;
        uint32_t offset = 0;
        // Ten digits are enough for 4294967295, the largest 32-bit offset.
        for (int digits = 0; digits < 10 && p < n && tail[p] >= '0' && tail[p] <= '9'; ++digits, ++p)
            offset = offset * 10 + uint32_t(tail[p] - '0');
        return offset;
    }
    return 0;
}

// Only ever enlarges the table, and new entries start out unset. A file of 10000 bytes allows
// 11024 entries, so a damaged count cannot demand a huge allocation. Growing may move the vector,
// so references into entries do not outlive a call.
bool CrossReferenceTable::growEntries(int64_t needed) {
    if (needed <= int64_t(entries.size())) return true;
    if (needed > entryLimit()) {
        reportError(-1, "Cross-reference table size {0:d} is beyond what the file can hold",
                    int32_t(std::min<int64_t>(needed, INT32_MAX)));
        return false;
    }
    entries.resize(size_t(needed));
    return true;
}

// Reads one section of either kind. False means the end of the chain, a loop or a failure, and
// only a failure clears ok.
bool CrossReferenceTable::readSection(int64_t* offset) {
    if (sectionsRead.count(*offset)) {
        // A Prev or XRefStm chain that returns to a section: what was read so far stands.
        reportError(start + *offset, "Loop in the cross-reference chain");
        return false;
    }
    if (*offset < 0 || *offset >= length) {
        reportError(-1, "Cross-reference section offset outside the file");
        ok = false;
        return false;
    }
    // Recorded before the section is read, so that a section whose XRefStm or Prev names itself is
    // already known as read.
    sectionsRead.insert(*offset);

    PdfObject noDictionary;
    noDictionary.initNull();
    SourceStream* sub = file->makeSubStream(start + *offset, false, 0, &noDictionary);
    // No table is passed, because references cannot be resolved while the table is still being
    // read.
    PdfParser parser(nullptr, new PdfLexer(nullptr, sub), true);
    parser.setRecoverStreamLengths(true);
    int64_t previous = -1;
    PdfObject object;
    parser.readObject(&object);
    // A classic section opens with the word xref; a cross-reference stream opens like any object,
    // as in 12 0 obj.
    if (object.isCommand("xref")) {
        if (!readClassicSection(parser, &previous)) ok = false;
    } else if (object.isInt()) {
        PdfObject generation;
        PdfObject keyword;
        PdfObject streamObject;
        parser.readObject(&generation);
        parser.readObject(&keyword);
        bool header = generation.isInt() && keyword.isCommand("obj");
        // loadUncompressed looks the number up in this set later and reads the stream without a
        // key.
        if (header) unencryptedObjects.insert(object.getInt());
        if (header) parser.readObject(&streamObject);
        if (!header || !streamObject.isStream() || !readSectionStream(&streamObject, &previous))
            ok = false;
        else if (object.getInt() >= 0)
            crossReferenceStreams.emplace(object.getInt(), std::make_pair(generation.getInt(), uint32_t(*offset)));
        generation.release();
        keyword.release();
        streamObject.release();
    } else {
        ok = false;
    }
    object.release();
    if (!ok) {
        reportError(start + *offset, "Bad cross-reference section");
        return false;
    }
    // No Prev leaves previous at -1, and a negative Prev ends the chain in the same way.
    if (previous < 0) return false;
    *offset = previous;
    return true;
}

// Reads subsections of the form first, count, rows until the trailer keyword, then the trailer
// dictionary. On false, the entries filled so far remain and readSection clears ok.
bool CrossReferenceTable::readClassicSection(PdfParser& parser, int64_t* previous) {
    // The list must describe this section alone, because only its own free entries may be replaced
    // by its XRefStm stream.
    sectionFreeEntries.clear();
    for (;;) {
        PdfObject token;
        parser.readObject(&token);
        if (token.isCommand("trailer")) {
            token.release();
            break;
        }
        if (!token.isInt()) {
            token.release();
            return false;
        }
        int64_t first = token.getInt();
        PdfObject countObject;
        parser.readObject(&countObject);
        int64_t count = countObject.isInt() ? countObject.getInt() : -1;
        countObject.release();
        // The sum is formed in 64 bits and cannot overflow. Growing here, before the rows are
        // read, keeps every index below inside the table.
        if (first < 0 || count < 0 || !growEntries(first + count)) return false;

        for (int64_t i = 0; i < count; ++i) {
            PdfObject offsetObject;
            PdfObject generationObject;
            PdfObject kind;
            parser.readObject(&offsetObject);
            parser.readObject(&generationObject);
            parser.readObject(&kind);
            bool lineOk = offsetObject.isInt() && generationObject.isInt() &&
                          (kind.isCommand("n") || kind.isCommand("f"));
            CrossReferenceEntry value;
            if (lineOk) {
                value.offset = uint32_t(offsetObject.getInt());
                value.generation = generationObject.getInt();
                value.type =
                    kind.isCommand("n") ? CrossReferenceType::Uncompressed : CrossReferenceType::Free;
            }
            offsetObject.release();
            generationObject.release();
            kind.release();
            if (!lineOk) return false;

            // Some writers number the first subsection from 1 although it starts with the head of the
            // free list: it then describes objects 0 .. count - 1.
            if (i == 0 && first == 1 && entries[1].isUnset() && value.offset == 0 &&
                value.generation == 65535 && value.type == CrossReferenceType::Free) {
                // With first 1 and count 3, the rows go to objects 0, 1 and 2. The table has
                // already grown for 4 entries, and this subsection leaves entry 3 alone.
                first = 0;
            }
            CrossReferenceEntry& target = entries[size_t(first + i)];
            // A newer section has already set this entry. If an update moved object 5 to offset
            // 9000, an older row placing it at 400 is passed over. A free row with offset 0 also
            // counts as set, so a deletion holds against older sections.
            if (!target.isUnset()) continue;
            target = value;
            // Reached only for entries this section set itself, so a free mark from a newer
            // section does not become replaceable.
            if (value.type == CrossReferenceType::Free) sectionFreeEntries.push_back(int32_t(first + i));
        }
    }

    PdfObject dictionaryObject;
    parser.readObject(&dictionaryObject);
    if (!dictionaryObject.isDictionary()) {
        dictionaryObject.release();
        return false;
    }
    Dictionary* dictionary = dictionaryObject.getDictionary();
    PdfObject prev;
    dictionary->lookupNoFetch("Prev", &prev);
    // Prev is accepted as a reference too: 1234 0 R is taken as offset 1234.
    if (prev.isInt())
        *previous = prev.getInt();
    else if (prev.isRef())
        *previous = prev.getRefNum();
    prev.release();

    PdfObject xrefStream;
    dictionary->lookup("XRefStm", &xrefStream);
    int64_t xrefStreamOffset = xrefStream.isInt() ? xrefStream.getInt() : -1;
    xrefStream.release();
    // The first section read is the newest, and its dictionary stays the trailer. It is stored
    // before XRefStm is followed, so the stream's dictionary does not take its place. The object
    // is not released in this branch, because trailerObject now holds its contents.
    if (trailerObject.isNone())
        trailerObject = dictionaryObject;
    else
        dictionaryObject.release();

    if (xrefStreamOffset >= 0) {
        // A hybrid file lists its compressed objects as free in the classic section, for readers that
        // know no object streams; the stream's entries replace those.
        overridable.assign(entries.size(), false);
        for (int32_t number : sectionFreeEntries)
            overridable[size_t(number)] = true;
        // The stream's own Prev lands in this variable and is dropped; the chain goes on with the
        // Prev of the classic trailer. The return value says nothing about success, so ok is
        // tested instead.
        int64_t ignoredPrevious = xrefStreamOffset;
        readSection(&ignoredPrevious);
        // Older sections read after this one may again fill only unset entries.
        overridable.clear();
        if (!ok) return false;
    }
    return true;
}

// Size and W must be usable before any row is read. Index then says which objects the rows
// describe; without it they run from 0 to Size - 1.
bool CrossReferenceTable::readSectionStream(PdfObject* streamObject, int64_t* previous) {
    Stream* stream = streamObject->getStream();
    Dictionary* dictionary = stream->dictionary();
    if (!dictionary) return false;

    PdfObject sizeObject;
    dictionary->lookupNoFetch("Size", &sizeObject);
    int64_t size = sizeObject.isInt() ? sizeObject.getInt() : -1;
    sizeObject.release();
    if (size < 0) return false;
    if (size > entryLimit()) {
        reportError(-1, "Cross-reference stream Size beyond what the file can hold");
        size = entryLimit();
    }
    // Size is within the limit by now, so this call cannot fail.
    growEntries(size);

    int widths[3] = {0, 0, 0};
    PdfObject w;
    dictionary->lookupNoFetch("W", &w);
    bool widthsOk = w.isArray() && w.getArray()->length() >= 3;
    for (int i = 0; widthsOk && i < 3; ++i) {
        PdfObject element;
        w.getArray()->getUnresolved(i, &element);
        // A field is gathered in 32 bits, so more than four bytes would not fit.
        widthsOk = element.isInt() && element.getInt() >= 0 && element.getInt() <= 4;
        if (widthsOk) widths[i] = element.getInt();
        element.release();
    }
    w.release();
    if (!widthsOk) return false;

    stream->reset();
    PdfObject index;
    dictionary->lookupNoFetch("Index", &index);
    bool entriesOk = true;
    if (index.isArray()) {
        PdfArray* pairs = index.getArray();
        // Index [0 1 20 3] describes object 0 and then objects 20 to 22. The stream is not reset
        // between pairs, since their rows follow one another in the data. A last number without a
        // partner is ignored.
        for (int32_t i = 0; entriesOk && i + 1 < pairs->length(); i += 2) {
            PdfObject first;
            PdfObject count;
            pairs->getUnresolved(i, &first);
            pairs->getUnresolved(i + 1, &count);
            entriesOk = first.isInt() && count.isInt() && first.getInt() >= 0 && count.getInt() >= 0 &&
                        readStreamEntries(stream, first.getInt(), count.getInt(), widths);
            first.release();
            count.release();
        }
    } else {
        entriesOk = readStreamEntries(stream, 0, int32_t(size), widths);
    }
    index.release();
    stream->close();
    if (!entriesOk) return false;

    PdfObject prev;
    dictionary->lookupNoFetch("Prev", &prev);
    if (prev.isInt()) *previous = prev.getInt();
    prev.release();

    // The caller releases the stream object afterwards, so the trailer takes its own share of the
    // dictionary.
    if (trailerObject.isNone()) trailerObject.initSharedDictionary(dictionary);
    return true;
}

// Reads count rows for the objects from first on; neither number may be negative, which the caller
// has checked. Data that ends early fails the whole section.
bool CrossReferenceTable::readStreamEntries(Stream* stream, int32_t first, int32_t count,
                                            const int widths[3]) {
    if (!growEntries(int64_t(first) + count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        // A type field of width 0 means type 1, an uncompressed object; the other two fields
        // default to 0.
        uint32_t fields[3] = {widths[0] == 0 ? 1u : 0u, 0, 0};
        for (int f = 0; f < 3; ++f) {
            if (widths[f] == 0) continue;
            uint32_t value = 0;
            for (int b = 0; b < widths[f]; ++b) {
                int c = stream->readChar();
                if (c < 0) return false;
                // The high byte comes first. With widths 1, 2, 1 the bytes 01 12 34 00 give type
                // 1, offset 0x1234 (4660) and generation 0.
                value = (value << 8) | uint32_t(c);
            }
            fields[f] = value;
        }
        // Larger values have no CrossReferenceType, so the cast below must not see them.
        if (fields[0] > 2) return false;
        size_t number = size_t(first) + size_t(i);
        CrossReferenceEntry& target = entries[number];
        // The table may have grown since overridable was sized, hence the bounds test. The row's
        // bytes are already consumed when it is skipped, which keeps the next row aligned.
        bool replace = target.isUnset() || (number < overridable.size() && overridable[number]);
        if (!replace) continue;
        target.offset = fields[1];
        target.generation = int32_t(fields[2]);
        target.type = CrossReferenceType(fields[0]);
    }
    return true;
}

// The binary search needs streamEnds in ascending order. When there is no such position, *end is
// left as it was.
bool CrossReferenceTable::findStreamEnd(int64_t position, int64_t* end) const {
    auto found = std::lower_bound(streamEnds.begin(), streamEnds.end(), position);
    if (found == streamEnds.end()) return false;
    *end = *found;
    return true;
}

void CrossReferenceTable::setEncryption(int flags, bool ownerMatched, const unsigned char* key, int keyLength,
                                        int version, CipherKind cipher) {
    encrypted = true;
    permissionFlags = flags;
    ownerPasswordMatched = ownerMatched;
    // The length is held to the 16 bytes of fileKey, which bounds the copy below.
    fileKeyLength = std::clamp(keyLength, 0, 16);
    std::memcpy(fileKey, key, size_t(fileKeyLength));
    encryptVersion = version;
    cipherKind = cipher;
    stringCipherKind = cipher;
    PdfObject encryptionDictionary;
    if (trailerObject.isDictionary())
        trailerObject.getDictionary()->lookupNoFetch("Encrypt", &encryptionDictionary);
    // The encryption dictionary must be readable without the key. One written directly in the
    // trailer has no object number to record.
    if (encryptionDictionary.isRef()) unencryptedObjects.insert(encryptionDictionary.getRefNum());
    encryptionDictionary.release();
    // Comes last because reading object streams needs the key, the ciphers and the unencrypted set
    // stored above.
    if (rebuilt && !rebuiltObjectStreams.empty()) indexObjectStreams();
}

// One pass fills both keyword lists in ascending order, as absolute file positions, which the
// binary searches rely on.
void CrossReferenceTable::findKeywords() {
    endstreamKeywordsFound = true;
    static const char endstream[] = "endstream";
    static const char endobj[] = "endobj";
    const int longest = int(sizeof(endstream)) - 1;
    PdfObject noDictionary;
    noDictionary.initNull();
    std::unique_ptr<SourceStream> scan(file->makeSubStream(start, false, 0, &noDictionary));
    scan->reset();
    // Matches may run across blocks: match starts too near the end of a block wait for the next one.
    unsigned char buffer[8192 + 16];
    int carried = 0;
    int64_t bufferPosition = start;
    for (;;) {
        int n = scan->readBlock(buffer + carried, 8192);
        bool last = n <= 0;
        int total = carried + std::max(n, 0);
        // A full first block has 8192 bytes, so starts 0 to 8183 are tested and the last 8 bytes
        // are carried over. An endstream starting at 8183 ends exactly with the block; one at 8184
        // is found in the next round. A short endobj in the carried bytes waits too, so none is
        // recorded twice. The final round adds no data and tests everything left.
        int limit = last ? total : std::max(0, total - (longest - 1));
        for (int i = 0; i < limit; ++i) {
            if (buffer[i] != 'e') continue;
            if (i + longest <= total && std::memcmp(buffer + i, endstream, size_t(longest)) == 0)
                endstreamKeywords.push_back(bufferPosition + i);
            else if (i + 6 <= total && std::memcmp(buffer + i, endobj, 6) == 0)
                endobjKeywords.push_back(bufferPosition + i);
        }
        if (last) break;
        carried = total - limit;
        std::memmove(buffer, buffer + limit, size_t(carried));
        // Keeps bufferPosition at the file position of buffer[0] after the carried bytes have
        // moved to the front.
        bufferPosition += limit;
    }
    scan->close();
}

static bool firstAtOrAfter(const std::vector<int64_t>& positions, int64_t position, int64_t* end) {
    auto found = std::lower_bound(positions.begin(), positions.end(), position);
    if (found == positions.end()) return false;
    *end = *found;
    return true;
}

bool CrossReferenceTable::findEndstreamKeyword(int64_t position, int64_t* end) {
    if (!endstreamKeywordsFound) findKeywords();
    return firstAtOrAfter(endstreamKeywords, position, end);
}

// The flag covers both lists, so a search for either keyword spares the other its scan.
bool CrossReferenceTable::findEndobjKeyword(int64_t position, int64_t* end) {
    if (!endstreamKeywordsFound) findKeywords();
    return firstAtOrAfter(endobjKeywords, position, end);
}

// Merges two tables: an object found by the scan takes its new place, and the rest fall back to
// what the sections said. The result of the scan is not tested, because the fallback applies
// either way.
bool CrossReferenceTable::repairEntries() {
    if (repairTried) return false;
    repairTried = true;
    reportError(-1, "Object not at its cross-reference offset - scanning the file");
    PdfObject keptTrailer = trailerObject;
    // Emptied without a release, because keptTrailer now holds the contents. The scan then works
    // on an empty trailer, and its own can be released without touching the kept one.
    trailerObject = PdfObject();
    std::vector<CrossReferenceEntry> keptEntries = entries;
    // The scan's trailer is not used: the one read from the sections stands.
    rebuild(true);
    trailerObject.release();
    trailerObject = keptTrailer;
    // What the scan did not find keeps what the sections said.
    if (entries.size() < keptEntries.size()) entries.resize(keptEntries.size());
    for (size_t n = 0; n < keptEntries.size(); ++n)
        if (entries[n].type == CrossReferenceType::Free && keptEntries[n].type != CrossReferenceType::Free)
            entries[n] = keptEntries[n];
    return true;
}

bool CrossReferenceTable::loadUncompressed(int number, int generation, uint32_t offset,
                                           PdfObject* destination) {
    // The number stays on the list while the object is parsed, since parsing can load others, such
    // as a stream's Length.
    LoadGuard guard(loading, number);
    PdfObject noDictionary;
    noDictionary.initNull();
    SourceStream* sub = file->makeSubStream(start + offset, false, 0, &noDictionary);
    PdfParser parser(this, new PdfLexer(nullptr, sub), true);
    PdfObject numberObject;
    PdfObject generationObject;
    PdfObject keyword;
    parser.readObject(&numberObject);
    parser.readObject(&generationObject);
    parser.readObject(&keyword);
    // Without this comparison a stale offset would hand out a different object's contents. On a
    // mismatch destination is untouched, and loadObject can try a repair.
    bool header = numberObject.isInt() && numberObject.getInt() == number && generationObject.isInt() &&
                  generationObject.getInt() == generation && keyword.isCommand("obj");
    numberObject.release();
    generationObject.release();
    keyword.release();
    if (!header) return false;
    bool decrypt = encrypted && !unencryptedObjects.count(number);
    DecryptionContext context;
    // A null key in the context means that nothing is decrypted, even in an encrypted document.
    context.fileKey = decrypt ? fileKey : nullptr;
    context.cipher = cipherKind;
    context.stringCipher = stringCipherKind;
    context.keyLength = fileKeyLength;
    // PDF's RC4 and AES-128 ciphers mix the object's number and generation into the key, so the
    // same file key gives each object a different one.
    context.objectNumber = number;
    context.objectGeneration = generation;
    parser.readObject(destination, context);
    return true;
}

bool CrossReferenceTable::isUnlistedCrossReferenceStream(int number, int* generation) const {
    auto found = crossReferenceStreams.find(number);
    if (found == crossReferenceStreams.end()) return false;
    // An entry in use takes precedence. The index is in range because only numbers from 0 up are
    // put in crossReferenceStreams.
    if (number < size() && entries[size_t(number)].type != CrossReferenceType::Free) return false;
    *generation = found->second.first;
    return true;
}

PdfObject* CrossReferenceTable::loadObject(int number, int generation, PdfObject* destination) {
    int streamGeneration;
    // Tested before the range check, since such a stream's number may lie beyond the end of the
    // table.
    if (isUnlistedCrossReferenceStream(number, &streamGeneration)) {
        if (generation != streamGeneration || int(loading.size()) >= maxLoadDepth ||
            std::find(loading.begin(), loading.end(), number) != loading.end())
            return destination->initNull();
        if (!loadUncompressed(number, generation, crossReferenceStreams[number].second, destination))
            destination->initNull();
        return destination;
    }
    if (number < 0 || number >= size()) return destination->initNull();
    if (int(loading.size()) >= maxLoadDepth) {
        reportError(-1, "Objects refer to each other too deeply (loading object {0:d})", number);
        return destination->initNull();
    }
    if (std::find(loading.begin(), loading.end(), number) != loading.end()) {
        reportError(-1, "Object {0:d} refers to itself while being loaded", number);
        return destination->initNull();
    }
    // A copy, because nested loads may repair the table and replace the entries while this one is
    // still needed.
    const CrossReferenceEntry e = entries[size_t(number)];

    if (e.type == CrossReferenceType::Uncompressed) {
        // A reference with another generation means an earlier use of the number, which no longer
        // exists.
        if (e.generation != generation) return destination->initNull();
        if (int64_t(e.offset) < length && loadUncompressed(number, generation, e.offset, destination))
            return destination;
        // Some writers get an offset wrong, or past the end of a file whose line ends were changed
        // after writing; scanning the file finds the object where it is.
        // The repaired table counts as rebuilt, so this happens once.
        if (rebuilt || !repairEntries()) return destination->initNull();
        // The guard in loadUncompressed has already taken the number off the list, so this retry
        // is not mistaken for a cycle.
        return loadObject(number, generation, destination);
    }

    // Objects in object streams have generation 0. The entry's generation field holds the index
    // here, so the requested generation is compared with 0 instead.
    if (e.type == CrossReferenceType::Compressed && generation == 0) {
        // The object stream itself must be an uncompressed object, and not the object asked for.
        int64_t streamNumber = e.offset;
        if (streamNumber >= size() || streamNumber == number ||
            entries[size_t(streamNumber)].type != CrossReferenceType::Uncompressed)
            return destination->initNull();
        auto cached = std::find_if(objectStreamCache.begin(), objectStreamCache.end(),
                                   [&](const auto& reader) { return reader->streamNumber() == streamNumber; });
        if (cached != objectStreamCache.end()) {
            // Moves the hit to the front and keeps the order of the rest: with A, B, C cached, a
            // hit on C gives C, A, B.
            std::rotate(objectStreamCache.begin(), cached, cached + 1);
        } else {
            std::unique_ptr<ObjectStreamReader> reader;
            {
                // Opening the stream may load further objects, and one that needs this number
                // again must be seen as a cycle. The block ends the guard before the object is
                // taken out.
                LoadGuard guard(loading, number);
                reader = std::make_unique<ObjectStreamReader>(this, int32_t(streamNumber));
            }
            if (!reader->isOk()) return destination->initNull();
            // Loads nested in the reader's construction may have changed the cache.
            objectStreamCache.insert(objectStreamCache.begin(), std::move(reader));
            int64_t held = 0;
            for (const auto& r : objectStreamCache) held += r->bytes();
            // Drops the least recently used readers first. With readers of 50, 10 and 10 MiB the
            // sum of 70 exceeds 64, so the last goes and 60 remain. The front reader stays even
            // when it exceeds the bound alone, because it is used right below.
            while (objectStreamCache.size() > 1 &&
                   (held > objectStreamCacheBytes || objectStreamCache.size() > objectStreamCacheEntries)) {
                held -= objectStreamCache.back()->bytes();
                objectStreamCache.pop_back();
            }
        }
        return objectStreamCache.front()->objectAt(e.generation, number, destination);
    }
    // Free entries end here, as do compressed ones asked for with a generation other than 0.
    return destination->initNull();
}
