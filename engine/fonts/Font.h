#pragma once

#include <cstdint>

#include "engine/core/ByteString.h"

class CrossReferenceTable;
class Dictionary;
class FontObjectCache;
class PdfObject;
class ToUnicodeMap;

// The font-program kinds; the raster output device chooses its loader by them.
enum class FontKind : int32_t {
    Unknown = 0,
    Type1 = 1,
    Cff = 2,
    CffOpenType = 3,
    Type3 = 4,
    TrueType = 5,
    TrueTypeOpenType = 6,
    CidType0 = 7,
    CidCff = 8,
    CidCffOpenType = 9,
    CidTrueType = 10,
    CidTrueTypeOpenType = 11,
};

struct FontObjectId {
    int32_t num;
    int32_t gen;
};

// The engine's view of one PDF font dictionary.
class Font {
public:
    // A SimpleFont or CompositeFont; the caller checks isOk().
    static Font* make(CrossReferenceTable* xref, const char* tag, int32_t objectNumber, int32_t generation,
                      Dictionary* fontDict);
    virtual ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // A font starts with one reference; fonts shared through a FontObjectCache are released, not
    // deleted.
    void addRef() { ++refCount; }
    void release() {
        if (--refCount == 0) delete this;
    }

    virtual bool isCIDFont() const = 0;
    virtual int32_t writingMode() const = 0;
    // Decodes one character: its code (or CID), up to maxUnicode values, the advance in text space
    // (before font size and horizontal scaling) and, in vertical writing, the origin displacement.
    // Returns the bytes it occupies (at least 1).
    virtual int32_t nextChar(const unsigned char* bytes, int32_t remaining, uint32_t* code, uint32_t* unicode,
                             int32_t maxUnicode, int32_t* unicodeCount, double* dx, double* dy, double* originX,
                             double* originY) = 0;

    // The resource name under which the font was first built (a shared font may have others).
    const ByteString& getTag() const { return tag; }
    FontObjectId getId() const { return id; }
    const ByteString* getBaseName() const { return baseName; }
    const ByteString* getDeclaredName() const { return declaredName; }
    FontKind getKind() const { return kind; }
    int32_t getFlags() const { return flags; }
    bool isFixedPitch() const { return flags & flagFixedPitch; }
    bool isSerif() const { return flags & flagSerif; }
    bool isSymbolic() const { return flags & flagSymbolic; }
    bool isItalic() const { return flags & flagItalic; }
    bool isBold() const { return flags & flagForceBold; }
    const ByteString* getEmbeddedName() const { return embeddedName; }
    FontObjectId getEmbeddedFile() const { return embeddedFile; }
    const ByteString* getExternalFile() const { return externalFile; }
    const double* getFontMatrix() const { return fontMatrix; }
    const double* getBoundingBox() const { return bbox; }
    double getMissingWidth() const { return missingWidth; }
    double getAscent() const { return ascent; }
    double getDescent() const { return descent; }
    bool isOk() const { return ok; }

    // The embedded program's bytes (freeMemory), or null.
    char* readEmbeddedFontFile(CrossReferenceTable* xref, int32_t* length);
    // The same, stopping once at least atMost bytes are read (a little more may come); *whole tells
    // whether the program ended within them.
    char* readEmbeddedFontFile(CrossReferenceTable* xref, int32_t* length, int32_t atMost, bool* whole);
    // The whole program as read while the font was made (freeMemory), handed over once; else null, and
    // the caller reads it again.
    char* takeEmbeddedProgram(int32_t* length);

    static constexpr int32_t flagFixedPitch = 1;
    static constexpr int32_t flagSerif = 2;
    static constexpr int32_t flagSymbolic = 4;
    static constexpr int32_t flagItalic = 0x40;
    static constexpr int32_t flagForceBold = 0x40000;

protected:
    // Takes over baseName (may be null).
    Font(const char* tag, int32_t objectNumber, int32_t generation, ByteString* baseName, FontKind kind);

    void readFontDescriptor(CrossReferenceTable* xref, Dictionary* dict);
    void findExternalFontFile();
    // A map from the ToUnicode stream: into existing when given (which is returned), else a new one;
    // existing (or null) when there is no stream.
    ToUnicodeMap* readToUnicode(Dictionary* dict, int codeBits, ToUnicodeMap* existing);
    bool isCompositeKind() const { return kind >= FontKind::CidType0; }

    ByteString tag;
    FontObjectId id;
    ByteString* baseName;
    ByteString* declaredName; // the same object as baseName until a simple font renames it
    FontKind kind;
    int32_t flags = flagSerif;
    ByteString* embeddedName = nullptr;
    FontObjectId embeddedFile{-1, -1};
    ByteString* externalFile = nullptr;
    double fontMatrix[6] = {1, 0, 0, 1, 0, 0};
    double bbox[4] = {0, 0, 0, 0};
    double missingWidth = 0;
    double ascent = 0;
    double descent = 0;
    bool ok = false;
    // A small program kept from making the font for the first load of its glyphs.
    char* keptProgram = nullptr;
    int32_t keptLength = 0;
    static constexpr int32_t maxKeptProgram = 256 * 1024;

private:
    int32_t refCount = 1;
};

// The fonts of one Font resource dictionary, in entry order (null for entries that failed); one
// reference held on each.
class FontResourceTable {
public:
    // ownerReference: the reference through which the Font dictionary was reached, or null when it is
    // direct. With a cache that serves xref, fonts given by reference come from it (direct font
    // dictionaries have no lasting identity and are built here).
    FontResourceTable(CrossReferenceTable* xref, const PdfObject* ownerReference, Dictionary* fontResourceDict,
                      FontObjectCache* cache = nullptr);
    ~FontResourceTable();
    FontResourceTable(const FontResourceTable&) = delete;
    FontResourceTable& operator=(const FontResourceTable&) = delete;

    // The first font whose entry name equals the name, or null.
    Font* lookup(const char* tag) const;
    int32_t size() const { return count; }
    Font* at(int32_t i) const { return i >= 0 && i < count ? fonts[i] : nullptr; }

    // Generation of the identities given to direct font dictionaries that have no owner to tell them
    // apart: each is new for the process, above every generation a file can hold.
    static int32_t nextSyntheticGeneration();

private:
    void releaseAll();

    int32_t count = 0;
    Font** fonts = nullptr;
    ByteString* tags = nullptr; // the entry names: a shared font keeps the name it was first built under
};
