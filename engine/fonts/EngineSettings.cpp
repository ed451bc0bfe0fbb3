/*
 * Builds the settings that the font code consults and answers its searches for font files, CMap
 * files and Unicode maps. Construction fills the built-in tables first and then reads a settings
 * file over the defaults. findBaseFontFiles later registers files for the standard fonts and lets
 * getSystemFonts build the list of installed fonts, which findFontFile asks when no display font
 * matches. What the settings file registers is tried before the system's own resources. The
 * registries share one recursive mutex because locked methods call one another, while getCMap uses
 * a mutex of its own. The object owns the records, strings and maps held in its tables and frees
 * them in its destructor.
 */
#include "engine/fonts/EngineSettings.h"

#include <glob.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/ErrorReport.h"
#include "engine/core/FileHelpers.h"
#include "engine/fonts/FontPaths.h"
#include "engine/fonts/SettingsRecords.h"
#include "engine/fonts/StandardFontData.h"
#include "engine/fonts/StandardFontTable.h"

EngineSettings* engineSettings = nullptr;

namespace {

// Where the standard fonts are looked for when the caller names no directory: Debian's URW base-35
// Type 1 set, then the metric-compatible Liberation TrueType faces.
const char* const type1Directory = "/usr/share/fonts/type1/urw-base35";
// Tried in this order for each font, and the first folder that holds the file wins.
const char* const trueTypeDirectories[] = {"/usr/share/fonts/truetype/liberation",
                                           "/usr/share/fonts/truetype/liberation2",
                                           "/usr/share/fonts/truetype"};

// One standard font: the name its record is registered under, and the file names to look for, Type
// 1 before TrueType.
struct BaseFontFile {
    const char* name;
    const char* type1File;
    const char* trueTypeFile; // null: no look-alike
};

const BaseFontFile baseFontFiles[14] = {
    {"Courier", "NimbusMonoPS-Regular.t1", "LiberationMono-Regular.ttf"},
    {"Courier-Bold", "NimbusMonoPS-Bold.t1", "LiberationMono-Bold.ttf"},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic.t1", "LiberationMono-BoldItalic.ttf"},
    {"Courier-Oblique", "NimbusMonoPS-Italic.t1", "LiberationMono-Italic.ttf"},
    {"Helvetica", "NimbusSans-Regular.t1", "LiberationSans-Regular.ttf"},
    {"Helvetica-Bold", "NimbusSans-Bold.t1", "LiberationSans-Bold.ttf"},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic.t1", "LiberationSans-BoldItalic.ttf"},
    {"Helvetica-Oblique", "NimbusSans-Italic.t1", "LiberationSans-Italic.ttf"},
    {"Symbol", "StandardSymbolsPS.t1", nullptr},
    {"Times-Bold", "NimbusRoman-Bold.t1", "LiberationSerif-Bold.ttf"},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic.t1", "LiberationSerif-BoldItalic.ttf"},
    {"Times-Italic", "NimbusRoman-Italic.t1", "LiberationSerif-Italic.ttf"},
    {"Times-Roman", "NimbusRoman-Regular.t1", "LiberationSerif-Regular.ttf"},
    {"ZapfDingbats", "D050000L.t1", nullptr},
};

// The system's CMap resources, used when the settings register none: Adobe's published CMaps as
// Ghostscript installs them, the predefined CMaps and the Adobe-*-UCS2 CID-to-Unicode maps in one folder.
const char* const systemCMapPattern = "/usr/share/ghostscript/*/Resource/CMap";

// Adds a slash only where one is missing: "/a" and "/a/" joined with "b" both give "/a/b". An
// empty directory gives "/b", a path from the root, so callers that may hold an empty directory
// test for it first.
std::string joinPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// The path of a system CMap resource that is a regular file, or empty. name must be a plain file name.
std::string systemCMapResource(std::string_view name) {
    // The pattern's star stands for one folder level, so several installations can match. glob
    // sorts its results, and the first folder in that order that holds the file wins. The name is
    // joined after the expansion, so wildcard characters in it are taken literally.
    glob_t found;
    std::string path;
    if (glob(systemCMapPattern, 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc && path.empty(); ++i) {
            std::string candidate = joinPath(found.gl_pathv[i], name);
            if (isRegularFile(candidate.c_str())) path = candidate;
        }
    }
    globfree(&found);
    return path;
}

// Calls function with each stored value and leaves the entries in place. The loop runs until
// nextEntry returns false and so never calls endIteration; a loop that leaves early has to, as in
// getUnicodeToUnicode.
template <class Function> void forEachValue(const StringHashTable& table, Function function) {
    StringHashTable::Iterator* iterator = table.beginIteration();
    ByteString* key;
    void* value;
    while (table.nextEntry(iterator, key, value))
        function(value);
}

// The list itself is not cleared and keeps pointers to the deleted strings, so this suits only
// lists that are not read again, as in the destructor.
void deleteStrings(PointerList& list) {
    for (int32_t i = 0; i < list.size(); ++i)
        delete static_cast<ByteString*>(list.get(i));
}

} // namespace

