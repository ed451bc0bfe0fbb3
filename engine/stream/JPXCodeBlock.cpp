// Tier-1: the three coding passes of a code-block (significance propagation, magnitude refinement,
// clean-up) with the MQ decoder, the raw bypass and the code-block style flags, and the reconstruction
// of the decoded magnitudes into the tile component's coefficients.
//
// The state is kept per column of a stripe (four coefficients): one word holds the significance of the
// column and of its neighbours, a 6 x 3 window of rows -1..4 and columns x-1..x+1, the visit and
// refinement flags of the four, and above them the signs in the same window. The 3 x 3 neighbourhood
// of row k is then a shift of the word, and a pass tests a whole column at once.
#include <algorithm>
#include <bit>
#include <type_traits>
#include <cstring>
#include <vector>

#include "engine/stream/ArithmeticDecoder.h"
#include "engine/stream/JPXCodestream.h"

namespace jpx {

namespace {

// The window of a column word: row r (-1..4) has its west, centre and east bits at 3 (r + 1) + 0, 1, 2.
// The 3 x 3 neighbourhood of row k, shifted down by 3 k, has the centre at bit 4: NW 0, N 1, NE 2, W 3,
// E 5, SW 6, S 7, SE 8.
enum : uint32_t {
    windowBits = 0x3FFFF,
    visitShift = 18,    // + k
    refinedShift = 22,  // + k
    ownBit = 0x10,
    belowRow = 0x1C0,   // the SW, S and SE bits of a neighbourhood
};
// The centre bits of rows 0..3, and the visit flags.
constexpr uint32_t centres = (1u << 4) | (1u << 7) | (1u << 10) | (1u << 13);
constexpr uint32_t visits = 0xFu << visitShift;

constexpr int contextRunLength = 17;
constexpr int contextUniform = 18;

int zeroContextLL(int h, int v, int d) {
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : d;
}

int zeroContextHH(int h, int v, int d) {
    int hv = h + v;
    if (d >= 3) return 8;
    if (d == 2) return hv >= 1 ? 7 : 6;
    if (d == 1) return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
    return hv >= 2 ? 2 : hv;
}

struct Tables {
    uint8_t zero[3][512];  // LL and LH, HL, HH by neighbourhood (the centre bit is ignored)
    uint8_t sign[256];     // context | xor << 7, by the N, W, E, S significance and sign pairs
    Tables() {
        for (int m = 0; m < 512; ++m) {
            auto has = [m](int bit) { return (m >> bit) & 1; };
            int h = has(3) + has(5), v = has(1) + has(7);
            int d = has(0) + has(2) + has(6) + has(8);
            zero[0][m] = uint8_t(zeroContextLL(h, v, d));
            zero[1][m] = uint8_t(zeroContextLL(v, h, d));
            zero[2][m] = uint8_t(zeroContextHH(h, v, d));
        }
        // Index bits: N significant, N negative, W, W negative, E, E negative, S, S negative.
        constexpr uint8_t contexts[9] = {13, 12, 11, 10, 9, 10, 11, 12, 13};
        constexpr uint8_t xors[9] = {1, 1, 1, 1, 0, 0, 0, 0, 0};
        for (int i = 0; i < 256; ++i) {
            auto part = [i](int pair) { return (i >> (2 * pair)) & 1 ? (((i >> (2 * pair + 1)) & 1) ? -1 : 1) : 0; };
            int hc = std::clamp(part(1) + part(2), -1, 1);
            int vc = std::clamp(part(0) + part(3), -1, 1);
            int k = (hc + 1) * 3 + (vc + 1);
            sign[i] = uint8_t(contexts[k] | (xors[k] << 7));
        }
    }
};

// The sign-table index of a neighbourhood and its signs.
inline int signIndex(uint32_t neighbours, uint32_t signs) {
    return int(((neighbours >> 1) & 0x55) | (signs & 0xAA));
}

const Tables& tables() {
    static const Tables t;
    return t;
}

struct RawReader {
    const uint8_t* data = nullptr;
    size_t length = 0, position = 0;
    uint32_t byte = 0;
    int bits = 0;
    bool lastFF = false;
    void start(const uint8_t* d, size_t n) {
        data = d;
        length = n;
        position = 0;
        bits = 0;
        lastFF = false;
    }
    int bit() {
        if (bits == 0) {
            byte = position < length ? data[position++] : 0xFF;
            bits = lastFF ? 7 : 8;
            lastFF = byte == 0xFF;
        }
        --bits;
        return int((byte >> bits) & 1);
    }
};

// The decisions of a pass: MQ-coded with contexts, or raw bits in the bypass mode.
struct MqDecisions {
    ArithmeticDecoder& mq;
    uint8_t* contexts;
    ArithmeticDecoder::Registers r;
    MqDecisions(ArithmeticDecoder& d, uint8_t* c) : mq(d), contexts(c), r(d.load()) {}
    ~MqDecisions() { mq.save(r); }
    int bit(int context) { return mq.decide(r, contexts[context]); }
    int sign(int entry) { return mq.decide(r, contexts[entry & 0x7F]) ^ (entry >> 7); }
};

struct RawDecisions {
    RawReader& raw;
    int bit(int) { return raw.bit(); }
    int sign(int) { return raw.bit(); }
};

}  // namespace

// The state of one code-block; the passes copy what they use into locals, so that the stores of the
// context states (bytes, which may alias anything) do not make the compiler reload it.
struct Coder {
    int w = 0, h = 0;
    int stripes = 0;
    ptrdiff_t rowStride = 0;  // columns of a stripe, with the border: w + 2
    const uint8_t* zeroTable = nullptr;
    uint32_t lastRowMask = 0x1FF;  // vertically causal: the next stripe is not seen from row 3
    std::vector<uint64_t> state;      // per column: significance window and flags, sign window << 32
    std::vector<uint32_t> magnitude;  // four per column, rows in order
    ArithmeticDecoder mq;
    uint8_t contexts[19] = {};
    RawReader raw;

