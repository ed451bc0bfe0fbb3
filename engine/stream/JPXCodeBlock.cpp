// Tier-1: the three coding passes of a code-block (significance propagation, magnitude refinement,
// clean-up) with the MQ decoder, the raw bypass and the code-block style flags, and the reconstruction
// of the decoded magnitudes into the tile component's coefficients.
//
// The state of a code-block is kept stripe by stripe: the four coefficients of one column of a stripe
// are neighbours in memory, so a pass can pass a whole column by with one test.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/stream/ArithmeticDecoder.h"
#include "engine/stream/JPXCodestream.h"

namespace jpx {

namespace {

// Per-coefficient state: which of the eight neighbours are significant (bits 0..7), which of the four
// direct ones are negative (bits 8..11), and the coefficient's own flags.
enum : uint16_t {
    nNW = 1, nN = 2, nNE = 4, nW = 8, nE = 16, nSW = 32, nS = 64, nSE = 128,
    sW = 0x100, sE = 0x200, sN = 0x400, sS = 0x800,
    fSig = 0x1000, fNeg = 0x2000, fVisit = 0x4000, fRefined = 0x8000,
};
constexpr uint16_t belowStripe = nSW | nS | nSE | sS;
constexpr uint64_t lanes(uint16_t bits) { return uint64_t(bits) * 0x0001000100010001ull; }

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
    uint8_t zero[3][256];  // LL and LH, HL, HH by neighbour mask
    uint8_t sign[4096];    // context | xor << 7, by the low 12 flag bits
    Tables() {
        for (int m = 0; m < 256; ++m) {
            int h = !!(m & nW) + !!(m & nE), v = !!(m & nN) + !!(m & nS);
            int d = !!(m & nNW) + !!(m & nNE) + !!(m & nSW) + !!(m & nSE);
            zero[0][m] = uint8_t(zeroContextLL(h, v, d));
            zero[1][m] = uint8_t(zeroContextLL(v, h, d));
            zero[2][m] = uint8_t(zeroContextHH(h, v, d));
        }
        constexpr uint8_t contexts[9] = {13, 12, 11, 10, 9, 10, 11, 12, 13};
        constexpr uint8_t xors[9] = {1, 1, 1, 1, 0, 0, 0, 0, 0};
        for (int i = 0; i < 4096; ++i) {
            auto part = [&](int sigBit, int negBit) { return (i & sigBit) ? ((i & negBit) ? -1 : 1) : 0; };
            int hc = std::clamp(part(nW, sW) + part(nE, sE), -1, 1);
            int vc = std::clamp(part(nN, sN) + part(nS, sS), -1, 1);
            int k = (hc + 1) * 3 + (vc + 1);
            sign[i] = uint8_t(contexts[k] | (xors[k] << 7));
        }
    }
};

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

// Marks coefficient i (row k of its stripe) significant and tells its neighbours.
inline void becomeSignificant(uint16_t* flags, uint32_t* magnitude, ptrdiff_t stripeStride, ptrdiff_t i, int k,
                              bool negative, uint32_t bit) {
    uint16_t* p = flags + i;
    const ptrdiff_t up = k > 0 ? -1 : 3 - stripeStride, down = k < 3 ? 1 : stripeStride - 3;
    p[0] |= uint16_t(fSig | (negative ? fNeg : 0));
    p[up - 4] |= nSE;
    p[up] |= uint16_t(nS | (negative ? sS : 0));
    p[up + 4] |= nSW;
    p[-4] |= uint16_t(nE | (negative ? sE : 0));
    p[4] |= uint16_t(nW | (negative ? sW : 0));
    p[down - 4] |= nNE;
    p[down] |= uint16_t(nN | (negative ? sN : 0));
    p[down + 4] |= nNW;
    magnitude[i] |= bit;
}

inline uint64_t column(const uint16_t* flags) {
    uint64_t word;
    std::memcpy(&word, flags, sizeof word);
    return word;
}

}  // namespace

