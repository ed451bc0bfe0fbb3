// Upright and quarter-turned images and masks are painted a row at a time (column tables, box sums
// from column totals, repeated rows reused); the result must be the per-pixel reference walk's, bit
// for bit, for enlarged, reduced, mirrored, turned and clipped images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/raster/Rasterizer.h"

namespace {

// A cursor over sample arrays owned by the test. row moves on with each row delivered, so every
// drawing needs a Source of its own. alpha is null when the image has none.
struct Source {
    const std::vector<uint8_t>* pixels;
    const std::vector<uint8_t>* alpha;
    int32_t width, comps, row = 0;
};

// Delivers one byte a sample. Nothing checks the end of the data, so no more rows may be asked for
// than the image has.
bool maskRows(void* p, uint8_t* out) {
    auto* s = static_cast<Source*>(p);
    std::memcpy(out, s->pixels->data() + int64_t(s->row++) * s->width, size_t(s->width));
    return true;
}

bool imageRows(void* p, uint8_t* out, uint8_t* alpha) {
    auto* s = static_cast<Source*>(p);
    const int64_t rowBytes = int64_t(s->width) * s->comps;
    std::memcpy(out, s->pixels->data() + s->row * rowBytes, size_t(rowBytes));
    if (s->alpha) std::memcpy(alpha, s->alpha->data() + int64_t(s->row) * s->width, size_t(s->width));
    // Moved on only here, since the colour and the alpha copy both use the same row number.
    ++s->row;
    return true;
}

enum class Clip { None, Rect, Path };

struct GridCase {
    int32_t width, height;
    double m[6];
};

// Image sizes and placements on a 70 x 90 page: reduced by whole and by uneven factors, enlarged,
// one to one, mirrored either way, turned, hanging over the page edges.
const GridCase kGrids[] = {
    {200, 150, {60, 0, 0, 45, 10.3, 12.6}},   {61, 47, {61, 0, 0, 47, 3, 4}},
    {23, 17, {80.4, 0, 0, 61.7, 4.2, 3.9}},   {300, 40, {-70, 0, 0, 30, 80.5, 5.5}},
    {37, 90, {50, 0, 0, -65, 20, 68}},        {120, 120, {130, 0, 0, 100, -20, -15}},
    {5, 400, {88, 0, 0, 3, 1, 30}},           {400, 3, {2.5, 0, 0, 69, 40, 0.5}},
    {7, 3000, {60, 0, 0, 2.6, 5, 40}}, // boxes of more rows than 16-bit byte totals hold
    // Quarter turns either way, reduced and enlarged.
    {200, 150, {0, 60, 45, 0, 10.3, 2.6}},    {23, 17, {0, -61.7, 80.4, 0, 4.2, 66}},
    {61, 47, {0, 61, -47, 0, 60, 4}},         {120, 90, {0, -100, -130, 0, 100, 90}},
};

// mask chooses fillImageMask() instead of drawImage(). The alpha flag then has no effect, as
// maskRows() delivers no alpha.
struct RowCase {
    ColorMode mode;
    bool aa;
    Clip clip;
    bool alpha;
    bool mask;
};

class ImageRowsAgreement : public testing::TestWithParam<RowCase> {};

// Paints each grid twice under equal state, once in reference mode, and compares colour rows,
// alpha plane and modified region.
TEST_P(ImageRowsAgreement, RowPaintingMatchesReference) {
    const RowCase rc = GetParam();
    const int W = 70, H = 90; // taller than wide: turned rows are longer than upright ones
    // The generator runs on from grid to grid, so a grid put in or moved changes the samples of
    // those after it.
    std::mt19937 rng(11);
    int differing = 0, n = 0;
    for (const GridCase& gc : kGrids) {
        ++n;
        // A bilevel page is fed gray samples: drawImage() below is told Gray8 whenever there is
        // one component.
        const int comps = rc.mode == ColorMode::Gray8 || rc.mode == ColorMode::Bilevel ? 1 : 3;
        std::vector<uint8_t> pixels(size_t(gc.width) * gc.height * (rc.mask ? 1 : comps));
        std::vector<uint8_t> alpha(size_t(gc.width) * gc.height);
        // Runs of equal values and whole repeated rows, as scans and flat artwork have.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = i > 0 && rng() % 3 ? pixels[i - 1] : uint8_t(rc.mask ? rng() % 2 : rng() % 256);
        // About a third of the alphas are 0, a third 255 and the rest random, so skipped, opaque
        // and blended pixels lie side by side.
        for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(rng() % 3 == 0 ? 0 : rng() % 2 ? 255 : rng() % 256);
        // Random runs hardly ever repeat a whole row, so row 1 is made a copy of row 0 to bring in
        // the reuse of repeated rows.
        if (gc.height > 2) {
            const size_t rowBytes = pixels.size() / size_t(gc.height);
            std::memcpy(&pixels[rowBytes], &pixels[0], rowBytes);
        }
        // New bitmaps for each grid keep a difference in one from showing up again in the next.
        PageBitmap fastBmp(W, H, 1, rc.mode, true, false), refBmp(W, H, 1, rc.mode, true, false);
        Rasterizer fast(&fastBmp, rc.aa, nullptr), ref(&refBmp, rc.aa, nullptr);
        ref.setReferenceMode(true);
        for (Rasterizer* r : {&fast, &ref}) {
            // A half-transparent coloured page makes the result depend on the destination, which
            // blank pixels could hide.
            const uint8_t bg[3] = {200, 180, 160};
            r->clear(bg, 128);
            r->setFillPattern(std::make_unique<SolidColor>(30, 60, 90));
            // The edges fall inside pixels, and the right one, 71.2, lies beyond the page.
            if (rc.clip == Clip::Rect) r->clipToRect(7.6, 5.3, 71.2, 60.8);
            // Slanted edges give the clip another extent on nearly every row, and the corner at x
            // 85 is off the page.
            if (rc.clip == Clip::Path) {
                RasterPath p;
                p.moveTo(5, 3);
                p.lineTo(85, 20);
                p.lineTo(60, 66);
                p.lineTo(8, 50);
                p.close();
                r->clipToPath(p, false);
            }
            // Made inside the loop so that both rasterizers read from row 0.
            Source s{&pixels, rc.alpha ? &alpha : nullptr, gc.width, rc.mask ? 1 : comps};
            if (rc.mask)
                r->fillImageMask(maskRows, &s, gc.width, gc.height, gc.m, false);
            else
                r->drawImage(imageRows, &s, comps == 1 ? ColorMode::Gray8 : rc.mode, rc.alpha, gc.width, gc.height,
                             gc.m);
        }
        bool same = true;
        const int rowBytes = std::abs(fastBmp.rowSize);
        for (int y = 0; y < H && same; ++y)
            same = std::memcmp(fastBmp.rowPointer(y), refBmp.rowPointer(y), size_t(rowBytes)) == 0;
        same = same && std::memcmp(fastBmp.alphaPlane, refBmp.alphaPlane, size_t(W * H)) == 0;
        // The region reported as changed must agree too: a wrong one would not show in the pixels.
        int32_t a[4], b[4];
        fast.getModifiedRegion(&a[0], &a[1], &a[2], &a[3]);
        ref.getModifiedRegion(&b[0], &b[1], &b[2], &b[3]);
        same = same && std::equal(a, a + 4, b);
        // Failures here do not stop the test, so one run names every grid that differs, numbered
        // from 1 in table order.
        if (!same) {
            ++differing;
            ADD_FAILURE() << "grid " << n << " (" << gc.width << " x " << gc.height << ") differs";
        }
    }
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageRowsAgreement,
    testing::Values(RowCase{ColorMode::Rgb24, false, Clip::None, false, false},
                    RowCase{ColorMode::Rgb24, true, Clip::Rect, false, false},
                    RowCase{ColorMode::Bgr24, true, Clip::Path, true, false},
                    RowCase{ColorMode::Rgb24, false, Clip::Path, true, false},
                    RowCase{ColorMode::Gray8, true, Clip::None, true, false},
                    RowCase{ColorMode::Gray8, false, Clip::Rect, false, false},
                    RowCase{ColorMode::Bilevel, true, Clip::Rect, false, false},
                    RowCase{ColorMode::Rgb24, false, Clip::None, false, true},
                    RowCase{ColorMode::Rgb24, true, Clip::Rect, false, true},
                    RowCase{ColorMode::Gray8, true, Clip::Path, false, true},
                    RowCase{ColorMode::Bgr24, false, Clip::Path, false, true},
                    RowCase{ColorMode::Bilevel, false, Clip::None, false, true}));

// Rows after the end of a source's data: a source that stops after its data and says its last row
// repeats paints what the same image given row by row paints, and is called no more.
struct EndingSource {
    const std::vector<uint8_t>* pixels;
    int32_t rowBytes, width, dataRows; // rows of data; the last of them repeats to the end
    // Rows delivered so far, which is also the number of the next row.
    int32_t calls = 0;
    const uint8_t* rowAt(int32_t y) const { return pixels->data() + int64_t(y) * rowBytes; }
};

bool endingMask(void* p, uint8_t* out) {
    auto* s = static_cast<EndingSource*>(p);
    // With 7 rows of data, calls 0 to 6 give rows 0 to 6 and every later call gives row 6 again.
    std::memcpy(out, s->rowAt(std::min(s->calls++, s->dataRows - 1)), size_t(s->rowBytes));
    return true;
}

bool endingImage(void* p, uint8_t* out, uint8_t* alpha) {
    auto* s = static_cast<EndingSource*>(p);
    std::memcpy(out, s->rowAt(std::min(s->calls++, s->dataRows - 1)), size_t(s->rowBytes));
    std::memset(alpha, 255, size_t(s->width));
    return true;
}

// True once the last data row has been handed out. With 7 rows that is after the seventh call,
// when the row just given stands for all the rest.
bool endingRepeats(void* p) {
    auto* s = static_cast<EndingSource*>(p);
    return s->calls >= s->dataRows;
}

// Draws each case twice from equal data: one drawing may ask whether the rows repeat, the other
// gets no such query and has to read on through the repeated rows.
TEST(ImageRows, RowsRepeatingToTheEndAreNotRead) {
    struct Case {
        // height is what the drawing is told, dataRows what the source holds. 5000 rows on 45
        // pixels make boxes of about 111 rows, so 7 rows of data end inside the first. 100000 rows
        // on 60 pixels make about 1667 a box, while a 16-bit total holds at most 257 rows of 255
        // (65535).
        int32_t width, height, dataRows;
        double m[6];
        bool mask, reference;
    };
    // Reduced (boxes of 16-bit and of wider totals), enlarged, sheared, turned, the reference walk;
    // the data ends inside a box or on its edge.
    const Case cases[] = {
        {300, 5000, 7, {60, 0, 0, 45, 5, 12}, false, false},
        {300, 5000, 7, {60, 0, 0, 45, 5, 12}, true, false},
        {40, 100000, 1300, {50, 0, 0, 60, 8, 2}, false, false},
        {9, 6, 2, {60, 0, 0, 50, 4, 8}, false, false},
        {200, 2000, 30, {60, 0, 8, 40, 2, 12}, false, false},
        {200, 2000, 30, {60, 0, 8, 40, 2, 12}, true, false},
        {200, 2000, 5, {0, 60, 45, 0, 10, 2}, false, false},
        {200, 2000, 5, {0, 60, 45, 0, 10, 2}, true, false},
        {200, 2000, 11, {60, 0, 0, 45, 5, 12}, false, true},
        {200, 2000, 10, {60, 0, 0, 45, 5, 12}, true, true},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.mask ? " mask" : " image"));
        const int32_t rowBytes = c.mask ? c.width : 3 * c.width;
        std::vector<uint8_t> pixels(size_t(rowBytes) * c.dataRows);
        for (auto& v : pixels) v = uint8_t(c.mask ? rng() % 2 : rng() % 256);
        PageBitmap ending(70, 70, 1, ColorMode::Rgb24, true, false), whole(70, 70, 1, ColorMode::Rgb24, true, false);
        // Two sources over the same samples, because the calls of each drawing are counted apart.
        EndingSource fed{&pixels, rowBytes, c.width, c.dataRows}, full{&pixels, rowBytes, c.width, c.dataRows};
        for (PageBitmap* bmp : {&ending, &whole}) {
            Rasterizer r(bmp, true, nullptr);
            // Set alike for both bitmaps: the comparison is between drawing with and without the
            // query, not between the fast and the reference walk.
            r.setReferenceMode(c.reference);
            const uint8_t bg[3] = {200, 180, 160};
            r.clear(bg, 255);
            r.setFillPattern(std::make_unique<SolidColor>(30, 60, 90));
            EndingSource* s = bmp == &ending ? &fed : &full;
            RowsRepeatQuery repeats = bmp == &ending ? endingRepeats : nullptr;
            if (c.mask)
                r.fillImageMask(endingMask, s, c.width, c.height, c.m, false, repeats);
            else
                r.drawImage(endingImage, s, ColorMode::Rgb24, false, c.width, c.height, c.m, repeats);
        }
        // Fewer calls would mean that data was left out, more that the answer of the query was not
        // heeded.
        EXPECT_EQ(fed.calls, c.dataRows);
        // Shows that the case really has rows past its data; otherwise the count above would prove
        // nothing.
        EXPECT_GT(full.calls, c.dataRows);
        bool same = true;
        for (int y = 0; y < 70 && same; ++y)
            same = std::memcmp(ending.rowPointer(y), whole.rowPointer(y), size_t(std::abs(ending.rowSize))) == 0;
        EXPECT_TRUE(same);
    }
}