// The order matters: the default strings and built-in output maps must exist before the settings
// file is read, so that its commands work on a complete object. errorQuiet can come from that
// file, which is why it is passed on last; messages raised during reading still follow the earlier
// state.
EngineSettings::EngineSettings(const char* settingsFileName) {
    StandardFontTable::setUp();
    // Codes run downwards, so when one name stands at two codes the lower code is added last.
    // Codes without a name are skipped.
    for (int code = 255; code >= 0; --code) {
        if (macRomanEncoding[code]) macRomanCodes.add(macRomanEncoding[code], code);
    }
    outputEncodingName = new ByteString("Latin1");
    viewSettingName = new ByteString("125");
    createKeyBindings();
    createUnicodeOutputMaps();
    readDefaultSettingsFile(settingsFileName);
    setErrorQuiet(errorQuiet != 0);
}

namespace {

// Open-addressed index of the glyph list (whose names are all different), built once: each lookup
// costs a hash and about one comparison instead of a dozen in a binary search.
struct GlyphNameIndex {
    // Four times the list's length, so probes stay short.
    static constexpr uint32_t size = 16384, mask = size - 1;
    // Indexes into glyphUnicodeList, with -1 for an empty slot. The constructor stores no index
    // above 16382, which fits in 16 bits.
    int16_t slots[size];
    // The 32-bit FNV-1a hash. Bytes are read as unsigned so that values above 127 hash alike
    // whether or not char is signed. Lookups must use this same function, or they would start
    // probing at the wrong slot.
    static uint32_t hash(const char* name) {
        uint32_t h = 2166136261u;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = (h ^ *p) * 16777619u;
        return h;
    }
    GlyphNameIndex() {
        for (int16_t& slot : slots) slot = -1;
        // One slot at least stays empty, which ends every probe.
        for (int32_t i = 0; i < glyphUnicodeListCount && i < int32_t(size) - 1; ++i) {
            // Linear probing: a taken slot sends the entry to the next one. The mask keeps the low
            // 14 bits, which works because size is a power of two, and it also wraps the end round
            // to the start: after slot 16383 comes 16384 & 16383 = 0.
            uint32_t slot = hash(glyphUnicodeList[i].name) & mask;
            while (slots[slot] >= 0) slot = (slot + 1) & mask;
            slots[slot] = int16_t(i);
        }
    }
};

const GlyphNameIndex& glyphNameIndex() {
    // Built on the first call rather than at program start. The language makes the initialization
    // of a local static happen once even when several threads arrive together, and the index is
    // constant afterwards, so lookups need no lock.
    static const GlyphNameIndex index;
    return index;
}

} // namespace

uint32_t EngineSettings::glyphNameToUnicode(const char* glyphName) const {
    if (hasGlyphNameFile) {
        if (int32_t u = glyphUnicodes.lookup(glyphName)) return static_cast<uint32_t>(u);
        // lookup gives 0 both for a missing name and for one mapped to 0. Without this second
        // table, a name that a glyph-name file maps to 0 would fall through and get its code from
        // the built-in list.
        if (glyphNamesToZero.lookup(glyphName)) return 0;
    }
    const GlyphNameIndex& index = glyphNameIndex();
    for (uint32_t slot = GlyphNameIndex::hash(glyphName) & GlyphNameIndex::mask;;
         slot = (slot + 1) & GlyphNameIndex::mask) {
        const int16_t entry = index.slots[slot];
        // Insertion followed the same probe path and nothing is ever removed, so an empty slot
        // proves that the name is not in the list. The result 0 therefore means either an unknown
        // name or one mapped to 0.
        if (entry < 0) return 0;
        if (std::strcmp(glyphUnicodeList[entry].name, glyphName) == 0) return glyphUnicodeList[entry].unicode;
    }
}

