/*
 * Reads sample files as raw bytes; one that cannot be opened is reported without stopping the
 * test, and empty bytes are returned.
 */
#include "tests/support/TestData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tirelo::test {

std::filesystem::path testDataDir() { return TIRELO_TEST_DATA_DIR; }

Bytes readTestData(const std::filesystem::path& relative) {
    std::ifstream in(testDataDir() / relative, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << (testDataDir() / relative);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tirelo::test
