// qmtool graphics FILE...: parses every function, colour space, shading, pattern and image colour
// set-up among a file's objects with the engine's graphics parsers, and prints how many of each parse
// and which objects are refused ("num gen kind"), for sweeps of the corpus. With --meshes each mesh
// shading is listed as "mesh num type count xMin yMin xMax yMax" (the extent of its decoded points).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfDocument.h"
#include "engine/graphics/ColorSpace.h"
#include "engine/graphics/Function.h"
#include "engine/graphics/ImageSampleConverter.h"
#include "engine/graphics/Pattern.h"
#include "engine/graphics/Shading.h"
#include "engine/stream/Stream.h"
#include "tools/qmtool/Command.h"

namespace {

// Loads every object in use from each file's cross-reference table and passes it to checkObject,
// which picks a parser by the object's shape and keys. count adds each result to one of five
// tallies, made anew for each file, and reports a refusal at once; the totals follow on one line
// per file. A refused object leaves the exit status alone, while an unusable table or lack of
// memory sets it to 1.
const char* usage = "graphics [--meshes] FILE...";
// Set when the argument loop meets --meshes and not cleared again, so it applies to the files
// named after the option.
bool listMeshes = false;

struct Tally {
    const char* kind;
    int ok = 0;
    int failed = 0;
};

// Tells a colour space from an ordinary array by its first element. Names outside the list, such
// as DeviceRGB, do not match, so those arrays are not counted at all.
bool isColorSpaceFamily(const PdfObject& first) {
    static const char* const families[] = {"CalGray", "CalRGB", "Lab", "ICCBased", "Indexed", "Separation", "DeviceN"};
    for (const char* f : families) {
        if (first.isName(f)) return true;
    }
    return false;
}

void count(Tally* t, bool ok, int num, int gen) {
    if (ok) {
        ++t->ok;
    } else {
        ++t->failed;
        std::printf("refused %d %d %s\n", num, gen, t->kind);
    }
}

// The casts below are unchecked and rely on the type alone: 4 and 5 are triangle meshes, anything
// higher a patch mesh. Callers must therefore pass only types from 4 up.
void printMesh(const Shading& shading, int num) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int n = 0;
    auto extend = [&](double x, double y) {
        // The first point sets both corners, so the initial zeros do not stretch the box: (5,7)
        // and (8,6) give 5 6 8 7. A mesh without points prints zeros.
        if (n++ == 0) {
            x0 = x1 = x;
            y0 = y1 = y;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    };
    int count;
    if (shading.getType() <= 5) {
        const auto& mesh = static_cast<const TriangleMeshShading&>(shading);
        count = mesh.getTriangleCount();
        for (int i = 0; i < mesh.getVertexCount(); ++i) extend(mesh.getVertex(i).x, mesh.getVertex(i).y);
    } else {
        const auto& mesh = static_cast<const PatchMeshShading&>(shading);
        count = mesh.getPatchCount();
        for (int i = 0; i < count; ++i) {
            const MeshPatch& p = mesh.getPatch(i);
            // Runs through the 4 by 4 points row by row; j = 6 is [1][2]. Control points can lie
            // outside the painted surface, so the extent may be larger than it.
            for (int j = 0; j < 16; ++j) extend(p.x[j / 4][j % 4], p.y[j / 4][j % 4]);
        }
    }
    std::printf("mesh %d %d %d %g %g %g %g\n", num, shading.getType(), count, x0, y0, x1, y1);
}

// Counts an object under one kind at most: the first key that matches decides, and an object that
// matches none is passed over.
void checkObject(const PdfObject& obj, int num, int gen, Tally* tallies) {
    const Dictionary* dict = obj.isDictionary() ? obj.getDictionary() : obj.isStream() ? obj.getStream()->dictionary() : nullptr;
    if (obj.isArray() && obj.getArray()->length() > 0) {
        PdfObject first;
        obj.getArray()->get(0, &first);
        if (isColorSpaceFamily(first)) count(&tallies[1], ColorSpace::parse(obj) != nullptr, num, gen);
        first.release();
        return;
    }
    if (!dict) return;
    PdfObject entry;
    // The tests share entry, so each later one releases it before its own lookup, and the release
    // at the end frees the last value.
    if (!dict->lookup("FunctionType", &entry)->isNull()) {
        count(&tallies[0], Function::parse(obj) != nullptr, num, gen);
    } else if (entry.release(), !dict->lookup("ShadingType", &entry)->isNull()) {
        std::unique_ptr<Shading> shading = Shading::parse(obj);
        count(&tallies[2], shading != nullptr, num, gen);
        if (shading && listMeshes && shading->getType() >= 4) printMesh(*shading, num);
    } else if (entry.release(), !dict->lookup("PatternType", &entry)->isNull()) {
        count(&tallies[3], Pattern::parse(obj) != nullptr, num, gen);
    } else if (entry.release(), obj.isStream() && dict->lookup("Subtype", &entry)->isName("Image")) {
        PdfObject mask, csObj, bpc, decode;
        bool imageMask = dict->lookup("ImageMask", &mask)->isBool() && mask.getBool();
        dict->lookup("ColorSpace", &csObj);
        dict->lookup("BitsPerComponent", &bpc);
        dict->lookup("Decode", &decode);
        // Image masks, and images lacking a colour space or an integer bit depth, are left out of
        // the tally rather than counted as refused.
        if (!imageMask && !csObj.isNull() && bpc.isInt()) {
            std::unique_ptr<ColorSpace> cs = ColorSpace::parse(csObj);
            bool ok = false;
            // The converter takes over the colour space, so cs is empty afterwards. A colour space
            // that did not parse leaves ok false and counts as a refused image.
            if (cs) ok = ImageSampleConverter(bpc.getInt(), decode, std::move(cs)).isOk();
            count(&tallies[4], ok, num, gen);
        }
        mask.release();
        csObj.release();
        bpc.release();
        decode.release();
    }
    entry.release();
}

int graphicsCommand(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: qmtool %s\n", usage);
        return 2;
    }
    int status = 0;
    for (const std::string& path : args) {
        if (path == "--meshes") {
            listMeshes = true;
            continue;
        }
        // checkObject addresses these by index, so the order must match its numbers.
        Tally tallies[5] = {{"function"}, {"colorspace"}, {"shading"}, {"pattern"}, {"image"}};
        try {
            PdfDocument document(new ByteString(path.c_str()), nullptr, nullptr);
            CrossReferenceTable* table = document.xref();
            if (!table || !table->isOk()) {
                std::fprintf(stderr, "qmtool: %s: no usable cross-reference table\n", path.c_str());
                status = 1;
                // Skips the totals line too; running out of memory, by contrast, still prints the
                // totals reached so far.
                continue;
            }
            for (int32_t n = 0; n < table->size(); ++n) {
                const CrossReferenceEntry& e = table->entry(n);
                if (e.type == CrossReferenceType::Free) continue;
                // Objects held in object streams have generation 0 by definition, so the entry's
                // own field is not used for them.
                int gen = e.type == CrossReferenceType::Compressed ? 0 : e.generation;
                PdfObject object;
                table->loadObject(n, gen, &object);
                checkObject(object, n, gen, tallies);
                object.release();
            }
        } catch (const GMemException&) {
            std::fprintf(stderr, "qmtool: %s: out of memory\n", path.c_str());
            status = 1;
        }
        std::printf("%s:", path.c_str());
        // Prints parsed out of tried: 3 parsed and 2 refused show as 3/5.
        for (const Tally& t : tallies) std::printf(" %s %d/%d", t.kind, t.ok, t.ok + t.failed);
        std::printf("\n");
    }
    return status;
}

} // namespace

QMTOOL_COMMAND("graphics", usage, graphicsCommand);
