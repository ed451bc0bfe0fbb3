#include "engine/fonts/SystemFontList.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

FontFileRecord::~FontFileRecord() {
    delete name;
    delete file;
}

const char* fontFileKindName(FontFileRecord::Kind kind) {
    return kind == FontFileRecord::trueType ? "TrueType" : "Type 1";
}

SystemFontRecord::SystemFontRecord(ByteString* name, bool bold, bool italic, ByteString* file)
    : FontFileRecord(name, trueType), bold(bold), italic(italic) {
    this->file = file;
}

bool SystemFontRecord::sameFace(const SystemFontRecord& other) const {
    return name->compare(*other.name) == 0 && bold == other.bold && italic == other.italic;
}

void normaliseFontName(ByteString& name) {
    for (int32_t i = name.length() - 1; i >= 0; --i) {
        char c = name.charAt(i);
        if (c == ' ' || c == ',' || c == '-') name.erase(i, 1);
    }
}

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
    bool italic = stripSuffix(name, "Italic");
    bool bold = stripSuffix(name, "Bold");
    stripSuffix(name, "PS");
    stripSuffix(name, "MT");
    for (int32_t i = 0; i < fonts.size(); ++i) {
        SystemFontRecord* record = get(i);
        if (record->name->compare(name) == 0 && record->bold == bold && record->italic == italic)
            return record;
    }
    return nullptr;
}

namespace {

// The face's own family name (name ID 1, the one that tells "DejaVu Sans Condensed" from "DejaVu Sans";
// fontconfig and FreeType put the typographic family first). Empty when the face has none.
std::string legacyFamilyName(FT_Library library, const char* file) {
    FT_Face face;
    if (FT_New_Face(library, file, 0, &face) != 0) return {};
    std::string windowsEnglish, windowsAny, mac;
    FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName entry;
        if (FT_Get_Sfnt_Name(face, i, &entry) != 0 || entry.name_id != TT_NAME_ID_FONT_FAMILY) continue;
        if (entry.platform_id == TT_PLATFORM_MICROSOFT) {
            // UTF-16BE to UTF-8.
            std::string text;
            for (FT_UInt k = 0; k + 1 < entry.string_len; k += 2) {
                uint32_t u = static_cast<uint32_t>(entry.string[k]) << 8 | entry.string[k + 1];
                if (u < 0x80) {
                    text += static_cast<char>(u);
                } else if (u < 0x800) {
                    text += static_cast<char>(0xC0 | u >> 6);
                    text += static_cast<char>(0x80 | (u & 0x3F));
                } else {
                    text += static_cast<char>(0xE0 | u >> 12);
                    text += static_cast<char>(0x80 | (u >> 6 & 0x3F));
                    text += static_cast<char>(0x80 | (u & 0x3F));
                }
            }
            if (entry.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES && windowsEnglish.empty())
                windowsEnglish = text;
            else if (windowsAny.empty())
                windowsAny = text;
        } else if (entry.platform_id == TT_PLATFORM_MACINTOSH && entry.encoding_id == TT_MAC_ID_ROMAN &&
                   mac.empty()) {
            mac.assign(reinterpret_cast<const char*>(entry.string), entry.string_len);
        }
    }
    FT_Done_Face(face);
    if (!windowsEnglish.empty()) return windowsEnglish;
    if (!windowsAny.empty()) return windowsAny;
    return mac;
}

} // namespace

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
    FT_Library library = nullptr;
    if (set && FT_Init_FreeType(&library) != 0) library = nullptr;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        // A record names a file, not a face in it: only the first face of a file is usable.
        if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) continue;
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        std::string family = library ? legacyFamilyName(library, reinterpret_cast<const char*>(file)) : "";
        FcChar8* fcFamily = nullptr;
        if (family.empty() && FcPatternGetString(font, FC_FAMILY, 0, &fcFamily) == FcResultMatch && fcFamily)
            family = reinterpret_cast<const char*>(fcFamily);
        if (family.empty()) continue;
        faces.push_back({reinterpret_cast<const char*>(file), family, weight >= FC_WEIGHT_DEMIBOLD,
                         slant != FC_SLANT_ROMAN});
    }
    if (library) FT_Done_FreeType(library);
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
