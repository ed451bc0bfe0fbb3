/*
 * Reduces an image to a small palette in two separate steps. ColourQuantizer::palette gathers the
 * pixels into weighted colours, and medianCut splits these into boxes whose means become the
 * palette. imagingDecreaseBpp then maps the pixels to a given palette, or to black and white by
 * brightness when there is none. True-colour pixels are stored as blue, green, red, while palette
 * entries and weighted colours run red, green, blue, so the index swaps between them matter. Where
 * true-colour pixels are counted or matched to a palette, runEnd lets a run of one colour be
 * handled once.
 */
#include "converter/ColourQuantizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kCellBits = 5;
constexpr int kCells = 1 << (3 * kCellBits);

// End of the run of pixels equal to the one at p (3 bytes each), four pixels at a time.
inline const uint8_t* runEnd(const uint8_t* p, const uint8_t* end) {
    // The pixel at p belongs to the run without a test, so p must be before end, and the range
    // must hold whole pixels.
    const uint8_t* q = p + 3;
    // Short runs (the edges of text) end before a block compare pays off.
    for (int k = 0; k < 4; ++k, q += 3)
        if (q >= end || q[0] != p[0] || q[1] != p[1] || q[2] != p[2])
            return q;
    // Four pixels are 12 bytes, the shortest whole number of pixels that splits into an 8-byte and
    // a 4-byte word. The words go through memcpy because pixel addresses need not be aligned.
    uint8_t pattern[12];
    for (int k = 0; k < 12; ++k)
        pattern[k] = p[k % 3];
    uint64_t head;
    uint32_t tail;
    std::memcpy(&head, pattern, 8);
    std::memcpy(&tail, pattern + 8, 4);
    while (end - q >= 12) {
        uint64_t h;
        uint32_t t;
        std::memcpy(&h, q, 8);
        std::memcpy(&t, q + 8, 4);
        if (h != head || t != tail)
            break;
        q += 12;
    }
    // Finishes the run pixel by pixel: either fewer than four pixels are left, or the block that
    // differed may still begin with pixels of the run.
    while (q < end && q[0] == p[0] && q[1] == p[1] && q[2] == p[2])
        q += 3;
    return q;
}

// Blue takes the top 5 bits, green the middle and red the low ones; CellCandidates::build unpacks
// them in the same order. Blue 255, green 0, red 8 gives 31 << 10 | 0 | 1 = 31745.
inline uint32_t cellOf(const uint8_t* bgr) {
    return uint32_t(bgr[0] >> 3) << 10 | uint32_t(bgr[1] >> 3) << 5 | uint32_t(bgr[2] >> 3);
}

// One distinct colour of the histogram with its weight.
struct WeightedColour {
    double c[3];  // r, g, b
    double weight;
};

// A half-open range of the colour vector. The boxes divide the vector between them without
// overlap, and none is empty.
struct Box {
    size_t begin, end;
    double error;  // weighted squared error around the mean
    int axis;      // widest axis by variance
};

// Gets the squared error in one pass as the weighted sum of squares minus the squared sum over the
// weight. Values 0 and 4 with weights 1 and 3 give 48 - 12 * 12 / 4 = 12, the same as measuring
// from their mean of 3.
void measure(const std::vector<WeightedColour>& colours, Box& box) {
    double w = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
        const WeightedColour& e = colours[i];
        w += e.weight;
        for (int k = 0; k < 3; ++k) {
            s[k] += e.weight * e.c[k];
            q[k] += e.weight * e.c[k] * e.c[k];
        }
    }
    box.error = 0;
    box.axis = 0;
    double widest = -1;
    for (int k = 0; k < 3; ++k) {
        double v = w > 0 ? q[k] - s[k] * s[k] / w : 0;
        box.error += v;
        if (v > widest) {
            widest = v;
            box.axis = k;
        }
    }
    // Rounding leaves a tiny error on a box of one colour; such a box cannot be split.
    if (box.end - box.begin < 2)
        box.error = 0;
}

