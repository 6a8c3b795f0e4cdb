/*
 * Exercises AtomicFile against real folders and real processes, checking results through what is
 * left on disk: contents, permission bits and folder listings. The fixture gives each test an
 * empty folder of its own, and the listings include hidden names, so a forgotten temporary file
 * makes a comparison fail. The last test also needs writers that die without cleaning up, which a
 * forked child process supplies. It plants one entry per case, sweeps once, then ends the
 * surviving writers in turn, by kill and by commit, and sweeps after each.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "TireloCore/base/AtomicFile.h"
#include "TireloCore/base/Bytes.h"

namespace tirelo {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep apart runs that share the system's temporary
        // folder.
        root = fs::temp_directory_path() / ("atomic-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A crashed run may have left a folder under a reused process id.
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
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so comparing
        // with 0600 also proves those are clear.
        return info.st_mode & 07777;
    }
    static std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            out.push_back(entry.path().filename().string());
        // Directory iteration has no specified order; sorting lets callers compare with a fixed
        // list.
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

    // A regular file in the way is refused both as the folder itself and as a parent.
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
    // Empty content still creates a file.
    EXPECT_EQ(AtomicFile::write(root / "empty", Bytes{}, false), AtomicFile::Outcome::written);
    EXPECT_EQ(read(root / "empty"), "");
    EXPECT_EQ(names(root), (std::vector<std::string>{"copy.tirelo", "empty"}));
}

TEST_F(AtomicFileTest, FailsWithoutLeavingAnythingWhenTheFolderIsMissingOrTheNameIsAFolder) {
    EXPECT_THROW(AtomicFile::write(root / "missing" / "file", bytesOf("x"), false), std::system_error);
    fs::create_directory(root / "taken");
    // Even when allowed to replace, a write does not take the place of a folder.
    EXPECT_THROW(AtomicFile::write(root / "taken", bytesOf("x"), true), std::system_error);
    EXPECT_EQ(names(root), (std::vector<std::string>{"taken"}));
    EXPECT_TRUE(fs::is_empty(root / "taken"));
}

// A process that writes a temporary file in `folder` and tells when it has, then waits to be killed
// (or, with `thenExit`, ends at once the way a kill would end it: nothing undone).
class Writer {
public:
    // Returns only once the child has reported over the pipe that its temporary file has content.
    // The parent closes its own write end first, so a child that dies early gives end of file
    // instead of a hang. A failed fork leaves -1 and ends in the same "writer" exception.
    Writer(const fs::path& folder, bool thenExit) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            AtomicFile::TemporaryFile file(folder);
            file.append(bytesOf("copie de sécurité à moitié écrite"));
            if (::write(ready[1], "1", 1) != 1) ::_exit(1);
            // Both ways out of the child avoid destructors: a kill during the pause, or _exit, so
            // the temporary file stays on disk.
            if (!thenExit) ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool told = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!told) throw std::runtime_error("writer");
        // Waiting for the child here means it is gone before the caller looks at the folder.
        if (thenExit) end();
    }
    ~Writer() { end(); }
    void end() {
        // Makes a second call harmless, as when the destructor follows an explicit end(). It also
        // matters because kill with -1 would signal every process the user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

TEST_F(AtomicFileTest, RemovesOnlyTheStaleTemporariesThatKilledWritersLeft) {
    const fs::path outside = root / "ailleurs";
    fs::create_directories(outside);
    std::ofstream(outside / "cible") << "à garder";
    const fs::path folder = root / "Tirelo";
    fs::create_directories(folder);
    const auto plant = [&folder](const std::string& name, const std::string& content = "x") {
        std::ofstream(folder / name) << content;
    };
    struct Case {
        const char* what;
        std::function<void()> make;  // plants exactly one entry in `folder`
        bool removed;
    };
    // Declared outside the loop so that both writers still hold their files when the sweep runs.
    std::optional<Writer> live;
    std::optional<AtomicFile::TemporaryFile> ownLive;
    // The names vary one thing at a time around ".tirelo-" plus six letters or digits; the
    // remaining cases keep such a name and vary the holder, the kind of entry or the owner.
    const std::vector<Case> cases{
        {"a killed writer's", [&] { Writer(folder, true); }, true},
        {"an unlocked one, as older versions left", [&] { plant(".tirelo-Ab3dE6"); }, true},
        {"a live writer's, in another process", [&] { live.emplace(folder, false); }, false},
        {"a live writer's, in this process", [&] { ownLive.emplace(folder); }, false},
        {"five letters", [&] { plant(".tirelo-Ab3dE"); }, false},
        {"seven letters", [&] { plant(".tirelo-Ab3dE67"); }, false},
        {"a sign among them", [&] { plant(".tirelo-Ab_dE6"); }, false},
        {"not hidden", [&] { plant("tirelo-Ab3dE6"); }, false},
        {"a safety copy's name", [&] { plant(".tirelo-Ab3dE6.tirelo"); }, false},
        {"a folder", [&] { fs::create_directory(folder / ".tirelo-D0ss13"); }, false},
        {"a link", [&] { fs::create_symlink(outside / "cible", folder / ".tirelo-L1en00"); }, false},
        {"another user's",
         [&] {
             plant(".tirelo-Autr3s");
             // Only root can give a file away. For other users the file stays their own and is
             // expected to go, hence the computed flag below.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown((folder / ".tirelo-Autr3s").c_str(), 12345, 12345), 0);
             }
         },
         ::geteuid() != 0},
    };
    int expected = 0;
    std::vector<std::string> kept;
    for (const auto& c : cases) {
        const auto before = names(folder);
        c.make();
        auto after = names(folder);
        // Taking away the names seen before leaves just the entry this case made, whose random
        // name may not be known in advance.
        for (const auto& name : before) after.erase(std::find(after.begin(), after.end(), name));
        ASSERT_EQ(after.size(), 1u) << c.what;
        if (c.removed)
            ++expected;
        else
            kept.push_back(after.front());
    }
    // Without root, 3 of the 12 entries go and 9 stay; as root, 2 go and 10 stay.
    EXPECT_EQ(AtomicFile::removeStaleTemporaries(folder), expected);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(folder), kept);
    // The link was neither followed nor its target emptied.
    EXPECT_EQ(read(outside / "cible"), "à garder");

    // Once killed, the live writer's file is stale; the writer of this process still commits.
    live->end();
    EXPECT_EQ(AtomicFile::removeStaleTemporaries(folder), 1);
    EXPECT_EQ(ownLive->commit(folder / "copie.tirelo", false), AtomicFile::Outcome::written);
    // Nothing was appended before the commit, so the file is empty.
    EXPECT_EQ(read(folder / "copie.tirelo"), "");
    EXPECT_EQ(AtomicFile::removeStaleTemporaries(folder), 0);
    // The killed writer's file is gone and the commit turned the other temporary into
    // copie.tirelo, one name for another: 9 kept entries become 8.
    EXPECT_EQ(names(folder).size(), kept.size() - 1);
}

}  // namespace
}  // namespace tirelo
