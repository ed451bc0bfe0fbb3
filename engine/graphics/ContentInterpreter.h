#pragma once

#include "engine/core/PdfObject.h"
#include "engine/graphics/Color.h"
#include "engine/graphics/Function.h"
#include "engine/graphics/OutputDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

class ColorSpace;
class CrossReferenceTable;
class GraphicsState;
class OptionalContent;
class PdfParser;
class ResourceScope;
class SimpleFont;
class Pattern;
class TilingPattern;
class ShadingPattern;
class Shading;
class FunctionShading;
class AxialShading;
class RadialShading;
class TriangleMeshShading;
class PatchMeshShading;
struct MeshPatch;

class ContentInterpreter;

// One row of the operator table.
struct ContentOperator {
    static constexpr int maxArgs = 33;
    using Handler = void (ContentInterpreter::*)(PdfObject* args, int count);
    char name[4];
    // n >= 0: exactly n operands are used; -n: at most n.
    int32_t argCount;
    int32_t argKinds[maxArgs];
    Handler handler;
};

// Argument-kind codes of the operator table.
enum ContentArgKind : int32_t {
    argBool = 0,
    argInt = 1,
    argNum = 2,
    argString = 3,
    argName = 4,
    argArray = 5,
    argProps = 6,      // dictionary or name
    argSCN = 7,        // number or name
};

// The border of an annotation, drawn around its appearance.
struct AnnotationBorder {
    double width = 0;
    int style = 0; // 1 dashed, 4 underlined
    const double* dash = nullptr;
    int dashLength = 0;
    double r = 0, g = 0, b = 0;
};

// Runs the content streams of one page and of everything reached from it (forms, patterns, soft masks,
// Type 3 glyphs, annotation appearances), driving the output device.
class ContentInterpreter {
public:
    // resources and cropBox may be null; boxes are x1 y1 x2 y2.
    ContentInterpreter(CrossReferenceTable* xref, OutputDevice* out, int pageNumber, Dictionary* resources,
                       double hDPI, double vDPI, const double* pageBox, const double* cropBox, int rotate,
                       AbortCheckFunction abortCheck, void* abortCheckData);
    ~ContentInterpreter();
    ContentInterpreter(const ContentInterpreter&) = delete;
    ContentInterpreter& operator=(const ContentInterpreter&) = delete;

    // Runs a stream or an array of streams.
    void display(PdfObject* content, bool topLevel = true);
    // Draws an annotation appearance into the rectangle (default user space).
    void drawAnnotation(PdfObject* appearance, const AnnotationBorder* border, double xMin, double yMin,
                        double xMax, double yMax);

    void saveState();
    void restoreState();
    void pushResources(Dictionary* resources);
    void popResources();
    int64_t currentPosition();

    GraphicsState* getState() { return state; }
    // For annotations: false for an OC entry whose groups are off in the default configuration.
    bool isOptionalContentVisible(const PdfObject& entry) { return optionalContentVisible(entry); }
    const double* getBaseMatrix() const { return baseMatrix; }

    // The operator table, sorted by name in byte order.
    static const ContentOperator operatorTable[];
    static const int operatorCount;
    static const ContentOperator* findOperator(const char* name);

    // Nesting of forms, patterns, soft masks, Type 3 glyphs and annotations together: real files nest a
    // few levels, and every level is a nested run with its own stack frames.
    static constexpr int maxNesting = 20;
    // Runs of a tiling pattern's content (tiles, or copies of a drawn cell) a fill may always make; beyond it
    // and beyond the clip's device pixels the fill is refused.
    static constexpr int64_t maxTiles = 1 << 18;

