// Raster output device: image masks, images, colour-key, stencil-masked and soft-masked images.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/PdfArray.h"
#include "engine/core/PdfObject.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/ImageSampleConverter.h"
#include "engine/raster/ColorSource.h"
#include "engine/raster/RasterOutputDevice.h"
#include "engine/stream/ImageRowReader.h"

namespace {

// Maps the unit square to the image's place with its first row at the top.
void imageMatrix(const GraphicsState* state, double* m) {
    const double* t = state->getCTM();
    m[0] = t[0];
    m[1] = t[1];
    m[2] = -t[2];
    m[3] = -t[3];
    m[4] = t[2] + t[4];
    m[5] = t[3] + t[5];
}

struct MaskRows {
    ImageRowReader* reader;
    int32_t width, height, produced;
    bool invert;
};

bool maskRow(void* data, uint8_t* row) {
    auto* ctx = static_cast<MaskRows*>(data);
    if (ctx->produced >= ctx->height) return false;
    const unsigned char* __restrict samples = ctx->reader->getRow();
    uint8_t* __restrict out = row;
    ++ctx->produced;
    const uint8_t flip = ctx->invert ? 0 : 1;
    const int32_t width = ctx->width;
    for (int32_t x = 0; x < width; ++x) out[x] = uint8_t((samples[x] & 1) ^ flip);
    return true;
}

bool maskRowsRepeat(void* data) { return static_cast<MaskRows*>(data)->reader->rowsRepeat(); }

// Colour rows of an image: R, G, B (or gray) bytes, with alpha from colour-key ranges or a mask bitmap.
struct ImageRows {
    ImageRowReader* reader;
    const ImageSampleConverter* converter;
    const uint8_t* lookup; // 256 entries of 1 or 3 bytes, or null
    const int* maskColors;
    const PageBitmap* maskBitmap; // Bilevel, width x height, top-down
    bool rgb;
    int32_t width, height, components, produced;
    int8_t identity = -1; // a gray lookup that maps every byte to itself: 1 yes, 0 no, -1 not known yet
};

bool imageRow(void* data, uint8_t* colours, uint8_t* alphas) {
    auto* ctx = static_cast<ImageRows*>(data);
    if (ctx->produced >= ctx->height) return false;
    const unsigned char* __restrict samples = ctx->reader->getRow();
    const int32_t y = ctx->produced++;
    const int32_t nc = ctx->components, width = ctx->width;
    const uint8_t* __restrict lookup = ctx->lookup;
    uint8_t* __restrict out = colours;
    if (lookup) {
        if (ctx->rgb) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* c = lookup + 3 * samples[x];
                out[3 * x] = c[0];
                out[3 * x + 1] = c[1];
                out[3 * x + 2] = c[2];
            }
        } else {
            if (ctx->identity < 0) {
                ctx->identity = 1;
                for (int v = 0; v < 256 && ctx->identity; ++v) ctx->identity = lookup[v] == v;
            }
            if (ctx->identity) {
                std::memcpy(out, samples, size_t(width));
            } else if (ctx->converter->getBitsPerComponent() == 1) {
                // One-bit samples are 0 or 1: a choice the compiler can do many at a time.
                const uint8_t zero = lookup[0], one = lookup[1];
                for (int32_t x = 0; x < width; ++x) out[x] = samples[x] ? one : zero;
            } else {
                for (int32_t x = 0; x < width; ++x) out[x] = lookup[samples[x]];
            }
        }
    } else if (ctx->rgb) {
        ctx->converter->toRGBBytes(samples, width, out);
    } else {
        ctx->converter->toGrayBytes(samples, width, out);
    }
    if (ctx->maskColors) {
        for (int32_t x = 0; x < ctx->width; ++x) {
            const unsigned char* s = samples + int64_t(x) * nc;
            bool keyed = true;
            for (int32_t k = 0; k < nc && keyed; ++k)
                keyed = s[k] >= ctx->maskColors[2 * k] && s[k] <= ctx->maskColors[2 * k + 1];
            alphas[x] = keyed ? 0 : 255;
        }
    } else if (ctx->maskBitmap) {
        const uint8_t* m = ctx->maskBitmap->rowPointer(y);
        for (int32_t x = 0; x < ctx->width; ++x) alphas[x] = (m[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
    return true;
}

// Rows of missing samples convert alike, unless a mask bitmap gives each row its own alpha.
bool imageRowsRepeat(void* data) {
    auto* ctx = static_cast<ImageRows*>(data);
    return !ctx->maskBitmap && ctx->reader->rowsRepeat();
}

// A 256-entry lookup for one-component images (samples arrive as bytes whatever the depth).
std::vector<uint8_t> makeLookup(const ImageSampleConverter* converter, bool rgb) {
    std::vector<uint8_t> table(rgb ? 768 : 256);
    for (int v = 0; v < 256; ++v) {
        const unsigned char s = uint8_t(v);
        if (rgb) {
            RGBColor c;
            converter->toRGB(&s, &c);
            table[size_t(3 * v)] = componentToByte(c.r);
            table[size_t(3 * v + 1)] = componentToByte(c.g);
            table[size_t(3 * v + 2)] = componentToByte(c.b);
        } else {
            GrayColor g;
            converter->toGray(&s, &g);
            table[size_t(v)] = componentToByte(g);
        }
    }
    return table;
}

// A mask held whole in memory, handed to the rasterizer row by row.
struct BufferedMask {
    const uint8_t* pixels;
    int32_t width, height, produced;
};

bool bufferedMaskRow(void* data, uint8_t* row) {
    auto* ctx = static_cast<BufferedMask*>(data);
    if (ctx->produced >= ctx->height) return false;
    std::memcpy(row, ctx->pixels + size_t(ctx->produced++) * size_t(ctx->width), size_t(ctx->width));
    return true;
}

// The set pixels of a mask as device-space rectangles, one a run of a row (m maps the unit square to
// the device with the first row at the top).
void appendMaskRuns(const uint8_t* pixels, int32_t width, int32_t height, const double* m, RasterPath& out) {
    auto point = [&](double u, double v, bool first) {
        const double x = m[0] * u + m[2] * v + m[4], y = m[1] * u + m[3] * v + m[5];
        first ? out.moveTo(x, y) : out.lineTo(x, y);
    };
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* row = pixels + size_t(i) * size_t(width);
        const double v0 = double(i) / height, v1 = double(i + 1) / height;
        for (int32_t j = 0; j < width;) {
            if (!row[j]) {
                ++j;
                continue;
            }
            int32_t k = j;
            while (k < width && row[k]) ++k;
            const double u0 = double(j) / width, u1 = double(k) / width;
            point(u0, v0, true);
            point(u1, v0, false);
            point(u1, v1, false);
            point(u0, v1, false);
            out.close();
            j = k;
        }
    }
}

// Clears target and draws the mask samples into it as gray through m, counting the pixels painted.
void drawMaskSamples(PageBitmap* target, bool antialias, Stream* maskStr, int maskWidth, int maskHeight,
                     const ImageSampleConverter* maskConverter, const double* m, int64_t* painted) {
    Rasterizer maskRasterizer(target, antialias, static_cast<const ScreenParams*>(nullptr));
    maskRasterizer.setPaintCounter(painted);
    const uint8_t zero[3] = {0, 0, 0};
    maskRasterizer.clear(zero, 0);
    ImageRowReader maskReader(maskStr, maskWidth, 1, maskConverter->getBitsPerComponent());
    maskReader.reset();
    std::vector<uint8_t> lookup = makeLookup(maskConverter, false);
    ImageRows maskCtx{&maskReader, maskConverter, lookup.data(), nullptr, nullptr, false, maskWidth, maskHeight, 1, 0};
    maskRasterizer.drawImage(imageRow, &maskCtx, ColorMode::Gray8, false, maskWidth, maskHeight, m,
                             imageRowsRepeat);
    maskStr->close();
}

// The rows of a kept grid, as an image of its own size.
struct GridRows {
    const ScaledImageCache::Grid* grid;
    int32_t produced;
};

bool gridRow(void* data, uint8_t* colours, uint8_t* alphas) {
    (void)alphas;
    auto* ctx = static_cast<GridRows*>(data);
    const ScaledImageCache::Grid& g = *ctx->grid;
    if (ctx->produced >= g.key.height) return false;
    const size_t rowBytes = size_t(g.key.width) * size_t(g.channels);
    std::memcpy(colours, g.bytes.data() + size_t(ctx->produced++) * rowBytes, rowBytes);
    return true;
}

// A grid made of the scaled bitmap's rows.
ScaledImageCache::Grid gridOf(const ScaledImageCache::Key& key, int32_t channels, const PageBitmap& scaled) {
    ScaledImageCache::Grid grid{key, channels, std::vector<uint8_t>(size_t(key.width) * key.height * channels)};
    const size_t rowBytes = size_t(key.width) * size_t(channels);
    for (int32_t i = 0; i < key.height; ++i)
        std::memcpy(grid.bytes.data() + size_t(i) * rowBytes, scaled.rowPointer(i), rowBytes);
    return grid;
}

// Reads what the rasterizer left of an inline image, so the content after it parses.
void drainRows(ImageRowReader& reader, int32_t produced, int32_t height) {
    // Rows after the end of the data read nothing.
    for (int32_t y = produced; y < height && !reader.rowsRepeat(); ++y) reader.getRow();
}

} // namespace

