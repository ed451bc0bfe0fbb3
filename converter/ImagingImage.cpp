/*
 * Builds the in-memory images the writer works on and derives new ones from them: grey, true
 * colour, turned and resampled. An image comes from create(), which owns its bytes, or from
 * fromBmp(), which for 8 and 24 bits points into the caller's BMP block, so that block must
 * outlive the image. The operations read their source through row(), whatever its direction in
 * memory, and return a new owned image with the source left unchanged. They can therefore be
 * chained, and the first one applied also ends the dependence on the BMP block. Palette indices
 * are copied or looked up, and are blended only where the index is itself the grey level.
 */
#include "converter/ImagingImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

uint32_t readLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Square tiles keep both the source and the destination rows of a quarter turn in the cache.
constexpr int kTurnTile = 64;

}  // namespace

// Width and height must be positive. The new palette entries start out black, so a caller fills
// the palette as well as every pixel.
ImagingImage ImagingImage::create(int width, int height, int bits) {
    ImagingImage image;
    image.width_ = width;
    image.height_ = height;
    image.bits_ = bits;
    // Owned rows are packed without the padding of BMP rows, and run top-down.
    image.stride_ = ptrdiff_t(image.rowBytes());
    image.storage_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(image.stride_) * size_t(height));
    image.rows_ = image.storage_.get();
    if (bits <= 8)
        image.palette.resize(size_t(1) << bits);
    return image;
}

ImagingImage ImagingImage::fromBmp(const uint8_t* bmp, size_t size) {
    ImagingImage none;
    // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed fields read
    // below all lie inside the block.
    if (!bmp || size < 54 || bmp[0] != 'B' || bmp[1] != 'M')
        return none;
    uint32_t dataOffset = readLe32(bmp + 10);
    uint32_t infoSize = readLe32(bmp + 14);
    int32_t width = int32_t(readLe32(bmp + 18));
    int32_t height = int32_t(readLe32(bmp + 22));
    int bits = readLe16(bmp + 28);
    uint32_t compression = readLe32(bmp + 30);
    uint32_t coloursUsed = readLe32(bmp + 46);
    // INT32_MIN is refused because its magnitude, 2^31, does not fit the int height of the image.
    if (infoSize < 40 || compression != 0 || width <= 0 || height == 0 || height == INT32_MIN)
        return none;
    if (bits != 1 && bits != 8 && bits != 24)
        return none;
    bool topDown = height < 0;
    int64_t rows = topDown ? -int64_t(height) : height;
    // BMP rows are padded to whole 4-byte units: 10 pixels of 24 bits are 240 bits, (240 + 31) /
    // 32 = 8 units, so 32 bytes for 30 bytes of pixels.
    uint64_t stride = (uint64_t(bits) * uint64_t(width) + 31) / 32 * 4;
    // The order matters: dataOffset is known to be within size before the subtraction, which would
    // wrap otherwise. Dividing the remaining bytes by the stride avoids a product of rows and
    // stride that could overflow. The first test also keeps the room for the colour table, worked
    // out below, from going negative.
    if (dataOffset < 14 + uint64_t(infoSize) || dataOffset > size || (size - dataOffset) / stride < uint64_t(rows))
        return none;

    const uint8_t* data = bmp + dataOffset;
    ImagingImage image;
    image.width_ = width;
    image.height_ = int(rows);
    image.bits_ = bits;
    if (bits <= 8) {
        size_t entries = size_t(1) << bits;
        size_t tableStart = 14 + infoSize;
        size_t room = (dataOffset - tableStart) / 4;
        // A count of zero, or one larger than the depth allows, stands for the full table.
        size_t count = coloursUsed && coloursUsed <= entries ? coloursUsed : entries;
        // The table is used only when it fits whole before the pixel data; otherwise the default
        // palette applies. With fewer colours than the depth allows, the remaining entries stay
        // black, so every index the pixels can hold has an entry.
        if (room >= count && count > 0) {
            image.palette.resize(entries);
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* q = bmp + tableStart + 4 * i;
                // Table entries are stored as B, G, R and a fourth byte that is ignored.
                image.palette[i] = {q[2], q[1], q[0]};
            }
        } else if (bits == 8) {
            image.setGreyRamp();
        } else {
            image.palette = {{0, 0, 0}, {255, 255, 255}};
        }
    }
    if (bits == 1) {
        // Unpack to one index per byte, top row first.
        image.stride_ = width;
        image.storage_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(width) * size_t(rows));
        image.rows_ = image.storage_.get();
        for (int64_t y = 0; y < rows; ++y) {
            // In a bottom-up file the last stored row is the top of the page. The leftmost pixel
            // is the highest bit: x = 10 reads byte 1, shifted right by 7 - 2 = 5.
            const uint8_t* src = data + (topDown ? y : rows - 1 - y) * stride;
            uint8_t* dst = image.rows_ + y * width;
            for (int32_t x = 0; x < width; ++x)
                dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        }
        return image;
    }
    // The rows are borrowed, not copied. The const_cast is there because rows_ serves owned images
    // too; writing through the non-const row() of such an image would change the caller's BMP.
    if (topDown) {
        image.stride_ = ptrdiff_t(stride);
        image.rows_ = const_cast<uint8_t*>(data);
    } else {
        // With 3 rows of 32 bytes, row(0) is at data + 64 and row(2) at data, so callers see the
        // top row first without any copying.
        image.stride_ = -ptrdiff_t(stride);
        image.rows_ = const_cast<uint8_t*>(data) + (rows - 1) * stride;
    }
    return image;
}

