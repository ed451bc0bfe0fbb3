#include "engine/raster/CompositePipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/raster/SpanScanner.h"

namespace {

constexpr int32_t simpleKinds[4] = {0, 0, 1, 1};
constexpr int32_t generalKinds[4] = {2, 2, 3, 3};
constexpr int32_t blendKinds[4] = {4, 4, 5, 5};
constexpr int32_t groupCorrections[4] = {1, 1, 3, 3};

// ceil(2^24 / d): (n * divisionInverse[d]) >> 24 is n / d for every n below 2^16 and d in 1..255, the
// range of the compositing quotients; it saves three divisions a pixel.
struct DivisionInverses {
    uint32_t v[256];
    constexpr DivisionInverses() : v() {
        for (uint32_t d = 1; d < 256; ++d) v[d] = ((1u << 24) + d - 1) / d;
    }
    constexpr uint32_t operator[](int32_t d) const { return v[d]; }
};
constexpr DivisionInverses divisionInverse;

inline uint8_t clampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// floor(v + 0.5) clamped to a byte.
inline int32_t roundAlpha(double v) {
    const double r = v + 0.5;
    if (!(r >= 0)) return 0;
    if (r >= 255) return 255;
    return int32_t(r); // truncation is the floor for r >= 0
}

// ---- reference span: every pixel through the plain formulas ----

void referenceSpan(CompositePipe& pipe, int32_t y, int32_t x0, int32_t x1, const uint8_t* idx) {
    for (int32_t x = x0; x <= x1; ++x) {
        if (idx) {
            uint8_t i = idx[x - x0];
            if (!i) continue;
            CompositePipe::referencePixel(pipe, x, y, pipe.shapes[i]);
        } else {
            CompositePipe::referencePixel(pipe, x, y, 1.0);
        }
    }
}

// Per-pixel colours (3 bytes each from x0); idx 0 leaves a pixel alone, otherwise it is the shape index
// (ignored by pipes without shape).
void referenceColourSpan(CompositePipe& pipe, int32_t y, int32_t x0, int32_t x1, const uint8_t* idx) {
    const uint8_t* colours = pipe.pixelColours;
    for (int32_t x = x0; x <= x1; ++x) {
        const uint8_t i = idx[x - x0];
        if (!i) continue;
        pipe.setColour(colours + 3 * (x - x0));
        CompositePipe::referencePixel(pipe, x, y, pipe.usesShape ? pipe.shapes[i] : 1.0);
    }
}

// ---- fast spans: static colour, no blend function, no group ----

template <ColorMode M>
inline void readDst(const uint8_t* row, int32_t x, int32_t* d) {
    if constexpr (M == ColorMode::Bilevel) {
        d[0] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else if constexpr (M == ColorMode::Gray8) {
        d[0] = row[x];
    } else if constexpr (M == ColorMode::Rgb24) {
        d[0] = row[3 * x];
        d[1] = row[3 * x + 1];
        d[2] = row[3 * x + 2];
    } else {
        d[0] = row[3 * x + 2];
        d[1] = row[3 * x + 1];
        d[2] = row[3 * x];
    }
}

template <ColorMode M>
inline void writeDst(uint8_t* row, int32_t x, int32_t y, const int32_t* r, const HalftoneScreen* screen) {
    if constexpr (M == ColorMode::Bilevel) {
        uint8_t bit = uint8_t(0x80 >> (x & 7));
        if (screen->test(x, y, uint8_t(r[0])))
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= uint8_t(~bit);
    } else if constexpr (M == ColorMode::Gray8) {
        row[x] = uint8_t(r[0]);
    } else if constexpr (M == ColorMode::Rgb24) {
        row[3 * x] = uint8_t(r[0]);
        row[3 * x + 1] = uint8_t(r[1]);
        row[3 * x + 2] = uint8_t(r[2]);
    } else {
        row[3 * x] = uint8_t(r[2]);
        row[3 * x + 1] = uint8_t(r[1]);
        row[3 * x + 2] = uint8_t(r[0]);
    }
}

template <ColorMode M>
constexpr int channelsOf() {
    return (M == ColorMode::Bilevel || M == ColorMode::Gray8) ? 1 : 3;
}

// Bytes of one opaque colour over pixels x0..x1 of a Gray8 or 24-bit row.
template <ColorMode M>
inline void fillRun(uint8_t* row, int32_t x0, int32_t x1, const uint8_t* c) {
    const int32_t n = x1 - x0 + 1;
    if constexpr (M == ColorMode::Gray8) {
        std::memset(row + x0, c[0], size_t(n));
    } else {
        uint8_t b0 = M == ColorMode::Rgb24 ? c[0] : c[2], b1 = c[1], b2 = M == ColorMode::Rgb24 ? c[2] : c[0];
        uint8_t* p = row + 3 * x0;
        if (b0 == b1 && b1 == b2) {
            std::memset(p, b0, size_t(n) * 3);
        } else {
            for (int32_t i = 0; i < n; ++i, p += 3) {
                p[0] = b0;
                p[1] = b1;
                p[2] = b2;
            }
        }
    }
}

// Opaque colour: written without reading the destination.
template <ColorMode M, bool DstAlpha>
void simpleSpan(CompositePipe& pipe, int32_t y, int32_t x0, int32_t x1, const uint8_t*) {
    PageBitmap* dst = pipe.dst;
    uint8_t* row = dst->rowPointer(y);
    const uint8_t* c = pipe.colour;
    const int32_t n = x1 - x0 + 1;
    if constexpr (M == ColorMode::Bilevel) {
        const HalftoneScreen* s = pipe.screen;
        if (c[0] < s->minValue()) {
            clearBitRange(row, x0, x1);
        } else if (c[0] >= s->maxValue()) {
            setBitRange(row, x0, x1);
        } else {
            s->writeBits(row, x0, x1, y, c[0]);
        }
    } else {
        fillRun<M>(row, x0, x1, c);
    }
    if constexpr (DstAlpha) std::memset(dst->alphaPlane + int64_t(y) * dst->width + x0, 255, size_t(n));
}

// Opaque per-pixel colours.
template <ColorMode M, bool DstAlpha>
void simpleColourSpan(CompositePipe& pipe, int32_t y, int32_t x0, int32_t x1, const uint8_t* idx) {
    PageBitmap* dst = pipe.dst;
    uint8_t* row = dst->rowPointer(y);
    uint8_t* alpha = DstAlpha ? dst->alphaPlane + int64_t(y) * dst->width : nullptr;
    const uint8_t* colours = pipe.pixelColours;
    const HalftoneScreen* screen = pipe.screen;
    for (int32_t x = x0; x <= x1; ++x) {
        if (!idx[x - x0]) continue;
        const uint8_t* c = colours + 3 * (x - x0);
        if constexpr (M == ColorMode::Gray8) {
            row[x] = c[0];
        } else if constexpr (M == ColorMode::Bilevel) {
            const int32_t r[1] = {c[0]};
            writeDst<M>(row, x, y, r, screen);
        } else {
            uint8_t* p = row + 3 * x;
            p[0] = M == ColorMode::Rgb24 ? c[0] : c[2];
            p[1] = c[1];
            p[2] = M == ColorMode::Rgb24 ? c[2] : c[0];
        }
        if constexpr (DstAlpha) alpha[x] = 255;
    }
}

// The memo of generalSpan: the inputs (source and destination alpha, destination colour) of the last
// pixel composited over a partly covered destination, and its result; ~0 matches no inputs.
struct CompositeMemo {
    uint64_t key = ~uint64_t(0);
    int32_t colour[3] = {0, 0, 0};
    int32_t alpha = 0;
};

// Source alpha aS (below 255) and colour c over pixels x0..x1 of a Gray8 or 24-bit row with an alpha
// plane: the general formula, pixel by pixel. Over nothing (destination alpha 0) the result is the
// source itself, since aR - aS is 0 (or nothing at all when aS is 0 too); elsewhere neighbouring pixels
// mostly repeat the inputs of the last one (a translucent fill over a flat area) and take its result.
template <ColorMode M>
inline void translucentRun(uint8_t* row, uint8_t* alpha, int32_t x0, int32_t x1, int32_t aS, const int32_t* c,
                           CompositeMemo& memo) {
    constexpr int nc = channelsOf<M>();
    constexpr int bytes = M == ColorMode::Gray8 ? 1 : 3;
    // Stored byte order.
    const int32_t s0 = M == ColorMode::Bgr24 ? c[2] : c[0], s1 = c[1], s2 = M == ColorMode::Bgr24 ? c[0] : c[2];
    const int32_t z0 = aS ? s0 : 0, z1 = aS ? s1 : 0, z2 = aS ? s2 : 0;
    uint8_t* p = row + bytes * x0;
    for (int32_t x = x0; x <= x1; ++x, p += bytes) {
        const int32_t aD = alpha[x];
        if (aD == 0) {
            p[0] = uint8_t(z0);
            if constexpr (nc == 3) {
                p[1] = uint8_t(z1);
                p[2] = uint8_t(z2);
            }
            alpha[x] = uint8_t(aS);
            continue;
        }
        const int32_t d0 = p[0], d1 = nc == 3 ? p[1] : 0, d2 = nc == 3 ? p[2] : 0;
        const uint64_t key = uint64_t(aS) | uint64_t(aD) << 8 | uint64_t(d0) << 16 | uint64_t(d1) << 24 |
                             uint64_t(d2) << 32;
        if (key != memo.key) {
            memo.key = key;
            const int32_t aR = aS + aD - div255(aS * aD);
            const uint64_t inverse = divisionInverse[aR];
            memo.alpha = aR;
            memo.colour[0] = int32_t((uint64_t((aR - aS) * d0 + aS * s0) * inverse) >> 24);
            memo.colour[1] = int32_t((uint64_t((aR - aS) * d1 + aS * s1) * inverse) >> 24);
            memo.colour[2] = int32_t((uint64_t((aR - aS) * d2 + aS * s2) * inverse) >> 24);
        }
        p[0] = uint8_t(memo.colour[0]);
        if constexpr (nc == 3) {
            p[1] = uint8_t(memo.colour[1]);
            p[2] = uint8_t(memo.colour[2]);
        }
        alpha[x] = uint8_t(memo.alpha);
    }
}

// Per-pixel colours x0..x1 (3 bytes each from c) written as they are to a Gray8 or 24-bit row.
template <ColorMode M>
inline void copyColours(uint8_t* row, int32_t x0, int32_t x1, const uint8_t* c) {
    const int32_t n = x1 - x0 + 1;
    if constexpr (M == ColorMode::Rgb24) {
        std::memcpy(row + 3 * x0, c, size_t(n) * 3);
    } else if constexpr (M == ColorMode::Gray8) {
        for (int32_t i = 0; i < n; ++i) row[x0 + i] = c[3 * i];
    } else {
        uint8_t* p = row + 3 * x0;
        for (int32_t i = 0; i < n; ++i, p += 3, c += 3) {
            p[0] = c[2];
            p[1] = c[1];
            p[2] = c[0];
        }
    }
}

int32_t runEnd(const uint8_t* idx, int32_t e, int32_t to);

// Translucent or shaped source over the destination (the general formula without blend or group).
template <ColorMode M, bool DstAlpha, bool Shaped, bool Masked, bool PerPixel = false>
void generalSpan(CompositePipe& pipe, int32_t y, int32_t x0, int32_t x1, const uint8_t* idx) {
    constexpr int nc = channelsOf<M>();
    PageBitmap* dst = pipe.dst;
    uint8_t* row = dst->rowPointer(y);
    uint8_t* alpha = DstAlpha ? dst->alphaPlane + int64_t(y) * dst->width : nullptr;
    const HalftoneScreen* screen = pipe.screen;
    int32_t c[3] = {pipe.colour[0], pipe.colour[1], pipe.colour[2]};
    const uint8_t* colours = pipe.pixelColours;
    const uint8_t* aTable = pipe.alphaTable;
    const int32_t constAlpha = pipe.alphaByte;
    const uint8_t* mask = Masked ? pipe.softMask->rowPointer(y) : nullptr;
    const double alphaIn = pipe.alphaInput;
    constexpr bool useLut = !DstAlpha && !PerPixel && !Masked && M != ColorMode::Bilevel;
    if constexpr (useLut) {
        // Long spans mostly share one source alpha (the constant one, or that of full coverage).
        const int32_t common = Shaped && pipe.shapeCount > 0 ? aTable[pipe.shapeCount - 1] : constAlpha;
        if (x1 - x0 >= 64 && pipe.lutAlpha != common && common != 255 && common != 0) {
            for (int k = 0; k < nc; ++k)
                for (int32_t v = 0; v < 256; ++v)
                    pipe.lut[k][v] = uint8_t(((255 - common) * v + common * c[k]) / 255);
            pipe.lutAlpha = common;
        }
    }
    const int32_t lutAlpha = pipe.lutAlpha;
    const int32_t fullIndex = pipe.shapeCount - 1;
    CompositeMemo memo;
    constexpr bool runs = DstAlpha && !PerPixel && !Masked && M != ColorMode::Bilevel;
    if constexpr (runs && !Shaped) {
        if (constAlpha != 255) {
            translucentRun<M>(row, alpha, x0, x1, constAlpha, c, memo);
            return;
        }
    }
    for (int32_t x = x0; x <= x1; ++x) {
        int32_t aS;
        if constexpr (PerPixel) {
            if (!idx[x - x0]) continue;
            const uint8_t* pc = colours + 3 * (x - x0);
            c[0] = pc[0];
            c[1] = pc[1];
            c[2] = pc[2];
        }
        if constexpr (Masked) {
            const int32_t m = mask[x];
            if constexpr (Shaped) {
                uint8_t i = idx[x - x0];
                if (!i) continue;
                aS = i == fullIndex ? pipe.alphaByMaskFull[m] : roundAlpha(m * pipe.shapes[i] * alphaIn);
            } else {
                aS = aTable[m];
            }
        } else if constexpr (Shaped) {
            uint8_t i = idx[x - x0];
            if (!i) continue;
            aS = aTable[i];
            if constexpr (M != ColorMode::Bilevel && PerPixel) {
                // An opaque run (image pixels fully inside a partial clip) is the colours themselves.
                if (aS == 255) {
                    const int32_t e = x0 + runEnd(idx, x - x0, x1 - x0 + 1);
                    copyColours<M>(row, x, e, colours + 3 * (x - x0));
                    if constexpr (DstAlpha) std::memset(alpha + x, 255, size_t(e - x + 1));
                    x = e;
                    continue;
                }
            }
            if constexpr (M != ColorMode::Bilevel && !PerPixel) {
                // An opaque run (the inside of an anti-aliased fill) is plain colour.
                if (aS == 255) {
                    int32_t e = x;
                    while (e < x1 && idx[e + 1 - x0] == i) ++e;
                    if (e > x) {
                        fillRun<M>(row, x, e, pipe.colour);
                        if constexpr (DstAlpha) std::memset(alpha + x, 255, size_t(e - x + 1));
                        x = e;
                        continue;
                    }
                } else if constexpr (runs) {
                    int32_t e = x;
                    while (e < x1 && idx[e + 1 - x0] == i) ++e;
                    translucentRun<M>(row, alpha, x, e, aS, c, memo);
                    x = e;
                    continue;
                }
            }
        } else {
            aS = constAlpha;
        }
        int32_t d[3], r[3];
        if constexpr (!DstAlpha) {
            // Destination alpha 255: the result alpha is 255 too.
            if (aS == 255) {
                writeDst<M>(row, x, y, c, screen);
                continue;
            }
            if (aS == 0) continue;
            readDst<M>(row, x, d);
            if (useLut && aS == lutAlpha) {
                for (int k = 0; k < nc; ++k) r[k] = pipe.lut[k][d[k]];
            } else {
                for (int k = 0; k < nc; ++k) r[k] = ((255 - aS) * d[k] + aS * c[k]) / 255;
            }
            writeDst<M>(row, x, y, r, screen);
        } else {
            int32_t aD = alpha[x];
            if (aS == 255) {
                writeDst<M>(row, x, y, c, screen);
                alpha[x] = 255;
                continue;
            }
            if (aD == 0) {
                // Nothing below: the result is the source itself ((aR - aS) is 0), or nothing at all.
                if (aS == 0) {
                    r[0] = r[1] = r[2] = 0;
                    writeDst<M>(row, x, y, r, screen);
                } else {
                    writeDst<M>(row, x, y, c, screen);
                }
                alpha[x] = uint8_t(aS);
                continue;
            }
            // aD > 0 here, so aR >= aD > 0.
            const int32_t aR = aS + aD - div255(aS * aD);
            readDst<M>(row, x, d);
            const uint64_t inverse = divisionInverse[aR];
            for (int k = 0; k < nc; ++k) r[k] = int32_t((uint64_t((aR - aS) * d[k] + aS * c[k]) * inverse) >> 24);
            writeDst<M>(row, x, y, r, screen);
            alpha[x] = uint8_t(aR);
        }
    }
}

// n / 255 for every n below 2^16.
inline uint32_t div255Exact(uint32_t n) { return (n * 0x8081u) >> 23; }

// Source alpha aS (1..254) of colour s (stored byte order) over one pixel of a row with an alpha plane:
// the general formula, split by what lies below. Nothing (aD = 0): the result is the source itself;
// opaque (aD = 255): aR stays 255 and the quotient is by 255.
template <int NC>
inline void overPixel(uint8_t* p, uint8_t* a, int32_t aS, const int32_t* s) {
    const int32_t aD = *a;
    if (aD == 0) {
        p[0] = uint8_t(s[0]);
        if constexpr (NC == 3) {
            p[1] = uint8_t(s[1]);
            p[2] = uint8_t(s[2]);
        }
        *a = uint8_t(aS);
        return;
    }
    if (aD == 255) {
        const int32_t keep = 255 - aS;
        p[0] = uint8_t(div255Exact(uint32_t(keep * p[0] + aS * s[0])));
        if constexpr (NC == 3) {
            p[1] = uint8_t(div255Exact(uint32_t(keep * p[1] + aS * s[1])));
            p[2] = uint8_t(div255Exact(uint32_t(keep * p[2] + aS * s[2])));
        }
        return;
    }
    // aR >= aD > 0.
    const int32_t aR = aS + aD - div255(aS * aD);
    const uint64_t inverse = divisionInverse[aR];
    const int32_t keep = aR - aS;
    p[0] = uint8_t((uint64_t(keep * p[0] + aS * s[0]) * inverse) >> 24);
    if constexpr (NC == 3) {
        p[1] = uint8_t((uint64_t(keep * p[1] + aS * s[1]) * inverse) >> 24);
        p[2] = uint8_t((uint64_t(keep * p[2] + aS * s[2]) * inverse) >> 24);
    }
    *a = uint8_t(aR);
}

// The stored bytes (packed, first byte lowest) and alpha a pixel of bytes d and alpha aD gets in a run
// of source alpha aS (1..254): from the pipe's table over opaque pixels when it is built (table),
// otherwise as overPixel gives them. Kept in registers, so the next pixels can take it without
// reading back what was just stored.
template <ColorMode M>
inline uint32_t runPixel(const CompositePipe& pipe, const uint8_t* d, int32_t aD, int32_t aS, const int32_t* s,
                         bool table, int32_t* aOut) {
    constexpr int nc = channelsOf<M>();
    const int32_t d0 = d[0], d1 = nc == 3 ? d[1] : 0, d2 = nc == 3 ? d[2] : 0;
    if (aD == 0) {
        *aOut = aS;
        return uint32_t(s[0]) | (nc == 3 ? uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 : 0);
    }
    *aOut = aD == 255 ? 255 : aS + aD - div255(aS * aD);
    if (aD == 255) {
        if (table) {
            // Stored byte j is channel j, or 2 - j for blue first.
            const uint32_t r0 = pipe.lut[M == ColorMode::Bgr24 ? 2 : 0][d0];
            if constexpr (nc == 1) return r0;
            return r0 | uint32_t(pipe.lut[1][d1]) << 8 | uint32_t(pipe.lut[M == ColorMode::Bgr24 ? 0 : 2][d2]) << 16;
        }
        const int32_t keep = 255 - aS;
        const uint32_t r0 = div255Exact(uint32_t(keep * d0 + aS * s[0]));
        if constexpr (nc == 1) return r0;
        return r0 | div255Exact(uint32_t(keep * d1 + aS * s[1])) << 8 | div255Exact(uint32_t(keep * d2 + aS * s[2])) << 16;
    }
    // aR >= aD > 0.
    const int32_t aR = *aOut;
    const uint64_t inverse = divisionInverse[aR];
    const int32_t keep = aR - aS;
    const uint32_t r0 = uint32_t((uint64_t(keep * d0 + aS * s[0]) * inverse) >> 24);
    if constexpr (nc == 1) return r0;
    return r0 | uint32_t((uint64_t(keep * d1 + aS * s[1]) * inverse) >> 24) << 8 |
           uint32_t((uint64_t(keep * d2 + aS * s[2]) * inverse) >> 24) << 16;
}

template <int NC>
inline void storePacked(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    if constexpr (NC == 3) {
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
}

// Source alpha aS (1..254) over pixels [from, to) of a run from p (alpha from a). Over partly covered
// pixels neighbours mostly repeat the last pixel's inputs (a translucent fill over a flat translucent
// area) and take its result.
template <ColorMode M>
inline void overPixels(CompositePipe& pipe, uint8_t* p, uint8_t* a, int32_t from, int32_t to, int32_t aS,
                       const int32_t* s, bool table) {
    constexpr int nc = channelsOf<M>();
    uint32_t lastKey = 0; // aD is never 0 in a key
    uint32_t last = 0;
    int32_t lastAlpha = 0;
    p += nc * from;
    for (int32_t i = from; i < to; ++i, p += nc) {
        const int32_t aD = a[i];
        if (aD == 0 || aD == 255) {
            int32_t aR;
            storePacked<nc>(p, runPixel<M>(pipe, p, aD, aS, s, table, &aR));
            a[i] = uint8_t(aR);
            continue;
        }
        uint32_t key;
        if constexpr (nc == 3) {
            // Four bytes are there to read: rows are followed by the next row or the block's spare room.
            std::memcpy(&key, p, 4);
            key = (key & 0xFFFFFFu) | uint32_t(aD) << 24;
        } else {
            key = uint32_t(aD) | uint32_t(p[0]) << 8;
        }
        if (key != lastKey) {
            lastKey = key;
            last = runPixel<M>(pipe, p, aD, aS, s, table, &lastAlpha);
        }
        storePacked<nc>(p, last);
        a[i] = uint8_t(lastAlpha);
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define QM_PIPE_SIMD 1
const bool pipeSsse3 = __builtin_cpu_supports("ssse3");

// overPixels over a whole run, 16 pixels at a time where all 16 are alike (one alpha, one colour: a
// flat area below), computing one pixel and copying it.
template <ColorMode M>
__attribute__((target("ssse3"))) void overChunks(CompositePipe& pipe, uint8_t* p, uint8_t* a, int32_t n,
                                                 int32_t aS, const int32_t* s, bool table) {
    constexpr int nc = channelsOf<M>();
    // Spread the first pixel of a vector over 16 pixels' bytes (three vectors for 24-bit).
    const __m128i spread[3] = {_mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0),
                               _mm_setr_epi8(1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1),
                               _mm_setr_epi8(2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2)};
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(av, _mm_shuffle_epi8(av, zero))) == 0xFFFF) {
            __m128i* q = reinterpret_cast<__m128i*>(p + nc * i);
            const __m128i first = _mm_loadu_si128(q);
            __m128i same = _mm_set1_epi8(-1);
            for (int k = 0; k < nc; ++k) {
                const __m128i pattern = _mm_shuffle_epi8(first, nc == 1 ? zero : spread[k]);
                same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_loadu_si128(q + k), pattern));
            }
            if (_mm_movemask_epi8(same) == 0xFFFF) {
                // One pixel's result, copied over all 16.
                int32_t aR;
                const __m128i result = _mm_cvtsi32_si128(int(runPixel<M>(pipe, p + nc * i, a[i], aS, s, table, &aR)));
                for (int k = 0; k < nc; ++k) _mm_storeu_si128(q + k, _mm_shuffle_epi8(result, nc == 1 ? zero : spread[k]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), _mm_set1_epi8(char(aR)));
                continue;
            }
        }
        overPixels<M>(pipe, p, a, i, i + 16, aS, s, table);
    }
    overPixels<M>(pipe, p, a, i, n, aS, s, table);
}
#endif