// Divides by the total weight, so the box must hold at least one colour; colours with a count of
// zero are not put into the vector.
ImagingColor meanOf(const std::vector<WeightedColour>& colours, const Box& box) {
    double w = 0, s[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
        w += colours[i].weight;
        for (int k = 0; k < 3; ++k)
            s[k] += colours[i].weight * colours[i].c[k];
    }
    auto channel = [&](int k) { return uint8_t(std::clamp(std::lround(s[k] / w), 0L, 255L)); };
    return {channel(0), channel(1), channel(2)};
}

// Reorders colours as it works. Sorting touches just the range of the box being split, so the
// indices held by the other boxes stay correct.
std::vector<ImagingColor> medianCut(std::vector<WeightedColour>& colours, int maxColours) {
    std::vector<Box> boxes;
    if (!colours.empty()) {
        Box all{0, colours.size(), 0, 0};
        measure(colours, all);
        boxes.push_back(all);
    }
    while (int(boxes.size()) < maxColours) {
        auto it = std::max_element(boxes.begin(), boxes.end(),
                                   [](const Box& a, const Box& b) { return a.error < b.error; });
        // No box is left to split when the image is empty or each box is down to one colour. The
        // rest of the palette then keeps its default entries.
        if (it == boxes.end() || it->error <= 0)
            break;
        Box box = *it;
        int axis = box.axis;
        std::sort(colours.begin() + ptrdiff_t(box.begin), colours.begin() + ptrdiff_t(box.end),
                  [axis](const WeightedColour& a, const WeightedColour& b) { return a.c[axis] < b.c[axis]; });
        double total = 0;
        for (size_t i = box.begin; i < box.end; ++i)
            total += colours[i].weight;
        double run = 0;
        size_t split = box.begin + 1;
        // Stops one short of the end so that the upper box keeps a colour even when the last one
        // outweighs the rest. Weights 1, 1, 10 never reach half of 12 inside the loop, and the
        // split falls before the third.
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            run += colours[i].weight;
            split = i + 1;
            if (run >= total / 2)
                break;
        }
        Box low{box.begin, split, 0, 0}, high{split, box.end, 0, 0};
        measure(colours, low);
        measure(colours, high);
        *it = low;
        // Appending may move the vector's storage and invalidate the iterator, so the lower box
        // has to be stored through it first.
        boxes.push_back(high);
    }
    std::vector<ImagingColor> palette(size_t(maxColours), ImagingColor{});
    for (size_t i = 0; i < boxes.size(); ++i)
        palette[i] = meanOf(colours, boxes[i]);
    return palette;
}

// The strict comparison gives a tie to the lower index. The largest squared distance, 3 * 255 *
// 255 = 195075, fits easily in an int.
uint8_t nearest(const std::vector<ImagingColor>& palette, int r, int g, int b) {
    int best = 0, bestDistance = INT32_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        int dr = palette[i].r - r, dg = palette[i].g - g, db = palette[i].b - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
            if (d == 0)
                break;
        }
    }
    return uint8_t(best);
}

// Per histogram cell, the palette entries that can be nearest to some colour of the cell: those whose
// distance to the cell's box is no more than the smallest farthest distance of any entry from the box.
class CellCandidates {
public:
    // Holds a reference to the palette, which must outlive this object and stay unchanged, since
    // lists already built depend on it. A start of -1 marks a cell without a list.
    explicit CellCandidates(const std::vector<ImagingColor>& palette) : palette_(palette), start_(kCells, -1) {}

    // The cell must be the one that contains the colour. Candidates are listed in ascending order
    // and include the tied ones, so the answer is the same as that of a search through the whole
    // palette.
    uint8_t nearest(int r, int g, int b, uint32_t cell) {
        // This reference stays valid across build, which grows list_ but leaves start_ alone.
        int32_t& at = start_[cell];
        if (at < 0)
            at = build(cell);
        int best = 0, bestDistance = INT32_MAX;
        for (int32_t i = at + 1, n = at + 1 + list_[size_t(at)]; i < n; ++i) {
            const ImagingColor& e = palette_[list_[size_t(i)]];
            int dr = e.r - r, dg = e.g - g, db = e.b - b;
            int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = list_[size_t(i)];
            }
        }
        return uint8_t(best);
    }

