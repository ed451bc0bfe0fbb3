// Compositing a page over its paper passes over the pixels nothing painted since the clear; every kind of
// painting must still reach the result exactly as a composite of the whole page gives it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/raster/ColorSource.h"
#include "engine/raster/Rasterizer.h"
#include "tests/engine/raster/RasterTestUtil.h"

namespace {

constexpr int W = 40, H = 24;

struct ImageRows {
    int row = 0;
};

bool gradientRow(void* data, uint8_t* colours, uint8_t*) {
    auto* r = static_cast<ImageRows*>(data);
    for (int x = 0; x < 6; ++x) {
        colours[3 * x] = uint8_t(40 * x);
        colours[3 * x + 1] = uint8_t(30 * r->row);
        colours[3 * x + 2] = 90;
    }
    ++r->row;
    return true;
}

using Drawing = std::function<void(Rasterizer&)>;

struct Case {
    const char* name;
    Drawing draw;
};

void fillRect(Rasterizer& r, double alpha, uint8_t red, double x0, double y0, double x1, double y1) {
    r.setFillPattern(std::make_unique<SolidColor>(red, 40, 200));
    r.setFillAlpha(alpha);
    r.fill(rectPath(x0, y0, x1, y1), false);
}

// The whole page composited by a rasterizer that never cleared it, so nothing is passed over.
std::vector<uint8_t> fullComposite(const PageBitmap& drawn, const uint8_t* paper) {
    PageBitmap copy(drawn.width, drawn.height, 1, drawn.colorMode, true, true);
    for (int y = 0; y < drawn.height; ++y)
        std::memcpy(copy.rowPointer(y), drawn.rowPointer(y), size_t(std::abs(drawn.rowSize)));
    std::memcpy(copy.alphaPlane, drawn.alphaPlane, size_t(drawn.width) * drawn.height);
    Rasterizer fresh(&copy, true, nullptr);
    fresh.compositeBackground(paper);
    std::vector<uint8_t> out;
    for (int y = 0; y < copy.height; ++y)
        out.insert(out.end(), copy.rowPointer(y), copy.rowPointer(y) + std::abs(copy.rowSize));
    return out;
}

std::vector<uint8_t> pixels(const PageBitmap& b) {
    std::vector<uint8_t> out;
    for (int y = 0; y < b.height; ++y) out.insert(out.end(), b.rowPointer(y), b.rowPointer(y) + std::abs(b.rowSize));
    return out;
}

TEST(PageBackground, PaintedPixelsCompositeAsOverTheWholePage) {
    static uint8_t coverage[4 * 3] = {0, 60, 255, 128, 255, 255, 30, 0, 200, 10, 0, 90};
    const Case cases[] = {
        {"translucent fill", [](Rasterizer& r) { fillRect(r, 0.4, 250, 3.3, 2.5, 17.7, 9.2); }},
        {"fills over fills", [](Rasterizer& r) {
             fillRect(r, 0.3, 250, 3.3, 2.5, 17.7, 9.2);
             fillRect(r, 0.6, 10, 8.1, 5.5, 30.2, 20.9);
             fillRect(r, 1.0, 90, 20, 1, 22, 23);
         }},
        // A source alpha of 0 over nothing leaves colour bytes that are not the paper's under alpha 0.
        {"fill with alpha 0", [](Rasterizer& r) { fillRect(r, 0.0, 250, 5.5, 3.5, 25.5, 15.5); }},
        {"anti-aliased glyph", [](Rasterizer& r) {
             GlyphBitmap g;
             g.width = 4;
             g.height = 3;
             g.antialiased = true;
             g.data = coverage;
             r.setFillAlpha(0.8);
             r.fillGlyph(12, 12, g);
         }},
        {"stroke", [](Rasterizer& r) {
             r.setStrokePattern(std::make_unique<SolidColor>(0, 120, 0));
             r.setStrokeAlpha(0.5);
             r.setLineWidth(2.5);
             RasterPath p;
             p.moveTo(1, 22);
             p.lineTo(38, 3);
             r.stroke(p);
         }},
        {"image", [](Rasterizer& r) {
             ImageRows rows;
             const double m[6] = {13.4, 0, 0, 7.7, 20.3, 11.6};
             r.setFillAlpha(0.7);
             r.drawImage(gradientRow, &rows, ColorMode::Bgr24, false, 6, 4, m);
         }},
        {"transparent blit", [](Rasterizer& r) {
             PageBitmap patch(5, 4, 1, ColorMode::Bgr24, true, true);
             for (int y = 0; y < 4; ++y) std::memset(patch.rowPointer(y), 17 * y, 15);
             r.blitTransparent(&patch, 0, 0, 30, 18, 5, 4);
         }},
    };
    const uint8_t papers[2][3] = {{255, 255, 255}, {240, 220, 200}}; // stored byte order
    for (const Case& c : cases) {
        for (const auto& paper : papers) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(int(paper[0]));
            PageBitmap page(W, H, 1, ColorMode::Bgr24, true, true);
            Rasterizer r(&page, true, nullptr);
            r.clear(paper, 0);
            c.draw(r);
            const std::vector<uint8_t> expected = fullComposite(page, paper);
            r.compositeBackground(paper);
            EXPECT_EQ(pixels(page), expected);
        }
    }
}

