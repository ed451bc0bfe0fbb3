#pragma once

#include <cstdint>
#include <string>

#include "engine/core/ByteString.h"
#include "engine/core/PointerList.h"

// Which font file to load for a font without an embedded program.
class FontFileRecord {
  public:
    enum Kind : int32_t { type1 = 0, trueType = 1 };

    // Takes ownership of name; file starts null.
    FontFileRecord(ByteString* name, Kind kind) : name(name), kind(kind) {}
    virtual ~FontFileRecord();
    FontFileRecord(const FontFileRecord&) = delete;
    FontFileRecord& operator=(const FontFileRecord&) = delete;

    ByteString* name; // font name, or a collection for records keyed by collection
    Kind kind;
    ByteString* file = nullptr; // path, owned
    int32_t faceIndex = 0;      // the face of a collection file
    // A system font standing in for a character collection: CIDs reach its glyphs through the
    // collection's CID-to-Unicode map and the font's Unicode cmap.
    bool collectionSubstitute = false;
};

// "Type 1" or "TrueType".
const char* fontFileKindName(FontFileRecord::Kind kind);

// An installed TrueType face: name is its family name with spaces, commas and hyphens removed.
class SystemFontRecord : public FontFileRecord {
  public:
    // Takes ownership of name and file.
    SystemFontRecord(ByteString* name, bool bold, bool italic, ByteString* file);

    bool sameFace(const SystemFontRecord& other) const;

    bool bold;
    bool italic;
};

// Removes every space, comma and hyphen.
void normaliseFontName(ByteString& name);

// A new record for a face (family name as the face reports it, bold, italic, file path); takes ownership
// of familyName. Null when there is no path.
SystemFontRecord* makeSystemFontRecord(ByteString* familyName, bool bold, bool italic, const char* file);

// The family name (name ID 1, the one that tells "DejaVu Sans Condensed" from "DejaVu Sans") that a
// TrueType file, or the first font of a collection, records: Windows US English, else another Windows
// name (UTF-8), else the Macintosh Roman one; empty when it has none. Reads the name table alone.
std::string trueTypeFamilyName(const char* path);

// The installed outline font that fontconfig matches for a language (such as "ja" or "zh-tw") in a serif
// or sans-serif design, when that font covers the language; a new record (named by the language, kind
// TrueType, with its file and face index), or null.
FontFileRecord* findLanguageFont(const char* language, bool serif);

// The TrueType fonts installed on the system, found through fontconfig.
class SystemFontList {
  public:
    // An empty list (for tests and callers that add their own records).
    SystemFontList() = default;
    // Every installed TrueType face (outline, face index 0) that fontconfig lists.
    static SystemFontList* fromFontconfig();
    ~SystemFontList();
    SystemFontList(const SystemFontList&) = delete;
    SystemFontList& operator=(const SystemFontList&) = delete;

    // Appended unless a record of the same face is listed; then the record is deleted.
    void add(SystemFontRecord* record);
    // A record for a font name such as "Arial,Bold" or "TimesNewRomanPS-BoldItalicMT", or null.
    SystemFontRecord* find(const char* fontName) const;

    int32_t size() const { return fonts.size(); }
    SystemFontRecord* get(int32_t i) const { return static_cast<SystemFontRecord*>(fonts.get(i)); }

  private:
    PointerList fonts;
};
