/*
 * Gives a test its own temporary folder for the lifetime of one object, with helpers to look at
 * what was written.
 */
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace tirelo::test {

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives empty bytes, with no error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TestFolder::TestFolder() {
    // This is null when no test is running, so a TestFolder must be created inside one.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Parameterized tests have slashes in their names, which would otherwise create nested
    // folders.
    std::replace(name.begin(), name.end(), '/', '-');
    root = fs::temp_directory_path() / ("tirelo-backup-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(root);
    fs::create_directories(root);
    rescue = root / "Tirelo" / "secours";
}

TestFolder::~TestFolder() { fs::remove_all(root); }

}  // namespace tirelo::test