// Source alpha aS (0..254) over n pixels from p (alpha from a): long runs (a translucent fill over
// what is already painted) build the pipe's table of results over opaque pixels first.
template <ColorMode M>
inline void overRun(CompositePipe& pipe, uint8_t* p, uint8_t* a, int32_t n, int32_t aS, const int32_t* s) {
    constexpr int nc = channelsOf<M>();
    if (aS == 0) {
        // Nothing is added; only pixels with nothing below become the zero colour.
        for (int32_t i = 0; i < n; ++i)
            if (a[i] == 0) std::memset(p + nc * i, 0, nc);
        return;
    }
    const bool table = n >= 48;
    if (table && pipe.lutAlpha != aS) {
        for (int k = 0; k < nc; ++k)
            for (int32_t v = 0; v < 256; ++v) pipe.lut[k][v] = uint8_t(((255 - aS) * v + aS * pipe.colour[k]) / 255);
        pipe.lutAlpha = aS;
    }
#ifdef QM_PIPE_SIMD
    if (n >= 16 && pipeSsse3) {
        overChunks<M>(pipe, p, a, n, aS, s, table);
        return;
    }
#endif
    overPixels<M>(pipe, p, a, 0, n, aS, s, table);
}

// The last index from e on (below to) of the run of idx[e]: the inside of a fill is a long run of
// full coverage, compared eight at a time.
int32_t runEnd(const uint8_t* idx, int32_t e, int32_t to) {
    const uint8_t v = idx[e];
    const uint64_t eight = v * 0x0101010101010101ull;
    while (e + 8 < to) {
        uint64_t w;
        std::memcpy(&w, idx + e + 1, 8);
        const uint64_t diff = w ^ eight;
        // The first differing byte in memory is the first index that leaves the run.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (diff) return e + (__builtin_ctzll(diff) >> 3);
#else
        if (diff) return e + (__builtin_clzll(diff) >> 3);
#endif
        e += 8;
    }
    while (e + 1 < to && idx[e + 1] == v) ++e;
    return e;
}