void RasterOutputDevice::drawImageMask(GraphicsState* state, PdfObject* reference, Stream* str, int width,
                                       int height, bool invert, bool inlineImage) {
    (void)reference;
    const ColorSpace* space = state->getFillColorSpace();
    const bool marks = !space || !space->isNonMarking();
    if (inClipShapeGlyph() && int64_t(width) * height <= maxClipMaskPixels) {
        clipGlyphImageMask(state, str, width, height, invert, marks);
        return;
    }
    if (!marks) {
        if (inlineImage) skipInlineData(str, int64_t(height) * ((int64_t(width) + 7) / 8));
        return;
    }
    ImageRowReader reader(str, width, 1, 1);
    reader.reset();
    MaskRows ctx{&reader, width, height, 0, invert};
    double m[6];
    imageMatrix(state, m);
    rasterizer->fillImageMask(maskRow, &ctx, width, height, m, type3GlyphStack != nullptr, maskRowsRepeat);
    if (inlineImage) drainRows(reader, ctx.produced, height);
    str->close();
}

void RasterOutputDevice::clipGlyphImageMask(GraphicsState* state, Stream* str, int width, int height, bool invert,
                                            bool marks) {
    ImageRowReader reader(str, width, 1, 1);
    reader.reset();
    MaskRows ctx{&reader, width, height, 0, invert};
    std::vector<uint8_t> pixels(size_t(width) * size_t(height));
    for (int32_t i = 0; i < height; ++i) maskRow(&ctx, pixels.data() + size_t(i) * size_t(width));
    str->close();
    double m[6];
    imageMatrix(state, m);
    RasterPath runs;
    appendMaskRuns(pixels.data(), width, height, m, runs);
    appendToTextClip(runs);
    if (!marks) return;
    BufferedMask rows{pixels.data(), width, height, 0};
    rasterizer->fillImageMask(bufferedMaskRow, &rows, width, height, m, true);
}

