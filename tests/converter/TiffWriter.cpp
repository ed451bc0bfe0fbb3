#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "converter/ImageOracle.h"
#include "converter/ImageWriter.h"
#include "converter/PageFixture.h"

namespace {

struct Page {
    std::unique_ptr<TestPage> bitmap;
    uint8_t* bmp;
    size_t size;
    explicit Page(int w = 131, int h = 97)
        : bitmap(makeTextPage(w, h)), bmp(bitmap->asBmpImage()), size(size_t(bitmap->bmpImageSize())) {}
};

void setUp(ImageWriter& writer, const Page& page, const std::string& path, int bits, int grey, int code, int multi) {
    writer.setUp(page.bitmap->width, page.bitmap->height, bits, grey, 0, 0xFFFFFF, OutputTiff, path.c_str(), page.bmp,
                 page.size, multi);
    writer.setCompression(code);
    writer.setXDpi(200);
    writer.setYDpi(100);
}

// "Key: value" of a tiffinfo line for the first directory.
std::string tiffField(const std::string& info, const std::string& key) {
    size_t at = info.find(key + ": ");
    if (at == std::string::npos)
        return "";
    at += key.size() + 2;
    return info.substr(at, info.find('\n', at) - at);
}

}  // namespace

TEST(TiffWriter, CompressionFollowsTheDepthAndTheCode) {
    struct Case {
        int bits, grey, code;
        int tiffCompression;
        const char* scheme;
        const char* bitsPerSample;
        const char* photometric;
    } cases[] = {
        {24, 0, 19999, 19999, "JPEG", "8", "YCbCr"},
        {24, 0, 1, 5, "LZW", "8", "RGB color"},
        {24, 0, 3, 32773, "PackBits", "8", "RGB color"},
        {24, 0, 0, 1, "None", "8", "RGB color"},
        {24, 0, 5, 19999, "JPEG", "8", "YCbCr"},
        {1, 0, 1, 5, "LZW", "1", "min-is-black"},
        {1, 0, 5, 3, "CCITT Group 3", "1", "min-is-black"},
        {1, 0, 6, 2, "CCITT RLE", "1", "min-is-black"},
        {1, 0, 3, 4, "CCITT Group 4", "1", "min-is-black"},  // PackBits at 1 bit gives Group 4
        {1, 0, 2, 4, "CCITT Group 4", "1", "min-is-black"},  // reduced to 1 bit before CCITT
        {1, 0, 0, 1, "None", "1", "min-is-black"},
        {4, 0, 3, 32773, "PackBits", "4", "palette color (RGB from colormap)"},
        {4, 0, 19999, 5, "LZW", "4", "palette color (RGB from colormap)"},
        {4, 0, 2, 5, "LZW", "4", "palette color (RGB from colormap)"},   // JPEG cannot hold 4 bits
        {8, 0, 2, 19999, "JPEG", "8", "min-is-black"},  // JPEG at 8 bits makes the page grey
        {8, 1, 19999, 5, "LZW", "8", "palette color (RGB from colormap)"},
        {8, 0, 3, 32773, "PackBits", "8", "palette color (RGB from colormap)"},
    };
    ScratchFolder folder;
    Page page;
    for (const Case& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits) + " code " + std::to_string(c.code));
        std::string path = folder.file("c.tif");
        ImageWriter writer;
        setUp(writer, page, path, c.bits, c.grey, c.code, 0);
        ASSERT_EQ(writer.save(nullptr), 1);
        EXPECT_EQ(writer.tiffCompression(), c.tiffCompression);
        std::string info = runCommand("tiffinfo " + shellQuoted(path));
        EXPECT_EQ(tiffField(info, "Compression Scheme"), c.scheme);
        EXPECT_EQ(tiffField(info, "Bits/Sample"), c.bitsPerSample);
        EXPECT_EQ(tiffField(info, "Photometric Interpretation"), c.photometric);
        EXPECT_EQ(tiffField(info, "Resolution"), "200, 100 pixels/inch");
        EXPECT_EQ(tiffField(info, "Image Width"), "131 Image Length: 97");
        // The whole page decodes.
        DecodedImage decoded = decodeWithImageMagick(path);
        EXPECT_EQ(decoded.width, 131);
        EXPECT_EQ(decoded.height, 97);
    }
}

