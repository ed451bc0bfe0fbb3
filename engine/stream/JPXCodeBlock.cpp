// Tier-1: the three coding passes of a code-block (significance propagation, magnitude refinement,
// clean-up) with the MQ decoder, the raw bypass and the code-block style flags.
#include <algorithm>
#include <vector>

#include "engine/stream/ArithmeticDecoder.h"
#include "engine/stream/JPXCodestream.h"

namespace jpx {

namespace {

// Per-coefficient state: which of the eight neighbours are significant (bits 0..7), the coefficient's own
// flags, and the signs of its four direct neighbours, kept up to date as coefficients become significant.
enum : uint16_t {
    nNW = 1, nN = 2, nNE = 4, nW = 8, nE = 16, nSW = 32, nS = 64, nSE = 128,
    fSig = 0x100, fNeg = 0x200, fVisit = 0x400, fRefined = 0x800,
    sW = 0x1000, sE = 0x2000, sN = 0x4000, sS = 0x8000,
};
constexpr uint16_t belowStripe = nSW | nS | nSE | sS;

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
    uint8_t sign[256];     // context | xor << 7, by the sign-relevant bits (see signIndex)
    Tables() {
        for (int m = 0; m < 256; ++m) {
            int h = !!(m & nW) + !!(m & nE), v = !!(m & nN) + !!(m & nS);
            int d = !!(m & nNW) + !!(m & nNE) + !!(m & nSW) + !!(m & nSE);
            zero[0][m] = uint8_t(zeroContextLL(h, v, d));
            zero[1][m] = uint8_t(zeroContextLL(v, h, d));
            zero[2][m] = uint8_t(zeroContextHH(h, v, d));
        }
        // Index bits: 0 W sig, 1 E sig, 2 N sig, 3 S sig, 4 W neg, 5 E neg, 6 N neg, 7 S neg.
        constexpr uint8_t contexts[9] = {13, 12, 11, 10, 9, 10, 11, 12, 13};
        constexpr uint8_t xors[9] = {1, 1, 1, 1, 0, 0, 0, 0, 0};
        for (int i = 0; i < 256; ++i) {
            auto part = [&](int sigBit, int negBit) { return (i & sigBit) ? ((i & negBit) ? -1 : 1) : 0; };
            int hc = std::clamp(part(1, 16) + part(2, 32), -1, 1);
            int vc = std::clamp(part(4, 64) + part(8, 128), -1, 1);
            int k = (hc + 1) * 3 + (vc + 1);
            sign[i] = uint8_t(contexts[k] | (xors[k] << 7));
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

inline int signIndex(uint16_t f) {
    return ((f & nW) ? 1 : 0) | ((f & nE) ? 2 : 0) | ((f & nN) ? 4 : 0) | ((f & nS) ? 8 : 0) | ((f & sW) ? 16 : 0) |
           ((f & sE) ? 32 : 0) | ((f & sN) ? 64 : 0) | ((f & sS) ? 128 : 0);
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

struct Coder {
    int w, h, fw;
    const uint8_t* zeroTable;
    const uint8_t* signTable = tables().sign;
    bool causal;
    std::vector<uint16_t> flags;
    int32_t* magnitude;
    uint8_t* planes;
    ArithmeticDecoder mq;
    ArithmeticContextTable contexts{19};
    RawReader raw;
    bool useRaw = false;

    void resetContexts() {
        contexts.reset();
        contexts.setEntry(0, 4, 0);
        contexts.setEntry(contextRunLength, 3, 0);
        contexts.setEntry(contextUniform, 46, 0);
    }

    int decide(int context) { return useRaw ? raw.bit() : mq.decodeBit(uint32_t(context), contexts); }

    // The flags as seen from row y: in vertically causal mode the next stripe does not count.
    uint16_t view(int idx, int y) const {
        uint16_t f = flags[size_t(idx)];
        return (causal && (y & 3) == 3) ? uint16_t(f & ~belowStripe) : f;
    }

    void becomeSignificant(int x, int y, int idx, int plane) {
        uint16_t f = view(idx, y);
        int s = signTable[signIndex(f)];
        int negative = (useRaw ? raw.bit() : mq.decodeBit(uint32_t(s & 0x7F), contexts) ^ (s >> 7));
        uint16_t* p = flags.data() + idx;
        p[0] |= uint16_t(fSig | (negative ? fNeg : 0));
        p[-fw - 1] |= nSE;
        p[-fw] |= uint16_t(nS | (negative ? sS : 0));
        p[-fw + 1] |= nSW;
        p[-1] |= uint16_t(nE | (negative ? sE : 0));
        p[1] |= uint16_t(nW | (negative ? sW : 0));
        p[fw - 1] |= nNE;
        p[fw] |= uint16_t(nN | (negative ? sN : 0));
        p[fw + 1] |= nNW;
        magnitude[y * w + x] |= int32_t(1u << plane);
        planes[y * w + x] = uint8_t(plane);
    }

    void significancePass(int plane) {
        for (int y0 = 0; y0 < h; y0 += 4) {
            int y1 = std::min(y0 + 4, h);
            for (int x = 0; x < w; ++x) {
                for (int y = y0; y < y1; ++y) {
                    int idx = (y + 1) * fw + x + 1;
                    uint16_t f = view(idx, y);
                    if ((f & fSig) || !(f & 0xFF)) continue;
                    flags[size_t(idx)] |= fVisit;
                    planes[y * w + x] = uint8_t(plane);
                    if (decide(zeroTable[f & 0xFF])) becomeSignificant(x, y, idx, plane);
                }
            }
        }
    }

    void refinementPass(int plane) {
        for (int y0 = 0; y0 < h; y0 += 4) {
            int y1 = std::min(y0 + 4, h);
            for (int x = 0; x < w; ++x) {
                for (int y = y0; y < y1; ++y) {
                    int idx = (y + 1) * fw + x + 1;
                    uint16_t f = flags[size_t(idx)];
                    if ((f & (fSig | fVisit)) != fSig) continue;
                    int context = (f & fRefined) ? 16 : ((view(idx, y) & 0xFF) ? 15 : 14);
                    if (decide(context)) magnitude[y * w + x] |= int32_t(1u << plane);
                    flags[size_t(idx)] |= fRefined;
                    planes[y * w + x] = uint8_t(plane);
                }
            }
        }
    }

    void cleanupPass(int plane) {
        for (int y0 = 0; y0 < h; y0 += 4) {
            int y1 = std::min(y0 + 4, h);
            for (int x = 0; x < w; ++x) {
                int start = y0;
                if (y1 - y0 == 4) {
                    int idx = (y0 + 1) * fw + x + 1;
                    uint16_t a = flags[size_t(idx)], b = flags[size_t(idx + fw)], c = flags[size_t(idx + 2 * fw)],
                             d = view(idx + 3 * fw, y0 + 3);
                    if (!((a | b | c | d) & (0xFF | fSig | fVisit))) {
                        if (!mq.decodeBit(contextRunLength, contexts)) continue;
                        int r = mq.decodeBit(contextUniform, contexts) << 1;
                        r |= mq.decodeBit(contextUniform, contexts);
                        int y = y0 + r;
                        becomeSignificant(x, y, (y + 1) * fw + x + 1, plane);
                        start = y + 1;
                    }
                }
                for (int y = start; y < y1; ++y) {
                    int idx = (y + 1) * fw + x + 1;
                    uint16_t f = view(idx, y);
                    if (f & (fSig | fVisit)) continue;
                    planes[y * w + x] = uint8_t(plane);
                    if (mq.decodeBit(zeroTable[f & 0xFF], contexts)) becomeSignificant(x, y, idx, plane);
                }
            }
        }
        for (auto& f : flags) f &= uint16_t(~fVisit);
    }
};

}  // namespace

void decodeCodeBlock(const CodeBlock& block, int bandKind, int magnitudeBits, int cbStyle, int32_t* out,
                     uint8_t* planes) {
    int w = int(block.x1 - block.x0), h = int(block.y1 - block.y0);
    int planeCount = magnitudeBits - block.zeroBitPlanes;
    if (planeCount <= 0 || w <= 0 || h <= 0) return;
    int maxPasses = 3 * planeCount - 2;
    Coder coder;
    coder.w = w;
    coder.h = h;
    coder.fw = w + 2;
    coder.zeroTable = tables().zero[bandKind == 3 ? 2 : bandKind == 1 ? 1 : 0];
    coder.causal = (cbStyle & cbVerticalCausal) != 0;
    coder.flags.assign(size_t(w + 2) * size_t(h + 2), 0);
    coder.magnitude = out;
    coder.planes = planes;
    coder.resetContexts();
    int top = planeCount - 1;
    int pass = 0;
    size_t offset = 0;
    for (const Segment& segment : block.segments) {
        if (pass >= maxPasses) break;
        const uint8_t* bytes = block.data.data() + offset;
        size_t n = std::min<size_t>(segment.length, block.data.size() - offset);
        offset += n;
        bool rawSegment = (cbStyle & cbBypass) && pass >= 10 && ((pass - 1) % 3) != 2;
        coder.useRaw = rawSegment;
        if (rawSegment)
            coder.raw.start(bytes, n);
        else {
            coder.mq.setData(bytes, n);
            coder.mq.start();
        }
        for (int k = 0; k < segment.passes && pass < maxPasses; ++k, ++pass) {
            int plane = top - (pass + 2) / 3;
            int kind = pass == 0 ? 2 : (pass - 1) % 3;
            coder.useRaw = rawSegment && kind != 2;
            if (kind == 0)
                coder.significancePass(plane);
            else if (kind == 1)
                coder.refinementPass(plane);
            else {
                coder.useRaw = false;
                coder.cleanupPass(plane);
                if (cbStyle & cbSegmentation)
                    for (int i = 0; i < 4; ++i) coder.mq.decodeBit(contextUniform, coder.contexts);
            }
            if (cbStyle & cbReset) coder.resetContexts();
        }
    }
    for (int y = 0; y < h; ++y) {
        const uint16_t* f = coder.flags.data() + size_t(y + 1) * size_t(coder.fw) + 1;
        int32_t* row = out + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            if (row[x] && (f[x] & fNeg)) row[x] |= int32_t(0x80000000u);
    }
}

}  // namespace jpx
