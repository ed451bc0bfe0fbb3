/*
 * Runs PDF page content: display() checks the content and sets up a parser, run() gathers operands
 * until an operator arrives, and execute() finds it in a sorted table, checks the operands and
 * calls its handler. Handlers share the graphics state, the resource scopes and the marked content
 * stack, and display() can be entered again for nested content, so it puts floors under the stacks
 * and restores the caller's values afterwards. Work is counted along the way, and the aborted flag
 * ends the loops early. The constructor begins the page on the output device and the destructor
 * unwinds and finishes it.
 */
#include "engine/graphics/ContentInterpreter.h"

#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfLexer.h"
#include "engine/core/PdfParser.h"
#include "engine/fonts/EngineSettings.h"
#include "engine/graphics/Function.h"
#include "engine/graphics/GraphicsState.h"
#include "engine/graphics/OptionalContent.h"
#include "engine/graphics/ResourceScope.h"
#include "engine/stream/FileSourceStream.h"
#include "engine/stream/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// The device is flushed after this much work.
constexpr int32_t flushLevel = 20000;
// The abort callback is polled once the work has moved on by more than this.
constexpr int32_t abortPollStep = 10;

using CI = ContentInterpreter;

// Builds a table row at compile time or start-up. A count of zero or more is the exact number of
// operands the handler gets; a negative count is an upper limit, so -4 accepts from none to four.
constexpr ContentOperator makeOp(const char* name, int count, std::initializer_list<int> kinds,
                                 ContentOperator::Handler handler) {
    // Value-initialising clears the whole row, so the name is followed by zeros after a short copy
    // and unused operand kinds have a defined value.
    ContentOperator op{};
    for (int i = 0; i < 3 && name[i]; ++i) op.name[i] = name[i];
    op.argCount = count;
    int i = 0;
    for (int k : kinds) op.argKinds[i++] = k;
    op.handler = handler;
    return op;
}

// Row for an operator taking up to maxArgs operands, where a number or a name is accepted at each
// position. The full kind list is filled in because execute() looks up a kind for each operand it
// was given.
constexpr ContentOperator makeOpAllSCN(const char* name, ContentOperator::Handler handler) {
    ContentOperator op = makeOp(name, -ContentOperator::maxArgs, {}, handler);
    for (int i = 0; i < ContentOperator::maxArgs; ++i) op.argKinds[i] = argSCN;
    return op;
}

// Keeps trace output from calling getName() on an object that is not a name.
const char* safeName(const PdfObject& obj) { return obj.isName() ? obj.getName() : "?"; }

} // namespace

