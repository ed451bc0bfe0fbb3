/*
 * Grids queue in order of arrival and a hit in find does not renew one, so keep evicts by age; a
 * returned pointer holds until its own grid is evicted or cleared.
 */
#include "engine/raster/ScaledImageCache.h"

#include <algorithm>
#include <utility>

const ScaledImageCache::Grid* ScaledImageCache::find(const Key& key) const {
    for (const Grid& g : grids)
        if (g.key == key) return &g;
    return nullptr;
}

const ScaledImageCache::Grid* ScaledImageCache::keep(Grid& grid) {
    const int64_t size = int64_t(grid.bytes.size());
    if (size > budget) return nullptr;
    // With 30 MiB held and 4 MiB arriving, front grids go until at most 28 MiB remain.
    while (!grids.empty() && bytes + size > budget) {
        bytes -= int64_t(grids.front().bytes.size());
        grids.pop_front();
    }
    bytes += size;
    grids.push_back(std::move(grid));
    return &grids.back();
}

bool ScaledImageCache::firstSight(const Key& key) {
    if (std::find(sightings.begin(), sightings.end(), key) != sightings.end()) return false;
    // A key pushed out here counts as new again.
    if (sightings.size() >= maxSightings) sightings.pop_front();
    sightings.push_back(key);
    return true;
}

void ScaledImageCache::clear() {
    grids.clear();
    sightings.clear();
    bytes = 0;
}
