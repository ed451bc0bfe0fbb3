/*
 * Compiles a PostScript calculator program into a flat array of code entries and evaluates it on a
 * fixed operand stack. The constructor consumes the opening brace; compile then takes one token at
 * a time, recursing into nested blocks and filling in their jump targets once the operator after
 * them is known. transform clips the inputs to the domain, pushes them, lets execute walk the
 * array and pops the outputs, clipped to the range. Errors while running are counted but do not
 * stop the program, and a change in that count keeps transform from remembering the result.
 */
#include "engine/graphics/PostScriptFunction.h"

#include "engine/core/ErrorReport.h"
#include "engine/stream/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Operator numbers: 0..39 are the named operators in byte order of their names; the last three are
// made by the compiler only.
enum PostScriptOp {
    // The order must match psOpNames, because compile stores the index found there and execute
    // switches on these constants. The last three have no name in the table, so an if that does
    // not follow a block is refused as an unknown operator.
    psOpAbs, psOpAdd, psOpAnd, psOpAtan, psOpBitshift, psOpCeiling, psOpCopy, psOpCos, psOpCvi, psOpCvr,
    psOpDiv, psOpDup, psOpEq, psOpExch, psOpExp, psOpFalse, psOpFloor, psOpGe, psOpGt, psOpIdiv,
    psOpIndex, psOpLe, psOpLn, psOpLog, psOpLt, psOpMod, psOpMul, psOpNe, psOpNeg, psOpNot,
    psOpOr, psOpPop, psOpRoll, psOpRound, psOpSin, psOpSqrt, psOpSub, psOpTrue, psOpTruncate, psOpXor,
    psOpIf, psOpIfelse, psOpReturn
};

// Must stay in strcmp order, or the binary search misses names. A new name needs its constant at
// the same position in the enum.
const char* const psOpNames[] = {
    "abs", "add", "and", "atan", "bitshift", "ceiling", "copy", "cos", "cvi", "cvr",
    "div", "dup", "eq", "exch", "exp", "false", "floor", "ge", "gt", "idiv",
    "index", "le", "ln", "log", "lt", "mod", "mul", "ne", "neg", "not",
    "or", "pop", "roll", "round", "sin", "sqrt", "sub", "true", "truncate", "xor"};
constexpr int nPsOps = sizeof(psOpNames) / sizeof(psOpNames[0]);
// Checks the count only; two names in the wrong order would still build.
static_assert(nPsOps == 40, "forty named operators");

// Binary search over the sorted names; -1 when the name is not one of them.
int lookupOperator(const char* name) {
    // Both bounds are exclusive, so the answer lies strictly between them. For "dup" the first
    // probe is (-1 + 40) / 2 = 19, "idiv", which sorts after it, so b becomes 19.
    int a = -1, b = nPsOps;
    while (b - a > 1) {
        int mid = (a + b) / 2;
        int cmp = std::strcmp(psOpNames[mid], name);
        if (cmp > 0) {
            b = mid;
        } else if (cmp < 0) {
            a = mid;
        } else {
            return mid;
        }
    }
    return -1;
}

