/*
 * Checks shading parsing from function-based, axial and radial types up to triangle and patch
 * meshes, together with the bit reader that mesh data depends on. Dictionary shadings go through
 * parseShading and stream shadings through parseMesh, whose packed body is mostly produced by
 * BitWriter. Coordinates and colours are chosen so that a value reveals which vertex or point it
 * came from. Several tests copy a shading, drop the original and read the copy, so a copy must not
 * lean on the object it was made from. Colour components are fixed point, with 0x10000 standing
 * for 1.
 */
#include "engine/graphics/Shading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ErrorReport.h"
#include "engine/graphics/TestObjects.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

// A function that needs a stream cannot be written inside dictionary text. Such objects are passed
// in prebuilt, and the text refers to them by position, as in @0.
std::unique_ptr<Shading> parseShading(const char* text, std::vector<Obj>* prebuilt = nullptr) {
    Obj o = pdf(text, prebuilt);
    return Shading::parse(*o);
}

std::unique_ptr<Shading> parseMesh(const char* dict, const std::string& data) {
    Obj o = pdfStream(dict, data);
    return Shading::parse(*o);
}

// With N 1 the output equals the input, so the expected gray can be read straight off the
// parameter.
const char* const linearGray = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

// Packs big-endian bit fields.
class BitWriter {
public:
    // Writes the lowest bits of value, most significant first: put(5, 3) emits 1, 0, 1. Higher
    // bits of value are ignored, and a field may start and end anywhere within a byte.
    BitWriter& put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++count == 8) flush();
        }
        return *this;
    }
    // Pads to a byte boundary.
    BitWriter& align() {
        while (count != 0) put(0, 1);
        return *this;
    }
    // Pads the last byte first, so the result has whole bytes. A second call returns the same
    // string, since nothing is left to pad.
    std::string data() {
        align();
        return out;
    }

private:
    // Resetting count is what ends the padding loop in align and starts a fresh byte for put.
    void flush() {
        out += (char)acc;
        acc = 0;
        count = 0;
    }
    std::string out;
    uint32_t acc = 0;
    int count = 0;
};

//------------------------------------------------------------------------ types 1-3

TEST(Shading, AxialWithOneFunctionPerComponent) {
    std::string text = std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true 0] "
                                   "/Background [1 0 0] /BBox [0 0 10 20] /Function [") +
                       "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"
                       "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"
                       "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >> ] >>";
    auto s = parseShading(text.c_str());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getType(), 2);
    auto* axial = static_cast<AxialShading*>(s.get());
    Color c;
    // The first function rises, the second falls and the third is constant, so t = 0.25 gives
    // 0.25, 0.75 and 0.5. Swapped components would show at once.
    axial->getColor(0.25, &c);
    EXPECT_EQ(c.c[0], 0x4000);
    EXPECT_EQ(c.c[1], 0xC000);
    EXPECT_EQ(c.c[2], 0x8000);
    // Slots beyond the three RGB components come back as zero.
    EXPECT_EQ(c.c[3], 0);
    EXPECT_TRUE(axial->getExtend0());
    // The second Extend entry is the number 0 rather than a boolean and reads as false. The radial
    // test below has [1 1], which reads as true.
    EXPECT_FALSE(axial->getExtend1());
    // The dictionary has no Domain, so the range is 0 to 1.
    EXPECT_EQ(axial->getDomain0(), 0);
    EXPECT_EQ(axial->getDomain1(), 1);
    ASSERT_TRUE(s->getHasBackground());
    EXPECT_EQ(s->getBackground().c[0], 0x10000);
    ASSERT_TRUE(s->getHasBBox());
    double x0, y0, x1, y1;
    s->getBBox(&x0, &y0, &x1, &y1);
    EXPECT_EQ(y1, 20);

    // The copy paints exactly like the original.
    auto copy = s->copy();
    s.reset();
    static_cast<AxialShading*>(copy.get())->getColor(0.25, &c);
    EXPECT_EQ(c.c[1], 0xC000);
    EXPECT_EQ(copy->getColorSpace()->mode(), csDeviceRGB);
}

