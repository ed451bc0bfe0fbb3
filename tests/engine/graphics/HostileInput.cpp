// Self-referencing and oversized inputs, read through a real cross-reference table: each must be
// refused (or cut short) cleanly, within the counts that bound its work.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/graphics/ColorSpaceDerived.h"
#include "engine/graphics/Function.h"
#include "engine/graphics/Pattern.h"
#include "engine/graphics/Shading.h"
#include "engine/graphics/TestObjects.h"
#include "engine/stream/MemorySourceStream.h"

namespace {

// A PDF file with the given objects and a classic cross-reference table.
std::string buildPdf(const std::map<int, std::string>& objects) {
    std::string out = "%PDF-1.4\n";
    std::map<int, size_t> offsets;
    for (const auto& [num, body] : objects) {
        offsets[num] = out.size();
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    int size = objects.rbegin()->first + 1;
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        char line[32];
        if (offsets.count(n)) {
            std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offsets[n]);
        } else {
            std::snprintf(line, sizeof(line), "0000000000 00000 f \n");
        }
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return out;
}

std::string streamObject(const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A document held in memory with its table.
class Document {
public:
    explicit Document(const std::map<int, std::string>& objects) : data(buildPdf(objects)) {
        PdfObject none;
        none.initNull();
        file = std::make_unique<MemorySourceStream>(data.data(), 0, (int64_t)data.size(), &none);
        table = std::make_unique<CrossReferenceTable>(file.get());
    }
    Obj load(int num) {
        Obj o;
        table->loadObject(num, 0, o.get());
        return o;
    }
    bool ok() const { return table->isOk(); }

private:
    std::string data;
    std::unique_ptr<MemorySourceStream> file;
    std::unique_ptr<CrossReferenceTable> table;
};

const char* const catalog = "<< /Type /Catalog >>";

TEST(HostileInput, SelfReferencingStitchingFunctions) {
    std::string sub;
    for (int i = 0; i < 32; ++i) sub += "2 0 R ";
    std::string bounds, encode;
    for (int i = 0; i < 31; ++i) bounds += std::to_string((i + 1) / 32.0) + " ";
    for (int i = 0; i < 32; ++i) encode += "0 1 ";
    auto stitching = [&](const std::string& functions) {
        return "<< /FunctionType 3 /Domain [0 1] /Functions [" + functions + "] /Bounds [" + bounds + "] /Encode [" +
               encode + "] >>";
    };
    std::map<int, std::string> objects = {{1, catalog}, {2, stitching(sub)}};
    // A DAG: every level refers 32 times to the next one, twelve levels deep.
    for (int level = 0; level < 12; ++level) {
        std::string refs;
        for (int i = 0; i < 32; ++i) refs += std::to_string(11 + level) + " 0 R ";
        objects[10 + level] = stitching(refs);
    }
    objects[22] = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
    // A two-object cycle.
    objects[30] = stitching("31 0 R " + sub.substr(6));
    objects[31] = "<< /FunctionType 3 /Domain [0 1] /Functions [30 0 R] /Bounds [] /Encode [0 1] >>";
    Document doc(objects);
    ASSERT_TRUE(doc.ok());

    ErrorCapture errors;
    for (int num : {2, 10, 30, 31}) {
        Obj o = doc.load(num);
        ASSERT_TRUE(o->isDictionary()) << num;
        EXPECT_FALSE(Function::parse(*o)) << num;
    }
    EXPECT_GE(errors.count(), 4u);

    // Seven levels of the DAG are within the depth limit but would take 32^7 parses: the budget of
    // functions per parse stops it. Its last level alone parses.
    Obj wide = doc.load(15);
    FunctionParseContext context;
    EXPECT_FALSE(Function::parse(*wide, &context));
    EXPECT_LE(context.functionCount, maxFunctionsPerParse + 1);
    Obj shallow = doc.load(21);
    EXPECT_TRUE(Function::parse(*shallow));
}

TEST(HostileInput, SelfReferencingColorSpaces) {
    std::map<int, std::string> objects = {
        {1, catalog},
        {2, "[/Indexed 2 0 R 0 <00>]"},
        {3, "[/Separation /A 3 0 R /Identity]"},
        {4, "[/ICCBased 5 0 R]"},
        {5, streamObject("/N 3 /Alternate 4 0 R", "")},
        {6, "[/Pattern 6 0 R]"},
        {7, "[/DeviceN [/A] 8 0 R /Identity]"},
        {8, "[/DeviceN [/B] 7 0 R /Identity]"},
        {9, "[/Indexed [/ICCBased 5 0 R] 0 <000000>]"},
    };
    Document doc(objects);
    ASSERT_TRUE(doc.ok());
    ErrorCapture errors;
    for (int num : {2, 3, 6, 7, 8}) {
        Obj o = doc.load(num);
        ASSERT_TRUE(o->isArray()) << num;
        EXPECT_FALSE(ColorSpace::parse(*o)) << num;
    }
    // An ICCBased space whose alternate is itself: the alternate is refused where the reference
    // repeats, and the default for N = 3 takes its place.
    Obj icc = doc.load(4);
    std::unique_ptr<ColorSpace> cs = ColorSpace::parse(*icc);
    ASSERT_TRUE(cs);
    EXPECT_EQ(cs->componentCount(), 3);
    const ColorSpace* alt = static_cast<ICCBasedColorSpace*>(cs.get())->getAlternate();
    ASSERT_EQ(alt->mode(), csICCBased);
    EXPECT_EQ(static_cast<const ICCBasedColorSpace*>(alt)->getAlternate()->mode(), csDeviceRGB);
    Obj indexed = doc.load(9);
    cs = ColorSpace::parse(*indexed);
    ASSERT_TRUE(cs);
    EXPECT_EQ(static_cast<IndexedColorSpace*>(cs.get())->getBase()->mode(), csICCBased);
    EXPECT_GE(errors.count(), 5u);
}

TEST(HostileInput, PatternsAndShadingsReferringToThemselves) {
    std::map<int, std::string> objects = {
        {1, catalog},
        {2, "<< /PatternType 2 /Shading 2 0 R >>"},
        {3, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] /Function 4 0 R >>"},
        {4, "<< /FunctionType 3 /Domain [0 1] /Functions [4 0 R] /Bounds [] /Encode [0 1] >>"},
        {5, streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources "
                         "<< /Pattern << /P 5 0 R >> >>",
                         "0 0 1 1 re f")},
    };
    Document doc(objects);
    ASSERT_TRUE(doc.ok());
    ErrorCapture errors;
    Obj p = doc.load(2);
    EXPECT_FALSE(Pattern::parse(*p));
    Obj s = doc.load(3);
    EXPECT_FALSE(Shading::parse(*s));
    // A tiling pattern naming itself in its resources parses: following the resources is the
    // painting's business, which bounds its own nesting.
    Obj t = doc.load(5);
    EXPECT_TRUE(Pattern::parse(*t));
}

TEST(HostileInput, HugeCountsAreCutShort) {
    // A lattice mesh of more vertices than we hold: the mesh stops at the cap with one report.
    std::string data((size_t)(maxMeshVertices + 1000) * 3, '\x07');
    std::string dict = "<< /ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                       "/VerticesPerRow 1000 /Decode [0 1 0 1 0 1] >>";
    ErrorCapture errors;
    Obj mesh = pdfStream(dict.c_str(), data);
    std::unique_ptr<Shading> s = Shading::parse(*mesh);
    ASSERT_TRUE(s);
    EXPECT_EQ(static_cast<TriangleMeshShading*>(s.get())->getVertexCount(), maxMeshVertices);
    EXPECT_EQ(errors.count(), 1u);

    // Sample tables asking for more than the data holds: refused before any sample is read.
    errors.clear();
    Function::takeSamplesRead();
    Obj f = pdfStream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Size [4096 4096] "
                      "/BitsPerSample 8 >>",
                      std::string(1000, 'x'));
    EXPECT_FALSE(Function::parse(*f));
    EXPECT_EQ(Function::takeSamplesRead(), 0);
    EXPECT_EQ(errors.count(), 1u);

