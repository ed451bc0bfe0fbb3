#pragma once

#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/Function.h"

#include <algorithm>
#include <memory>
#include <vector>

class Dictionary;
class PdfObject;
class Stream;

constexpr int maxShadingFunctions = 32;

using FunctionList = std::vector<std::unique_ptr<Function>>;

// A parsed shading dictionary or stream: a colour space, an optional background and box, and a
// type-specific description of how colour varies.
class Shading {
public:
    explicit Shading(int type) : type(type) {}
    virtual ~Shading() = default;
    virtual std::unique_ptr<Shading> copy() const = 0;

    // The shading for a dictionary or stream object, or null.
    static std::unique_ptr<Shading> parse(const PdfObject& obj);
    // The entries shared by every type; false after a report.
    static bool parseCommon(Shading* shading, const Dictionary* dict);

    int getType() const { return type; }
    const ColorSpace* getColorSpace() const { return colorSpace.get(); }
    const Color& getBackground() const { return background; }
    bool getHasBackground() const { return hasBackground; }
    void getBBox(double* xMinA, double* yMinA, double* xMaxA, double* yMaxA) const {
        *xMinA = xMin;
        *yMinA = yMin;
        *xMaxA = xMax;
        *yMaxA = yMax;
    }
    bool getHasBBox() const { return hasBBox; }

protected:
    Shading(const Shading& other);
    // Checks the functions against the colour space: each takes `inputs` values, and there is either
    // one with an output per colour component or one single-output function per component.
    bool checkFunctions(const FunctionList& funcs, int inputs) const;

    int32_t type;
    std::unique_ptr<ColorSpace> colorSpace;
    Color background = {};
    bool hasBackground = false;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool hasBBox = false;
};

// Reads the Function entry of a shading dictionary; false after a report. An absent entry is
// accepted only when allowAbsent (the mesh types).
bool parseShadingFunctions(const Dictionary* dict, FunctionList* funcs, bool allowAbsent);
FunctionList copyFunctions(const FunctionList& funcs);
// Function i writes its outputs from position i on; the 32 results become components.
void evaluateShadingFunctions(const FunctionList& funcs, const double* in, Color* color);

class FunctionShading : public Shading {
public:
    FunctionShading() : Shading(1) {}
    FunctionShading(const FunctionShading& o)
        : Shading(o), x0(o.x0), x1(o.x1), y0(o.y0), y1(o.y1), funcs(copyFunctions(o.funcs)) {
        std::copy(o.matrix, o.matrix + 6, matrix);
    }
    std::unique_ptr<Shading> copy() const override;
    static std::unique_ptr<Shading> parse(const Dictionary* dict);
    void getColor(double x, double y, Color* color) const;

    void getDomain(double* x0A, double* x1A, double* y0A, double* y1A) const {
        *x0A = x0;
        *x1A = x1;
        *y0A = y0;
        *y1A = y1;
    }
    const double* getMatrix() const { return matrix; }
    int getFunctionCount() const { return (int)funcs.size(); }
    const Function* getFunction(int i) const { return funcs[i].get(); }

private:
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    double matrix[6] = {1, 0, 0, 1, 0, 0};
    FunctionList funcs;
};

// Types 2 (axial) and 3 (radial) share everything but their coordinates.
class AxialShading : public Shading {
public:
    AxialShading() : Shading(2) {}
    AxialShading(const AxialShading& o)
        : Shading(o), x0(o.x0), y0(o.y0), x1(o.x1), y1(o.y1), t0(o.t0), t1(o.t1), funcs(copyFunctions(o.funcs)),
          extend0(o.extend0), extend1(o.extend1) {}
    std::unique_ptr<Shading> copy() const override;
    static std::unique_ptr<Shading> parse(const Dictionary* dict);
    void getColor(double t, Color* color) const { evaluateShadingFunctions(funcs, &t, color); }

    void getCoords(double* x0A, double* y0A, double* x1A, double* y1A) const {
        *x0A = x0;
        *y0A = y0;
        *x1A = x1;
        *y1A = y1;
    }
    double getDomain0() const { return t0; }
    double getDomain1() const { return t1; }
    bool getExtend0() const { return extend0; }
    bool getExtend1() const { return extend1; }
    int getFunctionCount() const { return (int)funcs.size(); }
    const Function* getFunction(int i) const { return funcs[i].get(); }

private:
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double t0 = 0, t1 = 1;
    FunctionList funcs;
    bool extend0 = false, extend1 = false;
};

