#pragma once

#include <cstdint>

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

// Threshold matrix that turns grey values into bits of a Bilevel bitmap, repeated over the page.
class HalftoneScreen {
public:
    explicit HalftoneScreen(const ScreenParams* params);
    HalftoneScreen(const HalftoneScreen&) = default;
    HalftoneScreen& operator=(const HalftoneScreen&) = default;

    bool test(int32_t x, int32_t y, uint8_t value) const {
        if (value < minValue) return false;
        if (value >= maxValue) return true;
        return matrix[size_t(cellIndex(x, y))] <= value;
    }
    int32_t cellIndex(int32_t x, int32_t y) const {
        int32_t xx = x % size, yy = y % size;
        if (xx < 0) xx = -xx;
        if (yy < 0) yy = -yy;
        return yy * size + xx;
    }

    RasterVector<uint8_t> matrix; // size x size, row after row
    int32_t size = 0;
    uint8_t minValue = 0;
    uint8_t maxValue = 0;

private:
    void buildDispersed(int32_t i, int32_t j, int32_t val, int32_t delta, int32_t o);
    void buildClustered();
    void buildStochastic(int32_t radius);
};
