// Generic and refinement regions coded here with an MQ encoder and a plain pixel-by-pixel context, then
// decoded: every template, with and without typical prediction, nominal and moved adaptive pixels, and
// widths that end inside a byte. The decoder builds its contexts incrementally; these catch any pixel
// that it takes from the wrong place.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "JBIG2TestUtil.h"
#include "MqEncoder.h"

namespace {

std::string u32(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string u16(uint32_t v) {
    return std::string{char(v >> 8), char(v)};
}
std::string u8(uint32_t v) {
    return std::string(1, char(v));
}

std::string segment(uint32_t number, int type, const std::string& data) {
    return u32(number) + u8(uint32_t(type)) + u8(0) + u8(1) + u32(uint32_t(data.size())) + data;
}

std::string regionInfo(int w, int h, int x, int y, int op) {
    return u32(uint32_t(w)) + u32(uint32_t(h)) + u32(uint32_t(x)) + u32(uint32_t(y)) + u8(uint32_t(op));
}

struct Bitmap {
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    Bitmap(int width, int height) : w(width), h(height), pixels(size_t(width) * height, 0) {}
    int at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : pixels[size_t(y) * w + x]; }
    void set(int x, int y, int v) { pixels[size_t(y) * w + x] = uint8_t(v); }
};

uint32_t nextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Blobs of black with some noise, repeated rows and white rows (so that typical prediction has work).
Bitmap makeBitmap(int w, int h, uint32_t seed) {
    Bitmap b(w, h);
    uint32_t s = seed;
    for (int i = 0; i < 3 + w * h / 60; ++i) {
        int x0 = int(nextRandom(s) % unsigned(w)), y0 = int(nextRandom(s) % unsigned(h));
        int x1 = x0 + int(nextRandom(s) % 9), y1 = y0 + int(nextRandom(s) % 5);
        for (int y = y0; y <= y1 && y < h; ++y)
            for (int x = x0; x <= x1 && x < w; ++x)
                b.set(x, y, 1);
    }
    for (int y = 0; y < h; ++y) {
        unsigned kind = nextRandom(s) % 8;
        for (int x = 0; x < w; ++x) {
            if (kind == 0 && y > 0)
                b.set(x, y, b.at(x, y - 1));
            else if (kind == 1)
                b.set(x, y, 0);
            else if (nextRandom(s) % 23 == 0)
                b.set(x, y, b.at(x, y) ^ 1);
        }
    }
    return b;
}

jbig2test::Page toPage(const Bitmap& b) {
    jbig2test::Page page;
    page.width = b.w;
    page.height = b.h;
    int rowBytes = (b.w + 7) / 8;
    page.rows.assign(size_t(rowBytes) * b.h, 0);
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
            if (b.at(x, y)) page.rows[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return page;
}

struct Adaptive {
    int x[4], y[4];
};

uint32_t genericContext(const Bitmap& b, int t, const Adaptive& a, int x, int y) {
    auto p = [&](int dx, int dy) { return uint32_t(b.at(x + dx, y + dy)); };
    auto at = [&](int i) { return p(a.x[i], a.y[i]); };
    switch (t) {
    case 0:
        return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | at(0) << 4 | p(2, -1) << 5 |
               p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 | at(1) << 10 | at(2) << 11 |
               p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 | at(3) << 15;
    case 1:
        return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | at(0) << 3 | p(2, -1) << 4 | p(1, -1) << 5 |
               p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 | p(1, -2) << 10 |
               p(0, -2) << 11 | p(-1, -2) << 12;
    case 2:
        return p(-1, 0) | p(-2, 0) << 1 | at(0) << 2 | p(1, -1) << 3 | p(0, -1) << 4 | p(-1, -1) << 5 |
               p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
        return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | at(0) << 4 | p(1, -1) << 5 |
               p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
    }
}

// The data of an immediate generic region at (x, y) holding b.
std::string genericRegion(const Bitmap& b, int t, bool typical, const Adaptive& a, int x, int y, int op) {
    static const uint32_t typicalContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
    mqtest::MqEncoder encoder(1 << 16);
    int previous = 0;
    for (int row = 0; row < b.h; ++row) {
        if (typical) {
            // A row like the one above it (white for the first) is only flagged.
            bool same = true;
            for (int col = 0; col < b.w; ++col)
                if (b.at(col, row) != (row == 0 ? 0 : b.at(col, row - 1))) same = false;
            encoder.encode(int(same) ^ previous, typicalContext[t]);
            previous = int(same);
            if (same) continue;
        }
        for (int col = 0; col < b.w; ++col)
            encoder.encode(b.at(col, row), genericContext(b, t, a, col, row));
    }
    std::string data = regionInfo(b.w, b.h, x, y, op) + u8(uint32_t(t << 1 | (typical ? 8 : 0)));
    for (int i = 0; i < (t == 0 ? 4 : 1); ++i)
        data += u8(uint32_t(uint8_t(int8_t(a.x[i])))) + u8(uint32_t(uint8_t(int8_t(a.y[i]))));
    std::vector<uint8_t> coded = encoder.finish();
    return data + std::string(coded.begin(), coded.end());
}

std::string pageInformation(int w, int h) {
    return u32(uint32_t(w)) + u32(uint32_t(h)) + u32(0) + u32(0) + u8(0) + u16(0);
}

const Adaptive nominal[4] = {{{3, -3, 2, -2}, {-1, -1, -2, -2}}, {{3}, {-1}}, {{2}, {-1}}, {{2}, {-1}}};
const Adaptive moved[4] = {{{-5, 4, -1, 6}, {0, -1, -3, -2}}, {{-2}, {-2}}, {{5}, {-1}}, {{-6}, {0}}};
// Far away: whole bytes left on the row being decoded, several rows up, past the right edge.
const Adaptive far[4] = {{{-9, 17, -16, 3}, {0, -5, -1, -12}}, {{-20}, {0}}, {{100}, {-3}}, {{-8}, {-9}}};
// The ends of the byte range, and right beside the pixel.
const Adaptive extreme[4] = {
    {{-128, 127, -7, -1}, {-1, -128, 0, 0}}, {{127}, {-128}}, {{-128}, {0}}, {{-1}, {0}}};

std::string placementName(const Adaptive* placement) {
    return placement == nominal ? "nominal"
           : placement == moved ? "moved"
           : placement == far   ? "far"
                                : "extreme";
}

TEST(JBIG2RegionCoding, GenericRegionsOfEveryTemplate) {
    uint32_t seed = 1;
    for (int t = 0; t < 4; ++t)
        for (bool typical : {false, true})
            for (const Adaptive* placement : {nominal, moved, far, extreme})
                for (int w : {1, 5, 8, 13, 64, 71}) {
                    SCOPED_TRACE("template " + std::to_string(t) + (typical ? " typical" : "") +
                                 " adaptive " + placementName(placement) + " width " + std::to_string(w));
                    Bitmap b = makeBitmap(w, 19, seed++);
                    const Adaptive& a = placement[t];
                    std::string segments = segment(0, 48, pageInformation(w, 19)) +
                                           segment(1, 39, genericRegion(b, t, typical, a, 0, 0, 0));
                    jbig2test::Page page = jbig2test::decode(segments);
                    ASSERT_EQ(jbig2test::differingPixels(page, toPage(b)), 0) << jbig2test::picture(page);
                }
}

// Halftone regions over grids reaching past the region: axis-aligned past three sides, and turned so
// that rows of cells cross it at a slant. Cells outside draw nothing; with skipping on they take no
// decision in the gray-code planes, without it they do.
struct HalftoneGrid {
    const char* name;
    int gridWidth, gridHeight, gridX, gridY, stepX, stepY;
};

void checkHalftone(int t, bool skipping, const HalftoneGrid& grid) {
    const int size = 4, count = 8, regionWidth = 26, regionHeight = 17;
    const int gridWidth = grid.gridWidth, gridHeight = grid.gridHeight;
    auto patternPixel = [](int i, int x, int y) { return (x * 7 + y * 3 + i) % 5 < 2 ? 1 : 0; };
    // The pattern dictionary: one collective bitmap, its first adaptive pixel one pattern back.
    Bitmap collective(size * count, size);
    for (int i = 0; i < count; ++i)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                collective.set(i * size + x, y, patternPixel(i, x, y));
    const Adaptive patternAt = {{-size, -3, 2, -2}, {0, -1, -2, -2}};
    mqtest::MqEncoder patternEncoder(1 << 16);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < collective.w; ++x)
            patternEncoder.encode(collective.at(x, y), genericContext(collective, t, patternAt, x, y));
    std::vector<uint8_t> patternCoded = patternEncoder.finish();
    std::string dictionary = u8(uint32_t(t << 1)) + u8(size) + u8(size) + u32(count - 1) +
                             std::string(patternCoded.begin(), patternCoded.end());

    auto cellX = [&](int m, int n) { return (int64_t(grid.gridX) + int64_t(m) * grid.stepY + int64_t(n) * grid.stepX) >> 8; };
    auto cellY = [&](int m, int n) { return (int64_t(grid.gridY) + int64_t(m) * grid.stepX - int64_t(n) * grid.stepY) >> 8; };
    auto outside = [&](int m, int n) {
        int64_t x = cellX(m, n), y = cellY(m, n);
        return x + size <= 0 || x >= regionWidth || y + size <= 0 || y >= regionHeight;
    };
    uint32_t state = 31 + uint32_t(t);
    std::vector<int> gray(size_t(gridWidth * gridHeight));
    for (int& g : gray)
        g = int(nextRandom(state) % count);
    // Gray-code planes, most significant first; skipped cells stay 0 in every plane.
    const Adaptive planeAt = {{t <= 1 ? 3 : 2, -3, 2, -2}, {-1, -1, -2, -2}};
    mqtest::MqEncoder planeEncoder(1 << 16);
    for (int plane = 2; plane >= 0; --plane) {
        Bitmap bits(gridWidth, gridHeight);
        for (int m = 0; m < gridHeight; ++m)
            for (int n = 0; n < gridWidth; ++n) {
                int g = gray[size_t(m * gridWidth + n)];
                if (!(skipping && outside(m, n))) bits.set(n, m, ((g >> plane) ^ (g >> (plane + 1))) & 1);
            }
        for (int m = 0; m < gridHeight; ++m)
            for (int n = 0; n < gridWidth; ++n)
                if (!(skipping && outside(m, n)))
                    planeEncoder.encode(bits.at(n, m), genericContext(bits, t, planeAt, n, m));
    }
    std::vector<uint8_t> planeCoded = planeEncoder.finish();
    std::string halftone = regionInfo(regionWidth, regionHeight, 0, 0, 0) + u8(uint32_t(t << 1 | (skipping ? 8 : 0))) +
                           u32(uint32_t(gridWidth)) + u32(uint32_t(gridHeight)) + u32(uint32_t(grid.gridX)) +
                           u32(uint32_t(grid.gridY)) + u16(uint32_t(grid.stepX)) + u16(uint32_t(grid.stepY)) +
                           std::string(planeCoded.begin(), planeCoded.end());

    // Every cell drawn, clipped to the region.
    Bitmap expected(regionWidth, regionHeight);
    for (int m = 0; m < gridHeight; ++m)
        for (int n = 0; n < gridWidth; ++n)
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    int64_t px = cellX(m, n) + x, py = cellY(m, n) + y;
                    if (px >= 0 && px < regionWidth && py >= 0 && py < regionHeight &&
                        patternPixel(gray[size_t(m * gridWidth + n)], x, y))
                        expected.set(int(px), int(py), 1);
                }
    // The halftone segment refers to the dictionary (segment 1).
    std::string halftoneSegment =
        u32(2) + u8(22) + u8(1 << 5) + u8(1) + u8(1) + u32(uint32_t(halftone.size())) + halftone;
    std::string segments = segment(0, 48, pageInformation(regionWidth, regionHeight)) +
                           segment(1, 16, dictionary) + halftoneSegment;
    jbig2test::Page page = jbig2test::decode(segments);
    ASSERT_EQ(jbig2test::differingPixels(page, toPage(expected)), 0) << jbig2test::picture(page);
}

