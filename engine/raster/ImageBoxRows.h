#pragma once

#include <cstdint>
#include <cstring>

#include "engine/raster/RasterVector.h"

// The source rows under one destination row of a scaled image or mask, kept as per-column totals:
// rows are added as the grid walk reads them, so only one source row is held whatever the scale.
// One or two planes (colours, and alphas) are fed by the same source call.
//
// Rows come from the source top to bottom, each once. Once the source says that every row still to
// come repeats the one it just gave (its data has ended), it is not called again: a run of repeats
// is added at once, so the rows a file declares but does not hold cost nothing each.
class ImageBoxRows {
public:
    // Bytes of a row of each plane (bytes1 is 0 without a second plane); boxes of up to narrowRows
    // rows keep 16-bit totals, taller ones 64-bit.
    ImageBoxRows(int64_t bytes0, int64_t bytes1, int32_t narrowRows) : narrowRows(narrowRows) {
        planes[0].bytes = bytes0;
        planes[1].bytes = bytes1;
        for (Plane& p : planes) p.row.resize(size_t(p.bytes));
    }

    // The bytes held for rows of bytes0 + bytes1 bytes whose boxes are up to tallest rows high.
    static int64_t bytesNeeded(int64_t bytes0, int64_t bytes1, int64_t tallest, int32_t narrowRows) {
        const int64_t perByte = tallest <= 1 ? 1 : tallest <= narrowRows ? 3 : 9;
        return (bytes0 + bytes1) * perByte;
    }

    // Reads count rows, the first of a new box of boxH rows (boxH 0: the rows are only passed over).
    // readSource(row0, row1) reads the next source row into the planes' rows; repeats() tells whether
    // every later row equals the one just read.
    template <class ReadSource, class Repeats>
    void read(int64_t count, int32_t boxH, ReadSource readSource, Repeats repeats) {
        if (count <= 0) return;
        boxStart = consumed;
        for (int64_t k = 0; k < count; ++k) {
            if (repeating) {
                // The rest of the box is the held row again.
                add(k, boxH, count - k);
                consumed += count - k;
                return;
            }
            readSource(planes[0].row.data(), planes[1].row.data());
            if (repeats()) {
                repeating = true;
                repeatFrom = consumed;
            }
            add(k, boxH, 1);
            ++consumed;
        }
    }

    // The last row read, and the totals of the current box (its rows as read; boxes of one row
    // have none).
    const uint8_t* line(int plane) const { return planes[plane].row.data(); }
    bool narrowTotals(int32_t boxH) const { return boxH <= narrowRows; }
    const uint16_t* narrow(int plane) const { return planes[plane].narrow.data(); }
    const uint64_t* wide(int plane) const { return planes[plane].wide.data(); }

    // Equal for two boxes of the same height only when they hold the same rows: boxes made of the
    // repeated row alone are all the same.
    int64_t version() const { return repeating && boxStart >= repeatFrom ? -2 : consumed; }

private:
    struct Plane {
        int64_t bytes = 0;
        RasterVector<uint8_t> row;
        RasterVector<uint16_t> narrow;
        RasterVector<uint64_t> wide;
    };

    // The held row, times times, as row r of a box of boxH rows.
    void add(int64_t r, int32_t boxH, int64_t times) {
        if (boxH <= 1) return;
        for (Plane& p : planes) {
            if (p.bytes == 0) continue;
            if (boxH <= narrowRows)
                addTo(p.narrow, p, r, times);
            else
                addTo(p.wide, p, r, times);
        }
    }
    template <class T>
    static void addTo(RasterVector<T>& totals, const Plane& p, int64_t r, int64_t times) {
        if (totals.size() < size_t(p.bytes)) totals.resize(size_t(p.bytes));
        T* __restrict t = totals.data();
        const uint8_t* __restrict s = p.row.data();
        const T k = T(times);
        if (r == 0) {
            if (times == 1)
                for (int64_t c = 0; c < p.bytes; ++c) t[c] = s[c];
            else
                for (int64_t c = 0; c < p.bytes; ++c) t[c] = T(s[c] * k);
        } else if (times == 1) {
            for (int64_t c = 0; c < p.bytes; ++c) t[c] += s[c];
        } else {
            for (int64_t c = 0; c < p.bytes; ++c) t[c] += T(s[c] * k);
        }
    }

    Plane planes[2];
    int32_t narrowRows;
    bool repeating = false;
    int64_t consumed = 0, boxStart = 0, repeatFrom = 0;
};
