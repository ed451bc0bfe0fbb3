// Raster output device: Type 3 glyphs and their cache.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/raster/ColorSource.h"
#include "engine/raster/RasterOutputDevice.h"
#include "engine/raster/RasterOutputDeviceFonts.h"

namespace {

// A page of text shows tens of codes of each font, far more than the eight ways of one set: the sets grow
// from the glyph size's share while the slots stay within the budget (a slot is touched only when filled).
int32_t setsForGlyphSize(int64_t bytes) {
    // The count is always a power of two, which the lookups need because they pick a set by
    // masking the code with sets - 1. A glyph of 300 bytes starts at 4 sets and doubles while the
    // doubled slots still fit the budget.
    int32_t sets = bytes <= 256 ? 8 : bytes <= 512 ? 4 : bytes <= 1024 ? 2 : 1;
    while (sets < Type3GlyphCache::maxSets && int64_t(sets) * 2 * Type3GlyphCache::ways * bytes <=
                                                  Type3GlyphCache::cacheBudget)
        sets *= 2;
    return sets;
}

// The device-space box of a rectangle through the first four entries of m and a translation.
void transformBox(const double* m, double e, double f, double x0, double y0, double x1, double y1, double* xMin,
                  double* yMin, double* xMax, double* yMax) {
    // All four corners are mapped, since a rotation or mirroring can put any of them at an
    // extreme. The first one sets the outputs, so callers may pass them uninitialised.
    const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        const double tx = xs[i] * m[0] + ys[i] * m[2] + e, ty = xs[i] * m[1] + ys[i] * m[3] + f;
        if (i == 0 || tx < *xMin) *xMin = tx;
        if (i == 0 || tx > *xMax) *xMax = tx;
        if (i == 0 || ty < *yMin) *yMin = ty;
        if (i == 0 || ty > *yMax) *yMax = ty;
    }
}

} // namespace

// Sets the key (font and matrix without translation) and the glyph box relative to the origin,
// then allocates the slots. An empty box or a glyph above maxGlyphBytes returns false before
// anything is allocated, and the caller draws uncached.
bool Type3GlyphCache::init(int32_t num, int32_t gen, const double* ctm, int32_t gx, int32_t gy, int32_t gw,
                           int32_t gh, bool fromFontBox, bool aa) {
    fontNum = num;
    fontGen = gen;
    for (int i = 0; i < 4; ++i) matrix[i] = ctm[i];
    glyphX = gx;
    glyphY = gy;
    glyphW = gw;
    glyphH = gh;
    validBBox = fromFontBox;
    antialias = aa;
    if (gw <= 0 || gh <= 0) return false;
    // One byte a pixel with anti-aliasing, otherwise one bit with rows rounded up to whole bytes:
    // a 10 by 12 glyph takes 120 bytes or 24.
    const int64_t bytes = aa ? int64_t(gh) * gw : int64_t(gh) * ((int64_t(gw) + 7) >> 3);
    if (bytes > maxGlyphBytes) return false;
    glyphSize = int32_t(bytes);
    sets = setsForGlyphSize(bytes);
    data = static_cast<uint8_t*>(allocArray(sets * ways, glyphSize));
    tags = static_cast<uint32_t*>(allocArray(sets * ways, int32_t(sizeof(uint32_t))));
    inkBoxes = static_cast<int32_t*>(allocArray(sets * ways * 4, int32_t(sizeof(int32_t))));
    for (int32_t i = 0; i < sets * ways; ++i) {
        // The ways of a set start with the distinct ages 0 to 7, so the first fill finds exactly
        // one way of the top age. setType3GlyphBox keeps them distinct.
        tags[i] = uint32_t(i & 7) << 16;
        for (int k = 0; k < 4; ++k) inkBoxes[4 * i + k] = 0;
    }
    return true;
}

