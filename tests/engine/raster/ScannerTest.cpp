// The scanner's inside test resumes its walk along a row between calls; whatever order pixels are
// asked in, and whatever rows come between, it must answer as a walk of the row from the start does.
#include <gtest/gtest.h>

#include <random>

#include "engine/raster/EdgeList.h"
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

} // namespace
