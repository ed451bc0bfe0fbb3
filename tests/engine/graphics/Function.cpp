/*
 * Checks how PDF function objects are parsed and evaluated: sampled (type 0), exponential (2),
 * stitching (3), PostScript calculator (4) and the name /Identity. Small helpers turn dictionary
 * text, with stream data where the type needs it, into a Function, and transform then maps an
 * input array to an output array. Malformed objects must give a null function and, where an
 * ErrorCapture is watching, a report. That capture has to exist before the call whose reports it
 * counts. Values are mostly chosen so that the expected result can be worked out by hand and
 * compared exactly.
 */
#include "engine/graphics/Function.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine/core/ByteString.h"
#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/PdfDocument.h"
#include "engine/graphics/PostScriptFunction.h"
#include "engine/graphics/TestObjects.h"

namespace {

// The parsed object is destroyed on return, so the function must not depend on it afterwards. The
// result is null when the dictionary is refused.
std::unique_ptr<Function> parseText(const char* text) {
    Obj o = pdf(text);
    return Function::parse(*o);
}

// The data is a std::string and not a C string because sample tables contain zero bytes, which
// would otherwise end it.
std::unique_ptr<Function> parseStream(const char* dict, const std::string& data) {
    Obj o = pdfStream(dict, data);
    return Function::parse(*o);
}

// Both arrays have the maximum size whatever the function's own counts are, so transform stays
// within them. Inputs after the first are 0, and only the first output is returned.
double eval1(const Function& f, double x) {
    double in[maxFunctionInputs] = {x};
    double out[maxFunctionOutputs] = {};
    f.transform(in, out);
    return out[0];
}

//------------------------------------------------------------------------ sampled

TEST(SampledFunction, InterpolatesBetweenTwoSamples) {
    // The explicit length 2 matters: the first sample is a zero byte, and without the length the
    // string would be empty.
    auto f = parseStream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
                         std::string("\x00\xff", 2));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type(), 0);
    EXPECT_DOUBLE_EQ(eval1(*f, 0.25), 0.25);
    // The end of the domain falls exactly on the last sample, where there is no further sample to
    // interpolate with.
    EXPECT_DOUBLE_EQ(eval1(*f, 1.0), 1.0);
}

TEST(SampledFunction, InputIsClippedToDomainBeforeEncoding) {
    // Samples 0, 1, 0; Encode [0 0.5] maps the domain onto the first half of the table.
    auto f = parseStream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8 "
                         "/Encode [0 0.5] >>",
                         std::string("\x00\xff\x00", 3));
    ASSERT_TRUE(f);
    // 0.5 encodes to position 0.25, a quarter of the way from sample 0 (value 0) to sample 1
    // (value 1).
    EXPECT_DOUBLE_EQ(eval1(*f, 0.5), 0.25);
    // 2 is clipped to 1, which encodes to 0.5: halfway between the first two samples.
    EXPECT_DOUBLE_EQ(eval1(*f, 2.0), 0.5);
    // -3 is clipped to 0 and lands on the first sample.
    EXPECT_DOUBLE_EQ(eval1(*f, -3.0), 0.0);
}

TEST(SampledFunction, BilinearWithTwoOutputsAndDecode) {
    // Sample order: output fastest, then input 0, then input 1.
    std::string data("\x00\x00" "\xff\x00" "\xff\x00" "\xff\xff", 8);
    // The pairs stand for the corners (0,0), (1,0), (0,1) and (1,1). The first output is 1 at
    // three of them, so the centre gives 3/4. The second is 1 only at the last, so the centre
    // gives 1/4, which Decode stretches to 2.5.
    auto f = parseStream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 10] /Size [2 2] "
                         "/BitsPerSample 8 /Decode [0 1 0 10] >>",
                         data);
    ASSERT_TRUE(f);
    double in[maxFunctionInputs] = {0.5, 0.5};
    double out[maxFunctionOutputs] = {};
    f->transform(in, out);
    EXPECT_DOUBLE_EQ(out[0], 0.75);
    EXPECT_DOUBLE_EQ(out[1], 2.5);
    in[0] = 1;
    in[1] = 1;
    f->transform(in, out);
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_DOUBLE_EQ(out[1], 10);

    // A Decode with a non-number falls back to the Range.
    auto r = parseStream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 2] /Size [2 2] "
                         "/BitsPerSample 8 /Decode [0 1 0 /x] >>",
                         data);
    ASSERT_TRUE(r);
    // The inputs are still (1, 1), where the second output's sample is at its maximum, so the
    // result is the upper end of whichever interval was used: 2 from the Range.
    r->transform(in, out);
    EXPECT_DOUBLE_EQ(out[1], 2);
}

