#include <gtest/gtest.h>

// A test executable whose every test skipped (the shared corpus or a tool is absent) did not test
// anything: it exits 77, which ctest reports as skipped rather than passed.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (result == 0 && unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count())
        return 77;
    return result;
}