TEST(Shading, RadialAndFunctionBased) {
    std::string radial = std::string("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1 5 5 10] "
                                     "/Domain [0 2] /Extend [1 1] /Function ") +
                         linearGray + " >>";
    auto r = parseShading(radial.c_str());
    ASSERT_TRUE(r);
    auto* rs = static_cast<RadialShading*>(r.get());
    double c[6];
    // The order is that of Coords: x0, y0, r0, x1, y1, r1. Entries 2 and 5 are therefore the two
    // radii.
    rs->getCoords(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
    EXPECT_EQ(c[2], 1);
    EXPECT_EQ(c[5], 10);
    EXPECT_EQ(rs->getDomain1(), 2);
    EXPECT_TRUE(rs->getExtend0() && rs->getExtend1());
    Color color;
    // getColor takes the parameter itself, not a fraction of Domain. As a fraction of [0 2], 0.5
    // would mean t = 1 and give 0x10000.
    rs->getColor(0.5, &color);
    EXPECT_EQ(color.c[0], 0x8000);
    auto rcopy = r->copy();
    r.reset();
    static_cast<RadialShading*>(rcopy.get())->getColor(0.5, &color);
    EXPECT_EQ(color.c[0], 0x8000);

    // The program turns the stack x y into x*y x y: it copies both inputs, multiplies the copies
    // and rolls the product to the bottom. Red is thus the product, green is x and blue is y.
    std::vector<Obj> f = objs(pdfStream("<< /FunctionType 4 /Domain [0 2 0 1] /Range [0 1 0 1 0 1] >>",
                                        "{ 2 copy mul 3 1 roll }"));
    auto fs = parseShading("<< /ShadingType 1 /ColorSpace /DeviceRGB /Function @0 >>", &f);
    ASSERT_TRUE(fs);
    auto* fn = static_cast<FunctionShading*>(fs.get());
    double x0, x1, y0, y1;
    fn->getDomain(&x0, &x1, &y0, &y1);
    // The shading's own Domain defaults to the unit square, although its function accepts x up to
    // 2.
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(y1, 1);
    fn->getColor(0.5, 0.5, &color);
    EXPECT_EQ(color.c[0], 0x4000); // x * y
    EXPECT_EQ(color.c[1], 0x8000);
    EXPECT_EQ(color.c[2], 0x8000);
    // f still holds the function after the first parse, so @0 can be used again.
    auto wide = parseShading("<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 2 0 1] /Matrix [2 0 0 2 5 5] "
                             "/Function @0 >>",
                             &f);
    ASSERT_TRUE(wide);
    static_cast<FunctionShading*>(wide.get())->getDomain(&x0, &x1, &y0, &y1);
    EXPECT_EQ(x1, 2);
    EXPECT_EQ(static_cast<FunctionShading*>(wide.get())->getMatrix()[4], 5);
}

TEST(Shading, RefusedDictionaries) {
    std::string functions33 = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Function [";
    // 33 functions fit no colour space used here: RGB takes three functions with one output or one
    // function with three.
    for (int i = 0; i < 33; ++i) functions33 += linearGray;
    functions33 += "] >>";
    std::string g = linearGray;
    // Missing or short Coords, a missing colour space or function, a wrong type and a wrong
    // function count are all fatal. ShadingType 2.0 is refused too, because a real does not pass
    // for an integer, and a radial shading needs six Coords where four are given.
    const std::vector<std::string> cases = {
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Function " + g + " >>",
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1] /Function " + g + " >>",
        "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1 1] /Function " + g + " >>",
        functions33,
        "<< /ShadingType 2 /Coords [0 0 1 1] /Function " + g + " >>",                            // no ColorSpace
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] >>",                          // no Function
        "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
        "/BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",                                                // mesh as a dictionary
        "<< /ShadingType 8 /ColorSpace /DeviceGray >>",
        "<< /ShadingType 2.0 /ColorSpace /DeviceGray /Coords [0 0 1 1] /Function " + g + " >>",
        // Function counts that do not fit the colour space.
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Function " + g + " >>",
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Function [" + g + g + "] >>",
        "<< /ShadingType 1 /ColorSpace /DeviceGray /Function " + g + " >>", // one input, two needed
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] /Function /Identity >>",
    };
    for (const std::string& text : cases) {
        // A fresh capture for each case makes every refusal prove its own message.
        ErrorCapture errors;
        EXPECT_FALSE(parseShading(text.c_str())) << text;
        EXPECT_GE(errors.count(), 1u) << text;
    }
    // Neither a dictionary nor a stream: refused without a message.
    ErrorCapture errors;
    EXPECT_FALSE(parseShading("[1 2]"));
    EXPECT_EQ(errors.count(), 0u);
}

