/*
 * Parses a JPEG 2000 code stream and decodes it tile by tile into coefficient or sample buffers.
 * decode() drives it: readMainHeader fills the image geometry and the default and per-component
 * parameters, then readTilePart runs once per tile-part, copying those defaults into a tile at its
 * first part and gathering its packet bytes. After that walk, each tile that was seen gets its
 * geometry from setUpTile, and decodeTile takes it through packets, code-blocks, inverse wavelet
 * and colour transform. The readers share one cursor (data, position, length) and the flag ok, so
 * they depend on being called in stream order.
 */
#include "engine/stream/JPXCodestream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/ErrorReport.h"

namespace jpx {

namespace {

// Rounds towards minus infinity where C++ division truncates towards zero; b must be positive.
// floorDiv(-5, 4) takes the second branch, -((5 + 3) / 4) = -2. Negative arguments do arise:
// ceilDiv negates its operand, and setUpTile shifts subband edges by half a step.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Uses ceil(a/b) = -floor(-a/b): ceilDiv(5, 4) is -floorDiv(-5, 4) = 2, and ceilDiv(-5, 4) is -1.
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// These are the second bytes of the markers; the leading 0xFF is matched separately by the code
// that walks the stream.
enum : int {
    markerSOC = 0x4F, markerSOT = 0x90, markerSOD = 0x93, markerEOC = 0xD9, markerSIZ = 0x51,
    markerCOD = 0x52, markerCOC = 0x53, markerTLM = 0x55, markerPLM = 0x57, markerPLT = 0x58,
    markerQCD = 0x5C, markerQCC = 0x5D, markerRGN = 0x5E, markerPOC = 0x5F, markerPPM = 0x60,
    markerPPT = 0x61, markerCRG = 0x63, markerCOM = 0x64,
};

}  // namespace

// Lays all levels out in one node array, leaves first, halving each side with rounding up until a
// single root is left. A 5 x 3 tree has levels 5x3, 3x2, 2x1 and 1x1, so the offsets are 0, 15, 21
// and 23 and there are 24 nodes. Calling it again discards the earlier state.
void TagTree::init(int w, int h) {
    width = w;
    height = h;
    levelOffset.clear();
    levelWidth.clear();
    levelHeight.clear();
    size_t total = 0;
    int lw = w, lh = h;
    for (;;) {
        levelOffset.push_back(int(total));
        levelWidth.push_back(lw);
        levelHeight.push_back(lh);
        total += size_t(lw) * size_t(lh);
        if (lw <= 1 && lh <= 1) break;
        lw = (lw + 1) / 2;
        lh = (lh + 1) / 2;
    }
    nodes.assign(total, Node());
}

// Reads the image and tile geometry and sizes every per-component and per-tile table, so the other
// segment readers can index them. It must succeed before any of them runs.
bool Codestream::readSiz(size_t end) {
    u16();  // Rsiz
    xsiz = u32();
    ysiz = u32();
    xosiz = u32();
    yosiz = u32();
    xtsiz = u32();
    ytsiz = u32();
    xtosiz = u32();
    ytosiz = u32();
    int csiz = u16();
    if (!ok) return false;
    // Both areas are half-open, so equal edges mean no samples at all.
    if (xsiz <= xosiz || ysiz <= yosiz) {
        reportError(here(), "JPX image area is empty");
        return false;
    }
    // The tile grid may start before the image, but its first tile has to reach into it; otherwise
    // tile 0 would be empty. The sums are widened to 64 bits because two 32-bit values can
    // overflow.
    if (xtsiz == 0 || ytsiz == 0 || xtosiz > xosiz || ytosiz > yosiz || int64_t(xtosiz) + xtsiz <= xosiz ||
        int64_t(ytosiz) + ytsiz <= yosiz) {
        reportError(here(), "Bad JPX tile grid");
        return false;
    }
    // A partly covered last tile still counts: an image 1000 wide with 256-wide tiles from 0 has 4
    // columns.
    int64_t columns = ceilDiv(int64_t(xsiz) - xtosiz, xtsiz);
    int64_t rows = ceilDiv(int64_t(ysiz) - ytosiz, ytsiz);
    if (columns <= 0 || rows <= 0 || columns * rows > maxTiles) {
        reportError(here(), "Bad JPX tile count");
        return false;
    }
    tileColumns = int(columns);
    tileRows = int(rows);
    // Each component takes three bytes, so checking the segment once here covers all reads in the
    // loop below.
    if (csiz < 1 || csiz > maxComponents || bytesLeft(end) < size_t(csiz) * 3) {
        reportError(here(), "Bad JPX component count %d", csiz);
        return false;
    }
    components.assign(size_t(csiz), ComponentInfo());
    totalSamples = 0;
    for (auto& c : components) {
        // The top bit is the sign and the rest is the depth minus one: 0x07 is unsigned 8-bit,
        // 0x87 signed 8-bit.
        int ssiz = u8();
        c.isSigned = (ssiz & 0x80) != 0;
        c.precision = (ssiz & 0x7F) + 1;
        c.dx = u8();
        c.dy = u8();
        if (c.dx == 0 || c.dy == 0 || c.precision > 30) {
            reportError(here(), "Bad JPX component parameters");
            return false;
        }
        // The width is counted on the component's own grid by rounding both edges up: an area from
        // 1 to 101 with dx = 2 gives 51 - 1 = 50 samples.
        int64_t w = ceilDiv(xsiz, c.dx) - ceilDiv(xosiz, c.dx);
        int64_t h = ceilDiv(ysiz, c.dy) - ceilDiv(yosiz, c.dy);
        // The sides are tested before they are multiplied, and the running total covers all
        // components, so many components of moderate size are limited as well as one large one.
        if (w > maxSamples || h > maxSamples || (totalSamples += w * h) > maxSamples) {
            reportError(here(), "JPX image too large");
            return false;
        }
    }
    tiles.assign(size_t(tileColumns) * size_t(tileRows), Tile());
    componentCoding.assign(components.size(), CodingStyle());
    componentCodingSet.assign(components.size(), false);
    componentQuant.assign(components.size(), Quantisation());
    componentQuantSet.assign(components.size(), false);
    // Set only once all tables exist; readMainHeader uses it to refuse other segments before SIZ
    // and a second SIZ after it.
    sizSeen = true;
    return ok;
}

// Parses into a local and stores it only at the end, so *target is unchanged when the segment is
// rejected.
bool Codestream::readCod(size_t end, CodingStyle* target) {
    CodingStyle c;
    c.style = u8();
    c.progression = u8();
    c.layers = u16();
    c.transformFlag = u8();
    if (!ok || c.progression > 4 || c.layers < 1 || c.transformFlag > 1) {
        reportError(here(), "Bad JPX COD segment");
        return false;
    }
    c.levels = u8();
    int w = u8(), h = u8();
    c.cbStyle = u8();
    c.transform = u8();
    // The limit on levels protects the precinct arrays, indexed by resolution below. The exponents
    // are stored minus 2, so w + h <= 8 caps a code-block at 2^12 = 4096 samples; w = h = 4 means
    // 64 x 64.
    if (!ok || c.levels > maxLevels || w > 8 || h > 8 || w + h > 8 || c.transform > 1) {
        reportError(here(), "Bad JPX coding parameters");
        return false;
    }
    c.cbWidthExp = w + 2;
    c.cbHeightExp = h + 2;
    if (c.style & 1) {
        if (bytesLeft(end) < size_t(c.levels) + 1) {
            reportError(here(), "JPX precinct sizes cut short");
            return false;
        }
        // One byte per resolution, lowest first, width in the low nibble and height in the high
        // one: 0x88 is a 256 x 256 precinct.
        for (int r = 0; r <= c.levels; ++r) {
            int b = u8();
            c.precinctWidthExp[r] = uint8_t(b & 0x0F);
            c.precinctHeightExp[r] = uint8_t(b >> 4);
            // Above the lowest resolution a precinct is split between subbands of half its size,
            // and setUpTile subtracts 1 from these exponents, so zero would give a negative shift.
            if (r > 0 && (c.precinctWidthExp[r] == 0 || c.precinctHeightExp[r] == 0)) {
                reportError(here(), "Bad JPX precinct size");
                return false;
            }
        }
    }
    *target = c;
    return ok;
}

// Overrides the coding style of one component in place, so the entry must already hold the COD
// values: progression, layers and the component transform flag are not in this segment and stay as
// they are. A failure can leave the entry half changed, and callers then give up on the header.
bool Codestream::readCoc(size_t end, std::vector<CodingStyle>& perComponent, size_t* component) {
    // The component index takes one byte when there are fewer than 257 components and two
    // otherwise. The callers that peek at the index use the same test.
    size_t index = components.size() < 257 ? size_t(u8()) : size_t(u16());
    if (!ok || index >= components.size()) {
        reportError(here(), "Bad JPX COC component");
        return false;
    }
    if (component) *component = index;
    CodingStyle& c = perComponent[index];
    int scoc = u8();
    // Only the precinct bit comes from this segment; the other style bits apply to the whole tile
    // and are kept.
    c.style = (c.style & ~1) | (scoc & 1);
    c.levels = u8();
    int w = u8(), h = u8();
    c.cbStyle = u8();
    c.transform = u8();
    if (!ok || c.levels > maxLevels || w > 8 || h > 8 || w + h > 8 || c.transform > 1) {
        reportError(here(), "Bad JPX coding parameters");
        return false;
    }
    c.cbWidthExp = w + 2;
    c.cbHeightExp = h + 2;
    // The entry may carry precinct sizes from a COD segment. Resetting them to 15 keeps those from
    // leaking into a component whose own segment defines none.
    for (int r = 0; r <= maxLevels; ++r) c.precinctWidthExp[r] = c.precinctHeightExp[r] = 15;
    if (c.style & 1) {
        if (bytesLeft(end) < size_t(c.levels) + 1) {
            reportError(here(), "JPX precinct sizes cut short");
            return false;
        }
        for (int r = 0; r <= c.levels; ++r) {
            int b = u8();
            c.precinctWidthExp[r] = uint8_t(b & 0x0F);
            c.precinctHeightExp[r] = uint8_t(b >> 4);
            if (r > 0 && (c.precinctWidthExp[r] == 0 || c.precinctHeightExp[r] == 0)) {
                reportError(here(), "Bad JPX precinct size");
                return false;
            }
        }
    }
    return ok;
}

// Reads the quantisation style and its raw step values, which setUpTile later splits into exponent
// and mantissa. The old steps are cleared first, so *q does not survive a failure.
bool Codestream::readQcd(size_t end, Quantisation* q) {
    q->style = u8();
    q->steps.clear();
    // The low five bits select the layout of the steps; the top three are the guard bits that
    // setUpTile uses.
    int kind = q->style & 0x1F;
    size_t left = bytesLeft(end);
    if (kind == 0) {
        for (size_t i = 0; i < left; ++i) q->steps.push_back(uint16_t(u8()));
    } else if (kind == 1 || kind == 2) {
        // Kind 1 holds a single step from which all subbands are derived; kind 2 has two bytes per
        // subband, so 32 bytes give 16 steps, enough for 5 levels (1 + 3 * 5).
        size_t count = kind == 1 ? 1 : left / 2;
        if (count == 0 || left < count * 2) {
            reportError(here(), "JPX quantisation steps cut short");
            return false;
        }
        for (size_t i = 0; i < count; ++i) q->steps.push_back(uint16_t(u16()));
    } else {
        reportError(here(), "Bad JPX quantisation style %d", kind);
        return false;
    }
    if (q->steps.empty()) {
        reportError(here(), "JPX quantisation without steps");
        return false;
    }
    return ok;
}

bool Codestream::readQcc(size_t end, std::vector<Quantisation>& perComponent, size_t* component) {
    size_t index = components.size() < 257 ? size_t(u8()) : size_t(u16());
    if (!ok || index >= components.size()) {
        reportError(here(), "Bad JPX QCC component");
        return false;
    }
    if (component) *component = index;
    return readQcd(end, &perComponent[index]);
}

// Walks the marker segments up to the first SOT and leaves position on that marker's 0xFF, so that
// decode() meets it like any later tile-part. SIZ, COD and QCD must all have been seen by then.
bool Codestream::readMainHeader() {
    if (u8() != 0xFF || u8() != markerSOC) {
        reportError(here(), "JPX code stream does not start with SOC");
        return false;
    }
    for (;;) {
        // Markers start at a 0xFF; anything before it is skipped.
        while (position < length && data[position] != 0xFF) ++position;
        while (position < length && data[position] == 0xFF) ++position;
        if (position >= length) {
            reportError(here(), "JPX code stream ends in its main header");
            return false;
        }
        int marker = data[position++];
        if (marker == markerSOT) {
            if (!sizSeen || !codSeen || !qcdSeen) {
                reportError(here(), "JPX tile before SIZ, COD and QCD");
                return false;
            }
            position -= 2;
            return true;
        }
        // These markers stand alone, without a length field, so there is no segment to step over.
        if ((marker >= 0x30 && marker <= 0x3F) || marker == 0x00) continue;
        if (marker == markerEOC || marker == markerSOD || marker == markerSOC) {
            reportError(here(), "Unexpected JPX marker %d in the main header", marker);
            return false;
        }
        int segmentLength = u16();
        if (!ok || segmentLength < 2 || position + size_t(segmentLength) - 2 > length) {
            reportError(here(), "JPX marker segment cut short");
            return false;
        }
        // The length counts its own two bytes but not the marker, and those two have just been
        // read, hence the - 2.
        size_t end = position + size_t(segmentLength) - 2;
        bool good = true;
        // Only a comment may come before SIZ, because the other segments need the component count.
        if (!sizSeen && marker != markerSIZ && marker != markerCOM) {
            reportError(here(), "JPX marker %d before SIZ", marker);
            return false;
        }
        switch (marker) {
            case markerSIZ:
                good = !sizSeen && readSiz(end);
                break;
            case markerCOD:
                good = sizSeen && readCod(end, &defaultCoding);
                // Components with their own COC keep it, so a later COD does not undo an earlier
                // component setting. QCD and QCC below work the same way.
                if (good) {
                    for (size_t c = 0; c < components.size(); ++c)
                        if (!componentCodingSet[c]) componentCoding[c] = defaultCoding;
                }
                codSeen = true;
                break;
            case markerCOC:
                if (!codSeen || !sizSeen) {
                    reportError(here(), "JPX COC before COD");
                    good = false;
                    break;
                }
                {
                    size_t index = 0;
                    good = readCoc(end, componentCoding, &index);
                    if (good) componentCodingSet[index] = true;
                }
                break;
            case markerQCD:
                good = sizSeen && readQcd(end, &defaultQuant);
                if (good)
                    for (size_t c = 0; c < components.size(); ++c)
                        if (!componentQuantSet[c]) componentQuant[c] = defaultQuant;
                qcdSeen = true;
                break;
            case markerQCC:
                if (!qcdSeen || !sizSeen) {
                    reportError(here(), "JPX QCC before QCD");
                    good = false;
                    break;
                }
                {
                    size_t index = 0;
                    good = readQcc(end, componentQuant, &index);
                    if (good) componentQuantSet[index] = true;
                }
                break;
            case markerTLM:
            case markerPLM:
            case markerCRG:
            case markerCOM:
                break;
            case markerRGN:
            case markerPOC:
            case markerPPM:
                // The flag is shared with readTilePart, so a stream with many such markers prints
                // one line, not one per tile.
                if (!noted) std::fprintf(stderr, "JPX: marker 0x%02X is not supported; ignored\n", marker);
                noted = true;
                break;
            default:
                // An unknown marker is reported but does not fail the header; its length is enough
                // to skip it.
                reportError(here(), "Unknown JPX marker %d", marker);
                break;
        }
        if (!good) return false;
        // Continues from the declared end, whatever the reader consumed, so spare bytes in a
        // segment are not taken for markers.
        position = end;
    }
}

// Derives all geometry of a tile from its index and coding parameters: component areas,
// resolutions, precinct grids, and subbands with their step sizes. It creates no precincts or
// code-blocks; openPrecinct does that on demand. Fails when the quantisation segment has too few
// steps.
bool Codestream::setUpTile(Tile& tile) {
    // Tiles are numbered row by row: with 4 columns, tile 5 is p = 1, q = 1. The bounds below are
    // then clipped to the image area.
    int p = tile.index % tileColumns, q = tile.index / tileColumns;
    tile.x0 = std::max<int64_t>(int64_t(xtosiz) + int64_t(p) * xtsiz, xosiz);
    tile.y0 = std::max<int64_t>(int64_t(ytosiz) + int64_t(q) * ytsiz, yosiz);
    tile.x1 = std::min<int64_t>(int64_t(xtosiz) + int64_t(p + 1) * xtsiz, xsiz);
    tile.y1 = std::min<int64_t>(int64_t(ytosiz) + int64_t(q + 1) * ytsiz, ysiz);
    for (size_t c = 0; c < components.size(); ++c) {
        TileComponent& tc = tile.components[c];
        const ComponentInfo& info = components[c];
        tc.x0 = ceilDiv(tile.x0, info.dx);
        tc.y0 = ceilDiv(tile.y0, info.dy);
        tc.x1 = ceilDiv(tile.x1, info.dx);
        tc.y1 = ceilDiv(tile.y1, info.dy);
        const CodingStyle& cs = tc.coding;
        int levels = cs.levels;
        int guard = tc.quant.style >> 5;
        int qstyle = tc.quant.style & 0x1F;
        tc.resolutions.assign(size_t(levels) + 1, Resolution());
        for (int r = 0; r <= levels; ++r) {
            Resolution& res = tc.resolutions[size_t(r)];
            // Each resolution below the top halves the size, rounding up: a component 101 wide
            // with 2 levels gives 26, 51 and 101.
            int64_t scale = int64_t(1) << (levels - r);
            res.x0 = ceilDiv(tc.x0, scale);
            res.y0 = ceilDiv(tc.y0, scale);
            res.x1 = ceilDiv(tc.x1, scale);
            res.y1 = ceilDiv(tc.y1, scale);
            res.precinctWidthExp = cs.precinctWidthExp[r];
            res.precinctHeightExp = cs.precinctHeightExp[r];
            int64_t pw = int64_t(1) << res.precinctWidthExp, ph = int64_t(1) << res.precinctHeightExp;
            // Precincts lie on a grid anchored at 0, not at the resolution's edge: x from 100 to
            // 300 with 256-wide precincts touches 2 columns. An empty resolution must yield 0, as
            // the rounding alone could give 1.
            int64_t countX = res.x1 > res.x0 ? ceilDiv(res.x1, pw) - floorDiv(res.x0, pw) : 0;
            int64_t countY = res.y1 > res.y0 ? ceilDiv(res.y1, ph) - floorDiv(res.y0, ph) : 0;
            res.precinctCountX = countX;
            res.precinctCountY = countY;
            res.bandCount = r == 0 ? 1 : 3;
            // A code-block may not cross a precinct. Above r = 0 the precinct covers half its size
            // in each subband, so precinct exponent 5 limits a 64-wide code-block to 2^4 = 16.
            int cbw = std::min<int>(cs.cbWidthExp, r == 0 ? res.precinctWidthExp : res.precinctWidthExp - 1);
            int cbh = std::min<int>(cs.cbHeightExp, r == 0 ? res.precinctHeightExp : res.precinctHeightExp - 1);
            for (int b = 0; b < res.bandCount; ++b) {
                Subband& band = res.bands[b];
                band.kind = r == 0 ? 0 : b + 1;
                // The lowest resolution's single band shares its decomposition level with the
                // three bands of r = 1. With 5 levels, r = 0 and r = 1 are both level 5, and r = 5
                // is level 1.
                int level = r == 0 ? levels : levels - r + 1;
                int xob = (band.kind == 1 || band.kind == 3) ? 1 : 0;
                int yob = (band.kind == 2 || band.kind == 3) ? 1 : 0;
                int64_t s = int64_t(1) << level;
                int64_t half = level > 0 ? (int64_t(1) << (level - 1)) : 0;
                // High-pass bands hold the odd positions, hence the shift by half a step. For a
                // component from 0 to 101 at level 1, the low half has 51 columns and the high
                // half ceil((101 - 1) / 2) = 50, together exactly 101.
                band.x0 = ceilDiv(tc.x0 - half * xob, s);
                band.y0 = ceilDiv(tc.y0 - half * yob, s);
                band.x1 = ceilDiv(tc.x1 - half * xob, s);
                band.y1 = ceilDiv(tc.y1 - half * yob, s);
                band.cbWidthExp = cbw;
                band.cbHeightExp = cbh;
                // Quantisation: the step of this subband.
                size_t stepIndex = r == 0 ? 0 : size_t(3 * r - 2 + b);
                if (qstyle == 1) stepIndex = 0;
                if (stepIndex >= tc.quant.steps.size()) {
                    reportError(here(), "JPX quantisation step %d missing", int(stepIndex));
                    return false;
                }
                int step = tc.quant.steps[stepIndex];
                int gain = band.kind == 0 ? 0 : (band.kind == 3 ? 2 : 1);
                int exponent, mantissa = 0;
                if (qstyle == 0) {
                    // Without quantisation a step is one byte with the exponent in its top five
                    // bits and no mantissa.
                    exponent = step >> 3;
                } else {
                    // Derived steps lose one exponent per decomposition level below the LL band's.
                    exponent = (step >> 11) - (qstyle == 1 ? levels - level : 0);
                    mantissa = step & 0x7FF;
                }
                // Guard bits 2 and exponent 9 give 10 magnitude bit-planes; the clamp keeps the
                // count within 0 to 31.
                band.magnitudeBits = std::min(guard + exponent - 1, 31);
                if (band.magnitudeBits < 0) band.magnitudeBits = 0;
                // The nominal range grows by one bit for each high-pass direction. With 8-bit
                // samples the diagonal band has rb = 10, so exponent 9 and mantissa 1024 give a
                // step of 1.5 * 2 = 3.
                int rb = info.precision + gain;
                band.stepSize = float(std::ldexp(1.0 + mantissa / 2048.0, rb - exponent));
            }
        }
    }
    return true;
}

// Returns precinct number index of resolution r, building its code-blocks and tag trees on first
// use, so precincts that are never asked for cost nothing. The index runs row by row and must lie
// within the precinct grid; with an empty grid the modulo below would divide by zero.
Precinct& openPrecinct(TileComponent& tc, int r, int64_t index) {
    Resolution& res = tc.resolutions[size_t(r)];
    auto found = res.precincts.find(index);
    if (found != res.precincts.end()) return found->second;
    Precinct& precinct = res.precincts[index];
    const int64_t pw = int64_t(1) << res.precinctWidthExp, ph = int64_t(1) << res.precinctHeightExp;
    // Turns the index into a position on the grid anchored at 0: with res.x0 = 300 and pw = 256,
    // index 0 is column 1, covering 256 to 512 in the resolution and 128 to 256 in its high-pass
    // bands.
    const int64_t px = floorDiv(res.x0, pw) + index % res.precinctCountX;
    const int64_t py = floorDiv(res.y0, ph) + index / res.precinctCountX;
    // Precinct size in subband coordinates.
    const int64_t bpw = r == 0 ? pw : pw >> 1, bph = r == 0 ? ph : ph >> 1;
    for (int b = 0; b < res.bandCount; ++b) {
        Subband& band = res.bands[b];
        PrecinctBand& pb = precinct.bands[b];
        const int64_t cw = int64_t(1) << band.cbWidthExp, ch = int64_t(1) << band.cbHeightExp;
        const int64_t x0 = std::max(band.x0, px * bpw), x1 = std::min(band.x1, (px + 1) * bpw);
        const int64_t y0 = std::max(band.y0, py * bph), y1 = std::min(band.y1, (py + 1) * bph);
        // A precinct can miss a small subband altogether; its entry then keeps no blocks and
        // uninitialised trees.
        if (x1 <= x0 || y1 <= y0) continue;
        pb.cbx0 = floorDiv(x0, cw);
        pb.cby0 = floorDiv(y0, ch);
        // Blocks at the edges are partial but still count: x from 100 to 200 with 64-wide blocks
        // starts at block 1 and has 3, namely 100-128, 128-192 and 192-200.
        pb.cbCountX = int(ceilDiv(x1, cw) - pb.cbx0);
        pb.cbCountY = int(ceilDiv(y1, ch) - pb.cby0);
        pb.inclusion.init(pb.cbCountX, pb.cbCountY);
        pb.zeroPlanes.init(pb.cbCountX, pb.cbCountY);
        pb.blocks.reserve(size_t(pb.cbCountX) * size_t(pb.cbCountY));
        for (int j = 0; j < pb.cbCountY; ++j) {
            for (int i = 0; i < pb.cbCountX; ++i) {
                CodeBlock block;
                block.x0 = std::max(x0, (pb.cbx0 + i) * cw);
                block.x1 = std::min(x1, (pb.cbx0 + i + 1) * cw);
                block.y0 = std::max(y0, (pb.cby0 + j) * ch);
                block.y1 = std::min(y1, (pb.cby0 + j + 1) * ch);
                // The blocks live in the subband and the precinct keeps indices, not pointers,
                // because band.blocks may reallocate when further precincts are opened.
                pb.blocks.push_back(int(band.blocks.size()));
                band.blocks.push_back(std::move(block));
            }
        }
    }
    return precinct;
}

// Reads one tile-part from its SOT fields to its last byte. The first part of a tile takes a copy
// of the main header's parameters, which its own header may override. On success position is at
// the end of the part.
bool Codestream::readTilePart(size_t sotStart, size_t segmentEnd) {
    int isot = u16();
    uint32_t psot = u32();
    u8();  // TPsot
    u8();  // TNsot
    if (!ok || size_t(isot) >= tiles.size()) {
        reportError(here(), "Bad JPX tile index %d", isot);
        return false;
    }
    position = segmentEnd;
    // Psot counts from the SOT marker itself. Zero means the part runs to the end of the data; a
    // closing EOC is then left out, so that decode() still finds it.
    size_t partEnd = psot == 0 ? length : sotStart + size_t(psot);
    if (psot == 0 && length >= 2 && data[length - 2] == 0xFF && data[length - 1] == markerEOC) partEnd = length - 2;
    // A truncated file is reported, but the bytes that are there are kept and decoded.
    if (partEnd > length) {
        reportError(here(), "JPX tile-part cut short");
        partEnd = length;
    }
    // A length that ends inside the SOT segment, below 12 bytes, is refused; it would move the
    // cursor backwards.
    if (partEnd < position) {
        reportError(here(), "Bad JPX tile-part length");
        return false;
    }
    Tile& tile = tiles[size_t(isot)];
    bool first = !tile.seen;
    if (first) {
        tile.seen = true;
        tile.index = isot;
        tile.coding = defaultCoding;
        tile.components.assign(components.size(), TileComponent());
        for (size_t c = 0; c < components.size(); ++c) {
            tile.components[c].coding = componentCoding[c];
            tile.components[c].quant = componentQuant[c];
        }
    }
    // These start empty for the tile header, so a tile's COD replaces even a main-header COC. The
    // resulting precedence is tile COC, tile COD, main COC, main COD, and likewise for
    // quantisation.
    std::vector<bool> cocSet(components.size(), false), qccSet(components.size(), false);
    // Tile-part header.
    for (;;) {
        if (position + 2 > partEnd || data[position] != 0xFF) {
            reportError(here(), "JPX tile-part header without SOD");
            return false;
        }
        int marker = data[position + 1];
        position += 2;
        // SOD has no length field; the packet data starts right after it.
        if (marker == markerSOD) break;
        int segmentLength = u16();
        if (!ok || segmentLength < 2 || position + size_t(segmentLength) - 2 > partEnd) {
            reportError(here(), "JPX marker segment cut short");
            return false;
        }
        size_t end = position + size_t(segmentLength) - 2;
        // Parameters are taken only from the first part's header; in later parts the segments are
        // stepped over.
        if (first) {
            switch (marker) {
                case markerCOD: {
                    CodingStyle c;
                    if (!readCod(end, &c)) return false;
                    tile.coding = c;
                    for (size_t i = 0; i < components.size(); ++i)
                        if (!cocSet[i]) tile.components[i].coding = c;
                    break;
                }
                case markerCOC: {
                    // readCoc edits an entry in place, so it works on copies and the tile's
                    // component changes only once the segment has been accepted.
                    std::vector<CodingStyle> styles(components.size());
                    for (size_t i = 0; i < components.size(); ++i) styles[i] = tile.components[i].coding;
                    // Peeks at the index without moving the cursor; readCoc reads the same bytes
                    // again and checks the range before the value is used.
                    size_t index = components.size() < 257 ? data[position] : (size_t(data[position]) << 8) | data[position + 1];
                    if (!readCoc(end, styles)) return false;
                    tile.components[index].coding = styles[index];
                    cocSet[index] = true;
                    break;
                }
                case markerQCD: {
                    Quantisation q;
                    if (!readQcd(end, &q)) return false;
                    for (size_t i = 0; i < components.size(); ++i)
                        if (!qccSet[i]) tile.components[i].quant = q;
                    break;
                }
                case markerQCC: {
                    std::vector<Quantisation> qs(components.size());
                    size_t index = components.size() < 257 ? data[position] : (size_t(data[position]) << 8) | data[position + 1];
                    if (!readQcc(end, qs)) return false;
                    tile.components[index].quant = qs[index];
                    qccSet[index] = true;
                    break;
                }
                case markerPLT:
                case markerCOM:
                    break;
                case markerRGN:
                case markerPOC:
                case markerPPT:
                    if (!noted) std::fprintf(stderr, "JPX: marker 0x%02X is not supported; ignored\n", marker);
                    noted = true;
                    break;
                default:
                    reportError(here(), "Unknown JPX marker %d", marker);
                    break;
            }
        }
        position = end;
    }
    tile.addPart(data + position, partEnd - position);
    position = partEnd;
    return true;
}

// Collects all tile-parts first and decodes afterwards, since parts of different tiles may be
// interleaved. Damage during the walk ends it but keeps the tiles gathered so far; an error while
// setting up or decoding a tile fails the whole call. The header flags such as sizSeen are not
// cleared here, and with sizSeen set a new SIZ is refused.
bool Codestream::decode(const uint8_t* bytes, size_t size, int64_t basePosition) {
    data = bytes;
    length = size;
    base = basePosition;
    position = 0;
    ok = true;
    if (!readMainHeader()) return false;
    for (;;) {
        if (position + 2 > length) {
            reportError(here(), "JPX code stream ends without EOC");
            break;
        }
        if (data[position] != 0xFF) {
            reportError(here(), "Expected a JPX marker");
            break;
        }
        int marker = data[position + 1];
        if (marker == markerEOC) break;
        if (marker != markerSOT) {
            reportError(here(), "Unexpected JPX marker %d after a tile-part", marker);
            break;
        }
        size_t sotStart = position;
        position += 2;
        int segmentLength = u16();
        // The SOT length is fixed: 2 for itself, 2 for the tile index, 4 for Psot and 1 each for
        // the two part numbers make 10, leaving 8 bytes to read.
        if (!ok || segmentLength != 10 || position + 8 > length) {
            reportError(here(), "Bad JPX SOT segment");
            break;
        }
        if (!readTilePart(sotStart, position + 8)) {
            // A tile-part that cannot be read ends the code stream; what came before still decodes.
            break;
        }
    }
    for (auto& tile : tiles) {
        // A tile without tile-parts costs nothing: its samples are the middle of their range.
        if (!tile.seen) continue;
        if (!setUpTile(tile)) return false;
        if (!decodeTile(tile)) return false;
        // The compressed bytes are no longer needed. Assigning a new vector frees the memory,
        // which clear() would keep, so it does not pile up over many tiles.
        tile.firstPart = nullptr;
        tile.packetLength = 0;
        tile.gathered = std::vector<uint8_t>();
    }
    return true;
}

namespace {

// The coefficient buffers of a tile component, at its first code-block with data.
void allocateCoefficients(TileComponent& tc) {
    // Transform 0 works in floats, the other in 32-bit integers. The buffer must start at zero, as
    // code-blocks without data never write to it.
    const size_t area = size_t(tc.width()) * size_t(tc.height());
    if (tc.coding.transform == 0)
        tc.real = ZeroedBuffer<float>(area);
    else
        tc.samples = ZeroedBuffer<int32_t>(area);
}

bool hasCoefficients(const TileComponent& tc) { return !tc.samples.empty() || !tc.real.empty(); }

}  // namespace

bool Codestream::decodeTile(Tile& tile) {
    readPackets(tile);
    for (size_t c = 0; c < tile.components.size(); ++c) {
        TileComponent& tc = tile.components[c];
        // Components whose coefficients are all zero skip the inverse transform, which would only
        // give zeros again.
        if (decodeCodeBlocks(tc)) inverseTransform(tc);
        // Block and precinct data is dropped after each component, so it does not add to the
        // buffers of the components still to come.
        for (auto& res : tc.resolutions) {
            res.precincts.clear();
            for (auto& band : res.bands) band.blocks.clear();
        }
    }
    // Components without data keep no buffer (their samples are the middle of the range), unless the
    // component transform mixes them with one that has data.
    if (tile.coding.transformFlag == 1 && tile.components.size() >= 3) {
        // Afterwards either all three components have a buffer or none has, unless their area is
        // empty; finishTile relies on this when it tests only the first.
        bool any = false;
        for (size_t c = 0; c < 3; ++c) any = any || hasCoefficients(tile.components[c]);
        for (size_t c = 0; c < 3 && any; ++c)
            if (!hasCoefficients(tile.components[c])) allocateCoefficients(tile.components[c]);
    }
    return finishTile(tile);
}

// Decodes every code-block that has passes into its place in the component buffer, and returns
// whether any buffer was made; when false, decodeTile skips the inverse transform.
bool Codestream::decodeCodeBlocks(TileComponent& tc) {
    bool any = false;
    BlockDecoder scratch;
    const bool irreversible = tc.coding.transform == 0;
    // Every resolution uses the full component width as its stride, since they all share one
    // buffer.
    const size_t stride = size_t(tc.width());
    for (size_t r = 0; r < tc.resolutions.size(); ++r) {
        Resolution& res = tc.resolutions[r];
        // Offsets of the subbands in the interleaved-by-halves buffer.
        int64_t lowWidth = r == 0 ? 0 : tc.resolutions[r - 1].x1 - tc.resolutions[r - 1].x0;
        int64_t lowHeight = r == 0 ? 0 : tc.resolutions[r - 1].y1 - tc.resolutions[r - 1].y0;
        for (int b = 0; b < res.bandCount; ++b) {
            Subband& band = res.bands[b];
            int64_t offX = (band.kind == 1 || band.kind == 3) ? lowWidth : 0;
            int64_t offY = (band.kind == 2 || band.kind == 3) ? lowHeight : 0;
            for (auto& block : band.blocks) {
                if (block.passes == 0) continue;
                // The buffers are made for the first coefficient that is not zero: passes that leave
                // every coefficient zero cost no buffer and no transform.
                auto output = [&] {
                    if (!any) allocateCoefficients(tc);
                    any = true;
                    // The position inside the band is relative to band.x0 and band.y0, because
                    // block coordinates are absolute in the subband.
                    const size_t at =
                        size_t(offY + block.y0 - band.y0) * stride + size_t(offX + block.x0 - band.x0);
                    BlockOutput out;
                    out.stride = stride;
                    out.step = band.stepSize;
                    if (irreversible)
                        out.reals = tc.real.data() + at;
                    else
                        out.integers = tc.samples.data() + at;
                    return out;
                };
                decodeCodeBlock(block, band.kind, band.magnitudeBits, tc.coding.cbStyle, output, scratch);
            }
        }
    }
    return any;
}

void Codestream::inverseTransform(TileComponent& tc) {
    if (tc.width() <= 0 || tc.height() <= 0) return;
    if (tc.coding.transform == 1)
        inverse53(tc);
    else
        inverse97(tc);
}

// Undoes the component transform when the tile uses one, and marks the tile as decoded only if
// that worked.
bool Codestream::finishTile(Tile& tile) {
    size_t count = tile.components.size();
    if (tile.coding.transformFlag == 1) {
        // The colour functions walk the three buffers with one common count, so the components
        // must match in both width and height.
        if (count < 3 || tile.components[0].width() != tile.components[1].width() ||
            tile.components[0].width() != tile.components[2].width() ||
            tile.components[0].height() != tile.components[1].height() ||
            tile.components[0].height() != tile.components[2].height()) {
            reportError(here(), "JPX component transform needs three equal components");
            return false;
        }
        const size_t n = size_t(tile.components[0].width()) * size_t(tile.components[0].height());
        TileComponent& c0 = tile.components[0];
        TileComponent& c1 = tile.components[1];
        TileComponent& c2 = tile.components[2];
        if (!hasCoefficients(c0)) {
            // No data in any of the three: zeros stay zeros.
        } else if (c0.samples.size() == n && c1.samples.size() == n && c2.samples.size() == n) {
            reversibleColour(c0.samples.data(), c1.samples.data(), c2.samples.data(), n);
        } else if (c0.real.size() == n && c1.real.size() == n && c2.real.size() == n) {
            irreversibleColour(c0.real.data(), c1.real.data(), c2.real.data(), n);
        } else {
            reportError(here(), "JPX component transform over mixed transforms");
            return false;
        }
    }
    tile.decoded = true;
    return true;
}

}  // namespace jpx