// residentMaps owns the six maps, and unicodeOutputMaps refers to them under their own name
// strings. An entry is thus valid only as long as its map lives, and a new built-in map needs a
// larger residentMaps array.
void EngineSettings::createUnicodeOutputMaps() {
    residentMaps[0] = new UnicodeOutputMap("Latin1", 0, latin1OutputRanges, latin1OutputRangesCount);
    residentMaps[1] = new UnicodeOutputMap("ASCII7", 0, ascii7OutputRanges, ascii7OutputRangesCount);
    residentMaps[2] = new UnicodeOutputMap("Symbol", 0, symbolOutputRanges, symbolOutputRangesCount);
    residentMaps[3] =
        new UnicodeOutputMap("ZapfDingbats", 0, zapfDingbatsOutputRanges, zapfDingbatsOutputRangesCount);
    residentMaps[4] = new UnicodeOutputMap("UTF-8", 1, encodeUtf8);
    residentMaps[5] = new UnicodeOutputMap("UCS-2", 1, encodeUcs2);
    for (UnicodeOutputMap* map : residentMaps)
        unicodeOutputMaps.add(const_cast<ByteString*>(&map->getName()), map);
}

// A given name that cannot be opened raises no message here; the search goes on to the home
// directory and then to the program's directory. Only the first file that opens is read, and when
// none does, the defaults stay in force. path follows the search so that messages name the file
// actually read.
void EngineSettings::readDefaultSettingsFile(const char* settingsFileName) {
    if (settingsFileName && *settingsFileName) {
        if (FILE* file = openRegularFile(settingsFileName)) {
            readSettingsFile(settingsFileName, file);
            std::fclose(file);
            return;
        }
    }
    ByteString path = homeDirectory();
    appendToPath(path, " ");
    FILE* file = openRegularFile(path.cString());
    if (!file) {
        char executable[512];
        // readlink writes no terminating null and cuts a long path without saying so. At most 511
        // bytes are requested, and a result of exactly 511 is rejected as possibly cut, so the
        // longest accepted path has 510 bytes and leaves room for the null.
        ssize_t n = readlink("/proc/self/exe", executable, sizeof executable - 1);
        if (n > 0 && n < static_cast<ssize_t>(sizeof executable) - 1) {
            executable[n] = '\0';
            path = directoryOf(executable);
            appendToPath(path, " ");
            file = openRegularFile(path.cString());
        }
    }
    if (file) {
        readSettingsFile(path.cString(), file);
        std::fclose(file);
    }
}

// Values are deleted here while the tables still hold pointers to them, so no lookup may follow.
// No lock is taken: other threads must have finished with the settings, and with the records
// obtained from them, before this runs. The fonts in systemCIDFonts are freed by their unique_ptr.
EngineSettings::~EngineSettings() {
    StandardFontTable::release();
    auto deleteString = [](void* value) { delete static_cast<ByteString*>(value); };
    forEachValue(cidToUnicodeFiles, deleteString);
    forEachValue(unicodeToUnicodeFiles, deleteString);
    forEachValue(unicodeMapFiles, deleteString);
    for (UnicodeOutputMap* map : residentMaps)
        delete map;
    forEachValue(cMapDirectories, [](void* value) {
        auto* list = static_cast<PointerList*>(value);
        deleteStrings(*list);
        delete list;
    });
    deleteStrings(toUnicodeDirectories);
    deleteStrings(fontDirectories);
    auto deleteRecord = [](void* value) { delete static_cast<FontFileRecord*>(value); };
    forEachValue(displayFonts, deleteRecord);
    forEachValue(cidFontsByName, deleteRecord);
    forEachValue(cidFontsByCollection, deleteRecord);
    delete systemFonts;
    delete outputFileName;
    forEachValue(outputFonts, [](void* value) { delete static_cast<OutputFontRecord*>(value); });
    for (int32_t i = 0; i < outputCIDFontsByName.size(); ++i)
        delete static_cast<OutputFontRecord*>(outputCIDFontsByName.get(i));
    for (int32_t i = 0; i < outputCIDFonts.size(); ++i)
        delete static_cast<OutputFontRecord*>(outputCIDFonts.get(i));
    delete outputEncodingName;
    delete viewSettingName;
    delete commandString1;
    delete commandString2;
    for (int32_t i = 0; i < keyBindings.size(); ++i)
        delete static_cast<KeyBinding*>(keyBindings.get(i));
    cidToUnicodeCache.destroy();
    unicodeToUnicodeCache.destroy();
    unicodeOutputMapCache.releaseAll();
    cMapCache.destroy();
    // The quiet switch lies outside this object, so it is turned off again and does not outlast
    // the settings that asked for it.
    setErrorQuiet(false);
}