TEST(Shading, BadBackgroundAndBBoxAreIgnored) {
    // A single function with three outputs is the other accepted form for RGB.
    std::string text = std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Background [1 0] "
                                   "/BBox [0 0 1] /Domain [5] /Extend [true] /Function << /FunctionType 2 /Domain "
                                   "[0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >>");
    ErrorCapture errors;
    auto s = parseShading(text.c_str());
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->getHasBackground());
    EXPECT_FALSE(s->getHasBBox());
    // One message is for a Background with two components instead of three, the other for a BBox
    // with three numbers. The short Domain and Extend fall back to their defaults silently.
    EXPECT_EQ(errors.count(), 2u);
    auto* axial = static_cast<AxialShading*>(s.get());
    EXPECT_EQ(axial->getDomain1(), 1);
    // A one-entry Extend is ignored as a whole, so its true does not reach the first flag.
    EXPECT_FALSE(axial->getExtend0());
}

//------------------------------------------------------------------------ bit reader

TEST(BitReader, ReadsFieldsAcrossBytes) {
    BitWriter w;
    // The fields add up to 48 bits, exactly 6 bytes, so no padding is added before the extra byte.
    // The 32-bit field starts at bit 12 and so spans five bytes.
    w.put(5, 3).put(0x1ff, 9).put(0xdeadbeef, 32).put(1, 1).put(0, 3);
    std::string data = w.data() + "\xa5";
    PdfObject none;
    none.initNull();
    MemorySourceStream str(data.data(), 0, (int64_t)data.size(), &none);
    BitReader reader(&str);
    uint32_t v;
    ASSERT_TRUE(reader.readBits(3, &v));
    EXPECT_EQ(v, 5u);
    ASSERT_TRUE(reader.readBits(9, &v));
    EXPECT_EQ(v, 0x1ffu);
    ASSERT_TRUE(reader.readBits(32, &v));
    EXPECT_EQ(v, 0xdeadbeefu);
    ASSERT_TRUE(reader.readBits(1, &v));
    EXPECT_EQ(v, 1u);
    // 45 bits have been read, so this drops the last 3 bits of the sixth byte. Without it the next
    // field would start with those zeros instead of 0xa.
    reader.flushBits();
    ASSERT_TRUE(reader.readBits(4, &v));
    EXPECT_EQ(v, 0xau);
    ASSERT_TRUE(reader.readBits(4, &v));
    EXPECT_EQ(v, 0x5u);
    // The seventh and last byte is used up, and a read at the end reports failure instead of
    // supplying zeros.
    EXPECT_FALSE(reader.readBits(1, &v));
    reader.close();
}

//------------------------------------------------------------------------ triangle meshes

// Type 4 vertices with 8-bit flag, coordinates and one gray component.
std::string freeFormVertices(const std::vector<int>& flags) {
    BitWriter w;
    // Vertex i sits at (i, 2i) and takes 4 bytes, so a decoded position identifies its vertex.
    for (size_t i = 0; i < flags.size(); ++i) w.put(flags[i], 8).put((uint32_t)i, 8).put((uint32_t)(2 * i), 8).put(200, 8);
    return w.data();
}

const char* const freeFormDict =
    "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
    "/Decode [0 255 0 255 0 1] >>";

std::vector<std::vector<int>> triangleList(const Shading& s) {
    // The cast is unchecked: callers must pass a shading of type 4 or 5.
    const auto& mesh = static_cast<const TriangleMeshShading&>(s);
    std::vector<std::vector<int>> result;
    for (int i = 0; i < mesh.getTriangleCount(); ++i) {
        const MeshTriangle& t = mesh.getTriangleIndices(i);
        result.push_back({t.v[0], t.v[1], t.v[2]});
    }
    return result;
}