bool isPsWhitespace(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}
bool isPsDigit(int c) { return c >= '0' && c <= '9'; }
// There is no plus sign and no exponent: in 1e5 the token ends after the 1, and e5 is then read as
// an operator name and refused.
bool isPsNumberChar(int c) { return isPsDigit(c) || c == '.' || c == '-'; }
bool isPsAlnum(int c) { return isPsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decimal conversion of a number token (digits, '.' and '-'), independent of the locale: an optional
// sign, digits, an optional fraction; whatever follows is ignored.
double tokenToReal(const ByteString& token) {
    const char* p = token.cString();
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    double value = 0;
    for (; isPsDigit(*p); ++p) value = value * 10 + (*p - '0');
    if (*p == '.') {
        ++p;
        double scale = 1;
        // Accumulate the fraction as an integer and divide once, which keeps short fractions exact.
        double fraction = 0;
        // The bound on scale stops a very long fraction before both numbers reach infinity, whose
        // quotient would be NaN. For .25 the loop leaves fraction 25 and scale 100.
        for (; isPsDigit(*p) && scale < 1e300; ++p) {
            fraction = fraction * 10 + (*p - '0');
            scale *= 10;
        }
        value += fraction / scale;
    }
    return negative ? -value : value;
}

// Integer tokens that overflow saturate.
int32_t tokenToInt(const ByteString& token) {
    const char* p = token.cString();
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    int64_t value = 0;
    for (; isPsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // Clamping in each round keeps the 64-bit value from overflowing however long the token
        // is. The limit is one above INT32_MAX so that -2147483648 converts exactly, while
        // 2147483648 becomes 2147483647 below.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return (int32_t)value;
}

// Casting NaN or a double outside the int32_t range is undefined in C++, so those cases are
// answered first: NaN gives 0 and 3e9 gives INT32_MAX. In between, the cast drops the fraction, so
// -3.7 becomes -3.
int32_t saturatingTruncate(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return (int32_t)x;
}

//------------------------------------------------------------------------ stack

enum PostScriptValueKind : int32_t { psBool = 0, psInt = 1, psReal = 2 };

// Reports made while running count here, so that a result reached through an error is not reused.
int64_t runtimeErrors = 0;

// Does not unwind: the caller carries on with a substitute value or an unchanged stack. Errors
// during a run must come through here and not go straight to reportError, or transform would
// remember a faulty result.
void runtimeError(const char* message) {
    ++runtimeErrors;
    reportError(-1, message);
}

// kind tells which union member may be read, so the two are always set together by the push
// methods.
struct PostScriptValue {
    int32_t kind;
    union {
        bool boolValue;
        int32_t intValue;
        double realValue;
    };
};

constexpr int psStackSize = 100;

// The operand stack of one evaluation; the pointer starts at the end and moves down on push.
class PostScriptStack {
public:
    int depth() const { return psStackSize - sp; }
    bool empty() const { return sp == psStackSize; }

    void pushBool(bool b) {
        if (checkOverflow(1)) {
            stack[--sp].kind = psBool;
            stack[sp].boolValue = b;
        }
    }
    void pushInt(int32_t i) {
        if (checkOverflow(1)) {
            stack[--sp].kind = psInt;
            stack[sp].intValue = i;
        }
    }
    void pushReal(double r) {
        if (checkOverflow(1)) {
            stack[--sp].kind = psReal;
            stack[sp].realValue = r;
        }
    }

    bool popBool() {
        // The depth test has to come first, since checkType reads stack[sp]. On a wrong type the
        // entry stays in place and false is returned, so an operator that pushes its result anyway
        // leaves the stack deeper than a successful one would.
        if (checkUnderflow() && checkType(psBool, psBool)) return stack[sp++].boolValue;
        return false;
    }
    int32_t popInt() {
        if (checkUnderflow() && checkType(psInt, psInt)) return stack[sp++].intValue;
        return 0;
    }
    double popNum() {
        if (checkUnderflow() && checkType(psInt, psReal)) {
            // The entry keeps its contents when sp moves past it, so the reference stays good
            // until the next push. Widening an int32_t to double is exact.
            const PostScriptValue& v = stack[sp++];
            return v.kind == psInt ? v.intValue : v.realValue;
        }
        return 0;
    }
    void pop() {
        if (checkUnderflow()) ++sp;
    }

    bool topIsInt() const { return sp < psStackSize && stack[sp].kind == psInt; }
    bool topIsReal() const { return sp < psStackSize && stack[sp].kind == psReal; }
    // A false answer covers a wrong kind as well as fewer than two entries. Arithmetic operators
    // then take their real branch, where the pops report what is missing.
    bool topTwoAreInts() const {
        return sp < psStackSize - 1 && stack[sp].kind == psInt && stack[sp + 1].kind == psInt;
    }
    bool topTwoAreNums() const {
        return sp < psStackSize - 1 && stack[sp].kind != psBool && stack[sp + 1].kind != psBool;
    }
    // Checks nothing: the caller must have found out through topIsInt or topTwoAreInts that the
    // entry exists and is an integer.
    int32_t intAt(int i) const { return stack[sp + i].intValue; }

    // Copies the top n entries above themselves; refused (the stack unchanged) when they do not exist
    // or would not fit.
    void copy(int n) {
        if (n < 0 || n > depth()) {
            runtimeError("Stack underflow in PostScript function");
            return;
        }
        if (!checkOverflow(n)) return;
        // With a b on the stack, sp is 98; for n = 2 entries 99 and 98 go to 97 and 96 and sp
        // becomes 96, giving a b a b. A count of 0 passes both tests and changes nothing.
        for (int i = sp + n - 1; i >= sp; --i) stack[i - n] = stack[i];
        sp -= n;
    }

    // Rotates the top n entries by j steps, each moving the top entry to the bottom of the n.
    void roll(int n, int j) {
        if (n <= 0 || n > depth()) {
            runtimeError("Invalid roll count in PostScript function");
            return;
        }
        // Brings j into 0 to n - 1. The C++ remainder keeps the sign of the dividend, so for n = 3
        // and j = -1 it is -1, and adding n gives the equal rotation 2. Entries a b c with c on
        // top become c a b for n = 3, j = 1.
        j %= n;
        if (j < 0) j += n;
        if (j == 0) return;
        // stack[sp] is the top; moving the top to the bottom j times is a left rotation by j.
        std::rotate(stack + sp, stack + sp + j, stack + sp + n);
    }

    // Pushes a copy of the entry i places below the top.
    void index(int i) {
        if (i < 0 || i >= depth()) {
            runtimeError("Invalid index in PostScript function");
            return;
        }
        if (!checkOverflow(1)) return;
        --sp;
        // sp has already moved, hence the extra 1: index 0 copies the entry that was on top before
        // the call.
        stack[sp] = stack[sp + 1 + i];
    }

private:
    bool checkOverflow(int n) const {
        // Tested before anything is written, so a full stack loses the new value and keeps the old
        // ones.
        if (sp - n < 0) {
            runtimeError("Stack overflow in PostScript function");
            return false;
        }
        return true;
    }
    bool checkUnderflow() const {
        if (sp == psStackSize) {
            runtimeError("Stack underflow in PostScript function");
            return false;
        }
        return true;
    }
    bool checkType(int32_t kind1, int32_t kind2) const {
        if (stack[sp].kind != kind1 && stack[sp].kind != kind2) {
            runtimeError("Type mismatch in PostScript function");
            return false;
        }
        return true;
    }

    // Not initialised: only the entries from sp to the end hold values, which is why the methods
    // that peek at kinds compare sp with the end first.
    PostScriptValue stack[psStackSize];
    // Index of the top entry, or psStackSize when empty; after three pushes it is 97.
    int sp = psStackSize;
};

// Runs the code from index start until a return; blocks of if and ifelse recurse, as deep as the
// compiler let them nest.
void execute(const PostScriptCode* code, int start, PostScriptStack* stack) {
    // The loop ends because compile closes each block with psOpReturn; i is not compared with the
    // length of the array, so only a completely compiled program may be run. Jumps go forward
    // only, which bounds the number of steps.
    int i = start;
    for (;;) {
        const PostScriptCode& c = code[i];
        if (c.kind == psCodeInt) {
            stack->pushInt(c.intValue);
            ++i;
            continue;
        }
        if (c.kind == psCodeReal) {
            stack->pushReal(c.realValue);
            ++i;
            continue;
        }
        ++i;
        // The right-hand operand is on top, so binary operators pop b before a: 7 2 sub pops 2,
        // then 7, and pushes 5. Both pops may share one declaration because its declarators are
        // evaluated in order.
        switch (c.intValue) {
        case psOpAbs:
            if (stack->topIsInt()) {
                int32_t v = stack->popInt();
                // Negating in unsigned arithmetic avoids signed overflow for INT32_MIN, which
                // comes out as itself. neg uses the same method.
                stack->pushInt(v < 0 ? (int32_t)(0u - (uint32_t)v) : v);
            } else {
                stack->pushReal(std::fabs(stack->popNum()));
            }
            break;
        case psOpAdd:
            if (stack->topTwoAreInts()) {
                // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 1
                // add gives -2147483648. sub and mul do the same, and two integers give an integer
                // again.
                uint32_t b = (uint32_t)stack->popInt(), a = (uint32_t)stack->popInt();
                stack->pushInt((int32_t)(a + b));
            } else {
                double b = stack->popNum(), a = stack->popNum();
                stack->pushReal(a + b);
            }
            break;
        case psOpAnd:
            if (stack->topTwoAreInts()) {
                int32_t b = stack->popInt(), a = stack->popInt();
                stack->pushInt(a & b);
            } else {
                // Both values are popped before && is applied, so short-circuiting cannot leave an
                // operand on the stack. The same holds for or.
                bool b = stack->popBool(), a = stack->popBool();
                stack->pushBool(a && b);
            }
            break;
        case psOpAtan: {
            double den = stack->popNum(), num = stack->popNum();
            double r = std::atan2(num, den) * (180.0 / M_PI);
            // atan2 yields -180 to 180 degrees after scaling, and this moves the negative half up:
            // -1 0 atan gives -90, then 270.
            if (r < 0) r += 360;
            stack->pushReal(r);
            break;
        }
        case psOpBitshift: {
            int32_t shift = stack->popInt();
            // Held unsigned so that a right shift fills with zeros: -1 shifted by -28 gives 15.
            uint32_t v = (uint32_t)stack->popInt();
            if (shift > 0) {
                v <<= (uint32_t)shift & 31;
            } else if (shift < 0) {
                v >>= (0u - (uint32_t)shift) & 31;
            }
            stack->pushInt((int32_t)v);
            break;
        }
        case psOpCeiling:
            // An integer is its own ceiling and stays an integer; floor, round and truncate use
            // the same test. An empty stack also fails the test, so popNum reports it and a 0 is
            // pushed.
            if (!stack->topIsInt()) stack->pushReal(std::ceil(stack->popNum()));
            break;
        case psOpCopy:
            if (!stack->topIsInt()) {
                runtimeError("Type mismatch in PostScript function");
            } else {
                int32_t n = stack->intAt(0);
                // A negative count leaves the stack alone; otherwise the count is consumed, and a copy
                // of more entries than the stack holds (or has room for) copies nothing.
                if (n < 0) {
                    runtimeError("Stack underflow in PostScript function");
                } else {
                    stack->pop();
                    stack->copy(n);
                }
            }
            break;
        case psOpCos:
            stack->pushReal(std::cos(stack->popNum() * (M_PI / 180.0)));
            break;
        case psOpCvi:
            if (!stack->topIsInt()) stack->pushInt(saturatingTruncate(stack->popNum()));
            break;
        case psOpCvr:
            if (!stack->topIsReal()) stack->pushReal(stack->popNum());
            break;
        case psOpDiv: {
            double b = stack->popNum(), a = stack->popNum();
            // The result is a real even for two integers: 7 2 div gives 3.5, where idiv gives 3.
            stack->pushReal(a / b);
            break;
        }
        case psOpDup:
            stack->copy(1);
            break;
        case psOpEq:
        case psOpNe: {
            bool equal;
            // The integer case is tried first, then any two numbers, so 1 and 1.0 are equal. What
            // remains must be two booleans, and popBool reports a boolean paired with a number.
            if (stack->topTwoAreInts()) {
                int32_t b = stack->popInt(), a = stack->popInt();
                equal = a == b;
            } else if (stack->topTwoAreNums()) {
                double b = stack->popNum(), a = stack->popNum();
                equal = a == b;
            } else {
                bool b = stack->popBool(), a = stack->popBool();
                equal = a == b;
            }
            stack->pushBool(c.intValue == psOpEq ? equal : !equal);
            break;
        }
        case psOpExch:
            // With fewer than two entries roll reports the error and changes nothing.
            stack->roll(2, 1);
            break;
        case psOpExp: {
            double e = stack->popNum(), b = stack->popNum();
            stack->pushReal(std::pow(b, e));
            break;
        }
        case psOpFalse:
            stack->pushBool(false);
            break;
        case psOpFloor:
            if (!stack->topIsInt()) stack->pushReal(std::floor(stack->popNum()));
            break;
        case psOpGe:
        case psOpGt:
        case psOpLe:
        case psOpLt: {
            bool result;
            if (stack->topTwoAreInts()) {
                int32_t b = stack->popInt(), a = stack->popInt();
                result = c.intValue == psOpGe ? a >= b : c.intValue == psOpGt ? a > b : c.intValue == psOpLe ? a <= b : a < b;
            } else {
                double b = stack->popNum(), a = stack->popNum();
                result = c.intValue == psOpGe ? a >= b : c.intValue == psOpGt ? a > b : c.intValue == psOpLe ? !(a > b) : !(a >= b);
            }
            stack->pushBool(result);
            break;
        }
        case psOpIdiv:
        case psOpMod:
            // Refused operands stay where they are.
            if (!stack->topTwoAreInts()) {
                runtimeError("Type mismatch in PostScript function");
            } else if (stack->intAt(0) == 0) {
                runtimeError("Division by zero in PostScript function");
            } else if (c.intValue == psOpIdiv && stack->intAt(0) == -1 && stack->intAt(1) == INT32_MIN) {
                // The quotient would be 2147483648, which int32_t cannot hold, and the division
                // itself would be undefined.
                runtimeError("Integer overflow in PostScript function");
            } else {
                int32_t b = stack->popInt(), a = stack->popInt();
                if (c.intValue == psOpIdiv) {
                    stack->pushInt(a / b);
                } else {
                    // INT32_MIN % -1 is undefined in C++, yet any integer leaves remainder 0 by
                    // -1, so that divisor is answered without dividing. Otherwise the sign follows
                    // the dividend: -5 3 mod gives -2.
                    stack->pushInt(b == -1 ? 0 : a % b);
                }
            }
            break;
        case psOpIndex:
            if (!stack->topIsInt()) {
                runtimeError("Type mismatch in PostScript function");
            } else {
                int32_t n = stack->intAt(0);
                // The index operand itself still lies on the stack, so only depth() - 1 entries
                // can be chosen. Testing before the pop leaves the stack unchanged when the index
                // is bad.
                if (n < 0 || n >= stack->depth() - 1) {
                    runtimeError("Invalid index in PostScript function");
                } else {
                    stack->pop();
                    stack->index(n);
                }
            }
            break;
        case psOpLn:
            stack->pushReal(std::log(stack->popNum()));
            break;
        case psOpLog:
            stack->pushReal(std::log10(stack->popNum()));
            break;
        case psOpMul:
            if (stack->topTwoAreInts()) {
                uint32_t b = (uint32_t)stack->popInt(), a = (uint32_t)stack->popInt();
                stack->pushInt((int32_t)(a * b));
            } else {
                double b = stack->popNum(), a = stack->popNum();
                stack->pushReal(a * b);
            }
            break;
        case psOpNeg:
            if (stack->topIsInt()) {
                stack->pushInt((int32_t)(0u - (uint32_t)stack->popInt()));
            } else {
                stack->pushReal(-stack->popNum());
            }
            break;
        case psOpNot:
            if (stack->topIsInt()) {
                // Bitwise for an integer, so 5 not gives -6; a boolean is negated logically.
                stack->pushInt(~stack->popInt());
            } else {
                stack->pushBool(!stack->popBool());
            }
            break;
        case psOpOr:
            if (stack->topTwoAreInts()) {
                int32_t b = stack->popInt(), a = stack->popInt();
                stack->pushInt(a | b);
            } else {
                bool b = stack->popBool(), a = stack->popBool();
                stack->pushBool(a || b);
            }
            break;
        case psOpPop:
            stack->pop();
            break;
        case psOpRoll:
            if (!stack->topTwoAreInts()) {
                runtimeError("Type mismatch in PostScript function");
            } else {
                // j is on top with n beneath it. Neither belongs to the entries being rotated,
                // hence depth() - 2 below, and both are removed only once n has proved valid.
                int32_t j = stack->intAt(0), n = stack->intAt(1);
                if (n <= 0 || n > stack->depth() - 2) {
                    runtimeError("Invalid roll count in PostScript function");
                } else {
                    stack->pop();
                    stack->pop();
                    stack->roll(n, j);
                }
            }
            break;
        case psOpRound:
            if (!stack->topIsInt()) {
                double x = stack->popNum();
                stack->pushReal(x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5));
            }
            break;
        case psOpSin:
            stack->pushReal(std::sin(stack->popNum() * (M_PI / 180.0)));
            break;
        case psOpSqrt:
            stack->pushReal(std::sqrt(stack->popNum()));
            break;
        case psOpSub:
            if (stack->topTwoAreInts()) {
                uint32_t b = (uint32_t)stack->popInt(), a = (uint32_t)stack->popInt();
                stack->pushInt((int32_t)(a - b));
            } else {
                double b = stack->popNum(), a = stack->popNum();
                stack->pushReal(a - b);
            }
            break;
        case psOpTrue:
            stack->pushBool(true);
            break;
        case psOpTruncate:
            if (!stack->topIsInt()) stack->pushReal(std::trunc(stack->popNum()));
            break;
        case psOpXor:
            if (stack->topTwoAreInts()) {
                int32_t b = stack->popInt(), a = stack->popInt();
                stack->pushInt(a ^ b);
            } else {
                bool b = stack->popBool(), a = stack->popBool();
                stack->pushBool(a != b);
            }
            break;
        case psOpIf:
            // i is at the first reserved entry's successor: i + 1 holds the continuation.
            if (stack->popBool()) execute(code, i + 2, stack);
            // With the operator at entry 10, i is 11 here, the block starts at 13 and entry 12
            // holds the index just after the block's return. The jump is taken whether the block
            // ran or not.
            i = code[i + 1].intValue;
            break;
        case psOpIfelse:
            if (stack->popBool()) {
                execute(code, i + 2, stack);
            } else {
                // Entry i holds the start of the second block. A condition that is not a boolean
                // makes popBool report and return false, so this block runs then too.
                execute(code, code[i].intValue, stack);
            }
            i = code[i + 1].intValue;
            break;
        case psOpReturn:
        default:
            // Leaves one level of execute only: a nested block goes back to the branch that called
            // it, the outermost block ends the program.
            return;
        }
    }
}

} // namespace

