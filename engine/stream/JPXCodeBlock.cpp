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

#include "engine/stream/MemoryArithmeticDecoder.h"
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

constexpr int zeroContextLL(int h, int v, int d) {
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : d;
}

constexpr int zeroContextHH(int h, int v, int d) {
    int hv = h + v;
    if (d >= 3) return 8;
    if (d == 2) return hv >= 1 ? 7 : 6;
    if (d == 1) return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
    return hv >= 2 ? 2 : hv;
}

struct Tables {
    uint8_t zero[3][512];  // LL and LH, HL, HH by neighbourhood (the centre bit is ignored)
    uint8_t sign[256];     // context | xor << 7, by the N, W, E, S significance and sign pairs
    constexpr Tables() : zero(), sign() {
        for (int m = 0; m < 512; ++m) {
            int h = ((m >> 3) & 1) + ((m >> 5) & 1), v = ((m >> 1) & 1) + ((m >> 7) & 1);
            int d = (m & 1) + ((m >> 2) & 1) + ((m >> 6) & 1) + ((m >> 8) & 1);
            zero[0][m] = uint8_t(zeroContextLL(h, v, d));
            zero[1][m] = uint8_t(zeroContextLL(v, h, d));
            zero[2][m] = uint8_t(zeroContextHH(h, v, d));
        }
        // Index bits: N significant, N negative, W, W negative, E, E negative, S, S negative.
        constexpr uint8_t contexts[9] = {13, 12, 11, 10, 9, 10, 11, 12, 13};
        constexpr uint8_t xors[9] = {1, 1, 1, 1, 0, 0, 0, 0, 0};
        for (int i = 0; i < 256; ++i) {
            int part[4] = {};
            for (int pair = 0; pair < 4; ++pair)
                part[pair] = (i >> (2 * pair)) & 1 ? (((i >> (2 * pair + 1)) & 1) ? -1 : 1) : 0;
            int hc = std::clamp(part[1] + part[2], -1, 1);
            int vc = std::clamp(part[0] + part[3], -1, 1);
            int k = (hc + 1) * 3 + (vc + 1);
            sign[i] = uint8_t(contexts[k] | (xors[k] << 7));
        }
    }
};

constexpr Tables tables{};

// The sign-table index of a neighbourhood and its signs.
inline int signIndex(uint32_t neighbours, uint32_t signs) {
    return int(((neighbours >> 1) & 0x55) | (signs & 0xAA));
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

// The decisions of a pass: MQ-coded with contexts, or raw bits in the bypass mode. The registers and
// the context states are copied in for the pass (and back after it), so that they live in its frame;
// the states apart from the registers, which can then stay in machine registers.
struct MqDecisions {
    MemoryArithmeticDecoder& mq;
    uint32_t* contexts;
    MemoryArithmeticDecoder::Registers r;
    int bit(int context) { return mq.decide(r, contexts[context]); }
    int sign(int entry) { return mq.decide(r, contexts[entry & 0x7F]) ^ (entry >> 7); }
};

struct RawDecisions {
    RawReader& raw;
    int bit(int) { return raw.bit(); }
    int sign(int) { return raw.bit(); }
};

}  // namespace

// The state of one code-block, a column of four coefficients at a time.
struct Column {
    uint64_t state;          // significance window and flags, the sign window above
    uint32_t magnitude[4];
};

struct Coder {
    int w = 0, h = 0;
    int stripes = 0;
    ptrdiff_t rowStride = 0;  // columns of a stripe, with the border: w + 2
    const uint8_t* zero = nullptr;  // the zero-coding contexts of the subband
    std::vector<Column> columns;
    MemoryArithmeticDecoder mq;
    uint32_t contexts[19] = {};  // packed states (arithmetic::packed)
    RawReader raw;

    void resetContexts() {
        for (uint32_t& c : contexts) c = arithmetic::packed.entries[0];
        contexts[0] = arithmetic::packed.entries[4 << 1];
        contexts[contextRunLength] = arithmetic::packed.entries[3 << 1];
        contexts[contextUniform] = arithmetic::packed.entries[46 << 1];
    }

    // The column x of stripe s (counted from 0; the border is at -1).
    ptrdiff_t column(int s, int x) const { return (s + 1) * rowStride + x + 1; }

