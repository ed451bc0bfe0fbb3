#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/core/CipherKind.h"
#include "engine/core/DecryptionHook.h"
#include "engine/core/PdfObject.h"

class SourceStream;
class ObjectStreamReader;

enum class CrossReferenceType : int32_t {
    Free = 0,
    Uncompressed = 1,
    Compressed = 2,
};

struct CrossReferenceEntry {
    static constexpr uint32_t unsetOffset = 0xFFFFFFFF;

    // For a compressed object: the number of its object stream.
    uint32_t offset = unsetOffset;
    // For a compressed object: its index in the object stream.
    int32_t generation = 0;
    CrossReferenceType type = CrossReferenceType::Free;

    bool isUnset() const { return offset == unsetOffset && type == CrossReferenceType::Free; }
};

// Where each object of a document lives: at a byte offset or inside an object stream. Reads the chain of
// classic tables and cross-reference streams from the end of the file and rebuilds the table by scanning
// the file when that fails; keeps the trailer and the encryption state; loads objects on request.
class CrossReferenceTable {
  public:
    // Reads or rebuilds the table over file (not owned; the caller keeps it alive).
    explicit CrossReferenceTable(SourceStream* file);
    ~CrossReferenceTable();
    CrossReferenceTable(const CrossReferenceTable&) = delete;
    CrossReferenceTable& operator=(const CrossReferenceTable&) = delete;

    bool isOk() const { return ok; }
    // 0, or 3 when the file is damaged beyond repair.
    int errorCode() const { return error; }
    // The trailer dictionary object (kind None when none was read).
    PdfObject* trailer() { return &trailerObject; }
    Dictionary* trailerDictionary() {
        return trailerObject.isDictionary() ? trailerObject.getDictionary() : nullptr;
    }
    int rootNumber() const { return rootNum; }
    int rootGeneration() const { return rootGen; }
    // True when the trailer holds the catalog itself instead of a reference to it.
    bool hasDirectRoot() const { return directRoot; }
    // The catalog: the object the Root reference names, or the trailer's direct Root dictionary.
    PdfObject* loadCatalog(PdfObject* destination);
    // True when the table came from scanning the file rather than from its cross-reference sections.
    bool wasRebuilt() const { return rebuilt; }

    // The object, or a null object when it cannot be found or read.
    PdfObject* loadObject(int number, int generation, PdfObject* destination);
    // Some writers leave a cross-reference stream out of its own table (or list it as free); it is still
    // an object of the file, at the offset the chain named. True with its generation when number is
    // such a stream that no entry in use covers.
    bool isUnlistedCrossReferenceStream(int number, int* generation) const;
    // The smallest recorded endstream line at or after position (only rebuilt tables record them).
    bool findStreamEnd(int64_t position, int64_t* end) const;
    // The first endstream keyword at or after position, for streams without a usable Length; the file
    // is searched once, on the first call.
    bool findEndstreamKeyword(int64_t position, int64_t* end);
    // The same for the endobj keyword, where a stream that lacks endstream ends.
    bool findEndobjKeyword(int64_t position, int64_t* end);

    void setEncryption(int permissionFlags, bool ownerPasswordMatched, const unsigned char* key,
                       int keyLength, int version, CipherKind cipher);
    // The cipher of strings where it is not that of streams (set after setEncryption).
    void setStringCipher(CipherKind cipher) { stringCipherKind = cipher; }
    // Strings and streams of loaded objects are decrypted through the hook once encryption is set.
    void setDecryptionHook(DecryptionHook* hook) { decryption = hook; }
    DecryptionHook* decryptionHook() const { return decryption; }
    bool isEncrypted() const { return encrypted; }
    int permissions() const { return permissionFlags; }
    bool ownerPasswordOk() const { return ownerPasswordMatched; }
    int encryptionVersion() const { return encryptVersion; }

    int32_t size() const { return int32_t(entries.size()); }
    const CrossReferenceEntry& entry(int32_t number) const { return entries[size_t(number)]; }
    SourceStream* fileStream() const { return file; }
    int64_t startOffset() const { return start; }
    // Bytes from the start offset to the end of the file.
    int64_t fileLength() const { return length; }

    // A table holds at most one entry per byte of the file, plus this many: every object takes some
    // bytes of the file, so a larger count or object number is damaged or hostile.
    static constexpr int64_t entrySlack = 1024;
    // Loads nest through stream lengths and object streams; deeper chains are cycles or hostile.
    static constexpr int maxLoadDepth = 32;