// Stricter than isGreyPalette(): the index must equal the level, which is what lets
// imagingResample() average the stored bytes directly. A reversed ramp is a grey palette but fails
// here.
bool ImagingImage::isGreyRamp() const {
    if (bits_ != 8 || palette.size() != 256)
        return false;
    for (int i = 0; i < 256; ++i)
        if (palette[i].r != i || palette[i].g != i || palette[i].b != i)
            return false;
    return true;
}

bool ImagingImage::isGreyPalette() const {
    if (!indexed())
        return false;
    return std::all_of(palette.begin(), palette.end(),
                       [](const ImagingColor& c) { return c.r == c.g && c.g == c.b; });
}

void ImagingImage::setGreyRamp() {
    palette.resize(256);
    for (int i = 0; i < 256; ++i)
        palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
}

// Coordinates are not checked. An index beyond the palette takes entry 0, so an indexed image
// needs at least one entry.
ImagingColor ImagingImage::pixel(int x, int y) const {
    const uint8_t* p = row(y);
    if (bits_ == 24)
        return {p[3 * x + 2], p[3 * x + 1], p[3 * x]};
    return palette[p[x] < palette.size() ? p[x] : 0];
}

// For an indexed image the luma is worked out once for each possible byte value and then looked up
// per pixel. The table has 256 entries whatever the depth, so a stray index finds black instead of
// reading past the palette.
ImagingImage imagingToGrey(const ImagingImage& src) {
    ImagingImage out = ImagingImage::create(src.width(), src.height(), 8);
    out.setGreyRamp();
    out.xDpi = src.xDpi;
    out.yDpi = src.yDpi;
    uint8_t lut[256];
    if (src.indexed())
        for (size_t i = 0; i < 256; ++i) {
            ImagingColor c = i < src.palette.size() ? src.palette[i] : ImagingColor{};
            lut[i] = imagingLuma(c.r, c.g, c.b);
        }
    for (int y = 0; y < src.height(); ++y) {
        const uint8_t* s = src.row(y);
        uint8_t* d = out.row(y);
        if (src.indexed()) {
            for (int x = 0; x < src.width(); ++x)
                d[x] = lut[s[x]];
        } else {
            for (int x = 0; x < src.width(); ++x, s += 3)
                d[x] = imagingLuma(s[2], s[1], s[0]);
        }
    }
    return out;
}

// Going through pixel() handles each depth alike; a 24-bit source is simply copied.
ImagingImage imagingToTrueColor(const ImagingImage& src) {
    ImagingImage out = ImagingImage::create(src.width(), src.height(), 24);
    out.xDpi = src.xDpi;
    out.yDpi = src.yDpi;
    for (int y = 0; y < src.height(); ++y) {
        uint8_t* d = out.row(y);
        for (int x = 0; x < src.width(); ++x, d += 3) {
            ImagingColor c = src.pixel(x, y);
            d[0] = c.b;
            d[1] = c.g;
            d[2] = c.r;
        }
    }
    return out;
}

