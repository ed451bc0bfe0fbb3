#pragma once

#include <cstdint>
#include <memory>

// Where fills and strokes take their colour from: 3 bytes R, G, B per device pixel (Gray8 and
// Bilevel targets use only the first byte).
class ColorSource {
public:
    virtual ~ColorSource() = default;
    virtual std::unique_ptr<ColorSource> copy() const = 0;
    virtual void getColor(int32_t x, int32_t y, uint8_t* out) const = 0;
    // Nonzero when the colour is the same everywhere, so painters fetch it once.
    virtual int32_t isStatic() const = 0;
};

class SolidColor final : public ColorSource {
public:
    SolidColor(uint8_t r, uint8_t g, uint8_t b) : rgb{r, g, b} {}
    explicit SolidColor(const uint8_t* c) : rgb{c[0], c[1], c[2]} {}
    std::unique_ptr<ColorSource> copy() const override { return std::make_unique<SolidColor>(rgb); }
    void getColor(int32_t, int32_t, uint8_t* out) const override {
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
    }
    int32_t isStatic() const override { return 1; }

    uint8_t rgb[3];
};

// Base of the raster output device's font-file keys.
class FontFileKeyBase {
public:
    virtual ~FontFileKeyBase() = default;
    virtual bool equals(const FontFileKeyBase& other) const = 0;
};
