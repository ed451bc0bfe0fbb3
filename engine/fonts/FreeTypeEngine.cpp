/*
 * Opens font programs as FreeType faces and pairs them with tables that turn character codes or
 * CIDs into glyph indices. The engine's load functions prepare the table and the bytes, get a face
 * through openFace or findSharedFace, and hand both to a new FreeTypeFontFile, which releases them
 * when it is destroyed. Files that stay on disk share faces through sharedFaces, where FreeType's
 * reference count covers the list and its users alike. The engine must outlive the font files it
 * made, because closing the library destroys its remaining faces.
 */
#include "engine/fonts/FreeTypeEngine.h"

#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/core/Memory.h"
#include "engine/fonts/CffFontFile.h"
#include "engine/fonts/ToUnicodeMap.h"
#include "engine/fonts/TrueTypeFontFile.h"

// Takes over the table along with the face reference, and copies the shared pointer so that bytes
// read by a memory face stay alive. Without a table the length is forced to 0, and glyphIndex then
// returns codes unchanged.
FreeTypeFontFile::FreeTypeFontFile(FreeTypeEngine* owner, FontFileKeyBase* fileKey, const FontSource& source,
                                   FT_Face openedFace, uint16_t* glyphTable, int32_t glyphTableLength,
                                   bool isTrueTypeProgram)
    : EngineFontFile(fileKey, source.fileName, source.deleteFile), engine(owner), face(openedFace),
      bytes(source.bytes), table(glyphTable), tableLength(glyphTable ? glyphTableLength : 0),
      trueType(isTrueTypeProgram) {}

FreeTypeFontFile::~FreeTypeFontFile() {
    // Runs before the bytes member is destroyed, so a memory face can still read its data while
    // closing. For a shared face this drops just this program's reference.
    FT_Done_Face(face);
    freeMemory(table);
}

FreeTypeFontFile* FreeTypeFontFile::loadType1(FreeTypeEngine* engine, FontFileKeyBase* key,
                                              const FontSource& source, const char* const* encoding) {
    FT_Face face = engine->openFace(source);
    if (!face) return nullptr;
    auto* table = static_cast<uint16_t*>(allocArray(256, sizeof(uint16_t)));
    // Codes the encoding leaves without a name keep glyph 0.
    for (int c = 0; c < 256; ++c) table[c] = 0;
    if (encoding) {
        // FreeType finds a name by comparing it with every glyph name in turn, and for CFF it looks up
        // its glyph-name service again on every call, which costs more than the scan in a subset of a
        // few glyphs; so the names are indexed once. Type 1 and CFF faces give FT_Get_Glyph_Name the very
        // names that FT_Get_Name_Index compares, first glyph first.
        const char* format = FT_Get_Font_Format(face);
        // The glyph limit keeps indices within the table's 16 bits: with 0x10000 glyphs the last
        // index is 65535.
        const bool indexNames = FT_HAS_GLYPH_NAMES(face) && face->num_glyphs > 0 && face->num_glyphs <= 0x10000 &&
                                format &&
                                (std::strcmp(format, "Type 1") == 0 || std::strcmp(format, "CFF") == 0);
        std::unordered_map<std::string, uint16_t> byName;
        bool complete = indexNames;
        if (complete) byName.reserve(size_t(face->num_glyphs));
        for (FT_Long i = 0; complete && i < face->num_glyphs; ++i) {
            char name[256];
            name[0] = 0;
            if (FT_Get_Glyph_Name(face, FT_UInt(i), name, sizeof name) != 0) continue;
            // A name that may have been cut short could not be told from a shorter one.
            if (std::strlen(name) >= sizeof name - 1) complete = false;
            // An empty name also stands for a glyph without one; such codes ask FreeType below.
            if (name[0]) byName.emplace(name, uint16_t(i));
        }
        for (int c = 0; c < 256; ++c) {
            if (!encoding[c]) continue;
            // With a complete index, a missing name means the face lacks it, so it gives 0 without
            // asking FreeType. One overlong name ends the indexing, and then every named code
            // takes the slower call.
            if (complete && encoding[c][0]) {
                auto found = byName.find(encoding[c]);
                table[c] = found == byName.end() ? 0 : found->second;
            } else {
                table[c] = uint16_t(FT_Get_Name_Index(face, encoding[c]));
            }
        }
    }
    return new FreeTypeFontFile(engine, key, source, face, table, 256, false);
}

FreeTypeFontFile* FreeTypeFontFile::loadCID(FreeTypeEngine* engine, FontFileKeyBase* key, const FontSource& source,
                                            uint16_t* table, int32_t tableLength) {
    FT_Face face = engine->openFace(source);
    if (!face) return nullptr;
    return new FreeTypeFontFile(engine, key, source, face, table, tableLength, false);
}