// Shaped pixels [from, to) of a coverSpan row (row, alpha and idx all start at the span's first pixel).
template <ColorMode M>
inline void coverShaped(CompositePipe& pipe, uint8_t* row, uint8_t* alpha, const uint8_t* idx, int32_t from,
                        int32_t to, const int32_t* s) {
    constexpr int nc = channelsOf<M>();
    const uint8_t* aTable = pipe.alphaTable;
    for (int32_t i = from; i < to; ++i) {
        const uint8_t v = idx[i];
        if (!v) continue;
        const int32_t aS = aTable[v];
        int32_t e = i;
        if (aS == 255) {
            e = runEnd(idx, i, to);
            fillRun<M>(row, i, e, pipe.colour);
            std::memset(alpha + i, 255, size_t(e - i + 1));
            i = e;
            continue;
        }
        if (aS != 0 && (e + 1 >= to || idx[e + 1] != v)) {
            overPixel<nc>(row + nc * i, alpha + i, aS, s);
            continue;
        }
        e = runEnd(idx, i, to);
        overRun<M>(pipe, row + nc * i, alpha + i, e - i + 1, aS, s);
        i = e;
    }
}

// Shaped pixels [from, to) whose shape index is the source alpha itself (glyph coverage at fill alpha
// 1). Over nothing, and for full coverage, the result is the colour under alpha aS.
template <ColorMode M>
inline void coverGlyphPixels(uint8_t* row, uint8_t* alpha, const uint8_t* idx, int32_t from, int32_t to,
                             const int32_t* s) {
    constexpr int nc = channelsOf<M>();
    for (int32_t i = from; i < to; ++i) {
        const int32_t v = idx[i];
        if (!v) continue;
        uint8_t* p = row + nc * i;
        if (v == 255 || alpha[i] == 0) {
            p[0] = uint8_t(s[0]);
            if constexpr (nc == 3) {
                p[1] = uint8_t(s[1]);
                p[2] = uint8_t(s[2]);
            }
            alpha[i] = uint8_t(v);
            continue;
        }
        overPixel<nc>(p, alpha + i, v, s);
    }
}

