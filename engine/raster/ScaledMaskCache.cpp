/*
 * A linear search over grids in arrival order, with a running byte total that keep and clear hold
 * equal to the sum of the stored sizes.
 */
#include "engine/raster/ScaledMaskCache.h"

#include <utility>

const ScaledMaskCache::Grid* ScaledMaskCache::find(int32_t num, int32_t gen, int32_t width, int32_t height) const {
    for (const Grid& g : grids)
        if (g.num == num && g.gen == gen && g.width == width && g.height == height) return &g;
    return nullptr;
}

const ScaledMaskCache::Grid* ScaledMaskCache::keep(Grid& grid) {
    const int64_t size = int64_t(grid.bytes.size());
    if (size > budget) return nullptr;
    while (!grids.empty() && bytes + size > budget) {
        bytes -= int64_t(grids.front().bytes.size());
        grids.pop_front();
    }
    bytes += size;
    // Adding or removing at a deque's ends leaves pointers to the other grids valid.
    grids.push_back(std::move(grid));
    return &grids.back();
}

void ScaledMaskCache::clear() {
    grids.clear();
    bytes = 0;
}
