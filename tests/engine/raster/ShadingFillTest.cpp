// Shadings and tiling patterns on the raster device (tests/data/raster/shading/make_fixtures.py): the
// per-pixel shading fills, the piecewise fills of the interpreter (for devices that take no shadings), and
// pattern cells drawn once and repeated against the tile-by-tile run.
#include "tests/engine/raster/FixturePageTest.h"

#include "engine/core/ErrorReport.h"

#include <algorithm>
#include <vector>

namespace {

// The piecewise shading fills of the interpreter, drawn on the raster device.
class PiecewiseShadingDevice : public RasterOutputDevice {
public:
    using RasterOutputDevice::RasterOutputDevice;
    bool paintsShadings() override { return false; }
};

// Tiling patterns drawn tile by tile.
class TileByTileDevice : public RasterOutputDevice {
public:
    using RasterOutputDevice::RasterOutputDevice;
    bool repeatsTilingCells() override { return false; }
};

class ShadingFill : public FixturePageTest {
protected:
    ShadingFill() : FixturePageTest("shading", ColorMode::Rgb24) {}

    template <class Device>
    void renderOn(const char* name, ColorMode colorMode = ColorMode::Rgb24) {
        open(name);
        const uint8_t white[3] = {255, 255, 255};
        device = std::make_unique<Device>(colorMode, 1, false, white, false, true);
        device->beginDocument(document->xref());
        document->displayPage(device.get(), 1, 72, 72, 0, false, true, true);
    }
    std::vector<Rgb> pixels() const {
        std::vector<Rgb> v;
        const PageBitmap* b = device->getBitmap();
        for (int y = 0; y < b->height; ++y)
            for (int x = 0; x < b->width; ++x) v.push_back(pixel(x, y));
        return v;
    }
};

struct Probe {
    int x, y; // device pixel, rows from the top
    Rgb colour;
    int tolerance;
};

const Rgb white{255, 255, 255}, red{255, 0, 0}, blue{0, 0, 255};

std::string show(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

} // namespace

// Geometry of the axial and radial fills, on both the per-pixel and the piecewise path.
TEST_F(ShadingFill, ExtendedAndDegenerateRadialShapes) {
    struct Case {
        const char* file;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // The ramp runs from (30, 40) to (70, 46): the clip's left corners lie before its start, the right
        // ones after its end.
        {"axial-extend.pdf", {{10, 10, red, 8}, {10, 89, red, 8}, {89, 10, blue, 8}, {89, 89, blue, 8}, {5, 5, white, 0}}},
        // A cone from a point at (15, 50) through the end circle: the page around it stays white.
        {"radial-cone.pdf", {{5, 50, white, 0}, {30, 10, white, 0}, {95, 50, blue, 8}, {60, 50, blue, 8}, {20, 50, red, 90}}},
        // Two equal circles extended: the disc alone, in the start colour.
        {"radial-same.pdf", {{50, 50, red, 8}, {40, 60, red, 8}, {5, 5, white, 0}, {50, 25, white, 0}}},
    };
    for (bool piecewise : {false, true}) {
        for (const Case& c : cases) {
            if (piecewise)
                renderOn<PiecewiseShadingDevice>(c.file);
            else
                renderOn<RasterOutputDevice>(c.file);
            for (const Probe& p : c.probes) {
                const Rgb got = pixel(p.x, p.y);
                EXPECT_LE(std::max({std::abs(got.r - p.colour.r), std::abs(got.g - p.colour.g), std::abs(got.b - p.colour.b)}),
                          p.tolerance)
                    << c.file << (piecewise ? " piecewise" : "") << " at " << p.x << "," << p.y << ": " << show(got);
            }
        }
        if (piecewise)
            renderOn<PiecewiseShadingDevice>("axial-extend.pdf");
        else
            renderOn<RasterOutputDevice>("axial-extend.pdf");
        // Every pixel inside the clip is painted.
        EXPECT_EQ(count(10, 10, 89, 89, white, 40), 0) << (piecewise ? "piecewise" : "");
    }
}

// Under a fill alpha every pixel composites once: the shading's rows are smooth, and a mesh's shared edges
// and patch pieces do not show.
TEST_F(ShadingFill, TransparentShadingsCompositeEachPixelOnce) {
    struct Case {
        const char* file;
        int x0, y0, x1, y1; // a box inside the shading
        int maxStep;        // largest change between neighbouring pixels of a row
    };
    const Case cases[] = {
        {"axial-alpha.pdf", 0, 10, 99, 90, 3},
        {"gouraud.pdf", 57, 6, 93, 93, 0},
        {"coons.pdf", 25, 25, 75, 75, 6},
    };
    for (const Case& c : cases) {
        render(c.file);
        int worst = 0;
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x < c.x1; ++x) {
                const Rgb a = pixel(x, y), b = pixel(x + 1, y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            }
        EXPECT_LE(worst, c.maxStep) << c.file;
    }
    // White at the left edge of the ramp over black at alpha 0.4; the white square of the mesh at 0.5.
    render("axial-alpha.pdf");
    EXPECT_NEAR(pixel(0, 50).r, 102, 2);
    render("gouraud.pdf");
    EXPECT_NEAR(pixel(75, 50).r, 128, 2);
}

// A page of 1-point dots needs 500,000 tiles: the cell is drawn once and repeated over the whole page.
TEST_F(ShadingFill, TinyTilesFillThePage) {
    render("tiling-dots-a4.pdf");
    const PageBitmap* b = device->getBitmap();
    for (int y : {0, b->height / 2, b->height - 1}) {
        long sum = 0;
        for (int x = 0; x < b->width; ++x) sum += pixel(x, y).r;
        // Each pixel a quarter covered (a little more: sub-pixels the dot's edges touch inside the pixel
        // count as covered).
        EXPECT_NEAR(double(sum) / b->width, 190, 12) << "row " << y;
    }
}

// Repeated cells paint what the tile-by-tile run paints: clip paths, overlapping transparent cells, a blend
// mode, stroking with an uncoloured pattern, on an upright and on a turned page. Away from the clip's edges
// the pixels agree (transparent cells that overlap inside one drawn cell are composited there first, which
// rounds a few levels differently); on the edges the cell's coverage meets the clip's as a product rather
// than as shared sub-pixels, a little lighter or darker.
TEST_F(ShadingFill, RepeatedCellsMatchTheTileByTileRun) {
    // Inside the circle, the overlapping cells and the blended cells (device pixels of the upright page).
    const int interiors[3][4] = {{10, 10, 40, 40}, {52, 2, 97, 47}, {4, 53, 46, 95}};
    for (bool turned : {false, true}) {
        const char* file = turned ? "tiling-cells-turned.pdf" : "tiling-cells.pdf";
        renderOn<TileByTileDevice>(file);
        const std::vector<Rgb> tiles = pixels();
        renderOn<RasterOutputDevice>(file);
        const std::vector<Rgb> repeated = pixels();
        ASSERT_EQ(tiles.size(), repeated.size());
        auto difference = [&](int x, int y) {
            const Rgb a = tiles[size_t(y) * 100 + x], b = repeated[size_t(y) * 100 + x];
            return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        };
        int worst = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) worst = std::max(worst, difference(x, y));
        EXPECT_LE(worst, 32) << file;
        for (const auto& box : interiors) {
            // A quarter turn clockwise takes (x, y) to (99 - y, x).
            const int x0 = turned ? 99 - box[3] : box[0], y0 = turned ? box[0] : box[1];
            const int x1 = turned ? 99 - box[1] : box[2], y1 = turned ? box[2] : box[3];
            int inner = 0;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) inner = std::max(inner, difference(x, y));
            EXPECT_LE(inner, 6) << file << " box " << x0 << "," << y0;
        }
    }
}

