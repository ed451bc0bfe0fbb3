#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Soft masks of images that a page draws several times (a form placed again and again, a slide's
// decorations): the mask box-averaged to the device size of its grid, kept by the image's object and that
// size, so the mask samples are decoded and averaged once. Bounded in bytes; the oldest go first.
class ScaledMaskCache {
public:
    static constexpr int64_t budget = int64_t(32) << 20;

    struct Grid {
        int32_t num = 0, gen = 0, width = 0, height = 0;
        std::vector<uint8_t> bytes; // width x height, rows top-down
    };

    // The grid of object num, gen at width x height device pixels, or null.
    const Grid* find(int32_t num, int32_t gen, int32_t width, int32_t height) const;
    // Keeps a grid, dropping the oldest while the budget is passed; a grid larger than the budget is
    // not kept (null then, and grid is left alone).
    const Grid* keep(Grid& grid);
    void clear();
    int64_t size() const { return bytes; }
    size_t count() const { return grids.size(); }

private:
    std::deque<Grid> grids;
    int64_t bytes = 0;
};