TEST(JBIG2RegionCoding, HalftoneRegionsDrawTheCellsInside) {
    // Cell (m, n) of the first grid sits at (4n - 4, 4m): column 0 is left of the region, column 8 and
    // row 5 past it. The others step 3.4 pixels along a row and 2.1 down, from outside the region.
    const HalftoneGrid grids[] = {{"axis-aligned", 9, 6, -4 * 256, 0, 4 * 256, 0},
                                  {"turned", 14, 12, -9 * 256 + 77, -8 * 256 + 5, 870, 540},
                                  {"turned, starting below", 12, 12, 3 * 256, 30 * 256 + 129, 901, 333}};
    for (int t = 0; t < 4; ++t)
        for (bool skipping : {true, false})
            for (const HalftoneGrid& grid : grids) {
                SCOPED_TRACE("template " + std::to_string(t) + (skipping ? " skipping " : " ") + grid.name);
                checkHalftone(t, skipping, grid);
            }
}

// Mostly white: long runs of context 0, where the decoder takes whole white bytes at once, broken by
// marks in the rows above, on the row itself and at the right edge.
TEST(JBIG2RegionCoding, SparseGenericRegions) {
    for (int t = 0; t < 4; ++t)
        for (const Adaptive* placement : {nominal, moved, far, extreme})
            for (int w : {400, 397}) {
                SCOPED_TRACE("template " + std::to_string(t) + " adaptive " + placementName(placement) +
                             " width " + std::to_string(w));
                Bitmap b(w, 60);
                uint32_t state = 7 + uint32_t(t);
                for (int i = 0; i < 12; ++i) {
                    int x0 = int(nextRandom(state) % unsigned(w)), y0 = 20 + int(nextRandom(state) % 40u);
                    for (int y = y0; y < y0 + 2 && y < b.h; ++y)
                        for (int x = x0; x < x0 + 3 && x < w; ++x)
                            b.set(x, y, 1);
                }
                b.set(w - 1, 45, 1);
                b.set(0, 50, 1);
                std::string segments = segment(0, 48, pageInformation(w, b.h)) +
                                       segment(1, 39, genericRegion(b, t, false, placement[t], 0, 0, 0));
                jbig2test::Page page = jbig2test::decode(segments);
                ASSERT_EQ(jbig2test::differingPixels(page, toPage(b)), 0);
            }
}

