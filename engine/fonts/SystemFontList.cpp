/*
 * Finds font files through fontconfig and keeps them as records of name, style and path.
 * fromFontconfig lists the installed TrueType faces, prefers the family name in the file's own
 * name table to fontconfig's, and hands the records to add, which drops repeats. find reduces a
 * requested font name with the same normaliseFontName that the records went through, then strips
 * style and vendor suffixes, so a change to the normalisation affects both sides of the match.
 * findLanguageFont does not use the list: it asks fontconfig for one font that covers a language.
 */
#include "engine/fonts/SystemFontList.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "engine/fonts/FontPaths.h"

// The record owns both strings, so whatever is stored in name or file must be a heap object that
// nothing else deletes.
FontFileRecord::~FontFileRecord() {
    delete name;
    delete file;
}

const char* fontFileKindName(FontFileRecord::Kind kind) {
    return kind == FontFileRecord::trueType ? "TrueType" : "Type 1";
}

// Takes over both strings; the base destructor deletes them. The parameter hides the member, hence
// this->file.
SystemFontRecord::SystemFontRecord(ByteString* name, bool bold, bool italic, ByteString* file)
    : FontFileRecord(name, trueType), bold(bold), italic(italic) {
    this->file = file;
}

// The path is not compared: two files with the same family and style count as one face.
bool SystemFontRecord::sameFace(const SystemFontRecord& other) const {
    return name->compare(*other.name) == 0 && bold == other.bold && italic == other.italic;
}

void normaliseFontName(ByteString& name) {
    // Runs backwards so that an erase shifts only characters already checked. "Times New Roman"
    // becomes "TimesNewRoman".
    for (int32_t i = name.length() - 1; i >= 0; --i) {
        char c = name.charAt(i);
        if (c == ' ' || c == ',' || c == '-') name.erase(i, 1);
    }
}

// Takes over familyName in either case: without a path it is deleted and null returned, otherwise
// it is normalised in place and belongs to the record. The path is copied.
SystemFontRecord* makeSystemFontRecord(ByteString* familyName, bool bold, bool italic, const char* file) {
    if (!file || !*file) {
        delete familyName;
        return nullptr;
    }
    normaliseFontName(*familyName);
    return new SystemFontRecord(familyName, bold, italic, new ByteString(file));
}

SystemFontList::~SystemFontList() {
    for (int32_t i = 0; i < fonts.size(); ++i)
        delete get(i);
}

// Takes over the record. If the face is already listed, the earlier record stays and the new one
// is deleted, so the caller must not use its pointer after the call.
void SystemFontList::add(SystemFontRecord* record) {
    for (int32_t i = 0; i < fonts.size(); ++i) {
        if (get(i)->sameFace(*record)) {
            delete record;
            return;
        }
    }
    fonts.append(record);
}

namespace {

// Removes the suffix only when the name ends in exactly these bytes, and tells whether it did; a
// name equal to the suffix becomes empty.
bool stripSuffix(ByteString& name, const char* suffix) {
    int32_t n = static_cast<int32_t>(std::strlen(suffix));
    if (name.length() < n ||
        std::memcmp(name.cString() + name.length() - n, suffix, static_cast<size_t>(n)) != 0)
        return false;
    name.erase(name.length() - n, n);
    return true;
}

} // namespace

SystemFontRecord* SystemFontList::find(const char* fontName) const {
    ByteString name(fontName);
    normaliseFontName(name);
    // Suffixes of PostScript and Windows font names: "MT" and "PS" vendor marks around the style words.
    stripSuffix(name, "MT");
    // The order follows the name from its end inwards: "TimesNewRomanPS-BoldItalicMT" loses the
    // hyphen, then MT, Italic, Bold and PS, which leaves "TimesNewRoman" with both flags set.
    // Testing Bold before Italic would miss it in "BoldItalic".
    bool italic = stripSuffix(name, "Italic");
    bool bold = stripSuffix(name, "Bold");
    stripSuffix(name, "PS");
    stripSuffix(name, "MT");
    for (int32_t i = 0; i < fonts.size(); ++i) {
        SystemFontRecord* record = get(i);
        // The style must match too: "Arial-Bold" gives null when only the regular Arial is listed.
        // A record that is found still belongs to the list.
        if (record->name->compare(name) == 0 && record->bold == bold && record->italic == italic)
            return record;
    }
    return nullptr;
}