namespace {

// N is the number of bytes per pixel, fixed at compile time so that the copy of each pixel has a
// constant size. Each source pixel is sent to its place in dst, which must already have the turned
// dimensions.
template <int N>
void turnPixels(const ImagingImage& src, ImagingImage& dst, int quarters) {
    const int w = src.width(), h = src.height();
    for (int ty = 0; ty < h; ty += kTurnTile)
        for (int tx = 0; tx < w; tx += kTurnTile) {
            int yEnd = std::min(h, ty + kTurnTile), xEnd = std::min(w, tx + kTurnTile);
            for (int y = ty; y < yEnd; ++y) {
                const uint8_t* s = src.row(y) + size_t(tx) * N;
                for (int x = tx; x < xEnd; ++x, s += N) {
                    int dx, dy;
                    // On a page 3 wide and 2 high, one quarter sends the top left pixel (0, 0) to
                    // (1, 0), the top right of the 2 by 3 result; three quarters send it to (0,
                    // 2), the bottom left.
                    if (quarters == 1) {
                        dx = h - 1 - y;
                        dy = x;
                    } else if (quarters == 2) {
                        dx = w - 1 - x;
                        dy = h - 1 - y;
                    } else {
                        dx = y;
                        dy = w - 1 - x;
                    }
                    std::memcpy(dst.row(dy) + size_t(dx) * N, s, N);
                }
            }
        }
}

}  // namespace

ImagingImage imagingRotateQuarters(const ImagingImage& src, int quarters) {
    // Whole turns drop out and negative counts work: 5 becomes 1, -1 becomes 3, and 4 becomes 0, a
    // plain copy.
    quarters &= 3;
    bool swap = quarters & 1;
    ImagingImage out = ImagingImage::create(swap ? src.height() : src.width(), swap ? src.width() : src.height(),
                                            src.bits());
    out.palette = src.palette;
    // The resolutions change places with the axes, so a page with unequal values keeps its
    // physical size.
    out.xDpi = swap ? src.yDpi : src.xDpi;
    out.yDpi = swap ? src.xDpi : src.yDpi;
    if (quarters == 0) {
        // Copied row by row because a borrowed source may be padded or run bottom-up.
        for (int y = 0; y < src.height(); ++y)
            std::memcpy(out.row(y), src.row(y), src.rowBytes());
    } else if (src.bits() == 24) {
        turnPixels<3>(src, out, quarters);
    } else {
        turnPixels<1>(src, out, quarters);
    }
    return out;
}

namespace {

// The palette entry closest to a colour (squared distance).
uint8_t nearestIndex(const std::vector<ImagingColor>& palette, ImagingColor c) {
    int best = 0, bestDistance = INT32_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        int dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
        int d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equally near entries.
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return uint8_t(best);
}

}  // namespace

