#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/FileHelpers.h"

namespace {

TEST(FileHelpersTest, DirectoryOf) {
    const struct {
        const char* path;
        const char* directory;
    } cases[] = {{"C:\\file.pdf", "C:"}, {"/file.pdf", ""}, {"file.pdf", ""}, {"D:file.pdf", "D:"},
                 {"dir/sub\\x", "dir"}, {"dir\\sub/x", "dir\\sub"}, {"/usr/share/x.afm", "/usr/share"}};
    for (const auto& c : cases) EXPECT_STREQ(directoryOf(c.path).cString(), c.directory) << c.path;
}

TEST(FileHelpersTest, AppendToPathGivesAnAbsoluteNormalisedPath) {
    ByteString path("/usr/share/../share/fonts");
    appendToPath(path, "x.pfb");
    EXPECT_STREQ(path.cString(), "/usr/share/fonts/x.pfb");
    ByteString relative("a/./b");
    appendToPath(relative, "c");
    EXPECT_EQ(relative.cString()[0], '/');
    EXPECT_NE(std::string(relative.cString()).find("/a/b/c"), std::string::npos);
}

FILE* fileWith(const std::string& bytes) {
    FILE* file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    return file;
}

TEST(FileHelpersTest, ReadTextLineKeepsEachLineEnding) {
    FILE* file = fileWith("a\r\nb\nc\rd");
    char buffer[16];
    EXPECT_STREQ(readTextLine(buffer, sizeof buffer, file), "a\r\n");
    EXPECT_STREQ(readTextLine(buffer, sizeof buffer, file), "b\n");
    EXPECT_STREQ(readTextLine(buffer, sizeof buffer, file), "c\r");
    EXPECT_STREQ(readTextLine(buffer, sizeof buffer, file), "d");
    EXPECT_EQ(readTextLine(buffer, sizeof buffer, file), nullptr);
    fclose(file);
}

TEST(FileHelpersTest, ReadTextLineSplitsLongLines) {
    FILE* file = fileWith("ab\r\n");
    char buffer[3];
    EXPECT_STREQ(readTextLine(buffer, 3, file), "ab");
    EXPECT_STREQ(readTextLine(buffer, 3, file), "\r\n");
    EXPECT_EQ(readTextLine(buffer, 1, file), nullptr);
    fclose(file);
    FILE* cut = fileWith("x\r");  // CR, then no room for LF
    EXPECT_STREQ(readTextLine(buffer, 2, cut), "x");
    EXPECT_STREQ(readTextLine(buffer, 2, cut), "\r");
    fclose(cut);
}

TEST(FileHelpersTest, TemporaryFilesAreNewAndPrivate) {
    ByteString first, second;
    FILE* a = nullptr;
    FILE* b = nullptr;
    ASSERT_TRUE(openTemporaryFile(first, a, "wb", ".ttf"));
    ASSERT_TRUE(openTemporaryFile(second, b, "wb", nullptr));
    EXPECT_NE(first.compare(second), 0);
    std::string name = first.cString();
    EXPECT_EQ(name.substr(name.size() - 4), ".ttf");
    struct stat info;
    ASSERT_EQ(stat(first.cString(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    fclose(a);
    fclose(b);
    unlink(first.cString());
    unlink(second.cString());
}

TEST(FileHelpersTest, HomeDirectoryPrefersTheEnvironment) {
    const char* saved = getenv("HOME");
    std::string keep = saved ? saved : "";
    setenv("HOME", "/some/home", 1);
    EXPECT_STREQ(homeDirectory().cString(), "/some/home");
    unsetenv("HOME");
    EXPECT_GT(homeDirectory().length(), 0);
    if (saved) setenv("HOME", keep.c_str(), 1);
}

}  // namespace
