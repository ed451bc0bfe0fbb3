/*
 * Builds font objects from PDF font dictionaries and gathers them into per-resource tables.
 * Font::make picks the concrete class and a first FontKind from Subtype; readFontDescriptor may
 * then correct that kind to fit the embedded program, and findExternalFontFile chooses file
 * extensions by the kind it finds, so it depends on the descriptor having been read. The
 * descriptor step records just the program's object id, and the bytes are fetched through it on
 * demand. FontResourceTable holds one reference on each usable font, whether the font came from
 * the shared cache or was built directly.
 */
#include "engine/fonts/Font.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/Dictionary.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfArray.h"
#include "engine/core/PdfObject.h"
#include "engine/fonts/CompositeFont.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/fonts/FontObjectCache.h"
#include "engine/fonts/SimpleFont.h"
#include "engine/fonts/ToUnicodeMap.h"
#include "engine/stream/MemorySourceStream.h"
#include "engine/stream/Stream.h"

namespace {

// Holds a PdfObject and releases it.
struct Held {
    PdfObject obj;
    Held() = default;
    ~Held() { obj.release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    PdfObject* operator->() { return &obj; }
};

} // namespace

// The caller owns the result with its single initial reference. baseName is allocated here and
// passes to the constructed font, which deletes it; it stays null when BaseFont is absent or is
// not a name.
Font* Font::make(CrossReferenceTable* xref, const char* tag, int32_t objectNumber, int32_t generation,
                 Dictionary* fontDict) {
    ByteString* baseName = nullptr;
    {
        Held base;
        fontDict->lookup("BaseFont", &base.obj);
        if (base->isName()) baseName = new ByteString(base->getName());
    }
    Held subtype;
    fontDict->lookup("Subtype", &subtype.obj);
    // An unrecognised or missing Subtype is reported but still yields a SimpleFont, with kind
    // Unknown, which the descriptor can replace later. Type0 returns early because CompositeFont
    // takes no kind from here.
    FontKind kind = FontKind::Unknown;
    if (subtype->isName("Type1") || subtype->isName("MMType1")) {
        kind = FontKind::Type1;
    } else if (subtype->isName("Type1C")) {
        kind = FontKind::Cff;
    } else if (subtype->isName("Type3")) {
        kind = FontKind::Type3;
    } else if (subtype->isName("TrueType")) {
        kind = FontKind::TrueType;
    } else if (subtype->isName("Type0")) {
        return new CompositeFont(xref, tag, objectNumber, generation, baseName, fontDict);
    } else {
        reportError(-1, "Unknown font type '{0:s}'", subtype->isName() ? subtype->getName() : "???");
    }
    return new SimpleFont(xref, tag, objectNumber, generation, baseName, kind, fontDict);
}

// Both name pointers start on the same ByteString, which the font now owns. A null tag becomes an
// empty string.
Font::Font(const char* fontTag, int32_t objectNumber, int32_t generation, ByteString* name, FontKind fontKind)
    : tag(fontTag ? fontTag : ""), id{objectNumber, generation}, baseName(name), declaredName(name),
      kind(fontKind) {}

Font::~Font() {
    // The two names are one object unless the font was renamed, so they must be compared before
    // either is deleted; otherwise the shared string would be freed twice.
    if (declaredName != baseName) delete declaredName;
    delete baseName;
    delete embeddedName;
    delete externalFile;
    freeMemory(keptProgram);
}

// Moves ownership of the kept block to the caller. Clearing the fields stops the destructor from
// freeing it too, and makes a second call return null with length 0.
char* Font::takeEmbeddedProgram(int32_t* length) {
    char* bytes = keptProgram;
    *length = bytes ? keptLength : 0;
    keptProgram = nullptr;
    keptLength = 0;
    return bytes;
}

// Resets the width, flags and program id first, so a font without a descriptor dictionary is left
// with no missing width, the serif flag and no embedded file. Ascent, descent and the bounding box
// are not reset and keep their earlier values unless the descriptor supplies usable ones.
void Font::readFontDescriptor(CrossReferenceTable*, Dictionary* dict) {
    missingWidth = 0;
    flags = flagSerif;
    embeddedFile = {-1, -1};
    Held descriptorObj;
    dict->lookup("FontDescriptor", &descriptorObj.obj);
    if (!descriptorObj->isDictionary()) return;
    Dictionary* descriptor = descriptorObj->getDictionary();
    // Taken before any branch below changes kind, so every later test speaks of the font as it was
    // declared.
    const bool composite = isCompositeKind();

    {
        Held v;
        descriptor->lookup("Flags", &v.obj);
        if (v->isInt()) flags = v->getInt();
    }
    {
        Held v;
        descriptor->lookup("FontName", &v.obj);
        if (v->isName()) {
            // The old name is freed first, so reading a descriptor again does not leak it.
            delete embeddedName;
            embeddedName = new ByteString(v->getName());
        }
    }

    // The program: the first of FontFile, FontFile2, FontFile3 given as a reference. A composite font
    // keeps a CID kind whatever the descriptor says.
    Held file1, file2, file3;
    // These lookups must not follow the reference: its object and generation numbers are what
    // embeddedFile stores, and a resolved stream would no longer carry them. A program given
    // directly is therefore not picked up.
    descriptor->lookupNoFetch("FontFile", &file1.obj);
    descriptor->lookupNoFetch("FontFile2", &file2.obj);
    descriptor->lookupNoFetch("FontFile3", &file3.obj);
    // A Type 1 program (FontFile) serves a CIDFontType0 as readers take it, its glyphs by CID in program
    // order; it cannot serve a CIDFontType2, and is passed over for the other two.
    const bool type1ForCid = file1->isRef() && composite && kind == FontKind::CidType0 && !file2->isRef() &&
                             !file3->isRef();
    if (file1->isRef() && composite && !type1ForCid)
        reportError(-1, "A Type 1 font program (FontFile) cannot serve a CID font");
    // A program reference that does not lead to a stream is dropped here, once: the font is shared by
    // the pages of its document and must not change when one of them reads it.
    auto takeProgram = [&](const PdfObject& ref) {
        Held target;
        ref.resolve(dict->getTable(), &target.obj);
        if (target->isStream())
            embeddedFile = {ref.getRefNum(), ref.getRefGen()};
        else
            reportError(-1, "Embedded font file is not a stream");
    };
    // The kind stays CidType0 here, unlike in the simple-font branch below. A composite font whose
    // FontFile was refused matches neither branch and goes on to FontFile2 and FontFile3.
    if (type1ForCid) {
        takeProgram(file1.obj);
    } else if (file1->isRef() && !composite) {
        takeProgram(file1.obj);
        if (kind != FontKind::Type1) {
            reportError(-1, "Mismatch between font type and embedded font file");
            kind = FontKind::Type1;
        }
    } else if (file2->isRef()) {
        takeProgram(file2.obj);
        // The program's format wins over the declared Subtype, but the simple or composite side is
        // kept: a Type1 font with FontFile2 becomes TrueType, while a CidType0 font becomes
        // CidTrueType.
        if (kind != FontKind::TrueType && kind != FontKind::CidTrueType) {
            reportError(-1, "Mismatch between font type and embedded font file");
            kind = composite ? FontKind::CidTrueType : FontKind::TrueType;
        }
    } else if (file3->isRef()) {
        // FontFile3 covers several formats, so the stream itself is opened and its own Subtype
        // decides both the kind and whether the program is accepted. An unknown Subtype leaves
        // embeddedFile unset.
        Held stream;
        file3->resolve(dict->getTable(), &stream.obj);
        if (stream->isStream()) {
            Held subtype;
            stream->getStream()->dictionary()->lookup("Subtype", &subtype.obj);
            FontObjectId ref{file3->getRefNum(), file3->getRefGen()};
            if (subtype->isName("Type1C")) {
                embeddedFile = ref;
                if (composite) {
                    reportError(-1, "Mismatch between font type and embedded font file");
                    kind = FontKind::CidCff;
                } else {
                    // A bare CFF program is normal for a font declared Type1, so that pairing
                    // changes the kind to Cff without a report.
                    if (kind != FontKind::Type1 && kind != FontKind::Cff)
                        reportError(-1, "Mismatch between font type and embedded font file");
                    kind = FontKind::Cff;
                }
            } else if (subtype->isName("CIDFontType0C")) {
                embeddedFile = ref;
                if (kind != FontKind::CidType0) reportError(-1, "Mismatch between font type and embedded font file");
                kind = FontKind::CidCff;
            } else if (subtype->isName("OpenType")) {
                embeddedFile = ref;
                // An OpenType wrapper does not say here which outlines it holds, so the declared
                // kind selects the variant, for example Type1 to CffOpenType. Other kinds are
                // reported and kept, with the program still recorded.
                switch (kind) {
                case FontKind::TrueType: kind = FontKind::TrueTypeOpenType; break;
                case FontKind::Type1: kind = FontKind::CffOpenType; break;
                case FontKind::CidType0: kind = FontKind::CidCffOpenType; break;
                case FontKind::CidTrueType: kind = FontKind::CidTrueTypeOpenType; break;
                default: reportError(-1, "Mismatch between font type and embedded font file"); break;
                }
            } else if (subtype->isName("Type1")) {
                if (composite) {
                    reportError(-1, "A Type 1 font program cannot serve a CID font");
                } else {
                    embeddedFile = ref;
                    if (kind != FontKind::Type1) reportError(-1, "Mismatch between font type and embedded font file");
                    kind = FontKind::Type1;
                }
            } else if (subtype->isName("TrueType")) {
                embeddedFile = ref;
                FontKind wanted = composite ? FontKind::CidTrueType : FontKind::TrueType;
                if (kind != wanted) reportError(-1, "Mismatch between font type and embedded font file");
                kind = wanted;
            } else {
                reportError(-1, "Unknown embedded font type '{0:s}'", subtype->isName() ? subtype->getName() : "???");
            }
        }
    }

    {
        Held v;
        descriptor->lookup("MissingWidth", &v.obj);
        // Stored as written, in thousandths of the font size, whereas the ascent, descent and box
        // below are scaled to units of the font size.
        if (v->isNum()) missingWidth = v->getNum();
    }
    {
        Held v;
        descriptor->lookup("Ascent", &v.obj);
        if (v->isNum()) {
            double a = 0.001 * v->getNum();
            // Zero counts as not given, so a value set earlier survives. An Ascent of 750 is
            // stored as 0.75.
            if (a != 0) ascent = a;
        }
    }
    {
        Held v;
        descriptor->lookup("Descent", &v.obj);
        if (v->isNum()) {
            double d = 0.001 * v->getNum();
            // Some files write the descent as a positive distance, so the sign is forced below the
            // baseline: 250 and -250 both give -0.25.
            if (d > 0) d = -d;
            if (d != 0) descent = d;
        }
    }
    {
        Held v;
        descriptor->lookup("FontBBox", &v.obj);
        if (v->isArray()) {
            PdfArray* a = v->getArray();
            // A short array or a non-numeric entry leaves the matching box values as they were.
            for (int32_t i = 0; i < 4 && i < a->length(); ++i) {
                Held e;
                a->get(i, &e.obj);
                if (e->isNum()) bbox[i] = 0.001 * e->getNum();
            }
        }
    }
}

// Searches for a file by base name for plain Type1 and TrueType kinds only; with any other kind,
// no name or no settings it leaves externalFile alone. The extension lists carry no length, so the
// closing null marks their end.
void Font::findExternalFontFile() {
    static const char* const type1Extensions[] = {".pfa", ".pfb", ".ps", ".t1", "", nullptr};
    static const char* const trueTypeExtensions[] = {".ttf", ".TTF", nullptr};
    if (!baseName || !engineSettings) return;
    const char* const* extensions = nullptr;
    if (kind == FontKind::Type1)
        extensions = type1Extensions;
    else if (kind == FontKind::TrueType)
        extensions = trueTypeExtensions;
    else
        return;
    ByteString* found = engineSettings->findFontFileByExtensions(*baseName, extensions);
    if (found) {
        delete externalFile;
        externalFile = found;
    }
}

char* Font::readEmbeddedFontFile(CrossReferenceTable* xref, int32_t* length) {
    bool whole;
    return readEmbeddedFontFile(xref, length, INT32_MAX, &whole);
}

// Reads the stream into a growing block that the caller must free. An empty stream still gives a
// block, with length 0, so a non-null result does not mean there are bytes. The stream is reset
// first because an earlier reader may have left it part way.
char* Font::readEmbeddedFontFile(CrossReferenceTable* xref, int32_t* length, int32_t atMost, bool* whole) {
    *length = 0;
    *whole = true;
    Held streamObj;
    PdfObject ref;
    ref.initRef(embeddedFile.num, embeddedFile.gen);
    ref.resolve(xref, &streamObj.obj);
    if (!streamObj->isStream()) {
        reportError(-1, "Embedded font file is not a stream");
        embeddedFile.num = -1;
        return nullptr;
    }
    Stream* stream = streamObj->getStream();
    stream->reset();
    int32_t size = 0, capacity = 0;
    char* buffer = nullptr;
    constexpr int32_t step = 4096;
    for (;;) {
        // Tested before the next read, so the end is not probed: a program of exactly atMost bytes
        // also reports that it is not whole.
        if (size >= atMost) {
            *whole = false;
            break;
        }
        if (capacity - size < step) {
            // Programs are indexed with 32-bit lengths.
            if (capacity > INT32_MAX / 2 - step) {
                reportError(-1, "Embedded font file is too large");
                break;
            }
            capacity = capacity ? capacity * 2 : step;
            buffer = static_cast<char*>(reallocMemory(buffer, capacity));
        }
        // The room left in one read (a read costs a system call on a file), and not much past atMost.
        const int32_t want = std::min(capacity - size, std::max(step, atMost - size));
        int n = stream->readBlock(reinterpret_cast<unsigned char*>(buffer + size), want);
        if (n <= 0) break;
        size += n;
    }
    stream->close();
    *length = size;
    return buffer;
}

// Collects the whole stream as text before parsing. With an existing map the new entries are
// parsed into it and the same pointer comes back, so the caller must not treat the result as a
// second object.
ToUnicodeMap* Font::readToUnicode(Dictionary* dict, int codeBits, ToUnicodeMap* existing) {
    Held streamObj;
    dict->lookup("ToUnicode", &streamObj.obj);
    if (!streamObj->isStream()) return existing;
    Stream* stream = streamObj->getStream();
    ByteString text;
    stream->reset();
    unsigned char block[4096];
    int n;
    while ((n = stream->readBlock(block, sizeof block)) > 0) text.appendBuffer(reinterpret_cast<char*>(block), n);
    stream->close();
    PdfObject none;
    none.initNull();
    // The stream is handed a pointer into text, which is declared earlier and so outlives it.
    MemorySourceStream textStream(text.cString(), 0, text.length(), &none);
    if (existing) {
        existing->parseCMapText(&textStream, codeBits);
        return existing;
    }
    return ToUnicodeMap::fromCMapText(&textStream, codeBits);
}

// The counter is atomic, so tables built on different threads get different numbers. It starts
// above 999998, the highest generation derived from an owner.
int32_t FontResourceTable::nextSyntheticGeneration() {
    static std::atomic<int32_t> next{1000000};
    return next.fetch_add(1);
}

FontResourceTable::FontResourceTable(CrossReferenceTable* xref, const PdfObject* ownerReference,
                                     Dictionary* fontResourceDict, FontObjectCache* cache) {
    // Cache entries are keyed by object number, which has meaning only within one cross-reference
    // table, so a cache for another table is ignored.
    if (cache && !cache->serves(xref)) cache = nullptr;
    count = fontResourceDict->length();
    fonts = static_cast<Font**>(allocArray(count, sizeof(Font*)));
    // The slots are cleared before anything can throw, so releaseAll can run over a partly filled
    // table.
    for (int32_t i = 0; i < count; ++i) fonts[i] = nullptr;
    // Direct font dictionaries are told apart by entry number and owner. Without an owner (or with one
    // whose number does not fit below the no-owner generation) every table takes a generation of its own.
    int32_t directGeneration;
    // Entry 3 of a font dictionary held in object 12 gets the id {3, 100012}. The offset of 100000
    // lies above 65535, the largest generation a PDF allows, so such ids do not collide with real
    // references, and the same entry gets the same id each time.
    if (ownerReference && ownerReference->isRef() && ownerReference->getRefNum() >= 0 &&
        ownerReference->getRefNum() < 999999 - 100000)
        directGeneration = 100000 + ownerReference->getRefNum();
    else
        directGeneration = nextSyntheticGeneration();
    // The destructor does not run when a constructor throws, so the fonts gathered so far must be
    // released here.
    try {
        tags = new ByteString[size_t(count)];
        for (int32_t i = 0; i < count; ++i) {
            tags[i] = ByteString(fontResourceDict->keyAt(i));
            Held raw, value;
            fontResourceDict->valueAtNoFetch(i, &raw.obj);
            raw->resolve(xref, &value.obj);
            if (!value->isDictionary()) {
                reportError(-1, "Font resource '{0:s}' is not a dictionary", fontResourceDict->keyAt(i));
                continue;
            }
            if (raw->isRef() && cache) {
                // The cache returns a font with a reference already added for this table, or null
                // for one that failed, so nothing is added here.
                fonts[i] = cache->get(fontResourceDict->keyAt(i), raw->getRefNum(), raw->getRefGen(),
                                      value->getDictionary());
                continue;
            }
            int32_t num = i, gen = directGeneration;
            if (raw->isRef()) {
                num = raw->getRefNum();
                gen = raw->getRefGen();
            }
            Font* font = Font::make(xref, fontResourceDict->keyAt(i), num, gen, value->getDictionary());
            // No one else holds the new font yet, so it is deleted outright. Its slot stays null,
            // which keeps indexes in step with the dictionary's entries.
            if (!font->isOk()) {
                delete font;
                font = nullptr;
            }
            fonts[i] = font;
        }
    } catch (...) {
        releaseAll();
        throw;
    }
}

FontResourceTable::~FontResourceTable() { releaseAll(); }

void FontResourceTable::releaseAll() {
    // Cached fonts may still be used elsewhere, so each is released and not deleted.
    for (int32_t i = 0; i < count; ++i)
        if (fonts[i]) fonts[i]->release();
    freeMemory(fonts);
    fonts = nullptr;
    delete[] tags;
    tags = nullptr;
    count = 0;
}

// Compares the table's own entry names, not the fonts' tags, since a shared font may have been
// built under another name. Failed entries are skipped, so an unusable font looks the same as a
// missing one.
Font* FontResourceTable::lookup(const char* name) const {
    for (int32_t i = 0; i < count; ++i)
        if (fonts[i] && tags[i].compareCString(name) == 0) return fonts[i];
    return nullptr;
}
