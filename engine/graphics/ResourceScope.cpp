/*
 * Finds resources by name in a chain of scopes, starting with the innermost and going on through
 * parent. The constructor loads the sub-dictionaries of one resource dictionary; the lookup
 * methods pass over scopes that lack a name and, except for colour spaces, report when none has
 * it. Font tables and shadings are kept in the scope that supplied them, and the destructor gives
 * back the references held. A scope keeps a plain pointer to its parent, which therefore has to
 * outlive it.
 */
#include "engine/graphics/ResourceScope.h"

#include "engine/core/ErrorReport.h"
#include "engine/fonts/Font.h"
#include "engine/fonts/FontObjectCache.h"
#include "engine/graphics/Pattern.h"
#include "engine/graphics/Shading.h"

#include <cstdio>

// A scope given no font cache takes over its parent's, so one passed to the outermost scope
// reaches those created below it.
ResourceScope::ResourceScope(CrossReferenceTable* xrefA, Dictionary* resources, ResourceScope* parentA,
                             FontObjectCache* fontCacheA)
    : xref(xrefA), parent(parentA), fontCache(fontCacheA ? fontCacheA : parentA ? parentA->fontCache : nullptr) {
    fontDictionary.initNull();
    fontReference.initNull();
    if (!resources) {
        xObjects.initNull();
        colorSpaces.initNull();
        patterns.initNull();
        shadings.initNull();
        graphicsStates.initNull();
        properties.initNull();
        return;
    }
    fontReference.release();
    // Read without following a reference, because the font table later receives the reference as
    // well as the dictionary it leads to.
    resources->lookupNoFetch("Font", &fontReference);
    if (fontReference.isRef()) {
        PdfObject target;
        fontReference.resolve(xref, &target);
        if (target.isDictionary()) {
            fontDictionary.release();
            // The assignment hands target's content over, so target is released only on the other
            // path; doing it here too would give up the same reference twice.
            fontDictionary = target;
        } else {
            target.release();
        }
    } else if (fontReference.isDictionary()) {
        fontDictionary.release();
        fontReference.duplicate(&fontDictionary);
    }
    resources->lookup("XObject", &xObjects);
    resources->lookup("ColorSpace", &colorSpaces);
    resources->lookup("Pattern", &patterns);
    resources->lookup("Shading", &shadings);
    resources->lookup("ExtGState", &graphicsStates);
    resources->lookup("Properties", &properties);
}

ResourceScope::~ResourceScope() {
    // Entries without a font are remembered failures and own nothing.
    for (ReferencedFont& f : referencedFonts)
        if (f.font) f.font->release();
    fontDictionary.release();
    fontReference.release();
    xObjects.release();
    colorSpaces.release();
    patterns.release();
    shadings.release();
    graphicsStates.release();
    properties.release();
}

// On false, out has been released and the caller owes nothing. With fetch, a reference that leads
// to null counts as absent and the search goes on to the parent; without it, the reference itself
// counts as found.
bool ResourceScope::findIn(const PdfObject& dict, const char* name, bool fetch, PdfObject* out) {
    if (!dict.isDictionary()) return false;
    if (fetch)
        dict.getDictionary()->lookup(name, out);
    else
        dict.getDictionary()->lookupNoFetch(name, out);
    if (out->isNull()) {
        out->release();
        return false;
    }
    return true;
}

Font* ResourceScope::lookupFont(const char* name) {
    for (ResourceScope* s = this; s; s = s->parent) {
        // Built on first use: glyph procedures push their font's resources for every glyph.
        if (!s->fonts && s->fontDictionary.isDictionary())
            s->fonts = std::make_unique<FontResourceTable>(
                s->xref, s->fontReference.isRef() ? &s->fontReference : nullptr, s->fontDictionary.getDictionary(),
                s->fontCache);
        if (!s->fonts) continue;
        if (Font* font = s->fonts->lookup(name)) return font;
    }
    reportError(-1, "Unknown font tag '{0:s}'", name);
    return nullptr;
}

Font* ResourceScope::lookupFontReference(const PdfObject& reference) {
    if (!reference.isRef()) {
        reportError(-1, "Graphics-state font is not a reference");
        return nullptr;
    }
    const int32_t num = reference.getRefNum(), gen = reference.getRefGen();
    for (const ReferencedFont& f : referencedFonts)
        if (f.num == num && f.gen == gen) return f.font;
    PdfObject value;
    reference.resolve(xref, &value);
    Font* font = nullptr;
    if (!value.isDictionary()) {
        reportError(-1, "Graphics-state font is not a dictionary");
    } else {
        // A font reached by reference has no resource name, so a tag is formed from its object
        // number: object 12 becomes R12.
        char tag[16];
        std::snprintf(tag, sizeof tag, "R%d", int(num));
        if (fontCache && fontCache->serves(xref)) {
            font = fontCache->get(tag, num, gen, value.getDictionary());
        } else {
            font = Font::make(xref, tag, num, gen, value.getDictionary());
            if (!font->isOk()) {
                delete font;
                font = nullptr;
            }
        }
    }
    value.release();
    // Failures are stored too, as null, so a bad font is reported once per scope. The list owns
    // the reference that the destructor releases; callers only borrow the pointer.
    referencedFonts.push_back({num, gen, font});
    return font;
}