void EngineSettings::findBaseFontFiles(const char* directory) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (const BaseFontFile& font : baseFontFiles) {
        ByteString name(font.name);
        // A font that already has a file keeps it. Until systemFontsWanted is set below,
        // getSystemFonts builds no list, so a first run checks the display fonts alone; on a later
        // run an installed font that matches also counts.
        if (findFontFile(name)) continue;
        std::string path;
        FontFileRecord::Kind kind = FontFileRecord::type1;
        // The caller's directory comes before the system's Type 1 folder. It may be null or empty,
        // and is then skipped.
        for (const char* type1Folder : {directory, type1Directory}) {
            if (!type1Folder || !*type1Folder) continue;
            std::string candidate = joinPath(type1Folder, font.type1File);
            if (isRegularFile(candidate.c_str())) {
                path = candidate;
                break;
            }
        }
        // Reached only without a Type 1 file. Symbol and ZapfDingbats have no TrueType name, so
        // for them a missing Type 1 file leads straight to the message below.
        if (path.empty() && font.trueTypeFile) {
            for (const char* folder : trueTypeDirectories) {
                std::string candidate = joinPath(folder, font.trueTypeFile);
                if (isRegularFile(candidate.c_str())) {
                    path = candidate;
                    kind = FontFileRecord::trueType;
                    break;
                }
            }
        }
        if (path.empty()) {
            reportError(-1, "No display font for '{0:s}'", font.name);
            continue;
        }
        auto* record = new FontFileRecord(new ByteString(font.name), kind);
        record->file = new ByteString(path.c_str());
        addDisplayFont(record);
    }
    // Dropping the list makes the next getSystemFonts call scan afresh. The flag only permits the
    // scan, whose cost falls on the first search that needs it.
    delete systemFonts;
    systemFonts = nullptr;
    systemFontsWanted = true;
}

SystemFontList* EngineSettings::getSystemFonts() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!systemFonts && systemFontsWanted) systemFonts = SystemFontList::fromFontconfig();
    return systemFonts;
}

FILE* EngineSettings::findCMapFile(const ByteString& collection, const ByteString& cMapName) {
    // The name becomes part of a path, so it is checked before any directory is tried.
    if (!isSafeFileName(cMapName.view())) return nullptr;
    {
        // The inner block ends the lock before the system folders are searched, since that search
        // uses only a constant pattern and a local path.
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (auto* directories = static_cast<PointerList*>(cMapDirectories.lookup(collection))) {
            for (int32_t i = 0; i < directories->size(); ++i) {
                auto* directory = static_cast<ByteString*>(directories->get(i));
                std::string path = std::string(directory->view()) + "/" + std::string(cMapName.view());
                if (FILE* file = openRegularFile(path.c_str())) return file;
            }
        }
    }
    const std::string path = systemCMapResource(cMapName.view());
    return path.empty() ? nullptr : openRegularFile(path.c_str());
}

FILE* EngineSettings::findToUnicodeFile(const ByteString& name) {
    if (!isSafeFileName(name.view())) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (int32_t i = 0; i < toUnicodeDirectories.size(); ++i) {
        auto* directory = static_cast<ByteString*>(toUnicodeDirectories.get(i));
        std::string path = std::string(directory->view()) + "/" + std::string(name.view());
        if (FILE* file = openRegularFile(path.c_str())) return file;
    }
    return nullptr;
}