    // The work one page may do, about a hundred times the most that a page of our test corpus does
    // (tools/corpus-work.sh): beyond it the page stops where it is, reported once, and what was drawn
    // stays. It bounds nesting that multiplies, forms that each draw the next many times, which the
    // nesting limit and the cycle check do not. Work is counted in objects read from content; starting
    // a nested run (fetching and parsing its stream, a parser, a saved state, a clip) costs about as
    // much as a hundred of them.
    static constexpr int64_t maxPageWork = int64_t(1) << 26;
    // The work budget of the pages begun on this thread from now on (maxPageWork until set; a test sets
    // a smaller one to reach it with less work). Answers the budget it replaces.
    static int64_t setPageWorkBudget(int64_t budget);
    static constexpr int64_t runWork = 100;
    // Sampled-function samples read (in colour spaces, shadings, transfer functions parsed on the way)
    // per unit of work.
    static constexpr int64_t samplesPerWork = 4;
    // Pixels composited, in areas of the page (of at least a million pixels, so that the edges of a
    // small page's many small fills do not count for more than they cost).
    static constexpr int64_t maxPageAreasPainted = int64_t(1) << 15;
    // Saves nested deeper than this are refused, reported once, and so are the restores that match
    // them: every saved state is held until its restore.
    static constexpr int32_t maxSaveDepth = 1 << 12;

private:
    friend struct ContentOperatorTableAccess;

    void run(bool topLevel);
    void execute(PdfObject* command, PdfObject* args, int count);
    bool checkArg(const PdfObject& arg, int kind);
    void printObject(const PdfObject& obj);

    // Optional content: false for an OC entry whose groups are off in the default configuration.
    bool optionalContentVisible(const PdfObject& entry);
    // True while marked content of a hidden group runs: paths, text, images and shadings are not
    // painted, but the graphics state (clips included) still changes.
    bool contentHidden() const { return hiddenContent > 0; }

    // Nested runs: false when the nesting is too deep or the stream is already being drawn.
    bool enterNested(Stream* str, int* identity);
    void leaveNested(int identity);

    // The page's work: objects read from content and nested runs started, and the device's pixels.
    // Past the budget the page stops.
    void spendWork(int64_t n) {
        work.work += n;
        if (work.work > workBudget) stopForWork();
    }
    void notePixels() {
        work.pixels = out->pixelsPainted() - pixelsAtStart;
        if (work.pixels > pixelBudget) stopForWork();
    }
    void stopForWork();

    // Compatibility, marked content, rendering intent.
    void opBeginIgnoreUndef(PdfObject* args, int count);
    void opEndIgnoreUndef(PdfObject* args, int count);
    void opBeginMarkedContent(PdfObject* args, int count);
    void opEndMarkedContent(PdfObject* args, int count);
    void opMarkPoint(PdfObject* args, int count);
    void opNothing(PdfObject* args, int count);

    // Graphics state.
    void opSave(PdfObject* args, int count);
    void opRestore(PdfObject* args, int count);
    void opConcat(PdfObject* args, int count);
    void opSetDash(PdfObject* args, int count);
    void opSetFlat(PdfObject* args, int count);
    void opSetLineJoin(PdfObject* args, int count);
    void opSetLineCap(PdfObject* args, int count);
    void opSetMiterLimit(PdfObject* args, int count);
    void opSetLineWidth(PdfObject* args, int count);
    void opSetExtGState(PdfObject* args, int count);
    void setDash(PdfArray* array, double phase);
    void mapToUserSpace(const double* ictm, double x, double y, double* ux, double* uy) const;
    void setLineParameters(Dictionary* gs);
    void doSoftMask(Dictionary* smask);
    void doSoftMaskForm(PdfObject* str, bool alpha, ColorSpace* blendingColorSpace, bool isolated, bool knockout,
                        Function* transfer, Color* backdrop);

    // Paths.
    void opMoveTo(PdfObject* args, int count);
    void opLineTo(PdfObject* args, int count);
    void opCurveTo(PdfObject* args, int count);
    void opCurveTo1(PdfObject* args, int count);
    void opCurveTo2(PdfObject* args, int count);
    void opRectangle(PdfObject* args, int count);
    void opClosePath(PdfObject* args, int count);
    bool needCurrentPoint(const char* op);