namespace {

// Big-endian fields of a file read in pieces.
class SfntReader {
public:
    // If the file cannot be opened or measured, size stays negative and read refuses every
    // request.
    explicit SfntReader(const char* path) : file(std::fopen(path, "rb")) {
        if (file && std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    }
    ~SfntReader() {
        if (file) std::fclose(file);
    }
    // A copy would close the same FILE a second time.
    SfntReader(const SfntReader&) = delete;
    SfntReader& operator=(const SfntReader&) = delete;

    // length bytes at offset, or false when they are not all in the file.
    bool read(long offset, size_t length, std::vector<unsigned char>& out) {
        // length is checked against size first, so the subtraction cannot go negative, and
        // comparing offset with the difference avoids a sum that could overflow.
        if (!file || offset < 0 || size < 0 || length > size_t(size) || offset > size - long(length)) return false;
        out.resize(length);
        return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(out.data(), 1, length, file) == length;
    }
    long fileSize() const { return size; }

private:
    std::FILE* file;
    long size = -1;
};

uint32_t be16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const unsigned char* p) { return be16(p) << 16 | be16(p + 2); }

} // namespace

// Returns the family name from the font's name table, or an empty string when the file cannot be
// read or holds no usable one. Counts and offsets come from the file, so they are checked against
// its size or the table's before use.
std::string trueTypeFamilyName(const char* path) {
    SfntReader in(path);
    std::vector<unsigned char> bytes;
    // The font's table directory; a collection's first font.
    long directory = 0;
    if (!in.read(0, 12, bytes)) return {};
    if (be32(bytes.data()) == 0x74746366) { // 'ttcf'
        if (!in.read(12, 4, bytes)) return {};
        directory = long(be32(bytes.data()));
        // Replaces the collection header in bytes with that of the first font, so the table count
        // below is read from the same place in both cases.
        if (!in.read(directory, 12, bytes)) return {};
    }
    const uint32_t tableCount = be16(bytes.data() + 4);
    if (!in.read(directory + 12, size_t(tableCount) * 16, bytes)) return {};
    // The first name table with a length that lies within the file, as the font engine takes it.
    long tableOffset = -1, tableLength = 0;
    for (uint32_t i = 0; i < tableCount && tableOffset < 0; ++i) {
        const unsigned char* entry = bytes.data() + 16 * i;
        const long offset = long(be32(entry + 8)), length = long(be32(entry + 12));
        if (be32(entry) != 0x6E616D65 || length == 0) continue; // 'name'
        if (offset > in.fileSize() || length > in.fileSize() - offset) continue;
        tableOffset = offset;
        tableLength = length;
    }
    std::vector<unsigned char> table;
    if (tableOffset < 0 || !in.read(tableOffset, size_t(tableLength), table) || table.size() < 6) return {};
    const uint32_t format = be16(table.data()), count = be16(table.data() + 2), storage = be16(table.data() + 4);
    // A 6-byte header, then 12 bytes per record: 3 records end at 42. Computed in 64 bits, as are
    // the string offsets, so the sums cannot wrap.
    const uint64_t recordsEnd = 6 + 12 * uint64_t(count);
    if (recordsEnd > table.size()) return {};
    // Format 1 language tags: a record whose language refers to a missing or empty tag is not used.
    uint32_t langTagCount = 0;
    uint64_t langTags = recordsEnd;
    if (format == 1) {
        if (langTags + 2 > table.size()) return {};
        langTagCount = be16(table.data() + langTags);
        langTags += 2;
    }
    std::string windowsEnglish, windowsAny, mac;
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* record = table.data() + 6 + 12 * i;
        const uint32_t platform = be16(record), encoding = be16(record + 2), language = be16(record + 4);
        const uint32_t nameId = be16(record + 6), length = be16(record + 8);
        const uint64_t offset = uint64_t(storage) + be16(record + 10);
        // Strings must start after the records and end within the table; an empty one is skipped
        // so that a later record can supply the name.
        if (length == 0 || offset < recordsEnd || offset + length > table.size()) continue;
        if (format == 1 && language >= 0x8000) {
            // Languages from 0x8000 up index the tag array, 4 bytes a tag: 0x8002 is the third, 8
            // bytes in. A tag starts with its length, so zero there means empty.
            const uint64_t tag = langTags + 4 * uint64_t(language - 0x8000);
            if (language - 0x8000 >= langTagCount || tag + 4 > table.size() || be16(table.data() + tag) == 0) continue;
        }
        if (nameId != 1) continue;
        const unsigned char* text = table.data() + offset;
        if (platform == 3) {
            // UTF-16BE to UTF-8.
            std::string utf8;
            // An odd last byte is ignored. As an example of the two-byte case, 0x00E9 gives 0xC3
            // 0xA9.
            for (uint32_t k = 0; k + 1 < length; k += 2) {
                const uint32_t u = uint32_t(text[k]) << 8 | text[k + 1];
                if (u < 0x80) {
                    utf8 += char(u);
                } else if (u < 0x800) {
                    utf8 += char(0xC0 | u >> 6);
                    utf8 += char(0x80 | (u & 0x3F));
                } else {
                    utf8 += char(0xE0 | u >> 12);
                    utf8 += char(0x80 | (u >> 6 & 0x3F));
                    utf8 += char(0x80 | (u & 0x3F));
                }
            }
            // The first US English name is kept, and the first of the remaining Windows names is
            // the reserve. The Macintosh name serves only when neither exists.
            if (language == 0x409 && windowsEnglish.empty())
                windowsEnglish = utf8;
            else if (windowsAny.empty())
                windowsAny = utf8;
        } else if (platform == 1 && encoding == 0 && mac.empty()) {
            mac.assign(reinterpret_cast<const char*>(text), length);
        }
    }
    if (!windowsEnglish.empty()) return windowsEnglish;
    if (!windowsAny.empty()) return windowsAny;
    return mac;
}

