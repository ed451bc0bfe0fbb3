// The fast painters (span compositing, strip bookkeeping, clip shortcuts) must give exactly the
// pixels of the plain per-pixel reference on random scenes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/raster/Rasterizer.h"
#include "tests/engine/raster/RasterTestUtil.h"

namespace {

// Three components are written whatever the page mode, so the buffers need room for three bytes
// even on a gray page. The division truncates: 128 over 128 gives 16384 / 255 = 64.
void multiplyBlend(const uint8_t* s, const uint8_t* d, uint8_t* r, ColorMode) {
    for (int i = 0; i < 3; ++i) r[i] = uint8_t(s[i] * d[i] / 255);
}

// A row cursor over borrowed, tightly packed arrays. The callbacks only move row forward, so each
// draw needs a fresh ImageData; a reused one would start where the previous draw stopped.
struct ImageData {
    const uint8_t* pixels;
    const uint8_t* alpha;
    int32_t width, comps, row = 0;
};

// Hands out one byte per pixel and steps on with each call, so rows come strictly in order and
// cannot be asked for twice. The offset is computed in 64 bits.
bool maskRows(void* p, uint8_t* out) {
    auto* d = static_cast<ImageData*>(p);
    std::memcpy(out, d->pixels + int64_t(d->row++) * d->width, size_t(d->width));
    return true;
}

// Colour and alpha come from the same row, which is why row advances only after both copies.
// Without an alpha array the alpha buffer stays unwritten, so the caller has to pass withAlpha as
// false in that case.
bool imageRows(void* p, uint8_t* out, uint8_t* alpha) {
    auto* d = static_cast<ImageData*>(p);
    std::memcpy(out, d->pixels + int64_t(d->row) * d->width * d->comps, size_t(d->width * d->comps));
    if (d->alpha) std::memcpy(alpha, d->alpha + int64_t(d->row) * d->width, size_t(d->width));
    ++d->row;
    return true;
}

// A gradient that is not static, so painters must ask it per pixel.
class Gradient : public ColorSource {
public:
    std::unique_ptr<ColorSource> copy() const override { return std::make_unique<Gradient>(); }
    // The casts wrap modulo 256: the first component is 252 at x = 36 and 259 - 256 = 3 at x = 37.
    // Neighbouring pixels therefore differ clearly, and a run painted in one colour would be
    // noticed.
    void getColor(int32_t x, int32_t y, uint8_t* out) const override {
        out[0] = uint8_t(x * 7);
        out[1] = uint8_t(y * 13);
        out[2] = uint8_t(x * y);
    }
    int32_t isStatic() const override { return 0; }
};

// Replays one seeded list of operations on whatever rasterizer it is given. The vectors are
// refilled for each operation that needs them, while the backdrop is kept for the whole run
// because the rasterizer receives only a raw pointer to it.
class Scene {
public:
    explicit Scene(uint32_t seed) : seed(seed) {}