FontFileRecord* EngineSettings::findFontFile(const ByteString& fontName) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (auto* record = static_cast<FontFileRecord*>(displayFonts.lookup(fontName))) return record;
    // Reached only when no display font has the name, so the first such miss may pay for the scan
    // of installed fonts. The lock is taken a second time inside getSystemFonts, which the
    // recursive mutex allows.
    SystemFontList* system = getSystemFonts();
    return system ? system->find(fontName.cString()) : nullptr;
}

FontFileRecord* EngineSettings::findCIDFontFile(const ByteString* fontName, const ByteString& collection) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (fontName) {
        // A match on the font's own name is more specific than one on its collection and therefore
        // comes first.
        if (auto* record = static_cast<FontFileRecord*>(cidFontsByName.lookup(*fontName))) return record;
    }
    return static_cast<FontFileRecord*>(cidFontsByCollection.lookup(collection));
}

FontFileRecord* EngineSettings::findSystemCIDFont(const ByteString& collection, bool serif) {
    static const struct {
        const char* collection;
        const char* language;
    } languages[] = {{"Adobe-Japan1", "ja"}, {"Adobe-Japan2", "ja"}, {"Adobe-GB1", "zh-cn"},
                     {"Adobe-CNS1", "zh-tw"}, {"Adobe-Korea1", "ko"}};
    const char* language = nullptr;
    for (const auto& entry : languages)
        if (collection.view() == entry.collection) language = entry.language;
    if (!language) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The key is made from the language, not the collection: Adobe-Japan1 and Adobe-Japan2 with
    // serif both give "ja serif" and share one answer. try_emplace inserts a null pointer for a
    // new key, and added tells that apart from a null kept from an earlier search that found
    // nothing, which is not repeated.
    auto [slot, added] = systemCIDFonts.try_emplace(std::string(language) + (serif ? " serif" : " sans-serif"));
    if (added) slot->second.reset(findLanguageFont(language, serif));
    return slot->second.get();
}

ByteString* EngineSettings::findFontFileByExtensions(const ByteString& baseName,
                                                     const char* const* extensions) {
    if (!isSafeFileName(baseName.view())) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (int32_t i = 0; i < fontDirectories.size(); ++i) {
        for (const char* const* extension = extensions; *extension; ++extension) {
            // Each candidate starts from a fresh copy, because the appends change the string in
            // place and would otherwise alter the registered directory.
            ByteString path(*static_cast<ByteString*>(fontDirectories.get(i)));
            appendToPath(path, baseName.cString());
            path.appendCString(*extension);
            if (isRegularFile(path.cString())) return new ByteString(path);
        }
    }
    return nullptr;
}

// Each getter returns a copy of the field read under the lock. The value may be out of date once
// the lock is released, so two getter calls in a row need not reflect the same moment.
#define QM_LOCKED_GETTER(type, getter, field)                                                                \
    type EngineSettings::getter() {                                                                          \
        std::lock_guard<std::recursive_mutex> guard(lock);                                                   \
        return field;                                                                                        \
    }
QM_LOCKED_GETTER(int32_t, getFreeTypeSwitch, enableFreeType)
QM_LOCKED_GETTER(int32_t, getFontAntialias, fontAntialias)
QM_LOCKED_GETTER(int32_t, getVectorAntialias, vectorAntialiasSwitch)
QM_LOCKED_GETTER(int32_t, getStrokeAdjust, strokeAdjust)
QM_LOCKED_GETTER(int32_t, getScreenType, screenType)
QM_LOCKED_GETTER(int32_t, getScreenSize, screenSize)
QM_LOCKED_GETTER(int32_t, getScreenDotRadius, screenDotRadius)
QM_LOCKED_GETTER(double, getScreenGamma, screenGamma)
QM_LOCKED_GETTER(double, getScreenBlackThreshold, screenBlackThreshold)
QM_LOCKED_GETTER(double, getScreenWhiteThreshold, screenWhiteThreshold)
QM_LOCKED_GETTER(int32_t, getMapNumericNames, mapNumericNames)
QM_LOCKED_GETTER(int32_t, getMapUnknownNames, mapUnknownNames)
QM_LOCKED_GETTER(int32_t, getPrintCommands, printCommands)
#undef QM_LOCKED_GETTER

