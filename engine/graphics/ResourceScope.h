#pragma once

#include "engine/core/PdfObject.h"

#include <memory>
#include <string>
#include <vector>

class CrossReferenceTable;
class Font;
class FontObjectCache;
class FontResourceTable;
class Pattern;
class Shading;

// One level of the resource chain of nested content: a page, form, pattern or Type 3 font. Lookups
// try this level first and then every enclosing one; only the end of the chain without an answer is
// an error.
class ResourceScope {
public:
    // resources may be null; parent is not owned (the interpreter pops scopes one by one). fontCache (may
    // be null) shares font objects across the document; nested scopes take their parent's.
    ResourceScope(CrossReferenceTable* xref, Dictionary* resources, ResourceScope* parent,
                  FontObjectCache* fontCache = nullptr);
    ~ResourceScope();
    ResourceScope(const ResourceScope&) = delete;
    ResourceScope& operator=(const ResourceScope&) = delete;

    ResourceScope* getParent() const { return parent; }

    // Borrowed; null after a report.
    Font* lookupFont(const char* name);
    // The font of a graphics-state Font entry, which names its dictionary by reference, not by a
    // resource name. Borrowed, kept as long as this scope; null after a report.
    Font* lookupFontReference(const PdfObject& reference);
    // The entry resolved (out is released by the caller); false after a report.
    bool lookupXObject(const char* name, PdfObject* out);
    // The entry as stored: a reference stays a reference.
    bool lookupXObjectReference(const char* name, PdfObject* out);
    // A null object when no scope has the name (silently: the caller tries it as a family name).
    void lookupColorSpace(const char* name, PdfObject* out);
    // Owned by the caller; null after a report or when the entry found does not parse.
    std::unique_ptr<Pattern> lookupPattern(const char* name);
    // Parsed once for the scope that holds the entry (see CachedShading); null when the name is unknown or
    // the entry does not parse (reported at its first use).
    std::shared_ptr<const Shading> lookupShading(const char* name);
    bool lookupGraphicsState(const char* name, PdfObject* out);
    // The Properties entry as stored (marked-content property lists); false after a report.
    bool lookupProperties(const char* name, PdfObject* out);

    // The Font entry: the resolved dictionary (or null object) and the entry as stored.
    const PdfObject& getFontDictionary() const { return fontDictionary; }
    const PdfObject& getFontReference() const { return fontReference; }

private:
    // The entry of a sub-dictionary; a null object when the sub-dictionary is not a dictionary.
    static bool findIn(const PdfObject& dict, const char* name, bool fetch, PdfObject* out);
    // The shading of an entry of this scope's Shading dictionary; false when it resolves to null.
    bool shadingOf(const PdfObject& entry, const char* name, std::shared_ptr<const Shading>* out);

    CrossReferenceTable* xref;
    std::unique_ptr<FontResourceTable> fonts;
    PdfObject fontDictionary;
    PdfObject fontReference;
    PdfObject xObjects;
    PdfObject colorSpaces;
    PdfObject patterns;
    PdfObject shadings;
    PdfObject graphicsStates;
    PdfObject properties;
    ResourceScope* parent;
    FontObjectCache* fontCache;
    struct ReferencedFont {
        int32_t num, gen;
        Font* font; // one reference; null for a font that is not usable
    };
    std::vector<ReferencedFont> referencedFonts;
    // Function-based, axial and radial shadings (meshes are not kept: they can be large), by object: an
    // indirect entry by its reference, a direct one by its name. A null shading is one that did not parse.
    struct CachedShading {
        int32_t num, gen; // -1 for a direct entry
        std::string name;
        std::shared_ptr<const Shading> shading;
    };
    static constexpr size_t kShadingCacheSize = 16;
    std::vector<CachedShading> shadingCache;
    size_t nextShadingSlot = 0; // replaced in turn once full
};