FreeTypeFontFile* FreeTypeFontFile::loadTrueType(FreeTypeEngine* engine, FontFileKeyBase* key,
                                                 const FontSource& source, uint16_t* table, int32_t tableLength) {
    FT_Face face = engine->openFace(source);
    if (!face) return nullptr;
    return new FreeTypeFontFile(engine, key, source, face, table, tableLength, true);
}

EngineFont* FreeTypeFontFile::makeFont(const double* d, const double* m) { return new FreeTypeFont(this, d, m); }

FreeTypeEngine* FreeTypeEngine::create(bool antialias) {
    FT_Library library = nullptr;
    // The library is started before the object exists, so a failed start leaves nothing to undo.
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    return new FreeTypeEngine(antialias, library);
}

FreeTypeEngine::FreeTypeEngine(bool aa, FT_Library lib) : antialias(aa), library(lib) {
    FT_Int major = 0, minor = 0, patch = 0;
    // The comparison goes part by part: 2.1.7 gives false, while 2.1.8, 2.2.0 and 3.0.0 give true.
    FT_Library_Version(library, &major, &minor, &patch);
    // Libraries after 2.1.7 map CIDs of CID-keyed CFF programs themselves.
    libraryMapsCIDs = major > 2 || (major == 2 && (minor > 1 || (minor == 1 && patch > 7)));
}

FreeTypeEngine::~FreeTypeEngine() {
    // The list's own references go first, while the library that owns the faces is still open.
    for (SharedFace& shared : sharedFaces) FT_Done_Face(shared.face);
    FT_Done_FreeType(library);
}

FT_Face FreeTypeEngine::findSharedFace(const char* fileName, int32_t faceIndex, bool rewritten,
                                       std::shared_ptr<const char>* bytes) {
    for (SharedFace& shared : sharedFaces) {
        // The rewritten flag keeps two faces of one path apart: the file as it is on disk, and its
        // repaired TrueType copy.
        if (shared.rewritten != rewritten || shared.faceIndex != faceIndex || shared.path != fileName) continue;
        // The caller gets a reference of its own to release with FT_Done_Face; the list keeps its
        // own.
        FT_Reference_Face(shared.face);
        if (bytes) *bytes = shared.bytes;
        return shared.face;
    }
    return nullptr;
}

FT_Face FreeTypeEngine::openFace(const char* fileName, bool deleteFile, int32_t faceIndex) {
    // A file marked for deletion is neither looked up nor listed, so a later file under the same
    // path cannot be given its face.
    if (!deleteFile)
        if (FT_Face face = findSharedFace(fileName, faceIndex, false, nullptr)) return face;
    FT_Face face = nullptr;
    if (FT_New_Face(library, fileName, faceIndex, &face) != 0) return nullptr;
    if (!deleteFile && int32_t(sharedFaces.size()) < maxSharedFaces) {
        sharedFaces.push_back(SharedFace{fileName, faceIndex, false, face, {}});
        // A new face starts with one reference, which goes to the caller; this second one belongs
        // to the list. Once the list is full the face is still returned, just not shared.
        FT_Reference_Face(face);
    }
    return face;
}

FT_Face FreeTypeEngine::openFace(const FontSource& source) {
    if (!source.inMemory()) return openFace(source.fileName, source.deleteFile);
    FT_Face face = nullptr;
    // FreeType reads these bytes in place instead of copying them, so whoever keeps the face must
    // also hold the source's shared pointer.
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(source.bytes.get()), source.length, 0,
                           &face) != 0)
        return nullptr;
    return face;
}

FreeTypeFontFile* FreeTypeEngine::loadType1Font(FontFileKeyBase* key, const FontSource& source,
                                                const char* const* encoding) {
    FreeTypeFontFile* file = FreeTypeFontFile::loadType1(this, key, source, encoding);
    if (!file) source.discard();
    return file;
}

FreeTypeFontFile* FreeTypeEngine::loadCIDWithTable(FontFileKeyBase* key, const FontSource& source, uint16_t* table,
                                                   int32_t tableLength) {
    // loadCID leaves the table and the source alone when it fails, so both are cleaned up here for
    // the two CID loaders.
    FreeTypeFontFile* file = FreeTypeFontFile::loadCID(this, key, source, table, tableLength);
    if (!file) {
        freeMemory(table);
        source.discard();
    }
    return file;
}

FreeTypeFontFile* FreeTypeEngine::loadCIDFont(FontFileKeyBase* key, const FontSource& source) {
    uint16_t* table = nullptr;
    int32_t length = 0;
    // A null table is a normal result: CIDs then pass to FreeType unchanged, which is right when
    // the library maps them itself.
    if (!libraryMapsCIDs)
        if (std::unique_ptr<CffFontFile> cff{source.parse<CffFontFile>()}) table = cff->getCIDToGIDMap(&length);
    return loadCIDWithTable(key, source, table, length);
}