// A wide region ending in solid black rows: once inside them the decoder takes long runs of sure
// decisions from few bits, and comes to the end of the data (its marker, or its last byte when the
// marker is left off) well before the last pixel. Those pixels are still coded and must come out.
TEST(JBIG2RegionCoding, RowsCodedPastTheEndOfTheData) {
    for (int t = 0; t < 4; ++t)
        for (bool typical : {false, true})
            for (bool marker : {true, false}) {
                SCOPED_TRACE("template " + std::to_string(t) + (typical ? " typical" : "") +
                             (marker ? "" : " without marker"));
                Bitmap b(3000, 200);
                for (int y = 40; y < b.h; ++y)
                    for (int x = 0; x < b.w; ++x)
                        b.set(x, y, 1);
                for (int x = 5; x < b.w; x += 97) b.set(x, 20, 1);
                std::string region = genericRegion(b, t, typical, nominal[t], 0, 0, 0);
                if (!marker) region.resize(region.size() - 2);
                std::string segments = segment(0, 48, pageInformation(b.w, b.h)) + segment(1, 39, region);
                jbig2test::Page page = jbig2test::decode(segments);
                ASSERT_EQ(jbig2test::differingPixels(page, toPage(b)), 0);
            }
}

uint32_t refinementContext(const Bitmap& cur, const Bitmap& ref, int t, const Adaptive& a, int x, int y) {
    auto c = [&](int dx, int dy) { return uint32_t(cur.at(x + dx, y + dy)); };
    auto r = [&](int dx, int dy) { return uint32_t(ref.at(x + dx, y + dy)); };
    if (t == 0)
        return r(1, 1) | r(0, 1) << 1 | r(-1, 1) << 2 | r(1, 0) << 3 | r(0, 0) << 4 | r(-1, 0) << 5 |
               r(1, -1) << 6 | r(0, -1) << 7 | r(a.x[1], a.y[1]) << 8 | c(-1, 0) << 9 | c(1, -1) << 10 |
               c(0, -1) << 11 | c(a.x[0], a.y[0]) << 12;
    return r(1, 1) | r(0, 1) << 1 | r(1, 0) << 2 | r(0, 0) << 3 | r(-1, 0) << 4 | r(0, -1) << 5 |
           c(-1, 0) << 6 | c(1, -1) << 7 | c(0, -1) << 8 | c(-1, -1) << 9;
}