// On a slanted lattice the copies fall between whole pixels both ways: drawn from the cell shifted to the
// nearest quarter pixel, they keep the tile-by-tile run's colour over any few tiles, with no seams.
TEST_F(ShadingFill, SlantedLatticeKeepsItsColourEverywhere) {
    renderOn<TileByTileDevice>("tiling-slanted.pdf");
    const std::vector<Rgb> tiles = pixels();
    renderOn<RasterOutputDevice>("tiling-slanted.pdf");
    const std::vector<Rgb> repeated = pixels();
    // Means over blocks of 9 x 9 pixels (three tiles a side) inside the filled square.
    int worst = 0;
    for (int by = 12; by + 9 <= 88; by += 9)
        for (int bx = 12; bx + 9 <= 88; bx += 9) {
            int sum[2][3] = {};
            for (int y = by; y < by + 9; ++y)
                for (int x = bx; x < bx + 9; ++x)
                    for (int k = 0; k < 2; ++k) {
                        const Rgb p = (k ? repeated : tiles)[size_t(y) * 100 + x];
                        sum[k][0] += p.r, sum[k][1] += p.g, sum[k][2] += p.b;
                    }
            for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(sum[0][ch] - sum[1][ch]) / 81);
        }
    EXPECT_LE(worst, 6);
}

// Ten billion tiles of a thousandth of a point: refused at once with a report, the rest of the page drawn.
TEST_F(ShadingFill, AbsurdTileCountsAreRefused) {
    ErrorCapture errors;
    render("tiling-absurd.pdf");
    EXPECT_GE(errors.count(), 1u);
    const Rgb under = pixel(25, 75), over = pixel(75, 25);
    EXPECT_EQ(under.b, 255);
    EXPECT_EQ(over.r, 255);
    EXPECT_EQ(count(0, 0, 99, 99, {0, 0, 0}, 40), 0);
}

// Gray and bilevel pages take the same fills: a ramp from white to black over gray, and over bilevel half
// the pixels of its middle set.
TEST_F(ShadingFill, GrayAndBilevelPages) {
    for (ColorMode m : {ColorMode::Gray8, ColorMode::Bilevel}) {
        for (const char* file : {"axial-alpha.pdf", "gouraud.pdf", "coons.pdf", "tiling-cells.pdf", "tiling-dots-a4.pdf"})
            renderOn<RasterOutputDevice>(file, m);
        renderOn<RasterOutputDevice>("axial-extend.pdf", m);
        // Along the middle row: red (gray 76) at the left, blue (gray 29) at the right, the ramp between.
        const int left = pixel(12, 50).r, right = pixel(87, 50).r;
        if (m == ColorMode::Gray8) {
            EXPECT_NEAR(left, 76, 3);
            EXPECT_NEAR(right, 29, 3);
        }
        int set = 0;
        for (int y = 40; y < 60; ++y)
            for (int x = 10; x < 90; ++x) set += pixel(x, y).r > 127;
        if (m == ColorMode::Bilevel) {
            EXPECT_LT(set, 800) << "mostly dark";
        }
    }
}