//------------------------------------------------------------------------ parsing

PostScriptFunction::PostScriptFunction(const PdfObject& obj, const Dictionary* dict) {
    if (!initCommon(dict)) return;
    // The range gives the number of outputs, which transform needs to know how many values to pop
    // and how to clip them.
    if (!hasRange) {
        reportError(-1, "Type 4 function is missing range");
        return;
    }
    if (!obj.isStream()) {
        reportError(-1, "Type 4 function isn't a stream");
        return;
    }
    Stream* str = obj.getStream();
    str->reset();
    ByteString token;
    // The brace is consumed here because compile starts inside a block and stops at the brace that
    // closes it.
    if (!readToken(str, &token) || token.compareCString("{") != 0) {
        reportError(-1, "Expected '{' at start of PostScript function");
        str->close();
        return;
    }
    int codePtr = 0;
    ok = compile(str, &codePtr, 1);
    // The array grows in steps of 64 entries, so the unused tail is cut off and getCodeSize gives
    // the entries really in use.
    code.resize(codePtr);
    str->close();
}

// Returns false only when a length limit is exceeded, after reporting it; end of data still
// returns true. Each character consumed goes through next and so into codeString, white space and
// comments included.
bool PostScriptFunction::readToken(Stream* str, ByteString* token) {
    token->clear();
    auto next = [&]() {
        int c = str->readChar();
        if (c >= 0) codeString.appendChar((char)c);
        return c;
    };
    int c;
    for (;;) {
        if (codeString.length() > maxPostScriptSource) {
            reportError(-1, "PostScript function is too long");
            return false;
        }
        c = next();
        if (c < 0) {
            // End of data: a token no operator has, so that the compiler refuses it.
            token->appendChar((char)0xFF);
            return true;
        }
        if (c == '%') {
            while (c >= 0 && c != '\r' && c != '\n') {
                c = next();
                // Leaves the report to the length test at the top of the outer loop.
                if (codeString.length() > maxPostScriptSource) break;
            }
            continue;
        }
        if (!isPsWhitespace(c)) break;
    }
    token->appendChar((char)c);
    if (c == '{' || c == '}') return true;
    // The first character decides what may follow, so 2copy splits into 2 and copy without a
    // space.
    bool number = isPsNumberChar(c);
    for (;;) {
        // Peeking leaves the character that ends the token for the next call; a brace directly
        // after a name is then read as its own token.
        int p = str->peekChar();
        if (p < 0 || (number ? !isPsNumberChar(p) : !isPsAlnum(p))) break;
        if (token->length() > maxPostScriptSource || codeString.length() > maxPostScriptSource) {
            reportError(-1, "PostScript function is too long");
            return false;
        }
        token->appendChar((char)next());
    }
    return true;
}