private:
    int32_t build(uint32_t cell) {
        // A cell covers 8 values per channel, from lo to lo + 7. For the range 8 to 15, an entry
        // at 20 is 5 away at the nearest and 12 at the farthest.
        const int lo[3] = {int(cell & 31) << 3, int((cell >> 5) & 31) << 3, int(cell >> 10) << 3};  // r, g, b
        auto boxDistance = [&](const ImagingColor& e, bool farthest) {
            const int v[3] = {e.r, e.g, e.b};
            int sum = 0;
            for (int k = 0; k < 3; ++k) {
                int a = lo[k], z = lo[k] + 7, d;
                if (farthest)
                    d = std::max(std::abs(v[k] - a), std::abs(v[k] - z));
                else
                    d = v[k] < a ? a - v[k] : v[k] > z ? v[k] - z : 0;
                sum += d * d;
            }
            return sum;
        };
        // One entry lies within this distance of every colour in the cell, so an entry whose
        // nearest point is farther away cannot win for any of them.
        int bound = INT32_MAX;
        for (const ImagingColor& e : palette_)
            bound = std::min(bound, boxDistance(e, true));
        int32_t at = int32_t(list_.size());
        // Reserves the place of the count, which is then raised by index because push_back can
        // move the storage. A count of 256 is possible, so bytes would be too small for this list.
        list_.push_back(0);
        for (size_t i = 0; i < palette_.size(); ++i)
            if (boxDistance(palette_[i], false) <= bound) {
                list_.push_back(uint16_t(i));
                ++list_[size_t(at)];
            }
        return at;
    }

    const std::vector<ImagingColor>& palette_;
    std::vector<int32_t> start_;
    std::vector<uint16_t> list_;  // per built cell: the count, then the entries
};

}  // namespace

// The upper limit of 256 lets a palette index fit in one byte and bounds how full the exact colour
// table can get.
ColourQuantizer::ColourQuantizer(int maxColours, int colourBits)
    : maxColours_(std::clamp(maxColours, 2, 256)), colourBits_(std::clamp(colourBits, 1, 8)) {}

