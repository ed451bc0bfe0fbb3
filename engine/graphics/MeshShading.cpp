/*
 * Decodes the bit-packed data of mesh shadings into lists held in memory: types 4 and 5 become
 * vertices plus triangles of vertex indices, types 6 and 7 become patches of 4 x 4 control points
 * with four corner colours. Both parse methods take the same path: a MeshDecoder reads field
 * widths and ranges from the dictionary, the functions are parsed, and a BitReader then supplies
 * raw integers that the decoder scales to coordinates and components. Running out of data ends the
 * loop normally and keeps what was complete. With functions present a triangle vertex stores only
 * t, and its colour is worked out when the triangle is fetched.
 */
#include "engine/core/ErrorReport.h"
#include "engine/graphics/FunctionHelpers.h"
#include "engine/graphics/Shading.h"
#include "engine/stream/Stream.h"

#include <cmath>
#include <cstring>

//------------------------------------------------------------------------ BitReader

BitReader::BitReader(Stream* str) : str(str) { str->reset(); }

// Takes fields from the most significant bit down. currentByte keeps the last partly used byte
// whole, and only its low bitsLeft bits are still unread. n may be at most 32, the width of the
// result. At the end of the data it returns false, leaves *value unwritten and drops the partial
// field.
bool BitReader::readBits(int n, uint32_t* value) {
    if (bitsLeft >= n) {
        // With 3 bits left of 0xB5 (binary 101) and n = 2, bitsLeft drops to 1 and (0xB5 >> 1) & 3
        // gives 2.
        bitsLeft -= n;
        *value = (currentByte >> bitsLeft) & ((1u << n) - 1);
        return true;
    }
    uint64_t v = 0;
    int needed = n;
    if (bitsLeft > 0) {
        v = currentByte & ((1u << bitsLeft) - 1);
        needed -= bitsLeft;
        bitsLeft = 0;
    }
    while (needed > 0) {
        int c = str->readChar();
        if (c < 0) {
            bitsLeft = 0;
            return false;
        }
        // A partial last byte gives its top bits and stays in currentByte for the next call: 12
        // bits from AB CD take AB whole, then the high 4 bits of CD, giving 0xABC with bitsLeft =
        // 4.
        if (needed < 8) {
            v = (v << needed) | ((uint32_t)c >> (8 - needed));
            currentByte = (uint32_t)c;
            bitsLeft = 8 - needed;
            needed = 0;
        } else {
            v = (v << 8) | (uint32_t)c;
            needed -= 8;
        }
    }
    *value = (uint32_t)v;
    return true;
}

void BitReader::close() { str->close(); }

namespace {

// The decoding set-up shared by the triangle and patch meshes.
struct MeshDecoder {
    int bitsPerCoordinate = 0;
    int bitsPerComponent = 0;
    int bitsPerFlag = 0;
    // Set for type 5 only, whose vertices carry no flag; for the other types bitsPerFlag is set
    // instead.
    int verticesPerRow = 0;
    // A raw value v decodes to min + v * mul, so each mul is the size of one raw step.
    double xMin = 0, xMul = 0, yMin = 0, yMul = 0;
    int nComps = 0;
    double cMin[maxColorComponents] = {};
    double cMul[maxColorComponents] = {};