  private:
    int64_t findLastSectionOffset();
    // Reads the section at offset; true when it names a previous one, whose offset replaces *offset.
    bool readSection(int64_t* offset);
    bool readClassicSection(class PdfParser& parser, int64_t* previous);
    bool readSectionStream(PdfObject* streamObject, int64_t* previous);
    bool readStreamEntries(Stream* stream, int32_t first, int32_t count, const int widths[3]);
    bool growEntries(int64_t needed);
    // trailerKept: the caller keeps the trailer it has, so none is looked for beyond the scan.
    bool rebuild(bool trailerKept = false);
    // Rebuilds the entries once when an object is not where the table says, keeping the trailer.
    bool repairEntries();
    // Reads the object at offset; false when the offset does not hold "number generation obj".
    bool loadUncompressed(int number, int generation, uint32_t offset, PdfObject* destination);
    int32_t objectLine(const char*& text, int64_t position);
    void readObjectStreamHeader(int32_t number, int64_t streamOffset, const std::set<int32_t>& objectStreams);
    // Whether the rebuilt trailer's Root reference leads to a dictionary (sources: the trailer and
    // cross-reference stream dictionaries the scan found).
    bool rootUsable(const std::vector<PdfObject>& sources);
    // A direct Root dictionary whose Pages is a dictionary; binds it to this table.
    bool directRootSound(Dictionary* trailer);
    // The number of the last catalog (with Pages) in the file, 0 when none.
    int32_t findCatalog(const std::vector<int32_t>& uncompressedCandidates);
    // A trailer naming the catalog, with Info, Encrypt and ID from the newest source holding each.
    void makeTrailer(int32_t rootNumber, int32_t rootGeneration, const std::vector<PdfObject>& sources);
    void indexObjectStreams();
    // Records every endstream and endobj keyword of the file.
    void findKeywords();
    bool setRootFromTrailer();
    int64_t entryLimit() const { return length + entrySlack; }

    SourceStream* file;
    int64_t start;
    int64_t length;
    std::vector<CrossReferenceEntry> entries;
    int rootNum = 0;
    int rootGen = 0;
    bool directRoot = false;
    bool ok = true;
    int error = 0;
    bool rebuilt = false;
    bool repairTried = false;
    PdfObject trailerObject;
    int64_t lastSectionOffset = 0;
    std::vector<int64_t> streamEnds;
    // Object streams a rebuild found (file position, number): indexed again once an encrypted file's
    // key is known, since their data could not be read before.
    std::vector<std::pair<int64_t, int32_t>> rebuiltObjectStreams;
    // Unpacked object streams, the most recently used first, up to a memory bound. Following references
    // (a page's resources, a stream's Length) crosses between object streams, and opening a document
    // reads a page object from each stream before page 1 reads its contents and fonts from the same ones.
    static constexpr int64_t objectStreamCacheBytes = int64_t(64) << 20;
    static constexpr size_t objectStreamCacheEntries = 1024;
    std::vector<std::unique_ptr<ObjectStreamReader>> objectStreamCache;

    // Sections already read: a Prev or XRefStm chain that returns to one ends there.
    std::set<int64_t> sectionsRead;
    // The cross-reference streams of the chain by number: (generation, offset); the newest first read.
    std::map<int32_t, std::pair<int32_t, uint32_t>> crossReferenceStreams;
    // Entries a hybrid file's classic section marked free; its XRefStm stream may override them.
    std::vector<int32_t> sectionFreeEntries;
    std::vector<bool> overridable;

    // Cross-reference streams and the encryption dictionary are never encrypted.
    std::set<int32_t> unencryptedObjects;
    std::vector<int64_t> endstreamKeywords;
    std::vector<int64_t> endobjKeywords;
    bool endstreamKeywordsFound = false;

    // Objects being loaded, innermost last: a load that meets one of them again is a cycle.
    std::vector<int32_t> loading;

    bool encrypted = false;
    int permissionFlags = 0xfffc;
    bool ownerPasswordMatched = false;
    unsigned char fileKey[16] = {};
    int fileKeyLength = 0;
    int encryptVersion = 0;
    CipherKind cipherKind = CipherKind::RC4;
    CipherKind stringCipherKind = CipherKind::RC4;
    DecryptionHook* decryption = nullptr;
};