Type3GlyphCache::~Type3GlyphCache() {
    freeMemory(data);
    freeMemory(tags);
    freeMemory(inkBoxes);
}

// Copies the inked part of a finished glyph into its slot, with rows packed at the width of the
// ink. Any nonzero byte counts as ink, so the bitmap must have been cleared to zero before
// drawing.
void Type3GlyphCache::store(int32_t tag, const PageBitmap& glyph) {
    // The ink box; a bilevel glyph is cut at whole bytes.
    const int32_t rowBytes = antialias ? glyphW : (glyphW + 7) >> 3;
    int32_t first = rowBytes, last = -1, top = -1, bottom = -1;
    for (int32_t y = 0; y < glyphH; ++y) {
        const uint8_t* row = glyph.rowPointer(y);
        int32_t a = 0, b = rowBytes - 1;
        while (a <= b && !row[a]) ++a;
        // Past this test the row has a nonzero byte at a, so the scan from the right stops there
        // without a bounds check.
        if (a > b) continue;
        while (!row[b]) --b;
        first = std::min(first, a);
        last = std::max(last, b);
        if (top < 0) top = y;
        bottom = y;
    }
    int32_t* box = inkBoxes + 4 * tag;
    // A blank glyph keeps its valid tag with an empty box, so later uses hit the cache and its
    // procedure does not run again.
    if (top < 0) {
        box[0] = box[1] = box[2] = box[3] = 0;
        return;
    }
    const int32_t bytes = last - first + 1;
    box[0] = antialias ? first : first * 8;
    box[1] = top;
    // The bilevel width stops at the glyph's edge, leaving out padding bits: with glyphW 20 and
    // ink in bytes 1 and 2, x is 8 and the width is min(12, 16) = 12, still two bytes a row as
    // packed below.
    box[2] = antialias ? bytes : std::min(glyphW - first * 8, bytes * 8);
    box[3] = bottom - top + 1;
    uint8_t* slot = data + int64_t(tag) * glyphSize;
    for (int32_t y = top; y <= bottom; ++y)
        std::memcpy(slot + int64_t(y - top) * bytes, glyph.rowPointer(y) + first, size_t(bytes));
}