TEST(SampledFunction, UnpacksEveryBitWidth) {
    struct Case {
        int bits;
        std::string data;
        std::vector<double> samples; // as raw values
    };
    // Samples are packed with the highest bit first and without gaps. 0x1b is 00 01 10 11, giving
    // 0 1 2 3, and the 12-bit samples cross byte boundaries: ab c1 23 holds abc and 123. The 1-bit
    // row uses only half of its byte.
    const std::vector<Case> cases = {
        {1, std::string("\xa0", 1), {1, 0, 1, 0}},
        {2, std::string("\x1b", 1), {0, 1, 2, 3}},
        {4, std::string("\x0f\x70", 2), {0, 15, 7, 0}},
        {12, std::string("\xab\xc1\x23\x45\x67\x89", 6), {0xabc, 0x123, 0x456, 0x789}},
        {16, std::string("\x01\x02\xff\xff\x00\x00\x80\x00", 8), {0x102, 0xffff, 0, 0x8000}},
        {32, std::string("\xff\xff\xff\xff\x00\x00\x00\x01\x80\x00\x00\x00\x00\x00\x00\x00", 16),
         {4294967295.0, 1, 2147483648.0, 0}},
    };
    for (const Case& c : cases) {
        std::string dict = "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample " +
                           std::to_string(c.bits) + " >>";
        auto f = parseStream(dict.c_str(), c.data);
        ASSERT_TRUE(f) << c.bits;
        // The cast is valid because /FunctionType 0 yields a SampledFunction. It gives access to
        // the stored table, so unpacking is tested apart from interpolation.
        auto* s = static_cast<SampledFunction*>(f.get());
        ASSERT_EQ(s->getSampleCount(), 4);
        // getSample returns values scaled to 0..1, hence the division by the largest raw value.
        // The shift is done in 64 bits since the 32-bit row needs 1 << 32.
        double max = (double)((uint64_t(1) << c.bits) - 1);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(s->getSample(i), c.samples[i] / max) << c.bits << " " << i;
    }
}