bool ResourceScope::lookupXObject(const char* name, PdfObject* out) {
    for (ResourceScope* s = this; s; s = s->parent)
        if (findIn(s->xObjects, name, true, out)) return true;
    reportError(-1, "XObject '{0:s}' is unknown", name);
    return false;
}

bool ResourceScope::lookupXObjectReference(const char* name, PdfObject* out) {
    for (ResourceScope* s = this; s; s = s->parent)
        if (findIn(s->xObjects, name, false, out)) return true;
    reportError(-1, "XObject '{0:s}' is unknown", name);
    return false;
}

void ResourceScope::lookupColorSpace(const char* name, PdfObject* out) {
    for (ResourceScope* s = this; s; s = s->parent)
        if (findIn(s->colorSpaces, name, true, out)) return;
    // An unknown name is not reported; the caller has to test for the null object.
    out->initNull();
}

std::unique_ptr<Pattern> ResourceScope::lookupPattern(const char* name) {
    for (ResourceScope* s = this; s; s = s->parent) {
        PdfObject obj;
        if (findIn(s->patterns, name, true, &obj)) {
            // The innermost scope that has the name decides: an entry that does not parse gives
            // null without a look at the parents.
            std::unique_ptr<Pattern> pattern = Pattern::parse(obj);
            obj.release();
            return pattern;
        }
    }
    reportError(-1, "Unknown pattern '{0:s}'", name);
    return nullptr;
}

std::shared_ptr<const Shading> ResourceScope::lookupShading(const char* name) {
    for (ResourceScope* s = this; s; s = s->parent) {
        PdfObject entry;
        // Left unfetched because the reference's numbers serve as the cache key.
        if (!findIn(s->shadings, name, false, &entry)) continue;
        std::shared_ptr<const Shading> shading;
        const bool found = s->shadingOf(entry, name, &shading);
        entry.release();
        // found may come with a null shading, when the entry exists but does not parse; that ends
        // the search as well.
        if (found) return shading;
    }
    reportError(-1, "Unknown shading '{0:s}'", name);
    return nullptr;
}

bool ResourceScope::shadingOf(const PdfObject& entry, const char* name, std::shared_ptr<const Shading>* out) {
    const bool indirect = entry.isRef();
    // Direct entries share the key -1, -1 and are told apart by name. Indirect ones match by
    // number alone, so two names for one object share a shading.
    const int32_t num = indirect ? entry.getRefNum() : -1, gen = indirect ? entry.getRefGen() : -1;
    for (const CachedShading& c : shadingCache)
        if (c.num == num && c.gen == gen && (indirect || c.name == name)) {
            *out = c.shading;
            return true;
        }
    PdfObject obj;
    if (!findIn(shadings, name, true, &obj)) return false;
    std::shared_ptr<const Shading> shading = Shading::parse(obj);
    obj.release();
    // Mesh shadings, type 4 and up, are parsed again at each lookup, while a failed parse is kept
    // as null.
    if (!shading || shading->getType() <= 3) {
        CachedShading c{num, gen, indirect ? std::string() : std::string(name), shading};
        if (shadingCache.size() < kShadingCacheSize) {
            shadingCache.push_back(std::move(c));
        } else {
            // Once the cache is full its slots are overwritten in turn. A replaced shading lives
            // on while a caller still holds its shared pointer.
            shadingCache[nextShadingSlot] = std::move(c);
            nextShadingSlot = (nextShadingSlot + 1) % kShadingCacheSize;
        }
    }
    *out = std::move(shading);
    return true;
}

bool ResourceScope::lookupGraphicsState(const char* name, PdfObject* out) {
    for (ResourceScope* s = this; s; s = s->parent)
        if (findIn(s->graphicsStates, name, true, out)) return true;
    reportError(-1, "Unknown graphics-state dictionary '{0:s}'", name);
    return false;
}

// Hands out the entry as stored, so a property list given by reference arrives as that reference.
bool ResourceScope::lookupProperties(const char* name, PdfObject* out) {
    for (ResourceScope* s = this; s; s = s->parent)
        if (findIn(s->properties, name, false, out)) return true;
    reportError(-1, "Unknown property list '{0:s}'", name);
    return false;
}