TEST(TriangleMesh, FreeFormFlags) {
    struct Case {
        std::vector<int> flags;
        std::vector<std::vector<int>> triangles;
    };
    // Flag 0 starts a new triangle and uses up three vertices. Flag 1 keeps the last two corners
    // of the previous triangle, flag 2 its first and last. In the first case vertex 3 with flag 1
    // extends 0 1 2 to 1 2 3, and vertex 4 with flag 2 extends that to 1 3 4. A new triangle that
    // runs out of vertices is dropped, as the third case shows.
    const std::vector<Case> cases = {
        {{0, 0, 0, 1, 2}, {{0, 1, 2}, {1, 2, 3}, {1, 3, 4}}},
        {{0, 0, 0, 0, 0, 0}, {{0, 1, 2}, {3, 4, 5}}},
        {{0, 0, 0, 0, 0}, {{0, 1, 2}}},
        {{0, 0, 0, 2, 2, 1}, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {3, 4, 5}}},
        {{0, 7, 9, 5}, {{0, 1, 2}, {0, 2, 3}}}, // unknown flags count as 2; the second and third are not read
    };
    for (const Case& c : cases) {
        auto s = parseMesh(freeFormDict, freeFormVertices(c.flags));
        ASSERT_TRUE(s);
        EXPECT_EQ(triangleList(*s), c.triangles);
    }

    auto s = parseMesh(freeFormDict, freeFormVertices({0, 0, 0}));
    ASSERT_TRUE(s);
    auto* mesh = static_cast<TriangleMeshShading*>(s.get());
    double x[3], y[3];
    Color color[3];
    mesh->getTriangle(0, &x[0], &y[0], &color[0], &x[1], &y[1], &color[1], &x[2], &y[2], &color[2]);
    // 8-bit fields over Decode [0 255 ...] are taken at face value.
    EXPECT_EQ(x[2], 2);
    EXPECT_EQ(y[2], 4);
    // The component has Decode [0 1], so byte 200 becomes 200 / 255 rather than 200.
    EXPECT_EQ(color[1].c[0], doubleToComponent(200 / 255.0));
    auto copy = s->copy();
    s.reset();
    EXPECT_EQ(triangleList(*copy), (std::vector<std::vector<int>>{{0, 1, 2}}));
}

TEST(TriangleMesh, TruncatedDataDropsTheLastVertex) {
    std::string data = freeFormVertices({0, 0, 0, 1});
    // Removing one byte leaves the fourth vertex without its gray value. That whole vertex is
    // dropped, while the triangle before it stays.
    auto s = parseMesh(freeFormDict, data.substr(0, data.size() - 1));
    ASSERT_TRUE(s);
    EXPECT_EQ(triangleList(*s), (std::vector<std::vector<int>>{{0, 1, 2}}));
    EXPECT_EQ(static_cast<TriangleMeshShading*>(s.get())->getVertexCount(), 3);
}

TEST(TriangleMesh, SmallFieldsAndFunctions) {
    // 2-bit coordinates over [0 3], a 4-bit parametric value, and a function.
    BitWriter w;
    for (int i = 0; i < 3; ++i) {
        // A 2-bit flag, two 2-bit coordinates and a 4-bit parameter make 10 bits, padded to 2
        // bytes.
        w.put(0, 2).put(3, 2).put(i, 2).put(i == 2 ? 15 : 0, 4);
        // The reader skips to a byte boundary after each vertex. Without the padding here it would
        // lose the first bits of the next one.
        w.align();
    }
    std::string dict = std::string("<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 2 /BitsPerComponent 4 "
                                   "/BitsPerFlag 2 /Decode [0 3 0 3 0 1] /Function ") +
                       linearGray + " >>";
    auto s = parseMesh(dict.c_str(), w.data());
    ASSERT_TRUE(s);
    auto* mesh = static_cast<TriangleMeshShading*>(s.get());
    ASSERT_EQ(mesh->getTriangleCount(), 1);
    double x[3], y[3];
    Color color[3];
    mesh->getTriangle(0, &x[0], &y[0], &color[0], &x[1], &y[1], &color[1], &x[2], &y[2], &color[2]);
    // The largest 2-bit value is 3 and maps to the top of Decode [0 3], so the raw value is kept.
    EXPECT_EQ(x[0], 3);
    EXPECT_EQ(y[2], 2);
    EXPECT_EQ(color[0].c[0], 0);
    // With a function present a vertex carries one parameter instead of colour components: 15 / 15
    // = 1 goes through the function and gives full gray.
    EXPECT_EQ(color[2].c[0], 0x10000);
}