#ifdef QM_PIPE_SIMD
// Shape indices that are the source alphas (glyph coverage at fill alpha 1), 16 pixels at a time where
// all 16 have nothing below (the result is the colour under alpha aS, or the pixel is left alone) or
// all are opaque (r = ((255 - aS) d + aS c) / 255, alpha stays 255); other pixels go the scalar way.
template <ColorMode M>
__attribute__((target("ssse3"))) void coverCoverage(uint8_t* row, uint8_t* alpha, const uint8_t* idx, int32_t n,
                                                    const int32_t* s) {
    constexpr int nc = channelsOf<M>();
    // The colour over 16 pixels in stored order, and the shuffles that spread a pixel's byte over its
    // stored bytes.
    alignas(16) uint8_t pattern[48];
    for (int i = 0; i < 48; ++i) pattern[i] = uint8_t(s[i % nc]);
    const __m128i spread[3] = {_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
                               _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
                               _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
    const __m128i c255 = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(idx + i));
        const __m128i blank = _mm_cmpeq_epi8(v, zero);
        if (_mm_movemask_epi8(blank) == 0xFFFF) continue;
        __m128i* a = reinterpret_cast<__m128i*>(alpha + i);
        const __m128i aD = _mm_loadu_si128(a);
        __m128i* p = reinterpret_cast<__m128i*>(row + nc * i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(aD, zero)) == 0xFFFF) {
            _mm_storeu_si128(a, v);
            for (int k = 0; k < nc; ++k) {
                const __m128i keep = nc == 1 ? blank : _mm_shuffle_epi8(blank, spread[k]);
                const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16 * k));
                _mm_storeu_si128(p + k, _mm_or_si128(_mm_and_si128(keep, _mm_loadu_si128(p + k)), _mm_andnot_si128(keep, c)));
            }
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(aD, ones)) == 0xFFFF) {
            for (int k = 0; k < nc; ++k) {
                const __m128i w = nc == 1 ? v : _mm_shuffle_epi8(v, spread[k]);
                const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16 * k));
                const __m128i d = _mm_loadu_si128(p + k);
                // t = (255 - w) d + w c at most 255 * 255; t / 255 = (t + 1 + (t >> 8)) >> 8 there.
                __m128i wl = _mm_unpacklo_epi8(w, zero), wh = _mm_unpackhi_epi8(w, zero);
                __m128i tl = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, wl), _mm_unpacklo_epi8(d, zero)),
                                           _mm_mullo_epi16(wl, _mm_unpacklo_epi8(c, zero)));
                __m128i th = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, wh), _mm_unpackhi_epi8(d, zero)),
                                           _mm_mullo_epi16(wh, _mm_unpackhi_epi8(c, zero)));
                tl = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(tl, one), _mm_srli_epi16(tl, 8)), 8);
                th = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(th, one), _mm_srli_epi16(th, 8)), 8);
                _mm_storeu_si128(p + k, _mm_packus_epi16(tl, th));
            }
            continue;
        }
        coverGlyphPixels<M>(row, alpha, idx, i, i + 16, s);
    }
    coverGlyphPixels<M>(row, alpha, idx, i, n, s);
}