// Walks over the destination and asks for each pixel where it came from in the source, so that no
// holes appear. Both images are turned about their centres, and the 0.5 added to x and y takes the
// middle of each pixel.
ImagingImage imagingRotateAngle(const ImagingImage& src, double degrees, ImagingColor fill) {
    double a = degrees * M_PI / 180.0;
    double c = std::cos(a), s = std::sin(a);
    const int w = src.width(), h = src.height();
    // The small subtraction absorbs rounding noise: at 90 degrees the cosine is not exactly 0, and
    // a side of 100 could otherwise be rounded up to 101.
    int nw = std::max(1, int(std::ceil(std::fabs(w * c) + std::fabs(h * s) - 1e-6)));
    int nh = std::max(1, int(std::ceil(std::fabs(w * s) + std::fabs(h * c) - 1e-6)));
    ImagingImage out = ImagingImage::create(nw, nh, src.bits());
    out.palette = src.palette;
    out.xDpi = src.xDpi;
    out.yDpi = src.yDpi;
    const double cx = w / 2.0, cy = h / 2.0, ncx = nw / 2.0, ncy = nh / 2.0;
    if (src.indexed()) {
        // Indices cannot be blended: the nearest source pixel keeps the depth and the palette.
        uint8_t fillIndex = nearestIndex(src.palette, fill);
        for (int y = 0; y < nh; ++y) {
            uint8_t* d = out.row(y);
            double dy = y + 0.5 - ncy;
            for (int x = 0; x < nw; ++x) {
                double dx = x + 0.5 - ncx;
                double sx = dx * c + dy * s + cx, sy = -dx * s + dy * c + cy;
                // The range is tested before the conversion to int, which cuts towards zero and
                // would take -0.3 for column 0.
                d[x] = sx < 0 || sy < 0 || sx >= w || sy >= h ? fillIndex : src.row(int(sy))[int(sx)];
            }
        }
        return out;
    }
    for (int y = 0; y < nh; ++y) {
        uint8_t* d = out.row(y);
        double dy = y + 0.5 - ncy;
        for (int x = 0; x < nw; ++x, d += 3) {
            double dx = x + 0.5 - ncx;
            // Inverse of a clockwise turn in y-down coordinates.
            double sx = dx * c + dy * s + cx - 0.5;
            // Here positions count from pixel centres, hence the extra 0.5; the page's edges then
            // lie at -0.5 and at w - 0.5 or h - 0.5, the limits tested next.
            double sy = -dx * s + dy * c + cy - 0.5;
            if (sx < -0.5 || sy < -0.5 || sx > w - 0.5 || sy > h - 0.5) {
                d[0] = fill.b;
                d[1] = fill.g;
                d[2] = fill.r;
                continue;
            }
            int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            double fx = sx - x0, fy = sy - y0;
            // The right and lower neighbours are taken before x0 and y0 are clamped. At sx = -0.3,
            // x0 is -1 and x1 is 0; after clamping both are column 0, so the edge pixel blends
            // with itself. Clamping first would mix in column 1.
            int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
            x0 = std::max(x0, 0);
            y0 = std::max(y0, 0);
            const uint8_t* r0 = src.row(y0);
            const uint8_t* r1 = src.row(y1);
            for (int k = 0; k < 3; ++k) {
                double top = r0[3 * x0 + k] * (1 - fx) + r0[3 * x1 + k] * fx;
                double bottom = r1[3 * x0 + k] * (1 - fx) + r1[3 * x1 + k] * fx;
                d[k] = uint8_t(std::clamp(top * (1 - fy) + bottom * fy + 0.5, 0.0, 255.0));
            }
        }
    }
    return out;
}

namespace {

// Fixed-point weights of the source pixels that make up each destination pixel along one axis.
struct AxisWeights {
    std::vector<int> first;    // first source index per destination pixel
    std::vector<int> count;    // number of source pixels
    std::vector<int> offset;   // into weights
    // The groups of all destination pixels, one after another; each group adds up to 1 <<
    // kWeightShift.
    std::vector<int32_t> weights;
};

constexpr int kWeightShift = 14;

// Both lengths must be positive. The same function serves columns and rows, as the two passes of
// imagingResample() are independent.
AxisWeights axisWeights(int srcLen, int dstLen) {
    AxisWeights aw;
    aw.first.resize(dstLen);
    aw.count.resize(dstLen);
    aw.offset.resize(dstLen);
    double scale = double(srcLen) / dstLen;
    std::vector<double> tmp;
    for (int i = 0; i < dstLen; ++i) {
        tmp.clear();
        int first;
        // Shrinking weighs source pixels by how much of each is covered. From 5 to 2 the scale is
        // 2.5: pixel 0 covers 0 to 2.5 with weights 1, 1 and 0.5, stored as 6554, 6554 and 3276.
        if (scale >= 1.0) {
            double lo = i * scale, hi = (i + 1) * scale;
            first = int(lo);
            int last = std::min(srcLen - 1, int(std::ceil(hi)) - 1);
            for (int j = first; j <= last; ++j)
                tmp.push_back(std::min<double>(hi, j + 1) - std::max<double>(lo, j));
        } else {
            // Growing from 2 to 4, pixel 1 has its centre at 1.5 * 0.5 - 0.5 = 0.25 and takes 0.75
            // of source 0 and 0.25 of source 1. Pixel 0 falls at -0.25, before the first centre,
            // and takes source 0 alone.
            double centre = (i + 0.5) * scale - 0.5;
            int j0 = int(std::floor(centre));
            double f = centre - j0;
            if (j0 < 0) {
                first = 0;
                tmp.push_back(1.0);
            } else if (j0 >= srcLen - 1) {
                first = srcLen - 1;
                tmp.push_back(1.0);
            } else {
                first = j0;
                tmp.push_back(1.0 - f);
                tmp.push_back(f);
            }
        }
        double sum = 0;
        for (double t : tmp)
            sum += t;
        aw.first[i] = first;
        aw.count[i] = int(tmp.size());
        aw.offset[i] = int(aw.weights.size());
        int32_t given = 0;
        for (size_t k = 0; k < tmp.size(); ++k) {
            // The last weight is whatever is left of 16384, so rounding cannot shift the total and
            // an even area keeps its exact value.
            int32_t wgt = k + 1 == tmp.size() ? (1 << kWeightShift) - given
                                               : int32_t(std::lround(tmp[k] / sum * (1 << kWeightShift)));
            given += wgt;
            aw.weights.push_back(wgt);
        }
    }
    return aw;
}

}  // namespace