TEST(TriangleMesh, Lattice) {
    struct Case {
        int vertices;
        int triangles;
    };
    // Rows have four vertices, and two neighbouring rows enclose three cells of two triangles.
    // Twelve vertices make three rows and 2 * 3 * 2 = 12 triangles. Eleven make two full rows and
    // 6 triangles, with the partial row ignored. A single row, or no data at all, still parses but
    // yields no triangles.
    const Case cases[] = {{12, 12}, {11, 6}, {7, 0}, {4, 0}, {0, 0}};
    for (const Case& c : cases) {
        BitWriter w;
        // Lattice vertices carry no flag, since their place in the row decides how they connect.
        for (int i = 0; i < c.vertices; ++i) w.put(i % 4, 8).put(i / 4, 8).put(0, 8);
        auto s = parseMesh("<< /ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                           "/VerticesPerRow 4 /Decode [0 255 0 255 0 1] >>",
                           w.data());
        ASSERT_TRUE(s);
        auto list = triangleList(*s);
        EXPECT_EQ((int)list.size(), c.triangles) << c.vertices;
        if (c.triangles > 0) {
            // The first cell has corners 0, 1, 4 and 5 and is split along the diagonal from 1 to
            // 4.
            EXPECT_EQ(list[0], (std::vector<int>{0, 1, 4}));
            EXPECT_EQ(list[1], (std::vector<int>{1, 4, 5}));
            // The last cell has corners 6, 7, 10, 11 with three rows and 2, 3, 6, 7 with two.
            EXPECT_EQ(list.back(), c.vertices == 12 ? (std::vector<int>{7, 10, 11}) : (std::vector<int>{3, 6, 7}));
        }
    }
}

TEST(MeshShading, RefusedSetUps) {
    // Field widths are tried just outside their limits: 0 and 33 bits for coordinates, 0 and 17
    // for components, 0 and 3 for flags. A missing width or a real such as 8.0 is refused as well,
    // as are a Decode with five numbers and rows of fewer than two vertices.
    const char* cases[] = {
        "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 0 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
        "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 33 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
        "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 0 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
        "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 17 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
        "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 0 /Decode [0 1 0 1 0 1] >>",
        "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 3 /Decode [0 1 0 1 0 1] >>",
        "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 1 0 1 0 1] >>",
        "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8.0 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
        "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0] >>",
        "<< /ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 1 /Decode [0 1 0 1 0 1] >>",
        "<< /ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 1 0 1 0 1] >>",
        "<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 1 0 1 0 1] >>",
        "<< /ShadingType 7 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] /Function 5 >>",
        "<< /ShadingType 4 /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
        // Functions need one output per component of the space.
        "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
        "/Decode [0 1 0 1 0 1] /Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>",
    };
    for (const char* dict : cases) {
        ErrorCapture errors;
        // The body has 64 bytes of data, so a refusal comes from the dictionary and not from an
        // empty stream.
        EXPECT_FALSE(parseMesh(dict, std::string(64, '\x11'))) << dict;
        EXPECT_GE(errors.count(), 1u) << dict;
    }
}

//------------------------------------------------------------------------ patch meshes

// Writes a point with 2-bit coordinates (Decode [0 3 0 3]) and 8-bit colour.
void putPoint(BitWriter* w, int x, int y) { w->put(x, 2).put(y, 2); }