// coverCoverage for a span of n < 16 pixels that has 16 pixels of row and shape indices readable: the
// indices past n count as blank, and those pixels and their alphas are written back as they were.
template <ColorMode M>
__attribute__((target("ssse3"))) void coverShortCoverage(uint8_t* row, uint8_t* alpha, const uint8_t* idx, int32_t n,
                                                         const int32_t* s) {
    constexpr int nc = channelsOf<M>();
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
    const __m128i c255 = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
    const __m128i outside = _mm_cmpgt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                           _mm_set1_epi8(char(n - 1)));
    const __m128i v = _mm_andnot_si128(outside, _mm_loadu_si128(reinterpret_cast<const __m128i*>(idx)));
    const __m128i blank = _mm_cmpeq_epi8(v, zero);
    __m128i* a = reinterpret_cast<__m128i*>(alpha);
    const __m128i aD = _mm_loadu_si128(a);
    __m128i* p = reinterpret_cast<__m128i*>(row);
    // The colour over 16 pixels in stored order, and the shuffles that spread a pixel's byte over its
    // stored bytes.
    __m128i colour[3];
    const __m128i spread[3] = {_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
                               _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
                               _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
    if constexpr (nc == 1) {
        colour[0] = _mm_set1_epi8(char(s[0]));
    } else {
        const __m128i one3 = _mm_cvtsi32_si128(s[0] | (s[1] << 8) | (s[2] << 16));
        colour[0] = _mm_shuffle_epi8(one3, _mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0));
        colour[1] = _mm_shuffle_epi8(one3, _mm_setr_epi8(1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1));
        colour[2] = _mm_shuffle_epi8(one3, _mm_setr_epi8(2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2));
    }
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(aD, zero), outside)) == 0xFFFF) {
        _mm_storeu_si128(a, _mm_or_si128(_mm_and_si128(outside, aD), v));
        for (int k = 0; k < nc; ++k) {
            const __m128i keep = nc == 1 ? blank : _mm_shuffle_epi8(blank, spread[k]);
            _mm_storeu_si128(p + k, _mm_or_si128(_mm_and_si128(keep, _mm_loadu_si128(p + k)), _mm_andnot_si128(keep, colour[k])));
        }
        return;
    }
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(aD, ones), outside)) == 0xFFFF) {
        // A blank pixel (w = 0) comes out as it was.
        for (int k = 0; k < nc; ++k) {
            const __m128i w = nc == 1 ? v : _mm_shuffle_epi8(v, spread[k]);
            const __m128i d = _mm_loadu_si128(p + k);
            __m128i wl = _mm_unpacklo_epi8(w, zero), wh = _mm_unpackhi_epi8(w, zero);
            __m128i tl = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, wl), _mm_unpacklo_epi8(d, zero)),
                                       _mm_mullo_epi16(wl, _mm_unpacklo_epi8(colour[k], zero)));
            __m128i th = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, wh), _mm_unpackhi_epi8(d, zero)),
                                       _mm_mullo_epi16(wh, _mm_unpackhi_epi8(colour[k], zero)));
            tl = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(tl, one), _mm_srli_epi16(tl, 8)), 8);
            th = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(th, one), _mm_srli_epi16(th, 8)), 8);
            _mm_storeu_si128(p + k, _mm_packus_epi16(tl, th));
        }
        return;
    }
    coverGlyphPixels<M>(row, alpha, idx, 0, n, s);
}
#endif