    void setUp(int width, int height) {
        w = width;
        h = height;
        stripes = (h + 3) / 4;
        rowStride = w + 2;
        const size_t n = size_t(stripes + 2) * size_t(rowStride);
        if (columns.size() < n) columns.resize(n);
        // A magnitude is set when its coefficient becomes significant and read only after: only the
        // states need clearing.
        for (size_t i = 0; i < n; ++i) columns[i].state = 0;
    }
};

namespace {

constexpr uint64_t signShift = 32;

// One pass over the code-block with its decisions. Causal: vertically causal contexts, where row 3 of
// a stripe does not see the stripe below. The passes keep what they use in locals, so that the stores
// of the context states (bytes, which may alias anything) do not make the compiler reload it.
template <bool Causal, typename D>
struct Pass {
    Column* const columns;
    const ptrdiff_t stride;
    const uint8_t* const zero;
    const uint32_t bit;
    D& d;

    // The neighbourhood of row K in a column word, and its signs.
    template <int K>
    static uint32_t neighbours(uint64_t word) {
        const uint32_t n = uint32_t(word >> (3 * K)) & 0x1FF;
        return Causal && K == 3 ? n & ~belowRow : n;
    }
    template <int K>
    static uint32_t signsOf(uint64_t word) {
        const uint32_t n = uint32_t(word >> (signShift + 3 * K)) & 0x1FF;
        return Causal && K == 3 ? n & ~belowRow : n;
    }

    // Row K of column c (whose word the caller holds in own) becomes significant: its neighbours hear
    // of it, and so does the caller's word.
    template <int K>
    void becomeSignificant(uint64_t& own, Column* c, bool negative) const {
        const uint64_t m = negative ? (uint64_t(1) << signShift) | 1 : 1;
        const uint64_t west = m << (3 * (K + 1));
        own |= west << 1;
        c[-1].state |= west << 2;
        c[1].state |= west;
        if (K == 0) {
            // Row 4 of the stripe above.
            c[-stride - 1].state |= m << 17;
            c[-stride].state |= m << 16;
            c[-stride + 1].state |= m << 15;
        } else if (K == 3) {
            // Row -1 of the stripe below.
            c[stride - 1].state |= m << 2;
            c[stride].state |= m << 1;
            c[stride + 1].state |= m;
        }
        c->magnitude[K] = bit;
    }

    template <int K>
    void codeSignificance(uint64_t& word, Column* c, uint32_t n) const {
        if (d.bit(zero[n])) becomeSignificant<K>(word, c, d.sign(tables.sign[signIndex(n, signsOf<K>(word))]));
    }

    template <int K>
    void significanceStep(uint64_t& word, Column* c) const {
        const uint32_t n = neighbours<K>(word);
        // Coded when not significant but a neighbour is.
        if ((n & ownBit) || !n) return;
        word |= uint64_t(1) << (visitShift + K);
        codeSignificance<K>(word, c, n);
    }

    template <int K>
    void refinementStep(uint64_t& word, Column* c) const {
        const uint32_t n = neighbours<K>(word);
        // Significant, and not just made so by this plane's significance pass.
        if (!(n & ownBit) || (word & (uint64_t(1) << (visitShift + K)))) return;
        const int context = (word & (uint64_t(1) << (refinedShift + K))) ? 16 : ((n & ~ownBit) ? 15 : 14);
        if (d.bit(context)) c->magnitude[K] |= bit;
        word |= uint64_t(1) << (refinedShift + K);
    }

    template <int K>
    void cleanupStep(uint64_t& word, Column* c) const {
        if (word & (uint64_t(1) << (visitShift + K))) return;
        const uint32_t n = neighbours<K>(word);
        if (n & ownBit) return;
        codeSignificance<K>(word, c, n);
    }

