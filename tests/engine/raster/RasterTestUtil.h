/*
 * Gives raster tests a white gray page that can be read back as text, with helpers that build a
 * rectangle and the expected picture. A test draws through the rasterizer, then compares single
 * pixels or the whole picture.
 */
#pragma once

#include <memory>
#include <string>

#include "engine/raster/PageBitmap.h"
#include "engine/raster/RasterPath.h"
#include "engine/raster/Rasterizer.h"

// A Gray8 page cleared to white with a rasterizer on it.
struct GrayPage {
    GrayPage(int w, int h, bool aa = false, bool alpha = false)
        : bitmap(std::make_unique<PageBitmap>(w, h, 1, ColorMode::Gray8, alpha, false)),
          raster(std::make_unique<Rasterizer>(bitmap.get(), aa, nullptr)) {
        const uint8_t white[3] = {255, 255, 255};
        raster->clear(white, 0);
        raster->resetModifiedRegion();
    }
    // Indexes the row directly, so x must lie within the bitmap's width.
    uint8_t at(int x, int y) const { return bitmap->rowPointer(y)[x]; }
    // One character per pixel: '#' black, '.' white, '+' anything between.
    std::string picture() const {
        std::string s;
        for (int y = 0; y < bitmap->height; ++y) {
            for (int x = 0; x < bitmap->width; ++x) {
                uint8_t v = at(x, y);
                s += v == 0 ? '#' : v == 255 ? '.' : '+';
            }
            s += '\n';
        }
        return s;
    }
    // Declared before the rasterizer, which is built from its raw pointer and must be destroyed
    // first.
    std::unique_ptr<PageBitmap> bitmap;
    std::unique_ptr<Rasterizer> raster;
};

inline RasterPath rectPath(double x0, double y0, double x1, double y1) {
    RasterPath p;
    p.moveTo(x0, y0);
    p.lineTo(x1, y0);
    p.lineTo(x1, y1);
    p.lineTo(x0, y1);
    p.close();
    return p;
}

// Ends each line with a newline, the last included, to match picture().
inline std::string rows(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) {
        s += l;
        s += '\n';
    }
    return s;
}