// Must stay in strcmp order, because findOperator() does a binary search: '*' sorts before letters
// and capitals before small letters, hence "B", "B*", "BDC" and "Tz" before "b". A row out of
// place could make valid operators unknown. BMC and BDC share a handler, which tells them apart by
// the operand count.
const ContentOperator ContentInterpreter::operatorTable[] = {
    makeOp("\"", 3, {argNum, argNum, argString}, &CI::opMoveSetShowText),
    makeOp("'", 1, {argString}, &CI::opMoveShowText),
    makeOp("B", 0, {}, &CI::opFillStroke),
    makeOp("B*", 0, {}, &CI::opEOFillStroke),
    makeOp("BDC", 2, {argName, argProps}, &CI::opBeginMarkedContent),
    makeOp("BI", 0, {}, &CI::opBeginImage),
    makeOp("BMC", 1, {argName}, &CI::opBeginMarkedContent),
    makeOp("BT", 0, {}, &CI::opBeginText),
    makeOp("BX", 0, {}, &CI::opBeginIgnoreUndef),
    makeOp("CS", 1, {argName}, &CI::opSetStrokeColorSpace),
    makeOp("DP", 2, {argName, argProps}, &CI::opMarkPoint),
    makeOp("Do", 1, {argName}, &CI::opXObject),
    makeOp("EI", 0, {}, &CI::opEndImage),
    makeOp("EMC", 0, {}, &CI::opEndMarkedContent),
    makeOp("ET", 0, {}, &CI::opEndText),
    makeOp("EX", 0, {}, &CI::opEndIgnoreUndef),
    makeOp("F", 0, {}, &CI::opFill),
    makeOp("G", 1, {argNum}, &CI::opSetStrokeGray),
    makeOp("ID", 0, {}, &CI::opImageData),
    makeOp("J", 1, {argInt}, &CI::opSetLineCap),
    makeOp("K", 4, {argNum, argNum, argNum, argNum}, &CI::opSetStrokeCMYKColor),
    makeOp("M", 1, {argNum}, &CI::opSetMiterLimit),
    makeOp("MP", 1, {argName}, &CI::opMarkPoint),
    makeOp("Q", 0, {}, &CI::opRestore),
    makeOp("RG", 3, {argNum, argNum, argNum}, &CI::opSetStrokeRGBColor),
    makeOp("S", 0, {}, &CI::opStroke),
    makeOp("SC", -4, {argNum, argNum, argNum, argNum}, &CI::opSetStrokeColor),
    makeOpAllSCN("SCN", &CI::opSetStrokeColorN),
    makeOp("T*", 0, {}, &CI::opTextNextLine),
    makeOp("TD", 2, {argNum, argNum}, &CI::opTextMoveSet),
    makeOp("TJ", 1, {argArray}, &CI::opShowSpaceText),
    makeOp("TL", 1, {argNum}, &CI::opSetTextLeading),
    makeOp("Tc", 1, {argNum}, &CI::opSetCharSpacing),
    makeOp("Td", 2, {argNum, argNum}, &CI::opTextMove),
    makeOp("Tf", 2, {argName, argNum}, &CI::opSetFont),
    makeOp("Tj", 1, {argString}, &CI::opShowText),
    makeOp("Tm", 6, {argNum, argNum, argNum, argNum, argNum, argNum}, &CI::opSetTextMatrix),
    makeOp("Tr", 1, {argInt}, &CI::opSetTextRender),
    makeOp("Ts", 1, {argNum}, &CI::opSetTextRise),
    makeOp("Tw", 1, {argNum}, &CI::opSetWordSpacing),
    makeOp("Tz", 1, {argNum}, &CI::opSetHorizScaling),
    makeOp("W", 0, {}, &CI::opClip),
    makeOp("W*", 0, {}, &CI::opEOClip),
    makeOp("b", 0, {}, &CI::opCloseFillStroke),
    makeOp("b*", 0, {}, &CI::opCloseEOFillStroke),
    makeOp("c", 6, {argNum, argNum, argNum, argNum, argNum, argNum}, &CI::opCurveTo),
    makeOp("cm", 6, {argNum, argNum, argNum, argNum, argNum, argNum}, &CI::opConcat),
    makeOp("cs", 1, {argName}, &CI::opSetFillColorSpace),
    makeOp("d", 2, {argArray, argNum}, &CI::opSetDash),
    makeOp("d0", 2, {argNum, argNum}, &CI::opSetCharWidth),
    makeOp("d1", 6, {argNum, argNum, argNum, argNum, argNum, argNum}, &CI::opSetCacheDevice),
    makeOp("f", 0, {}, &CI::opFill),
    makeOp("f*", 0, {}, &CI::opEOFill),
    makeOp("g", 1, {argNum}, &CI::opSetFillGray),
    makeOp("gs", 1, {argName}, &CI::opSetExtGState),
    makeOp("h", 0, {}, &CI::opClosePath),
    makeOp("i", 1, {argNum}, &CI::opSetFlat),
    makeOp("j", 1, {argInt}, &CI::opSetLineJoin),
    makeOp("k", 4, {argNum, argNum, argNum, argNum}, &CI::opSetFillCMYKColor),
    makeOp("l", 2, {argNum, argNum}, &CI::opLineTo),
    makeOp("m", 2, {argNum, argNum}, &CI::opMoveTo),
    makeOp("n", 0, {}, &CI::opEndPath),
    makeOp("q", 0, {}, &CI::opSave),
    makeOp("re", 4, {argNum, argNum, argNum, argNum}, &CI::opRectangle),
    makeOp("rg", 3, {argNum, argNum, argNum}, &CI::opSetFillRGBColor),
    makeOp("ri", 1, {argName}, &CI::opNothing),
    makeOp("s", 0, {}, &CI::opCloseStroke),
    makeOp("sc", -4, {argNum, argNum, argNum, argNum}, &CI::opSetFillColor),
    makeOpAllSCN("scn", &CI::opSetFillColorN),
    makeOp("sh", 1, {argName}, &CI::opShFill),
    makeOp("v", 4, {argNum, argNum, argNum, argNum}, &CI::opCurveTo1),
    makeOp("w", 1, {argNum}, &CI::opSetLineWidth),
    makeOp("y", 4, {argNum, argNum, argNum, argNum}, &CI::opCurveTo2),
};

const int ContentInterpreter::operatorCount = int(sizeof(operatorTable) / sizeof(operatorTable[0]));

