#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Images and soft masks that a page draws several times (a form placed again and again, a slide's
// decorations): the samples box-averaged to the device size of their grid, kept by the image's object,
// the kind and that size, so the samples are decoded and averaged once. Bounded in bytes; the oldest go
// first.
class ScaledImageCache {
public:
    static constexpr int64_t budget = int64_t(32) << 20;
    // Draws remembered for firstSight.
    static constexpr size_t maxSightings = 1024;

    struct Key {
        int32_t num = 0, gen = 0;
        bool mask = false; // an image's soft mask, else its colours
        int32_t width = 0, height = 0;
        bool operator==(const Key&) const = default;
    };
    struct Grid {
        Key key;
        int32_t channels = 1;
        std::vector<uint8_t> bytes; // width x height x channels, rows top-down
    };

    // The grid of a key, or null.
    const Grid* find(const Key& key) const;
    // Keeps a grid, dropping the oldest while the budget is passed; a grid larger than the budget is
    // not kept (null then, and grid is left alone).
    const Grid* keep(Grid& grid);
    // True the first time a key is asked about (since the last clear, among the last maxSightings).
    bool firstSight(const Key& key);
    void clear();
    int64_t size() const { return bytes; }
    size_t count() const { return grids.size(); }

private:
    std::deque<Grid> grids;
    std::deque<Key> sightings;
    int64_t bytes = 0;
};