// A bitmap cleared again (the next page of one size) rewrites only what was written since the last
// clear; it must come out as a fresh clear whatever was painted, also through another rasterizer.
TEST(PageBackground, ClearingAgainGivesAFreshPage) {
    const Drawing drawings[] = {
        [](Rasterizer& r) {
            fillRect(r, 0.4, 250, 3.3, 2.5, 17.7, 9.2);
            fillRect(r, 1.0, 90, 20, 1, 22, 23);
        },
        [](Rasterizer& r) { fillRect(r, 0.0, 250, 5.5, 3.5, 25.5, 15.5); },
        [](Rasterizer& r) {
            ImageRows rows;
            const double m[6] = {13.4, 0, 0, 7.7, 20.3, 11.6};
            r.drawImage(gradientRow, &rows, ColorMode::Bgr24, false, 6, 4, m);
        },
        [](Rasterizer& r) {
            PageBitmap patch(5, 4, 1, ColorMode::Bgr24, true, true);
            for (int y = 0; y < 4; ++y) std::memset(patch.rowPointer(y), 17 * y, 15);
            r.blitTransparent(&patch, 0, 0, 30, 18, 5, 4);
        },
    };
    const uint8_t paper[3] = {240, 220, 200}, other[3] = {1, 2, 3};
    PageBitmap fresh(W, H, 1, ColorMode::Bgr24, true, true);
    Rasterizer(&fresh, true, nullptr).clear(paper, 0);
    const std::vector<uint8_t> freshAlpha(fresh.alphaPlane, fresh.alphaPlane + W * H);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        PageBitmap page(W, H, 1, ColorMode::Bgr24, true, true);
        {
            Rasterizer first(&page, true, nullptr);
            first.clear(paper, 0);
            drawings[i](first);
            first.compositeBackground(paper);
        }
        Rasterizer second(&page, true, nullptr);
        second.clear(paper, 0);
        EXPECT_EQ(pixels(page), pixels(fresh));
        EXPECT_EQ(std::vector<uint8_t>(page.alphaPlane, page.alphaPlane + W * H), freshAlpha);
        // Painted again and cleared to another colour and back: every pixel is rewritten.
        drawings[(i + 1) % 4](second);
        second.clear(other, 0);
        drawings[i](second);
        second.compositeBackground(other);
        second.clear(paper, 0);
        EXPECT_EQ(pixels(page), pixels(fresh));
    }
}

// Handing a page over as a BMP file moves its rows (to 4-byte alignment): the next clear is a whole one.
TEST(PageBackground, ClearAfterHandOverRewritesEveryRow) {
    const uint8_t paper[3] = {255, 255, 255};
    PageBitmap page(5, 6, 1, ColorMode::Bgr24, true, false), fresh(5, 6, 1, ColorMode::Bgr24, true, false);
    Rasterizer(&fresh, false, nullptr).clear(paper, 0);
    {
        Rasterizer r(&page, false, nullptr);
        r.clear(paper, 0);
        fillRect(r, 1.0, 0, 1, 1, 3, 4);
        r.compositeBackground(paper);
    }
    page.asBmpImage();
    page.doneMark = 0;
    Rasterizer(&page, false, nullptr).clear(paper, 0);
    EXPECT_EQ(pixels(page), pixels(fresh));
}

TEST(PageBackground, ClearedToAnotherColourCompositesEveryPixel) {
    // Cleared to black under alpha 0, composited over white: untouched pixels become white too.
    PageBitmap page(W, H, 1, ColorMode::Gray8, true, true);
    Rasterizer r(&page, true, nullptr);
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    r.clear(black, 0);
    fillRect(r, 0.5, 0, 2, 2, 6, 6);
    const std::vector<uint8_t> expected = fullComposite(page, white);
    r.compositeBackground(white);
    EXPECT_EQ(pixels(page), expected);
    EXPECT_EQ(page.rowPointer(20)[30], 255);
}

// Every pixel against the formula itself, for widths around the lengths the rows are processed in.
TEST(PageBackground, EveryPixelFollowsTheFormula) {
    struct ModeCase {
        ColorMode mode;
        int channels;
    };
    const ModeCase modes[] = {{ColorMode::Gray8, 1}, {ColorMode::Rgb24, 3}, {ColorMode::Bgr24, 3}};
    const uint8_t paper[3] = {250, 131, 7};
    uint32_t seed = 5;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    for (const ModeCase& m : modes) {
        for (int w : {1, 5, 15, 16, 17, 33, 70}) {
            SCOPED_TRACE(w);
            PageBitmap page(w, 3, 1, m.mode, true, false);
            std::vector<uint8_t> before;
            for (int y = 0; y < 3; ++y)
                for (int i = 0; i < w * m.channels; ++i) before.push_back(page.rowPointer(y)[i] = next());
            // Row 0 mixed; rows 1 and 2 mostly nothing and mostly opaque (whole steps of one kind).
            for (int i = 0; i < 3 * w; ++i) {
                const uint8_t v = next();
                page.alphaPlane[i] = v < 60 ? 0 : v > 200 ? 255 : v;
                if (i >= w && i % 23 != 7) page.alphaPlane[i] = i < 2 * w ? 0 : 255;
            }
            Rasterizer r(&page, true, nullptr);
            r.compositeBackground(paper);
            for (int y = 0; y < 3; ++y) {
                for (int i = 0; i < w * m.channels; ++i) {
                    const int a = page.alphaPlane[y * w + i / m.channels];
                    const int t = before[size_t(y * w * m.channels + i)] * a + paper[i % m.channels] * (255 - a);
                    ASSERT_EQ(page.rowPointer(y)[i], ((t >> 8) + t + 128) >> 8) << "row " << y << " byte " << i;
                }
            }
        }
    }
}

} // namespace