void RasterOutputDevice::drawImage(GraphicsState* state, PdfObject* reference, Stream* str, int width, int height,
                                   ImageSampleConverter* converter, const int* maskColors, bool inlineImage) {
    double m[6];
    imageMatrix(state, m);
    // Colour-keyed images have alpha, which a grid of averaged colours does not keep.
    if (!maskColors && !inlineImage && drawImageFromGrid(reference, m, str, width, height, converter)) return;
    drawSamples(str, width, height, converter, m, maskColors, inlineImage);
}

void RasterOutputDevice::drawSamples(Stream* str, int width, int height, ImageSampleConverter* converter,
                                     const double* m, const int* maskColors, bool inlineImage) {
    const int32_t nc = converter->getComponentCount();
    ImageRowReader reader(str, width, nc, converter->getBitsPerComponent());
    reader.reset();
    const bool rgb = colorMode == ColorMode::Rgb24 || colorMode == ColorMode::Bgr24;
    std::vector<uint8_t> lookup;
    if (nc == 1) lookup = makeLookup(converter, rgb);
    ImageRows ctx{&reader, converter, lookup.empty() ? nullptr : lookup.data(), maskColors, nullptr, rgb,
                  width, height, nc, 0};
    rasterizer->drawImage(imageRow, &ctx, rgb ? colorMode : ColorMode::Gray8, maskColors != nullptr, width, height,
                          m, imageRowsRepeat);
    if (inlineImage) drainRows(reader, ctx.produced, height);
    str->close();
}