    // Rows 0 .. rows - 1 of a column, the rows known when the stripe is whole.
    template <typename Step>
    static void rowsOf(int rows, Step step) {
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

    template <typename Each>
    void columnsOf(int count, int width, int height, Each each) const {
        for (int s = 0; s < count; ++s) {
            const int rows = std::min(4, height - 4 * s);
            Column* c = columns + (s + 1) * stride + 1;
            for (Column* end = c + width; c < end; ++c) each(c, rows);
        }
    }

    void significance(int count, int width, int height) const {
        columnsOf(count, width, height, [&](Column* c, int rows) {
            uint64_t word = c->state;
            // No coefficient of the column has a significant neighbour: none is coded.
            if ((word & windowBits) == 0) return;
            rowsOf(rows, [&](auto k) { significanceStep<decltype(k)::value>(word, c); });
            c->state = word;
        });
    }

    void refinement(int count, int width, int height) const {
        columnsOf(count, width, height, [&](Column* c, int rows) {
            uint64_t word = c->state;
            if ((word & centres) == 0) return;
            rowsOf(rows, [&](auto k) { refinementStep<decltype(k)::value>(word, c); });
            c->state = word;
        });
    }

    void cleanup(int count, int width, int height) const {
        // What row 3 does not see of the stripe below, in the column word.
        constexpr uint64_t hidden = Causal ? uint64_t(belowRow) << 9 : 0;
        columnsOf(count, width, height, [&](Column* c, int rows) {
            uint64_t word = c->state;
            if (rows == 4 && (word & ~hidden & (windowBits | visits)) == 0) {
                // Run-length mode: one decision for the four, then where the first one is, and the
                // rows after it as usual.
                if (!d.bit(contextRunLength)) return;
                int r = d.bit(contextUniform) << 1;
                r |= d.bit(contextUniform);
                auto first = [&](auto k) {
                    constexpr int K = decltype(k)::value;
                    becomeSignificant<K>(word, c, d.sign(tables.sign[signIndex(neighbours<K>(word), signsOf<K>(word))]));
                };
                switch (r) {
                    case 0:
                        first(std::integral_constant<int, 0>());
                        cleanupStep<1>(word, c);
                        cleanupStep<2>(word, c);
                        cleanupStep<3>(word, c);
                        break;
                    case 1:
                        first(std::integral_constant<int, 1>());
                        cleanupStep<2>(word, c);
                        cleanupStep<3>(word, c);
                        break;
                    case 2:
                        first(std::integral_constant<int, 2>());
                        cleanupStep<3>(word, c);
                        break;
                    default:
                        first(std::integral_constant<int, 3>());
                        break;
                }
            } else {
                rowsOf(rows, [&](auto k) { cleanupStep<decltype(k)::value>(word, c); });
            }
            // The pass is the last of its plane: the column's visits end here.
            c->state = word & ~uint64_t(visits);
        });
    }
};

template <bool Causal, typename D>
void run(Coder& coder, int kind, int plane, D& d) {
    const Pass<Causal, D> pass{coder.columns.data(), coder.rowStride, coder.zero, uint32_t(1) << plane, d};
    if (kind == 0)
        pass.significance(coder.stripes, coder.w, coder.h);
    else if (kind == 1)
        pass.refinement(coder.stripes, coder.w, coder.h);
    else
        pass.cleanup(coder.stripes, coder.w, coder.h);
}

// A pass with its decisions: MQ-coded, or raw in a bypass segment (clean-up passes are never raw). The
// decisions are inlined into the pass (flatten), where they are most of the work, and their registers
// are locals of the pass.
template <bool Causal>
[[gnu::flatten]] void runPass(Coder& coder, int kind, int plane, bool raw, bool segmentation) {
    if (raw && kind != 2) {
        RawDecisions d{coder.raw};
        run<Causal>(coder, kind, plane, d);
        return;
    }
    uint32_t contexts[19];
    std::memcpy(contexts, coder.contexts, sizeof contexts);
    MqDecisions d{coder.mq, contexts, coder.mq.load()};
    run<Causal>(coder, kind, plane, d);
    if (kind == 2 && segmentation)
        for (int i = 0; i < 4; ++i) d.bit(contextUniform);
    coder.mq.save(d.r);
    std::memcpy(coder.contexts, contexts, sizeof contexts);
}

}  // namespace

BlockDecoder::BlockDecoder() : coder(std::make_unique<Coder>()) {}

BlockDecoder::~BlockDecoder() = default;

void decodeCodeBlock(const CodeBlock& block, int bandKind, int magnitudeBits, int cbStyle,
                     const std::function<BlockOutput()>& output, BlockDecoder& scratch) {
    const int w = int(block.x1 - block.x0), h = int(block.y1 - block.y0);
    const int planeCount = magnitudeBits - block.zeroBitPlanes;
    if (planeCount <= 0 || w <= 0 || h <= 0) return;
    const int maxPasses = 3 * planeCount - 2;
    Coder& coder = *scratch.coder;
    coder.setUp(w, h);
    coder.zero = tables.zero[bandKind == 3 ? 2 : bandKind == 1 ? 1 : 0];
    const bool causal = (cbStyle & cbVerticalCausal) != 0;
    coder.resetContexts();
    const int top = planeCount - 1;
    int pass = 0;
    size_t offset = 0;
    for (const Segment& segment : block.segments) {
        if (pass >= maxPasses) break;
        const uint8_t* bytes = block.bytes() + offset;
        size_t n = std::min<size_t>(segment.length, block.length - offset);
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
            const bool segmentation = (cbStyle & cbSegmentation) != 0;
            if (causal)
                runPass<true>(coder, kind, plane, rawSegment, segmentation);
            else
                runPass<false>(coder, kind, plane, rawSegment, segmentation);
            if (cbStyle & cbReset) coder.resetContexts();
        }
    }
    if (pass == 0) return;
    // The last plane decoded for a coefficient: the plane of the last pass, except that a coefficient
    // significant before it was last refined one plane up when that pass was a significance pass. Half a
    // step of that plane is added: the value lies somewhere in that step. Irreversible values keep
    // fractions, so they get it at the lowest plane too; lossless ones are exact there.
    const int lastPass = pass - 1;
    const int lastPlane = top - (lastPass + 2) / 3;
    const bool endsInSignificance = lastPass > 0 && (lastPass - 1) % 3 == 0;
    const uint32_t above = uint32_t(2) << lastPlane;  // magnitudes significant above the last plane
    const Column* const columns = coder.columns.data();
    bool any = false;
    for (int s = 0; s < coder.stripes && !any; ++s) {
        const Column* c = columns + coder.column(s, 0);
        for (int x = 0; x < w && !any; ++x, ++c) any = (c->state & centres) != 0;
    }
    if (!any) return;
    const BlockOutput out = output();
    // Every coefficient of a column with a significant one is stored, the others as zero (what the
    // buffer holds), so that no branch depends on which are significant.
    auto each = [&](auto* target, auto value) {
        using T = std::remove_pointer_t<decltype(target)>;
        for (int s = 0; s < coder.stripes; ++s) {
            const int rows = std::min(4, h - 4 * s);
            const Column* c = columns + coder.column(s, 0);
            T* const stripe = target + size_t(4 * s) * out.stride;
            for (int x = 0; x < w; ++x, ++c) {
                const uint64_t state = c->state;
                if ((state & centres) == 0) continue;
                auto put = [&](int k) {
                    const bool significant = (state >> (3 * k + 4)) & 1;
                    const uint32_t magnitude = c->magnitude[k] & 0x7FFFFFFF;
                    const T v = value(magnitude, endsInSignificance && magnitude >= above,
                                      ((state >> (signShift + 3 * k + 4)) & 1) != 0);
                    stripe[size_t(k) * out.stride + size_t(x)] = significant ? v : T(0);
                };
                if (rows == 4) {
                    put(0);
                    put(1);
                    put(2);
                    put(3);
                } else {
                    for (int k = 0; k < rows; ++k) put(k);
                }
            }
        }
    };
    if (out.reals) {
        const double halfHere = lastPlane > 0 ? double(int64_t(1) << (lastPlane - 1)) : 0.5;
        const double halfAbove = double(int64_t(1) << lastPlane);
        const double step = out.step;
        each(out.reals, [&](uint32_t magnitude, bool fromAbove, bool negative) {
            const double m = double(magnitude) + (fromAbove ? halfAbove : halfHere);
            return float((negative ? -m : m) * step);
        });
    } else {
        const int64_t halfHere = lastPlane > 0 ? int64_t(1) << (lastPlane - 1) : 0;
        const int64_t halfAbove = int64_t(1) << lastPlane;
        each(out.integers, [&](uint32_t magnitude, bool fromAbove, bool negative) {
            const int64_t m = int64_t(magnitude) + (fromAbove ? halfAbove : halfHere);
            return int32_t(std::clamp<int64_t>(negative ? -m : m, INT32_MIN / 2, INT32_MAX / 2));
        });
    }
}

}  // namespace jpx