// Row and column of the 12 boundary points in the order the data lists them: along row 0, down
// column 3, back along row 3 and up column 0.
const int boundaryOrder[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                                  {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};

TEST(PatchMesh, CoonsInteriorPointsFromTheLattice) {
    // p_ij = (j, i) on the lattice (3 x the unit lattice j/3, i/3).
    BitWriter w;
    w.put(0, 8);
    // Column goes in as x and row as y, hence the swapped indices.
    for (const auto& ij : boundaryOrder) putPoint(&w, ij[1], ij[0]);
    for (int c = 0; c < 4; ++c) w.put(c * 80, 8);
    auto s = parseMesh("<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 2 /BitsPerComponent 8 "
                       "/BitsPerFlag 8 /Decode [0 3 0 3 0 255] >>",
                       w.data());
    ASSERT_TRUE(s);
    auto* mesh = static_cast<PatchMeshShading*>(s.get());
    ASSERT_EQ(mesh->getPatchCount(), 1);
    const MeshPatch& p = mesh->getPatch(0);
    const int interior[4][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    for (const auto& ij : interior) {
        // A Coons patch stores no interior points, so these four are calculated from the boundary.
        // On an evenly spaced boundary they must land on the lattice, for example p11 at (1, 1).
        // The tolerance allows for rounding in that calculation.
        EXPECT_NEAR(p.x[ij[0]][ij[1]], ij[1], 1e-12) << ij[0] << ij[1];
        EXPECT_NEAR(p.y[ij[0]][ij[1]], ij[0], 1e-12) << ij[0] << ij[1];
    }
    // Colours come in the order 00, 01, 11, 10.
    EXPECT_EQ(p.color[0][0].c[0], 0);
    // Decode [0 255] keeps the raw 80, which in fixed point is 80 << 16. Values above 1 are kept
    // here, not clamped.
    EXPECT_EQ(p.color[0][1].c[0], 80 << 16);
    EXPECT_EQ(p.color[1][1].c[0], 160 << 16);
    EXPECT_EQ(p.color[1][0].c[0], 240 << 16);
}

// A tensor patch with flag 0 whose points are numbered by data order, then continuations.
TEST(PatchMesh, ContinuationFlagsShareEdgesAndColours) {
    auto writeValue = [](BitWriter* w, int v) { w->put(v, 8).put(v + 100, 8); };
    BitWriter w;
    // Flag 0: 16 points, x = order index, y = x + 100; colours 1..4.
    w.put(0, 8);
    // The first 12 points follow boundaryOrder. Points 12 to 15 are the interior ones, in the
    // order p11, p12, p22, p21.
    for (int i = 0; i < 16; ++i) writeValue(&w, i);
    for (int c = 1; c <= 4; ++c) w.put(c, 8);
    // Flags 1, 2, 3, each continuing the patch before it: 12 points and 2 colours.
    for (int flag = 1; flag <= 3; ++flag) {
        w.put(flag, 8);
        // The values start at 20, 40 and 60, so any x tells which patch it was read for. The
        // largest is 71, and even with 100 added it fits in 8 bits.
        for (int i = 0; i < 12; ++i) writeValue(&w, 20 * flag + i);
        w.put(10 * flag, 8).put(10 * flag + 1, 8);
    }
    auto s = parseMesh("<< /ShadingType 7 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                       "/BitsPerFlag 8 /Decode [0 255 0 255 0 255] >>",
                       w.data());
    ASSERT_TRUE(s);
    auto* mesh = static_cast<PatchMeshShading*>(s.get());
    ASSERT_EQ(mesh->getPatchCount(), 4);
    const MeshPatch& p0 = mesh->getPatch(0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(p0.x[boundaryOrder[i][0]][boundaryOrder[i][1]], i);
    EXPECT_EQ(p0.x[1][1], 12);
    EXPECT_EQ(p0.x[1][2], 13);
    EXPECT_EQ(p0.x[2][2], 14);
    EXPECT_EQ(p0.x[2][1], 15);
    EXPECT_EQ(p0.y[2][1], 115);

    // Flag 1 takes p03 p13 p23 p33 and colours 01, 11 of the previous patch.
    const MeshPatch& p1 = mesh->getPatch(1);
    EXPECT_EQ(p1.x[0][0], p0.x[0][3]);
    EXPECT_EQ(p1.x[0][1], p0.x[1][3]);
    EXPECT_EQ(p1.x[0][2], p0.x[2][3]);
    EXPECT_EQ(p1.x[0][3], p0.x[3][3]);
    EXPECT_EQ(p1.x[1][3], 20); // the first point read
    // Four points are inherited, so a point's place in the data is its boundary index less 4. p10
    // has index 11, giving 20 + 7 = 27.
    EXPECT_EQ(p1.x[1][0], 27);
    EXPECT_EQ(p1.x[1][1], 28);
    EXPECT_EQ(p1.color[0][0].c[0], p0.color[0][1].c[0]);
    EXPECT_EQ(p1.color[0][1].c[0], p0.color[1][1].c[0]);
    // The two colours read go to corners 11 and 10, as corners 00 and 01 came from the shared
    // edge.
    EXPECT_EQ(p1.color[1][1].c[0], 10 << 16);
    EXPECT_EQ(p1.color[1][0].c[0], 11 << 16);

    // Flag 2: p33 p32 p31 p30 and colours 11, 10.
    const MeshPatch& p2 = mesh->getPatch(2);
    // The edge is taken over backwards, from p33 to p30, so the new patch starts where the
    // previous edge ends.
    EXPECT_EQ(p2.x[0][0], p1.x[3][3]);
    EXPECT_EQ(p2.x[0][3], p1.x[3][0]);
    EXPECT_EQ(p2.color[0][0].c[0], p1.color[1][1].c[0]);
    EXPECT_EQ(p2.color[0][1].c[0], p1.color[1][0].c[0]);

    // Flag 3: p30 p20 p10 p00 and colours 10, 00.
    const MeshPatch& p3 = mesh->getPatch(3);
    EXPECT_EQ(p3.x[0][0], p2.x[3][0]);
    EXPECT_EQ(p3.x[0][1], p2.x[2][0]);
    EXPECT_EQ(p3.x[0][2], p2.x[1][0]);
    EXPECT_EQ(p3.x[0][3], p2.x[0][0]);
    EXPECT_EQ(p3.color[0][0].c[0], p2.color[1][0].c[0]);
    EXPECT_EQ(p3.color[0][1].c[0], p2.color[0][0].c[0]);

    EXPECT_EQ(p3.x[0][0], 45); // p30 of flag 2's data, its sixth point

    auto copy = s->copy();
    s.reset();
    // The value 45 was inherited through the previous patch, and the copy holds it without the
    // original.
    EXPECT_EQ(static_cast<PatchMeshShading*>(copy.get())->getPatch(3).x[0][0], 45);
}

TEST(PatchMesh, OrphanContinuationsAndTruncation) {
    auto coonsPatch = [](BitWriter* w, int flag) {
        w->put(flag, 8);
        // A continuation leaves out the four shared points and two shared colours. It takes 1 + 4
        // + 2 = 7 bytes, against 1 + 6 + 4 = 11 for a full patch.
        int points = flag == 0 ? 12 : 8;
        for (int i = 0; i < points; ++i) putPoint(w, i % 4, i / 4);
        for (int c = 0; c < (flag == 0 ? 4 : 2); ++c) w->put(c, 8);
        w->align();
    };
    const char* dict = "<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 2 /BitsPerComponent 8 "
                       "/BitsPerFlag 8 /Decode [0 3 0 3 0 255] >>";
    // A first patch with flag 1 has nothing to continue: it is read past and dropped, as is a flag 5.
    BitWriter w;
    // The dropped patches must still be consumed at their full 7 bytes, or the next flag would be
    // read from the middle of a patch. The last patch, with flag 2, continues the one with flag 0,
    // since the patch in between was not kept.
    coonsPatch(&w, 1);
    coonsPatch(&w, 0);
    coonsPatch(&w, 5);
    coonsPatch(&w, 2);
    ErrorCapture errors;
    auto s = parseMesh(dict, w.data());
    ASSERT_TRUE(s);
    EXPECT_EQ(static_cast<PatchMeshShading*>(s.get())->getPatchCount(), 2);
    // Two patches are dropped, but there is one message in all.
    EXPECT_EQ(errors.count(), 1u);

    // Data that ends inside a patch keeps the patches before it.
    BitWriter t;
    coonsPatch(&t, 0);
    coonsPatch(&t, 1);
    std::string data = t.data();
    // The two bytes removed are the colours of the second patch. Its points are complete, yet the
    // patch is not kept.
    s = parseMesh(dict, data.substr(0, data.size() - 2));
    ASSERT_TRUE(s);
    EXPECT_EQ(static_cast<PatchMeshShading*>(s.get())->getPatchCount(), 1);
}

} // namespace
