/*
 * Checks the object layer without opening a document: single values, arrays, dictionaries and the
 * capture of error reports. The tests build values by hand with a null cross-reference table, so
 * references stay unresolved. What they pin down is mostly ownership: which call takes over a
 * payload, which one copies it and which one only raises a reference count. The two small
 * factories below supply names and integers to several of the tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/ErrorReport.h"
#include "engine/core/Memory.h"
#include "engine/core/PdfObject.h"

namespace {

// The tests either release the result or hand it to a dictionary.
PdfObject name(const char* text) {
    PdfObject o;
    o.initName(text);
    return o;
}

PdfObject integer(int32_t v) {
    PdfObject o;
    o.initInt(v);
    return o;
}

// The second release starts from the none state that the first one leaves, and must find nothing
// more to free.
TEST(PdfObjectTest, ReleaseFreesOwnedPayloadsAndIsIdempotent) {
    PdfObject objects[4];
    objects[0].initString(new ByteString("text"));
    objects[1].initName("Name");
    objects[2].initCommand("BT");
    objects[3].initArray(nullptr);
    for (PdfObject& o : objects) {
        o.release();
        EXPECT_TRUE(o.isNone());
        o.release();
        EXPECT_TRUE(o.isNone());
    }
}

TEST(PdfObjectTest, DuplicateCopiesTextsAndSharesContainers) {
    PdfObject original;
    original.initString(new ByteString("abc", 3));
    PdfObject copy;
    original.duplicate(&copy);
    EXPECT_NE(copy.getString(), original.getString());
    EXPECT_EQ(copy.getString()->compare(*original.getString()), 0);
    // The original goes first, so that a copy sharing its text would show up in the next check.
    original.release();
    EXPECT_STREQ(copy.getString()->cString(), "abc");
    copy.release();

    PdfObject array;
    array.initArray(nullptr);
    PdfObject element = integer(5);
    array.getArray()->append(&element);
    // Appending moves the payload into the array and leaves the source none, so element needs no
    // release.
    EXPECT_TRUE(element.isNone());
    PdfObject shared;
    array.duplicate(&shared);
    EXPECT_EQ(shared.getArray(), array.getArray());
    array.release();  // the duplicate keeps the array alive
    PdfObject got;
    EXPECT_EQ(shared.getArray()->get(0, &got)->getInt(), 5);
    // The count went from 1 to 2 with the duplicate and back to 1 with array.release(), so incRef
    // gives 2. The decRef below undoes this probe; without it the last release would leave the
    // array allocated.
    EXPECT_EQ(shared.getArray()->incRef(), 2);
    shared.getArray()->decRef();
    shared.release();
}

TEST(PdfObjectTest, KindTests) {
    PdfObject o = name("Page");
    EXPECT_TRUE(o.isName("Page"));
    EXPECT_FALSE(o.isName("Pages"));
    EXPECT_FALSE(o.isCommand("Page"));
    o.release();
    PdfObject r;
    r.initRef(12, 3);
    EXPECT_TRUE(r.isRef());
    EXPECT_EQ(r.getRefNum(), 12);
    EXPECT_EQ(r.getRefGen(), 3);
    PdfObject real;
    real.initReal(2.5);
    // isNum and getNum cover both number kinds: the real 2.5 here and the integer -7 below, which
    // comes back as -7.0.
    EXPECT_TRUE(real.isNum());
    EXPECT_DOUBLE_EQ(real.getNum(), 2.5);
    PdfObject i = integer(-7);
    EXPECT_DOUBLE_EQ(i.getNum(), -7.0);
}

TEST(PdfArrayTest, OutOfRangeIndexesGiveNull) {
    PdfArray* array = new PdfArray(nullptr);
    for (int i = 0; i < 9; ++i) {
        PdfObject o = integer(i);
        array->append(&o);
    }
    // Valid indexes are now 0 to 8, so -1 and 9 lie just outside on either side.
    EXPECT_EQ(array->length(), 9);
    PdfObject got;
    EXPECT_TRUE(array->get(-1, &got)->isNull());
    EXPECT_TRUE(array->get(9, &got)->isNull());
    EXPECT_EQ(array->get(8, &got)->getInt(), 8);
    // The reference becomes element 9, the index that gave null a moment ago.
    PdfObject ref;
    ref.initRef(4, 0);
    array->append(&ref);
    EXPECT_TRUE(array->getUnresolved(9, &got)->isRef());
    // Without a table there is nothing to load from: the reference comes back as it is.
    EXPECT_TRUE(array->get(9, &got)->isRef());
    delete array;
}

TEST(DictionaryTest, FirstEntryWinsAndTypeMustBeDirect) {
    Dictionary* dictionary = new Dictionary(nullptr);
    PdfObject first = name("Page");
    dictionary->add(copyCString("Type"), &first);
    PdfObject second = name("Pages");
    dictionary->add(copyCString("Type"), &second);
    PdfObject got;
    EXPECT_TRUE(dictionary->lookup("Type", &got)->isName("Page"));
    got.release();
    EXPECT_TRUE(dictionary->isType("Page"));
    EXPECT_TRUE(dictionary->lookup("Missing", &got)->isNull());
    // The second Type is stored as well; only lookup by key hides it, while keyAt still reaches
    // it.
    EXPECT_EQ(dictionary->length(), 2);
    EXPECT_STREQ(dictionary->keyAt(1), "Type");
    delete dictionary;

    Dictionary* indirect = new Dictionary(nullptr);
    PdfObject ref;
    ref.initRef(3, 0);
    indirect->add(copyCString("Type"), &ref);
    EXPECT_FALSE(indirect->isType("Page"));
    EXPECT_TRUE(indirect->lookupNoFetch("Type", &got)->isRef());
    delete indirect;
}

TEST(ErrorReportTest, CaptureSeesFormattedReports) {
    ErrorCapture capture;
    reportError(42, "bad {0:s} at {1:d}", "thing", 7);
    reportError(-1, "no position");
    ASSERT_EQ(capture.count(), 2u);
    EXPECT_EQ(capture.messages()[0], "bad thing at 7");
    EXPECT_EQ(capture.positions()[0], 42);
    EXPECT_EQ(capture.positions()[1], -1);
    {
        ErrorCapture inner;
        reportError(1, "inner");
        EXPECT_EQ(inner.count(), 1u);
    }
    // The outer count goes from 2 to 3, not 4: the inner capture kept its own report, and leaving
    // its scope made the outer one active again.
    reportError(2, "outer again");
    EXPECT_EQ(capture.count(), 3u);
}

}  // namespace