// Static colour, no blend function, no soft mask, no group, over a Gray8 or 24-bit row with an alpha
// plane: text and anti-aliased fills on a page. Shape indices of equal value in a row come in runs
// (the inside of a fill or of a glyph stem).
template <ColorMode M, bool Shaped>
void coverSpan(CompositePipe& pipe, int32_t y, int32_t x0, int32_t x1, const uint8_t* idx) {
    constexpr int nc = channelsOf<M>();
    PageBitmap* dst = pipe.dst;
    uint8_t* row = dst->rowPointer(y) + nc * x0;
    uint8_t* alpha = dst->alphaPlane + int64_t(y) * dst->width + x0;
    const int32_t s[3] = {M == ColorMode::Bgr24 ? pipe.colour[2] : pipe.colour[0], pipe.colour[1],
                          M == ColorMode::Bgr24 ? pipe.colour[0] : pipe.colour[2]};
    const int32_t n = x1 - x0 + 1;
    if constexpr (!Shaped) {
        const int32_t aS = pipe.alphaByte;
        if (aS == 255) {
            fillRun<M>(row, 0, n - 1, pipe.colour);
            std::memset(alpha, 255, size_t(n));
        } else {
            overRun<M>(pipe, row, alpha, n, aS, s);
        }
    } else {
        if (pipe.shapeIsAlpha) {
#ifdef QM_PIPE_SIMD
            if (n >= 16 && pipeSsse3) {
                coverCoverage<M>(row, alpha, idx, n, s);
                return;
            }
            if (n >= 4 && n + pipe.shapeSlack >= 16 && x0 + 16 <= dst->width && pipeSsse3) {
                coverShortCoverage<M>(row, alpha, idx, n, s);
                return;
            }
#endif
            coverGlyphPixels<M>(row, alpha, idx, 0, n, s);
            return;
        }
        coverShaped<M>(pipe, row, alpha, idx, 0, n, s);
    }
}

template <ColorMode M>
void coverSpanAny(CompositePipe& p, int32_t y, int32_t x0, int32_t x1, const uint8_t* idx) {
    if (idx)
        coverSpan<M, true>(p, y, x0, x1, idx);
    else
        coverSpan<M, false>(p, y, x0, x1, idx);
}

template <ColorMode M, bool DstAlpha, bool Masked>
void generalSpanAny(CompositePipe& p, int32_t y, int32_t x0, int32_t x1, const uint8_t* idx) {
    if (idx)
        generalSpan<M, DstAlpha, true, Masked>(p, y, x0, x1, idx);
    else
        generalSpan<M, DstAlpha, false, Masked>(p, y, x0, x1, idx);
}

template <ColorMode M, bool DstAlpha, bool Masked>
void generalColourSpan(CompositePipe& p, int32_t y, int32_t x0, int32_t x1, const uint8_t* idx) {
    if (p.usesShape)
        generalSpan<M, DstAlpha, true, Masked, true>(p, y, x0, x1, idx);
    else
        generalSpan<M, DstAlpha, false, Masked, true>(p, y, x0, x1, idx);
}