    // False after a report.
    bool init(int type, const Dictionary* dict) {
        if (!dictInt(dict, "BitsPerCoordinate", &bitsPerCoordinate) ||
            !dictInt(dict, "BitsPerComponent", &bitsPerComponent)) {
            reportError(-1, "Missing or invalid BitsPerCoordinate or BitsPerComponent in shading dictionary");
            return false;
        }
        // Zero or oversized fields would read nothing or overflow the field arithmetic.
        if (bitsPerCoordinate < 1 || bitsPerCoordinate > 32 || bitsPerComponent < 1 || bitsPerComponent > 16) {
            reportError(-1, "Invalid BitsPerCoordinate or BitsPerComponent in shading dictionary");
            return false;
        }
        if (type == 5) {
            if (!dictInt(dict, "VerticesPerRow", &verticesPerRow)) {
                reportError(-1, "Missing or invalid VerticesPerRow in shading dictionary");
                return false;
            }
            if (verticesPerRow < 2) {
                reportError(-1, "Invalid VerticesPerRow in shading dictionary");
                return false;
            }
        } else {
            if (!dictInt(dict, "BitsPerFlag", &bitsPerFlag)) {
                reportError(-1, "Missing or invalid BitsPerFlag in shading dictionary");
                return false;
            }
            if (bitsPerFlag != 2 && bitsPerFlag != 4 && bitsPerFlag != 8) {
                reportError(-1, "Invalid BitsPerFlag in shading dictionary");
                return false;
            }
        }
        OwnedObject decode;
        dict->lookup("Decode", decode.out());
        // Six entries are the x range, the y range and one component range, the least a mesh can
        // work with.
        if (!decode->isArray() || decode->getArray()->length() < 6) {
            reportError(-1, "Missing or invalid Decode array in shading dictionary");
            return false;
        }
        const PdfArray* a = decode->getArray();
        // Computed as a double because 32-bit fields are allowed and 1 << 32 does not fit an int.
        // With 8 bits and an x range of 0 to 100, coordMax is 255 and xMul is 100 / 255, so raw
        // 255 lands on 100.
        double coordMax = std::ldexp(1.0, bitsPerCoordinate) - 1;
        xMin = arrayNumberOr(a, 0, 0);
        xMul = (arrayNumberOr(a, 1, 0) - xMin) / coordMax;
        yMin = arrayNumberOr(a, 2, 0);
        yMul = (arrayNumberOr(a, 3, 0) - yMin) / coordMax;
        double compMax = std::ldexp(1.0, bitsPerComponent) - 1;
        nComps = 0;
        // The component count follows from the Decode array, not from the colour space. Only whole
        // pairs count: 10 entries give 3 components, and so do 11.
        for (int k = 0; k < maxColorComponents && 5 + 2 * k < a->length(); ++k) {
            cMin[k] = arrayNumberOr(a, 4 + 2 * k, 0);
            cMul[k] = (arrayNumberOr(a, 5 + 2 * k, 0) - cMin[k]) / compMax;
            ++nComps;
        }
        return true;
    }

    bool readPoint(BitReader* reader, double* x, double* y) const {
        uint32_t vx, vy;
        if (!reader->readBits(bitsPerCoordinate, &vx) || !reader->readBits(bitsPerCoordinate, &vy)) return false;
        *x = xMin + vx * xMul;
        *y = yMin + vy * yMul;
        return true;
    }

    bool readColor(BitReader* reader, Color* color) const {
        // Components past nComps have no data and must read as 0.
        std::memset(color, 0, sizeof(*color));
        for (int k = 0; k < nComps; ++k) {
            uint32_t v;
            if (!reader->readBits(bitsPerComponent, &v)) return false;
            color->c[k] = doubleToComponent(cMin[k] + v * cMul[k]);
        }
        return true;
    }
};

// With functions a vertex carries only t, in component 0, and the functions take one input.
bool checkMeshFunctions(const FunctionList& funcs, int nComps) {
    if (!funcs.empty() && nComps < 1) {
        reportError(-1, "Missing parametric range in mesh shading Decode array");
        return false;
    }
    return true;
}

} // namespace

//------------------------------------------------------------------------ triangle meshes

std::unique_ptr<Shading> TriangleMeshShading::copy() const { return std::make_unique<TriangleMeshShading>(*this); }