FreeTypeFontFile* FreeTypeEngine::loadOpenTypeCFFFont(FontFileKeyBase* key, const FontSource& source) {
    uint16_t* table = nullptr;
    int32_t length = 0;
    if (!libraryMapsCIDs) {
        std::unique_ptr<TrueTypeFontFile> tt{source.parse<TrueTypeFontFile>()};
        if (tt && tt->isOpenTypeCff()) table = tt->getCIDToGIDMap(&length);
    }
    return loadCIDWithTable(key, source, table, length);
}

FreeTypeFontFile* FreeTypeEngine::loadTrueTypeFont(FontFileKeyBase* key, const FontSource& source, uint16_t* table,
                                                   int32_t tableLength) {
    auto fail = [&]() -> FreeTypeFontFile* {
        freeMemory(table);
        source.discard();
        return nullptr;
    };
    // A file that stays on disk is repaired once; its programs share the face of the copy.
    const bool onDisk = !source.inMemory() && !source.deleteFile;
    if (onDisk) {
        std::shared_ptr<const char> bytes;
        // The new program takes the reference just obtained and shares the repaired bytes. The
        // source needs no discard here, since only files that stay on disk get this far.
        if (FT_Face face = findSharedFace(source.fileName, 0, true, &bytes))
            return new FreeTypeFontFile(this, key, FontSource{source.fileName, false, bytes, 0}, face, table,
                                        tableLength, true);
    }
    std::unique_ptr<TrueTypeFontFile> parser{source.parse<TrueTypeFontFile>()};
    if (!parser) return fail();
    // The repaired program goes to memory, where its face reads it.
    auto repaired = std::make_shared<std::vector<char>>();
    parser->rewrite(
        [](void* context, const char* bytes, int32_t n) {
            auto* out = static_cast<std::vector<char>*>(context);
            out->insert(out->end(), bytes, bytes + n);
        },
        repaired.get());
    parser.reset();
    // FontSource holds its length in 32 signed bits, so a larger copy could not be described.
    if (repaired->size() > size_t(INT32_MAX)) return fail();
    // This shared pointer points at the characters but owns the whole vector. It is made after
    // rewrite has finished, because further growth could move the data.
    const FontSource copy{nullptr, false, std::shared_ptr<const char>(repaired, repaired->data()),
                          int32_t(repaired->size())};
    FT_Face face = openFace(copy);
    if (!face) return fail();
    // The face now reads the copy, so the original is no longer needed. The program is built from
    // copy, which has no file name and no deletion mark.
    source.discard();
    if (onDisk && int32_t(sharedFaces.size()) < maxSharedFaces) {
        // openFace does not list memory faces, so the repaired one is listed here under the
        // original path, with its bytes, for later loads of that file.
        sharedFaces.push_back(SharedFace{source.fileName, 0, true, face, copy.bytes});
        FT_Reference_Face(face);
    }
    return new FreeTypeFontFile(this, key, copy, face, table, tableLength, true);
}

FreeTypeFontFile* FreeTypeEngine::loadCollectionSubstitute(FontFileKeyBase* key, const char* fileName,
                                                           int32_t faceIndex, const ToUnicodeMap& cidToUnicode) {
    FT_Face face = openFace(fileName, false, faceIndex);
    if (!face) return nullptr;
    // FT_Get_Char_Index below looks up in the selected charmap, so a face without a Unicode one
    // cannot serve.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    // Every 16-bit CID is in the table, so that none beyond the map reads as a glyph index of its own.
    constexpr int32_t length = 0x10000;
    auto* table = static_cast<uint16_t*>(allocArray(length, int32_t(sizeof(uint16_t))));
    // With a map of 20000 CIDs, entries 20000 to 65535 are zeroed by the fill and the loop sets
    // the rest.
    const int32_t mapped = int32_t(std::min<uint32_t>(cidToUnicode.length(), length));
    std::fill(table + mapped, table + length, uint16_t(0));
    for (int32_t cid = 0; cid < mapped; ++cid) {
        uint32_t u[ToUnicodeMap::maxValues];
        const int n = cidToUnicode.map(uint32_t(cid), u, ToUnicodeMap::maxValues);
        // A pair such as D840 DC0B becomes 0x10000 + (0x40 << 10) + 0x0B = 0x2000B; otherwise the
        // first value alone is used.
        uint32_t codePoint = n > 0 ? u[0] : 0;
        // The maps keep a character beyond the BMP as its two UTF-16 halves.
        if (n > 1 && u[0] >= 0xD800 && u[0] < 0xDC00 && u[1] >= 0xDC00 && u[1] < 0xE000)
            codePoint = 0x10000 + ((u[0] - 0xD800) << 10) + (u[1] - 0xDC00);
        table[cid] = codePoint ? uint16_t(FT_Get_Char_Index(face, codePoint)) : 0;
    }
    // Marked as TrueType so that FreeTypeFont treats glyph 0 as no glyph: an unmapped CID draws
    // nothing instead of the font's missing-glyph shape.
    return new FreeTypeFontFile(this, key, FontSource::file(fileName, false), face, table, length, true);
}