TEST(SampledFunction, ManyInputsBetweenSamples) {
    // Sixteen inputs of two samples each, sample = sum over inputs of (input + 1) * corner bit: an affine
    // table. Beyond eight inputs between samples the interpolation runs over a simplex of the cell,
    // which gives an affine table's values exactly.
    const int m = 16;
    std::string data;
    for (int corner = 0; corner < (1 << m); ++corner) {
        int v = 0;
        // Bit i of the corner number is input i's sample index, because input 0 varies fastest in
        // the table. The largest sum is 1 + 2 + ... + 16 = 136, which fits in one byte.
        for (int i = 0; i < m; ++i) v += (corner >> i & 1) * (i + 1);
        data += char(v);
    }
    std::string dict = "<< /FunctionType 0 /Domain [";
    for (int i = 0; i < m; ++i) dict += "0 1 ";
    dict += "] /Range [0 1] /Size [";
    for (int i = 0; i < m; ++i) dict += "2 ";
    dict += "] /BitsPerSample 8 >>";
    auto f = parseStream(dict.c_str(), data);
    ASSERT_TRUE(f);
    // The last point has its first four inputs exactly on samples, which leaves twelve between
    // samples, still more than eight.
    const double points[][m] = {
        {0.1, 0.9, 0.3, 0.7, 0.5, 0.2, 0.8, 0.4, 0.6, 0.05, 0.95, 0.35, 0.65, 0.15, 0.85, 0.45},
        {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
        {1, 0, 1, 0, 0.25, 0.75, 0.5, 0.5, 0.125, 0.875, 0.3, 0.6, 0.9, 0.2, 0.4, 0.7},
    };
    for (const auto& x : points) {
        double in[maxFunctionInputs] = {}, out[maxFunctionOutputs] = {}, want = 0;
        for (int i = 0; i < m; ++i) {
            in[i] = x[i];
            // An affine table has one exact answer anywhere in the cell, the weighted sum of the
            // inputs. The division by 255 matches the scaling of 8-bit samples.
            want += x[i] * (i + 1) / 255.0;
        }
        f->transform(in, out);
        EXPECT_NEAR(out[0], want, 1e-12);
    }

    // Up to eight inputs between samples keep the multilinear interpolation: a table that is 1 only where
    // the first two inputs are both 1 gives their product, whatever the other inputs' samples are.
    std::string product;
    for (int corner = 0; corner < (1 << 10); ++corner) product += (corner & 3) == 3 ? '\xff' : '\0';
    auto g = parseStream("<< /FunctionType 0 /Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] /Range [0 1] "
                         "/Size [2 2 2 2 2 2 2 2 2 2] /BitsPerSample 8 >>",
                         product);
    ASSERT_TRUE(g);
    // Only the first two inputs lie between samples here. The product 0.5 * 0.5 = 0.25 tells the
    // two methods apart, since a simplex would give the smaller of the two inputs, 0.5.
    double in[maxFunctionInputs] = {0.5, 0.5, 1, 0, 1, 0, 1, 0, 1, 0}, out[maxFunctionOutputs] = {};
    g->transform(in, out);
    EXPECT_DOUBLE_EQ(out[0], 0.25);
    // Puts inputs 2 to 7 between samples as well, for a total of eight, the most that still gets
    // the multilinear method.
    for (int i = 2; i < 8; ++i) in[i] = 0.5;
    g->transform(in, out);
    EXPECT_DOUBLE_EQ(out[0], 0.25);
}

TEST(SampledFunction, PageReadsEachTableOnce) {
    // Object 5 of the fixture is a sampled function of 2^22 samples. While a FunctionTables lives (a
    // page), parsing it again shares the table instead of decoding the stream once more.
    const std::string path = std::string(QM_TEST_DATA_DIR) + "/raster/bounded/tint-tables.pdf";
    PdfDocument document(new ByteString(path.c_str()), nullptr, nullptr);
    ASSERT_TRUE(document.isOk());
    Obj stream;
    document.xref()->loadObject(5, 0, stream.get());
    // Integer division comes first, so this is 1398101 * 3 = 4194303, the largest multiple of 3
    // within 2^22. Reordering the expression would change the expected count.
    const int64_t table = (1 << 22) / 3 * 3;
    // Taking the count also resets it. This call throws away what earlier parses have added, so
    // the checks below count only their own reads.
    Function::takeSamplesRead();
    {
        // Sharing lasts as long as this object, so it has to be constructed before the first
        // parse. It is declared ahead of the two functions and therefore outlives them.
        FunctionTables page;
        auto first = Function::parse(*stream);
        auto second = Function::parse(*stream);
        ASSERT_TRUE(first && second);
        // Two parses but one table's worth of samples: the second parse read nothing from the
        // stream.
        EXPECT_EQ(Function::takeSamplesRead(), table);
        EXPECT_EQ(second->copy()->type(), 0);
    }
    // Without one every parse reads the stream.
    auto again = Function::parse(*stream);
    ASSERT_TRUE(again);
    // The count was reset inside the block, so a full table here means this parse decoded the
    // stream by itself.
    EXPECT_EQ(Function::takeSamplesRead(), table);
}

TEST(SampledFunction, RefusesBadDictionaries) {
    struct Case {
        const char* dict;
        std::string data;
    };
    // Seventeen inputs of size 1 need a single sample, and one byte is supplied. Size and data
    // therefore agree, and the number of inputs is what gets refused; the test above parses
    // sixteen.
    std::string domain34 = "<< /FunctionType 0 /Domain [";
    for (int i = 0; i < 17; ++i) domain34 += "0 1 ";
    domain34 += "] /Range [0 1] /Size [1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1] /BitsPerSample 8 >>";
    std::string domain66 = "<< /FunctionType 0 /Domain [";
    for (int i = 0; i < 33; ++i) domain66 += "0 1 ";
    domain66 += "] /Range [0 1] /Size [2] /BitsPerSample 8 >>";
    // The first two rows point into the strings built above, so those must stay alive and
    // unchanged while the loop runs. For a table of two 8-bit samples "ab" is exactly enough data,
    // so those rows fail for their dictionary and not for lack of bytes.
    const std::vector<Case> cases = {
        {domain34.c_str(), std::string(1, '\0')},
        {domain66.c_str(), std::string(2, '\0')},
        {"<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>", "ab"},                // no Range
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 >>", "abcd"}, // Size length
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8 >>", "ab"},
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [-4] /BitsPerSample 8 >>", "ab"},
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 0 >>", "ab"},
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 33 >>", "ab"},
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", "a"}, // short data
        {"<< /FunctionType 0 /Domain [1 0] /Range [0 1] /Size [2] /BitsPerSample 8 >>", "ab"},
        {"<< /FunctionType 0 /Domain [1 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", "ab"},
        {"<< /FunctionType 0 /Domain [0 /x] /Range [0 1] /Size [2] /BitsPerSample 8 >>", "ab"},
        // 2^48 samples: refused before anything is allocated.
        {"<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [65536 65536 65536] /BitsPerSample 8 >>",
         "ab"},
    };
    for (const Case& c : cases) {
        // Made anew for each row and before the parse, so a report from one row cannot satisfy the
        // check of another.
        ErrorCapture errors;
        EXPECT_FALSE(parseStream(c.dict, c.data)) << c.dict;
        EXPECT_GE(errors.count(), 1u) << c.dict;
    }
    // A sampled function must be a stream.
    EXPECT_FALSE(parseText("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>"));
}

//------------------------------------------------------------------------ exponential

TEST(ExponentialFunction, Values) {
    // With C0 = 0 and C1 = 1 the result is x^N, so 0.5 squared gives 0.25.
    auto f = parseText("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>");
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(eval1(*f, 0.5), 0.25);
    EXPECT_DOUBLE_EQ(eval1(*f, 2.0), 1.0); // clipped to the domain

    // Each output runs from its C0 to its C1. At 0.25 the first rises to 0.25 and the second falls
    // from 1 to 0.75. The third is a constant 2, which shows the Range clip at 1.
    auto g = parseText("<< /FunctionType 2 /Domain [0 1] /C0 [0 1 2] /C1 [1 0 2] /N 1 /Range [0 1 0 1 0 1] >>");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->getOutputSize(), 3);
    double in[maxFunctionInputs] = {0.25};
    double out[maxFunctionOutputs] = {};
    g->transform(in, out);
    EXPECT_DOUBLE_EQ(out[0], 0.25);
    EXPECT_DOUBLE_EQ(out[1], 0.75);
    EXPECT_DOUBLE_EQ(out[2], 1.0); // clipped to the range

    // Without C0 and C1 the function is x^N.
    auto h = parseText("<< /FunctionType 2 /Domain [0 4] /N 0.5 >>");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->getOutputSize(), 1);
    EXPECT_DOUBLE_EQ(eval1(*h, 4), 2);
}