std::vector<ImagingColor> ColourQuantizer::palette(const ImagingImage& image) const {
    std::vector<WeightedColour> colours;
    if (image.indexed()) {
        // Sized for any byte value, so an index past the end of the palette is still counted,
        // under the default colour.
        std::vector<uint64_t> count(256, 0);
        for (int y = 0; y < image.height(); ++y) {
            const uint8_t* p = image.row(y);
            for (int x = 0; x < image.width(); ++x)
                ++count[p[x]];
        }
        for (size_t i = 0; i < 256; ++i)
            if (count[i]) {
                ImagingColor c = i < image.palette.size() ? image.palette[i] : ImagingColor{};
                colours.push_back({{double(c.r), double(c.g), double(c.b)}, double(count[i])});
            }
    } else {
        // Cells keep the exact sums of their pixels; runs of one colour (most of a page) are counted
        // once per run. Beside them, the distinct colours are counted exactly while there are no more
        // than the palette holds, and grey levels while every pixel is grey, so that a page of few
        // colours or a grey page (black text with smoothed edges) keeps its colours exactly.
        const int shift = 8 - std::min(colourBits_, kCellBits);
        // Fewer colour bits merge neighbouring cells: 3 bits give a shift of 5 and a mask of 0xE0,
        // so 200 falls in with 192. The sums below use the unmasked values, which keeps the cell
        // means exact.
        const uint8_t mask = uint8_t(0xFF << shift) & 0xF8;
        std::vector<uint32_t> count(kCells, 0);
        std::vector<uint64_t> sums(size_t(kCells) * 3, 0);
        constexpr uint32_t kExactSlots = 1024;  // at least twice the largest palette
        // An open-addressed table. UINT32_MAX can mark a free slot because a packed colour uses
        // just 24 bits.
        std::vector<uint32_t> exactColour(kExactSlots, UINT32_MAX);
        std::vector<uint64_t> exactCount(kExactSlots, 0);
        int exactColours = 0;
        bool exact = true, allGrey = true;
        std::vector<uint64_t> greyCount(256, 0);
        auto addToCell = [&](uint32_t colour, uint64_t n) {
            const uint8_t b = uint8_t(colour), g = uint8_t(colour >> 8), r = uint8_t(colour >> 16);
            const uint8_t q[3] = {uint8_t(b & mask), uint8_t(g & mask), uint8_t(r & mask)};
            const uint32_t cell = cellOf(q);
            count[cell] += uint32_t(n);
            uint64_t* s = &sums[size_t(cell) * 3];
            s[0] += uint64_t(r) * n;
            s[1] += uint64_t(g) * n;
            s[2] += uint64_t(b) * n;
        };
        // While the colours are few they are only counted exactly; the cells get them all at once when
        // there turn out to be too many.
        auto add = [&](const uint8_t* p, uint32_t n) {
            // Grey levels are counted even after the exact table has been given up, since that is
            // when they are needed. One coloured pixel ends this for the rest of the image.
            if (allGrey) {
                if (p[0] == p[1] && p[1] == p[2])
                    greyCount[p[0]] += n;
                else
                    allGrey = false;
            }
            const uint32_t colour = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            if (!exact) {
                addToCell(colour, n);
                return;
            }
            // The top 10 bits of the product choose one of the 1024 slots. At most 257 slots get
            // filled, so the probing that follows always meets the colour or a free slot.
            uint32_t slot = (colour * 2654435761u) >> 22;
            while (exactColour[slot] != colour && exactColour[slot] != UINT32_MAX)
                slot = (slot + 1) & (kExactSlots - 1);
            if (exactColour[slot] == UINT32_MAX) {
                exactColour[slot] = colour;
                if (++exactColours > maxColours_) {
                    exact = false;
                    // The colour that broke the limit is already in its slot, so its count has to
                    // go in before the move to the cells. The return then keeps it from being
                    // added twice.
                    exactCount[slot] += n;
                    for (uint32_t i = 0; i < kExactSlots; ++i)
                        if (exactColour[i] != UINT32_MAX)
                            addToCell(exactColour[i], exactCount[i]);
                    return;
                }
            }
            exactCount[slot] += n;
        };
        for (int y = 0; y < image.height(); ++y) {
            const uint8_t* p = image.row(y);
            const uint8_t* end = p + size_t(image.width()) * 3;
            while (p < end) {
                const uint8_t* q = runEnd(p, end);
                add(p, uint32_t((q - p) / 3));
                p = q;
            }
        }
        // The most faithful gathering that held to the end is used. Exact colours come first:
        // there are no more of them than palette entries, so medianCut can give each its own box.
        if (exact) {
            for (uint32_t slot = 0; slot < kExactSlots; ++slot)
                if (exactColour[slot] != UINT32_MAX) {
                    uint32_t c = exactColour[slot];
                    colours.push_back({{double(c >> 16), double((c >> 8) & 255), double(c & 255)},
                                       double(exactCount[slot])});
                }
        } else if (allGrey) {
            for (int level = 0; level < 256; ++level)
                if (greyCount[size_t(level)])
                    colours.push_back({{double(level), double(level), double(level)}, double(greyCount[size_t(level)])});
        } else {
            for (size_t cell = 0; cell < size_t(kCells); ++cell)
                if (count[cell]) {
                    // Uses the mean of the pixels rather than the centre of the cell, so a cell
                    // holding a single colour gives back that colour.
                    double n = count[cell];
                    const uint64_t* s = &sums[cell * 3];
                    colours.push_back({{s[0] / n, s[1] / n, s[2] / n}, n});
                }
        }
    }
    return medianCut(colours, maxColours_);
}