// Group bitmaps composited back a row at a time: alpha 0 over clear and over painted destination
// pixels (whose colour bytes are not 0), partial alphas, with and without the clip, a fill alpha,
// a soft mask, a blend and the non-isolated correction.
struct CompositeCase {
    ColorMode mode;
    bool noClip, nonIsolated, softMask, blend;
    double fillAlpha;
};

// Keeps the smaller of source and destination in each component. It handles three components
// whatever the mode, so the buffers need room for three bytes on a gray page too.
void darken(const uint8_t* s, const uint8_t* d, uint8_t* r, ColorMode) {
    for (int i = 0; i < 3; ++i) r[i] = std::min(s[i], d[i]);
}

class CompositeRows : public testing::TestWithParam<CompositeCase> {};

// Both rasterizers get the same destination bytes and the same state, so any difference comes from
// the way the rows are composited.
TEST_P(CompositeRows, RowCompositingMatchesReference) {
    const CompositeCase cc = GetParam();
    const int W = 60, H = 40;
    std::mt19937 rng(5);
    PageBitmap group(45, 30, 1, cc.mode, true, false);
    const int groupRow = std::abs(group.rowSize);
    for (int y = 0; y < group.height; ++y)
        for (int i = 0; i < groupRow; ++i) group.rowPointer(y)[i] = uint8_t(rng() % 256);
    // Three pixels in every seven have alpha 0, which gives short runs to skip. As 45 is no
    // multiple of 7, the runs shift by three pixels from row to row.
    for (int i = 0; i < group.width * group.height; ++i)
        group.alphaPlane[i] = uint8_t(i % 7 < 3 ? 0 : rng() % 3 == 0 ? 255 : rng() % 256);
    std::vector<uint8_t> dstRows, dstAlpha(size_t(W) * H);
    for (auto& a : dstAlpha) a = uint8_t(rng() % 3 == 0 ? 0 : rng() % 256);
    PageBitmap fastBmp(W, H, 1, cc.mode, true, false), refBmp(W, H, 1, cc.mode, true, false);
    const int rowBytes = std::abs(fastBmp.rowSize);
    // Sized only now, because the bytes in a row are known once a bitmap exists.
    dstRows.resize(size_t(rowBytes) * H);
    for (auto& b : dstRows) b = uint8_t(rng() % 256);
    Rasterizer fast(&fastBmp, true, nullptr), ref(&refBmp, true, nullptr);
    ref.setReferenceMode(true);
    for (Rasterizer* r : {&fast, &ref}) {
        PageBitmap* bmp = r == &fast ? &fastBmp : &refBmp;
        for (int y = 0; y < H; ++y) std::memcpy(bmp->rowPointer(y), &dstRows[size_t(y) * rowBytes], size_t(rowBytes));
        std::memcpy(bmp->alphaPlane, dstAlpha.data(), dstAlpha.size());
        r->setFillAlpha(cc.fillAlpha);
        if (cc.blend) r->setBlendFunction(darken);
        if (cc.softMask) {
            auto* m = new PageBitmap(W, H, 1, ColorMode::Gray8, false, true);
            // 37 is odd, so any 256 pixels in succession take every mask level once. Writing
            // straight through rows relies on gray rows of exactly W bytes.
            for (int i = 0; i < W * H; ++i) m->rows[i] = uint8_t(i * 37 % 256);
            r->setSoftMask(m);
        }
        RasterPath p;
        p.moveTo(3, 2);
        p.lineTo(55, 9);
        p.lineTo(40, 38);
        p.close();
        // The clip is set even when noClip is passed, so those cases check that both walks treat
        // the flag alike.
        r->clipToPath(p, false);
        // Takes 40 x 28 pixels from (2, 1) of the group to (9, 6) of the page. They end at (42,
        // 29) in the 45 x 30 group and at (49, 34) on the 60 x 40 page, inside both.
        r->composite(&group, 2, 1, 9, 6, 40, 28, cc.noClip, cc.nonIsolated);
    }
    bool same = true;
    for (int y = 0; y < H && same; ++y)
        same = std::memcmp(fastBmp.rowPointer(y), refBmp.rowPointer(y), size_t(rowBytes)) == 0;
    EXPECT_TRUE(same);
    // Checked apart from the colours, so a failure tells which of the two differs.
    EXPECT_EQ(std::memcmp(fastBmp.alphaPlane, refBmp.alphaPlane, size_t(W * H)), 0);
    int32_t a[4], b[4];
    fast.getModifiedRegion(&a[0], &a[1], &a[2], &a[3]);
    ref.getModifiedRegion(&b[0], &b[1], &b[2], &b[3]);
    EXPECT_TRUE(std::equal(a, a + 4, b));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompositeRows,
    testing::Values(CompositeCase{ColorMode::Rgb24, true, false, false, false, 1.0},
                    CompositeCase{ColorMode::Rgb24, false, true, false, false, 1.0},
                    CompositeCase{ColorMode::Bgr24, false, false, true, false, 0.6},
                    CompositeCase{ColorMode::Gray8, true, true, false, true, 1.0},
                    CompositeCase{ColorMode::Gray8, false, false, false, false, 0.3},
                    CompositeCase{ColorMode::Bilevel, false, false, false, false, 1.0},
                    CompositeCase{ColorMode::Bilevel, true, true, true, false, 0.8}));

} // namespace