// Every other pipe (per-pixel pattern colours, blend functions, groups): the full formulas, with the
// colour mode and the presence of a blend function fixed for the operation.
template <ColorMode M, bool Blend>
inline void formulaPixel(CompositePipe& p, int32_t x, int32_t y, double shape, const uint8_t* c) {
    constexpr int nc = channelsOf<M>();
    uint8_t fetched[3];
    if (p.pattern) {
        p.pattern->getColor(x, y, fetched);
        c = fetched;
    }
    PageBitmap* dst = p.dst;
    uint8_t* row = dst->rowPointer(y);
    uint8_t* da = dst->alphaPlane ? dst->alphaPlane + int64_t(y) * dst->width + x : nullptr;
    if (!Blend && p.noTransparency) {
        const int32_t cc[3] = {c[0], c[1], c[2]};
        writeDst<M>(row, x, y, cc, p.screen);
        if (da) *da = 255;
        return;
    }
    int32_t d[3] = {0, 0, 0};
    readDst<M>(row, x, d);
    const int32_t aD = da ? *da : 255;
    uint8_t b[3] = {0, 0, 0};
    if constexpr (Blend) {
        const uint8_t d8[3] = {uint8_t(d[0]), uint8_t(d[1]), uint8_t(d[2])};
        p.blend(c, d8, b, M);
    }
    int32_t aS;
    if (!p.softMask) {
        aS = p.usesShape ? roundAlpha(shape * p.alphaInput) : p.alphaByte;
    } else {
        const PageBitmap* sm = p.softMask;
        const int32_t m = x < sm->width && y < sm->height ? sm->rowPointer(y)[x] : 0;
        aS = p.usesShape ? roundAlpha(m * shape * p.alphaInput) : roundAlpha(m * p.alphaInput);
    }
    // aB: the alpha of what the source is blended with; in a non-isolated group that is the group's own
    // alpha combined with its backdrop's.
    int32_t aR, aR2, aB = aD;
    if (p.noTransparency) {
        aR = aR2 = 255;
    } else {
        aR = aS + aD - div255(aS * aD);
        aR2 = aR;
        if (p.backdrop) {
            const int32_t bx = x + p.backdropX, by = y + p.backdropY;
            const PageBitmap* bd = p.backdrop;
            const int32_t a0 =
                bx >= 0 && by >= 0 && bx < bd->width && by < bd->height ? bd->alphaPlane[int64_t(by) * bd->width + bx] : 0;
            aR2 = a0 + aR - div255(a0 * aR);
            aB = a0 + aD - div255(a0 * aD);
        }
    }
    int32_t r[3] = {0, 0, 0};
    for (int k = 0; k < nc; ++k) {
        const int32_t ck = c[k], dk = d[k], bk = b[k];
        if (Blend && p.noTransparency)
            r[k] = div255((255 - aD) * ck + aD * bk);
        else if (!Blend)
            r[k] = aR2 == 0 ? 0 : ((aR2 - aS) * dk + aS * ck) / aR2;
        else
            r[k] = aR2 == 0 ? 0 : (((255 - aB) * ck + aB * bk) * aS / 255 + (aR2 - aS) * dk) / aR2;
        if (k < p.groupCorrection && aR != 0) r[k] = r[k] + ((r[k] - dk) * aD * (255 - aR)) / (255 * aR);
        r[k] = clampByte(r[k]);
    }
    writeDst<M>(row, x, y, r, p.screen);
    if (da) *da = uint8_t(aR);
}

template <ColorMode M, bool Blend>
void formulaSpan(CompositePipe& p, int32_t y, int32_t x0, int32_t x1, const uint8_t* idx) {
    for (int32_t x = x0; x <= x1; ++x) {
        if (idx) {
            const uint8_t i = idx[x - x0];
            if (!i) continue;
            formulaPixel<M, Blend>(p, x, y, p.shapes[i], p.colour);
        } else {
            formulaPixel<M, Blend>(p, x, y, 1.0, p.colour);
        }
    }
}

template <ColorMode M, bool Blend>
void formulaColourSpan(CompositePipe& p, int32_t y, int32_t x0, int32_t x1, const uint8_t* idx) {
    for (int32_t x = x0; x <= x1; ++x) {
        const uint8_t i = idx[x - x0];
        if (!i) continue;
        formulaPixel<M, Blend>(p, x, y, p.usesShape ? p.shapes[i] : 1.0, p.pixelColours + 3 * (x - x0));
    }
}

template <ColorMode M>
void chooseFormula(CompositePipe& p) {
    p.span = p.blend ? formulaSpan<M, true> : formulaSpan<M, false>;
    p.colourSpan = p.blend ? formulaColourSpan<M, true> : formulaColourSpan<M, false>;
}

template <ColorMode M>
PipeSpanFn chooseColourFast(bool simple, bool dstAlpha, bool masked) {
    if (simple) return dstAlpha ? simpleColourSpan<M, true> : simpleColourSpan<M, false>;
    if (masked) return dstAlpha ? generalColourSpan<M, true, true> : generalColourSpan<M, false, true>;
    return dstAlpha ? generalColourSpan<M, true, false> : generalColourSpan<M, false, false>;
}

template <ColorMode M>
PipeSpanFn chooseFast(bool simple, bool dstAlpha, bool masked) {
    if (simple) return dstAlpha ? simpleSpan<M, true> : simpleSpan<M, false>;
    if (masked) return dstAlpha ? generalSpanAny<M, true, true> : generalSpanAny<M, false, true>;
    if constexpr (M != ColorMode::Bilevel) {
        if (dstAlpha) return coverSpanAny<M>;
    }
    return dstAlpha ? generalSpanAny<M, true, false> : generalSpanAny<M, false, false>;
}

} // namespace

void CompositePipe::init(PageBitmap* target, const RasterState& state, const ColorSource* source,
                         double alpha, bool shape, int32_t x, int32_t y, bool reference,
                         const PageBitmap* groupBackdrop, int32_t bx, int32_t by, bool nonIsolated) {
    dst = target;
    screen = state.screen.get();
    if (target->colorMode == ColorMode::Bilevel) screen->prepare();
    blend = state.blendFunction;
    softMask = state.softMask;
    backdrop = state.inGroup && groupBackdrop && groupBackdrop->alphaPlane ? groupBackdrop : nullptr;
    backdropX = bx;
    backdropY = by;
    // Alphas outside 0..1 would push the byte arithmetic out of range.
    if (!(alpha >= 0)) alpha = 0;
    if (alpha > 1) alpha = 1;
    if (source->isStatic()) {
        pattern = nullptr;
        source->getColor(x, y, colour);
    } else {
        pattern = source;
    }
    usesShape = shape;
    alphaInput = alpha;
    if (!softMask) {
        if (shape)
            alphaInput = alpha * 255;
        else
            alphaByte = uint8_t(std::floor(alpha * 255 + 0.5));
    }
    noTransparency = alpha == 1.0 && !softMask && !shape && !state.inGroup;
    const int m = int(target->colorMode) & 3;
    kind = noTransparency ? simpleKinds[m] : blend ? blendKinds[m] : generalKinds[m];
    groupCorrection = nonIsolated ? groupCorrections[m] : 0;
    shapes = nullptr;
    shapeCount = 0;
    shapeIsAlpha = false;
    alphaTable = alphaByShape;
    lutAlpha = -1;
    if (softMask && !shape)
        for (int32_t m = 0; m < 256; ++m) alphaByShape[m] = uint8_t(roundAlpha(m * alphaInput));

    // A soft mask smaller than the target would be read outside its rows: plain pipe (which checks).
    const bool maskFits = !softMask || (softMask->width >= target->width && softMask->height >= target->height &&
                                        softMask->colorMode == ColorMode::Gray8);
    const bool fast = !reference && !pattern && maskFits && !blend && !state.inGroup && !groupCorrection;
    if (reference || !maskFits) {
        span = referenceSpan;
        colourSpan = referenceColourSpan;
        return;
    }
    if (!fast) {
        switch (target->colorMode) {
        case ColorMode::Bilevel: chooseFormula<ColorMode::Bilevel>(*this); break;
        case ColorMode::Gray8: chooseFormula<ColorMode::Gray8>(*this); break;
        case ColorMode::Rgb24: chooseFormula<ColorMode::Rgb24>(*this); break;
        case ColorMode::Bgr24: chooseFormula<ColorMode::Bgr24>(*this); break;
        }
        return;
    }
    const bool dstAlpha = target->alphaPlane != nullptr;
    switch (target->colorMode) {
    case ColorMode::Bilevel:
        span = chooseFast<ColorMode::Bilevel>(noTransparency, dstAlpha, softMask != nullptr);
        colourSpan = chooseColourFast<ColorMode::Bilevel>(noTransparency, dstAlpha, softMask != nullptr);
        break;
    case ColorMode::Gray8:
        span = chooseFast<ColorMode::Gray8>(noTransparency, dstAlpha, softMask != nullptr);
        colourSpan = chooseColourFast<ColorMode::Gray8>(noTransparency, dstAlpha, softMask != nullptr);
        break;
    case ColorMode::Rgb24:
        span = chooseFast<ColorMode::Rgb24>(noTransparency, dstAlpha, softMask != nullptr);
        colourSpan = chooseColourFast<ColorMode::Rgb24>(noTransparency, dstAlpha, softMask != nullptr);
        break;
    case ColorMode::Bgr24:
        span = chooseFast<ColorMode::Bgr24>(noTransparency, dstAlpha, softMask != nullptr);
        colourSpan = chooseColourFast<ColorMode::Bgr24>(noTransparency, dstAlpha, softMask != nullptr);
        break;
    }
}

