// Generic and refinement bitmap decoding, and the generic-region, refinement-region, pattern-dictionary
// and halftone-region segments of the JBIG2 filter.
#include <algorithm>

#include "engine/core/ErrorReport.h"
#include "engine/stream/JBIG2DecodeStream.h"
#include "engine/stream/JBIG2Segments.h"

namespace {

inline unsigned pixel(const uint8_t* row, int64_t x, int64_t width) {
    return (row && x >= 0 && x < width) ? (row[x >> 3] >> (7 - (x & 7))) & 1 : 0;
}

// Contexts of the typical-prediction pseudo-pixel, per template.
constexpr uint32_t typicalGenericContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
constexpr uint32_t typicalRefinementContext[2] = {0x0010, 0x0008};

constexpr int64_t endOfBlock = 0x001001;

// Bytes of a row decoded between checks of the decision budget: a row may be 2^31 pixels, while the
// decoder may come to the end of its data on any of them.
constexpr int budgetCheckBytes = 1024;

// Where the template pixels of each row sit in the context when the adaptive pixels are at their
// nominal places: then every row's pixels form one contiguous field, newest (rightmost) pixel lowest.
// above1/above2: the field's low bit and the x offset of its newest pixel; bits: the context width.
struct NominalLayout {
    int bits;
    int above1Shift, above1Lead;
    int above2Shift, above2Lead;  // above2Shift 0: no pixels from two rows up
};
constexpr NominalLayout nominalLayout[4] = {{16, 4, 3, 11, 2}, {13, 3, 3, 9, 2}, {10, 2, 2, 7, 1}, {10, 4, 2, 0, 0}};

bool nominalAdaptivePixels(int templateId, const JBIG2DecodeStream::GenericParameters& p) {
    if (templateId == 0)
        return p.atX[0] == 3 && p.atY[0] == -1 && p.atX[1] == -3 && p.atY[1] == -1 && p.atX[2] == 2 &&
               p.atY[2] == -2 && p.atX[3] == -2 && p.atY[3] == -2;
    return p.atX[0] == (templateId == 1 ? 3 : 2) && p.atY[0] == -1;
}

// Pixels 0 .. lead of a row as a field value (pixel 0 highest); bits past the width are 0 in the data.
inline uint32_t leadingPixels(const uint8_t* row, int lead) { return row ? uint32_t(row[0]) >> (7 - lead) : 0; }

// The arithmetic rows of a generic bitmap for template T with nominal adaptive pixels and no skip
// bitmap: the context moves one pixel a step, taking the new pixels of the rows above from two cached
// bytes per row, and each decoded byte is stored whole.
template <int T>
void decodeNominalRows(ArithmeticDecoder& arithmetic, ArithmeticContextTable& contexts, JBIG2BitmapSegment& bitmap,
                       bool typicalPrediction, JBIG2DecodeStream::DecisionBudget& budget) {
    constexpr NominalLayout L = nominalLayout[T];
    constexpr uint32_t keep =
        ((1u << L.bits) - 1) & ~(1u | (1u << L.above1Shift) | (L.above2Shift ? 1u << L.above2Shift : 0u));
    // Offsets that put the pixel entering a field at bit 31 of a two-byte window shifted up 16.
    constexpr int lead1 = 17 + L.above1Lead, lead2 = 17 + L.above2Lead;
    const int w = bitmap.width();
    const int h = bitmap.height();
    const int rowBytes = bitmap.rowBytes();
    uint8_t* states = contexts.data();
    ArithmeticDecoder::Registers r = arithmetic.load();
    unsigned typical = 0;
    bool stopped = false;
    for (int y = 0; y < h && !stopped; ++y) {
        const uint64_t decisionLimit = budget.allowed(arithmetic, r.decisions);
        if (r.decisions > decisionLimit) break;
        if (typicalPrediction) {
            ++r.decisions;
            typical ^= unsigned(arithmetic.decide(r, states[typicalGenericContext[T]]));
            if (typical) {
                bitmap.copyRow(y, y - 1);
                continue;
            }
        }
        // A row fits the budget whole or is not begun: one row may be 2^31 decisions. It stops part
        // way (the rest white) once the decoder has run past the end of its data for too long.
        if (r.decisions + uint64_t(w) > decisionLimit) break;
        const uint64_t rowStart = r.decisions;
        r.decisions += uint64_t(w);
        uint8_t* row = bitmap.row(y);
        const uint8_t* above = y >= 1 ? bitmap.row(y - 1) : nullptr;
        const uint8_t* above2 = L.above2Shift && y >= 2 ? bitmap.row(y - 2) : nullptr;
        uint32_t context = leadingPixels(above, L.above1Lead) << L.above1Shift;
        if (L.above2Shift) context |= leadingPixels(above2, L.above2Lead) << L.above2Shift;
        int check = budgetCheckBytes;
        for (int xb = 0; xb < rowBytes; ++xb) {
            if (xb >= check) {
                if (budget.over(arithmetic, rowStart + 8 * uint64_t(xb))) {
                    r.decisions = rowStart + 8 * uint64_t(xb);
                    stopped = true;
                    break;
                }
                check = xb + budgetCheckBytes;
            }
            if (context == 0 && xb + 1 < rowBytes && !(states[0] & 1)) {
                // White under white: while the rows above stay white for the next byte and eight
                // decisions of context 0 are sure to be white without renormalising (its interval stays
                // above both 0x8000 and the code register), they are eight subtractions.
                const uint32_t qe8 = 8u * arithmetic::transitions.entries[states[0]].qe;
                const uint32_t floor = std::max<uint32_t>(0x8000, (r.c >> 16) + 1);
                while (xb + 1 < rowBytes && r.a >= floor + qe8 && !(above && (above[xb] | above[xb + 1])) &&
                       !(L.above2Shift && above2 && (above2[xb] | above2[xb + 1]))) {
                    r.a -= qe8;
                    ++xb;
                }
            }
            const bool last = xb + 1 == rowBytes;
            // Both rows in one register: the row above in the high half, two up in the low half. The
            // high half takes bits in from the low one at its bottom, far from the bit read.
            uint64_t windows = 0;
            if (above)
                windows = uint64_t(((uint32_t(above[xb]) << 8) | (last ? 0u : above[xb + 1])) << lead1) << 32;
            if (L.above2Shift && above2)
                windows |= ((uint32_t(above2[xb]) << 8) | (last ? 0u : above2[xb + 1])) << lead2;
            // A marker bit above the pixels: the byte is complete once it reaches bit `pixels`.
            const int pixels = last ? w - xb * 8 : 8;
            const uint32_t complete = 1u << pixels;
            uint32_t out = 1;
            do {
                const uint32_t bit = uint32_t(arithmetic.decide(r, states[context]));
                out = (out << 1) | bit;
                context = ((context << 1) & keep) | bit |
                          (uint32_t(windows >> (63 - L.above1Shift)) & (1u << L.above1Shift));
                if (L.above2Shift) context |= uint32_t(windows >> (31 - L.above2Shift)) & (1u << L.above2Shift);
                windows <<= 1;
            } while (out < complete);
            row[xb] = uint8_t(out << (8 - pixels));
        }
    }
    arithmetic.save(r);
}

// The fixed template pixels of each row as contiguous fields (newest pixel lowest, at the given x
// offset), and the context bits of the adaptive pixels, for any adaptive pixel positions.
struct AdaptiveLayout {
    int currentLength;
    int above1Shift, above1Length, above1Lead;
    int above2Shift, above2Length, above2Lead;  // above2Length 0: no pixels from two rows up
    int atShift[4];
};
constexpr AdaptiveLayout adaptiveLayout[4] = {{4, 5, 5, 2, 12, 3, 1, {4, 10, 11, 15}},
                                              {3, 4, 5, 2, 9, 4, 2, {3, 0, 0, 0}},
                                              {2, 3, 4, 1, 7, 3, 1, {2, 0, 0, 0}},
                                              {4, 5, 5, 1, 0, 0, 0, {4, 0, 0, 0}}};

constexpr uint32_t fieldKeep(int shift, int length) {
    return length > 1 ? ((1u << (length - 1)) - 1) << (shift + 1) : 0;
}

// The arithmetic rows of a generic bitmap for template T with adaptive pixels anywhere, and with a skip
// bitmap when Skip (its pixels stay white and take no decision). The fixed pixels move through the
// context as in decodeNominalRows; each adaptive pixel is read from its own two-byte window of its row,
// or, when it lies less than eight pixels left on the row being decoded, from the bits decoded last.
// Stops (leaving the rest white) once the decoder has made more decisions than its data can hold.
template <int T, bool Skip>
void decodeAdaptiveRows(ArithmeticDecoder& arithmetic, ArithmeticContextTable& contexts, JBIG2BitmapSegment& bitmap,
                        const JBIG2DecodeStream::GenericParameters& p, JBIG2DecodeStream::DecisionBudget& budget) {
    constexpr AdaptiveLayout L = adaptiveLayout[T];
    constexpr int atCount = T == 0 ? 4 : 1;
    constexpr uint32_t keep = fieldKeep(0, L.currentLength) | fieldKeep(L.above1Shift, L.above1Length) |
                              fieldKeep(L.above2Shift, L.above2Length);
    constexpr int lead1 = 17 + L.above1Lead, lead2 = 17 + L.above2Lead;
    const int w = bitmap.width();
    const int h = bitmap.height();
    const int rowBytes = bitmap.rowBytes();
    // Adaptive pixels on the decoded row within eight pixels come from `recent`; the others from
    // their rows in memory, which hold only finished bytes there.
    bool fromRecent[4] = {};
    uint32_t recentShift[4] = {}, recentMask[4] = {};
    for (int i = 0; i < atCount; ++i) {
        fromRecent[i] = p.atY[i] == 0 && p.atX[i] > -8;
        if (fromRecent[i] && p.atX[i] < 0) recentShift[i] = uint32_t(-p.atX[i] - 1), recentMask[i] = 1;
    }
    uint8_t* states = contexts.data();
    ArithmeticDecoder::Registers r = arithmetic.load();
    unsigned typical = 0;
    bool stopped = false;
    for (int y = 0; y < h && !stopped; ++y) {
        const uint64_t decisionLimit = budget.allowed(arithmetic, r.decisions);
        if (r.decisions > decisionLimit) break;
        if (p.typicalPrediction) {
            ++r.decisions;
            typical ^= unsigned(arithmetic.decide(r, states[typicalGenericContext[T]]));
            if (typical) {
                bitmap.copyRow(y, y - 1);
                continue;
            }
        }
        // As in decodeNominalRows, a row fits the budget whole or is not begun, and stops part way
        // once the decoder has run past the end of its data for too long.
        if (r.decisions + uint64_t(w) > decisionLimit) break;
        const uint64_t rowStart = r.decisions;
        if (!Skip) r.decisions += uint64_t(w);
        uint8_t* row = bitmap.row(y);
        const uint8_t* above = y >= 1 ? bitmap.row(y - 1) : nullptr;
        const uint8_t* above2 = L.above2Length && y >= 2 ? bitmap.row(y - 2) : nullptr;
        const JBIG2BitmapSegment* skip = p.skip;
        const uint8_t* skipRow = Skip && y < skip->height() ? skip->row(y) : nullptr;
        const uint8_t* atRow[4] = {};
        for (int i = 0; i < atCount; ++i) {
            const int64_t ay = int64_t(y) + p.atY[i];
            if (!fromRecent[i] && ay >= 0 && ay <= y) atRow[i] = bitmap.row(int(ay));
        }
        auto byteAt = [&](const uint8_t* source, int64_t index) -> uint32_t {
            return source && index >= 0 && index < rowBytes ? source[index] : 0u;
        };
        uint32_t context = leadingPixels(above, L.above1Lead) << L.above1Shift;
        if (L.above2Length) context |= leadingPixels(above2, L.above2Lead) << L.above2Shift;
        uint32_t recent = 0;
        // Whether the next eight pixels have context 0 throughout if they are white: the fixed pixels
        // so far and the last bits decoded are white, and so are the bytes above and the adaptive
        // pixels' bytes.
        auto whiteAhead = [&](int xb) {
            if ((above && (above[xb] | above[xb + 1])) || (L.above2Length && above2 && (above2[xb] | above2[xb + 1])))
                return false;
            if (Skip && skipRow && xb < skip->rowBytes() && skipRow[xb]) return false;
            for (int i = 0; i < atCount; ++i) {
                const int64_t index = int64_t(xb) + (p.atX[i] >> 3);
                if (byteAt(atRow[i], index) | byteAt(atRow[i], index + 1)) return false;
            }
            return true;
        };
        int check = budgetCheckBytes;
        for (int xb = 0; xb < rowBytes; ++xb) {
            if (xb >= check) {
                const uint64_t made = Skip ? r.decisions : rowStart + 8 * uint64_t(xb);
                if (budget.over(arithmetic, made)) {
                    r.decisions = made;
                    stopped = true;
                    break;
                }
                check = xb + budgetCheckBytes;
            }
            if (context == 0 && !(recent & 0xFF) && xb + 1 < rowBytes && !(states[0] & 1)) {
                // As in decodeNominalRows: eight sure white decisions of context 0 are subtractions.
                const uint32_t qe8 = 8u * arithmetic::transitions.entries[states[0]].qe;
                const uint32_t floor = std::max<uint32_t>(0x8000, (r.c >> 16) + 1);
                while (xb + 1 < rowBytes && r.a >= floor + qe8 && whiteAhead(xb)) {
                    r.a -= qe8;
                    if (Skip) r.decisions += 8;
                    recent <<= 8;
                    ++xb;
                }
            }
            const bool last = xb + 1 == rowBytes;
            uint64_t windows = 0;
            if (above)
                windows = uint64_t(((uint32_t(above[xb]) << 8) | (last ? 0u : above[xb + 1])) << lead1) << 32;
            if (L.above2Length && above2)
                windows |= ((uint32_t(above2[xb]) << 8) | (last ? 0u : above2[xb + 1])) << lead2;
            // Pixel x + atX of each adaptive row at bit 31, for the first pixel of this byte.
            uint32_t atWindow[4];
            for (int i = 0; i < atCount; ++i) {
                const int64_t index = int64_t(xb) + (p.atX[i] >> 3);
                atWindow[i] = ((byteAt(atRow[i], index) << 8) | byteAt(atRow[i], index + 1)) << (16 + (p.atX[i] & 7));
            }
            // The skip bitmap is made by the halftone region with clean padding bits.
            uint32_t skipped = Skip && skipRow && xb < skip->rowBytes() ? skipRow[xb] : 0u;
            const int pixels = last ? w - xb * 8 : 8;
            const uint32_t complete = 1u << pixels;
            uint32_t out = 1;
            do {
                uint32_t full = context;
                for (int i = 0; i < atCount; ++i) {
                    full |= (((atWindow[i] >> 31) | ((recent >> recentShift[i]) & recentMask[i])) & 1) << L.atShift[i];
                    atWindow[i] <<= 1;
                }
                uint32_t bit = 0;
                if (!Skip) {
                    bit = uint32_t(arithmetic.decide(r, states[full]));
                } else if (!(skipped & 0x80)) {
                    ++r.decisions;
                    bit = uint32_t(arithmetic.decide(r, states[full]));
                }
                skipped <<= 1;
                out = (out << 1) | bit;
                recent = (recent << 1) | bit;
                context = ((context << 1) & keep) | bit |
                          (uint32_t(windows >> (63 - L.above1Shift)) & (1u << L.above1Shift));
                if (L.above2Length) context |= uint32_t(windows >> (31 - L.above2Shift)) & (1u << L.above2Shift);
                windows <<= 1;
            } while (out < complete);
            row[xb] = uint8_t(out << (8 - pixels));
        }
    }
    arithmetic.save(r);
}

// Reference row ry as seen from the refined bitmap: output column x shows reference pixel x - dx, bytes
// wide; pixels outside the reference are 0 (its own padding bits are not trusted).
void shiftedReferenceRow(const JBIG2BitmapSegment& ref, int64_t ry, int64_t dx, uint8_t* out, int bytes) {
    const int rw = ref.width(), rb = ref.rowBytes();
    if (ry < 0 || ry >= ref.height() || dx >= int64_t(bytes) * 8 || -dx >= rw) {
        std::fill(out, out + bytes, uint8_t(0));
        return;
    }
    const uint8_t* src = ref.row(int(ry));
    const unsigned lastMask = (0xFF00u >> (((rw - 1) & 7) + 1)) & 0xFF;
    auto at = [&](int64_t i) -> unsigned {
        if (i < 0 || i >= rb) return 0;
        return i == rb - 1 ? src[i] & lastMask : src[i];
    };
    const int64_t first = -dx;  // reference bit shown in output column 0
    const int shift = int(first & 7);
    int64_t index = first >> 3;  // floor
    for (int j = 0; j < bytes; ++j, ++index) out[j] = uint8_t((((at(index) << 8) | at(index + 1)) << shift) >> 8);
}

// Context fields of the refinement templates (template 1, and template 0 with nominal adaptive pixels):
// every source row gives one contiguous field, its newest pixel lowest; lead is that pixel's column
// offset from the pixel being decoded.
struct RefinementField {
    int shift, lead;
};
struct RefinementLayout {
    int bits;
    RefinementField r0, r1, r2, above;
    int current;  // the bit of the pixel left of the one being decoded
};
constexpr RefinementLayout refinementLayout[2] = {{13, {6, 1}, {3, 1}, {0, 1}, {10, 1}, 9},
                                                  {10, {5, 0}, {2, 1}, {0, 1}, {7, 1}, 6}};

// Narrows [from, to) to the n with lo <= n * step <= hi (step 0 or more).
void narrowCells(int64_t lo, int64_t hi, int64_t step, int64_t& from, int64_t& to) {
    if (step == 0) {
        if (lo > 0 || hi < 0) to = from;
        return;
    }
    auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const int64_t first = std::clamp(-floorDiv(-lo, step), from, to);
    to = std::clamp(floorDiv(hi, step) + 1, first, to);
    from = first;
}

// Sets pixels [from, to) of a row.
void setPixels(uint8_t* row, int64_t from, int64_t to) {
    for (int64_t x = from; x < to;) {
        if (!(x & 7) && x + 8 <= to) {
            row[x >> 3] = 0xFF;
            x += 8;
        } else {
            row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            ++x;
        }
    }
}

}  // namespace

