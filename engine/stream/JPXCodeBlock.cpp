// Tier-1: the three coding passes of a code-block (significance propagation, magnitude refinement,
// clean-up) with the MQ decoder, the raw bypass and the code-block style flags.
#include <algorithm>
#include <vector>

#include "engine/stream/ArithmeticDecoder.h"
#include "engine/stream/JPXCodestream.h"

namespace jpx {

namespace {

enum : uint8_t { fSig = 1, fNeg = 2, fVisit = 4, fRefined = 8 };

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

// Context and XOR bit of sign coding, by horizontal and vertical contribution (-1..1).
constexpr uint8_t signContext[9] = {13, 12, 11, 10, 9, 10, 11, 12, 13};
constexpr uint8_t signXor[9] = {1, 1, 1, 1, 0, 0, 0, 0, 0};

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
    int bandKind;
    bool causal;
    std::vector<uint8_t> flags;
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

    // Neighbour significance counts; below the stripe is left out in vertically causal mode.
    void neighbours(int idx, int y, int* hOut, int* vOut, int* dOut) const {
        const uint8_t* f = flags.data() + idx;
        bool below = !(causal && (y & 3) == 3);
        int hsum = (f[-1] & fSig) + (f[1] & fSig);
        int vsum = (f[-fw] & fSig) + (below ? (f[fw] & fSig) : 0);
        int dsum = (f[-fw - 1] & fSig) + (f[-fw + 1] & fSig) + (below ? (f[fw - 1] & fSig) + (f[fw + 1] & fSig) : 0);
        *hOut = hsum;
        *vOut = vsum;
        *dOut = dsum;
    }

    int zeroContext(int idx, int y) const {
        int hs, vs, ds;
        neighbours(idx, y, &hs, &vs, &ds);
        if (bandKind == 3) return zeroContextHH(hs, vs, ds);
        if (bandKind == 1) return zeroContextLL(vs, hs, ds);
        return zeroContextLL(hs, vs, ds);
    }

    static int contribution(uint8_t a, uint8_t b) {
        int s = 0;
        if (a & fSig) s += (a & fNeg) ? -1 : 1;
        if (b & fSig) s += (b & fNeg) ? -1 : 1;
        return std::clamp(s, -1, 1);
    }

    int decodeSign(int idx, int y) {
        const uint8_t* f = flags.data() + idx;
        bool below = !(causal && (y & 3) == 3);
        int hc = contribution(f[-1], f[1]);
        int vc = contribution(f[-fw], below ? f[fw] : 0);
        int k = (hc + 1) * 3 + (vc + 1);
        if (useRaw) return raw.bit();
        return mq.decodeBit(signContext[k], contexts) ^ signXor[k];
    }

    void becomeSignificant(int x, int y, int idx, int plane) {
        int negative = decodeSign(idx, y);
        flags[size_t(idx)] |= uint8_t(fSig | (negative ? fNeg : 0));
        magnitude[y * w + x] |= int32_t(1u << plane);
        planes[y * w + x] = uint8_t(plane);
    }

    void significancePass(int plane) {
        for (int y0 = 0; y0 < h; y0 += 4) {
            int y1 = std::min(y0 + 4, h);
            for (int x = 0; x < w; ++x) {
                for (int y = y0; y < y1; ++y) {
                    int idx = (y + 1) * fw + x + 1;
                    uint8_t f = flags[size_t(idx)];
                    if (f & fSig) continue;
                    int context = zeroContext(idx, y);
                    if (context == 0) continue;
                    flags[size_t(idx)] |= fVisit;
                    planes[y * w + x] = uint8_t(plane);
                    if (decide(context)) becomeSignificant(x, y, idx, plane);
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
                    uint8_t f = flags[size_t(idx)];
                    if ((f & (fSig | fVisit)) != fSig) continue;
                    int context;
                    if (f & fRefined) {
                        context = 16;
                    } else {
                        int hs, vs, ds;
                        neighbours(idx, y, &hs, &vs, &ds);
                        context = hs + vs + ds > 0 ? 15 : 14;
                    }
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
                    bool run = true;
                    for (int y = y0; y < y1 && run; ++y) {
                        int idx = (y + 1) * fw + x + 1;
                        if ((flags[size_t(idx)] & (fSig | fVisit)) || zeroContext(idx, y) != 0) run = false;
                    }
                    if (run) {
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
                    if (flags[size_t(idx)] & (fSig | fVisit)) continue;
                    planes[y * w + x] = uint8_t(plane);
                    if (mq.decodeBit(uint32_t(zeroContext(idx, y)), contexts)) becomeSignificant(x, y, idx, plane);
                }
            }
        }
        for (auto& f : flags) f &= uint8_t(~fVisit);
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
    coder.bandKind = bandKind;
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
    for (int i = 0; i < w * h; ++i)
        if (out[i] && (coder.flags[size_t((i / w + 1) * coder.fw + i % w + 1)] & fNeg)) out[i] |= int32_t(0x80000000u);
}

}  // namespace jpx