// The entry must already exist: compile calls reserve before it writes here or through
// setRealCode.
void PostScriptFunction::setCode(int index, int32_t kind, int32_t value) {
    code[index].kind = kind;
    code[index].intValue = value;
}

void PostScriptFunction::setRealCode(int index, double value) {
    code[index].kind = psCodeReal;
    code[index].realValue = value;
}

// Emits one block, from after its opening brace up to and including the closing one. *codePtr is
// the next free entry and ends up just past the block's return. After a false result the array may
// be half filled.
bool PostScriptFunction::compile(Stream* str, int* codePtr, int nesting) {
    if (nesting > maxPostScriptNesting) {
        reportError(-1, "PostScript function nested too deeply");
        return false;
    }
    ByteString token;
    // Makes room for entries up to index `last`, growing by 64 at a time.
    auto reserve = [&](int last) {
        // Growth starts from an empty array: index 0 makes it 64 entries long, index 64 makes it
        // 128.
        if (last >= maxPostScriptCode) {
            reportError(-1, "PostScript function is too long");
            return false;
        }
        if (last >= (int)code.size()) {
            size_t size = code.size();
            while ((int)size <= last) size += 64;
            PostScriptCode blank;
            blank.kind = 0;
            blank.realValue = 0;
            code.resize(size, blank);
        }
        return true;
    };
    for (;;) {
        if (!readToken(str, &token)) return false;
        char first = token.charAt(0);
        if (isPsNumberChar((unsigned char)first)) {
            if (!reserve(*codePtr)) return false;
            // The point alone makes a real, even in "2.", and the kind matters at run time: idiv
            // accepts 2 but refuses 2.0.
            if (std::strchr(token.cString(), '.')) {
                setRealCode(*codePtr, tokenToReal(token));
            } else {
                setCode(*codePtr, psCodeInt, tokenToInt(token));
            }
            ++*codePtr;
        } else if (first == '{') {
            // Three entries are held back for the operator, the second block and the continuation,
            // since the operator is read only after its blocks. For { 1 } if at entry 10, the 1
            // goes to 13, the return to 14, and the continuation is 15. An index is kept because
            // compiling the block may reallocate the array.
            int opPtr = *codePtr;
            if (!reserve(opPtr + 2)) return false;
            *codePtr += 3;
            if (!compile(str, codePtr, nesting + 1)) return false;
            if (!readToken(str, &token)) return false;
            int elsePtr = -1;
            if (token.compareCString("{") == 0) {
                elsePtr = *codePtr;
                if (!compile(str, codePtr, nesting + 1)) return false;
                if (!readToken(str, &token)) return false;
            }
            if (token.compareCString("if") == 0) {
                if (elsePtr >= 0) {
                    reportError(-1, "Got 'if' operator with two blocks in PostScript function");
                    return false;
                }
                setCode(opPtr, psCodeOperator, psOpIf);
                // Entry opPtr + 1 stays unused for if, so that both operators have their
                // continuation at the same offset.
                setCode(opPtr + 2, psCodeBlock, *codePtr);
            } else if (token.compareCString("ifelse") == 0) {
                if (elsePtr < 0) {
                    reportError(-1, "Got 'ifelse' operator with one block in PostScript function");
                    return false;
                }
                setCode(opPtr, psCodeOperator, psOpIfelse);
                // For { 1 } { 2 } ifelse at entry 10, the second block fills 15 and 16, so entry
                // 11 receives 15 and entry 12 receives 17.
                setCode(opPtr + 1, psCodeBlock, elsePtr);
                setCode(opPtr + 2, psCodeBlock, *codePtr);
            } else {
                reportError(-1, "Expected if/ifelse operator in PostScript function");
                return false;
            }
        } else if (first == '}') {
            if (!reserve(*codePtr)) return false;
            setCode(*codePtr, psCodeOperator, psOpReturn);
            ++*codePtr;
            return true;
        } else {
            // The end-of-data token lands here as well, so a program that lacks its closing brace
            // fails as an unknown operator.
            int op = lookupOperator(token.cString());
            if (op < 0) {
                reportError(-1, "Unknown operator '{0:t}' in PostScript function", &token);
                return false;
            }
            if (!reserve(*codePtr)) return false;
            setCode(*codePtr, psCodeOperator, op);
            ++*codePtr;
        }
    }
}