// Pixels are stored as one palette index per byte, and the resolution is carried over from the
// source. A palette that is too long is cut to 2^bits entries and a short one is filled up, so the
// pixels are matched against the adjusted copy in out.
ImagingImage imagingDecreaseBpp(const ImagingImage& src, int bits, const std::vector<ImagingColor>* palette) {
    ImagingImage out = ImagingImage::create(src.width(), src.height(), bits);
    out.xDpi = src.xDpi;
    out.yDpi = src.yDpi;
    const size_t entries = size_t(1) << bits;
    if (palette && !palette->empty()) {
        out.palette = *palette;
        out.palette.resize(entries);
    } else {
        // Without a palette: black and white (and, past 1 bit, black for the rest).
        out.palette.assign(entries, ImagingColor{});
        out.palette[1] = {255, 255, 255};
    }
    const bool threshold = !palette || palette->empty();
    auto indexOf = [&](int r, int g, int b) -> uint8_t {
        return threshold ? uint8_t(imagingLuma(r, g, b) >= 128) : nearest(out.palette, r, g, b);
    };

    if (src.indexed()) {
        // Each of the 256 possible indices is matched once, and the pixels then need a table
        // lookup. Indices past the source palette are treated as the default colour.
        uint8_t lut[256];
        for (size_t i = 0; i < 256; ++i) {
            ImagingColor c = i < src.palette.size() ? src.palette[i] : ImagingColor{};
            lut[i] = indexOf(c.r, c.g, c.b);
        }
        for (int y = 0; y < src.height(); ++y) {
            const uint8_t* s = src.row(y);
            uint8_t* d = out.row(y);
            for (int x = 0; x < src.width(); ++x)
                d[x] = lut[s[x]];
        }
        return out;
    }
    // Without a palette the brightness test decides directly, so no search or cache is needed. A
    // pixel is stored as blue, green, red, hence the reversed indices.
    if (threshold) {
        for (int y = 0; y < src.height(); ++y) {
            const uint8_t* s = src.row(y);
            uint8_t* d = out.row(y);
            for (int x = 0; x < src.width(); ++x, s += 3)
                d[x] = uint8_t(imagingLuma(s[2], s[1], s[0]) >= 128);
        }
        return out;
    }
    // Exact colours are cached; a colour met for the first time is searched among the palette entries
    // that can be nearest to anything in its histogram cell (found once per cell).
    CellCandidates candidates(out.palette);
    constexpr int kCacheBits = 16;
    // A direct-mapped cache: a colour that hashes to an occupied slot replaces the old one, which
    // costs another search later but cannot give a wrong index, because the full colour is
    // compared.
    std::vector<uint32_t> cacheColour(size_t(1) << kCacheBits, UINT32_MAX);
    std::vector<uint8_t> cacheIndex(size_t(1) << kCacheBits, 0);
    for (int y = 0; y < src.height(); ++y) {
        const uint8_t* s = src.row(y);
        const uint8_t* end = s + size_t(src.width()) * 3;
        uint8_t* d = out.row(y);
        while (s < end) {
            const uint8_t* q = runEnd(s, end);
            const uint32_t colour = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16;
            const uint32_t slot = (colour * 2654435761u) >> (32 - kCacheBits);
            if (cacheColour[slot] != colour) {
                cacheColour[slot] = colour;
                cacheIndex[slot] = candidates.nearest(s[2], s[1], s[0], cellOf(s));
            }
            const size_t n = size_t(q - s) / 3;
            const uint8_t index = cacheIndex[slot];
            if (n < 16) {
                for (size_t i = 0; i < n; ++i)
                    d[i] = index;
            } else {
                std::memset(d, index, n);
            }
            // The output moves one byte per pixel while the source moves three.
            d += n;
            s = q;
        }
    }
    return out;
}