// Refinement rows for template T with the context moved one pixel a step. The three reference rows
// around each row are kept shifted into output columns; with typical prediction a separate 3 x 3
// window of them tells uniform pixels.
template <int T>
void JBIG2DecodeStream::decodeRefinementRows(JBIG2BitmapSegment& bitmap, const RefinementParameters& p) {
    constexpr RefinementLayout L = refinementLayout[T];
    constexpr int r0Shift = L.r0.shift, r1Shift = L.r1.shift, r2Shift = L.r2.shift, aboveShift = L.above.shift;
    constexpr int r0Lead = L.r0.lead, r1Lead = L.r1.lead, r2Lead = L.r2.lead, aboveLead = L.above.lead;
    constexpr int currentShift = L.current;
    constexpr uint32_t keep = ((1u << L.bits) - 1) & ~((1u << L.r0.shift) | (1u << L.r1.shift) | (1u << L.r2.shift) |
                                                        (1u << L.above.shift) | (1u << L.current));
    const JBIG2BitmapSegment& ref = *p.reference;
    const int w = bitmap.width(), h = bitmap.height(), rowBytes = bitmap.rowBytes();
    const int64_t rw = ref.width(), rh = ref.height();
    const int bufferBytes = rowBytes + 1;
    refinementRows.resize(size_t(bufferBytes) * 3);
    uint8_t* shifted[3] = {refinementRows.data(), refinementRows.data() + bufferBytes,
                           refinementRows.data() + 2 * bufferBytes};
    for (int i = 0; i < 3; ++i) shiftedReferenceRow(ref, -p.dy - 1 + i, p.dx, shifted[i], bufferBytes);
    auto refRow = [&](int64_t y) -> const uint8_t* { return y >= 0 && y < rh ? ref.row(int(y)) : nullptr; };
    uint8_t* states = refinementContexts.data();
    unsigned typical = 0;
    bool stopped = false;
    for (int y = 0; y < h && !stopped; ++y) {
        if (exhausted() || addPixelWork(uint64_t(w))) break;
        if (y > 0) {
            // Next row down: the rows move up one and the new bottom row is shifted in.
            uint8_t* top = shifted[0];
            shifted[0] = shifted[1];
            shifted[1] = shifted[2];
            shifted[2] = top;
            shiftedReferenceRow(ref, int64_t(y) - p.dy + 1, p.dx, top, bufferBytes);
        }
        ArithmeticDecoder::Registers r = arithmetic.load();
        if (p.typicalPrediction) {
            ++r.decisions;
            typical ^= unsigned(arithmetic.decide(r, states[typicalRefinementContext[T]]));
        }
        const int64_t ry = y - p.dy;
        const uint8_t* r0 = refRow(ry - 1);
        const uint8_t* r1 = refRow(ry);
        const uint8_t* r2 = refRow(ry + 1);
        uint8_t* row = bitmap.row(y);
        const uint8_t* above = y >= 1 ? bitmap.row(y - 1) : nullptr;
        // The context at column 0 from single pixels; after that only the entering pixels are read.
        const int64_t rx = -p.dx;
        uint32_t context;
        if (T == 0) {
            context = pixel(r2, rx + 1, rw) | (pixel(r2, rx, rw) << 1) | (pixel(r2, rx - 1, rw) << 2) |
                      (pixel(r1, rx + 1, rw) << 3) | (pixel(r1, rx, rw) << 4) | (pixel(r1, rx - 1, rw) << 5) |
                      (pixel(r0, rx + 1, rw) << 6) | (pixel(r0, rx, rw) << 7) | (pixel(r0, rx - 1, rw) << 8) |
                      (pixel(above, 1, w) << 10) | (pixel(above, 0, w) << 11);
        } else {
            context = pixel(r2, rx + 1, rw) | (pixel(r2, rx, rw) << 1) | (pixel(r1, rx + 1, rw) << 2) |
                      (pixel(r1, rx, rw) << 3) | (pixel(r1, rx - 1, rw) << 4) | (pixel(r0, rx, rw) << 5) |
                      (pixel(above, 1, w) << 7) | (pixel(above, 0, w) << 8);
        }
        // Typical prediction's 3 x 3 reference window: bits 6-8 row above, 3-5 same row, 0-2 row below.
        uint32_t window = 0;
        if (typical) {
            for (int i = 0; i < 3; ++i) {
                const uint8_t* rr = i == 0 ? r2 : i == 1 ? r1 : r0;
                window |= ((pixel(rr, rx + 1, rw)) | (pixel(rr, rx, rw) << 1) | (pixel(rr, rx - 1, rw) << 2)) << (3 * i);
            }
        }
        const uint8_t* s0 = shifted[0];
        const uint8_t* s1 = shifted[1];
        const uint8_t* s2 = shifted[2];
        // Two source rows to a register: one in the high half, one in the low half (the high half
        // takes bits in from the low one at its bottom, far from the bit read).
        auto decodeRow = [&]<bool Typical>() {
            int check = budgetCheckBytes;
            for (int xb = 0; xb < rowBytes; ++xb) {
                // A long row stops part way (the rest white) once the decoder has run past the end
                // of its data for too long.
                if (xb >= check) {
                    if (decisionBudget.over(arithmetic, r.decisions)) {
                        stopped = true;
                        return;
                    }
                    check = xb + budgetCheckBytes;
                }
                if (context == 0 && xb + 1 < rowBytes && (Typical ? window == 0 : !(states[0] & 1))) {
                    // White over white, as in decodeNominalRows: with typical prediction the pixels are
                    // predicted white; otherwise eight sure white decisions of context 0 are subtractions.
                    const uint32_t qe8 = 8u * arithmetic::transitions.entries[states[0]].qe;
                    const uint32_t floor = std::max<uint32_t>(0x8000, (r.c >> 16) + 1);
                    while (xb + 1 < rowBytes && (Typical || r.a >= floor + qe8) &&
                           !(s0[xb] | s0[xb + 1] | s1[xb] | s1[xb + 1] | s2[xb] | s2[xb + 1]) &&
                           !(above && (above[xb] | above[xb + 1]))) {
                        if (!Typical) {
                            r.a -= qe8;
                            r.decisions += 8;
                        }
                        ++xb;
                    }
                }
                const bool last = xb + 1 == rowBytes;
                auto pair = [&](const uint8_t* b, int lead) {
                    return ((uint32_t(b[xb]) << 8) | b[xb + 1]) << (17 + lead);
                };
                const uint32_t wa =
                    above ? ((uint32_t(above[xb]) << 8) | (last ? 0u : above[xb + 1])) << (17 + aboveLead) : 0;
                uint64_t rows01 = (uint64_t(pair(s0, r0Lead)) << 32) | pair(s1, r1Lead);
                uint64_t rows2a = (uint64_t(pair(s2, r2Lead)) << 32) | wa;
                // The typical window's entering pixels are at lead 1 on all three rows.
                uint64_t typical01 = 0;
                uint32_t typical2 = 0;
                if (Typical) {
                    typical01 = (uint64_t(pair(s0, 1)) << 32) | pair(s1, 1);
                    typical2 = pair(s2, 1);
                }
                // A marker bit above the pixels: the byte is complete once it reaches bit `pixels`.
                const int pixels = last ? w - xb * 8 : 8;
                const uint32_t complete = 1u << pixels;
                uint32_t out = 1;
                do {
                    uint32_t bit;
                    if (Typical && (window == 0 || window == 0x1FF)) {
                        bit = window & 1;
                    } else {
                        ++r.decisions;
                        bit = uint32_t(arithmetic.decide(r, states[context]));
                    }
                    out = (out << 1) | bit;
                    context = ((context << 1) & keep) | (bit << currentShift) |
                              (uint32_t(rows01 >> (63 - r0Shift)) & (1u << r0Shift)) |
                              (uint32_t(rows01 >> (31 - r1Shift)) & (1u << r1Shift)) |
                              (uint32_t(rows2a >> (63 - r2Shift)) & (1u << r2Shift)) |
                              (uint32_t(rows2a >> (31 - aboveShift)) & (1u << aboveShift));
                    rows01 <<= 1;
                    rows2a <<= 1;
                    if (Typical) {
                        window = ((window << 1) & 0x1B6) | (uint32_t(typical01 >> 57) & 0x40) |
                                 (uint32_t(typical01 >> 28) & 0x08) | (typical2 >> 31);
                        typical01 <<= 1;
                        typical2 <<= 1;
                    }
                } while (out < complete);
                row[xb] = uint8_t(out << (8 - pixels));
            }
        };
        if (typical) decodeRow.template operator()<true>();
        else decodeRow.template operator()<false>();
        arithmetic.save(r);
    }
}

