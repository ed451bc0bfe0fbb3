#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_SIZES_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Memory.h"
#include "engine/fonts/FreeTypeEngine.h"
#include "engine/raster/RasterPath.h"

namespace {

// Double to 32-bit integer, saturating; NaN gives 0.
int32_t saturate(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// Glyph box coordinates are held within this many pixels: no cache slot is that large, and the slot
// size computed from a box stays far inside 64 bits.
constexpr double maxBoxCoordinate = 1 << 20;
int32_t boxCoordinate(double v) { return saturate(std::clamp(v, -maxBoxCoordinate, maxBoxCoordinate)); }

FT_Fixed toFixed(double v) { return FT_Fixed(saturate(v * 65536.0)); }

bool allFinite(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

struct OutlineSink {
    RasterPath* path;
    double scale;
    bool pendingClose;
};

double px(const FT_Vector* v, const OutlineSink* s) { return double(v->x) * s->scale / 64.0; }
double py(const FT_Vector* v, const OutlineSink* s) { return double(v->y) * s->scale / 64.0; }

int moveToCallback(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    if (s->pendingClose) {
        s->path->close();
        s->pendingClose = false;
    }
    s->path->moveTo(px(to, s), py(to, s));
    return 0;
}

int lineToCallback(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->path->lineTo(px(to, s), py(to, s));
    s->pendingClose = true;
    return 0;
}

int conicToCallback(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    double qx, qy;
    if (!s->path->getCurrentPoint(&qx, &qy)) return 0;
    double cx = px(control, s), cy = py(control, s), ex = px(to, s), ey = py(to, s);
    const double third = 0.3333333333333333;
    s->path->curveTo((qx + 2 * cx) * third, (qy + 2 * cy) * third, (2 * cx + ex) * third, (2 * cy + ey) * third, ex,
                     ey);
    s->pendingClose = true;
    return 0;
}

int cubicToCallback(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->path->curveTo(px(c1, s), py(c1, s), px(c2, s), py(c2, s), px(to, s), py(to, s));
    s->pendingClose = true;
    return 0;
}

// Whether the bitmap of a loaded outline stays within the size that bitmaps are made for, judged from its
// control box before anything is rendered.
bool bitmapFits(const FT_Outline& outline) {
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    const int64_t x0 = box.xMin >> 6, y0 = box.yMin >> 6, x1 = (box.xMax + 63) >> 6, y1 = (box.yMax + 63) >> 6;
    const int64_t limit = int64_t(FreeTypeFont::maxPixelSize);
    if (x0 < -limit || y0 < -limit || x1 > limit || y1 > limit) return false;
    return (x1 - x0) * (y1 - y0) <= FreeTypeFont::maxGlyphPixels;
}

} // namespace

FreeTypeFont::FreeTypeFont(FreeTypeFontFile* program, const double* d, const double* m)
    : EngineFont(program, d, m, program->getEngine()->isAntialiased()) {
    FT_Face f = face();
    // A face without units per em or a matrix with NaN or infinity cannot be scaled.
    if (f->units_per_EM == 0 || !allFinite(d, 4) || !allFinite(m, 4)) return;
    if (FT_New_Size(f, &size) != 0) {
        size = nullptr;
        return;
    }
    FT_Activate_Size(size);
    double p = std::sqrt(d[2] * d[2] + d[3] * d[3]);
    if (!(p > 0) || !std::isfinite(p)) return;
    // FreeType takes a whole number of pixels for the em; the glyph and outline matrices scale that em
    // to the asked size p, so they divide by the size FreeType was given, not by p.
    const double em = std::max(1.0, std::floor(std::min(p, maxPixelSize)));
    if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(em)) != 0) return;
    textScale = std::sqrt(m[2] * m[2] + m[3] * m[3]) / em;

    double divisor = double(f->units_per_EM);
    if (f->bbox.xMax >= 20001) divisor *= 65536.0;
    const double corners[4][2] = {{double(f->bbox.xMin), double(f->bbox.yMin)},
                                  {double(f->bbox.xMin), double(f->bbox.yMax)},
                                  {double(f->bbox.xMax), double(f->bbox.yMin)},
                                  {double(f->bbox.xMax), double(f->bbox.yMax)}};
    for (int i = 0; i < 4; ++i) {
        int32_t x = boxCoordinate((corners[i][0] * d[0] + corners[i][1] * d[2]) / divisor);
        int32_t y = boxCoordinate((corners[i][0] * d[1] + corners[i][1] * d[3]) / divisor);
        if (i == 0 || x < xMin) xMin = x;
        if (i == 0 || x > xMax) xMax = x;
        if (i == 0 || y < yMin) yMin = y;
        if (i == 0 || y > yMax) yMax = y;
    }
    if (xMin == xMax) {
        xMin = 0;
        xMax = boxCoordinate(p);
    }
    if (yMin == yMax) {
        yMin = 0;
        yMax = boxCoordinate(p * 1.2);
    }
    glyphMatrix.xx = toFixed(d[0] / em);
    glyphMatrix.xy = toFixed(d[2] / em);
    glyphMatrix.yx = toFixed(d[1] / em);
    glyphMatrix.yy = toFixed(d[3] / em);
    // A glyph matrix beyond 16.16 would draw the glyph smaller than asked: such text is drawn from outlines.
    bitmapsUsable = std::fabs(d[0] / em) < 32767 && std::fabs(d[1] / em) < 32767 && std::fabs(d[2] / em) < 32767 &&
                    std::fabs(d[3] / em) < 32767;
    const double outlineDivisor = em * textScale;
    usable = outlineDivisor > 0 && std::isfinite(outlineDivisor);
    if (usable) {
        outlineMatrix.xx = toFixed(m[0] / outlineDivisor);
        outlineMatrix.xy = toFixed(m[2] / outlineDivisor);
        outlineMatrix.yx = toFixed(m[1] / outlineDivisor);
        outlineMatrix.yy = toFixed(m[3] / outlineDivisor);
    }
    initCache();
}