    // Runs the same random operations on a rasterizer in fast or reference mode.
    void run(Rasterizer& r, PageBitmap& bmp, PageBitmap* softMask) {
        // The generator restarts from the seed on each run, so two runs draw the same numbers.
        // That holds only while no draw depends on what the rasterizer returned or painted; one
        // extra draw in one mode would shift everything after it.
        std::mt19937 rng(seed);
        // A new distribution per call keeps no state between calls. The lower bound must not
        // exceed the upper one.
        auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
        // Gives 0 to n - 1 for a positive n. The unsigned modulus keeps the result from going
        // negative.
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        const double W = bmp.width, H = bmp.height;
        const uint8_t bg[3] = {uint8_t(pick(256)), uint8_t(pick(256)), uint8_t(pick(256))};
        // A third of the scenes start with alpha 0, so painting onto a fully transparent page is
        // covered as well as onto a random backdrop alpha.
        r.clear(bg, uint8_t(pick(3) == 0 ? 0 : pick(256)));
        // Three to eight operations. Settings made in one of them carry over to the next, so the
        // combinations build up over a scene.
        const int ops = 3 + pick(6);
        int saved = 0;
        for (int op = 0; op < ops; ++op) {
            // Half of the changes return to exactly 1.0, because a random value would practically
            // never hit the fully opaque case.
            if (pick(4) == 0) r.setFillAlpha(pick(2) ? 1.0 : uni(0, 1));
            if (pick(4) == 0) r.setStrokeAlpha(pick(2) ? 1.0 : uni(0, 1));
            if (pick(6) == 0) r.setBlendFunction(pick(2) ? multiplyBlend : nullptr);
            // One operation in five switches to the gradient and 4/5 * 1/3, about a quarter, to a
            // solid colour; the rest keep the current pattern. The second pick happens only if the
            // first fails, which is the same in both runs.
            if (pick(5) == 0) r.setFillPattern(std::make_unique<Gradient>());
            else if (pick(3) == 0)
                r.setFillPattern(std::make_unique<SolidColor>(uint8_t(pick(256)), uint8_t(pick(256)), uint8_t(pick(256))));
            if (pick(4) == 0)
                r.setStrokePattern(std::make_unique<SolidColor>(uint8_t(pick(256)), uint8_t(pick(256)), uint8_t(pick(256))));
            if (softMask && pick(8) == 0) {
                // A new bitmap is made for each call, so the caller's mask is only read and can
                // serve both runs and all later scenes.
                auto* m = new PageBitmap(bmp.width, bmp.height, 1, ColorMode::Gray8, false, true);
                // One block copy works because both bitmaps are 8-bit with rows padded to a single
                // byte. The mask has to be exactly as large as the page.
                std::memcpy(m->rows, softMask->rows, size_t(bmp.width) * bmp.height);
                r.setSoftMask(m);
            }
            if (pick(12) == 0) { // painting into a non-isolated group over this backdrop
                // Built at most once per scene. Its random alpha is therefore drawn only on first
                // use, and later operations reuse it with other offsets.
                if (!backdrop) {
                    // The four extra columns and rows leave room for the largest offset of 4
                    // picked below: a page 37 wide gets a backdrop 41 wide.
                    backdrop = std::make_unique<PageBitmap>(bmp.width + 4, bmp.height + 4, 1, ColorMode::Gray8, true, true);
                    for (int i = 0; i < backdrop->width * backdrop->height; ++i) backdrop->alphaPlane[i] = uint8_t(pick(256));
                }
                r.setGroupBackdrop(backdrop.get(), pick(5), pick(5));
            }
            // A third of the operations get a random matrix, another third (1/2 of the remaining
            // 2/3) go back to the identity, and the last third keep what was set. The identity
            // matters because it leaves axis-parallel edges axis-parallel.
            if (pick(3) == 0) r.setMatrix(uni(0.5, 2), uni(-0.5, 0.5), uni(-0.5, 0.5), uni(0.5, 2), uni(-5, 5), uni(-5, 5));
            else if (pick(2) == 0) r.setMatrix(1, 0, 0, 1, 0, 0);
            // Fills and strokes take two of the nine values each, so they are twice as likely as
            // the other operations.
            switch (pick(9)) {
            case 0: { // clip
                // The state stays saved until the end of the scene, so the clip applies to all
                // following operations and later clips narrow it further. The count in saved makes
                // the final loop undo exactly as many saves.
                r.saveState();
                ++saved;
                // The rectangle's corners are drawn independently, so the second can lie left of
                // or above the first, and the clip may come out very small or reversed.
                if (pick(2))
                    r.clipToRect(uni(-3, W), uni(-3, H), uni(0, W + 3), uni(0, H + 3));
                else
                    r.clipToPath(randomPath(rng, W, H), pick(2));
                break;
            }
            case 1:
            case 2: r.fill(randomPath(rng, W, H), pick(2)); break;
            case 3:
            case 4: {
                // Width 0 is chosen on purpose in a third of the strokes, since a random width
                // starts at 0.3 and would not reach it.
                r.setLineWidth(pick(3) == 0 ? 0 : uni(0.3, 6));
                r.setLineCap(pick(3));
                r.setLineJoin(pick(3));
                r.setMiterLimit(uni(1, 12));
                r.setStrokeAdjust(pick(2));
                if (pick(3) == 0) {
                    // Only the first one to three entries are used. The third may be close to 0,
                    // and the phase below may be negative.
                    double dash[3] = {uni(0.5, 6), uni(0.5, 4), uni(0, 3)};
                    r.setLineDash(dash, 1 + pick(3), uni(-5, 10));
                } else {
                    // Clears the dash of an earlier stroke, which would otherwise stay in force
                    // for this one.
                    r.setLineDash(nullptr, 0, 0);
                }
                r.stroke(randomPath(rng, W, H));
                break;
            }
            case 5: { // glyph
                GlyphBitmap g;
                g.width = 1 + pick(12);
                g.height = 1 + pick(12);
                g.antialiased = pick(2);
                g.x = pick(5);
                g.y = pick(12);
                // Anti-aliased glyphs take a byte per pixel, others a bit per pixel with each row
                // filled up to whole bytes: a width of 9 gives (9 + 7) / 8 = 2 bytes per row.
                const int bytes = g.antialiased ? g.width * g.height : (g.width + 7) / 8 * g.height;
                glyphData.assign(size_t(bytes), 0);
                // About a third of the bytes are 0, a third 255 and a third random, so blank and
                // full coverage turn up far more often than in uniform data.
                for (auto& b : glyphData) b = uint8_t(pick(3) == 0 ? 0 : pick(2) ? 255 : pick(256));
                // Taken only after the vector has been resized and filled, since assign may move
                // its storage.
                g.data = glyphData.data();
                r.fillGlyph(uni(-5, W + 5), uni(-5, H + 5), g);
                break;
            }
            case 6: { // image mask
                const int w = 1 + pick(20), h = 1 + pick(20);
                pixels.assign(size_t(w * h), 0);
                // Mask samples are whole bytes of 0 or 1, not packed bits, matching the width
                // bytes per row that maskRows copies.
                for (auto& p : pixels) p = uint8_t(pick(2));
                ImageData d{pixels.data(), nullptr, w, 1};
                double m[6];
                randomImageMatrix(rng, W, H, m);
                r.fillImageMask(maskRows, &d, w, h, m, pick(2));
                break;
            }
            case 7: { // image
                const int w = 1 + pick(20), h = 1 + pick(20);
                // A bilevel page is given gray images; on other pages the image has the page's own
                // mode, so no other conversion is asked for here.
                const ColorMode mode = bmp.colorMode == ColorMode::Bilevel ? ColorMode::Gray8 : bmp.colorMode;
                const int comps = mode == ColorMode::Gray8 ? 1 : 3;
                pixels.assign(size_t(w * h * comps), 0);
                for (auto& p : pixels) p = uint8_t(pick(256));
                const bool withAlpha = pick(3) == 0;
                alpha.assign(size_t(w * h), 0);
                // The alpha values are drawn even if withAlpha is false. The pointer and the flag
                // passed to drawImage both follow withAlpha and have to agree.
                for (auto& a : alpha) a = uint8_t(pick(3) == 0 ? 255 : pick(256));
                ImageData d{pixels.data(), withAlpha ? alpha.data() : nullptr, w, comps};
                double m[6];
                randomImageMatrix(rng, W, H, m);
                r.drawImage(imageRows, &d, mode, withAlpha, w, h, m);
                break;
            }
            case 8: { // a group bitmap composited back
                const int w = 1 + pick(16), h = 1 + pick(16);
                PageBitmap group(w, h, 1, bmp.colorMode, pick(2), false);
                // rowSize can be negative, so the byte count uses its absolute value and the rows
                // are reached through rowPointer, not by indexing from rows.
                const int rowBytes = std::abs(group.rowSize);
                for (int y = 0; y < h; ++y)
                    for (int i = 0; i < rowBytes; ++i) group.rowPointer(y)[i] = uint8_t(pick(256));
                // The plane exists only if the group was made with alpha, which the pick in its
                // constructor decides.
                if (group.alphaPlane)
                    for (int i = 0; i < w * h; ++i) group.alphaPlane[i] = uint8_t(pick(4) == 0 ? 255 : pick(256));
                // The origin lies on the page but the group may hang over it: at dx = 36 on a page
                // 37 wide, just one of up to 16 columns lands.
                const int dx = pick(int(W)), dy = pick(int(H));
                r.composite(&group, 0, 0, dx, dy, w, h, pick(2), pick(2));
                break;
            }
            }
        }
        while (saved-- > 0) r.restoreState();
    }

private:
    // Builds one or two subpaths of one to six pieces, reaching up to 4 units outside the page.
    // The generator comes by reference; a copy would give the same shape again on the next call.
    static RasterPath randomPath(std::mt19937& rng, double W, double H) {
        auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
        RasterPath p;
        const int subpaths = 1 + int(rng() % 2);
        for (int s = 0; s < subpaths; ++s) {
            p.moveTo(uni(-4, W + 4), uni(-4, H + 4));
            const int n = 1 + int(rng() % 6);
            for (int i = 0; i < n; ++i) {
                // Axis-parallel pieces exercise the rectangle shortcuts and hints.
                double x, y;
                // The current point supplies the coordinate that stays fixed, so the first two
                // cases give exactly vertical and exactly horizontal lines.
                p.getCurrentPoint(&x, &y);
                switch (rng() % 4) {
                case 0: p.lineTo(x, uni(-4, H + 4)); break;
                case 1: p.lineTo(uni(-4, W + 4), y); break;
                case 2:
                    p.curveTo(uni(-4, W + 4), uni(-4, H + 4), uni(-4, W + 4), uni(-4, H + 4), uni(-4, W + 4),
                              uni(-4, H + 4));
                    break;
                default: p.lineTo(uni(-4, W + 4), uni(-4, H + 4)); break;
                }
            }
            // Half of the subpaths stay open, which matters to strokes: they have ends there
            // instead of a closing join.
            if (rng() % 2) p.close();
        }
        return p;
    }