std::unique_ptr<JBIG2BitmapSegment> JBIG2DecodeStream::decodeGeneric(JBIG2ByteReader& reader, int64_t width,
                                                                     int64_t height, const GenericParameters& p) {
    auto bitmap = JBIG2BitmapSegment::create(0, width, height);
    if (!bitmap) return nullptr;
    bitmap->clearAll();
    if (p.mmr) {
        mmr.setInput(&reader);
        jbig2DecodeMmrBitmap(mmr, *bitmap);
        if (p.mmrLength >= 0) {
            mmr.skipTo(uint32_t(std::min<int64_t>(p.mmrLength, UINT32_MAX)));
        } else {
            if (mmr.peek24() == endOfBlock) mmr.consume(24);
            else reportError(-1, "Missing EOFB in JBIG2 MMR bitmap data");
            mmr.reset();
        }
        return bitmap;
    }

    if (!p.skip && nominalAdaptivePixels(p.templateId & 3, p)) {
        switch (p.templateId & 3) {
        case 0: decodeNominalRows<0>(arithmetic, genericContexts, *bitmap, p.typicalPrediction, decisionBudget); break;
        case 1: decodeNominalRows<1>(arithmetic, genericContexts, *bitmap, p.typicalPrediction, decisionBudget); break;
        case 2: decodeNominalRows<2>(arithmetic, genericContexts, *bitmap, p.typicalPrediction, decisionBudget); break;
        default: decodeNominalRows<3>(arithmetic, genericContexts, *bitmap, p.typicalPrediction, decisionBudget); break;
        }
        return bitmap;
    }
    auto adaptive = [&]<int T>() {
        if (p.skip) decodeAdaptiveRows<T, true>(arithmetic, genericContexts, *bitmap, p, decisionBudget);
        else decodeAdaptiveRows<T, false>(arithmetic, genericContexts, *bitmap, p, decisionBudget);
    };
    switch (p.templateId & 3) {
    case 0: adaptive.template operator()<0>(); break;
    case 1: adaptive.template operator()<1>(); break;
    case 2: adaptive.template operator()<2>(); break;
    default: adaptive.template operator()<3>(); break;
    }
    return bitmap;
}