    void resetContexts() {
        std::memset(contexts, 0, sizeof contexts);
        contexts[0] = 4 << 1;
        contexts[contextRunLength] = 3 << 1;
        contexts[contextUniform] = 46 << 1;
    }

    // The column x of stripe s (counted from 0; the border is at -1).
    ptrdiff_t column(int s, int x) const { return (s + 1) * rowStride + x + 1; }

    void setUp(int width, int height) {
        w = width;
        h = height;
        stripes = (h + 3) / 4;
        rowStride = w + 2;
        const size_t n = size_t(stripes + 2) * size_t(rowStride);
        state.assign(n, 0);
        magnitude.assign(n * 4, 0);
    }
};

namespace {

constexpr uint64_t signShift = 32;

// What a pass works with, in locals.
struct PassState {
    uint64_t* state;
    uint32_t* magnitude;
    ptrdiff_t stride;
    uint32_t mask3;
    const uint8_t* zero;
    const uint8_t* sign;
    uint32_t bit;
    PassState(Coder& coder, int plane)
        : state(coder.state.data()), magnitude(coder.magnitude.data()), stride(coder.rowStride),
          mask3(coder.lastRowMask), zero(coder.zeroTable), sign(tables().sign), bit(uint32_t(1) << plane) {}

    // The neighbourhood of row K in a column word, and its signs.
    template <int K>
    uint32_t neighbours(uint64_t word) const {
        const uint32_t n = uint32_t(word >> (3 * K)) & 0x1FF;
        return K == 3 ? n & mask3 : n;
    }
    template <int K>
    uint32_t signsOf(uint64_t word) const {
        const uint32_t n = uint32_t(word >> (signShift + 3 * K)) & 0x1FF;
        return K == 3 ? n & mask3 : n;
    }

    // Row K of column c (whose word the caller holds in own) becomes significant: its neighbours hear
    // of it, and so does the caller's word.
    template <int K>
    void becomeSignificant(uint64_t& own, ptrdiff_t c, bool negative) const {
        const uint64_t m = negative ? (uint64_t(1) << signShift) | 1 : 1;
        const uint64_t west = m << (3 * (K + 1));
        own |= west << 1;
        state[c - 1] |= west << 2;
        state[c + 1] |= west;
        if (K == 0) {
            // Row 4 of the stripe above.
            state[c - stride - 1] |= m << 17;
            state[c - stride] |= m << 16;
            state[c - stride + 1] |= m << 15;
        } else if (K == 3) {
            // Row -1 of the stripe below.
            state[c + stride - 1] |= m << 2;
            state[c + stride] |= m << 1;
            state[c + stride + 1] |= m;
        }
        magnitude[4 * c + K] |= bit;
    }

    template <int K, typename D>
    void significanceStep(uint64_t& word, ptrdiff_t c, D& d) const {
        const uint32_t n = neighbours<K>(word);
        // Coded when not significant but a neighbour is.
        if ((n & ownBit) || !n) return;
        word |= uint64_t(1) << (visitShift + K);
        if (d.bit(zero[n])) becomeSignificant<K>(word, c, d.sign(sign[signIndex(n, signsOf<K>(word))]));
    }