void RasterOutputDevice::drawMaskedImage(GraphicsState* state, PdfObject* reference, Stream* str, int width,
                                         int height, ImageSampleConverter* converter, Stream* maskStr,
                                         int maskWidth, int maskHeight, bool maskInvert) {
    // A finer mask than the image keeps its detail as a soft mask; so does an image too large for a mask
    // bitmap of its own size (the soft mask has the page's size).
    if (maskWidth > width || maskHeight > height || !PageBitmap::fitsCap(width, height, ColorMode::Bilevel, false)) {
        PdfObject decode;
        decode.initArray(nullptr);
        PdfObject v;
        decode.getArray()->append(v.initInt(maskInvert ? 0 : 1));
        decode.getArray()->append(v.initInt(maskInvert ? 1 : 0));
        ImageSampleConverter maskConverter(1, decode, std::make_unique<DeviceGrayColorSpace>());
        decode.release();
        drawSoftMaskedImage(state, reference, str, width, height, converter, maskStr, maskWidth, maskHeight,
                            &maskConverter);
        return;
    }
    const int32_t nc = converter->getComponentCount();
    std::unique_ptr<PageBitmap> mask;
    {
        mask = std::make_unique<PageBitmap>(width, height, 1, ColorMode::Bilevel, false, true);
        countBitmap(*mask);
        Rasterizer maskRasterizer(mask.get(), false, static_cast<const ScreenParams*>(nullptr));
        maskRasterizer.setPaintCounter(&paintedPixels);
        const uint8_t zero[3] = {0, 0, 0};
        maskRasterizer.clear(zero, 0);
        maskRasterizer.setFillPattern(std::make_unique<SolidColor>(255, 255, 255));
        ImageRowReader maskReader(maskStr, maskWidth, 1, 1);
        maskReader.reset();
        MaskRows maskCtx{&maskReader, maskWidth, maskHeight, 0, maskInvert};
        const double mm[6] = {double(width), 0, 0, double(height), 0, 0};
        maskRasterizer.fillImageMask(maskRow, &maskCtx, maskWidth, maskHeight, mm, false, maskRowsRepeat);
        maskStr->close();
    }
    ImageRowReader reader(str, width, nc, converter->getBitsPerComponent());
    reader.reset();
    const bool rgb = colorMode == ColorMode::Rgb24 || colorMode == ColorMode::Bgr24;
    std::vector<uint8_t> lookup;
    if (nc == 1) lookup = makeLookup(converter, rgb);
    ImageRows ctx{&reader, converter, lookup.empty() ? nullptr : lookup.data(), nullptr, mask.get(), rgb,
                  width, height, nc, 0};
    double m[6];
    imageMatrix(state, m);
    rasterizer->drawImage(imageRow, &ctx, rgb ? colorMode : ColorMode::Gray8, true, width, height, m,
                          imageRowsRepeat);
    str->close();
}

bool RasterOutputDevice::drawMaskFromGrid(const PdfObject* reference, const double* m, PageBitmap* mask,
                                          Stream* maskStr, int maskWidth, int maskHeight,
                                          ImageSampleConverter* maskConverter) {
    if (!reference || !reference->isRef()) return false;
    int32_t x0, y0, w, h, xs, ys;
    if (!Rasterizer::uprightImageGrid(m, &x0, &y0, &w, &h, &xs, &ys)) return false;
    // Only a grid wholly on the page: then every pixel of it is painted as it is.
    const int32_t left = xs > 0 ? x0 : x0 - (w - 1), top = ys > 0 ? y0 : y0 - (h - 1);
    if (left < 0 || top < 0 || int64_t(left) + w > mask->width || int64_t(top) + h > mask->height) return false;
    const ScaledImageCache::Key key{reference->getRefNum(), reference->getRefGen(), true, w, h};
    const ScaledImageCache::Grid* grid = scaledImages.find(key);
    ScaledImageCache::Grid made;
    if (!grid) {
        // The grid drawn as the page would draw it, at the origin and unflipped.
        PageBitmap scaled(w, h, 1, ColorMode::Gray8, false, true);
        const double unit[6] = {double(w), 0, 0, double(h), 0, 0};
        drawMaskSamples(&scaled, vectorAntialias, maskStr, maskWidth, maskHeight, maskConverter, unit,
                        &paintedPixels);
        made = gridOf(key, 1, scaled);
        grid = scaledImages.keep(made);
        if (!grid) grid = &made;
    }
    for (int32_t y = 0; y < mask->height; ++y) std::memset(mask->rowPointer(y), 0, size_t(mask->width));
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* from = grid->bytes.data() + size_t(i) * size_t(w);
        uint8_t* row = mask->rowPointer(y0 + i * ys);
        if (xs > 0) {
            std::memcpy(row + x0, from, size_t(w));
        } else {
            for (int32_t j = 0; j < w; ++j) row[x0 - j] = from[j];
        }
    }
    return true;
}