// Returns true when nothing is left to draw and false when the glyph's procedure has to run. An
// entry pushed here is the one setType3GlyphBox works on and endType3Glyph pops.
bool RasterOutputDevice::beginType3Glyph(GraphicsState* state, double x, double y, double dx, double dy,
                                         int32_t code, const uint32_t* unicode, int unicodeCount) {
    (void)x, (void)y, (void)dx, (void)dy, (void)unicode, (void)unicodeCount;
    // With text drawing off, or invisible text, the glyph is reported as drawn, so its procedure does
    // not run.
    const int mode = state->getRenderMode();
    if (!drawText || mode == 3) return true;
    int32_t num, gen;
    double fontBox[4];
    if (!type3FontInfo(state->getFont(), &num, &gen, fontBox)) return false;
    if (mode >= 4 && mode <= 7) {
        // A clipping mode runs the procedure uncached, collecting its paths for the text clip; clip
        // only (7) paints nothing: everything is clipped away until the glyph's state is restored.
        pushType3Glyph(code, nullptr, true);
        if (mode == 7) rasterizer->clipToRect(-1, -1, -1, -1);
        return false;
    }
    const double* ctm = state->getCTM();

    int32_t found = -1;
    // The matrix must match exactly, but its translation is not compared, so one cache serves a
    // glyph wherever it stands on the page.
    for (int32_t i = 0; i < type3CacheCount_; ++i) {
        const Type3GlyphCache* c = type3Caches[i].get();
        if (c->fontNum == num && c->fontGen == gen && c->matrix[0] == ctm[0] && c->matrix[1] == ctm[1] &&
            c->matrix[2] == ctm[2] && c->matrix[3] == ctm[3]) {
            found = i;
            break;
        }
    }
    // The caches are kept in order of use, latest first. The hit is moved out before the shift,
    // which overwrites its place.
    if (found > 0) {
        std::unique_ptr<Type3GlyphCache> hit = std::move(type3Caches[found]);
        for (int32_t i = found; i > 0; --i) type3Caches[i] = std::move(type3Caches[i - 1]);
        type3Caches[0] = std::move(hit);
    } else if (found < 0) {
        const double e = ctm[4], f = ctm[5];
        double xMin, yMin, xMax, yMax;
        bool fromFontBox;
        // An all-zero font box gives no size, so 30 by 45 pixels around the origin are assumed.
        // setType3GlyphBox still checks each glyph's own box against it.
        if (fontBox[0] == 0 && fontBox[1] == 0 && fontBox[2] == 0 && fontBox[3] == 0) {
            xMin = e - 5, xMax = e + 25, yMin = f - 30, yMax = f + 15;
            fromFontBox = false;
        } else {
            transformBox(ctm, e, f, fontBox[0], fontBox[1], fontBox[2], fontBox[3], &xMin, &yMin, &xMax, &yMax);
            fromFontBox = true;
        }
        auto cache = std::make_unique<Type3GlyphCache>();
        bool cached = false;
        // The size is in whole pixels with 3 to spare, and the corner is relative to the origin:
        // with e = 100 and x from 102.5 to 112.25, gx is 2 and w is 113 - 102 + 3 = 14.
        const double w = std::ceil(xMax) - std::floor(xMin) + 3, h = std::ceil(yMax) - std::floor(yMin) + 3;
        const double gx = std::floor(xMin - e), gy = std::floor(yMin - f);
        // A huge or broken box would make a huge cache: such glyphs are drawn uncached.
        if (std::isfinite(w) && std::isfinite(h) && std::isfinite(gx) && std::isfinite(gy) && w <= 1e6 &&
            h <= 1e6 && std::fabs(gx) <= 1e6 && std::fabs(gy) <= 1e6)
            cached = cache->init(num, gen, ctm, int32_t(gx), int32_t(gy), int32_t(w), int32_t(h), fromFontBox,
                                 colorMode != ColorMode::Bilevel);
        // The least recently used cache makes room, unless a glyph being drawn fills it: text inside a
        // glyph procedure can make more caches than there are slots.
        int32_t victim = type3CacheCount_ < maxType3Caches ? maxType3Caches : -1;
        // A victim of maxType3Caches means a slot is free and skips the search. Caches on the
        // glyph stack are passed over because their entries hold plain pointers that endType3Glyph
        // writes through.
        for (int32_t i = maxType3Caches - 1; cached && victim < 0 && i >= 0; --i) {
            bool open = false;
            for (const Type3GlyphEntry* e = type3GlyphStack.get(); e && !open; e = e->next.get())
                open = e->cache == type3Caches[i].get();
            if (!open) victim = i;
        }
        if (!cached || victim < 0) {
            pushType3Glyph(code, nullptr, false);
            return false;
        }
        // Closes the gap, so that the caches in use stay at 0 to type3CacheCount_ - 1 before the
        // new one goes in front.
        if (victim < maxType3Caches) {
            type3Caches[victim].reset();
            for (int32_t i = victim; i < maxType3Caches - 1; ++i) type3Caches[i] = std::move(type3Caches[i + 1]);
            --type3CacheCount_;
        }
        for (int32_t i = type3CacheCount_; i > 0; --i) type3Caches[i] = std::move(type3Caches[i - 1]);
        type3Caches[0] = std::move(cache);
        ++type3CacheCount_;
    }

    Type3GlyphCache* cache = type3Caches[0].get();
    const uint32_t c16 = uint32_t(code) & 0xFFFF;
    // The low bits of the code choose the set: with 8 sets, codes 65 and 73 both fall in set 1 and
    // compete for its ways.
    const int32_t set = int32_t(c16) & (cache->sets - 1);
    for (int32_t j = 0; j < Type3GlyphCache::ways; ++j) {
        const int32_t t = set * Type3GlyphCache::ways + j;
        if (cache->tagIsValid(t) && cache->tagCode(t) == c16) {
            // A hit leaves the ages alone. They change only when a slot is claimed, so the way
            // replaced is the one filled longest ago.
            drawType3CachedGlyph(cache, t);
            return true;
        }
    }
    // No slot is claimed yet: that waits until the procedure gives a box that fits.
    pushType3Glyph(code, cache, false);
    return false;
}

