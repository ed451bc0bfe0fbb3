#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/Memory.h"

namespace {

TEST(MemoryTest, SizesAndFailures) {
    EXPECT_EQ(allocMemory(0), nullptr);
    EXPECT_THROW(allocMemory(-1), GMemException);
    EXPECT_THROW(allocArray(0x10000000, 8), GMemException);
    EXPECT_THROW(allocArray(-1, 4), GMemException);
    EXPECT_THROW(allocArray(4, 0), GMemException);
    EXPECT_EQ(allocArray(0, 8), nullptr);
    EXPECT_THROW(reallocMemory(nullptr, -5), GMemException);
    freeMemory(nullptr);
}

TEST(MemoryTest, ReallocKeepsContentsAndFreesAtZero) {
    auto* block = static_cast<char*>(allocArray(4, 2));
    std::memcpy(block, "1234567", 8);
    block = static_cast<char*>(reallocArray(block, 1000, 2));
    EXPECT_STREQ(block, "1234567");
    EXPECT_THROW(reallocArray(block, 0x7fffffff, 2), GMemException);
    EXPECT_STREQ(block, "1234567");  // a failed request leaves the block alone
    EXPECT_EQ(reallocArray(block, 0, 2), nullptr);
    char* copy = copyCString("text");
    EXPECT_STREQ(copy, "text");
    freeMemory(copy);
}

}  // namespace