// The state of one code-block; the passes copy what they use into locals, so that the stores of the
// context states (bytes, which may alias anything) do not make the compiler reload it.
struct Coder {
    int w = 0, h = 0;
    int stripes = 0;
    ptrdiff_t stripeStride = 0;  // (w + 2) columns of four
    const uint8_t* zeroTable = nullptr;
    uint16_t lastRowMask = 0xFFFF;  // vertically causal: the next stripe is not seen from row 3
    std::vector<uint16_t> flags;
    std::vector<uint32_t> magnitude;
    ArithmeticDecoder mq;
    uint8_t contexts[19] = {};
    RawReader raw;

    void resetContexts() {
        std::memset(contexts, 0, sizeof contexts);
        contexts[0] = 4 << 1;
        contexts[contextRunLength] = 3 << 1;
        contexts[contextUniform] = 46 << 1;
    }

    // Index of row k of column x in stripe s (all counted from 0; the border is at -1).
    ptrdiff_t index(int s, int x, int k) const { return (s + 1) * stripeStride + (x + 1) * 4 + k; }

    void setUp(int width, int height) {
        w = width;
        h = height;
        stripes = (h + 3) / 4;
        stripeStride = ptrdiff_t(w + 2) * 4;
        const size_t n = size_t(stripes + 2) * size_t(stripeStride);
        flags.assign(n, 0);
        magnitude.assign(n, 0);
    }

    template <typename D>
    void significancePass(int plane, D& d) {
        uint16_t* const F = flags.data();
        uint32_t* const M = magnitude.data();
        const ptrdiff_t S = stripeStride;
        const int width = w, height = h, count = stripes;
        const uint16_t mask3 = lastRowMask;
        const uint8_t* const zero = zeroTable;
        const uint8_t* const sign = tables().sign;
        const uint32_t bit = uint32_t(1) << plane;
        for (int s = 0; s < count; ++s) {
            const int rows = std::min(4, height - 4 * s);
            uint16_t* f0 = F + (s + 1) * S + 4;
            for (int x = 0; x < width; ++x, f0 += 4) {
                // A coefficient is coded when it is not significant but a neighbour is.
                if ((column(f0) & lanes(0xFF)) == 0) continue;
                for (int k = 0; k < rows; ++k) {
                    const uint16_t f = k == 3 ? uint16_t(f0[k] & mask3) : f0[k];
                    if ((f & fSig) || !(f & 0xFF)) continue;
                    f0[k] |= fVisit;
                    if (d.bit(zero[f & 0xFF]))
                        becomeSignificant(F, M, S, f0 + k - F, k, d.sign(sign[f & 0xFFF]), bit);
                }
            }
        }
    }

    template <typename D>
    void refinementPass(int plane, D& d) {
        uint16_t* const F = flags.data();
        uint32_t* const M = magnitude.data();
        const ptrdiff_t S = stripeStride;
        const int width = w, height = h, count = stripes;
        const uint16_t mask3 = lastRowMask;
        const uint32_t bit = uint32_t(1) << plane;
        for (int s = 0; s < count; ++s) {
            const int rows = std::min(4, height - 4 * s);
            uint16_t* f0 = F + (s + 1) * S + 4;
            for (int x = 0; x < width; ++x, f0 += 4) {
                if ((column(f0) & lanes(fSig)) == 0) continue;
                for (int k = 0; k < rows; ++k) {
                    const uint16_t f = f0[k];
                    if ((f & (fSig | fVisit)) != fSig) continue;
                    const uint16_t seen = k == 3 ? uint16_t(f & mask3) : f;
                    const int context = (f & fRefined) ? 16 : ((seen & 0xFF) ? 15 : 14);
                    if (d.bit(context)) M[f0 + k - F] |= bit;
                    f0[k] = uint16_t(f | fRefined);
                }
            }
        }
    }

