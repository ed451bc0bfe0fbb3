// The scanner's inside test resumes its walk along a row between calls; whatever order pixels are
// asked in, and whatever rows come between, it must answer as a walk of the row from the start does.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/raster/EdgeList.h"
#include "engine/raster/PageBitmap.h"
#include "engine/raster/RasterState.h"
#include "engine/raster/SpanScanner.h"

namespace {

// The row walked from its first intersection: inside an intersection's range, or by the winding of
// those starting at or left of x.
bool walkedInside(const SpanScanner& s, int32_t x) {
    int32_t wind = 0;
    for (int32_t i = 0; i < s.intersectionCount; ++i) {
        const SpanScanner::Intersection& in = s.intersections[size_t(i)];
        if (in.x0 > x) break;
        if (x <= in.x1) return true;
        wind += in.count;
    }
    return s.inside(wind);
}

TEST(SpanScannerTest, InsideTestAgreesWithAWalkFromTheRowStart) {
    std::mt19937 rng(3);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    for (int scene = 0; scene < 40; ++scene) {
        // Star polygons crossing themselves, so rows have many intersections and both fill rules differ.
        RasterPath path;
        for (int sub = 0; sub < 3; ++sub) {
            path.moveTo(uni(0, 60), uni(0, 40));
            for (int k = 0; k < 12; ++k) path.lineTo(uni(0, 60), uni(0, 40));
            path.close();
        }
        const RasterMatrix identity = {1, 0, 0, 1, 0, 0};
        EdgeList edges(path, identity, 1.0, true);
        edges.sort();
        const bool evenOdd = scene % 2;
        SpanScanner scanner(&edges, evenOdd);
        for (int probe = 0; probe < 600; ++probe) {
            // Mostly rightwards along a row, sometimes back, sometimes another row.
            const int32_t y = int32_t(rng() % 40);
            int32_t x = int32_t(rng() % 64) - 2;
            for (int step = 0; step < 8; ++step) {
                const bool got = scanner.test(x, y);
                ASSERT_EQ(got, walkedInside(scanner, x)) << "scene " << scene << " at " << x << "," << y;
                x += int32_t(rng() % 5) - 1;
            }
        }
    }
}

// Rows crossed by hundreds of segments are swept column by column instead of through sorted spans;
// the strip's bits and column range must be those the spans give, for both fill rules, with segments
// reaching past the strip on either side, and with rows visited downwards, repeated and backwards.
TEST(SpanScannerTest, CrowdedRowsRenderAsTheirSpans) {
    std::mt19937 rng(11);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const int32_t width = 30; // device columns: 120 strip bits
    struct Scene {
        const char* name;
        int32_t vertices;
        double xLo, xHi;
    };
    const Scene scenes[] = {
        {"inside the strip", 400, 0, 25},
        {"past both sides", 600, -20, 50},
        {"mostly left", 500, -40, 8},
        {"mostly right", 500, 22, 70},
        {"few segments", 20, -5, 35},
    };
    const int32_t rowsVisited[] = {0, 1, 2, 3, 3, 7, 8, 2, 12, 13, 14, 19, 0, 5};
    const RasterMatrix identity = {1, 0, 0, 1, 0, 0};
    for (const Scene& sc : scenes) {
        for (bool evenOdd : {false, true}) {
            RasterPath path;
            for (int sub = 0; sub < 2; ++sub) {
                path.moveTo(uni(sc.xLo, sc.xHi), uni(-1, 21));
                for (int k = 0; k < sc.vertices; ++k) path.lineTo(uni(sc.xLo, sc.xHi), uni(-1, 21));
                path.close();
            }
            // A box whose right side lies past the strip, so only it reaches the strip's end.
            path.moveTo(3, 2);
            path.lineTo(45, 2);
            path.lineTo(45, 18);
            path.lineTo(3, 18);
            path.close();
            path.moveTo(sc.xLo, 4.25); // a horizontal edge and a degenerate one
            path.lineTo(sc.xHi, 4.25);
            path.lineTo(sc.xHi, 4.25);
            path.lineTo(sc.xLo + 1, 9.5);
            path.close();
            EdgeList edges(path, identity, 1.0, true);
            edges.scaleForAntialias();
            edges.sort();
            SpanScanner scanner(&edges, evenOdd), reference(&edges, evenOdd);
            PageBitmap strip(width * 4, 4, 1, ColorMode::Bilevel, false, true);
            const int32_t bits = strip.width;
            for (int32_t y : rowsVisited) {
                int32_t x0, x1;
                scanner.renderAALine(&strip, &x0, &x1, y);
                int32_t lo = bits, hi = -1;
                for (int32_t r = 0; r < 4; ++r) {
                    std::vector<uint8_t> want(size_t(strip.rowSize), 0);
                    int32_t s, e;
                    while (reference.getNextSpan(4 * y + r, &s, &e)) {
                        s = std::max(s, 0);
                        e = std::min(e, bits - 1);
                        if (s > e) continue;
                        setBitRange(want.data(), s, e);
                        lo = std::min(lo, s);
                        hi = std::max(hi, e);
                    }
                    const uint8_t* got = strip.rows + int64_t(r) * strip.rowSize;
                    ASSERT_EQ(std::vector<uint8_t>(got, got + bits / 8), std::vector<uint8_t>(want.begin(), want.begin() + bits / 8))
                        << sc.name << (evenOdd ? " even-odd" : " nonzero") << " row " << y << " sub-row " << r;
                }
                if (hi < 0) {
                    EXPECT_GT(x0, x1) << sc.name << " row " << y;
                } else {
                    EXPECT_EQ(x0, lo / 4) << sc.name << " row " << y;
                    EXPECT_EQ(x1, hi / 4) << sc.name << " row " << y;
                }
                // The scanner still answers pixel tests for the row after sweeping it.
                for (int32_t x = -3; x < bits + 3; x += 7) ASSERT_EQ(scanner.test(x, 4 * y + 3), reference.test(x, 4 * y + 3));
            }
        }
    }
}

} // namespace
