// An 8000 x 8000 page: written without any temporary file outside the output folder, and within twice
// the page bitmap's size in memory (the bitmap included). Each type runs in a child process of its own so
// that the peak resident size belongs to that write alone.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "converter/ImageOracle.h"
#include "converter/ImageWriter.h"
#include "converter/PageFixture.h"

namespace {

constexpr int kSide = 8000;

// Runs the write in a child; answers the child's peak resident size in bytes, or -1 when it failed.
int64_t peakOfWrite(int type, const std::string& path, const std::string& tmpdir) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        setenv("TMPDIR", tmpdir.c_str(), 1);
        int64_t result = -1;
        {
            auto page = makeTextPage(kSide, kSide);
            uint8_t* bmp = page->asBmpImage();
            ImageWriter writer;
            writer.setUp(kSide, kSide, 24, 0, 0, 0xFFFFFF, type, path.c_str(), bmp, size_t(page->bmpImageSize()), 0);
            writer.setCompression(1);
            if (writer.save(nullptr) == 1) {
                rusage usage{};
                getrusage(RUSAGE_SELF, &usage);
                result = int64_t(usage.ru_maxrss) * 1024;
            }
        }
        ssize_t ignored = write(pipeFds[1], &result, sizeof result);
        (void)ignored;
        _exit(0);
    }
    close(pipeFds[1]);
    int64_t result = -1;
    if (read(pipeFds[0], &result, sizeof result) != sizeof result)
        result = -1;
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}

}  // namespace

TEST(LargePage, WritesWithinTwiceTheBitmapAndNoTemporaryFiles) {
    ScratchFolder output, temporary;
    const int64_t bitmapBytes = int64_t(kSide) * kSide * 3;
    struct Case {
        int type;
        const char* name;
    } cases[] = {
        {OutputGif, "big.gif"}, {OutputPng, "big.png"}, {OutputTiff, "big.tif"}, {OutputBmp, "big.bmp"},
        {OutputJpeg, "big.jpg"}, {OutputJp2, "big.jp2"}, {OutputJbig, "big.jbg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t peak = peakOfWrite(c.type, output.file(c.name), temporary.path());
        ASSERT_GT(peak, 0);
        EXPECT_LE(peak, 2 * bitmapBytes) << "peak " << peak / (1 << 20) << " MiB";
        // Plain identify: the verbose form would gather statistics over every pixel.
        EXPECT_EQ(runCommand("identify -format '%wx%h' " + shellQuoted(output.file(c.name))), "8000x8000");
        std::remove(output.file(c.name).c_str());
        EXPECT_TRUE(output.entries().empty());
        EXPECT_TRUE(temporary.entries().empty());
    }
}