// The new width and height must be positive, as both are divided by.
ImagingImage imagingResample(const ImagingImage& src, int newWidth, int newHeight) {
    const int w = src.width(), h = src.height();
    ImagingImage out = ImagingImage::create(newWidth, newHeight, src.bits());
    out.palette = src.palette;
    out.xDpi = src.xDpi;
    out.yDpi = src.yDpi;
    // In a grey ramp the index is the level and may be averaged. Any other palette, 1-bit images
    // included, goes the nearest-pixel way.
    bool blend = src.bits() == 24 || src.isGreyRamp();
    if (!blend) {
        std::vector<int> xs(newWidth);
        for (int x = 0; x < newWidth; ++x)
            xs[x] = std::min(w - 1, int((x + 0.5) * w / newWidth));
        for (int y = 0; y < newHeight; ++y) {
            const uint8_t* s = src.row(std::min(h - 1, int((y + 0.5) * h / newHeight)));
            uint8_t* d = out.row(y);
            for (int x = 0; x < newWidth; ++x)
                d[x] = s[xs[x]];
        }
        return out;
    }
    const int n = src.bits() == 24 ? 3 : 1;
    AxisWeights hx = axisWeights(w, newWidth), vy = axisWeights(h, newHeight);
    // Horizontal pass into 16-bit rows (8 extra bits of precision), then the vertical pass. Only the
    // source rows the current output row needs are kept, so a large page is never copied whole.
    int window = 1;
    for (int y = 0; y < newHeight; ++y)
        window = std::max(window, vy.count[y]);
    const size_t rowLen = size_t(newWidth) * n;
    std::vector<uint16_t> mid(rowLen * window);
    std::vector<int> slotRow(window, -1);
    // Returns source row sy scaled to the new width, computing it only if its slot holds another
    // row. An output row needs at most `window` consecutive source rows, which fall into different
    // slots, so the pointers collected for it stay good until it is finished.
    auto midRow = [&](int sy) -> const uint16_t* {
        uint16_t* m = mid.data() + size_t(sy % window) * rowLen;
        if (slotRow[sy % window] == sy)
            return m;
        slotRow[sy % window] = sy;
        const uint8_t* s = src.row(sy);
        for (int x = 0; x < newWidth; ++x) {
            const int32_t* wt = hx.weights.data() + hx.offset[x];
            for (int k = 0; k < n; ++k) {
                int64_t acc = 0;
                const uint8_t* p = s + size_t(hx.first[x]) * n + k;
                for (int j = 0; j < hx.count[x]; ++j)
                    acc += int64_t(p[size_t(j) * n]) * wt[j];
                // Shifting by 6 instead of 14 leaves the level times 256, rounded by adding 32.
                // White gives 255 * 256 = 65280, which fits 16 bits.
                m[size_t(x) * n + k] = uint16_t((acc + (1 << (kWeightShift - 9))) >> (kWeightShift - 8));
            }
        }
        return m;
    };
    std::vector<const uint16_t*> rows(window);
    for (int y = 0; y < newHeight; ++y) {
        uint8_t* d = out.row(y);
        const int32_t* wt = vy.weights.data() + vy.offset[y];
        for (int j = 0; j < vy.count[y]; ++j)
            rows[j] = midRow(vy.first[y] + j);
        for (size_t i = 0; i < rowLen; ++i) {
            int64_t acc = 0;
            for (int j = 0; j < vy.count[y]; ++j)
                acc += int64_t(rows[j][i]) * wt[j];
            // Removes the 14 weight bits and the 8 extra bits together, with half a unit added for
            // rounding.
            d[i] = uint8_t(std::min<int64_t>(255, (acc + (int64_t(1) << (kWeightShift + 7))) >> (kWeightShift + 8)));
        }
    }
    return out;
}
