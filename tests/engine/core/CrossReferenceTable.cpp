/*
 * Opens small PDF files, intact, damaged or hostile, and checks what the cross-reference table
 * makes of them. Fixtures go through OpenFile, which positions the stream, builds the table and
 * turns objects and entries into text for comparison; other tests assemble a PDF in memory so that
 * they know its offsets. A typical test first asks whether the table is usable and whether it was
 * rebuilt by scanning, then loads objects through it. That order matters, because loading an
 * object can itself set off a rebuild.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>

#include "engine/core/Catalog.h"
#include "engine/core/CrossReferenceTable.h"
#include "engine/core/ErrorReport.h"
#include "engine/core/ObjectStreamReader.h"
#include "engine/core/ParseTestUtil.h"
#include "engine/core/PdfDocument.h"
#include "engine/stream/FileSourceStream.h"
#include "engine/stream/Stream.h"

using parsetest::printed;

namespace {

std::string dataPath(const std::string& name) {
    return std::string(QM_TEST_DATA_DIR) + "/core/" + name;
}

// A fixture file opened as the document opens it: offsets count from the %PDF- signature.
class OpenFile {
  public:
    explicit OpenFile(const std::string& name) {
        file = std::fopen(dataPath(name).c_str(), "rb");
        EXPECT_NE(file, nullptr) << name;
        PdfObject noDictionary;
        noDictionary.initNull();
        stream = std::make_unique<FileSourceStream>(file, 0, false, 0, &noDictionary);
        stream->reset();
        char head[1024] = {};
        // A fixture shorter than the buffer fills the rest with the end-of-data result cut to a
        // char, which cannot complete a signature.
        for (char& c : head)
            c = char(stream->readChar());
        // The bound keeps the five compared bytes inside the buffer: the last start tried is 1018,
        // which reads up to byte 1022.
        for (int i = 0; i + 5 < int(sizeof(head)); ++i)
            if (std::memcmp(head + i, "%PDF-", 5) == 0) {
                // This must come before the table is built, since the table starts reading offsets
                // in its constructor. With 10 bytes of garbage in front, offset 0 then means byte
                // 10 of the file.
                stream->moveStart(i);
                break;
            }
        table = std::make_unique<CrossReferenceTable>(stream.get());
    }
    ~OpenFile() {
        // The table reads through the stream and the stream through the file, so they go in that
        // order. The members would be destroyed only after this body, when the file is already
        // closed, hence the explicit resets.
        table.reset();
        stream.reset();
        if (file) std::fclose(file);
    }

    // Gives the object in its printed form, so a test can compare a whole object with one string.
    // An object that cannot be loaded prints as "null".
    std::string object(int number, int generation = 0) {
        PdfObject object;
        table->loadObject(number, generation, &object);
        std::string text = printed(object);
        object.release();
        return text;
    }
    // Anything but a stream gives an empty string, so a match with non-empty text also shows that
    // the object loaded as a stream.
    std::string streamData(int number) {
        PdfObject object;
        table->loadObject(number, 0, &object);
        std::string data;
        if (object.isStream()) {
            Stream* s = object.getStream();
            s->reset();
            for (int c; (c = s->readChar()) >= 0;)
                data.push_back(char(c));
            s->close();
        }
        object.release();
        return data;
    }
    // Entries in use as "gen kind offset-or-stream index" by number, in the form of qpdf --show-xref.
    std::map<int, std::string> entries() {
        std::map<int, std::string> out;
        for (int32_t n = 0; n < table->size(); ++n) {
            // The two number fields change meaning with the type: for a compressed entry, offset
            // holds the number of the object stream and generation holds the index in it. Free
            // entries are left out of the map.
            const CrossReferenceEntry& e = table->entry(n);
            char line[96];
            if (e.type == CrossReferenceType::Uncompressed)
                std::snprintf(line, sizeof(line), "%d/%d: uncompressed; offset = %u", n, e.generation,
                              e.offset);
            else if (e.type == CrossReferenceType::Compressed)
                std::snprintf(line, sizeof(line), "%d/0: compressed; stream = %u, index = %d", n, e.offset,
                              e.generation);
            else
                continue;
            out[n] = line;
        }
        return out;
    }

    FILE* file = nullptr;
    std::unique_ptr<FileSourceStream> stream;
    std::unique_ptr<CrossReferenceTable> table;
};

std::map<int, std::string> qpdfTable(const std::string& name) {
    std::ifstream in(dataPath(name));
    std::map<int, std::string> out;
    for (std::string line; std::getline(in, line);)
        out[std::stoi(line)] = line;
    return out;
}

// Writes an entry as type:offset:generation. "1:9:0" is an object at byte 9 with generation 0, and
// "2:5:1" is the object at index 1 of object stream 5.
std::string entryOf(CrossReferenceTable& table, int n) {
    const CrossReferenceEntry& e = table.entry(n);
    return std::to_string(int(e.type)) + ":" + std::to_string(e.offset) + ":" + std::to_string(e.generation);
}

TEST(CrossReferenceTableTest, QpdfMadeFilesReadAsQpdfReadsThem) {
    for (const char* name :
         {"base", "qpdf-objstm", "qpdf-qdf", "qpdf-linearized", "qpdf-linearized-objstm"}) {
        SCOPED_TRACE(name);
        OpenFile f(std::string(name) + ".pdf");
        ASSERT_TRUE(f.table->isOk());
        EXPECT_FALSE(f.table->wasRebuilt());
        auto expected = qpdfTable(std::string(name) + ".xref");
        // An expectation file that could not be opened gives an empty map, so this check keeps
        // that apart from a wrong table.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(f.entries(), expected);
        for (const auto& [number, line] : expected)
            EXPECT_NE(f.object(number), "null") << number;
        EXPECT_NE(f.object(f.table->rootNumber(), f.table->rootGeneration()).find("/Type /Catalog"),
                  std::string::npos);
    }
}

TEST(CrossReferenceTableTest, MisnumberedFirstSubsectionStartsAtZero) {
    OpenFile f("misnumbered.pdf");
    ASSERT_TRUE(f.table->isOk());
    EXPECT_FALSE(f.table->wasRebuilt());
    // Generation 65535 marks the head of the free list, which belongs to object 0. Finding it in
    // slot 0 shows that the rows were counted from 0.
    EXPECT_EQ(entryOf(*f.table, 0), "0:0:65535");
    // Had the rows been moved up by one, object 4 would have landed in slot 5.
    for (int n = 5; n < f.table->size(); ++n)
        EXPECT_TRUE(f.table->entry(n).isUnset()) << n;
    EXPECT_EQ(f.object(1), "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(f.streamData(4), "0 0 1 rg 20 20 160 160 re f");
}

TEST(CrossReferenceTableTest, NewestSectionWinsAndLoopsEnd) {
    // The loop file also tests that reading stops: following its older sections without noting
    // those already read would not end.
    for (const char* name : {"prev-chain.pdf", "prev-loop.pdf"}) {
        SCOPED_TRACE(name);
        OpenFile f(name);
        ASSERT_TRUE(f.table->isOk());
        EXPECT_FALSE(f.table->wasRebuilt());
        EXPECT_EQ(f.streamData(4), "1 0 0 rg 0 0 100 100 re f");
        EXPECT_EQ(f.object(5), "(added)");
    }
    // The older section was read too: the catalog comes from it.
    OpenFile f("prev-chain.pdf");
    EXPECT_EQ(f.object(1), "<< /Type /Catalog /Pages 2 0 R >>");
}

TEST(CrossReferenceTableTest, CrossReferenceStreamWithObjectStream) {
    for (const char* name : {"xref-stream.pdf", "objstm-first-offset.pdf"}) {
        SCOPED_TRACE(name);
        OpenFile f(name);
        ASSERT_TRUE(f.table->isOk());
        EXPECT_FALSE(f.table->wasRebuilt());
        // The last number is the index in object stream 5 here, not a generation.
        EXPECT_EQ(entryOf(*f.table, 2), "2:5:1");
        EXPECT_EQ(f.object(1), "<< /Type /Catalog /Pages 2 0 R >>");
        EXPECT_EQ(f.object(3).substr(0, 29), "<< /Type /Page /Parent 2 0 R ");
        // A compressed object asked for with generation 1 is not there.
        EXPECT_EQ(f.object(1, 1), "null");
        EXPECT_EQ(f.table->rootNumber(), 1);
    }
}

TEST(CrossReferenceTableTest, DamagedXrefStreamFilesAreRebuiltWithTheirObjectStreams) {
    // An unknown entry type fails the section; a wrong startxref finds no section. The scan then takes the
    // cross-reference stream's dictionary as trailer and indexes the object stream.
    for (const char* name : {"xref-stream-type3.pdf", "xref-stream-wrong-startxref.pdf"}) {
        SCOPED_TRACE(name);
        ErrorCapture errors;
        OpenFile f(name);
        ASSERT_TRUE(f.table->isOk());
        EXPECT_TRUE(f.table->wasRebuilt());
        EXPECT_EQ(f.table->rootNumber(), 1);
        // The scan has to open object stream 5 to learn this, since a compressed object has no "1
        // 0 obj" line of its own in the file.
        EXPECT_EQ(entryOf(*f.table, 1), "2:5:0");
        EXPECT_EQ(f.object(1), "<< /Type /Catalog /Pages 2 0 R >>");
        EXPECT_EQ(f.object(2), "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        EXPECT_EQ(f.streamData(4), "0 0 1 rg 20 20 160 160 re f");
    }
}

TEST(CrossReferenceTableTest, XrefStreamWithoutTypeFieldGivesUncompressedObjects) {
    // W [0 2 0]: every entry is in use, generation 0, with a two-byte offset.
    std::string pdf = "%PDF-1.5\n";
    size_t catalog = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    size_t xref = pdf.size();
    std::string rows;
    // Three rows of two bytes, high byte first, make the 6 bytes given as Length. The header is 9
    // bytes and the catalog object 36, so catalog is 9 and xref is 45, and the rows are 0 0, 0 9
    // and 0 45.
    for (size_t offset : {size_t(0), catalog, xref}) {
        rows.push_back(char(offset >> 8));
        rows.push_back(char(offset & 0xff));
    }
    pdf += "2 0 obj\n<< /Type /XRef /Size 3 /W [0 2 0] /Root 1 0 R /Length 6 >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::unique_ptr<Stream> file(parsetest::memoryStream(pdf));
    CrossReferenceTable table(file->baseStream());
    ASSERT_TRUE(table.isOk());
    EXPECT_FALSE(table.wasRebuilt());
    EXPECT_EQ(entryOf(table, 1), "1:" + std::to_string(catalog) + ":0");
    // The cross-reference stream lists itself as object 2, at the same offset that startxref
    // gives.
    EXPECT_EQ(entryOf(table, 2), "1:" + std::to_string(xref) + ":0");
    PdfObject object;
    EXPECT_EQ(printed(*table.loadObject(1, 0, &object)), "<< /Type /Catalog >>");
    object.release();
}

// The type of a stream object's dictionary, "" for anything else.
std::string streamType(CrossReferenceTable& table, int number, int generation = 0) {
    PdfObject object;
    table.loadObject(number, generation, &object);
    std::string type;
    // The dictionary is checked as well as the type, and a Type that is not a name leaves the
    // result empty.
    if (object.isStream() && object.getStream()->dictionary()) {
        PdfObject name;
        object.getStream()->dictionary()->lookupNoFetch("Type", &name);
        if (name.isName()) type = name.getName();
        name.release();
    }
    object.release();
    return type;
}

TEST(CrossReferenceTableTest, CrossReferenceStreamLeftOutOfItsTableStillLoads) {
    // Object 4 is the cross-reference stream; its own table lists it as free (five rows), or leaves it
    // out (four rows).
    const struct {
        const char* name;
        size_t rows;
    } cases[] = {{"xref-stream-listed-free.pdf", 5}, {"xref-stream-left-out.pdf", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFile f(std::string("xref-stream-objects/") + c.name);
        ASSERT_TRUE(f.table->isOk());
        EXPECT_FALSE(f.table->wasRebuilt());
        EXPECT_EQ(f.table->entry(4).type, CrossReferenceType::Free);
        // Starts at a value that is no generation, so the check for 0 below proves that the call
        // filled it in.
        int generation = -1;
        EXPECT_TRUE(f.table->isUnlistedCrossReferenceStream(4, &generation));
        EXPECT_EQ(generation, 0);
        EXPECT_EQ(streamType(*f.table, 4), "XRef");
        // A row takes four bytes, so the five-row file gives 20 bytes and the four-row file 16.
        // This confirms that the fixture really has the rows its case describes.
        EXPECT_EQ(f.streamData(4).size(), c.rows * 4);
        // The fallback for an unlisted stream still compares generations: this one has 0, so
        // asking for 1 finds nothing.
        EXPECT_EQ(f.object(4, 1), "null");
        EXPECT_EQ(f.object(1), "<< /Type /Catalog /Pages 2 0 R >>");
    }
    // The newest section is a stream numbered 5, but an older section lists 5 as the object stream that
    // holds 6: the table's entry wins, so 6 is still found.
    OpenFile f("xref-stream-objects/xref-stream-number-reused.pdf");
    ASSERT_TRUE(f.table->isOk());
    int generation;
    // A listed number is not an unlisted stream, even though the newest section carries the same
    // number.
    EXPECT_FALSE(f.table->isUnlistedCrossReferenceStream(5, &generation));
    EXPECT_EQ(streamType(*f.table, 5), "ObjStm");
    EXPECT_EQ(f.object(6), "<< /Producer (objstm) >>");
    EXPECT_EQ(f.object(7), "(added)");
    EXPECT_EQ(streamType(*f.table, 8), "XRef");
}

TEST(CrossReferenceTableTest, ObjectOffItsOffsetIsFoundByOneRepairScan) {
    ErrorCapture errors;
    OpenFile f("xref-stream-bad-offset.pdf");
    ASSERT_TRUE(f.table->isOk());
    // Has to be checked before any object is loaded: the table opens normally, and the load of
    // object 4 below is what meets the bad offset and starts the scan.
    EXPECT_FALSE(f.table->wasRebuilt());
    EXPECT_EQ(f.streamData(4), "0 0 1 rg 20 20 160 160 re f");
    EXPECT_TRUE(f.table->wasRebuilt());
    // The objects of the object stream are still there, and the trailer is the one read first.
    EXPECT_EQ(f.object(1), "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(f.object(3).substr(0, 14), "<< /Type /Page");
    EXPECT_EQ(f.table->rootNumber(), 1);
}

TEST(CrossReferenceTableTest, HybridFileTakesCompressedObjectsFromItsStream) {
    OpenFile f("hybrid.pdf");
    ASSERT_TRUE(f.table->isOk());
    EXPECT_FALSE(f.table->wasRebuilt());
    // A classic table has rows for free and in-use objects but none for compressed ones, so type 2
    // can have come only from the hybrid file's cross-reference stream.
    EXPECT_EQ(entryOf(*f.table, 1), "2:5:0");
    EXPECT_EQ(entryOf(*f.table, 3), "2:5:2");
    EXPECT_EQ(f.object(1), "<< /Type /Catalog /Pages 2 0 R >>");
}

TEST(CrossReferenceTableTest, HostileSizesAreBounded) {
    for (const char* name : {"xref-stream-huge-size.pdf", "hostile-subsection.pdf"}) {
        SCOPED_TRACE(name);
        ErrorCapture errors;
        OpenFile f(name);
        ASSERT_TRUE(f.table->isOk());
        // The bound ties the table to the length of the file, whatever size the file declares, so
        // a few bytes of input cannot ask for millions of entries.
        EXPECT_LE(f.table->size(), f.table->fileLength() + CrossReferenceTable::entrySlack);
        EXPECT_EQ(f.object(1), "<< /Type /Catalog /Pages 2 0 R >>");
        // Cutting the size down is reported as an error, not done silently.
        EXPECT_GT(errors.count(), 0u);
    }
}

TEST(CrossReferenceTableTest, BadObjectStreamsGiveNull) {
    // Object stream 5 claims to be inside itself; another one claims two million objects.
    for (const char* name : {"objstm-self.pdf", "objstm-huge-n.pdf"}) {
        SCOPED_TRACE(name);
        ErrorCapture errors;
        OpenFile f(name);
        ASSERT_TRUE(f.table->isOk());
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(f.object(n), "null") << n;
        // A stream cannot be stored inside an object stream, so object 4 does not depend on the
        // bad one and must still load.
        EXPECT_EQ(f.streamData(4), "0 0 1 rg 20 20 160 160 re f");
    }
}

TEST(CrossReferenceTableTest, DeepNestingLoads) {
    ErrorCapture errors;
    OpenFile f("deep-nesting.pdf");
    ASSERT_TRUE(f.table->isOk());
    PdfObject object;
    // The outer container keeps its type and does not turn into null, while the trouble with the
    // depth shows up in the error count.
    EXPECT_TRUE(f.table->loadObject(5, 0, &object)->isArray());
    object.release();
    EXPECT_TRUE(f.table->loadObject(6, 0, &object)->isDictionary());
    object.release();
    EXPECT_GT(errors.count(), 0u);
}

TEST(CrossReferenceTableTest, RebuildByScanning) {
    ErrorCapture errors;
    OpenFile f("rebuild.pdf");
    ASSERT_TRUE(f.table->isOk());
    EXPECT_TRUE(f.table->wasRebuilt());
    // The later of two copies of object 3 wins; "0 0 obj" is not an object.
    EXPECT_NE(f.object(3).find("/MediaBox [0 0 300 300]"), std::string::npos);
    EXPECT_TRUE(f.table->entry(0).isUnset());
    // Length 100 is wrong: the data runs to the line holding endstream, whose first byte is a space.
    EXPECT_EQ(f.streamData(7), "abc\n");
    // Two endstream lines, found in order.
    int64_t first = 0, second = 0, none = 0;
    // The search includes its starting position. Starting at first + 1 therefore moves on to the
    // next match, starting at second finds second again, and starting one byte later finds
    // nothing.
    ASSERT_TRUE(f.table->findStreamEnd(0, &first));
    ASSERT_TRUE(f.table->findStreamEnd(first + 1, &second));
    EXPECT_LT(first, second);
    EXPECT_TRUE(f.table->findStreamEnd(second, &none));
    EXPECT_FALSE(f.table->findStreamEnd(second + 1, &none));
}

TEST(CrossReferenceTableTest, StartxrefZeroOrMissingIsRebuilt) {
    std::string pdf = parsetest::buildPdf({{1, "<< /Type /Catalog >>"}}, "/Root 1 0 R");
    // Searching from the end finds the last keyword. Everything from there on is replaced, by an
    // offset of 0 in one case and by no keyword at all in the other, while the objects and the
    // trailer stay as built.
    size_t keyword = pdf.rfind("startxref\n");
    for (const std::string& tail : {std::string("startxref\n0\n%%EOF\n"), std::string("%%EOF\n")}) {
        std::string damaged = pdf.substr(0, keyword) + tail;
        std::unique_ptr<Stream> file(parsetest::memoryStream(damaged));
        ErrorCapture errors;
        CrossReferenceTable table(file->baseStream());
        ASSERT_TRUE(table.isOk()) << tail;
        EXPECT_TRUE(table.wasRebuilt()) << tail;
        EXPECT_EQ(table.rootNumber(), 1);
    }
}

TEST(CrossReferenceTableTest, FarStartxrefIsRebuilt) {
    ErrorCapture errors;
    OpenFile f("far-startxref.pdf");
    ASSERT_TRUE(f.table->isOk());
    EXPECT_TRUE(f.table->wasRebuilt());
    EXPECT_EQ(f.object(1), "<< /Type /Catalog /Pages 2 0 R >>");
}

TEST(CrossReferenceTableTest, DamagedCopiesReadLikeTheOriginal) {
    OpenFile original("base.pdf");
    // Only the garbage prefix needs no rebuild: its offsets are still right when counted from the
    // signature, which is where OpenFile puts offset 0.
    const struct {
        const char* name;
        bool rebuilt;
    } cases[] = {{"base-wrong-startxref.pdf", true},
                 {"base-garbage-prefix.pdf", false},
                 {"base-broken-offsets.pdf", true},
                 {"base-offsets-past-end.pdf", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorCapture errors;
        OpenFile f(c.name);
        ASSERT_TRUE(f.table->isOk());
        for (int n : {1, 2, 3, 10, 11, 12})
            EXPECT_EQ(f.object(n), original.object(n)) << n;
        for (int n : {20, 21, 22})
            EXPECT_EQ(f.streamData(n), original.streamData(n)) << n;
        // Read after the loads, because a table with bad offsets may be rebuilt at the first
        // object that is not where its entry says.
        EXPECT_EQ(f.table->wasRebuilt(), c.rebuilt);
    }
    // Cut before its trailer, the file keeps its objects and the scan finds its catalog.
    ErrorCapture errors;
    OpenFile truncated("base-truncated.pdf");
    ASSERT_TRUE(truncated.table->isOk());
    EXPECT_TRUE(truncated.table->wasRebuilt());
    // The scan has no trailer to read the root from here, so it must recognize the same catalog by
    // itself.
    EXPECT_EQ(truncated.table->rootNumber(), original.table->rootNumber());
    for (int n : {1, 2, 3, 10, 11, 12})
        EXPECT_EQ(truncated.object(n), original.object(n)) << n;
}

TEST(CrossReferenceTableTest, RebuiltEncryptedFileIndexesItsObjectStreamsOnceTheKeyIsKnown) {
    ErrorCapture errors;
    ByteString user("user");
    // The user password is given and the owner password is null. The scan runs before the key
    // exists, when encrypted object streams cannot yet be read.
    PdfDocument document(new ByteString(dataPath("encrypted-objstm-wrong-startxref.pdf").c_str()), nullptr,
                         &user);
    ASSERT_TRUE(document.isOk()) << document.errorCode();
    EXPECT_TRUE(document.xref()->wasRebuilt());
    EXPECT_TRUE(document.isEncrypted());
    // Counting the pages goes through the page tree, so it fails if the object streams were not
    // indexed after the key was set.
    EXPECT_EQ(document.catalog()->numPages(), 3);
}

TEST(CrossReferenceTableTest, ObjectsThatAreNotThereGiveNull) {
    // Object 2's entry points at object 3, and object 2 is nowhere in the file.
    std::string pdf = parsetest::buildPdf({{1, "<< /Type /Catalog >>"}, {3, "(three)"}}, "/Root 1 0 R");
    // This text matches the free row of object 2 and not that of object 0, whose generation is
    // 65535.
    size_t line = pdf.find("0000000000 00000 f \n", pdf.find("xref"));
    // Skips "xref\n" (5 bytes), the subsection line "0 4\n" (4 bytes) and the 20-byte rows of
    // objects 0, 1 and 2, which is 69 bytes in all. The next ten digits are the offset of object
    // 3.
    std::string offset3 = pdf.substr(pdf.find("xref") + 5 + 4 + 20 * 3, 10);
    // Ten digits and ten more characters make exactly 20 bytes, so nothing behind the row moves
    // and startxref stays right.
    pdf.replace(line, 20, offset3 + " 00000 n \n");
    std::unique_ptr<Stream> file(parsetest::memoryStream(pdf));
    ErrorCapture errors;
    CrossReferenceTable table(file->baseStream());
    ASSERT_TRUE(table.isOk());
    PdfObject object;
    // The entry leads to an object numbered 3, and the repair finds no object 2 either. The next
    // three calls ask for a wrong generation, a negative number and a number past the end of the
    // table.
    EXPECT_TRUE(table.loadObject(2, 0, &object)->isNull());
    EXPECT_TRUE(table.loadObject(3, 1, &object)->isNull());
    EXPECT_TRUE(table.loadObject(-1, 0, &object)->isNull());
    EXPECT_TRUE(table.loadObject(99, 0, &object)->isNull());
    // The failed loads must not have harmed the table: object 3 is still found.
    EXPECT_EQ(printed(*table.loadObject(3, 0, &object)), "(three)");
    object.release();
}

// Damaged copies made by flipping, cutting and inserting bytes: every one must load all its objects and
// stream data without a crash (run under the sanitizer build to catch overruns).
TEST(CrossReferenceTableTest, MutatedFilesFinish) {
    const std::string inserts[] = {"[",
                                   "<<",
                                   "(",
                                   "0 0 R",
                                   "999999999",
                                   "endstream",
                                   "/Length 5 0 R",
                                   "stream\n",
                                   "obj",
                                   "xref\n0 9999999\n",
                                   "/Type /ObjStm",
                                   "/Prev 0"};
    // The fixed seed gives the same edits on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    ErrorCapture quiet;
    for (const char* name : {"base.pdf", "xref-stream.pdf", "qpdf-objstm.pdf", "hybrid.pdf"}) {
        std::ifstream in(dataPath(name), std::ios::binary);
        std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(original.empty()) << name;
        for (int round = 0; round < 100; ++round) {
            std::string data = original;
            // Makes one to six edits. The size condition keeps the remainder below from dividing
            // by zero after erasing has shortened the data.
            for (int edits = 1 + int(random() % 6); edits > 0 && data.size() > 1; --edits) {
                size_t at = random() % data.size();
                switch (random() % 4) {
                case 0:
                    data[at] = char(random());
                    break;
                case 1:
                    // Takes out 1 to 20 bytes; erase stops at the end of the string when fewer are
                    // left.
                    data.erase(at, 1 + random() % 20);
                    break;
                case 2:
                    // The inserted pieces mean something to the parser, such as opened brackets,
                    // huge counts and references, so they get further than random bytes would.
                    data.insert(at, inserts[random() % std::size(inserts)]);
                    break;
                default:
                    // Cuts the tail but keeps at least half: of 1000 bytes, a position of 200
                    // leaves 500 and a position of 800 leaves 800.
                    data.resize(std::max(at, data.size() / 2));
                    break;
                }
            }
            std::unique_ptr<Stream> file(parsetest::memoryStream(data));
            CrossReferenceTable table(file->baseStream());
            // A table that could not be read is skipped and not counted as a failure, since some
            // edits destroy the file. Both conditions are asked again on each turn, because a load
            // can rebuild the table and change its size.
            for (int32_t n = 0; table.isOk() && n < table.size(); ++n) {
                PdfObject object;
                // For a compressed entry the generation field is an index, so such an object is
                // asked for with generation 0.
                table.loadObject(
                    n,
                    table.entry(n).type == CrossReferenceType::Uncompressed ? table.entry(n).generation : 0,
                    &object);
                if (object.isStream()) {
                    Stream* s = object.getStream();
                    s->reset();
                    // The data itself does not matter; reading to the end makes the decoder run
                    // over all of the damaged input.
                    while (s->readChar() >= 0) {
                    }
                    s->close();
                }
                object.release();
            }
            // Keeps the captured errors of 400 files from piling up.
            quiet.clear();
        }
    }
}

TEST(CrossReferenceTableTest, EncryptionKeyIsClamped) {
    std::string pdf = parsetest::buildPdf({{1, "<< /Type /Catalog >>"}}, "/Root 1 0 R");
    std::unique_ptr<Stream> file(parsetest::memoryStream(pdf));
    CrossReferenceTable table(file->baseStream());
    unsigned char key[32] = {};
    // The key is passed with its full 32 bytes although the version is 2. The permissions are a
    // signed number, so -44 must come back negative.
    table.setEncryption(-44, true, key, 32, 2, CipherKind::AES128);
    EXPECT_TRUE(table.isEncrypted());
    EXPECT_TRUE(table.ownerPasswordOk());
    EXPECT_EQ(table.permissions(), -44);
    EXPECT_EQ(table.encryptionVersion(), 2);
}

} // namespace
