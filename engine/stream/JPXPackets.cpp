// Tier-2: packet headers and bodies in every progression order (tag trees, pass counts, lengths).
#include <algorithm>
#include <array>
#include <functional>
#include <queue>

#include "engine/core/ErrorReport.h"
#include "engine/stream/JPXCodestream.h"

namespace jpx {

namespace {

// Serves header bits, highest first, from the same cursor that the packet bodies are later copied
// from. Reading past the end yields zeros and sets exhausted, which nothing clears again, so a
// caller can decode several values and test it once afterwards.
struct BitReader {
    const uint8_t* data;
    size_t length;
    size_t position = 0;
    uint32_t byte = 0;
    // Unread bits left in byte, used from the top down. At zero, bit() loads another byte, so
    // setting it to zero drops the rest of the current one.
    int bits = 0;
    bool lastWasFF = false;
    bool exhausted = false;

    int bit() {
        if (bits == 0) {
            if (position >= length) {
                exhausted = true;
                return 0;
            }
            // After 0xFF only seven bits of the next byte carry data.
            bits = lastWasFF ? 7 : 8;
            byte = data[position++];
            lastWasFF = byte == 0xFF;
        }
        --bits;
        return int((byte >> bits) & 1);
    }
    // The first bit read ends up highest. More than 32 bits would push the early ones out of v, so
    // packet() refuses such lengths before it calls this.
    uint32_t read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | uint32_t(bit());
        return v;
    }
    // Ends a packet header on a byte boundary, past a stuffed byte after 0xFF.
    void align() {
        bits = 0;
        if (lastWasFF) {
            if (position < length) ++position;
            lastWasFF = false;
        }
    }
};

// Decodes the value at leaf (x, y) as far as threshold: -1 when it is below the threshold, else the
// level of the highest node whose value reached it. Every leaf below that node is then as far without
// reading a bit, so the caller can pass them by.
int decodeTag(TagTree& tree, int x, int y, int threshold, BitReader& in) {
    // Node indices from the leaf at path[0] up to the root. Halving both coordinates climbs one
    // level: leaf (5, 2) has parent (2, 1), then (1, 0).
    int path[40];
    int depth = 0;
    for (size_t level = 0; level < tree.levelOffset.size() && depth < 40; ++level) {
        path[depth++] = tree.levelOffset[level] + y * tree.levelWidth[level] + x;
        x >>= 1;
        y >>= 1;
    }
    int low = 0;
    // Goes from the root down, because a node is never less than its parent: low carries the
    // parent's value and the child starts from it. Nodes keep their state between calls, so asking
    // again with a higher threshold reads only the bits still missing.
    for (int i = depth - 1; i >= 0; --i) {
        TagTree::Node& node = tree.nodes[size_t(path[i])];
        if (node.value < low) node.value = low;
        // A one settles the value, a zero raises it. With threshold 3 and a value of 0, the bits
        // 0, 0, 1 settle it at 2, while 0, 0, 0 leave it at 3 and still open.
        while (!node.known && node.value < threshold) {
            if (in.bit())
                node.known = true;
            else
                ++node.value;
            // Running out of data also gives a level of zero or more, so exhausted has to be
            // tested before the result is read as "not yet".
            if (in.exhausted) return i;
        }
        if (node.value >= threshold) return i;
        low = node.value;
    }
    return -1;
}

// Halves v until one is left: 10 goes to 5, 2, 1 and gives 3. A value of one or less gives 0.
int floorLog2(int v) {
    int r = 0;
    while (v > 1) {
        v >>= 1;
        ++r;
    }
    return r;
}

// How many passes the segment that starts at pass index first can hold.
int segmentCapacity(int cbStyle, int first) {
    // Termination after each pass takes precedence over bypass. With bypass alone, the segments of
    // a block start at passes 0, 10, 12, 13 and 15 and hold 10, 2, 1, 2 and 1 passes.
    if (cbStyle & cbTerminateAll) return 1;
    if (cbStyle & cbBypass) {
        if (first < 10) return 10 - first;
        // After the first ten passes: two raw passes (significance, refinement), then one clean-up.
        return ((first - 10) % 3 == 0) ? 2 : 1;
    }
    return 1 << 20;
}

// The precincts of one component and resolution, for the position-driven orders.
struct PlaceGrid {
    int component = 0, resolution = 0;
    int64_t countX = 0, count = 0;
    // Doublings from this resolution up to the full size of the component.
    int shift = 0;
    // Precinct size in samples of this resolution, and the column and row of the first precinct
    // counted from the absolute origin, not from the tile.
    int64_t pw = 1, ph = 1, px0 = 0, py0 = 0;
    // Whether the resolution's origin lies exactly on a precinct boundary. If not, the first
    // column or row is cut by the tile edge and place() anchors it there.
    bool alignedX = true, alignedY = true;
    int dx = 1, dy = 1;
};

struct PacketPlace {
    // Compared element by element, so the order of the entries set in place() is the progression
    // itself.
    std::array<int64_t, 4> key;
    int grid = 0;
    int64_t precinct = 0;
    // Used by std::greater to bring the smallest key to the top of the queue. Each key includes
    // component and resolution, so entries of two grids never tie.
    bool operator>(const PacketPlace& other) const { return key > other.key; }
};

// Rounds down where plain division would round towards zero: -5 by 4 gives -2, not -1. The divisor
// must be positive.
int64_t floorDivision(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

struct PacketReader {
    Codestream& cs;
    Tile& tile;
    BitReader in;
    bool sop, eph;

    // What one block receives from a packet. It is noted while the header is read, since the
    // bodies start only after the whole header.
    struct Contribution {
        CodeBlock* block;
        int newPasses;
        int segmentsBefore;
        uint32_t lengths[128];
        int lengthCount;
    };
    std::vector<Contribution> pending;

    PacketReader(Codestream& c, Tile& t) : cs(c), tile(t), in{t.packets(), t.packetLength} {
        // The style bits only permit the markers. packet() still looks for their bytes and skips
        // nothing when they are absent.
        sop = (t.coding.style & 2) != 0;
        eph = (t.coding.style & 4) != 0;
    }

    // False when the data has run out.
    bool packet(int c, int r, int64_t p, int layer) {
        TileComponent& tc = tile.components[size_t(c)];
        Resolution& res = tc.resolutions[size_t(r)];
        if (in.position >= in.length) return false;
        Precinct& precinct = openPrecinct(tc, r, p);
        if (sop && in.position + 6 <= in.length && in.data[in.position] == 0xFF && in.data[in.position + 1] == 0x91)
            in.position += 6;
        // A header starts on a fresh byte, and a 0xFF at the end of the previous body must not
        // shorten it to seven bits.
        in.bits = 0;
        in.lastWasFF = false;
        pending.clear();
        // A zero here means an empty packet: no block contributes, but the alignment and end
        // marker below still apply.
        if (in.bit()) {
            for (int b = 0; b < res.bandCount; ++b) {
                PrecinctBand& pb = precinct.bands[b];
                Subband& band = res.bands[b];
                for (int j = 0; j < pb.cbCountY; ++j) {
                    for (int i = 0; i < pb.cbCountX; ++i) {
                        CodeBlock& block = band.blocks[size_t(pb.blocks[size_t(j) * size_t(pb.cbCountX) + size_t(i)])];
                        bool first = !block.included;
                        if (first) {
                            // The tree holds the layer in which each block first appears, so a
                            // threshold of layer + 1 asks whether that layer has been reached.
                            const int level = decodeTag(pb.inclusion, i, j, layer + 1, in);
                            if (in.exhausted) return false;
                            if (level >= 0) {
                                // No leaf below that node is included yet (an included one has only
                                // lower values above it): its columns of this row, or its rows when
                                // it spans the whole width, are passed by.
                                const int next = ((i >> level) + 1) << level;
                                // For i = 5 and level 2, next is 8. The jumps stop one short
                                // because the loop's own increment adds the last step.
                                if (i == 0 && next >= pb.cbCountX) {
                                    j = std::min(pb.cbCountY, ((j >> level) + 1) << level) - 1;
                                    break;
                                }
                                i = std::min(next, pb.cbCountX) - 1;
                                continue;
                            }
                        } else {
                            // A block that has appeared before spends one plain bit per layer
                            // instead of a tag tree lookup.
                            const bool included = in.bit() != 0;
                            if (in.exhausted) return false;
                            if (!included) continue;
                        }
                        if (first) {
                            // Raises the threshold until the leaf lies below it: a value of 3
                            // fails at t = 1, 2 and 3 and is settled at 4. The limit of 64 ends a
                            // long run of zeros.
                            int t = 1;
                            while (decodeTag(pb.zeroPlanes, i, j, t, in) >= 0 && t < 64 && !in.exhausted) ++t;
                            block.zeroBitPlanes = pb.zeroPlanes.nodes[size_t(j * pb.cbCountX + i)].value;
                            block.included = true;
                        }
                        // Prefix code for the pass count: 0 is 1, 10 is 2, 11 with two more bits
                        // is 3 to 5, 1111 with five bits is 6 to 36, and if those are all ones,
                        // seven further bits give 37 to 164.
                        int passes;
                        if (!in.bit())
                            passes = 1;
                        else if (!in.bit())
                            passes = 2;
                        else {
                            int v = int(in.read(2));
                            if (v < 3)
                                passes = 3 + v;
                            else {
                                v = int(in.read(5));
                                passes = v < 31 ? 6 + v : 37 + int(in.read(7));
                            }
                        }
                        // Each one bit widens the length fields of this block, for later packets
                        // too. At the end of the data bit() returns 0, which ends the loop.
                        while (in.bit()) {
                            if (in.exhausted) return false;
                            ++block.lblock;
                        }
                        if (block.lblock > 32) return false;
                        Contribution contribution;
                        contribution.block = &block;
                        contribution.newPasses = passes;
                        contribution.segmentsBefore = int(block.segments.size());
                        contribution.lengthCount = 0;
                        // Divides the new passes among segments as the body loop will, but on
                        // local copies, since the block's segments change only once the header is
                        // complete.
                        int done = block.passes;
                        int left = passes;
                        int lastSegmentPasses = block.segments.empty() ? 0 : block.segments.back().passes;
                        int lastCapacity = block.segments.empty() ? 0 : block.segments.back().maxPasses;
                        while (left > 0 && contribution.lengthCount < 128) {
                            int take;
                            if (lastSegmentPasses < lastCapacity) {
                                take = std::min(left, lastCapacity - lastSegmentPasses);
                            } else {
                                lastCapacity = segmentCapacity(tc.coding.cbStyle, done);
                                lastSegmentPasses = 0;
                                take = std::min(left, lastCapacity);
                            }
                            // With bypass, lblock 3 and 12 passes for a new block, the first 10
                            // passes have a length of 3 + 3 = 6 bits and the other 2 one of 3 + 1
                            // = 4 bits.
                            int bits = block.lblock + floorLog2(take);
                            if (bits > 32) return false;
                            contribution.lengths[contribution.lengthCount++] = in.read(bits);
                            lastSegmentPasses += take;
                            done += take;
                            left -= take;
                        }
                        if (in.exhausted) return false;
                        pending.push_back(contribution);
                    }
                }
            }
        }
        in.align();
        if (eph && in.position + 2 <= in.length && in.data[in.position] == 0xFF && in.data[in.position + 1] == 0x92)
            in.position += 2;
        // Bodies, in the order of the header.
        for (Contribution& contribution : pending) {
            CodeBlock& block = *contribution.block;
            int left = contribution.newPasses;
            for (int k = 0; k < contribution.lengthCount; ++k) {
                uint32_t n = contribution.lengths[k];
                // A segment with room left from an earlier layer is continued; a new one opens
                // only when the last is full.
                if (block.segments.empty() || block.segments.back().passes >= block.segments.back().maxPasses) {
                    Segment segment;
                    segment.maxPasses = segmentCapacity(tc.coding.cbStyle, block.passes);
                    block.segments.push_back(segment);
                }
                Segment& segment = block.segments.back();
                int take = std::min(left, segment.maxPasses - segment.passes);
                // Cannot wrap: each step that advances the position checks it against the length
                // first.
                size_t available = in.length - in.position;
                bool cut = n > available;
                if (cut) n = uint32_t(available);
                block.addContribution(in.data + in.position, n);
                in.position += n;
                segment.length += n;
                segment.passes += take;
                block.passes += take;
                left -= take;
                // A body cut short still hands over the bytes there are and counts its passes,
                // then reading ends for the tile.
                if (cut) return false;
            }
        }
        return true;
    }

    void run() {
        const int layers = std::min(tile.coding.layers, maxLayers);
        int maxResolutions = 0;
        for (auto& tc : tile.components) maxResolutions = std::max(maxResolutions, int(tc.resolutions.size()));
        int components = int(tile.components.size());
        int order = tile.coding.progression;
        // Every packet takes at least a byte, so these loops end with the data.
        if (order == 0 || order == 1) {
            // Layer-resolution-component-position and resolution-layer-component-position.
            for (int outer = 0; outer < (order == 0 ? layers : maxResolutions); ++outer) {
                for (int inner = 0; inner < (order == 0 ? maxResolutions : layers); ++inner) {
                    int layer = order == 0 ? outer : inner, r = order == 0 ? inner : outer;
                    for (int c = 0; c < components; ++c) {
                        TileComponent& tc = tile.components[size_t(c)];
                        // Components may have different numbers of resolutions; those without this
                        // one take no part.
                        if (r >= int(tc.resolutions.size())) continue;
                        const Resolution& res = tc.resolutions[size_t(r)];
                        const int64_t count = res.precinctCountX * res.precinctCountY;
                        for (int64_t p = 0; p < count; ++p)
                            if (!packet(c, r, p, layer)) return;
                    }
                }
            }
            return;
        }
        // Position-driven orders: each precinct is reached at its anchor on the reference grid. The
        // precincts of one component and resolution come in row-major order, their anchors rising, so
        // the orders are a merge of those runs, taken only as far as the data goes.
        std::priority_queue<PacketPlace, std::vector<PacketPlace>, std::greater<PacketPlace>> queue;
        std::vector<PlaceGrid> grids;
        for (int c = 0; c < components; ++c) {
            TileComponent& tc = tile.components[size_t(c)];
            const ComponentInfo& info = cs.components[size_t(c)];
            int levels = int(tc.resolutions.size()) - 1;
            for (int r = 0; r <= levels; ++r) {
                const Resolution& res = tc.resolutions[size_t(r)];
                // An empty resolution has no packets, and place() divides by countX.
                if (res.precinctCountX <= 0 || res.precinctCountY <= 0) continue;
                PlaceGrid grid;
                grid.component = c;
                grid.resolution = r;
                grid.countX = res.precinctCountX;
                grid.count = res.precinctCountX * res.precinctCountY;
                grid.shift = levels - r;
                grid.pw = int64_t(1) << res.precinctWidthExp;
                grid.ph = int64_t(1) << res.precinctHeightExp;
                // With x0 = 100 and precincts 32 wide, the first column is 3, and since 100 is no
                // multiple of 32 it counts as unaligned.
                grid.px0 = floorDivision(res.x0, grid.pw);
                grid.py0 = floorDivision(res.y0, grid.ph);
                grid.alignedX = ((res.x0 << grid.shift) % (grid.pw << grid.shift)) == 0;
                grid.alignedY = ((res.y0 << grid.shift) % (grid.ph << grid.shift)) == 0;
                grid.dx = info.dx;
                grid.dy = info.dy;
                grids.push_back(grid);
            }
        }
        // One entry per grid is enough, because its successor is queued only after it has been
        // taken.
        for (size_t g = 0; g < grids.size(); ++g) queue.push(place(grids[g], int(g), 0, order));
        while (!queue.empty()) {
            const PacketPlace next = queue.top();
            queue.pop();
            const PlaceGrid& grid = grids[size_t(next.grid)];
            // Layers must rise within a precinct: tag trees, lblock and pass counts carry over
            // from one to the next.
            for (int layer = 0; layer < layers; ++layer)
                if (!packet(grid.component, grid.resolution, next.precinct, layer)) return;
            if (next.precinct + 1 < grid.count) queue.push(place(grid, next.grid, next.precinct + 1, order));
        }
    }

    // The precinct's anchor and its place in the order.
    PacketPlace place(const PlaceGrid& grid, int g, int64_t precinct, int order) const {
        const int64_t px = precinct % grid.countX, py = precinct / grid.countX;
        // With px0 = 3, pw = 32, shift 1 and dx 2, column 1 is anchored at 4 * 32 * 2 * 2 = 512.
        // Column 0 would fall at 384, left of the tile if it is cut, so the tile's edge is used
        // instead.
        const int64_t x = (px == 0 && !grid.alignedX) ? tile.x0 : ((grid.px0 + px) * grid.pw << grid.shift) * grid.dx;
        const int64_t y = (py == 0 && !grid.alignedY) ? tile.y0 : ((grid.py0 + py) * grid.ph << grid.shift) * grid.dy;
        PacketPlace p;
        p.grid = g;
        p.precinct = precinct;
        const int64_t c = grid.component, r = grid.resolution;
        // Order 2 sorts by resolution first, order 3 by position, and the remaining case by
        // component. Rows come before columns in all three.
        if (order == 2)
            p.key = {r, y, x, c};
        else if (order == 3)
            p.key = {y, x, c, r};
        else
            p.key = {c, y, x, r};
        return p;
    }
};

bool Codestream::readPackets(Tile& tile) {
    if (tile.packetLength == 0) return true;
    // Data that ends early is no failure here: the blocks keep what they received up to that
    // point.
    PacketReader reader(*this, tile);
    reader.run();
    return true;
}

}  // namespace jpx