std::unique_ptr<Shading> TriangleMeshShading::parse(int type, const Dictionary* dict, Stream* str) {
    MeshDecoder decoder;
    if (!decoder.init(type, dict)) return nullptr;
    auto shading = std::make_unique<TriangleMeshShading>(type);
    // The functions are dealt with before the BitReader exists, since its constructor resets the
    // stream; a failure up to here leaves the stream untouched.
    if (!parseShadingFunctions(dict, &shading->funcs, true)) return nullptr;
    if (!checkMeshFunctions(shading->funcs, decoder.nComps)) return nullptr;

    std::vector<MeshVertex>& vertices = shading->vertices;
    std::vector<MeshTriangle>& triangles = shading->triangles;
    vertices.reserve(16);
    BitReader reader(str);
    // Type 4 only: 0 and 1 count the vertices gathered for a fresh triangle, 2 means the next
    // vertex completes it, 3 means a triangle exists that the next vertex may extend. Flags are
    // read but ignored below state 3, because a fresh triangle needs three vertices whatever they
    // say.
    int state = 0;
    for (;;) {
        uint32_t flag = 0;
        if (type == 4 && !reader.readBits(decoder.bitsPerFlag, &flag)) break;
        MeshVertex v;
        // A vertex cut off by the end of the data is dropped whole; those before it stay.
        if (!decoder.readPoint(&reader, &v.x, &v.y) || !decoder.readColor(&reader, &v.color)) break;
        // Reaching the limit is not a failure: the mesh is built from the vertices read so far.
        if ((int)vertices.size() >= maxMeshVertices) {
            reportError(-1, "Too many vertices in mesh shading");
            break;
        }
        vertices.push_back(v);
        reader.flushBits();
        if (type != 4) continue;
        int32_t n = (int32_t)vertices.size() - 1;
        if (state < 2) {
            ++state;
        } else if (state == 2) {
            triangles.push_back({{n - 2, n - 1, n}});
            state = 3;
        } else if (flag == 0) {
            // This vertex is already the first of the new triangle, so one is counted and two more
            // are awaited.
            state = 1;
        } else {
            // Flag 1 keeps the last two corners of the previous triangle, other values its first
            // and last. After (0, 1, 2), vertex 3 with flag 1 gives (1, 2, 3), and vertex 4 with
            // flag 2 then gives (1, 3, 4). The indices are copied into the new triangle before
            // push_back can move the storage prev refers to.
            const MeshTriangle& prev = triangles.back();
            if (flag == 1) {
                triangles.push_back({{prev.v[1], prev.v[2], n}});
            } else {
                triangles.push_back({{prev.v[0], prev.v[2], n}});
            }
        }
    }
    reader.close();

    if (type == 5) {
        int perRow = decoder.verticesPerRow;
        // The division drops an incomplete last row; fewer than two full rows give no triangles.
        int rows = (int)vertices.size() / perRow;
        for (int r = 0; r + 1 < rows; ++r) {
            for (int j = 0; j + 1 < perRow; ++j) {
                int32_t k = r * perRow + j;
                // Each lattice cell is split along the diagonal from k + 1 to k + perRow. With 3
                // vertices a row, the first cell gives (0, 1, 3) and (1, 3, 4).
                triangles.push_back({{k, k + 1, k + perRow}});
                triangles.push_back({{k + 1, k + perRow, k + perRow + 1}});
            }
        }
    }

    if (!parseCommon(shading.get(), dict)) return nullptr;
    if (!shading->checkFunctions(shading->funcs, 1)) return nullptr;
    return shading;
}

// Evaluates the functions anew on each call, so a vertex shared by several triangles is computed
// once for each of them.
void TriangleMeshShading::vertexColor(const MeshVertex& v, Color* color) const {
    if (funcs.empty()) {
        *color = v.color;
        return;
    }
    double t = componentToDouble(v.color.c[0]);
    evaluateShadingFunctions(funcs, &t, color);
}

void TriangleMeshShading::getTriangle(int i, double* x0, double* y0, Color* color0, double* x1, double* y1,
                                      Color* color1, double* x2, double* y2, Color* color2) const {
    // i is used unchecked and must be a valid triangle index; the vertex indices in it were made
    // by parse from vertices already stored.
    const MeshTriangle& t = triangles[i];
    const MeshVertex& a = vertices[t.v[0]];
    const MeshVertex& b = vertices[t.v[1]];
    const MeshVertex& c = vertices[t.v[2]];
    *x0 = a.x;
    *y0 = a.y;
    vertexColor(a, color0);
    *x1 = b.x;
    *y1 = b.y;
    vertexColor(b, color1);
    *x2 = c.x;
    *y2 = c.y;
    vertexColor(c, color2);
}

//------------------------------------------------------------------------ patch meshes