// Adding or removing a row means changing this number as well, a reminder to look at the sort
// order at the same time.
static_assert(sizeof(ContentInterpreter::operatorTable) / sizeof(ContentOperator) == 73, "73 operators");

// Binary search that keeps rows up to low smaller than name and rows from high on not smaller.
// Both bounds start just outside the table, so with 73 rows the first probe is (-1 + 73) / 2 = 36.
// Returns null for an unknown name.
const ContentOperator* ContentInterpreter::findOperator(const char* name) {
    int low = -1, high = operatorCount;
    while (high - low > 1) {
        int mid = (low + high) / 2;
        // strcmp compares bytes as unsigned characters.
        int cmp = std::strcmp(operatorTable[mid].name, name);
        if (cmp >= 0) {
            high = mid;
            if (cmp == 0) break;
        } else {
            low = mid;
        }
    }
    // high is still operatorCount if name sorts after the last row, so the bound must be tested
    // before the row is read. Otherwise high is the first row not smaller than name, which may be
    // a different operator.
    if (high >= operatorCount || std::strcmp(operatorTable[high].name, name) != 0) return nullptr;
    return &operatorTable[high];
}

namespace {

// One budget per thread: changing it does not affect pages interpreted on other threads.
thread_local int64_t pageWorkBudget = ContentInterpreter::maxPageWork;

} // namespace

// Installs the budget and returns the previous one, so a caller can put it back later. An
// interpreter copies the value when it is constructed; one that already exists keeps its own.
int64_t ContentInterpreter::setPageWorkBudget(int64_t budget) {
    std::swap(pageWorkBudget, budget);
    return budget;
}

ContentInterpreter::ContentInterpreter(CrossReferenceTable* xrefA, OutputDevice* outA, int pageNumber,
                                       Dictionary* resourceDict, double hDPI, double vDPI, const double* pageBox,
                                       const double* cropBox, int rotate, AbortCheckFunction abortCheckA,
                                       void* abortCheckDataA)
    : xref(xrefA), out(outA) {
    printCommands = engineSettings && engineSettings->getPrintCommands() != 0;
    resources = new ResourceScope(xref, resourceDict, nullptr, out->documentFonts());
    state = new GraphicsState(hDPI, vDPI, pageBox, rotate, out->hasTopDownYAxis());
    out->beginPage(pageNumber, state);
    out->setDefaultTransform(state->getCTM());
    out->updateAll(state);
    // The page's starting matrix, copied before content can alter the CTM. NestedBaseMatrix
    // replaces it for a while during nested content.
    std::copy(state->getCTM(), state->getCTM() + 6, baseMatrix);
    work.pageArea = std::fabs(state->getPageWidth() * state->getPageHeight());
    pixelsAtStart = out->pixelsPainted();
    // The result is dropped on purpose: samples counted before this page should not be charged to
    // its first operator, since run() charges what the counter hands out.
    Function::takeSamplesRead();
    // Small pages are treated as having an area of 1048576, so a 612 by 792 page (484704) still
    // gets a usable budget. The cap of 9e18 lies below the largest int64_t, about 9.22e18, which
    // keeps the conversion from double in range for huge pages.
    pixelBudget = int64_t(std::min(std::max(work.pageArea, 1048576.0) * double(maxPageAreasPainted), 9e18));
    workBudget = pageWorkBudget;
    abortCheck = abortCheckA;
    abortCheckData = abortCheckDataA;
    // The crop box is applied as an ordinary clip in the page's first state, before any save, so
    // later restores return to a state that still has it. Opposite corners are in elements 0, 1
    // and 2, 3.
    if (cropBox) {
        state->moveTo(cropBox[0], cropBox[1]);
        state->lineTo(cropBox[2], cropBox[1]);
        state->lineTo(cropBox[2], cropBox[3]);
        state->lineTo(cropBox[0], cropBox[3]);
        state->closePath();
        state->clipToPath();
        out->clipPath(state);
        // The rectangle must not remain as the current path, or the page's first path would be
        // added to it.
        state->clearPath();
    }
}

// The order matters: open saves are unwound while the device can still take restoreState(), the
// final pixel count is taken and reported before finishPage(), and the state is deleted last,
// after its last use.
ContentInterpreter::~ContentInterpreter() {
    while (state->hasSaves()) restoreState();
    work.pixels = out->pixelsPainted() - pixelsAtStart;
    out->pageWorkDone(work);
    out->finishPage();
    while (resources) popResources();
    delete state;
}

