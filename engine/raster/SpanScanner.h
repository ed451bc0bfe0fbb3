#pragma once

#include <climits>
#include <cstdint>

#include "engine/raster/EdgeList.h"
#include "engine/raster/PageBitmap.h"

// Finds the covered pixels of each row of a sorted edge list. Rows are fastest visited top to bottom:
// the scanner keeps the intersections of the last row and the first segment that can still matter.
class SpanScanner {
public:
    // The last column (row) a range ending at v covers: the one v lies in, as pixels touched by an edge
    // count as covered; but in a sub-pixel list a range ending on a device pixel's border (a multiple of 4)
    // stops before it, so that a device pixel with no area inside is not touched at all.
    static int32_t lastCovered(double v, bool subpixel) {
        const int32_t f = rasterFloor(v);
        return subpixel && double(f) == v && (f & 3) == 0 ? f - 1 : f;
    }

    struct Intersection {
        int32_t x0, x1; // closed range of columns (empty when x1 < x0)
        int32_t count;  // winding contribution
        int32_t segment; // index in the edge list
    };

    SpanScanner(const EdgeList* edges, bool evenOdd);
    // Starts over on another (sorted) list, keeping the row buffers.
    void reset(const EdgeList* edges, bool evenOdd);

    bool test(int32_t x, int32_t y);
    bool testSpan(int32_t x0, int32_t x1, int32_t y);
    bool getNextSpan(int32_t y, int32_t* x0, int32_t* x1);
    void getBBox(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
        *x0 = xMin;
        *y0 = yMin;
        *x1 = xMax;
        *y1 = yMax;
    }
    void getBBoxAA(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
        *x0 = xMin / 4;
        *y0 = yMin / 4;
        *x1 = xMax / 4;
        *y1 = yMax / 4;
    }

    // Renders device row y into the 4-row oversampling buffer and gives its device column range
    // (x0 > x1 when nothing was set). Only bytes [clearFrom, clearTo) of each buffer row are cleared
    // first; the caller guarantees the rest is already zero (by default the whole row is cleared).
    void renderAALine(PageBitmap* buffer, int32_t* x0, int32_t* x1, int32_t y, int32_t clearFrom = 0,
                      int32_t clearTo = -1);
    // Clears the bits of device columns x0..x1 of row y that lie outside the path.
    void clipAALine(PageBitmap* buffer, int32_t x0, int32_t x1, int32_t y);
    // The same on a strip of four rows of bits bits each, rowSize bytes apart.
    void clipAALine(uint8_t* rows, int32_t rowSize, int32_t bits, int32_t x0, int32_t x1, int32_t y);

    // Scan-converts row y (in edge-list units): the intersections, sorted by x0.
    void computeIntersections(int32_t y);
    // Brings the set of segments crossing row y up to date (in no particular order).
    void updateActive(int32_t y);
    bool inside(int32_t wind) const { return evenOdd ? (wind & 1) != 0 : wind != 0; }

    const EdgeList* edges;
    bool evenOdd;
    bool subpixel = false; // EdgeList::subpixel (see lastCovered)
    int32_t xMin, yMin, xMax, yMax;
    int32_t currentRow;
    int32_t nextIntersection = 0;
    int32_t windCount = 0;
    int32_t firstSegment = 0;
    RasterVector<Intersection> intersections;
    int32_t intersectionCount = 0;
    // Indices of the segments crossing row activeRow, in that row's sorted order when activeSorted.
    RasterVector<int32_t> active;
    bool activeValid = false;
    bool activeSorted = false;
    int32_t activeRow = INT32_MIN;
    // test() walks the row's intersections left to right; pixels asked in increasing x (a clip tested
    // pixel by pixel) resume where the last one stopped: the intersections starting at or left of
    // testX are counted in testWind, testReach is the rightmost column they cover.
    int32_t testPos = 0, testWind = 0, testReach = INT32_MIN, testX = INT32_MIN;

private:
    // Sets the covered bits of a sub-row crossed by many segments without sorting them: per column, the
    // intersections starting there (coverage and winding) and ending there, then one sweep.
    bool renderDenseRow(uint8_t* row, int32_t bits, int32_t y, int32_t* lo, int32_t* hi);
    struct ColumnDelta {
        int32_t cover, wind; // changes of coverage and of winding at the column
    };
    RasterVector<ColumnDelta> columnDeltas;
    RasterVector<uint64_t> columnTouched; // one bit a column whose entries are not zero
    // While rows are swept, the active segments as the sweep needs them, in the order of active; those
    // wholly right of the strip only reach past it and wait in activeRight (rightBottom is the lowest
    // bottom among them) until a row is scanned the usual way.
    struct DenseEdge {
        double top, bottom, x0, y0, dxdy, lo, hi;
        int32_t kind;   // DenseKind
        int32_t wind;   // winding where the edge counts
        int32_t fx0, fx1; // columns of horizontal and vertical edges
    };
    enum DenseKind : int32_t { DenseLeft, DenseHorizontal, DenseVertical, DenseSloped };
    void leaveDense();
    RasterVector<DenseEdge> denseEdges;
    RasterVector<int32_t> activeRight;
    double rightBottom = 0;
    int32_t denseBits = 0;
    bool denseValid = false;
};

// Bit helpers for the Bilevel oversampling strip (bits MSB first).
void setBitRange(uint8_t* row, int32_t x0, int32_t x1);
void clearBitRange(uint8_t* row, int32_t x0, int32_t x1);
// Bits x0..x1 of row ANDed with the same bits of mask; the others are left alone.
void andBitRange(uint8_t* row, const uint8_t* mask, int32_t x0, int32_t x1);