TEST(ExponentialFunction, RefusesBadDictionaries) {
    std::string long0 = "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [";
    std::string long1 = "] /C1 [";
    std::string c;
    // Both arrays get the same 33 entries, so their lengths agree and only the number of outputs
    // can be the reason for the refusal.
    for (int i = 0; i < 33; ++i) c += "0 ";
    std::string tooLong = long0 + c + long1 + c + "] >>";
    // The last row points into tooLong, which has to outlive the loop.
    const char* cases[] = {
        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>",          // no N
        "<< /FunctionType 2 /Domain [0 1 0 1] /C0 [0] /C1 [1] /N 1 >>", // two inputs
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>",   // C1 length
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /N 1 >>",           // C1 absent with n 2
        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 /Range [0 1 0 1] >>",
        "<< /FunctionType 2 /C0 [0] /C1 [1] /N 1 >>", // no Domain
        "<< /FunctionType 2 /Domain [0 1] /C0 [/a] /C1 [1] /N 1 >>",
        tooLong.c_str(),
    };
    for (const char* text : cases) {
        ErrorCapture errors;
        EXPECT_FALSE(parseText(text)) << text;
        EXPECT_GE(errors.count(), 1u) << text;
    }
}

//------------------------------------------------------------------------ stitching

TEST(StitchingFunction, ChoosesTheSubFunctionByBounds) {
    // Each half of the domain is encoded onto 0..1 of its own sub-function. The two output ranges,
    // 0 to 0.5 and 10 to 20, do not overlap, so a result shows which sub-function was chosen.
    auto f = parseText("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
                       "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.5] /N 1 >>"
                       "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >> ] >>");
    ASSERT_TRUE(f);
    // Without a Range the outputs are those of the sub-functions.
    EXPECT_EQ(f->getOutputSize(), 1);
    // 0.25 is halfway through the first interval, encodes to 0.5 and gives half of C1 = 0.5.
    EXPECT_DOUBLE_EQ(eval1(*f, 0.25), 0.25);
    EXPECT_DOUBLE_EQ(eval1(*f, 0.5), 10); // a bound goes to the function on its right
    // 0.75 is halfway through the second interval, so the result is midway between 10 and 20. The
    // input 5 below is clipped to 1 and gives the end value 20.
    EXPECT_DOUBLE_EQ(eval1(*f, 0.75), 15);
    EXPECT_DOUBLE_EQ(eval1(*f, 5), 20);

    // A copy is independent of the original.
    std::unique_ptr<Function> copy = f->copy();
    // Destroying the original first means that a copy still pointing to its sub-functions would
    // fail in the next evaluation.
    f.reset();
    EXPECT_DOUBLE_EQ(eval1(*copy, 0.75), 15);
}

TEST(StitchingFunction, RangeLimitsTheOutputs) {
    // The sub-function has two outputs, but the Range has only one pair, and the Range decides the
    // count.
    auto f = parseText("<< /FunctionType 3 /Domain [0 1] /Range [0 1] /Bounds [] /Encode [0 1] /Functions ["
                       "<< /FunctionType 2 /Domain [0 1] /C0 [0 5] /C1 [4 5] /N 1 >> ] >>");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->getOutputSize(), 1);
    double in[maxFunctionInputs] = {0.5};
    double out[maxFunctionOutputs] = {};
    // A marker for the slot after the last output. The sub-function's second value is 5, so a 5
    // here would mean that its result had spilled over.
    out[1] = -7;
    f->transform(in, out);
    // The sub-function gives 0.5 * 4 = 2, clipped to 1.
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_DOUBLE_EQ(out[1], -7); // only n outputs are written
}