    // m[0] and m[2] feed x while m[1] and m[3] feed y. In the quarter turns sx therefore goes to
    // m[2] and sy to m[1], which keeps the extent within the page size in each direction. Negative
    // values mirror the image.
    static void randomImageMatrix(std::mt19937& rng, double W, double H, double* m) {
        auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
        const double sx = uni(-W, W), sy = uni(-H, H);
        switch (rng() % 3) {
        case 0: m[0] = sx, m[1] = 0, m[2] = 0, m[3] = sy; break;            // upright, maybe mirrored
        case 1: m[0] = 0, m[1] = sy, m[2] = sx, m[3] = 0; break;            // quarter turns
        default: m[0] = sx, m[1] = uni(-3, 3), m[2] = uni(-3, 3), m[3] = sy; // sheared
        }
        m[4] = uni(-5, W + 5);
        m[5] = uni(-5, H + 5);
    }

    uint32_t seed;
    std::vector<uint8_t> glyphData, pixels, alpha;
    std::unique_ptr<PageBitmap> backdrop;
};

struct ModeCase {
    ColorMode mode;
    bool alpha;
    bool aa;
    int width = 37, height = 29; // wide pages give long spans (where per-span tables are built)
};

class FastPipeAgreement : public testing::TestWithParam<ModeCase> {};

// Each seed is painted on two equal pages, one of them in reference mode, and then pixels, alpha
// and the modified region are compared. The region counts too: a fast painter that reports too
// much or too little fails even if its pixels are right.
TEST_P(FastPipeAgreement, RandomScenesMatchReferenceBitForBit) {
    const ModeCase mc = GetParam();
    const int W = mc.width, H = mc.height;
    PageBitmap mask(W, H, 1, ColorMode::Gray8, false, true);
    // A fixed seed makes the soft mask the same in all scenes, so a failing scene number is enough
    // to repeat it.
    std::mt19937 mrng(99);
    for (int i = 0; i < W * H; ++i) mask.rows[i] = uint8_t(mrng() % 256);
    int differing = 0;
    // Wide pages have about four times the pixels (170 * 24 = 4080 against 37 * 29 = 1073), so
    // fewer scenes keep the work similar.
    const uint32_t seeds = W > 100 ? 120 : 400;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        PageBitmap fastBmp(W, H, 1, mc.mode, mc.alpha, false), refBmp(W, H, 1, mc.mode, mc.alpha, false);
        Rasterizer fast(&fastBmp, mc.aa, nullptr), ref(&refBmp, mc.aa, nullptr);
        // Must come before the first operation, or part of the reference page would be painted by
        // the fast painters.
        ref.setReferenceMode(true);
        Scene(seed).run(fast, fastBmp, &mask);
        Scene(seed).run(ref, refBmp, &mask);
        bool same = true;
        // Whole row bytes are compared, unused bits included: a bilevel row of 37 pixels takes 5
        // bytes, and its 3 spare bits must agree as well.
        const int rowBytes = std::abs(fastBmp.rowSize);
        for (int y = 0; y < H && same; ++y)
            same = std::memcmp(fastBmp.rowPointer(y), refBmp.rowPointer(y), size_t(rowBytes)) == 0;
        if (mc.alpha) same = same && std::memcmp(fastBmp.alphaPlane, refBmp.alphaPlane, size_t(W * H)) == 0;
        int32_t a[4], b[4];
        fast.getModifiedRegion(&a[0], &a[1], &a[2], &a[3]);
        ref.getModifiedRegion(&b[0], &b[1], &b[2], &b[3]);
        same = same && std::equal(a, a + 4, b);
        // Each differing scene is counted, but only the first three are named; the check after the
        // loop reports the total.
        if (!same && ++differing <= 3) ADD_FAILURE() << "scene " << seed << " differs";
    }
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, FastPipeAgreement,
                         testing::Values(ModeCase{ColorMode::Gray8, false, false}, ModeCase{ColorMode::Gray8, false, true},
                                         ModeCase{ColorMode::Bgr24, true, true}, ModeCase{ColorMode::Bgr24, false, false},
                                         ModeCase{ColorMode::Rgb24, true, false}, ModeCase{ColorMode::Rgb24, false, true},
                                         ModeCase{ColorMode::Bilevel, false, false},
                                         ModeCase{ColorMode::Bilevel, true, true},
                                         ModeCase{ColorMode::Gray8, true, true}, ModeCase{ColorMode::Gray8, true, false},
                                         ModeCase{ColorMode::Bgr24, true, false}));