// The copy takes over the compiled array and the remembered evaluation, so nothing is parsed
// again.
std::unique_ptr<Function> PostScriptFunction::copy() const { return std::make_unique<PostScriptFunction>(*this); }

void PostScriptFunction::transform(const double* in, double* out) const {
    // Shadings and colour conversions often ask for the same colour again and again. The bytes are
    // compared: -0 and 0 may give different results.
    const size_t inBytes = sizeof(double) * size_t(m), outBytes = sizeof(double) * size_t(n);
    // lastValid has to be tested first, because lastIn holds nothing until an evaluation has been
    // stored.
    if (lastValid && std::memcmp(in, lastIn, inBytes) == 0) {
        std::memcpy(out, lastOut, outBytes);
        return;
    }
    // Kept before running: out may be the same array as in.
    double key[maxFunctionInputs];
    std::memcpy(key, in, inBytes);
    const int64_t errorsBefore = runtimeErrors;
    PostScriptStack stack;
    // Inputs are pushed as reals even when whole, so a program must apply cvi before using one
    // with idiv or index. The last input ends up on top.
    for (int i = 0; i < m; ++i) stack.pushReal(clipToInterval(in[i], domain[i][0], domain[i][1]));
    execute(code.data(), 0, &stack);
    // The last output is on top, so out is filled from its end: 1 2 3 left on the stack with n = 2
    // gives 2 and 3, and the 1 is ignored. A missing value is reported and counts as 0 before
    // clipping.
    for (int i = n - 1; i >= 0; --i) out[i] = clipToInterval(stack.popNum(), range[i][0], range[i][1]);
    // A run with errors also drops the result stored earlier, so the same failing input is run and
    // reported again next time.
    lastValid = runtimeErrors == errorsBefore;
    if (lastValid) {
        std::memcpy(lastIn, key, inBytes);
        std::memcpy(lastOut, out, outBytes);
    }
}