TEST(StitchingFunction, RefusesBadDictionaries) {
    // Except in the row about differing outputs, the sub-functions that parse have one output, and
    // each row breaks a single rule. A failing sub-function makes the entire stitching function
    // fail.
    const char* cases[] = {
        // Sub-functions of different output counts.
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
        "<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >> ] >>",
        // Bounds of the wrong length.
        "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1 0 1] /Functions ["
        "<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /N 1 >> ] >>",
        // Encode of the wrong length.
        "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1 0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] >>",
        // No sub-functions.
        "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [] /Functions [] >>",
        // A sub-function that does not parse.
        "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [ 7 ] >>",
        // The first sub-function takes two inputs.
        "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions ["
        "<< /FunctionType 3 /Domain [0 1 0 1] /Bounds [] /Encode [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] >> ] >>",
        "<< /FunctionType 3 /Domain [0 1 0 1] /Bounds [] /Encode [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] >>",
    };
    for (const char* text : cases) {
        ErrorCapture errors;
        EXPECT_FALSE(parseText(text)) << text;
        EXPECT_GE(errors.count(), 1u) << text;
    }
}

// Wraps an exponential function in the given number of stitching functions; 0 returns it bare. No
// bounds and Encode [0 1] make each wrapper valid on its own, so only the depth can be refused.
std::string nestedStitching(int levels) {
    std::string s = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
    for (int i = 0; i < levels; ++i) {
        s = "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [" + s + "] >>";
    }
    return s;
}

TEST(StitchingFunction, NestingIsBounded) {
    // The innermost function does not count toward the limit: maxFunctionDepth wrappers around it
    // still parse, and one more does not.
    EXPECT_TRUE(parseText(nestedStitching(maxFunctionDepth).c_str()));
    ErrorCapture errors;
    EXPECT_FALSE(parseText(nestedStitching(maxFunctionDepth + 1).c_str()));
    EXPECT_FALSE(parseText(nestedStitching(500).c_str()));
    EXPECT_GE(errors.count(), 1u);
}

//------------------------------------------------------------------------ parse

TEST(FunctionParse, IdentityAndRefusedKinds) {
    Obj name = pdf("/Identity");
    auto id = Function::parse(*name);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->type(), -1);
    double in[maxFunctionInputs], out[maxFunctionOutputs];
    // The arrays start uninitialised and the identity has no fixed number of inputs, so the input
    // is filled to its end before the call.
    for (int i = 0; i < maxFunctionInputs; ++i) in[i] = i * 0.5;
    id->transform(in, out);
    // The comparison is exact because values are passed through without arithmetic.
    for (int i = 0; i < maxFunctionOutputs; ++i) EXPECT_EQ(out[i], i * 0.5);

    // The type has to be an integer object, so 2.0 is refused although its value is a valid type.
    // A list of functions is not accepted as one function either.
    const char* refused[] = {
        "<< /FunctionType 1 /Domain [0 1] >>",
        "<< /FunctionType 5 /Domain [0 1] >>",
        "<< /FunctionType 2.0 /Domain [0 1] /N 1 >>",
        "<< /Domain [0 1] /N 1 >>",
        "/Other",
        "12",
        "[ << /FunctionType 2 /Domain [0 1] /N 1 >> ]",
    };
    for (const char* text : refused) {
        ErrorCapture errors;
        EXPECT_FALSE(parseText(text)) << text;
        // Exactly one report is expected here, where the dictionary tests above accept one or
        // more.
        EXPECT_EQ(errors.count(), 1u) << text;
    }
    ErrorCapture errors;
    parseText("<< /FunctionType 1 /Domain [0 1] >>");
    ASSERT_EQ(errors.count(), 1u);
    // The report has to contain the digit of the refused type.
    EXPECT_NE(errors.messages()[0].find("1"), std::string::npos);
}

//------------------------------------------------------------------------ PostScript

std::unique_ptr<Function> parsePostScript(const std::string& program, int outputs) {
    std::string dict = "<< /FunctionType 4 /Domain [0 1] /Range [";
    for (int i = 0; i < outputs; ++i) dict += "-10000000000.0 10000000000.0 ";
    dict += "] >>";
    return parseStream(dict.c_str(), program);
}

// Outputs come back in stack order with the top of the stack last. A program that does not compile
// gives an empty vector, so the caller's comparison fails instead of using a null function.
std::vector<double> runPostScript(const std::string& program, double input, int outputs) {
    auto f = parsePostScript(program, outputs);
    if (!f) return {};
    double in[maxFunctionInputs] = {input};
    double out[maxFunctionOutputs] = {};
    f->transform(in, out);
    return std::vector<double>(out, out + outputs);
}