    // A PostScript program nested far beyond the limit, and one of a million tokens.
    std::string deep(200000, '{');
    std::string wide = "{ " + std::string(2000000, ' ');
    for (int i = 0; i < 100000; ++i) wide += "1 pop ";
    wide += "}";
    Obj d = pdfStream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", deep);
    EXPECT_FALSE(Function::parse(*d));
    Obj w = pdfStream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", wide);
    auto program = Function::parse(*w);
    ASSERT_TRUE(program);
    double in[maxFunctionInputs] = {0.5}, out[maxFunctionOutputs];
    program->transform(in, out);
    EXPECT_EQ(out[0], 0.5);
}

TEST(HostileInput, RandomBytesThroughTheParsers) {
    // Arbitrary bytes as PostScript programs and mesh data: nothing may crash or hang.
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) & 0xff;
    };
    const char* alphabet = "{}0123456789.- abcdefghijklmnopqrstuvwxyz%\n";
    size_t alphabetSize = std::strlen(alphabet);
    ErrorCapture errors;
    for (int round = 0; round < 300; ++round) {
        std::string program = "{";
        int len = 1 + (int)(next() % 200);
        for (int i = 0; i < len; ++i) program += alphabet[next() % alphabetSize];
        Obj o = pdfStream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", program);
        if (auto f = Function::parse(*o)) {
            double in[maxFunctionInputs] = {0.3, 0.7}, out[maxFunctionOutputs];
            f->transform(in, out);
        }
        std::string bytes;
        for (int i = 0; i < 300; ++i) bytes += (char)next();
        const char* meshes[] = {
            "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 32 /BitsPerComponent 16 /BitsPerFlag 2 "
            "/Decode [0 1 0 1 0 1 0 1 0 1] >>",
            "<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 3 /BitsPerComponent 5 /BitsPerFlag 2 "
            "/Decode [0 1 0 1 0 1] >>",
            "<< /ShadingType 7 /ColorSpace /DeviceCMYK /BitsPerCoordinate 1 /BitsPerComponent 1 /BitsPerFlag 4 "
            "/Decode [0 1 0 1 0 1 0 1 0 1 0 1] >>",
        };
        for (const char* dict : meshes) {
            Obj m = pdfStream(dict, bytes);
            auto s = Shading::parse(*m);
            ASSERT_TRUE(s);
        }
    }
}

} // namespace