std::unique_ptr<JBIG2BitmapSegment> JBIG2DecodeStream::decodeRefinement(int64_t width, int64_t height,
                                                                        const RefinementParameters& p) {
    auto bitmap = JBIG2BitmapSegment::create(0, width, height);
    if (!bitmap) return nullptr;
    bitmap->clearAll();
    const int t = p.templateId & 1;
    if (t == 1) {
        decodeRefinementRows<1>(*bitmap, p);
        return bitmap;
    }
    if (p.atX[0] == -1 && p.atY[0] == -1 && p.atX[1] == -1 && p.atY[1] == -1) {
        decodeRefinementRows<0>(*bitmap, p);
        return bitmap;
    }
    const JBIG2BitmapSegment& ref = *p.reference;
    const int w = bitmap->width(), h = bitmap->height();
    const int64_t rw = ref.width(), rh = ref.height();
    auto refRow = [&](int64_t y) -> const uint8_t* { return y >= 0 && y < rh ? ref.row(int(y)) : nullptr; };
    unsigned typical = 0;
    bool stopped = false;
    for (int y = 0; y < h && !stopped; ++y) {
        if (exhausted() || addPixelWork(uint64_t(w))) break;
        if (p.typicalPrediction)
            typical ^= unsigned(arithmetic.decodeBit(typicalRefinementContext[t], refinementContexts));
        const int64_t ry = y - p.dy;
        const uint8_t* r0 = refRow(ry - 1);
        const uint8_t* r1 = refRow(ry);
        const uint8_t* r2 = refRow(ry + 1);
        const uint8_t* rAt = refRow(ry + p.atY[1]);
        uint8_t* row = bitmap->row(y);
        const uint8_t* above = y >= 1 ? bitmap->row(y - 1) : nullptr;
        const int64_t atY0 = int64_t(y) + p.atY[0];
        const uint8_t* gAt = atY0 >= 0 && atY0 < h ? bitmap->row(int(atY0)) : nullptr;
        for (int x = 0; x < w; ++x) {
            // As in decodeRefinementRows, a long row stops part way once the decoder has run past
            // the end of its data for too long.
            if ((x & (8 * budgetCheckBytes - 1)) == 8 * budgetCheckBytes - 1 && exhausted()) {
                stopped = true;
                break;
            }
            const int64_t rx = x - p.dx;
            if (typical) {
                unsigned first = pixel(r0, rx - 1, rw);
                bool uniform = true;
                for (const uint8_t* r : {r0, r1, r2}) {
                    if (pixel(r, rx - 1, rw) != first || pixel(r, rx, rw) != first || pixel(r, rx + 1, rw) != first) {
                        uniform = false;
                        break;
                    }
                }
                if (uniform) {
                    if (first) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
                    continue;
                }
            }
            uint32_t context;
            if (t == 0) {
                context = pixel(r2, rx + 1, rw) | (pixel(r2, rx, rw) << 1) | (pixel(r2, rx - 1, rw) << 2) |
                          (pixel(r1, rx + 1, rw) << 3) | (pixel(r1, rx, rw) << 4) | (pixel(r1, rx - 1, rw) << 5) |
                          (pixel(r0, rx + 1, rw) << 6) | (pixel(r0, rx, rw) << 7) |
                          (pixel(rAt, rx + p.atX[1], rw) << 8) | (pixel(row, x - 1, w) << 9) |
                          (pixel(above, x + 1, w) << 10) | (pixel(above, x, w) << 11) |
                          (pixel(gAt, int64_t(x) + p.atX[0], w) << 12);
            } else {
                context = pixel(r2, rx + 1, rw) | (pixel(r2, rx, rw) << 1) | (pixel(r1, rx + 1, rw) << 2) |
                          (pixel(r1, rx, rw) << 3) | (pixel(r1, rx - 1, rw) << 4) | (pixel(r0, rx, rw) << 5) |
                          (pixel(row, x - 1, w) << 6) | (pixel(above, x + 1, w) << 7) | (pixel(above, x, w) << 8) |
                          (pixel(above, x - 1, w) << 9);
            }
            if (arithmetic.decodeBit(context, refinementContexts)) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    return bitmap;
}

void JBIG2DecodeStream::readGenericRegion(JBIG2ByteReader& reader, uint32_t number, bool immediate) {
    RegionInfo info;
    uint32_t flags;
    if (!readRegionInfo(reader, &info) || !reader.readU8(&flags)) {
        reportError(-1, "Unexpected EOF in JBIG2 stream");
        return;
    }
    GenericParameters p;
    p.mmr = flags & 1;
    p.templateId = int((flags >> 1) & 3);
    p.typicalPrediction = (flags >> 3) & 1;
    if (!p.mmr) {
        int pairs = p.templateId == 0 ? 4 : 1;
        for (int i = 0; i < pairs; ++i) {
            if (!reader.readS8(&p.atX[i]) || !reader.readS8(&p.atY[i])) {
                reportError(-1, "Unexpected EOF in JBIG2 stream");
                return;
            }
        }
        resetGenericContexts(p.templateId, nullptr);
        startArithmetic(reader);
    }
    p.mmrLength = int64_t(reader.remaining());
    // Rows below a page of known height cannot show and never shape the rows above them.
    int64_t height = info.height;
    if (unknownLengthRows >= 0 && unknownLengthRows < height) height = unknownLengthRows;
    if (immediate && page && pageHeight != 0xFFFFFFFF) {
        if (int64_t(info.y) >= page->height()) return;
        height = std::min<int64_t>(height, page->height() - int64_t(info.y));
    }
    auto bitmap = decodeGeneric(reader, info.width, height, p);
    if (!bitmap) {
        reportError(-1, "Bad size of JBIG2 generic region");
        return;
    }
    if (immediate) {
        placeRegion(*bitmap, info);
    } else {
        bitmap->setNumber(number);
        store(std::move(bitmap));
    }
}

void JBIG2DecodeStream::readRefinementRegion(JBIG2ByteReader& reader, uint32_t number, bool immediate,
                                             const std::vector<uint32_t>& refs) {
    RegionInfo info;
    uint32_t flags;
    if (!readRegionInfo(reader, &info) || !reader.readU8(&flags)) {
        reportError(-1, "Unexpected EOF in JBIG2 stream");
        return;
    }
    RefinementParameters p;
    p.templateId = int(flags & 1);
    p.typicalPrediction = (flags >> 1) & 1;
    if (p.templateId == 0) {
        if (!reader.readS8(&p.atX[0]) || !reader.readS8(&p.atY[0]) || !reader.readS8(&p.atX[1]) ||
            !reader.readS8(&p.atY[1])) {
            reportError(-1, "Unexpected EOF in JBIG2 stream");
            return;
        }
    }
    if (!JBIG2BitmapSegment::sizeAllowed(info.width, info.height)) {
        reportError(-1, "Bad size of JBIG2 refinement region");
        return;
    }
    if ((refs.empty() || immediate) && page && pageHeight == 0xFFFFFFFF &&
        int64_t(info.y) + info.height > page->height()) {
        if (!page->expandHeight(int64_t(info.y) + info.height, pageDefaultPixel)) {
            reportError(-1, "Bad page size in JBIG2 stream");
            return;
        }
    }
    if (refs.size() > 1) {
        reportError(-1, "Bad reference in JBIG2 generic refinement segment");
        return;
    }
    std::unique_ptr<JBIG2BitmapSegment> pageSlice;
    if (refs.size() == 1) {
        JBIG2SegmentData* segment = findSegment(refs[0]);
        if (!segment || segment->kind() != JBIG2SegmentData::bitmapKind) return;
        p.reference = static_cast<JBIG2BitmapSegment*>(segment);
    } else {
        if (!page) return;
        pageSlice = page->slice(info.x, info.y, info.width, info.height);
        if (!pageSlice) return;
        p.reference = pageSlice.get();
    }
    resetRefinementContexts(p.templateId, nullptr);
    startArithmetic(reader);
    // As with generic regions, rows below a page of known height are never needed.
    int64_t height = info.height;
    if (immediate && pageHeight != 0xFFFFFFFF && page->height() > int64_t(info.y))
        height = std::min<int64_t>(height, page->height() - int64_t(info.y));
    auto bitmap = decodeRefinement(info.width, height, p);
    if (!bitmap) return;
    if (immediate) {
        placeRegion(*bitmap, info);
    } else {
        bitmap->setNumber(number);
        store(std::move(bitmap));
    }
    if (refs.size() == 1) removeSegment(refs[0]);
}

void JBIG2DecodeStream::readPatternDictionary(JBIG2ByteReader& reader, uint32_t number) {
    uint32_t flags, patternWidth, patternHeight, grayMax;
    if (!reader.readU8(&flags) || !reader.readU8(&patternWidth) || !reader.readU8(&patternHeight) ||
        !reader.readU32(&grayMax)) {
        reportError(-1, "Unexpected EOF in JBIG2 stream");
        return;
    }
    int64_t count = int64_t(grayMax) + 1;
    int64_t collectiveWidth = count * patternWidth;
    // Every pattern pixel comes from the data: more than it can hold is damage. Each pattern is also a
    // bitmap of its own, which costs about as much as a few dozen decoded pixels.
    constexpr uint64_t patternCost = 64;
    uint64_t pixels = uint64_t(collectiveWidth) * patternHeight + uint64_t(count) * patternCost;
    uint64_t limit = (uint64_t(reader.remaining()) + 8) << 18;
    if (patternWidth == 0 || patternHeight == 0 || pixels > limit ||
        !JBIG2BitmapSegment::sizeAllowed(collectiveWidth, patternHeight)) {
        reportError(-1, "Bad size of JBIG2 pattern dictionary");
        return;
    }
    GenericParameters p;
    p.mmr = flags & 1;
    p.templateId = int((flags >> 1) & 3);
    p.atX[0] = -int(patternWidth);
    p.atY[0] = 0;
    p.atX[1] = -3, p.atY[1] = -1;
    p.atX[2] = 2, p.atY[2] = -2;
    p.atX[3] = -2, p.atY[3] = -2;
    if (!p.mmr) {
        resetGenericContexts(p.templateId, nullptr);
        startArithmetic(reader);
    }
    p.mmrLength = int64_t(reader.remaining());
    auto collective = decodeGeneric(reader, collectiveWidth, patternHeight, p);
    if (!collective) return;
    auto dictionary = std::make_unique<JBIG2PatternDictionary>(number);
    dictionary->patterns.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        auto pattern = collective->slice(i * patternWidth, 0, patternWidth, patternHeight);
        if (!pattern) return;
        dictionary->patterns.push_back(std::move(pattern));
    }
    store(std::move(dictionary));
}

void JBIG2DecodeStream::readHalftoneRegion(JBIG2ByteReader& reader, uint32_t number, bool immediate,
                                           const std::vector<uint32_t>& refs) {
    RegionInfo info;
    uint32_t flags, gridWidth, gridHeight, stepX, stepY;
    int32_t gridX, gridY;
    if (!readRegionInfo(reader, &info) || !reader.readU8(&flags) || !reader.readU32(&gridWidth) ||
        !reader.readU32(&gridHeight) || !reader.readS32(&gridX) || !reader.readS32(&gridY) ||
        !reader.readU16(&stepX) || !reader.readU16(&stepY)) {
        reportError(-1, "Unexpected EOF in JBIG2 stream");
        return;
    }
    if (!JBIG2BitmapSegment::sizeAllowed(info.width, info.height)) {
        reportError(-1, "Bad size in JBIG2 halftone segment");
        return;
    }
    uint64_t cells = uint64_t(gridWidth) * gridHeight;
    if (gridWidth == 0 || gridHeight == 0 || cells >= 0x7FFFFFFFu ||
        !JBIG2BitmapSegment::sizeAllowed(gridWidth, gridHeight)) {
        reportError(-1, "Bad grid size in JBIG2 halftone segment");
        return;
    }
    if (refs.size() != 1) {
        reportError(-1, "Bad reference in JBIG2 halftone segment");
        return;
    }
    JBIG2SegmentData* segment = findSegment(refs[0]);
    if (!segment || segment->kind() != JBIG2SegmentData::patternDictionaryKind) {
        reportError(-1, "Bad reference in JBIG2 halftone segment");
        return;
    }
    const auto& patterns = static_cast<JBIG2PatternDictionary*>(segment)->patterns;
    if (patterns.empty()) return;
    int bits = 0;
    while ((uint64_t(1) << bits) < patterns.size()) ++bits;
    const int64_t patternWidth = patterns[0]->width(), patternHeight = patterns[0]->height();
    auto cellX = [&](int64_t m, int64_t n) { return (int64_t(gridX) + m * stepY + n * stepX) >> 8; };
    auto cellY = [&](int64_t m, int64_t n) { return (int64_t(gridY) + m * stepX - n * stepY) >> 8; };
    // The cells n of grid row m that meet the region, [from, to): the others draw nothing (and are
    // skipped cells when skipping is on). A cell meets it when 1 - patternWidth <= x < width, that is
    // 256 (1 - patternWidth) <= gridX + m stepY + n stepX < 256 width, and likewise for y.
    auto cellsInside = [&](int64_t m, int64_t* from, int64_t* to) {
        *from = 0, *to = gridWidth;
        const int64_t ax = int64_t(gridX) + m * stepY, ay = int64_t(gridY) + m * stepX;
        narrowCells(256 * (1 - patternWidth) - ax, 256 * int64_t(info.width) - 1 - ax, stepX, *from, *to);
        narrowCells(ay - 256 * int64_t(info.height) + 1, ay - 256 * (1 - patternHeight), stepY, *from, *to);
    };
    uint64_t inside = 0;
    for (int64_t m = 0; m < gridHeight; ++m) {
        int64_t from, to;
        cellsInside(m, &from, &to);
        inside += uint64_t(to - from);
    }
    // Every cell costs its gray value, and one that meets the region a pattern: the patterns of a real
    // halftone tile its region.
    uint64_t drawing = cells * uint64_t(patternWidth * patternHeight);
    uint64_t area = uint64_t(info.width) * info.height;
    if (drawing > 16 * area + (uint64_t(1) << 26)) {
        reportError(-1, "Bad grid size in JBIG2 halftone segment");
        return;
    }
    // An arithmetic plane takes a decision for every cell it does not skip, of which a byte holds at
    // most 2^18 (see setBudget): planes of more cells than the data can hold are damage.
    const uint64_t codedCells = (flags >> 3) & 1 ? inside : cells;
    if (!(flags & 1) && codedCells * uint64_t(bits) > (uint64_t(reader.remaining()) + 8) << 18) {
        reportError(-1, "Bad grid size in JBIG2 halftone segment");
        return;
    }

    GenericParameters p;
    p.mmr = flags & 1;
    p.templateId = int((flags >> 1) & 3);
    bool skipEnabled = (flags >> 3) & 1;
    int op = int((flags >> 4) & 7);
    int defaultPixel = int((flags >> 7) & 1);
    if (!p.mmr) {
        resetGenericContexts(p.templateId, nullptr);
        startArithmetic(reader);
    }
    auto region = JBIG2BitmapSegment::create(number, info.width, info.height);
    if (!region) return;
    region->fill(defaultPixel);

    std::unique_ptr<JBIG2BitmapSegment> skip;
    if (skipEnabled) {
        skip = JBIG2BitmapSegment::create(0, gridWidth, gridHeight);
        if (!skip) return;
        skip->clearAll();
        for (int64_t m = 0; m < gridHeight; ++m) {
            int64_t from, to;
            cellsInside(m, &from, &to);
            uint8_t* row = skip->row(int(m));
            setPixels(row, 0, from);
            setPixels(row, to, gridWidth);
        }
    }

    // The gray values of the cells that meet the region, row by row.
    std::vector<uint32_t> gray(size_t(inside), 0);
    p.skip = skip.get();
    p.atX[0] = p.templateId <= 1 ? 3 : 2;
    p.atY[0] = -1;
    p.atX[1] = -3, p.atY[1] = -1;
    p.atX[2] = 2, p.atY[2] = -2;
    p.atX[3] = -2, p.atY[3] = -2;
    p.mmrLength = -1;
    for (int plane = bits - 1; plane >= 0; --plane) {
        auto bitmap = decodeGeneric(reader, gridWidth, gridHeight, p);
        if (!bitmap) return;
        size_t i = 0;
        for (int64_t m = 0; m < gridHeight; ++m) {
            int64_t from, to;
            cellsInside(m, &from, &to);
            for (int64_t n = from; n < to; ++n, ++i)
                gray[i] = (gray[i] << 1) | (uint32_t(bitmap->getPixel(n, m)) ^ (gray[i] & 1));
        }
    }
    size_t i = 0;
    for (int64_t m = 0; m < gridHeight; ++m) {
        int64_t from, to;
        cellsInside(m, &from, &to);
        for (int64_t n = from; n < to; ++n, ++i) {
            // A gray value past the dictionary (its size not a power of two) draws the last pattern.
            size_t index = std::min<size_t>(gray[i], patterns.size() - 1);
            region->combine(*patterns[index], cellX(m, n), cellY(m, n), op);
        }
    }
    if (immediate) {
        placeRegion(*region, info);
    } else {
        store(std::move(region));
    }
}