TEST(PostScriptFunction, Programs) {
    struct Case {
        const char* program;
        double input;
        std::vector<double> expected;
    };
    // The rows fix choices that are easy to change by accident. Halves round away from zero, so
    // -2.5 gives -3. idiv cuts toward zero and mod takes the sign of the dividend: -7 and 2 give
    // -3 and -1. Shifting -1 right by 28 leaves the top four bits as 15. A roll by 7 over three
    // entries equals a roll by 1. "{ 1 2 }" leaves three numbers, and the single output is the top
    // one.
    const std::vector<Case> cases = {
        {"{ 2 mul }", 0.25, {0.5}},
        {"{ % a comment\n 2 mul }", 0.25, {0.5}},
        {"{pop .5}", 0, {0.5}},
        {"{ pop -.5 }", 0, {-0.5}},
        {"{ pop 5 2 idiv }", 0, {2}}, // 5 is an integer
        {"{ dup 0.5 gt { 1 } { 0 } ifelse }", 0.7, {1}},
        {"{ dup 0.5 gt { 1 } { 0 } ifelse }", 0.2, {0}},
        {"{ dup 0.5 gt { pop 7 } if }", 0.7, {7}},
        {"{ dup 0.5 gt { pop 7 } if }", 0.2, {0.2}},
        {"{ 1 2 }", 0.5, {2}},
        {"{ pop 90 sin }", 0, {1}},
        {"{ pop 0 cos }", 0, {1}},
        {"{ pop 0 1 atan }", 0, {0}},
        {"{ pop 1 0 atan }", 0, {90}},
        {"{ pop -1 0 atan }", 0, {270}},
        {"{ pop -2.5 round }", 0, {-3}},
        {"{ pop 2.5 round }", 0, {3}},
        {"{ pop 2.5 floor -2.5 ceiling -2.7 truncate }", 0, {2, -2, -2}},
        {"{ pop 8 -2 bitshift }", 0, {2}},
        {"{ pop 1 3 bitshift }", 0, {8}},
        {"{ pop -1 -28 bitshift }", 0, {15}}, // a logical shift
        {"{ pop 7 2 idiv }", 0, {3}},
        {"{ pop -7 2 mod }", 0, {-1}},
        {"{ pop -7 2 idiv }", 0, {-3}},
        {"{ pop 2 10 exp 100 log 1 ln 16 sqrt }", 0, {1024, 2, 0, 4}},
        {"{ pop 3 neg -4 abs -4.5 abs 7.9 cvi 3 cvr 2 div }", 0, {-3, 4, 4.5, 7, 1.5}},
        {"{ pop 1 2 exch }", 0, {2, 1}},
        {"{ pop 1 2 dup }", 0, {1, 2, 2}},
        {"{ pop 1 2 2 copy }", 0, {1, 2, 1, 2}},
        {"{ pop 1 2 0 copy }", 0, {1, 2}},
        {"{ pop 1 2 3 2 index }", 0, {1, 2, 3, 1}},
        {"{ pop 1 2 3 0 index }", 0, {1, 2, 3, 3}},
        {"{ pop 1 2 3 3 1 roll }", 0, {3, 1, 2}},
        {"{ pop 1 2 3 3 -1 roll }", 0, {2, 3, 1}},
        {"{ pop 1 2 3 3 7 roll }", 0, {3, 1, 2}},
        {"{ pop 1 2 3 pop }", 0, {1, 2}},
        {"{ pop 6 3 and 6 3 or 6 3 xor 0 not }", 0, {2, 7, 5, -1}},
        {"{ pop true false or { 1 } { 0 } ifelse true true xor { 1 } { 0 } ifelse }", 0, {1, 0}},
        {"{ pop 1 1.0 eq { 1 } { 0 } ifelse 1 2 ne { 1 } { 0 } ifelse true false eq { 1 } { 0 } ifelse }",
         0, {1, 1, 0}},
        {"{ pop 2 1 ge { 1 } { 0 } ifelse 1 1 gt { 1 } { 0 } ifelse 1 1.5 le { 1 } { 0 } ifelse 2 1 lt "
         "{ 1 } { 0 } ifelse }",
         0, {1, 0, 1, 0}},
        // With a NaN operand ge and gt are false, le and lt true.
        {"{ pop -1 sqrt 0 ge { 1 } { 0 } ifelse -1 sqrt 0 gt { 1 } { 0 } ifelse -1 sqrt 0 le { 1 } { 0 } "
         "ifelse -1 sqrt 0 lt { 1 } { 0 } ifelse }",
         0, {0, 0, 1, 1}},
        // 32-bit integers wrap; number tokens that overflow saturate.
        {"{ pop 2147483647 1 add -2147483648 1 sub }", 0, {-2147483648.0, 2147483647}},
        {"{ pop 99999999999 -99999999999 }", 0, {2147483647, -2147483648.0}},
        {"{ pop -2147483648 neg -2147483648 abs }", 0, {-2147483648.0, -2147483648.0}},
        {"{ pop 10 400 exp cvi }", 0, {2147483647}},
        {"{ pop -2147483648 -1 mod }", 0, {0}},
        // Nested conditionals.
        {"{ 0.5 gt { 1 true { 2 } { 3 } ifelse } { 4 } ifelse }", 0.75, {1, 2}},
    };
    for (const Case& c : cases) {
        // The length of the expected list also sets the Range, so a row that lists fewer values
        // than the stack holds checks only the topmost ones.
        EXPECT_EQ(runPostScript(c.program, c.input, (int)c.expected.size()), c.expected) << c.program;
    }
}