// Interprets a content stream, or an array of them as one sequence of tokens. The array is checked
// in full first, so a single element that is not a stream rejects the lot before anything is
// drawn.
void ContentInterpreter::display(PdfObject* content, bool topLevel) {
    if (content->isArray()) {
        PdfArray* array = content->getArray();
        for (int32_t i = 0; i < array->length(); ++i) {
            PdfObject element;
            array->get(i, &element);
            bool ok = element.isStream();
            element.release();
            if (!ok) {
                reportError(-1, "Weird page contents");
                return;
            }
        }
    } else if (!content->isStream()) {
        reportError(-1, "Weird page contents");
        return;
    }
    ++work.runs;
    spendWork(runWork);
    // From here on the caller's parser, floors and refused count are kept in locals and put back
    // at the end, as an outer run() may be in the middle of its own stream. With saveFloor at the
    // current depth, the clean-up below undoes saves made by this content and leaves the caller's
    // alone.
    PdfParser* saved = parser;
    int32_t savedFloor = saveFloor;
    saveFloor = saveDepth;
    const int32_t savedRefused = refusedSaves;
    refusedSaves = 0;
    const size_t savedMarkedFloor = markedFloor;
    markedFloor = markedContent.size();
    parser = new PdfParser(xref, new PdfLexer(xref, content), false);
    run(topLevel);
    delete parser;
    parser = saved;
    // Marked content left open ends with its stream too.
    while (markedContent.size() > markedFloor) {
        // hiddenContent is the number of true flags on the stack, so it has to drop together with
        // a true flag. If it did not, content after this stream would stay hidden.
        if (markedContent.back()) --hiddenContent;
        markedContent.pop_back();
    }
    markedFloor = savedMarkedFloor;
    // Saves the content left open end with it, so its caller continues in the state it had.
    while (saveDepth > saveFloor) restoreState();
    saveFloor = savedFloor;
    refusedSaves = savedRefused;
}

// Position for error messages; -1 when nothing is being parsed or the lexer has run out of
// streams.
int64_t ContentInterpreter::currentPosition() {
    if (!parser) return -1;
    PdfLexer* lexer = parser->getLexer();
    if (!lexer->currentStream()) return -1;
    return lexer->position();
}

void ContentInterpreter::printObject(const PdfObject& obj) { obj.print(stdout); }