// The entries form a stack because a glyph procedure can itself show Type 3 text. The entry does
// not own the cache, which is null for a glyph drawn uncached.
void RasterOutputDevice::pushType3Glyph(int32_t code, Type3GlyphCache* cache, bool clipShape) {
    auto entry = std::make_unique<Type3GlyphEntry>();
    entry->code = uint32_t(code) & 0xFFFF;
    entry->cache = cache;
    entry->clipShape = clipShape;
    entry->next = std::move(type3GlyphStack);
    type3GlyphStack = std::move(entry);
}

// A glyph that declares only its width may set its own colours, so it cannot be kept as a mask.
// Nothing is redirected and it draws straight to the page.
void RasterOutputDevice::setType3GlyphWidth(GraphicsState* state, double wx, double wy) {
    (void)state, (void)wx, (void)wy;
}

// Claims a slot for the current glyph and sends its drawing to a separate bitmap until
// endType3Glyph. Each early return leaves the drawing going where it went before.
void RasterOutputDevice::setType3GlyphBox(GraphicsState* state, double wx, double wy, double llx, double lly,
                                          double urx, double ury) {
    (void)wx, (void)wy;
    Type3GlyphEntry* entry = type3GlyphStack.get();
    // d1 outside a glyph procedure, or a second d1 in one.
    if (!entry || entry->shapeOnly) return;
    entry->shapeOnly = true;
    Type3GlyphCache* cache = entry->cache;
    if (!cache) return;
    const double* ctm = state->getCTM();
    const double e = ctm[4], f = ctm[5];
    double xMin, yMin, xMax, yMax;
    transformBox(ctm, e, f, llx, lly, urx, ury, &xMin, &yMin, &xMax, &yMax);
    // Ink outside the cache's box would be cut off, so such a glyph is drawn uncached. It is an
    // error only when the box came from the font, not when it was assumed.
    if (!(cache->glyphX <= xMin - e && cache->glyphY <= yMin - f && cache->glyphX + cache->glyphW >= xMax - e &&
          cache->glyphY + cache->glyphH >= yMax - f)) {
        if (cache->validBBox) reportError(-1, "Bad bounding box in Type 3 glyph");
        return;
    }

    const int32_t set = int32_t(entry->code) & (cache->sets - 1);
    for (int32_t j = 0; j < Type3GlyphCache::ways; ++j) {
        const int32_t t = set * Type3GlyphCache::ways + j;
        const int32_t age = cache->tagAge(t);
        // The way of age 7 is taken and restarts at 0 while the others grow by one, so the ages
        // stay a permutation of 0 to 7. From ages 0 to 7 in order, way 7 is taken first and way 6
        // next.
        if (age == Type3GlyphCache::ways - 1) {
            cache->tags[t] = Type3GlyphCache::tagValid | entry->code;
            entry->tag = t;
            entry->slotData = cache->data + int64_t(t) * cache->glyphSize;
        } else {
            cache->tags[t] = (cache->tags[t] & ~(0x7FFFu << 16)) | (uint32_t(age + 1) << 16);
        }
    }
    if (entry->tag < 0) return;

    entry->savedBitmap = bitmap;
    // A saved rasterizer also marks the entry as redirected, which endType3Glyph tests.
    entry->savedRasterizer = std::move(rasterizer);
    entry->savedTx = e;
    entry->savedTy = f;
    const bool aa = cache->antialias;
    // Cleared below, as a new one would be.
    if (cache->spareBitmap)
        entry->glyphBitmap = std::move(cache->spareBitmap);
    else
        entry->glyphBitmap = std::make_unique<PageBitmap>(cache->glyphW, cache->glyphH, 1,
                                                          aa ? ColorMode::Gray8 : ColorMode::Bilevel, false, true);
    bitmap = entry->glyphBitmap.get();
    rasterizer = makeRasterizer(bitmap, aa && vectorAntialias, entry->savedRasterizer->getScreen());
    copyDrawingState(*entry->savedRasterizer, *rasterizer);
    const uint8_t zero[3] = {0, 0, 0};
    rasterizer->clear(zero, 0);
    // White, opaque and unblended painting on zeros leaves pure coverage, so the slot does not
    // depend on the colour or transparency in force at its first use.
    rasterizer->setFillPattern(std::make_unique<SolidColor>(255, 255, 255));
    rasterizer->setStrokePattern(std::make_unique<SolidColor>(255, 255, 255));
    rasterizer->setFillAlpha(1);
    rasterizer->setStrokeAlpha(1);
    rasterizer->setBlendFunction(nullptr);
    // Puts the glyph's origin on a whole pixel inside the bitmap: a glyphX of -5 places it at x =
    // 5.
    state->setCTM(ctm[0], ctm[1], ctm[2], ctm[3], -cache->glyphX, -cache->glyphY);
    updateTransform(state, 1, 0, 0, 1, 0, 0);
}