// The caller owns the list, which is empty rather than null when fontconfig cannot load its
// configuration.
SystemFontList* SystemFontList::fromFontconfig() {
    auto* list = new SystemFontList();
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return list;
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FONTFORMAT, FcTypeString, "TrueType", FC_OUTLINE,
                                        FcTypeBool, FcTrue, static_cast<char*>(nullptr));
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, static_cast<char*>(nullptr));
    FcFontSet* set = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;

    struct Face {
        std::string file;
        std::string family;
        bool bold;
        bool italic;
    };
    std::vector<Face> faces;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        // These defaults stand when the pattern lacks the property, so such a face counts as
        // regular and upright.
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        // A record names a file, not a face in it: only the first face of a file is usable.
        if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) continue;
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        std::string family = trueTypeFamilyName(reinterpret_cast<const char*>(file));
        FcChar8* fcFamily = nullptr;
        if (family.empty() && FcPatternGetString(font, FC_FAMILY, 0, &fcFamily) == FcResultMatch && fcFamily)
            family = reinterpret_cast<const char*>(fcFamily);
        if (family.empty()) continue;
        // The strings are copied here because file and fcFamily point into the font set, which is
        // destroyed before the records are made. Demibold and heavier count as bold, and oblique
        // counts as italic.
        faces.push_back({reinterpret_cast<const char*>(file), family, weight >= FC_WEIGHT_DEMIBOLD,
                         slant != FC_SLANT_ROMAN});
    }
    if (set) FcFontSetDestroy(set);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    FcConfigDestroy(config);

    // File order, so that the face kept among duplicates does not depend on fontconfig's order.
    std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.file < b.file; });
    for (const Face& face : faces) {
        SystemFontRecord* record = makeSystemFontRecord(new ByteString(face.family.c_str()), face.bold,
                                                        face.italic, face.file.c_str());
        if (record) list->add(record);
    }
    return list;
}

// The caller owns the result; null means that no suitable font was found. Here name holds the
// language, not a family.
FontFileRecord* findLanguageFont(const char* language, bool serif) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    FcLangSet* wanted = FcLangSetCreate();
    FontFileRecord* record = nullptr;
    if (pattern && wanted && FcLangSetAdd(wanted, reinterpret_cast<const FcChar8*>(language))) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(serif ? "serif" : "sans-serif"));
        FcPatternAddLangSet(pattern, FC_LANG, wanted);
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        // Fontconfig expects both substitutions before a match: the first applies the configured
        // rules, such as those for "serif", and the second fills in unset properties.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* font = FcFontMatch(config, pattern, &result);
        FcChar8* file = nullptr;
        FcLangSet* covered = nullptr;
        int index = 0;
        // The best match may be a font of another script: it must cover the language (a font of the
        // same language in another territory, Simplified for Traditional Chinese, is taken too).
        if (font && FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch && file &&
            FcPatternGetLangSet(font, FC_LANG, 0, &covered) == FcResultMatch &&
            FcLangSetHasLang(covered, reinterpret_cast<const FcChar8*>(language)) != FcLangDifferentLang &&
            isRegularFile(reinterpret_cast<const char*>(file))) {
            // Unlike in fromFontconfig, a later face of a collection is usable, since the record
            // keeps its index.
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            record = new FontFileRecord(new ByteString(language), FontFileRecord::trueType);
            record->file = new ByteString(reinterpret_cast<const char*>(file));
            record->faceIndex = index;
            record->collectionSubstitute = true;
        }
        // file and covered point into this pattern, so it can go only after the path has been
        // copied, and neither is freed separately.
        if (font) FcPatternDestroy(font);
    }
    if (wanted) FcLangSetDestroy(wanted);
    if (pattern) FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return record;
}