TEST(PostScriptFunction, RefusedOperatorsLeaveTheStack) {
    struct Case {
        const char* program;
        std::vector<double> expected;
    };
    // The operands of a refused operator stay where they were and become the outputs: 1 0 idiv
    // gives back 1 and 0. The smallest integer divided by -1 is refused because the quotient has
    // no 32-bit value. For index, the entry itself does not count toward the stack, so with two
    // numbers beneath it 1 is the highest valid index and 2 fails.
    const std::vector<Case> cases = {
        {"{ pop 1 0 idiv }", {1, 0}},
        {"{ pop 1 0 mod }", {1, 0}},
        {"{ pop -2147483648 -1 idiv }", {-2147483648.0, -1}},
        {"{ pop 1.5 2 idiv }", {1.5, 2}},
        {"{ pop 1 2 3 0 1 roll }", {1, 2, 3, 0, 1}},
        {"{ pop 1 2 3 -1 1 roll }", {1, 2, 3, -1, 1}},
        {"{ pop 1 2 5 1 roll }", {1, 2, 5, 1}},
        {"{ pop 1 2 -1 copy }", {1, 2, -1}},
        {"{ pop 1 2 5 index }", {1, 2, 5}},
        {"{ pop 1 2 2 index }", {1, 2, 2}},
        {"{ pop 1 2 -1 index }", {1, 2, -1}},
        {"{ pop 7 exch }", {7}},
    };
    for (const Case& c : cases) {
        ErrorCapture errors;
        EXPECT_EQ(runPostScript(c.program, 0, (int)c.expected.size()), c.expected) << c.program;
        EXPECT_GE(errors.count(), 1u) << c.program;
    }
}

TEST(PostScriptFunction, CopyBeyondTheStackConsumesTheCount) {
    ErrorCapture errors;
    // In contrast to the operators above, the 5 is gone afterwards and only 1 and 2 remain.
    EXPECT_EQ(runPostScript("{ pop 1 2 5 copy }", 0, 2), (std::vector<double>{1, 2}));
    EXPECT_EQ(errors.count(), 1u);
}

TEST(PostScriptFunction, StackOverflowDropsThePush) {
    // The input is the first push; 100 more make 101.
    std::string program = "{";
    // The input and 99 ones fill the stack to exactly 100. The 2 is then dropped, so the top
    // entry, and with it the output, is still 1.
    for (int i = 0; i < 99; ++i) program += " 1";
    program += " 2 }";
    auto f = parsePostScript(program, 1);
    ASSERT_TRUE(f);
    // Created after the parse, so it counts reports from running the program only.
    ErrorCapture errors;
    EXPECT_EQ(eval1(*f, 0.5), 1);
    EXPECT_EQ(errors.count(), 1u);

    // A copy that would not fit consumes its count and copies nothing; a dup on a full stack is refused.
    std::string full = "{";
    // The input, 97 ones, 3 and 2 make 100 entries. copy takes its count, leaving 99, and two more
    // would not fit. The first dup fills the last place and the second is refused. That makes two
    // reports, with 3 on top.
    for (int i = 0; i < 97; ++i) full += " 1";
    full += " 3 2 copy dup dup }";
    f = parsePostScript(full, 1);
    ASSERT_TRUE(f);
    errors.clear();
    EXPECT_EQ(eval1(*f, 0.5), 3);
    EXPECT_EQ(errors.count(), 2u);
}

TEST(PostScriptFunction, UnderflowAndTypeMismatchGiveZero) {
    ErrorCapture errors;
    // The second pop finds an empty stack. add then has only the 1, and the missing operand counts
    // as 0, so the sum is 1.
    EXPECT_EQ(runPostScript("{ pop pop 1 add }", 0, 1), std::vector<double>{1});
    // A boolean is left where a number is expected as the output, which is reported and read as 0.
    EXPECT_EQ(runPostScript("{ pop true }", 0, 1), std::vector<double>{0});
    EXPECT_GE(errors.count(), 2u);
}