// The two trailing numbers replace the default page size, and a width above 100 also selects the
// smaller number of scenes.
INSTANTIATE_TEST_SUITE_P(Wide, FastPipeAgreement,
                         testing::Values(ModeCase{ColorMode::Gray8, false, true, 170, 24},
                                         ModeCase{ColorMode::Bgr24, false, false, 170, 24},
                                         ModeCase{ColorMode::Rgb24, true, true, 170, 24},
                                         ModeCase{ColorMode::Bgr24, false, true, 170, 24},
                                         // Long translucent runs over pixels with an alpha plane.
                                         ModeCase{ColorMode::Gray8, true, true, 170, 24},
                                         ModeCase{ColorMode::Bgr24, true, false, 170, 24},
                                         ModeCase{ColorMode::Bgr24, true, true, 170, 24}));

// Wide anti-aliased glyphs (rows painted many pixels at a time) over areas with nothing, something
// opaque and something translucent below, mostly at fill alpha 1.
TEST(FastPipeGlyphs, WideGlyphRowsMatchReferenceBitForBit) {
    const ColorMode modes[] = {ColorMode::Gray8, ColorMode::Rgb24, ColorMode::Bgr24};
    constexpr int W = 96, H = 40;
    int differing = 0;
    for (ColorMode mode : modes) {
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            PageBitmap fastBmp(W, H, 1, mode, true, false), refBmp(W, H, 1, mode, true, false);
            Rasterizer fast(&fastBmp, true, nullptr), ref(&refBmp, true, nullptr);
            ref.setReferenceMode(true);
            for (Rasterizer* r : {&fast, &ref}) {
                // Restarted for each rasterizer, so both paint the same boxes and glyphs.
                std::mt19937 rng(seed);
                auto pick = [&](int n) { return int(rng() % unsigned(n)); };
                const uint8_t paper[3] = {255, 250, 240};
                r->clear(paper, 0);
                // An opaque box and a translucent one.
                r->setFillPattern(std::make_unique<SolidColor>(uint8_t(pick(256)), uint8_t(pick(256)), uint8_t(pick(256))));
                r->fill(rectPath(pick(W), pick(H), pick(W), pick(H)), false);
                // Gives 0.2 to 0.79, so the second box is neither invisible nor opaque.
                r->setFillAlpha(0.2 + pick(60) / 100.0);
                r->fill(rectPath(pick(W), pick(H), pick(W), pick(H)), false);
                std::vector<uint8_t> data;
                for (int k = 0; k < 6; ++k) {
                    r->setFillAlpha(pick(4) == 0 ? 0.7 : 1.0);
                    r->setFillPattern(std::make_unique<SolidColor>(uint8_t(pick(256)), uint8_t(pick(256)), uint8_t(pick(256))));
                    GlyphBitmap g;
                    g.width = 1 + pick(70);
                    g.height = 1 + pick(20);
                    g.antialiased = true;
                    data.assign(size_t(g.width * g.height), 0);
                    // Runs of blank, full and partial coverage, as glyph rows have them.
                    for (size_t i = 0; i < data.size();) {
                        // Runs go through the flat array and may cross row ends: with a width of
                        // 10, a run of 20 fills two rows' worth. The kind holds for the whole run,
                        // but kind 2 draws a new value for each pixel.
                        const int len = 1 + pick(20), kind = pick(3);
                        for (int j = 0; j < len && i < data.size(); ++j, ++i)
                            data[i] = uint8_t(kind == 0 ? 0 : kind == 1 ? 255 : pick(256));
                    }
                    g.data = data.data();
                    // Origins reach from -10 to 105 across and from -5 to 54 down on a 96 by 40
                    // page, so some glyphs are cut at the edges or miss the page.
                    r->fillGlyph(pick(W + 20) - 10, pick(H + 20) - 5, g);
                }
            }
            bool same = true;
            for (int y = 0; y < H && same; ++y)
                same = std::memcmp(fastBmp.rowPointer(y), refBmp.rowPointer(y), size_t(std::abs(fastBmp.rowSize))) == 0;
            same = same && std::memcmp(fastBmp.alphaPlane, refBmp.alphaPlane, size_t(W * H)) == 0;
            if (!same && ++differing <= 3) ADD_FAILURE() << "mode " << int(mode) << " scene " << seed << " differs";
        }
    }
    EXPECT_EQ(differing, 0);
}

