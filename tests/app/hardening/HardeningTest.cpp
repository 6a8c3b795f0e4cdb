/*
 * Checks from outside that a hardened child leaves no core file, and from inside that memory
 * holding keys is locked and kept out of core dumps. Children are started in a named mode through
 * ChildFolder, and are judged by their report line and by the way they end. What the system itself
 * allows is probed first, so that a test is skipped rather than passed or failed where it can
 * prove nothing.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TireloCore/base/SymmetricKey.h"
#include "TireloCore/crypto/KeyDerivation.h"
#include "tests/app/hardening/ChildProcess.h"

namespace tirelo::test {
namespace {

// A folder of its own for each test, removed afterwards.
class ChildFolder {
public:
    // Two folders in one test would have the same path, and the second would wipe the first. The
    // control run therefore sits in a block that ends before the next folder is made.
    ChildFolder() {
        path = std::filesystem::temp_directory_path() /
               ("tirelo-hardening-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ChildFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // The child in `mode`, its output and errors kept here.
    std::unique_ptr<ChildProcess> start(const std::string& mode) {
        return std::make_unique<ChildProcess>(std::vector<std::string>{TIRELO_HARDENING_CHILD, mode},
                                              std::map<std::string, std::string>{}, path / "out.txt",
                                              path / "err.txt");
    }
    std::string errors() const { return fileText(path / "err.txt"); }
    // The child runs with this folder as its working directory, so a core file with a relative
    // name lands here, as "core" or "core.1234".
    bool holdsACoreFile() const {
        for (const auto& e : std::filesystem::directory_iterator(path))
            if (e.path().filename().string().rfind("core", 0) == 0) return true;
        return false;
    }

    std::filesystem::path path;
};

TEST(ProcessHardening, NotDumpableNoCoreFileEvenWhereTheUserAllowsThem) {
    // The control: does this system write a core file for an unhardened crash at all?
    bool systemDumps = false;
    {
        ChildFolder folder;
        auto plain = folder.start("plain-crash");
        ASSERT_TRUE(plain->started());
        const int status = plain->wait(20000);
        ASSERT_TRUE(WIFSIGNALED(status)) << folder.errors();
        // Either sign is enough: the flag in the wait status, or a file in the folder should the
        // flag be absent.
        systemDumps = WCOREDUMP(status) || folder.holdsACoreFile();
    }

    ChildFolder folder;
    auto child = folder.start("hardening");
    ASSERT_TRUE(child->started());
    // Not dumpable, and the core limit 0 for soft and hard alike.
    EXPECT_EQ(child->nextLine(10000), "hardened 0 0 0") << folder.errors();
    const int status = child->wait(20000);
    ASSERT_TRUE(WIFSIGNALED(status)) << folder.errors();
    // wait(ms) ends a hanging child with SIGKILL, which also counts as signalled; the number tells
    // the expected abort from that.
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_FALSE(folder.holdsACoreFile());
    if (!systemDumps) GTEST_SKIP() << "this system writes no core file for any crash (the flags are checked)";
}

// AddressSanitizer replaces mlock with a call that locks nothing and never fails.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool mlockIsReal = false;
#else
constexpr bool mlockIsReal = true;
#endif

// Whether this process may lock one more page at all (a low limit or a missing right says no).
bool systemLetsUsLock() {
    if (!mlockIsReal) return false;
    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* page = ::mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return false;
    // Tried on a page of its own, whose lock goes away with the munmap.
    const bool locked = ::mlock(page, pageSize) == 0;
    ::munmap(page, pageSize);
    return locked;
}

TEST(KeyMemory, EveryKindOfKeyIsLockedAndLeftOutOfCoreDumps) {
    const bool lockable = systemLetsUsLock();
    auto random = SymmetricKey::random();
    ASSERT_TRUE(random);
    auto fromBytes = SymmetricKey::fromBytes(random->bytes());
    ASSERT_TRUE(fromBytes);
    const SymmetricKey copy = *random;
    const Bytes salt(KeyDerivation::saltLength, 3);
    const SymmetricKey derived = KeyDerivation::deriveKey("correct horse", salt, 1, 8192);
    // One case for each way of obtaining a key, since each may come by its memory differently. The
    // pointers refer to the locals above, which outlive the loop.
    struct Case {
        const char* name;
        const SymmetricKey* key;
    } const cases[] = {
        {"random", &*random}, {"fromBytes", &*fromBytes}, {"copy", &copy}, {"derived", &derived}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto flags = mappingFlags(c.key->bytes().data());
        // An empty list means that no mapping or no flags line was found, which must not be read
        // as a flag that is missing.
        ASSERT_FALSE(flags.empty());
        EXPECT_TRUE(hasFlag(flags, "dd"));
        // Leaving pages out of dumps does not depend on the right to lock, so "dd" is checked in
        // any case and "lo" only where the probe succeeded.
        if (lockable) {
            EXPECT_TRUE(c.key->isLocked());
            EXPECT_TRUE(hasFlag(flags, "lo"));
        }
    }
    EXPECT_EQ(copy, *random);
    EXPECT_EQ(*fromBytes, *random);
    if (!lockable) GTEST_SKIP() << "this system lets no memory be locked here (the fallback is tested apart)";
}

TEST(KeyMemory, KeysWorkTheSameWhereLockingIsRefused) {
    if (!mlockIsReal) GTEST_SKIP() << "under AddressSanitizer no lock is ever refused";
    ChildFolder folder;
    auto child = folder.start("keys-unlocked");
    ASSERT_TRUE(child->started());
    EXPECT_EQ(child->nextLine(20000), "ok") << folder.errors();
    // The report alone is not enough: a child that says "ok" and then crashes, or hangs until it
    // is killed, fails here.
    const int status = child->wait(20000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.errors();
}

}  // namespace
}  // namespace tirelo::test