namespace {

// Boundary points in the order the data gives them: the edge shared with the previous patch first
// (absent for flags 1-3), then clockwise round the rest; type 7 adds the four interior points.
const int flag0Order[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                               {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
// Reached only by type 7, as data points 12 to 15.
const int interiorOrder[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
// For flags 1, 2, 3: the previous patch's points that become p00, p01, p02, p03.
const int sharedEdge[3][4][2] = {{{0, 3}, {1, 3}, {2, 3}, {3, 3}},
                                 {{3, 3}, {3, 2}, {3, 1}, {3, 0}},
                                 {{3, 0}, {2, 0}, {1, 0}, {0, 0}}};
// For flags 1, 2, 3: the previous patch's colours that become color[0][0] and color[0][1].
const int sharedColors[3][2][2] = {{{0, 1}, {1, 1}}, {{1, 1}, {1, 0}}, {{1, 0}, {0, 0}}};

// Handles one axis of a patch, giving a Coons patch the interior points that make it a
// tensor-product patch of the same shape. Only boundary points are read, so the four results do
// not depend on each other's order. The weights sum to 9, hence the ninth: with p[i][j] = i on the
// boundary, p[1][1] is (0 + 6 - 6 + 12 - 3) / 9 = 1.
void computeCoonsInterior(double p[4][4]) {
    const double ninth = 0.1111111111111111;
    p[1][1] = (-4 * p[0][0] + 6 * (p[0][1] + p[1][0]) - 2 * (p[0][3] + p[3][0]) + 3 * (p[3][1] + p[1][3]) - p[3][3]) * ninth;
    p[1][2] = (-4 * p[0][3] + 6 * (p[0][2] + p[1][3]) - 2 * (p[0][0] + p[3][3]) + 3 * (p[3][2] + p[1][0]) - p[3][0]) * ninth;
    p[2][1] = (-4 * p[3][0] + 6 * (p[3][1] + p[2][0]) - 2 * (p[0][0] + p[3][3]) + 3 * (p[0][1] + p[2][3]) - p[0][3]) * ninth;
    p[2][2] = (-4 * p[3][3] + 6 * (p[3][2] + p[2][3]) - 2 * (p[0][3] + p[3][0]) + 3 * (p[2][0] + p[0][2]) - p[0][0]) * ninth;
}

} // namespace

std::unique_ptr<Shading> PatchMeshShading::parse(int type, const Dictionary* dict, Stream* str) {
    MeshDecoder decoder;
    if (!decoder.init(type, dict)) return nullptr;
    auto shading = std::make_unique<PatchMeshShading>(type);
    if (!parseShadingFunctions(dict, &shading->funcs, true)) return nullptr;
    if (!checkMeshFunctions(shading->funcs, decoder.nComps)) return nullptr;

    std::vector<MeshPatch>& patches = shading->patches;
    patches.reserve(16);
    BitReader reader(str);
    bool reportedOrphan = false;
    for (;;) {
        uint32_t flag;
        if (!reader.readBits(decoder.bitsPerFlag, &flag)) break;
        MeshPatch patch;
        std::memset(&patch, 0, sizeof(patch));
        int nPoints = type == 6 ? 12 : 16;
        int nColors = 4;
        // A continued patch takes one edge (four points) and that edge's two colours from its
        // predecessor, so its data omits them.
        if (flag != 0) {
            nPoints -= 4;
            nColors = 2;
        }
        // Points in data order, then the colours; the first four points are skipped for flags 1-3.
        bool complete = true;
        int first = flag == 0 ? 0 : 4;
        for (int i = 0; i < nPoints && complete; ++i) {
            int idx = first + i;
            const int* ij = idx < 12 ? flag0Order[idx] : interiorOrder[idx - 12];
            complete = decoder.readPoint(&reader, &patch.x[ij[0]][ij[1]], &patch.y[ij[0]][ij[1]]);
        }
        Color colors[4];
        for (int i = 0; i < nColors && complete; ++i) complete = decoder.readColor(&reader, &colors[i]);
        if (!complete) break;
        reader.flushBits();

        if (flag == 0) {
            patch.color[0][0] = colors[0];
            patch.color[0][1] = colors[1];
            patch.color[1][1] = colors[2];
            patch.color[1][0] = colors[3];
        } else {
            // A continuation needs the patch it continues; flags above 3 name no edge. Either way the
            // data has been read past, so the next patch stays in step.
            if (flag > 3 || patches.empty()) {
                if (!reportedOrphan) {
                    reportError(-1, "Patch mesh shading continues a missing patch (flag {0:ud})", flag);
                    reportedOrphan = true;
                }
                // Nothing is stored for a skipped patch, so a later continuation attaches to the
                // last patch that was kept.
                continue;
            }
            const MeshPatch& prev = patches.back();
            for (int j = 0; j < 4; ++j) {
                const int* ij = sharedEdge[flag - 1][j];
                patch.x[0][j] = prev.x[ij[0]][ij[1]];
                patch.y[0][j] = prev.y[ij[0]][ij[1]];
            }
            const int(*sc)[2] = sharedColors[flag - 1];
            patch.color[0][0] = prev.color[sc[0][0]][sc[0][1]];
            patch.color[0][1] = prev.color[sc[1][0]][sc[1][1]];
            // Corner colours run in the order [0][0], [0][1], [1][1], [1][0]; the first two came
            // from the shared edge, so the data supplies the last two.
            patch.color[1][1] = colors[0];
            patch.color[1][0] = colors[1];
        }
        if ((int)patches.size() >= maxMeshPatches) {
            reportError(-1, "Too many patches in mesh shading");
            break;
        }
        patches.push_back(patch);
    }
    reader.close();

    if (type == 6) {
        // This can wait until all patches are read because a continuation copies boundary points
        // only, never interior ones.
        for (MeshPatch& p : patches) {
            computeCoonsInterior(p.x);
            computeCoonsInterior(p.y);
        }
    }

    if (!parseCommon(shading.get(), dict)) return nullptr;
    if (!shading->checkFunctions(shading->funcs, 1)) return nullptr;
    return shading;
}

std::unique_ptr<Shading> PatchMeshShading::copy() const { return std::make_unique<PatchMeshShading>(*this); }