    template <int K, typename D>
    void refinementStep(uint64_t& word, ptrdiff_t c, D& d) const {
        const uint32_t n = neighbours<K>(word);
        // Significant, and not just made so by this plane's significance pass.
        if (!(n & ownBit) || (word & (uint64_t(1) << (visitShift + K)))) return;
        const int context = (word & (uint64_t(1) << (refinedShift + K))) ? 16 : ((n & ~ownBit) ? 15 : 14);
        if (d.bit(context)) magnitude[4 * c + K] |= bit;
        word |= uint64_t(1) << (refinedShift + K);
    }

    template <int K, typename D>
    void cleanupStep(uint64_t& word, ptrdiff_t c, D& d) const {
        if (word & (uint64_t(1) << (visitShift + K))) return;
        const uint32_t n = neighbours<K>(word);
        if (n & ownBit) return;
        if (d.bit(zero[n])) becomeSignificant<K>(word, c, d.sign(sign[signIndex(n, signsOf<K>(word))]));
    }
};

// Rows 0 .. rows - 1 of a column, rows known when the stripe is whole.
template <typename Step>
inline void rowsOf(int rows, Step step) {
    if (rows == 4) {
        step(std::integral_constant<int, 0>());
        step(std::integral_constant<int, 1>());
        step(std::integral_constant<int, 2>());
        step(std::integral_constant<int, 3>());
        return;
    }
    step(std::integral_constant<int, 0>());
    if (rows > 1) step(std::integral_constant<int, 1>());
    if (rows > 2) step(std::integral_constant<int, 2>());
}

// The decisions are inlined into the passes (flatten), where they are most of the work.
template <typename D>
[[gnu::flatten]] void significancePass(Coder& coder, int plane, D& d) {
    const PassState p(coder, plane);
    for (int s = 0; s < coder.stripes; ++s) {
        const int rows = std::min(4, coder.h - 4 * s);
        const ptrdiff_t first = (s + 1) * p.stride + 1, end = first + coder.w;
        for (ptrdiff_t c = first; c < end; ++c) {
            uint64_t word = p.state[c];
            // No coefficient of the column has a significant neighbour: none is coded.
            if ((word & windowBits) == 0) continue;
            rowsOf(rows, [&](auto k) { p.significanceStep<decltype(k)::value>(word, c, d); });
            p.state[c] = word;
        }
    }
}

template <typename D>
[[gnu::flatten]] void refinementPass(Coder& coder, int plane, D& d) {
    const PassState p(coder, plane);
    for (int s = 0; s < coder.stripes; ++s) {
        const int rows = std::min(4, coder.h - 4 * s);
        const ptrdiff_t first = (s + 1) * p.stride + 1, end = first + coder.w;
        for (ptrdiff_t c = first; c < end; ++c) {
            uint64_t word = p.state[c];
            if ((word & centres) == 0) continue;
            rowsOf(rows, [&](auto k) { p.refinementStep<decltype(k)::value>(word, c, d); });
            p.state[c] = word;
        }
    }
}

[[gnu::flatten]] void cleanupPass(Coder& coder, int plane, MqDecisions& d) {
    const PassState p(coder, plane);
    // What row 3 does not see of the stripe below, in the column word.
    const uint64_t hidden = (~p.mask3 & 0x1FF) << 9;
    for (int s = 0; s < coder.stripes; ++s) {
        const int rows = std::min(4, coder.h - 4 * s);
        const ptrdiff_t first = (s + 1) * p.stride + 1, end = first + coder.w;
        for (ptrdiff_t c = first; c < end; ++c) {
            uint64_t word = p.state[c];
            if (rows == 4 && (word & ~hidden & (windowBits | visits)) == 0) {
                // Run-length mode: one decision for the four, then where the first one is, and the
                // rows after it as usual.
                if (!d.bit(contextRunLength)) continue;
                int r = d.bit(contextUniform) << 1;
                r |= d.bit(contextUniform);
                switch (r) {
                    case 0:
                        p.becomeSignificant<0>(word, c, d.sign(p.sign[signIndex(p.neighbours<0>(word), p.signsOf<0>(word))]));
                        p.cleanupStep<1>(word, c, d);
                        p.cleanupStep<2>(word, c, d);
                        p.cleanupStep<3>(word, c, d);
                        break;
                    case 1:
                        p.becomeSignificant<1>(word, c, d.sign(p.sign[signIndex(p.neighbours<1>(word), p.signsOf<1>(word))]));
                        p.cleanupStep<2>(word, c, d);
                        p.cleanupStep<3>(word, c, d);
                        break;
                    case 2:
                        p.becomeSignificant<2>(word, c, d.sign(p.sign[signIndex(p.neighbours<2>(word), p.signsOf<2>(word))]));
                        p.cleanupStep<3>(word, c, d);
                        break;
                    default:
                        p.becomeSignificant<3>(word, c, d.sign(p.sign[signIndex(p.neighbours<3>(word), p.signsOf<3>(word))]));
                        break;
                }
            } else {
                rowsOf(rows, [&](auto k) { p.cleanupStep<decltype(k)::value>(word, c, d); });
            }
            // The pass is the last of its plane: the column's visits end here.
            p.state[c] = word & ~uint64_t(visits);
        }
    }
}

}  // namespace

BlockDecoder::BlockDecoder() : coder(std::make_unique<Coder>()) {}

BlockDecoder::~BlockDecoder() = default;

void decodeCodeBlock(const CodeBlock& block, int bandKind, int magnitudeBits, int cbStyle, const BlockOutput& out,
                     BlockDecoder& scratch) {
    const int w = int(block.x1 - block.x0), h = int(block.y1 - block.y0);
    const int planeCount = magnitudeBits - block.zeroBitPlanes;
    if (planeCount <= 0 || w <= 0 || h <= 0) return;
    const int maxPasses = 3 * planeCount - 2;
    Coder& coder = *scratch.coder;
    coder.setUp(w, h);
    coder.zeroTable = tables().zero[bandKind == 3 ? 2 : bandKind == 1 ? 1 : 0];
    coder.lastRowMask = (cbStyle & cbVerticalCausal) ? 0x1FF & ~belowRow : 0x1FF;
    coder.resetContexts();
    const int top = planeCount - 1;
    int pass = 0;
    size_t offset = 0;
    for (const Segment& segment : block.segments) {
        if (pass >= maxPasses) break;
        const uint8_t* bytes = block.data.data() + offset;
        size_t n = std::min<size_t>(segment.length, block.data.size() - offset);
        offset += n;
        const bool rawSegment = (cbStyle & cbBypass) && pass >= 10 && ((pass - 1) % 3) != 2;
        if (rawSegment) {
            coder.raw.start(bytes, n);
        } else {
            coder.mq.setData(bytes, n);
            coder.mq.start();
        }
        for (int k = 0; k < segment.passes && pass < maxPasses; ++k, ++pass) {
            const int plane = top - (pass + 2) / 3;
            const int kind = pass == 0 ? 2 : (pass - 1) % 3;
            if (kind == 2) {
                MqDecisions d(coder.mq, coder.contexts);
                cleanupPass(coder, plane, d);
                if (cbStyle & cbSegmentation)
                    for (int i = 0; i < 4; ++i) d.bit(contextUniform);
            } else if (rawSegment) {
                RawDecisions d{coder.raw};
                if (kind == 0)
                    significancePass(coder, plane, d);
                else
                    refinementPass(coder, plane, d);
            } else {
                MqDecisions d(coder.mq, coder.contexts);
                if (kind == 0)
                    significancePass(coder, plane, d);
                else
                    refinementPass(coder, plane, d);
            }
            if (cbStyle & cbReset) coder.resetContexts();
        }
    }
    if (pass == 0) return;
    // The last plane decoded for a coefficient: the plane of the last pass, except that a coefficient
    // significant before it was last refined one plane up when that pass was a significance pass.
    const int lastPass = pass - 1;
    const int lastPlane = top - (lastPass + 2) / 3;
    const bool endsInSignificance = lastPass > 0 && (lastPass - 1) % 3 == 0;
    const bool irreversible = out.reals != nullptr;
    for (int y = 0; y < h; ++y) {
        const int k = y & 3;
        const ptrdiff_t row = coder.column(y >> 2, 0);
        for (int x = 0; x < w; ++x) {
            const ptrdiff_t c = row + x;
            const uint32_t magnitude = coder.magnitude[size_t(4 * c + k)] & 0x7FFFFFFF;
            if (magnitude == 0) continue;
            const int significantAt = 31 - std::countl_zero(magnitude);
            const int plane = endsInSignificance && significantAt > lastPlane ? lastPlane + 1 : lastPlane;
            // Half a step of the last bit-plane decoded is added: the value lies somewhere in that step.
            // Irreversible values keep fractions, so they get it at the lowest plane too; lossless ones
            // are exact there.
            double m = double(magnitude) + (plane > 0 ? double(int64_t(1) << (plane - 1)) : irreversible ? 0.5 : 0.0);
            if (coder.state[size_t(c)] & (uint64_t(1) << (signShift + 3 * k + 4))) m = -m;
            const size_t at = size_t(y) * out.stride + size_t(x);
            if (irreversible)
                out.reals[at] = float(m * out.step);
            else
                out.integers[at] = int32_t(std::clamp<int64_t>(int64_t(m), INT32_MIN / 2, INT32_MAX / 2));
        }
    }
}

}  // namespace jpx