// Uniform 3 x 3 reference neighbourhood: its colour, else -1.
int uniformReference(const Bitmap& ref, int x, int y) {
    int first = ref.at(x - 1, y - 1);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (ref.at(x + dx, y + dy) != first) return -1;
    return first;
}

// An immediate lossless refinement region refining the page under it (ref, the same size) into target.
std::string refinementRegion(const Bitmap& target, const Bitmap& ref, int t, bool typical, const Adaptive& a,
                             int x, int y) {
    static const uint32_t typicalContext[2] = {0x0010, 0x0008};
    mqtest::MqEncoder encoder(1 << 13);
    int previous = 0;
    for (int row = 0; row < target.h; ++row) {
        int predicted = 0;
        if (typical) {
            // A row is typical when every pixel with a uniform reference neighbourhood has its colour.
            predicted = 1;
            for (int col = 0; col < target.w; ++col) {
                int u = uniformReference(ref, col, row);
                if (u >= 0 && u != target.at(col, row)) predicted = 0;
            }
            encoder.encode(predicted ^ previous, typicalContext[t]);
            previous = predicted;
        }
        for (int col = 0; col < target.w; ++col) {
            if (predicted && uniformReference(ref, col, row) >= 0) continue;
            encoder.encode(target.at(col, row), refinementContext(target, ref, t, a, col, row));
        }
    }
    std::string data = regionInfo(target.w, target.h, x, y, 4) + u8(uint32_t(t | (typical ? 2 : 0)));
    if (t == 0)
        data += u8(uint32_t(uint8_t(int8_t(a.x[0])))) + u8(uint32_t(uint8_t(int8_t(a.y[0])))) +
                u8(uint32_t(uint8_t(int8_t(a.x[1])))) + u8(uint32_t(uint8_t(int8_t(a.y[1]))));
    std::vector<uint8_t> coded = encoder.finish();
    return data + std::string(coded.begin(), coded.end());
}