ToUnicodeMap* EngineSettings::getCIDToUnicode(const ByteString& collection) {
    // Held through the loading as well, so two threads asking for the same collection cannot both
    // read its file and add the map twice.
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (ToUnicodeMap* map = cidToUnicodeCache.get(collection)) return map;
    std::string path;
    if (auto* file = static_cast<ByteString*>(cidToUnicodeFiles.lookup(collection))) {
        path = std::string(file->view());
    } else if (isSafeFileName(collection.view())) {
        // The system's map is named after the collection: "Adobe-Japan1" is looked up as
        // "Adobe-Japan1-UCS2". A file registered in the settings takes precedence and needs no
        // check of the collection name, which forms no part of its path.
        path = systemCMapResource(std::string(collection.view()) + "-UCS2");
        if (path.empty()) return nullptr;
    } else {
        return nullptr;
    }
    ToUnicodeMap* map = ToUnicodeMap::fromCidFile(path.c_str(), collection);
    // Failures are not cached, so a file that could not be loaded is tried again at the next call.
    if (map) cidToUnicodeCache.add(map);
    return map;
}

ToUnicodeMap* EngineSettings::getUnicodeToUnicode(const ByteString& fontName) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    StringHashTable::Iterator* iterator = unicodeToUnicodeFiles.beginIteration();
    ByteString* key;
    void* value;
    ByteString* file = nullptr;
    while (unicodeToUnicodeFiles.nextEntry(iterator, key, value)) {
        // The key is a fragment that may stand anywhere in the font name. When several fragments
        // match, the first one the iteration yields decides, so overlapping fragments have no
        // defined priority. An empty fragment would match every name.
        if (fontName.view().find(key->view()) != std::string_view::npos) {
            file = static_cast<ByteString*>(value);
            unicodeToUnicodeFiles.endIteration(iterator);
            break;
        }
    }
    if (!file) return nullptr;
    // The cache is asked by file, not by font name, so different fonts that lead to the same file
    // share one map.
    if (ToUnicodeMap* map = unicodeToUnicodeCache.get(*file)) return map;
    ToUnicodeMap* map = ToUnicodeMap::fromUnicodeFile(file->cString());
    if (map) unicodeToUnicodeCache.add(map);
    return map;
}

CMap* EngineSettings::getCMap(const ByteString& collection, const ByteString& cMapName) {
    // Unlike lock, this mutex is not recursive: nothing that runs inside cMapCache.get may call
    // getCMap again on the same thread.
    std::lock_guard<std::mutex> guard(cMapCacheLock);
    return cMapCache.get(collection, cMapName);
}

void EngineSettings::addDisplayFont(FontFileRecord* record) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The old entry must leave the table before its record is deleted, because its key is that
    // record's own name string. The new entry likewise borrows record->name, which must not change
    // while the record is registered.
    if (auto* old = static_cast<FontFileRecord*>(displayFonts.remove(*record->name))) delete old;
    displayFonts.add(record->name, record);
}

bool EngineSettings::setPaperSize(const char* paperName) {
    struct Paper {
        const char* name;
        int32_t width, height;
    };
    // Sizes are in points, 72 to the inch: letter is 8.5 by 11 inches, so 612 by 792. "match"
    // stores -1 for both sizes, and the imageable right and top edges become -1 with them, so
    // readers must test for negative values before calculating.
    static const Paper papers[] = {
        {"match", -1, -1}, {"letter", 612, 792}, {"legal", 612, 1008}, {"A4", 595, 842}, {"A3", 842, 1190}};
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (const Paper& paper : papers) {
        // The comparison is exact, so "a4" is not found. paperName must not be null.
        if (std::string_view(paper.name) == paperName) {
            paperWidth = paper.width;
            paperHeight = paper.height;
            imageableLeft = 0;
            imageableBottom = 0;
            imageableRight = paper.width;
            imageableTop = paper.height;
            return true;
        }
    }
    return false;
}
