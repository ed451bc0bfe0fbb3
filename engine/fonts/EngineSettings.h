#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/ByteString.h"
#include "engine/core/NameIndexTable.h"
#include "engine/core/PointerList.h"
#include "engine/core/StringHashTable.h"
#include "engine/fonts/CMap.h"
#include "engine/fonts/SystemFontList.h"
#include "engine/fonts/ToUnicodeMap.h"
#include "engine/fonts/UnicodeOutputMap.h"

class KeyBinding;

// The engine's single settings object: name tables, the registries the font code searches, the shared
// CMap and Unicode map caches, the raster switches, and the values of the settings file. Reached through
// engineSettings while a render session exists.
//
// Every getter and setter takes `lock` except macRomanCode, glyphNameToUnicode and isErrorQuiet (tables
// filled only during construction) and getCMap (which takes cMapCacheLock for the whole call).
class EngineSettings {
  public:
    // Reads the settings file of that name (may be null or empty: then " " in the home directory, then in
    // the program's directory).
    explicit EngineSettings(const char* settingsFileName);
    ~EngineSettings();
    EngineSettings(const EngineSettings&) = delete;
    EngineSettings& operator=(const EngineSettings&) = delete;

    // Registers display fonts for the 14 standard fonts that have none yet (Type 1 files from directory,
    // else the URW base-35 set, else TrueType look-alikes) and lists the installed TrueType fonts.
    void findBaseFontFiles(const char* directory);
    // The installed TrueType fonts once findBaseFontFiles has asked for them, else null. The list is built
    // on first use: scanning the system's fonts costs more than most documents take to render, and only
    // a font without a program of its own and without a display font needs it.
    SystemFontList* getSystemFonts();

    int32_t macRomanCode(const char* glyphName) const { return macRomanCodes.lookup(glyphName); }
    // The settings file's glyph names first, then the built-in glyph list.
    uint32_t glyphNameToUnicode(const char* glyphName) const;

    // Open files (read mode; the caller closes them), or null. Names must be plain file names.
    FILE* findCMapFile(const ByteString& collection, const ByteString& cMapName);
    FILE* findToUnicodeFile(const ByteString& name);

    FontFileRecord* findFontFile(const ByteString& fontName);
    // fontName may be null: then only the collection table is asked.
    FontFileRecord* findCIDFontFile(const ByteString* fontName, const ByteString& collection);
    // An installed font for the language of an Adobe collection (Japan1, GB1, CNS1, Korea1), serif or
    // sans-serif, for CID fonts that have no program and no CID font in the settings; null when the
    // collection has no language or nothing installed covers it. The record stays with the settings.
    FontFileRecord* findSystemCIDFont(const ByteString& collection, bool serif);
    // The first font directory and extension (directory order first) under which baseName + extension
    // is a regular file; a new string, or null. extensions ends with null.
    ByteString* findFontFileByExtensions(const ByteString& baseName, const char* const* extensions);

    int32_t getFreeTypeSwitch();
    int32_t getFontAntialias();
    int32_t getVectorAntialias();
    int32_t getStrokeAdjust();
    int32_t getScreenType();
    int32_t getScreenSize();
    int32_t getScreenDotRadius();
    double getScreenGamma();
    double getScreenBlackThreshold();
    double getScreenWhiteThreshold();
    int32_t getMapNumericNames();
    int32_t getMapUnknownNames();
    int32_t getPrintCommands();
    bool isErrorQuiet() const { return errorQuiet != 0; }

    // Maps with one reference for the caller, or null.
    ToUnicodeMap* getCIDToUnicode(const ByteString& collection);
    ToUnicodeMap* getUnicodeToUnicode(const ByteString& fontName);
    CMap* getCMap(const ByteString& collection, const ByteString& cMapName);

    // Takes ownership; replaces (and deletes) a record of the same name.
    void addDisplayFont(FontFileRecord* record);
    // "match", "letter", "legal", "A4" or "A3"; false (nothing changed) for another name.
    bool setPaperSize(const char* paperName);

    // The settings file (its name is used in messages).
    void readSettingsFile(const char* fileName, FILE* file);
    void parseSettingsLine(const char* line, const char* fileName, int lineNumber);

    // Settings-file include nesting bound: a file that includes itself stops here.
    static constexpr int maxIncludeDepth = 16;

