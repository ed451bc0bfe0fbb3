#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A shading's device colours along its parameter: n samples evenly spaced over [0, 1] and interpolated
// between them, so that a shading costs n colour evaluations, not one per pixel.
class ColourRamp {
public:
    // colourAt(s, out) writes the R, G, B bytes at parameter s; n is at least 2.
    template <class ColourAt>
    void build(int32_t n, ColourAt colourAt) {
        count = n < 2 ? 2 : n;
        samples.resize(size_t(count) * 3);
        for (int32_t i = 0; i < count; ++i) colourAt(double(i) / (count - 1), &samples[size_t(i) * 3]);
    }
    // s is clamped to [0, 1].
    void at(double s, uint8_t* out) const {
        const double pos = (s > 0 ? (s < 1 ? s : 1) : 0) * (count - 1);
        int32_t i = int32_t(pos);
        if (i >= count - 1) i = count - 2;
        const double f = pos - i;
        const uint8_t* a = &samples[size_t(i) * 3];
        for (int k = 0; k < 3; ++k) out[k] = uint8_t(a[k] + (a[k + 3] - a[k]) * f + 0.5);
    }

private:
    std::vector<uint8_t> samples;
    int32_t count = 0;
};

// A box of device rows into which triangles are painted with values interpolated between their corners
// (Gouraud shading). A pixel belongs to a triangle when its centre lies inside; a centre exactly on an
// edge shared by two triangles belongs to one of them only, so a mesh covers each pixel once. Later
// triangles paint over earlier ones.
class TriangleLayer {
public:
    // The box x0..x1, y0..y1 (inclusive), all pixels unpainted.
    void reset(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // Corners at device (x[k], y[k]). Without a ramp, values[k] holds the corner's R, G, B (0..255); with
    // one, values[k][0] is its parameter, looked up in the ramp per pixel.
    void fill(const double* x, const double* y, const double (*values)[3], const ColourRamp* ramp);

    int32_t left() const { return bx0; }
    int32_t right() const { return bx1; }
    int32_t top() const { return by0; }
    int32_t bottom() const { return by1; }
    // R, G, B per pixel of row y from left(), and a shape byte per pixel (255 painted, 0 not).
    const uint8_t* colours(int32_t y) const { return &rgb[size_t(y - by0) * size_t(width) * 3]; }
    const uint8_t* shapes(int32_t y) const { return &shape[size_t(y - by0) * size_t(width)]; }
    // Whether anything was painted on row y.
    bool rowPainted(int32_t y) const { return painted[size_t(y - by0)] != 0; }

private:
    int32_t bx0 = 0, by0 = 0, bx1 = -1, by1 = -1, width = 0;
    std::vector<uint8_t> rgb, shape, painted;
};