TEST(JBIG2RegionCoding, RefinementRegionsOfEveryTemplate) {
    const Adaptive refinementNominal = {{-1, -1}, {-1, -1}};
    const Adaptive refinementMoved = {{2, -3}, {-1, 2}};
    uint32_t seed = 100;
    for (int t = 0; t < 2; ++t)
        for (bool typical : {false, true})
            for (bool isNominal : {true, false}) {
                if (t == 1 && !isNominal) continue;
                for (int w : {1, 6, 8, 15, 40, 73}) {
                    SCOPED_TRACE("template " + std::to_string(t) + (typical ? " typical" : "") +
                                 (isNominal ? " nominal" : " moved") + " width " + std::to_string(w));
                    const int h = 17;
                    Bitmap reference = makeBitmap(w, h, seed++);
                    // The target: the reference with some pixels flipped and one row shifted.
                    Bitmap target = reference;
                    uint32_t s = seed * 7919;
                    for (int i = 0; i < w * h / 25 + 1; ++i) {
                        int x = int(nextRandom(s) % unsigned(w)), y = int(nextRandom(s) % unsigned(h));
                        target.set(x, y, target.at(x, y) ^ 1);
                    }
                    for (int x = w - 1; x > 0; --x)
                        target.set(x, 4, target.at(x - 1, 4));
                    const Adaptive& a = isNominal ? refinementNominal : refinementMoved;
                    std::string segments =
                        segment(0, 48, pageInformation(w, h)) +
                        segment(1, 39, genericRegion(reference, 0, false, nominal[0], 0, 0, 0)) +
                        segment(2, 43, refinementRegion(target, reference, t, typical, a, 0, 0));
                    jbig2test::Page page = jbig2test::decode(segments);
                    ASSERT_EQ(jbig2test::differingPixels(page, toPage(target)), 0)
                        << jbig2test::picture(page);
                }
            }
}

// Mostly white refinements: runs of context 0 and of white typical windows, broken by marks that the
// target moves or keeps.
TEST(JBIG2RegionCoding, SparseRefinementRegions) {
    const Adaptive refinementNominal = {{-1, -1}, {-1, -1}};
    for (int t = 0; t < 2; ++t)
        for (bool typical : {false, true}) {
            SCOPED_TRACE("template " + std::to_string(t) + (typical ? " typical" : ""));
            const int w = 403, h = 40;
            Bitmap reference(w, h);
            uint32_t state = 99 + uint32_t(t);
            for (int i = 0; i < 10; ++i) {
                int x0 = int(nextRandom(state) % unsigned(w)), y0 = 10 + int(nextRandom(state) % 30u);
                for (int y = y0; y < y0 + 3 && y < h; ++y)
                    for (int x = x0; x < x0 + 4 && x < w; ++x)
                        reference.set(x, y, 1);
            }
            Bitmap target = reference;
            for (int i = 0; i < 8; ++i) {
                int x = int(nextRandom(state) % unsigned(w)), y = int(nextRandom(state) % unsigned(h));
                target.set(x, y, target.at(x, y) ^ 1);
            }
            target.set(w - 1, 5, 1);
            std::string segments =
                segment(0, 48, pageInformation(w, h)) +
                segment(1, 39, genericRegion(reference, 0, false, nominal[0], 0, 0, 0)) +
                segment(2, 43, refinementRegion(target, reference, t, typical, refinementNominal, 0, 0));
            jbig2test::Page page = jbig2test::decode(segments);
            ASSERT_EQ(jbig2test::differingPixels(page, toPage(target)), 0);
        }
}

} // namespace
