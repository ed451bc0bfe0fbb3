#pragma once

#include <cstdint>
#include <memory>

#include "engine/raster/RasterVector.h"

// Largest threshold matrix built (a side of 256 cells); larger requests are reduced to it.
constexpr int32_t kMaxScreenSize = 256;

struct ScreenParams {
    enum Type : int32_t { Dispersed = 0, Clustered = 1, StochasticClustered = 2 };
    int32_t type = Dispersed;
    int32_t size = 2;
    int32_t dotRadius = 2;
    double gamma = 1.0;
    double blackThreshold = 0.0;
    double whiteThreshold = 1.0;
};

// A built threshold matrix. Screens of the same parameters share one, made once per process.
struct HalftoneCells {
    RasterVector<uint8_t> matrix; // size x size, row after row
    int32_t size = 0;
    uint8_t minValue = 0;
    uint8_t maxValue = 0;
};

// Threshold matrix that turns grey values into bits of a Bilevel bitmap, repeated over the page. Only
// Bilevel output consults it, so the matrix is built (or found) on first need: prepare() before test().
class HalftoneScreen {
public:
    explicit HalftoneScreen(const ScreenParams* params);
    HalftoneScreen(const HalftoneScreen&) = default;
    HalftoneScreen& operator=(const HalftoneScreen&) = default;

    void prepare() const {
        if (!cells) attach();
    }
    bool test(int32_t x, int32_t y, uint8_t value) const {
        if (value < minimum) return false;
        if (value >= maximum) return true;
        return data[size_t(cellIndex(x, y))] <= value;
    }
    // Bits x0..x1 of row y (MSB first) set where test() holds for value, cleared elsewhere.
    void writeBits(uint8_t* row, int32_t x0, int32_t x1, int32_t y, uint8_t value) const;
    int32_t cellIndex(int32_t x, int32_t y) const {
        int32_t xx = x % side, yy = y % side;
        if (xx < 0) xx = -xx;
        if (yy < 0) yy = -yy;
        return yy * side + xx;
    }

    const RasterVector<uint8_t>& matrix() const { return (prepare(), cells->matrix); }
    int32_t size() const { return (prepare(), side); }
    uint8_t minValue() const { return (prepare(), minimum); }
    uint8_t maxValue() const { return (prepare(), maximum); }

private:
    void attach() const;

    ScreenParams params;
    // Set by attach(); copies of a screen share the cells.
    mutable std::shared_ptr<const HalftoneCells> cells;
    mutable const uint8_t* data = nullptr;
    mutable int32_t side = 1;
    mutable uint8_t minimum = 0;
    mutable uint8_t maximum = 0;
};