// Reads objects until the end of the content or an abort. Operands collect in args and go to the
// next operator; whatever an operator did with them, they are released after it and the count
// starts again at zero.
void ContentInterpreter::run(bool topLevel) {
    PdfObject args[ContentOperator::maxArgs];
    int count = 0;
    updateLevel = 0;
    int32_t lastAbortCheck = 0;
    // The flag is tested between objects, so an abort raised while one is being handled still lets
    // that object be processed and released.
    while (!aborted) {
        PdfObject obj;
        parser->readObject(&obj);
        if (obj.isEOF()) {
            obj.release();
            break;
        }
        // Operands count as well as operators: "1 0 0 rg" adds four objects.
        ++work.objects;
        spendWork(1);
        if (obj.isCommand()) {
            if (printCommands) {
                printObject(obj);
                for (int i = 0; i < count; ++i) {
                    std::printf(" ");
                    printObject(args[i]);
                }
                std::printf("\n");
                std::fflush(stdout);
            }
            execute(&obj, args, count);
            spendWork(Function::takeSamplesRead() / samplesPerWork);
            notePixels();
            obj.release();
            for (int i = 0; i < count; ++i) args[i].release();
            count = 0;
            // Both counters restart together. If lastAbortCheck kept its old, larger value, the
            // difference tested below would be negative and the callback would go unpolled for a
            // long stretch.
            if (++updateLevel >= flushLevel) {
                out->flushOutput();
                updateLevel = 0;
                lastAbortCheck = 0;
            }
            // When updateLevel moves by one per operator, the first poll comes at 11 and the next
            // at 22, since the difference must exceed 10.
            if (abortCheck && updateLevel - lastAbortCheck > abortPollStep) {
                if (abortCheck(abortCheckData)) {
                    aborted = true;
                    break;
                }
                lastAbortCheck = updateLevel;
            }
        } else if (count < ContentOperator::maxArgs) {
            // The slot takes over the object, which is why obj is not released on this branch; the
            // release follows after the operator or with the leftovers.
            args[count++] = obj;
        } else {
            reportError(currentPosition(), "Too many args in content stream");
            if (printCommands) {
                std::printf("throwing away arg: ");
                printObject(obj);
                std::printf("\n");
                std::fflush(stdout);
            }
            obj.release();
        }
    }
    if (count > 0) {
        reportError(currentPosition(), "Leftover args in content stream");
        if (printCommands) {
            std::printf("%d leftovers:", count);
            for (int i = 0; i < count; ++i) {
                std::printf(" ");
                printObject(args[i]);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        for (int i = 0; i < count; ++i) args[i].release();
    }
    // Nested content leaves the last flush to the top level, which also skips it when nothing has
    // happened since the previous one.
    if (topLevel && updateLevel > 0) out->flushOutput();
}

// Tests one operand against the kind in the table. Property lists may be given directly or as a
// resource name, and the SCN kind admits a name because a pattern is selected that way. An
// unlisted kind fails.
bool ContentInterpreter::checkArg(const PdfObject& arg, int kind) {
    switch (kind) {
    case argBool: return arg.isBool();
    case argInt: return arg.isInt();
    case argNum: return arg.isNum();
    case argString: return arg.isString();
    case argName: return arg.isName();
    case argArray: return arg.isArray();
    case argProps: return arg.isDictionary() || arg.isName();
    case argSCN: return arg.isNum() || arg.isName();
    default: return false;
    }
}

// Does the checks the handlers rely on: they can index their operands by position without testing
// count or type again, except where the table allows a variable count. On a failed check the
// operator is skipped and run() goes on with the next one.
void ContentInterpreter::execute(PdfObject* command, PdfObject* args, int count) {
    const char* name = command->getCommand();
    const ContentOperator* op = findOperator(name);
    if (!op) {
        // Between BX and EX unknown operators are skipped silently.
        if (ignoreUndefined == 0) reportError(currentPosition(), "Unknown operator '{0:s}'", name);
        return;
    }
    PdfObject* used = args;
    int n = count;
    if (op->argCount >= 0) {
        if (count < op->argCount) {
            reportError(currentPosition(), "Too few ({0:d}) args to '{1:s}' operator", count, name);
            return;
        }
        // Extra operands in front are dropped, as readers of PDF do.
        used = args + (count - op->argCount);
        n = op->argCount;
    } else if (count > -op->argCount) {
        reportError(currentPosition(), "Too many ({0:d}) args to '{1:s}' operator", count, name);
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (!checkArg(used[i], op->argKinds[i])) {
            reportError(currentPosition(), "Arg #{0:d} to '{1:s}' operator is wrong type ({2:s})", i, name,
                        used[i].kindName());
            return;
        }
    }
    (this->*op->handler)(used, n);
}

//------------------------------------------------------------------------ small operators

void ContentInterpreter::opBeginIgnoreUndef(PdfObject*, int) { ++ignoreUndefined; }

void ContentInterpreter::opEndIgnoreUndef(PdfObject*, int) {
    // A stray EX must not take the count below zero, because execute() reports unknown operators
    // only when it is exactly zero.
    if (ignoreUndefined > 0) --ignoreUndefined;
}

// Pushes a flag for visible content too, so that the matching EMC pops the right one. With a plain
// BMC inside a hidden BDC the flags are true, false and hiddenContent is 1; the first EMC leaves
// it at 1 and the second brings it to 0.
void ContentInterpreter::opBeginMarkedContent(PdfObject* args, int count) {
    if (printCommands) {
        std::printf("  marked content: %s ", safeName(args[0]));
        if (count == 2) printObject(args[1]);
        std::printf("\n");
        std::fflush(stdout);
    }
    bool hidden = false;
    if (count == 2 && args[0].isName("OC")) {
        // The property list is a resource name, or (against the rule, but seen) the entry itself.
        PdfObject entry;
        // A name missing from the resources becomes a null entry, which counts as visible, so a
        // broken reference does not hide content.
        if (args[1].isName()) {
            if (!resources->lookupProperties(args[1].getName(), &entry)) entry.initNull();
        } else {
            // A duplicate is taken because entry is released below while args[1] is released
            // separately by run().
            args[1].duplicate(&entry);
        }
        hidden = !optionalContentVisible(entry);
        entry.release();
    }
    markedContent.push_back(hidden);
    if (hidden) ++hiddenContent;
}

void ContentInterpreter::opEndMarkedContent(PdfObject*, int) {
    // An EMC without its BMC or BDC in the same stream is ignored.
    if (markedContent.size() <= markedFloor) return;
    if (markedContent.back()) --hiddenContent;
    markedContent.pop_back();
}

// A missing entry is visible. The OptionalContent object is created at the first real entry and
// then reused, so pages without such content never build it.
bool ContentInterpreter::optionalContentVisible(const PdfObject& entry) {
    if (entry.isNull() || entry.isNone()) return true;
    if (!optionalContent) optionalContent = std::make_unique<OptionalContent>(xref);
    return optionalContent->isVisible(entry);
}

void ContentInterpreter::opMarkPoint(PdfObject* args, int count) {
    if (!printCommands) return;
    std::printf("  mark point: %s ", safeName(args[0]));
    if (count == 2) printObject(args[1]);
    std::printf("\n");
    std::fflush(stdout);
}

// For operators that are recognised but have no effect here; their operands are still checked, and
// they are not reported as unknown.
void ContentInterpreter::opNothing(PdfObject*, int) {}

// Sets the flag that ends run(). The early return keeps the message to one per page, even if
// several limits are passed or an abort came first.
void ContentInterpreter::stopForWork() {
    if (aborted) return;
    aborted = true;
    reportError(currentPosition(),
                "Page needs more work than any real page ({0:ld} objects, {1:ld} runs, {2:ld} pixels): the rest is "
                "not drawn",
                long(work.objects), long(work.runs), long(work.pixels));
}

//------------------------------------------------------------------------ save chain and resources

void ContentInterpreter::saveState() {
    out->saveState(state);
    state = state->save();
    ++saveDepth;
    work.saveDepth = std::max(work.saveDepth, saveDepth);
}

// The reverse of saveState(): the state is restored first, because the device is handed the state
// that applies from now on.
void ContentInterpreter::restoreState() {
    if (saveDepth > 0) --saveDepth;
    state = state->restore();
    out->restoreState(state);
}

void ContentInterpreter::pushResources(Dictionary* dict) { resources = new ResourceScope(xref, dict, resources); }

// The parent has to be fetched before the scope is deleted. There must be a current scope; the
// destructor tests for that before calling.
void ContentInterpreter::popResources() {
    ResourceScope* parent = resources->getParent();
    delete resources;
    resources = parent;
}

//------------------------------------------------------------------------ nesting

namespace {

// The file offset of a stream's data: the same object loaded twice shares it. Streams that do not come
// from the file have none (-1) and are limited by depth alone.
int64_t streamIdentity(Stream* str) {
    if (!str) return -1;
    SourceStream* base = str->baseStream();
    if (base && dynamic_cast<FileSourceStream*>(base)) return base->startOffset();
    return -1;
}

} // namespace

// Call before drawing nested content, and call leaveNested() only if this returned true, since a
// refusal changes nothing. Content nested inside itself is caught by finding its identity among
// those being drawn; drawing the same stream twice in succession is fine, as the first identity
// has been removed by then.
bool ContentInterpreter::enterNested(Stream* str, int* identity) {
    if (formDepth > maxNesting) return false;
    int64_t id = streamIdentity(str);
    if (id >= 0 && std::find(drawing.begin(), drawing.end(), id) != drawing.end()) {
        reportError(currentPosition(), "Content refers to itself");
        return false;
    }
    // Pushed even when it is -1, so the list has an entry for each level; the search above skips
    // such ids. The value handed back is the size after the push, so the first level gets 1.
    drawing.push_back(id);
    *identity = int(drawing.size());
    ++formDepth;
    return true;
}

void ContentInterpreter::leaveNested(int identity) {
    --formDepth;
    // Cuts the list back to its length before the matching enterNested(): identity 3 leaves two
    // entries, also dropping anything above it. An identity of 0 removes nothing.
    if (identity > 0 && size_t(identity) <= drawing.size()) drawing.resize(size_t(identity) - 1);
}

// Makes the current CTM the base matrix for the lifetime of this object. The CTM is copied at
// construction, so later changes to it do not move the base, and the interpreter must outlive the
// guard.
ContentInterpreter::NestedBaseMatrix::NestedBaseMatrix(ContentInterpreter& ci) : ci(ci) {
    std::copy(ci.baseMatrix, ci.baseMatrix + 6, saved);
    std::copy(ci.state->getCTM(), ci.state->getCTM() + 6, ci.baseMatrix);
}

// Restoring in the destructor covers early returns too. Guards have to end in reverse order of
// creation, which scoped objects do, for the outer matrix to come back.
ContentInterpreter::NestedBaseMatrix::~NestedBaseMatrix() { std::copy(saved, saved + 6, ci.baseMatrix); }