TEST(TiffWriter, MultiPageAppendsEveryPageToOneFile) {
    ScratchFolder folder;
    std::string path = folder.file("doc.tif");
    Page first(131, 97), second(90, 140), third(131, 97);
    {
        ImageWriter writer;
        struct {
            Page* page;
            int bits, code;
        } pages[] = {{&first, 24, 1}, {&second, 1, 4}, {&third, 8, 3}};
        for (auto& p : pages) {
            setUp(writer, *p.page, path, p.bits, 0, p.code, 1);
            ASSERT_EQ(writer.save(path.c_str()), 1);
        }
        EXPECT_EQ(writer.tiffPages(), 3);
        // The file appears only once it is complete.
        struct stat st;
        EXPECT_NE(stat(path.c_str(), &st), 0);
    }
    std::string info = runCommand("tiffinfo " + shellQuoted(path));
    EXPECT_NE(info.find("TIFF Directory at offset"), std::string::npos);
    size_t directories = 0;
    for (size_t at = 0; (at = info.find("=== TIFF directory", at)) != std::string::npos; ++at)
        ++directories;
    EXPECT_EQ(directories, 3u);
    EXPECT_NE(info.find("Image Width: 90 Image Length: 140"), std::string::npos);
    EXPECT_NE(info.find("CCITT Group 4"), std::string::npos);
    EXPECT_NE(info.find("PackBits"), std::string::npos);
    EXPECT_EQ(runCommand("identify -format '%n\\n' " + shellQuoted(path)).substr(0, 2), "3\n");
    EXPECT_EQ(folder.entries().size(), 1u);
}

TEST(TiffWriter, CloseCompletesTheFileOnce) {
    ScratchFolder folder;
    std::string path = folder.file("doc.tif");
    Page page;
    ImageWriter writer;
    setUp(writer, page, path, 24, 0, 1, 1);
    ASSERT_EQ(writer.save(nullptr), 1);
    EXPECT_EQ(writer.close(), 1);
    EXPECT_EQ(writer.close(), 1);
    EXPECT_EQ(tiffField(runCommand("tiffinfo " + shellQuoted(path)), "Compression Scheme"), "LZW");
}

namespace {

// Files this process writes may not grow past limit bytes while it lives; a write past it fails with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// The width and height of every page of a TIFF file, as tiffinfo reads them.
std::vector<std::string> tiffPageSizes(const std::string& path) {
    std::vector<std::string> sizes;
    const std::string info = runCommand("tiffinfo " + shellQuoted(path) + " 2>&1");
    for (size_t at = 0; (at = info.find("Image Width: ", at)) != std::string::npos; ++at)
        sizes.push_back(info.substr(at + 13, info.find('\n', at) - at - 13));
    return sizes;
}

}  // namespace

// A page that cannot be written into a multi-page TIFF (here: the file would grow past the size limit)
// fails alone: the file keeps the pages before it, and the pages after it that fit are appended.
TEST(TiffWriter, AFailedPageLeavesTheOtherPagesOfTheFile) {
    struct Step {
        int width, height, code;  // code 0: uncompressed, 1: LZW
        int saved;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> sizes;  // of the pages in the file
    } cases[] = {
        {"middle", {{131, 97, 1, 1}, {900, 900, 0, 0}, {90, 140, 1, 1}},
         {"131 Image Length: 97", "90 Image Length: 140"}},
        {"first", {{900, 900, 0, 0}, {131, 97, 1, 1}}, {"131 Image Length: 97"}},
        {"last", {{131, 97, 1, 1}, {90, 140, 1, 1}, {900, 900, 0, 0}},
         {"131 Image Length: 97", "90 Image Length: 140"}},
        {"two", {{131, 97, 1, 1}, {900, 900, 0, 0}, {900, 900, 0, 0}, {60, 50, 1, 1}},
         {"131 Image Length: 97", "60 Image Length: 50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder.file("doc.tif");
        {
            ImageWriter writer;
            FileSizeLimit limit(300 * 1024);  // an uncompressed 900 x 900 page needs 2.4 MB
            for (const Step& step : c.steps) {
                Page page(step.width, step.height);
                setUp(writer, page, path, 24, 0, step.code, 1);
                EXPECT_EQ(writer.save(nullptr), step.saved) << step.width;
                if (!step.saved) {
                    EXPECT_EQ(writer.failure(), "File too large");
                }
            }
            EXPECT_EQ(writer.close(), 1) << writer.failure();
        }
        EXPECT_EQ(tiffPageSizes(path), c.sizes);
        EXPECT_EQ(runCommand("identify -format '%n\\n' " + shellQuoted(path) + " | head -1"),
                  std::to_string(c.sizes.size()) + "\n");
        EXPECT_EQ(folder.entries().size(), 1u);
    }
}

// A multi-page file that cannot be moved into place at close is said so, and nothing is left behind.
TEST(TiffWriter, ACloseThatFailsSaysWhy) {
    ScratchFolder folder;
    const std::string path = folder.file("doc.tif");
    Page page;
    ImageWriter writer;
    setUp(writer, page, path, 24, 0, 1, 1);
    ASSERT_EQ(writer.save(nullptr), 1);
    // A folder that is not empty now holds the name.
    std::filesystem::create_directories(path + "/inside");
    EXPECT_EQ(writer.close(), 0);
    EXPECT_EQ(writer.failure(), "Is a directory");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"doc.tif"});
}