    // --- Values: filled at construction and by the settings file. Fields that the renderer does not read
    // are kept for completeness of the settings file. ---
    NameIndexTable macRomanCodes;
    ByteString baseDirectory;
    // Glyph names from glyph-name files only: the built-in list is searched in place (it is in byte
    // order), which saves building a table of its four thousand names at every start.
    NameIndexTable glyphUnicodes;
    NameIndexTable glyphNamesToZero; // names a glyph-name file maps to 0, which glyphUnicodes cannot tell
    bool hasGlyphNameFile = false;
    StringHashTable cidToUnicodeFiles{true};     // collection -> ByteString* file
    StringHashTable unicodeToUnicodeFiles{true}; // font-name fragment -> ByteString* file
    StringHashTable unicodeOutputMaps{false};    // name -> UnicodeOutputMap*, key is the map's name
    StringHashTable unicodeMapFiles{true};       // encoding -> ByteString* file
    StringHashTable cMapDirectories{true};       // collection -> PointerList of ByteString* directories
    PointerList toUnicodeDirectories;
    StringHashTable displayFonts{false}; // name -> FontFileRecord*, key is the record's name
    SystemFontList* systemFonts = nullptr; // see getSystemFonts
    bool systemFontsWanted = false;
    StringHashTable cidFontsByCollection{false};
    StringHashTable cidFontsByName{false};
    ByteString* outputFileName = nullptr;
    int32_t paperWidth = 612, paperHeight = 792;
    int32_t imageableLeft = 0, imageableBottom = 0, imageableRight = 612, imageableTop = 792;
    int32_t outputSwitch1 = 1, outputSwitch2 = 0, outputSwitch3 = 1, outputSwitch4 = 1, outputSwitch5 = 0;
    int32_t outputLevel = 2;
    StringHashTable outputFonts{false}; // name -> OutputFontRecord*, key is the record's name
    PointerList outputCIDFontsByName;   // of OutputFontRecord
    PointerList outputCIDFonts;
    int32_t outputSwitch6 = 1, outputSwitch7 = 1, outputSwitch8 = 1, outputSwitch9 = 1, outputSwitch10 = 0,
            outputSwitch11 = 0, outputSwitch12 = 0;
    ByteString* outputEncodingName;
    int32_t lineEndStyle = 1;
    int32_t textSwitch1 = 1, textSwitch2 = 0;
    PointerList fontDirectories;
    ByteString* viewSettingName;
    int32_t viewSwitch = 0;
    int32_t viewSwitch2 = 1;
    int32_t enableFreeType = 1;
    int32_t fontAntialias = 1;
    int32_t vectorAntialiasSwitch = 1;
    int32_t strokeAdjust = 1;
    int32_t screenType = 0;
    int32_t screenSize = -1;
    int32_t screenDotRadius = -1;
    double screenGamma = 1.0;
    double screenBlackThreshold = 0.0;
    double screenWhiteThreshold = 1.0;
    ByteString* commandString1 = nullptr;
    ByteString* commandString2 = nullptr;
    int32_t mapNumericNames = 1;
    int32_t mapUnknownNames = 0;
    PointerList keyBindings; // of KeyBinding
    int32_t printCommands = 0;
    int32_t errorQuiet = 0;

  private:
    void createKeyBindings();
    void createUnicodeOutputMaps();
    void readDefaultSettingsFile(const char* settingsFileName);
    // The settings-file commands (SettingsFile.cpp).
    void runCommand(int command, char** tokens, int count, const char* fileName, int lineNumber);
    void includeFile(const char* name, const char* fileName, int lineNumber);
    void readGlyphNameFile(const char* path, const char* fileName, int lineNumber);
    bool parseYesNo(const char* word, int32_t* value, const char* fileName, int lineNumber);
    bool parseKeySpec(const char* key, const char* context, int32_t* code, int32_t* modifiers,
                      int32_t* contextBits, const char* fileName, int lineNumber);
    // Replaces the file name held for key in table.
    static void setFileName(StringHashTable& table, const char* key, const char* file);
    static void addFontRecord(StringHashTable& table, const char* name, FontFileRecord::Kind kind,
                              const char* file);

    ToUnicodeMapCache cidToUnicodeCache{4};
    ToUnicodeMapCache unicodeToUnicodeCache{4};
    UnicodeOutputMapCache unicodeOutputMapCache;
    CMapCache cMapCache;
    UnicodeOutputMap* residentMaps[6] = {};
    int includeDepth = 0;
    // findSystemCIDFont's answers (null ones too) by collection and design: asking fontconfig costs more
    // than a page.
    std::map<std::string, std::unique_ptr<FontFileRecord>> systemCIDFonts;

    std::recursive_mutex lock;
    std::mutex unicodeOutputMapLock; // reserved for the Unicode output map cache
    std::mutex cMapCacheLock;
};

// The settings while a render session exists, else null.
extern EngineSettings* engineSettings;