TEST(PostScriptFunction, CompileErrors) {
    const char* cases[] = {
        "{ 2 mul",                  // no closing brace
        "2 mul }",                  // no opening brace
        "{ 2 foo }",                // unknown operator
        "{ 1 if }",                 // if without a block
        "{ { 1 } { 2 } if }",       // if with two blocks
        "{ true { 1 } ifelse }",    // ifelse with one block
        "{ true { 1 } 2 }",         // a block without if or ifelse
        "",
    };
    for (const char* program : cases) {
        ErrorCapture errors;
        EXPECT_FALSE(parsePostScript(program, 1)) << program;
        EXPECT_GE(errors.count(), 1u) << program;
    }
    // A Range is required, and the function must be a stream.
    EXPECT_FALSE(parseStream("<< /FunctionType 4 /Domain [0 1] >>", "{ }"));
    EXPECT_FALSE(parseText("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>"));
}

TEST(PostScriptFunction, NestingIsBounded) {
    // Builds a program that pushes 1 and then enters the given number of blocks, each guarded by
    // true, with a 2 pushed in the innermost. Running it leaves 1 and 2, but only if every level
    // is entered.
    auto nested = [](int levels) {
        std::string s = "{ pop 1";
        for (int i = 0; i < levels; ++i) s += " true {";
        s += " 2";
        for (int i = 0; i < levels; ++i) s += " } if";
        return s + " }";
    };
    auto f = parsePostScript(nested(50), 2);
    ASSERT_TRUE(f);
    double in[maxFunctionInputs] = {0};
    double out[maxFunctionOutputs] = {};
    f->transform(in, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    ErrorCapture errors;
    // The program's own braces count as a level too, so this many blocks inside them is already
    // one too many.
    EXPECT_FALSE(parsePostScript(nested(maxPostScriptNesting), 1));
    // Far beyond the limit the compiler must still stop with a report; recursion without a bound
    // would exhaust the call stack on such input.
    EXPECT_FALSE(parsePostScript(nested(100000), 1));
    EXPECT_GE(errors.count(), 2u);
}

TEST(PostScriptFunction, RepeatedInputs) {
    // The same input twice, another between, and 0 beside -0 (1/x tells them apart).
    auto f = parsePostScript("{ 1 exch div }", 1);
    ASSERT_TRUE(f);
    // The order matters if a function keeps its last result: 0.0 == -0.0 is true, so reuse based
    // on that comparison would return the wrong sign. The remaining steps cover an immediate
    // repeat and a return to an earlier value.
    const double inputs[] = {0.5, 0.5, 0.25, 0.5, 0.0, -0.0, -0.0, 0.0};
    const double expected[] = {2, 2, 4, 2, 1e10, -1e10, -1e10, 1e10}; // the range clips 1/0
    for (size_t i = 0; i < std::size(inputs); ++i) EXPECT_EQ(eval1(*f, inputs[i]), expected[i]) << i;

    // Output written over the input array.
    auto g = parsePostScript("{ 3 mul }", 1);
    ASSERT_TRUE(g);
    double v[maxFunctionInputs] = {0.25};
    // Input and output are the same array, so the input is overwritten with 0.75 during the call.
    g->transform(v, v);
    EXPECT_EQ(v[0], 0.75);
    // Asks for the value that the call above left in the array. A function that remembered its
    // input only after writing the output would take 0.75 as already computed and return 0.75
    // instead of 2.25.
    EXPECT_EQ(eval1(*g, 0.75), 2.25);

    // A run with a report reports again when asked again.
    auto h = parsePostScript("{ pop 1 0 idiv }", 1);
    ASSERT_TRUE(h);
    ErrorCapture errors;
    eval1(*h, 0.5);
    eval1(*h, 0.5);
    // Both runs use the same input. Returning a kept result without running again would lose the
    // second report.
    EXPECT_EQ(errors.count(), 2u);
}

TEST(PostScriptFunction, CopyKeepsProgramAndSource) {
    auto f = parsePostScript("{ 3 mul 1 add }", 1);
    ASSERT_TRUE(f);
    auto copy = f->copy();
    // The source text has to come through unchanged, spaces included; compareCString gives 0 for
    // equal strings.
    EXPECT_EQ(static_cast<PostScriptFunction*>(copy.get())->getCodeString().compareCString("{ 3 mul 1 add }"), 0);
    // The original goes first, so the copy has to run on a program of its own: 0.5 * 3 + 1 = 2.5.
    f.reset();
    EXPECT_DOUBLE_EQ(eval1(*copy, 0.5), 2.5);
}

} // namespace
