#pragma once

#include "engine/core/ByteString.h"
#include "engine/graphics/Function.h"

#include <vector>

class Stream;

// Kinds of compiled code entries.
enum PostScriptCodeKind : int32_t {
    psCodeInt = 1,
    psCodeReal = 2,
    psCodeOperator = 3,
    psCodeBlock = 4,
};

struct PostScriptCode {
    int32_t kind;
    union {
        int32_t intValue;
        double realValue;
    };
};

// `{ }` blocks nest; a real program uses a handful of levels, and compiling them recurses.
constexpr int maxPostScriptNesting = 100;
// Programs in real files are a few kilobytes; this bounds the compiled code a decompressed stream
// can make us hold.
constexpr int32_t maxPostScriptCode = 1 << 20;
constexpr int32_t maxPostScriptSource = 1 << 22;

// A FunctionType 4 function: a PostScript calculator program compiled once into a flat code array
// and run on an operand stack of 100 entries for every evaluation.
class PostScriptFunction : public Function {
public:
    PostScriptFunction(const PdfObject& obj, const Dictionary* dict);
    std::unique_ptr<Function> copy() const override;
    int type() const override { return 4; }
    void transform(const double* in, double* out) const override;
    bool isOk() const override { return ok; }

    const ByteString& getCodeString() const { return codeString; }
    int getCodeSize() const { return (int)code.size(); }

private:
    bool readToken(Stream* str, ByteString* token);
    bool compile(Stream* str, int* codePtr, int nesting);
    void setCode(int index, int32_t kind, int32_t value);
    void setRealCode(int index, double value);

    ByteString codeString;
    std::vector<PostScriptCode> code;
    bool ok = false;
    // The last evaluation that ran without a report.
    mutable bool lastValid = false;
    mutable double lastIn[maxFunctionInputs], lastOut[maxFunctionOutputs];
};
