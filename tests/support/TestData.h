#pragma once

#include <filesystem>

#include "TireloCore/base/Bytes.h"

namespace tirelo::test {

// The folder of committed sample files (tests/data).
std::filesystem::path testDataDir();
// The whole file under tests/data; fails the calling test when it cannot be read.
Bytes readTestData(const std::filesystem::path& relative);

}  // namespace tirelo::test