FreeTypeFont::~FreeTypeFont() {
    if (size) FT_Done_Size(size);
}

int64_t FreeTypeFont::glyphFor(int32_t code) const {
    auto* program = static_cast<FreeTypeFontFile*>(file);
    uint32_t index = program->glyphIndex(code);
    if (program->isTrueType() && index == 0) return -1;
    return index;
}

bool FreeTypeFont::makeGlyph(int32_t code, int32_t fx, int32_t fy, GlyphBitmap* out) {
    if (!bitmapsUsable) {
        out->outlineOnly = usable;
        return false;
    }
    FT_Face f = face();
    FT_Activate_Size(size);
    // Quarter pixels in 26.6 units; FreeType's y axis points up, the device's down.
    FT_Vector delta{FT_Pos(fx * 16), FT_Pos(-fy * 16)};
    FT_Set_Transform(f, &glyphMatrix, &delta);
    int64_t index = glyphFor(code);
    if (index < 0) return false;
    if (FT_Load_Glyph(f, FT_UInt(index), antialias ? FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT) != 0)
        return false;
    // A bitmap is made only when it stays small: a glyph far larger than its em (a broken or hostile
    // program) or huge text is filled from its outline by the caller instead.
    if (f->glyph->format == FT_GLYPH_FORMAT_OUTLINE && !bitmapFits(f->glyph->outline)) {
        out->outlineOnly = true;
        return false;
    }
    if (FT_Render_Glyph(f->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return false;
    const FT_Bitmap& bitmap = f->glyph->bitmap;
    if (bitmap.rows > 0 && bitmap.width > 0 &&
        bitmap.pixel_mode != (antialias ? FT_PIXEL_MODE_GRAY : FT_PIXEL_MODE_MONO))
        return false;
    int64_t rowBytes = antialias ? int64_t(bitmap.width) : (int64_t(bitmap.width) + 7) / 8;
    int64_t pitch = bitmap.pitch < 0 ? -int64_t(bitmap.pitch) : int64_t(bitmap.pitch);
    int64_t total = rowBytes * int64_t(bitmap.rows);
    if (total > INT32_MAX || (bitmap.rows > 0 && pitch < rowBytes)) return false;
    out->x = -f->glyph->bitmap_left;
    out->y = f->glyph->bitmap_top;
    out->width = int32_t(bitmap.width);
    out->height = int32_t(bitmap.rows);
    out->antialiased = antialias;
    out->data = static_cast<uint8_t*>(allocMemory(int32_t(total)));
    for (int64_t row = 0; row < int64_t(bitmap.rows) && rowBytes > 0; ++row)
        std::memcpy(out->data + row * rowBytes, bitmap.buffer + row * int64_t(bitmap.pitch), size_t(rowBytes));
    out->ownsData = true;
    return true;
}

RasterPath* FreeTypeFont::getGlyphPath(int32_t code) {
    if (!usable) return nullptr;
    FT_Face f = face();
    FT_Activate_Size(size);
    FT_Set_Transform(f, &outlineMatrix, nullptr);
    int64_t index = glyphFor(code);
    if (index < 0) return nullptr;
    if (FT_Load_Glyph(f, FT_UInt(index), FT_LOAD_NO_BITMAP) != 0) return nullptr;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(f->glyph, &glyph) != 0) return nullptr;
    if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    auto* path = new RasterPath();
    OutlineSink sink{path, textScale, false};
    FT_Outline_Funcs funcs{};
    funcs.move_to = moveToCallback;
    funcs.line_to = lineToCallback;
    funcs.conic_to = conicToCallback;
    funcs.cubic_to = cubicToCallback;
    funcs.shift = 0;
    funcs.delta = 0;
    FT_Outline_Decompose(&reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, &funcs, &sink);
    if (sink.pendingClose) path->close();
    FT_Done_Glyph(glyph);
    return path;
}