// Wide images under a clip path (shaped rows of per-pixel colours, mostly fully inside the clip) at fill
// alpha 1 and below, with and without their own alpha, over nothing, opaque and translucent areas.
TEST(FastPipeImages, ClippedImageRowsMatchReferenceBitForBit) {
    struct Target {
        ColorMode mode;
        bool alpha;
    };
    const Target targets[] = {{ColorMode::Gray8, true},  {ColorMode::Rgb24, true},  {ColorMode::Bgr24, true},
                              {ColorMode::Gray8, false}, {ColorMode::Rgb24, false}, {ColorMode::Bgr24, false}};
    constexpr int W = 120, H = 36;
    int differing = 0;
    for (const Target& t : targets) {
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            PageBitmap fastBmp(W, H, 1, t.mode, t.alpha, false), refBmp(W, H, 1, t.mode, t.alpha, false);
            Rasterizer fast(&fastBmp, true, nullptr), ref(&refBmp, true, nullptr);
            ref.setReferenceMode(true);
            for (Rasterizer* r : {&fast, &ref}) {
                std::mt19937 rng(seed);
                auto pick = [&](int n) { return int(rng() % unsigned(n)); };
                const uint8_t paper[3] = {255, 250, 240};
                r->clear(paper, uint8_t(pick(2) ? 0 : 255));
                r->setFillPattern(std::make_unique<SolidColor>(uint8_t(pick(256)), uint8_t(pick(256)), uint8_t(pick(256))));
                r->fill(rectPath(pick(W), pick(H), pick(W), pick(H)), false);
                r->setFillAlpha(0.2 + pick(60) / 100.0);
                r->fill(rectPath(pick(W), pick(H), pick(W), pick(H)), false);
                // Replaces the box's alpha, which would otherwise apply to the image and leave the
                // opaque case untested.
                r->setFillAlpha(pick(4) == 0 ? 0.6 : 1.0);
                // A slanted clip: rows are partly inside, with anti-aliased edges.
                r->saveState();
                RasterPath clip;
                // The top edge falls from -1.3 to 2.7 and the left side runs from x = -2..7 to
                // 0.6..11.6. The edges thus cross pixels at changing positions, while the middle
                // of most rows is fully inside.
                clip.moveTo(-2 + pick(10), -1.3);
                clip.lineTo(W - pick(10) + 0.4, 2.7);
                clip.lineTo(W + 1.5, H - pick(8) + 0.3);
                clip.lineTo(pick(12) + 0.6, H + 0.8);
                clip.close();
                r->clipToPath(clip, false);
                const int w = 40 + pick(60), h = 4 + pick(12);
                // Bgr24 pages get Rgb24 images, so the two component orders meet in the fast
                // painters as well.
                const ColorMode mode = t.mode == ColorMode::Gray8 ? ColorMode::Gray8 : ColorMode::Rgb24;
                const int comps = mode == ColorMode::Gray8 ? 1 : 3;
                std::vector<uint8_t> pixels(size_t(w * h * comps)), alpha(size_t(w * h));
                for (auto& p : pixels) p = uint8_t(pick(256));
                // Kinds 1 and 2 both mean 255, so about half of the runs are opaque, a quarter
                // transparent and a quarter random.
                for (size_t i = 0; i < alpha.size();) {
                    const int len = 1 + pick(30), kind = pick(4);
                    for (int j = 0; j < len && i < alpha.size(); ++j, ++i)
                        alpha[i] = uint8_t(kind == 0 ? 0 : kind == 3 ? pick(256) : 255);
                }
                const bool withAlpha = pick(2);
                ImageData d{pixels.data(), withAlpha ? alpha.data() : nullptr, w, comps};
                // Overhanging the page, as full-page images do.
                const double m[6] = {W + 3.0 - pick(20), 0, 0, -(H + 2.0), -1.5 + pick(8), H + 1.0};
                r->drawImage(imageRows, &d, mode, withAlpha, w, h, m);
                r->restoreState();
            }
            bool same = true;
            for (int y = 0; y < H && same; ++y)
                same = std::memcmp(fastBmp.rowPointer(y), refBmp.rowPointer(y), size_t(std::abs(fastBmp.rowSize))) == 0;
            if (t.alpha) same = same && std::memcmp(fastBmp.alphaPlane, refBmp.alphaPlane, size_t(W * H)) == 0;
            if (!same && ++differing <= 3) ADD_FAILURE() << "mode " << int(t.mode) << " scene " << seed << " differs";
        }
    }
    EXPECT_EQ(differing, 0);
}

} // namespace
