#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "TireloCore/base/AtomicFile.h"
#include "TireloCore/base/Bytes.h"

namespace tirelo {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("atomic-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static unsigned mode(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    static std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path root;
};

TEST_F(AtomicFileTest, CreatesMissingFoldersPrivateAndAcceptsExistingOnes) {
    fs::path deep = root / "a" / "b" / "c";
    ASSERT_TRUE(AtomicFile::createFolders(deep));
    for (const auto& folder : {root / "a", root / "a" / "b", deep}) EXPECT_EQ(mode(folder), 0700u) << folder;
    EXPECT_TRUE(AtomicFile::createFolders(deep));
    EXPECT_TRUE(AtomicFile::createFolders(deep.string() + "/"));

    std::ofstream(root / "plain") << "x";
    EXPECT_FALSE(AtomicFile::createFolders(root / "plain"));
    EXPECT_FALSE(AtomicFile::createFolders(root / "plain" / "below"));
    EXPECT_FALSE(AtomicFile::createFolders(""));
}

TEST_F(AtomicFileTest, WritesPrivateFileAndLeavesNoTemporaryBehind) {
    fs::path file = root / "copy.tirelo";
    EXPECT_EQ(AtomicFile::write(file, bytesOf("first"), false), AtomicFile::Outcome::written);
    EXPECT_EQ(read(file), "first");
    EXPECT_EQ(mode(file), 0600u);

    // Asked not to replace: the existing file stays byte for byte.
    EXPECT_EQ(AtomicFile::write(file, bytesOf("second"), false), AtomicFile::Outcome::exists);
    EXPECT_EQ(read(file), "first");

    EXPECT_EQ(AtomicFile::write(file, bytesOf("third"), true), AtomicFile::Outcome::written);
    EXPECT_EQ(read(file), "third");
    EXPECT_EQ(AtomicFile::write(root / "empty", Bytes{}, false), AtomicFile::Outcome::written);
    EXPECT_EQ(read(root / "empty"), "");
    EXPECT_EQ(names(root), (std::vector<std::string>{"copy.tirelo", "empty"}));
}

TEST_F(AtomicFileTest, FailsWithoutLeavingAnythingWhenTheFolderIsMissingOrTheNameIsAFolder) {
    EXPECT_THROW(AtomicFile::write(root / "missing" / "file", bytesOf("x"), false), std::system_error);
    fs::create_directory(root / "taken");
    EXPECT_THROW(AtomicFile::write(root / "taken", bytesOf("x"), true), std::system_error);
    EXPECT_EQ(names(root), (std::vector<std::string>{"taken"}));
    EXPECT_TRUE(fs::is_empty(root / "taken"));
}

}  // namespace
}  // namespace tirelo