void CompositePipe::setShapes(const double* table, int32_t count) {
    shapes = table;
    shapeCount = count;
    shapeIsAlpha = false;
    if (!softMask) {
        for (int32_t i = 0; i < count && i < 256; ++i) alphaByShape[i] = uint8_t(roundAlpha(table[i] * alphaInput));
        if (count == 256) {
            shapeIsAlpha = true;
            for (int32_t i = 0; i < 256; ++i) shapeIsAlpha = shapeIsAlpha && alphaByShape[i] == i;
        }
    } else if (count > 0) {
        const double full = table[count - 1];
        for (int32_t m = 0; m < 256; ++m) alphaByMaskFull[m] = uint8_t(roundAlpha(m * full * alphaInput));
    }
}

void CompositePipe::referencePixel(CompositePipe& p, int32_t x, int32_t y, double shape) {
    if (p.painted) ++*p.painted;
    uint8_t fetched[3];
    const uint8_t* c = p.colour;
    if (p.pattern) {
        p.pattern->getColor(x, y, fetched);
        c = fetched;
    }
    PageBitmap* dst = p.dst;
    const ColorMode mode = dst->colorMode;
    uint8_t* row = dst->rowPointer(y);
    uint8_t* da = dst->alphaPlane ? dst->alphaPlane + int64_t(y) * dst->width + x : nullptr;
    const int nc = (mode == ColorMode::Bilevel || mode == ColorMode::Gray8) ? 1 : 3;

    auto write = [&](const int32_t* r) {
        switch (mode) {
        case ColorMode::Bilevel: {
            uint8_t bit = uint8_t(0x80 >> (x & 7));
            if (p.screen->test(x, y, uint8_t(r[0])))
                row[x >> 3] |= bit;
            else
                row[x >> 3] &= uint8_t(~bit);
            break;
        }
        case ColorMode::Gray8: row[x] = uint8_t(r[0]); break;
        case ColorMode::Rgb24:
            row[3 * x] = uint8_t(r[0]);
            row[3 * x + 1] = uint8_t(r[1]);
            row[3 * x + 2] = uint8_t(r[2]);
            break;
        case ColorMode::Bgr24:
            row[3 * x] = uint8_t(r[2]);
            row[3 * x + 1] = uint8_t(r[1]);
            row[3 * x + 2] = uint8_t(r[0]);
            break;
        }
    };

    if (p.noTransparency && !p.blend) {
        int32_t cc[3] = {c[0], c[1], c[2]};
        write(cc);
        if (da) *da = 255;
        return;
    }
    uint8_t d8[3] = {0, 0, 0};
    switch (mode) {
    case ColorMode::Bilevel: d8[0] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; break;
    case ColorMode::Gray8: d8[0] = row[x]; break;
    case ColorMode::Rgb24: std::memcpy(d8, row + 3 * x, 3); break;
    case ColorMode::Bgr24:
        d8[0] = row[3 * x + 2];
        d8[1] = row[3 * x + 1];
        d8[2] = row[3 * x];
        break;
    }
    const int32_t aD = da ? *da : 255;
    uint8_t b[3] = {0, 0, 0};
    if (p.blend) p.blend(c, d8, b, mode);

    int32_t aS;
    if (!p.softMask) {
        aS = p.usesShape ? roundAlpha(shape * p.alphaInput) : p.alphaByte;
    } else {
        const PageBitmap* sm = p.softMask;
        int32_t m = x < sm->width && y < sm->height ? sm->rowPointer(y)[x] : 0;
        aS = p.usesShape ? roundAlpha(m * shape * p.alphaInput) : roundAlpha(m * p.alphaInput);
    }
    // aB as in formulaPixel: the alpha the blend is weighted by.
    int32_t aR, aR2, aB = aD;
    if (p.noTransparency) {
        aR = aR2 = 255;
    } else {
        aR = aS + aD - div255(aS * aD);
        if (p.backdrop) {
            const int32_t bx = x + p.backdropX, by = y + p.backdropY;
            const PageBitmap* bd = p.backdrop;
            int32_t a0 = bx >= 0 && by >= 0 && bx < bd->width && by < bd->height
                             ? bd->alphaPlane[int64_t(by) * bd->width + bx]
                             : 0;
            aR2 = a0 + aR - div255(a0 * aR);
            aB = a0 + aD - div255(a0 * aD);
        } else {
            aR2 = aR;
        }
    }
    int32_t r[3] = {0, 0, 0};
    for (int k = 0; k < nc; ++k) {
        const int32_t ck = c[k], dk = d8[k], bk = b[k];
        switch (p.kind) {
        case 0:
        case 1: r[k] = div255((255 - aD) * ck + aD * bk); break;
        case 2:
        case 3: r[k] = aR2 == 0 ? 0 : ((aR2 - aS) * dk + aS * ck) / aR2; break;
        default: r[k] = aR2 == 0 ? 0 : (((255 - aB) * ck + aB * bk) * aS / 255 + (aR2 - aS) * dk) / aR2; break;
        }
        if (k < p.groupCorrection && aR != 0) r[k] = r[k] + ((r[k] - dk) * aD * (255 - aR)) / (255 * aR);
        r[k] = clampByte(r[k]);
    }
    write(r);
    if (da) *da = uint8_t(aR);
}
