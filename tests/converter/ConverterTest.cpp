/*
 * Drives the converter through its handle interface on small PDFs in temporary folders, and checks
 * the result codes, the failure texts and the files that appear. A test opens a document, sets
 * properties, converts pages and closes it; the properties must be set before the page they are
 * meant for. Image sizes are read back from the BMP header, so resolution can be checked without
 * decoding pixels. A multi-page TIFF is complete after FinishDocument or CloseDocument, so its
 * checks come after that call.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tiffio.h>

#include <filesystem>
#include <iterator>

#include "converter/Converter.h"
#include "converter/DocumentFixture.h"
#include "converter/ImageWriter.h"

namespace {

const std::string securityData = std::string(QM_TEST_DATA_DIR) + "/core/security/";

struct BmpSize {
    int width = 0, height = 0;
};

// Reads width and height from the BMP header: 32-bit little-endian numbers at bytes 18 and 22, so
// 26 bytes must be there. Anything shorter or without the BM mark gives 0 by 0, which matches no
// expected size.
BmpSize bmpSize(const std::string& file) {
    const std::string bytes = fixture::readFile(file);
    BmpSize size;
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return size;
    auto le32 = [&](size_t at) {
        // The casts to uint8_t keep bytes from 0x80 up from being sign-extended: 600 is stored as
        // 58 02 00 00 in hex and reads as 88 + 2 * 256.
        return int(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
                   uint32_t(uint8_t(bytes[at + 3])) << 24);
    };
    size.width = le32(18);
    // A BMP stored top row first has a negative height.
    size.height = std::abs(le32(22));
    return size;
}

// A converter on a document, closed at the end of the scope.
class Open {
  public:
    explicit Open(const std::string& file, const char* p1 = nullptr, const char* p2 = nullptr)
        : handle(OpenDocument(file.c_str(), p1, p2)) {}
    ~Open() {
        // A failed open leaves a result code in handle instead of a handle, and there is nothing
        // to close.
        if (handle > 0) CloseDocument(handle);
    }
    ConverterHandle handle;
};

TEST(Converter, OpenAnswersTheResultCodes) {
    fixture::TempFolder folder;
    const std::string good = folder.write("good.pdf", fixture::pagesPdf({{72, 72}}));
    const std::string damaged = folder.write("damaged.pdf", "not a PDF at all");
    EXPECT_EQ(OpenDocument((folder.dir() + "none.pdf").c_str(), nullptr, nullptr), ConverterMissingInput);
    EXPECT_EQ(OpenDocument(nullptr, nullptr, nullptr), ConverterMissingInput);
    EXPECT_EQ(OpenDocument(folder.path.c_str(), nullptr, nullptr), ConverterMissingInput);
    EXPECT_EQ(OpenDocument(damaged.c_str(), nullptr, nullptr), ConverterCannotOpen);
    // Both passwords are wrong here. Below, the right owner password in the first place or the
    // right user password in the second is enough.
    EXPECT_EQ(OpenDocument((securityData + "aes-128.pdf").c_str(), "a", "b"), ConverterPasswordsFail);
    {
        Open opened(securityData + "aes-128.pdf", "ownerpw", "");
        EXPECT_GT(opened.handle, 0);
    }
    {
        Open opened(securityData + "aes-128.pdf", "", "userpw");
        EXPECT_GT(opened.handle, 0);
    }
    Open opened(good);
    ASSERT_GT(opened.handle, 0);
    EXPECT_EQ(GetPageCount(opened.handle), 1);
}

TEST(Converter, NullHandleAndUnknownProperty) {
    EXPECT_EQ(GetPageCount(0), ConverterNullHandle);
    EXPECT_EQ(SetProperty(0, PropertyZoom, nullptr, 100, 0), ConverterNullHandle);
    EXPECT_EQ(ConvertPage(0, 1, nullptr), ConverterNullHandle);
    EXPECT_EQ(CloseDocument(0), ConverterNullHandle);
    fixture::TempFolder folder;
    Open opened(folder.write("a.pdf", fixture::pagesPdf({{72, 72}})));
    ASSERT_GT(opened.handle, 0);
    EXPECT_EQ(SetProperty(opened.handle, 77, nullptr, 1, 0), ConverterUnknownProperty);
    for (int id : {1, 2, 40, 91, 92, 93})
        EXPECT_EQ(SetProperty(opened.handle, id, nullptr, 0, 0), ConverterSuccess) << id;
}

TEST(Converter, PagesOutsideTheDocumentAreBadPages) {
    fixture::TempFolder folder;
    // Declared after the folder, so the document is closed before the folder's destructor runs.
    Open opened(folder.write("two.pdf", fixture::pagesPdf({{72, 72}, {72, 72}})));
    ASSERT_GT(opened.handle, 0);
    // Pages count from 1, so in a two-page document 0 and 3 are the nearest numbers outside.
    EXPECT_EQ(ConvertPage(opened.handle, 0, nullptr), ConverterBadPage);
    EXPECT_EQ(ConvertPage(opened.handle, 3, nullptr), ConverterBadPage);
    EXPECT_FALSE(fixture::fileExists(folder.dir() + "two00000.jpg"));
    EXPECT_FALSE(fixture::fileExists(folder.dir() + "two00003.jpg"));
}

// Zoom and resolution are clamped; the written BMP shows the resolution used on a one-inch page.
TEST(Converter, ZoomAndResolutionClamps) {
    // The page is 72 points, one inch, so its width in pixels is the resolution after zoom.
    // Resolution is held between 72 and 1200. Zoom 5 at 720 dpi gives 72, not 36, and zoom 250 at
    // 300 dpi counts as 200 and gives 600, not 750. The last row is inside the limits: 120 * 1.5 =
    // 180.
    struct Case {
        int zoom, dpi;
        int expected;
    } cases[] = {
        {100, 50, 72}, {100, 2000, 1200}, {5, 720, 72}, {250, 300, 600}, {150, 120, 180},
    };
    fixture::TempFolder folder;
    const std::string file = folder.write("inch.pdf", fixture::pagesPdf({{72, 72}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " dpi " << c.dpi);
        Open opened(file);
        ASSERT_GT(opened.handle, 0);
        SetProperty(opened.handle, PropertyOutputType, nullptr, OutputBmp, 0);
        SetProperty(opened.handle, PropertyZoom, nullptr, c.zoom, 0);
        SetProperty(opened.handle, PropertyHorizontalDpi, nullptr, c.dpi, 0);
        SetProperty(opened.handle, PropertyVerticalDpi, nullptr, c.dpi, 0);
        ASSERT_EQ(ConvertPage(opened.handle, 1, "inch.bmp"), ConverterSuccess);
        const BmpSize size = bmpSize(folder.dir() + "inch.bmp");
        EXPECT_EQ(size.width, c.expected);
        EXPECT_EQ(size.height, c.expected);
    }
}

TEST(Converter, FileNames) {
    fixture::TempFolder folder;
    const std::string file =
        folder.write("report.pdf", fixture::pagesPdf(std::vector<std::pair<int, int>>(7, {20, 20})));
    {
        // No folder, no base name: beside the input, with the page number in five digits.
        Open opened(file);
        ASSERT_GT(opened.handle, 0);
        SetProperty(opened.handle, PropertyOutputType, nullptr, OutputGif, 0);
        ASSERT_EQ(ConvertPage(opened.handle, 7, nullptr), ConverterSuccess);
        EXPECT_TRUE(fixture::fileExists(folder.dir() + "report00007.gif"));
    }
    // The output type decides the extension, and types 0 and 23 fall back to bmp. Folders in the
    // given name are dropped and so is its last extension, while earlier dots stay, as in
    // my.report.v2.0001. Without a given name the base name and the five-digit page number are
    // used, base00002 here.
    struct Case {
        int type;
        const char* outputName;
        std::string expected;
    } cases[] = {
        {OutputGif, "x/y/name.png", "out/deep/name.gif"},
        {OutputGif, "my.report.v2.0001.gif", "out/deep/my.report.v2.0001.gif"},
        {0, "zero.gif", "out/deep/zero.bmp"},
        {23, "big.gif", "out/deep/big.bmp"},
        {OutputPng, nullptr, "out/deep/base00002.png"},
        {OutputJp2, "k.gif", "out/deep/k.jp2"},
        {OutputJpc, "k.gif", "out/deep/k.jpc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Open opened(file);
        ASSERT_GT(opened.handle, 0);
        SetProperty(opened.handle, PropertyOutputType, nullptr, c.type, 0);
        // The folder chain is created when missing.
        SetProperty(opened.handle, PropertyOutputFolder, (folder.dir() + "out/deep").c_str(), 0, 0);
        SetProperty(opened.handle, PropertyBaseName, "base", 0, 0);
        ASSERT_EQ(ConvertPage(opened.handle, 2, c.outputName), ConverterSuccess);
        EXPECT_TRUE(fixture::fileExists(folder.dir() + c.expected));
    }
}

TEST(Converter, MultiPageTiffCollectsEveryPage) {
    fixture::TempFolder folder;
    const std::string file = folder.write("doc.pdf", fixture::pagesPdf({{20, 20}, {30, 20}, {40, 20}}));
    {
        // The TIFF is read after this scope, because closing the document completes it.
        Open opened(file);
        ASSERT_GT(opened.handle, 0);
        SetProperty(opened.handle, PropertyOutputType, nullptr, OutputTiff, 0);
        SetProperty(opened.handle, PropertyMultiPageTiff, nullptr, 1, 0);
        for (int page = 1; page <= 3; ++page)
            EXPECT_EQ(ConvertPage(opened.handle, page, "ignored.tif"), ConverterSuccess);
    }
    const std::string tiff = folder.dir() + "doc.tif";
    ASSERT_TRUE(fixture::fileExists(tiff));
    // libtiff keeps this handler for the whole process, so its warnings stay silent in later tests
    // too.
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(tiff.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // A multi-page TIFF has one directory per page. The file takes its name from the input, and
    // the name passed to ConvertPage is not used.
    EXPECT_EQ(TIFFNumberOfDirectories(t), 3);
    TIFFClose(t);
    EXPECT_FALSE(fixture::fileExists(folder.dir() + "ignored.tif"));
}

// A page that is not written is a failed page: types without an encoder, and folders that cannot be written.
TEST(Converter, FailedSavesAreBadPages) {
    fixture::TempFolder folder;
    const std::string file = folder.write("doc.pdf", fixture::pagesPdf({{20, 20}}));
    // A plain file in the folder's path makes creating blocker/sub fail with the system's text
    // "Not a directory".
    folder.write("blocker", "a file where the folder should be");
    struct Case {
        int type;
        std::string folder;
        std::string failure;  // after "cannot write FOLDER/page.EXT: "
    } cases[] = {
        {OutputRaw, folder.dir(), "no writer exists for this output type"},
        {OutputPsd, folder.dir(), "no writer exists for this output type"},
        {OutputGif, folder.dir() + "blocker/sub", "Not a directory"},
    };
    // In the order of cases, as the loop reads both by the same index.
    const char* extensions[] = {"raw", "psd", "gif"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.type);
        Open opened(file);
        ASSERT_GT(opened.handle, 0);
        SetProperty(opened.handle, PropertyOutputType, nullptr, c.type, 0);
        SetProperty(opened.handle, PropertyOutputFolder, c.folder.c_str(), 0, 0);
        EXPECT_EQ(ConvertPage(opened.handle, 1, "page.x"), ConverterBadPage);
        // The message shows the folder with a closing slash, whether or not the property had one.
        const std::string folderName = c.folder.back() == '/' ? c.folder : c.folder + "/";
        EXPECT_EQ(std::string(GetFailureText(opened.handle)),
                  "cannot write " + folderName + "page." + extensions[i] + ": " + c.failure);
        // A later failure replaces the text of the earlier one.
        EXPECT_EQ(ConvertPage(opened.handle, 0, "page.x"), ConverterBadPage);
        EXPECT_STREQ(GetFailureText(opened.handle), "no such page");
    }
    EXPECT_FALSE(fixture::fileExists(folder.dir() + "page.raw"));
    EXPECT_FALSE(fixture::fileExists(folder.dir() + "page.psd"));
}

// A page too large for memory fails alone: the next page of the same document still converts.
TEST(Converter, APageOverTheBitmapCapFailsOnlyItself) {
    fixture::TempFolder folder;
    // 14400 points are 200 inches, at 1200 dpi 240000 pixels a side or 57.6 billion pixels. The
    // second page is 20 / 72 * 1200 = 333.3 pixels wide, written as 333.
    const std::string file = folder.write("doc.pdf", fixture::pagesPdf({{14400, 14400}, {20, 20}}));
    Open opened(file);
    ASSERT_GT(opened.handle, 0);
    SetProperty(opened.handle, PropertyOutputType, nullptr, OutputBmp, 0);
    SetProperty(opened.handle, PropertyHorizontalDpi, nullptr, 1200, 0);
    SetProperty(opened.handle, PropertyVerticalDpi, nullptr, 1200, 0);
    EXPECT_EQ(ConvertPage(opened.handle, 1, "huge"), ConverterBadPage);
    EXPECT_EQ(ConvertPage(opened.handle, 2, "small"), ConverterSuccess);
    EXPECT_EQ(bmpSize(folder.dir() + "small.bmp").width, 333);
}

// A multi-page TIFF that cannot be moved into place at the end is a failure, said by FinishDocument, and
// by CloseDocument when FinishDocument was not called.
TEST(Converter, AMultiPageFileThatCannotBeCompletedFails) {
    for (bool finishFirst : {true, false}) {
        SCOPED_TRACE(finishFirst);
        fixture::TempFolder folder;
        const std::string file = folder.write("doc.pdf", fixture::pagesPdf({{20, 20}, {30, 20}}));
        // A bare handle instead of Open, because the result of CloseDocument is part of the test.
        ConverterHandle handle = OpenDocument(file.c_str(), nullptr, nullptr);
        ASSERT_GT(handle, 0);
        SetProperty(handle, PropertyOutputType, nullptr, OutputTiff, 0);
        SetProperty(handle, PropertyMultiPageTiff, nullptr, 1, 0);
        EXPECT_EQ(ConvertPage(handle, 1, nullptr), ConverterSuccess);
        EXPECT_EQ(ConvertPage(handle, 2, nullptr), ConverterSuccess);
        EXPECT_STREQ(GetFailureText(handle), "");
        // Made after both pages have converted: a directory now has the final name, so moving the
        // finished file there fails.
        std::filesystem::create_directories(folder.dir() + "doc.tif/inside");
        if (finishFirst) {
            EXPECT_EQ(FinishDocument(handle), ConverterBadPage);
            EXPECT_EQ(std::string(GetFailureText(handle)), "cannot write " + folder.dir() + "doc.tif: Is a directory");
            // FinishDocument has already told of the failure, so closing does not repeat it.
            EXPECT_EQ(CloseDocument(handle), ConverterSuccess);
        } else {
            EXPECT_EQ(CloseDocument(handle), ConverterBadPage);
        }
        // No half-written file is left behind.
        size_t entries = 0;
        // The iterator does not descend, so what may remain is the input and the blocking
        // directory, two entries.
        for (const auto& entry : std::filesystem::directory_iterator(folder.dir())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "doc.pdf" || name == "doc.tif") << name;
            ++entries;
        }
        EXPECT_EQ(entries, 2u);
    }
}

// Shared by the callbacks and both progress tests; the callbacks are plain functions handed over
// as integers and can carry no state of their own.
int progressCalls = 0;
// -1 means not called, since a stop passes 0.
int stopArgument = -1;
// 2 asks the converter to stop, while the 1 of goOn lets it continue.
int askToStop(intptr_t) {
    ++progressCalls;
    return 2;
}
int goOn(intptr_t) {
    ++progressCalls;
    return 1;
}
void stopped(int value) {
    stopArgument = value;
}

TEST(Converter, ProgressCallbackCanStop) {
    fixture::TempFolder folder;
    const std::string file = folder.write("doc.pdf", fixture::pagesPdf({{20, 20}}));
    Open opened(file);
    ASSERT_GT(opened.handle, 0);
    // The callback argument here is the address of stopped, which the converter calls with 0 when
    // it stops.
    SetProperty(opened.handle, PropertyCallbackArgument, nullptr, reinterpret_cast<intptr_t>(&stopped), 0);
    SetProperty(opened.handle, PropertyCallbackFunction, nullptr, reinterpret_cast<intptr_t>(&goOn), 0);
    EXPECT_EQ(ConvertPage(opened.handle, 1, nullptr), ConverterSuccess);
    EXPECT_EQ(progressCalls, 1);
    SetProperty(opened.handle, PropertyCallbackFunction, nullptr, reinterpret_cast<intptr_t>(&askToStop), 0);
    // 0 leaves the function as it was.
    SetProperty(opened.handle, PropertyCallbackFunction, nullptr, 0, 0);
    EXPECT_EQ(ConvertPage(opened.handle, 1, nullptr), ConverterStopped);
    EXPECT_EQ(progressCalls, 2);
    EXPECT_EQ(stopArgument, 0);
}

// The progress function is asked while a long page is drawn too: a stop there writes nothing.
TEST(Converter, ProgressCallbackStopsALongPage) {
    fixture::TempFolder folder;
    std::string fills;
    // A thousand fills make the drawing long enough for the progress function to be asked before
    // the page ends.
    for (int i = 0; i < 1000; ++i) fills += "0 0 1 rg 0 0 10 10 re f\n";
    const std::string file = folder.write(
        "long.pdf", parsetest::buildPdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Contents 4 0 R "
                                             "/Resources << >> >>"},
                                         {4, fixture::streamObject("", fills)}},
                                        "/Root 1 0 R"));
    Open opened(file);
    ASSERT_GT(opened.handle, 0);
    // The counters are global, and an earlier test in the same process may have changed them.
    progressCalls = 0;
    stopArgument = -1;
    SetProperty(opened.handle, PropertyCallbackArgument, nullptr, reinterpret_cast<intptr_t>(&stopped), 0);
    SetProperty(opened.handle, PropertyCallbackFunction, nullptr, reinterpret_cast<intptr_t>(&askToStop), 0);
    EXPECT_EQ(ConvertPage(opened.handle, 1, "page.gif"), ConverterStopped);
    EXPECT_EQ(progressCalls, 1);  // asked once while drawing, and not again after the page
    EXPECT_EQ(stopArgument, 0);
    EXPECT_STREQ(GetFailureText(opened.handle), "stopped");
    EXPECT_FALSE(fixture::fileExists(folder.dir() + "page.gif"));
}

} // namespace