void RasterOutputDevice::endType3Glyph(GraphicsState* state) {
    if (!type3GlyphStack) return;
    std::unique_ptr<Type3GlyphEntry> entry = std::move(type3GlyphStack);
    type3GlyphStack = std::move(entry->next);
    // The glyph was drawn directly, so popping its entry was all there was to do.
    if (!entry->savedRasterizer) return;
    Type3GlyphCache* cache = entry->cache;
    cache->store(entry->tag, *entry->glyphBitmap);
    // The page's rasterizer returns before updateTransform, so that the restored matrix is not
    // applied to the glyph's one. The draw below reads the origin from it.
    rasterizer = std::move(entry->savedRasterizer);
    bitmap = entry->savedBitmap;
    // Kept for the next miss. A nested glyph of the same cache finds the spare taken and makes its
    // own.
    cache->spareBitmap = std::move(entry->glyphBitmap);
    const double* ctm = state->getCTM();
    state->setCTM(ctm[0], ctm[1], ctm[2], ctm[3], entry->savedTx, entry->savedTy);
    updateTransform(state, 1, 0, 0, 1, 0, 0);
    drawType3CachedGlyph(cache, entry->tag);
}

void RasterOutputDevice::drawType3CachedGlyph(Type3GlyphCache* cache, int32_t tag) {
    const int32_t* box = cache->inkBoxes + 4 * tag;
    GlyphBitmap glyph;
    // Distance from the ink's corner to the origin: a glyphX of -5 with ink from column 8 gives
    // -3, so the ink starts 3 pixels right of the origin.
    glyph.x = -(cache->glyphX + box[0]);
    glyph.y = -(cache->glyphY + box[1]);
    glyph.width = box[2];
    glyph.height = box[3];
    glyph.antialiased = cache->antialias;
    glyph.data = cache->data + int64_t(tag) * cache->glyphSize;
    glyph.ownsData = false;
    // The glyph was drawn with its origin on a pixel corner: it goes to the corner nearest the origin.
    double x, y;
    rasterizer->getState()->matrix.apply(0, 0, &x, &y);
    // An origin at x = 10.4 goes to pixel 10, one at 10.5 to pixel 11.
    rasterizer->fillGlyphClipped(rasterFloor(x + 0.5), rasterFloor(y + 0.5), glyph);
}