bool RasterOutputDevice::drawImageFromGrid(const PdfObject* reference, const double* m, Stream* str, int width,
                                           int height, ImageSampleConverter* converter) {
    if (!reference || !reference->isRef()) return false;
    int32_t x0, y0, w, h, xs, ys;
    if (!Rasterizer::uprightImageGrid(m, &x0, &y0, &w, &h, &xs, &ys)) return false;
    const bool rgb = colorMode == ColorMode::Rgb24 || colorMode == ColorMode::Bgr24;
    const int32_t channels = rgb ? 3 : 1;
    // A grid far larger than a page (an image mostly outside it) is not worth keeping.
    if (int64_t(w) * h * channels > ScaledImageCache::budget / 4) return false;
    const ScaledImageCache::Key key{reference->getRefNum(), reference->getRefGen(), false, w, h};
    const ScaledImageCache::Grid* grid = scaledImages.find(key);
    ScaledImageCache::Grid made;
    if (!grid) {
        // An image that is not made smaller is drawn from its samples the first time: its grid would
        // outweigh them, and most images are drawn once.
        const bool shrunk = int64_t(w) * h < int64_t(width) * height;
        if (scaledImages.firstSight(key) && !shrunk) return false;
        PageBitmap scaled(w, h, 1, rgb ? ColorMode::Rgb24 : ColorMode::Gray8, false, true);
        {
            auto scaler = makeRasterizer(&scaled, vectorAntialias, nullptr);
            const uint8_t zero[3] = {0, 0, 0};
            scaler->clear(zero, 0);
            const int32_t nc = converter->getComponentCount();
            ImageRowReader reader(str, width, nc, converter->getBitsPerComponent());
            reader.reset();
            std::vector<uint8_t> lookup;
            if (nc == 1) lookup = makeLookup(converter, rgb);
            ImageRows ctx{&reader, converter, lookup.empty() ? nullptr : lookup.data(), nullptr, nullptr, rgb,
                          width, height, nc, 0};
            const double unit[6] = {double(w), 0, 0, double(h), 0, 0};
            scaler->drawImage(imageRow, &ctx, scaled.colorMode, false, width, height, unit, imageRowsRepeat);
            str->close();
        }
        made = gridOf(key, channels, scaled);
        grid = scaledImages.keep(made);
        if (!grid) grid = &made;
    }
    double placed[6];
    Rasterizer::uprightGridMatrix(x0, y0, w, h, xs, ys, placed);
    GridRows rows{grid, 0};
    rasterizer->drawImage(gridRow, &rows, rgb ? colorMode : ColorMode::Gray8, false, w, h, placed);
    return true;
}

void RasterOutputDevice::drawSoftMaskedImage(GraphicsState* state, PdfObject* reference, Stream* str, int width,
                                             int height, ImageSampleConverter* converter, Stream* maskStr,
                                             int maskWidth, int maskHeight, ImageSampleConverter* maskConverter) {
    double m[6];
    imageMatrix(state, m);
    auto mask = std::make_unique<PageBitmap>(bitmap->width, bitmap->height, 1, ColorMode::Gray8, false, true);
    countBitmap(*mask);
    if (!drawMaskFromGrid(reference, m, mask.get(), maskStr, maskWidth, maskHeight, maskConverter))
        drawMaskSamples(mask.get(), vectorAntialias, maskStr, maskWidth, maskHeight, maskConverter, m,
                        &paintedPixels);
    // Inside a soft-masked graphics state both masks apply.
    if (const PageBitmap* outer = rasterizer->getState()->softMask) {
        for (int32_t y = 0; y < mask->height; ++y) {
            uint8_t* row = mask->rowPointer(y);
            const uint8_t* o = y < outer->height ? outer->rowPointer(y) : nullptr;
            for (int32_t x = 0; x < mask->width; ++x)
                row[x] = o && x < outer->width ? uint8_t(div255(row[x] * o[x])) : 0;
        }
    }
    // The image's mask lives in a state of its own, so the graphics state's mask comes back after it.
    rasterizer->saveState();
    rasterizer->setSoftMask(mask.release());
    if (!drawImageFromGrid(reference, m, str, width, height, converter)) drawSamples(str, width, height, converter, m);
    rasterizer->restoreState();
}
