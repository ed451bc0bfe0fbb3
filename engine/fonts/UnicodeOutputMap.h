#pragma once

#include <cstdint>

// One range of a Unicode output map: codes first..last map to firstCode onward, byteCount bytes each.
struct UnicodeOutputRange {
    uint32_t first;
    uint32_t last;
    uint32_t firstCode;
    uint32_t byteCount;
};