    // Painting and clipping.
    void opEndPath(PdfObject* args, int count);
    void opStroke(PdfObject* args, int count);
    void opCloseStroke(PdfObject* args, int count);
    void opFill(PdfObject* args, int count);
    void opEOFill(PdfObject* args, int count);
    void opFillStroke(PdfObject* args, int count);
    void opCloseFillStroke(PdfObject* args, int count);
    void opEOFillStroke(PdfObject* args, int count);
    void opCloseEOFillStroke(PdfObject* args, int count);
    void opClip(PdfObject* args, int count);
    void opEOClip(PdfObject* args, int count);
    void paint(bool close, bool fill, bool evenOdd, bool stroke);
    void doEndPath();

    // Colour.
    void opSetFillGray(PdfObject* args, int count);
    void opSetStrokeGray(PdfObject* args, int count);
    void opSetFillRGBColor(PdfObject* args, int count);
    void opSetStrokeRGBColor(PdfObject* args, int count);
    void opSetFillCMYKColor(PdfObject* args, int count);
    void opSetStrokeCMYKColor(PdfObject* args, int count);
    void opSetFillColorSpace(PdfObject* args, int count);
    void opSetStrokeColorSpace(PdfObject* args, int count);
    void opSetFillColor(PdfObject* args, int count);
    void opSetStrokeColor(PdfObject* args, int count);
    void opSetFillColorN(PdfObject* args, int count);
    void opSetStrokeColorN(PdfObject* args, int count);
    void setDeviceColor(bool stroke, std::unique_ptr<ColorSpace> space, PdfObject* args, int count);
    void setColorSpace(bool stroke, PdfObject* args);
    void setColor(bool stroke, PdfObject* args, int count);
    void setColorN(bool stroke, PdfObject* args, int count);

    // Text.
    void opBeginText(PdfObject* args, int count);
    void opEndText(PdfObject* args, int count);
    void opSetCharSpacing(PdfObject* args, int count);
    void opSetWordSpacing(PdfObject* args, int count);
    void opSetHorizScaling(PdfObject* args, int count);
    void opSetTextLeading(PdfObject* args, int count);
    void opSetFont(PdfObject* args, int count);
    void opSetTextRender(PdfObject* args, int count);
    void opSetTextRise(PdfObject* args, int count);
    void opTextMove(PdfObject* args, int count);
    void opTextMoveSet(PdfObject* args, int count);
    void opSetTextMatrix(PdfObject* args, int count);
    void opTextNextLine(PdfObject* args, int count);
    void opShowText(PdfObject* args, int count);
    void opMoveShowText(PdfObject* args, int count);
    void opMoveSetShowText(PdfObject* args, int count);
    void opShowSpaceText(PdfObject* args, int count);
    bool beginShow();
    void showString(ByteString* s);
    void showPatternFilledString(ByteString* s);
    void showType3String(SimpleFont* font, const unsigned char* bytes, int32_t length);

    // XObjects, images, forms, Type 3 metrics.
    void opXObject(PdfObject* args, int count);
    void opBeginImage(PdfObject* args, int count);
    void opImageData(PdfObject* args, int count);
    void opEndImage(PdfObject* args, int count);
    void opSetCharWidth(PdfObject* args, int count);
    void opSetCacheDevice(PdfObject* args, int count);
    void drawImage(PdfObject* reference, Stream* str, bool inlineImage);
    Stream* buildInlineImage(bool* endConsumed);
    void readInlineImageData(Stream* source, std::vector<char>* data);
    void skipInlineImageEnd(Stream* str);
    void drawForm(PdfObject* str, int identity);
    void drawFormGroup(PdfObject* str, Dictionary* resources, const double* matrix, const double* bbox,
                       bool transparencyGroup, bool softMask, ColorSpace* blendingColorSpace, bool isolated,
                       bool knockout, bool alpha, Function* transfer, Color* backdrop);