class RadialShading : public Shading {
public:
    RadialShading() : Shading(3) {}
    RadialShading(const RadialShading& o)
        : Shading(o), x0(o.x0), y0(o.y0), r0(o.r0), x1(o.x1), y1(o.y1), r1(o.r1), t0(o.t0), t1(o.t1),
          funcs(copyFunctions(o.funcs)), extend0(o.extend0), extend1(o.extend1) {}
    std::unique_ptr<Shading> copy() const override;
    static std::unique_ptr<Shading> parse(const Dictionary* dict);
    void getColor(double t, Color* color) const { evaluateShadingFunctions(funcs, &t, color); }

    void getCoords(double* x0A, double* y0A, double* r0A, double* x1A, double* y1A, double* r1A) const {
        *x0A = x0;
        *y0A = y0;
        *r0A = r0;
        *x1A = x1;
        *y1A = y1;
        *r1A = r1;
    }
    double getDomain0() const { return t0; }
    double getDomain1() const { return t1; }
    bool getExtend0() const { return extend0; }
    bool getExtend1() const { return extend1; }
    int getFunctionCount() const { return (int)funcs.size(); }
    const Function* getFunction(int i) const { return funcs[i].get(); }

private:
    double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
    double t0 = 0, t1 = 1;
    FunctionList funcs;
    bool extend0 = false, extend1 = false;
};

//------------------------------------------------------------------------ mesh shadings

// Big-endian bit fields of a stream, for mesh data.
class BitReader {
public:
    // Resets the stream (borrowed).
    explicit BitReader(Stream* str);
    // The next n (1..32) bits as an unsigned value; false at end of data.
    bool readBits(int n, uint32_t* value);
    // Drops the rest of the current byte, so that the next field starts on a byte boundary.
    void flushBits() { bitsLeft = 0; }
    void close();

private:
    Stream* str;
    uint32_t currentByte = 0;
    int bitsLeft = 0;
};

struct MeshVertex {
    double x, y;
    // With functions, component 0 holds the parametric value t.
    Color color;
};

struct MeshTriangle {
    int32_t v[3];
};

// Point p_ij is (x[i][j], y[i][j]); color[0][0] sits at p00, [0][1] at p03, [1][0] at p30, [1][1] at p33.
struct MeshPatch {
    double x[4][4];
    double y[4][4];
    Color color[2][2];
};

// Meshes are held decoded in memory, and a decompressed stream can claim any number of vertices or patches:
// each list is bounded by a memory budget (a vertex takes 144 bytes, a patch 768).
constexpr size_t meshMemoryBudget = size_t(64) << 20;
constexpr int maxMeshVertices = int(meshMemoryBudget / sizeof(MeshVertex));
constexpr int maxMeshPatches = int(meshMemoryBudget / sizeof(MeshPatch));

class TriangleMeshShading : public Shading {
public:
    explicit TriangleMeshShading(int type) : Shading(type) {}
    TriangleMeshShading(const TriangleMeshShading& o)
        : Shading(o), vertices(o.vertices), triangles(o.triangles), funcs(copyFunctions(o.funcs)) {}
    std::unique_ptr<Shading> copy() const override;
    static std::unique_ptr<Shading> parse(int type, const Dictionary* dict, Stream* str);

    int getTriangleCount() const { return (int)triangles.size(); }
    void getTriangle(int i, double* x0, double* y0, Color* color0, double* x1, double* y1, Color* color1,
                     double* x2, double* y2, Color* color2) const;
    const MeshTriangle& getTriangleIndices(int i) const { return triangles[i]; }
    int getVertexCount() const { return (int)vertices.size(); }
    const MeshVertex& getVertex(int i) const { return vertices[i]; }
    int getFunctionCount() const { return (int)funcs.size(); }
    const Function* getFunction(int i) const { return funcs[i].get(); }
    // With functions: the colour of the parametric value t.
    void getParameterColor(double t, Color* color) const { evaluateShadingFunctions(funcs, &t, color); }

private:
    void vertexColor(const MeshVertex& v, Color* color) const;

    std::vector<MeshVertex> vertices;
    std::vector<MeshTriangle> triangles;
    FunctionList funcs;
};

class PatchMeshShading : public Shading {
public:
    explicit PatchMeshShading(int type) : Shading(type) {}
    PatchMeshShading(const PatchMeshShading& o) : Shading(o), patches(o.patches), funcs(copyFunctions(o.funcs)) {}
    std::unique_ptr<Shading> copy() const override;
    static std::unique_ptr<Shading> parse(int type, const Dictionary* dict, Stream* str);

    int getPatchCount() const { return (int)patches.size(); }
    const MeshPatch& getPatch(int i) const { return patches[i]; }
    int getFunctionCount() const { return (int)funcs.size(); }
    const Function* getFunction(int i) const { return funcs[i].get(); }
    // With functions: the colour of the parametric value t.
    void getParameterColor(double t, Color* color) const { evaluateShadingFunctions(funcs, &t, color); }

private:
    std::vector<MeshPatch> patches;
    FunctionList funcs;
};
