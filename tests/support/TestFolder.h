#pragma once

#include <filesystem>
#include <vector>

#include "TireloCore/base/Bytes.h"

namespace tirelo::test {

namespace fs = std::filesystem;

Bytes readFile(const fs::path& path);
// The files of `folder`, sorted; none when it does not exist.
std::vector<fs::path> filesIn(const fs::path& folder);

// A fresh folder named after the running test, removed afterwards.
struct TestFolder {
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    fs::path root;    // the test's own folder
    fs::path rescue;  // where safety copies go (not created in advance)
};

}  // namespace tirelo::test