    // Patterns and shadings.
    void opShFill(PdfObject* args, int count);
    void fillWithPattern(bool evenOdd);
    void strokeWithPattern();
    void paintTilingPattern(const TilingPattern* pattern, bool stroke, bool evenOdd);
    // Draws a block of tiles once into a cell of the device and has the device repeat it over the tiles
    // xi0..xi1-1, yi0..yi1-1 in at most maxCopies copies; false (nothing drawn) when the device does not
    // repeat this cell. m: pattern space to user space, m1: to device space.
    bool drawRepeatedCells(PdfObject* content, Dictionary* resources, const double* m, const double* m1,
                           const double* bbox, int xi0, int yi0, int xi1, int yi1, double xstep, double ystep,
                           int64_t maxCopies);
    void paintShadingPattern(const ShadingPattern* pattern, bool stroke, bool evenOdd);
    void fillShading(const Shading* shading);
    void shadeFunction(const FunctionShading* shading);
    void shadeFunctionRect(const FunctionShading* shading, double x0, double y0, double x1, double y1,
                           const Color* c0, const Color* c1, const Color* c2, const Color* c3, int depth);
    void shadeAxial(const AxialShading* shading);
    void shadeRadial(const RadialShading* shading);
    void shadeTriangleMesh(const TriangleMeshShading* shading);
    void shadeTriangle(double x0, double y0, const Color* c0, double x1, double y1, const Color* c1, double x2,
                       double y2, const Color* c2, int nComps, int depth);
    void shadePatchMesh(const PatchMeshShading* shading);
    void shadePatch(const MeshPatch* patch, int nComps, int depth);
    void fillPiece(const Color* color);

    CrossReferenceTable* xref;
    OutputDevice* out;
    bool printCommands = false;
    ResourceScope* resources = nullptr;
    int32_t updateLevel = 0;
    GraphicsState* state = nullptr;
    bool fontChanged = false;
    int32_t pendingClip = 0;
    int32_t ignoreUndefined = 0;
    double baseMatrix[6] = {1, 0, 0, 1, 0, 0};
    // Makes the current transform the base of nested content (a form or glyph procedure, whose
    // patterns map to its own default space) until the scope ends.
    class NestedBaseMatrix {
    public:
        explicit NestedBaseMatrix(ContentInterpreter& ci);
        ~NestedBaseMatrix();
        NestedBaseMatrix(const NestedBaseMatrix&) = delete;
        NestedBaseMatrix& operator=(const NestedBaseMatrix&) = delete;

    private:
        ContentInterpreter& ci;
        double saved[6];
    };
    int32_t formDepth = 0;
    // Saves made since the page began, and the count below which the running content may not restore
    // (a Q too many in nested content must not pop its caller's states).
    int32_t saveDepth = 0;
    int32_t saveFloor = 0;
    PdfParser* parser = nullptr;
    AbortCheckFunction abortCheck = nullptr;
    void* abortCheckData = nullptr;
    // Set when the abort callback asked to stop or the page ran out of work: every running loop ends.
    bool aborted = false;
    // Built on the first OC entry met.
    std::unique_ptr<OptionalContent> optionalContent;
    // Open marked-content sequences, true for those that hide their content; the ones below
    // markedFloor belong to the content that called the running one.
    std::vector<bool> markedContent;
    size_t markedFloor = 0;
    int32_t hiddenContent = 0;
    // File offsets of the streams being drawn, innermost last (cycle detection).
    std::vector<int64_t> drawing;
    PageWork work;
    // Sample tables of the page's sampled functions, read once each.
    FunctionTables functionTables;
    int64_t pixelsAtStart = 0, pixelBudget = 0;
    int64_t workBudget = maxPageWork;
    // q refused at the save limit whose Q has not come yet, in the running content.
    int32_t refusedSaves = 0;
    bool saveLimitReported = false;
};
