// Gouraud triangles in a layer: pixel centres decide coverage, shared edges belong to one side only, and
// corner values are interpolated.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/raster/ShadedTriangles.h"

namespace {

struct Point {
    double x, y;
};

// How many of the triangles cover each pixel of a 32 x 32 box.
std::vector<int> coverCounts(const std::vector<std::array<Point, 3>>& triangles) {
    std::vector<int> counts(32 * 32, 0);
    for (const auto& t : triangles) {
        TriangleLayer layer;
        layer.reset(0, 0, 31, 31);
        const double xs[3] = {t[0].x, t[1].x, t[2].x}, ys[3] = {t[0].y, t[1].y, t[2].y};
        const double values[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        layer.fill(xs, ys, values, nullptr);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) counts[size_t(y * 32 + x)] += layer.shapes(y)[x] != 0;
    }
    return counts;
}

} // namespace

TEST(TriangleLayer, MeshesCoverEachPixelOnce) {
    struct Case {
        const char* name;
        std::vector<std::array<Point, 3>> triangles;
        int covered; // pixels of the box the mesh covers
    };
    std::vector<Case> cases;
    // A fan of eight triangles round a pixel centre, corners on pixel centres and on pixel edges.
    {
        Case c{"fan", {}, 0};
        const Point centre{16.5, 16.5};
        const Point ring[8] = {{4.5, 4.5}, {16.5, 2}, {28.5, 4.5}, {30, 16.5}, {28.5, 28.5}, {16.5, 30}, {4.5, 28.5}, {2, 16.5}};
        for (int i = 0; i < 8; ++i) c.triangles.push_back({centre, ring[i], ring[(i + 1) % 8]});
        cases.push_back(c);
    }
    // A square lattice split along alternating diagonals, on whole pixel coordinates.
    {
        Case c{"lattice", {}, 24 * 24};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const Point a{4.0 + 6 * i, 4.0 + 6 * j}, b{10.0 + 6 * i, 4.0 + 6 * j}, d{4.0 + 6 * i, 10.0 + 6 * j},
                            e{10.0 + 6 * i, 10.0 + 6 * j};
                if ((i + j) % 2) {
                    c.triangles.push_back({a, b, e});
                    c.triangles.push_back({a, e, d});
                } else {
                    c.triangles.push_back({a, b, d});
                    c.triangles.push_back({b, e, d});
                }
            }
        cases.push_back(c);
    }
    // Thin slivers sharing long sloped edges, both windings.
    {
        Case c{"slivers", {}, 0};
        for (int i = 0; i < 10; ++i) {
            const Point top{3.0 + 2.3 * i, 1.2}, bottom{1.7 + 2.3 * i, 30.9}, nextTop{5.3 + 2.3 * i, 1.2},
                        nextBottom{4.0 + 2.3 * i, 30.9};
            c.triangles.push_back({top, bottom, nextBottom});
            c.triangles.push_back({nextBottom, nextTop, top});
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        const std::vector<int> counts = coverCounts(c.triangles);
        int covered = 0, twice = 0;
        for (int n : counts) covered += n > 0, twice += n > 1;
        EXPECT_EQ(twice, 0) << c.name;
        if (c.covered) {
            EXPECT_EQ(covered, c.covered) << c.name;
        }
        EXPECT_GT(covered, 0) << c.name;
    }
}

TEST(TriangleLayer, InterpolatesCornerValues) {
    TriangleLayer layer;
    layer.reset(0, 0, 15, 15);
    // Red at the top left, green at the top right, blue at the bottom left: a pixel centre at (x, y) + 0.5
    // gets red (16 - x - y - 1) / 16, green (x + 0.5) / 16, blue (y + 0.5) / 16 (of 255).
    const double xs[3] = {0, 16, 0}, ys[3] = {0, 0, 16};
    const double values[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    layer.fill(xs, ys, values, nullptr);
    const int probes[3][2] = {{0, 0}, {7, 3}, {2, 12}};
    for (const auto& p : probes) {
        const uint8_t* c = layer.colours(p[1]) + 3 * p[0];
        EXPECT_EQ(layer.shapes(p[1])[p[0]], 255);
        EXPECT_NEAR(c[1], 255 * (p[0] + 0.5) / 16, 1);
        EXPECT_NEAR(c[2], 255 * (p[1] + 0.5) / 16, 1);
        EXPECT_NEAR(c[0], 255 * (15.0 - p[0] - p[1]) / 16, 1);
    }
    // With a ramp the one value is a parameter looked up per pixel.
    ColourRamp ramp;
    ramp.build(2, [](double s, uint8_t* out) { out[0] = out[1] = out[2] = uint8_t(std::lround(255 * s)); });
    layer.reset(0, 0, 15, 15);
    const double params[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    layer.fill(xs, ys, params, &ramp);
    EXPECT_NEAR(layer.colours(3)[3 * 7], 255 * 7.5 / 16, 1);
    EXPECT_EQ(layer.shapes(15)[15], 0);
}