    void cleanupPass(int plane, MqDecisions& d) {
        uint16_t* const F = flags.data();
        uint32_t* const M = magnitude.data();
        const ptrdiff_t S = stripeStride;
        const int width = w, height = h, count = stripes;
        const uint16_t mask3 = lastRowMask;
        const uint64_t hidden = uint64_t(uint16_t(~mask3)) << 48;
        const uint8_t* const zero = zeroTable;
        const uint8_t* const sign = tables().sign;
        const uint32_t bit = uint32_t(1) << plane;
        for (int s = 0; s < count; ++s) {
            const int rows = std::min(4, height - 4 * s);
            uint16_t* f0 = F + (s + 1) * S + 4;
            for (int x = 0; x < width; ++x, f0 += 4) {
                int start = 0;
                if (rows == 4 && (column(f0) & ~hidden & lanes(0xFF | fSig | fVisit)) == 0) {
                    // Run-length mode: one decision for the four, then where the first one is.
                    if (!d.bit(contextRunLength)) continue;
                    int r = d.bit(contextUniform) << 1;
                    r |= d.bit(contextUniform);
                    const uint16_t f = r == 3 ? uint16_t(f0[r] & mask3) : f0[r];
                    becomeSignificant(F, M, S, f0 + r - F, r, d.sign(sign[f & 0xFFF]), bit);
                    start = r + 1;
                }
                for (int k = start; k < rows; ++k) {
                    const uint16_t f = k == 3 ? uint16_t(f0[k] & mask3) : f0[k];
                    if (f & (fSig | fVisit)) continue;
                    if (d.bit(zero[f & 0xFF])) becomeSignificant(F, M, S, f0 + k - F, k, d.sign(sign[f & 0xFFF]), bit);
                }
                // The pass is the last of its plane: the column's visits end here.
                uint64_t word = column(f0) & ~lanes(fVisit);
                std::memcpy(f0, &word, sizeof word);
            }
        }
    }
};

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
    coder.lastRowMask = (cbStyle & cbVerticalCausal) ? uint16_t(~belowStripe) : uint16_t(0xFFFF);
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
                coder.cleanupPass(plane, d);
                if (cbStyle & cbSegmentation)
                    for (int i = 0; i < 4; ++i) d.bit(contextUniform);
            } else if (rawSegment) {
                RawDecisions d{coder.raw};
                if (kind == 0)
                    coder.significancePass(plane, d);
                else
                    coder.refinementPass(plane, d);
            } else {
                MqDecisions d(coder.mq, coder.contexts);
                if (kind == 0)
                    coder.significancePass(plane, d);
                else
                    coder.refinementPass(plane, d);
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
        const ptrdiff_t row = coder.index(y >> 2, 0, y & 3);
        for (int x = 0; x < w; ++x) {
            const ptrdiff_t i = row + ptrdiff_t(x) * 4;
            const uint32_t magnitude = coder.magnitude[size_t(i)] & 0x7FFFFFFF;
            if (magnitude == 0) continue;
            const int significantAt = 31 - std::countl_zero(magnitude);
            const int plane = endsInSignificance && significantAt > lastPlane ? lastPlane + 1 : lastPlane;
            // Half a step of the last bit-plane decoded is added: the value lies somewhere in that step.
            // Irreversible values keep fractions, so they get it at the lowest plane too; lossless ones
            // are exact there.
            double m = double(magnitude) + (plane > 0 ? double(int64_t(1) << (plane - 1)) : irreversible ? 0.5 : 0.0);
            if (coder.flags[size_t(i)] & fNeg) m = -m;
            const size_t at = size_t(y) * out.stride + size_t(x);
            if (irreversible)
                out.reals[at] = float(m * out.step);
            else
                out.integers[at] = int32_t(std::clamp<int64_t>(int64_t(m), INT32_MIN / 2, INT32_MAX / 2));
        }
    }
}

}  // namespace jpx
