/*
 * Checks how ModelContainer opens, makes or refuses the vault's SQLite file, on real files in a
 * temporary folder that each test or case builds for itself. The tests plant a state on disk, call
 * open, then look at what is left: modes, bytes, links and the error code. The larger tests walk a
 * table of cases, so a new situation is usually one more row. Fixtures go round ModelContainer,
 * through a raw SQLite connection or plain system calls, so that it meets files it did not
 * prepare. Containers are held open or closed on purpose, because SQLite's log and shared memory
 * files exist beside an open database and go at its last close.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tirelo/store/ModelContainer.h"
#include "Tirelo/store/StoreError.h"
#include "tests/app/store/TempFolder.h"
#include "tests/support/Expect.h"

namespace tirelo::test {
namespace {

std::int64_t pragmaValue(const sqlite::Connection& db, const std::string& name) {
    auto statement = db.prepare("PRAGMA " + name);
    EXPECT_TRUE(statement.step());
    return statement.columnInt64(0);
}

// stat follows links, so a link gives its target's mode. The mask drops the file type bits and
// keeps the permissions with setuid, setgid and sticky, so 0600 means exactly that. When stat
// fails the check is recorded and the mode comes back as 0.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A raw connection for fixtures: changes a file the way another program would.
void rawExec(const std::filesystem::path& file, const std::string& sql) {
    // SQLITE_OPEN_CREATE lets a fixture start from no file at all. The connection closes on
    // return, so callers can read the finished file at once.
    sqlite::Connection db(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec(sql);
}

TEST(ModelContainer, CreatesThePrivateFileAndFoldersWithTheSchema) {
    TempFolder temp;
    // Neither folder exists yet: open has to make both levels before the file.
    auto file = temp / "donnees/Tirelo/tirelo.sqlite";
    // A permissive umask shows that the modes are set on purpose.
    mode_t saved = ::umask(0);
    {
        auto container = ModelContainer::open(file);
        const auto& db = container.connection();
        // The write goes through the log, so the -wal and -shm files exist when their modes are
        // checked below. It also leaves the one row that the second opening must find.
        db.exec("INSERT INTO FamilyRecord (id, nameCiphertext) VALUES (randomblob(16), x'00')");
        EXPECT_EQ(pragmaValue(db, "user_version"), 1'000'000);
        EXPECT_EQ(pragmaValue(db, "secure_delete"), 1);
        EXPECT_EQ(pragmaValue(db, "synchronous"), 2);  // FULL
        auto mode = db.prepare("PRAGMA journal_mode");
        ASSERT_TRUE(mode.step());
        EXPECT_EQ(mode.columnText(0), "wal");
        // The empty suffix stands for the database itself. The modes are read while the container
        // is open, since closing the last connection removes the other two files.
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(modeOf(file.string() + suffix), 0600u) << suffix;
    }
    ::umask(saved);
    EXPECT_EQ(modeOf(temp / "donnees"), 0700u);
    EXPECT_EQ(modeOf(temp / "donnees/Tirelo"), 0700u);

    // The first container is closed by now. Opening an existing vault must keep its content, so
    // the count is 1 and not 0.
    auto again = ModelContainer::open(file);
    auto count = again.connection().prepare("SELECT count(*) FROM FamilyRecord");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.columnInt64(0), 1);
}

TEST(ModelContainer, InMemoryDatabasesAreSeparateAndLeaveNoFile) {
    TempFolder temp;
    auto before = std::filesystem::current_path();
    // A database wrongly opened under a relative file name would appear in the working folder.
    // Moving into an empty folder lets the last check see such a file.
    std::filesystem::current_path(temp.path());
    {
        auto first = ModelContainer::inMemory();
        auto second = ModelContainer::inMemory();
        EXPECT_TRUE(first.isInMemory());
        first.connection().exec(
            "INSERT INTO FamilyRecord (id, nameCiphertext) VALUES (randomblob(16), x'00')");
        auto count = second.connection().prepare("SELECT count(*) FROM FamilyRecord");
        ASSERT_TRUE(count.step());
        EXPECT_EQ(count.columnInt64(0), 0);
        EXPECT_EQ(pragmaValue(second.connection(), "user_version"), 1'000'000);
    }
    // The working folder belongs to the whole process, so it is put back before the temporary
    // folder goes and before other tests run.
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// A store database with enough records to span many pages, closed and checkpointed.
Bytes goodDatabase(const TempFolder& temp) {
    auto file = temp / "good.sqlite";
    {
        auto container = ModelContainer::open(file);
        // The 200 rows carry 16 + 40 + 900 random bytes each, 191,200 in all, which passes the
        // 163,840 bytes (40 pages of 4096) that the refusal test asks for.
        container.connection().exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
            "INSERT INTO LineRecord SELECT randomblob(16), randomblob(40), randomblob(900), 1.5, 2.5, 3.5 "
            "FROM n");
    }
    // Read after the inner scope has closed the container; earlier, recent pages could still be in
    // the log and missing from these bytes.
    return fileBytes(file);
}

// Gives the bytes of `start` after `sql` has run on it, by way of a scratch file that is removed
// again. An empty `start` means a new database. The good database is in WAL mode, so the change is
// sure to be in the file itself only because rawExec has closed its connection before the bytes
// are read.
Bytes withSql(const TempFolder& temp, const Bytes& start, const std::string& sql) {
    auto file = temp / "variant.sqlite";
    std::filesystem::remove(file);
    if (!start.empty()) writeFile(file, start);
    rawExec(file, sql);
    auto bytes = fileBytes(file);
    std::filesystem::remove(file);
    return bytes;
}

// `size` must not exceed the number of bytes, or the end iterator would run past them.
Bytes cut(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

TEST(ModelContainer, RefusesWhatItCannotUseAndLeavesTheFileAsItWas) {
    TempFolder temp;
    const Bytes good = goodDatabase(temp);
    // Makes the cuts below meaningful: one page, half the file and all but one page are then
    // clearly different lengths, and none of them exceeds the file.
    ASSERT_GT(good.size(), 40u * 4096);
    Bytes noise(10000);
    // A fixed formula instead of random bytes, so that each run sees the same noise. The product
    // is shifted first and then cut to its low byte: i = 1 gives 7919 >> 3 = 989, stored as 221.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    using Code = StoreError::Code;
    struct Case {
        const char* name;
        Bytes content;
        Code code;
    };
    // The cuts of 100 bytes and more keep SQLite's whole 100-byte header, so the loss shows in the
    // length and not in the first bytes. The schema number of a good file is 1000000: 1000001 and
    // 2000000 lie above it and count as newer, while 5 lies below and matches no known schema. The
    // last case is a sound SQLite database that simply holds other tables.
    const std::vector<Case> cases{
        {"text", bytesOf(std::string(3000, 'x') + "\nceci n'est pas un tirelo\n"), Code::unreadable},
        {"noise", noise, Code::unreadable},
        {"first bytes only", cut(good, 10), Code::unreadable},
        {"header only", cut(good, 100), Code::unreadable},
        {"first page only", cut(good, 4096), Code::unreadable},
        {"half", cut(good, good.size() / 2), Code::unreadable},
        {"last page missing", cut(good, good.size() - 4096), Code::unreadable},
        {"last byte missing", cut(good, good.size() - 1), Code::unreadable},
        {"newer patch", withSql(temp, good, "PRAGMA user_version = 1000001"), Code::newerSchema},
        {"newer major", withSql(temp, good, "PRAGMA user_version = 2000000"), Code::newerSchema},
        {"unknown older", withSql(temp, good, "PRAGMA user_version = 5"), Code::unreadable},
        {"another program's", withSql(temp, {}, "CREATE TABLE notes (text)"), Code::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = temp / "tirelo.sqlite";
        writeFile(file, c.content);
        try {
            ModelContainer::open(file);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.code(), c.code) << error;
            EXPECT_FALSE(error.detail().empty());
        }
        // A refusal must not change a byte, not even for a file that SQLite itself could open,
        // such as one with a newer schema.
        EXPECT_EQ(fileBytes(file), c.content);
        std::filesystem::remove(file);
    }
}

TEST(ModelContainer, ReportsAFolderThatCannotBeMade) {
    TempFolder temp;
    // A regular file stands where the vault's folder would have to be, so the folder can be
    // neither made nor used, even by root.
    writeFile(temp / "plain", bytesOf("x"));
    try {
        ModelContainer::open(temp / "plain/tirelo.sqlite");
        ADD_FAILURE() << "opened";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), StoreError::Code::cannotOpen) << error;
        EXPECT_STREQ(error.what(), "Le fichier du tirelo n'a pas pu être ouvert.");
    }
}

// Folders and files planted where the vault goes, as a careless user or another user of a shared
// folder would leave them. As root, another user is played by chown.
TEST(ModelContainer, RefusesAFolderOrFileThatOthersOwnOrMayWriteAndMakesTheUsersOwnPrivate) {
    const bool root = ::geteuid() == 0;
    // chown takes a bare number, so no account with it has to exist.
    constexpr uid_t other = 12345;
    struct Case {
        const char* name;
        unsigned folderMode;
        bool folderOthers;
        const char* suffix;  // the planted file: the vault, a journal of it, or none
        unsigned fileMode;
        bool fileOthers;
        // Empty when the opening must succeed.
        std::optional<StoreError::Code> refused;
        // After a refusal this equals folderMode, since nothing may be tightened on the way to a
        // refusal; after a success it is 0700.
        unsigned folderAfter;
        // Compared only when a file is planted, so the 0 in the other rows means nothing.
        unsigned fileAfter;
        // The vault's folder as a link to the planted one: the user's, another user's, or one
        // that leads nowhere (nothing is planted then).
        enum class Link { none, own, others, dangling } link = Link::none;
    };
    using Code = StoreError::Code;
    using Link = Case::Link;
    // Rights to read or execute are taken away and the opening goes on: a 0755 folder becomes
    // 0700, a 0644 vault 0600. A right to write for the group or others is refused and left, as
    // 0620 shows. In the row with folder 0755 and vault 0666 the folder stays 0755, so the file
    // has to be judged before the folder's mode is changed.
    const std::vector<Case> cases{
        {"a private folder", 0700, false, nullptr, 0, false, {}, 0700, 0},
        {"a folder others may read", 0755, false, nullptr, 0, false, {}, 0700, 0},
        {"a folder the group may read", 0750, false, nullptr, 0, false, {}, 0700, 0},
        {"a folder the group may write", 0770, false, nullptr, 0, false, Code::unsafeFolder, 0770, 0},
        {"a folder everyone may write", 0777, false, nullptr, 0, false, Code::unsafeFolder, 0777, 0},
        {"a vault others may read", 0700, false, "", 0644, false, {}, 0700, 0600},
        {"an executable vault", 0700, false, "", 0700, false, {}, 0700, 0600},
        {"a vault the group may write", 0700, false, "", 0620, false, Code::unsafeFile, 0700, 0620},
        {"a vault everyone may write", 0755, false, "", 0666, false, Code::unsafeFile, 0755, 0666},
        {"a log others may read", 0700, false, "-wal", 0644, false, {}, 0700, 0600},
        {"shared memory everyone may write", 0700, false, "-shm", 0666, false, Code::unsafeFile, 0700, 0666},
        {"another user's private folder", 0700, true, nullptr, 0, false, Code::unsafeFolder, 0700, 0},
        {"another user's open folder and vault", 0777, true, "", 0666, true, Code::unsafeFolder, 0777, 0666},
        {"another user's vault in the user's folder", 0700, false, "", 0600, true, Code::unsafeFile, 0700,
         0600},
        {"the user's link to the user's folder", 0755, false, nullptr, 0, false, {}, 0700, 0, Link::own},
        {"the user's link to the user's vault", 0700, false, "", 0644, false, {}, 0700, 0600, Link::own},
        {"the user's link to a folder the group may write", 0770, false, nullptr, 0, false,
         Code::unsafeFolder, 0770, 0, Link::own},
        {"the user's link to another user's folder", 0700, true, nullptr, 0, false, Code::unsafeFolder, 0700,
         0, Link::own},
        {"another user's link to the user's folder", 0700, false, nullptr, 0, false, Code::unsafeFolder, 0700,
         0, Link::others},
        {"a link to nothing", 0700, false, nullptr, 0, false, Code::brokenLink, 0, 0, Link::dangling},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.folderOthers || c.fileOthers || c.link == Link::others) && !root)
            continue;  // only root can give a file away
        TempFolder temp;
        // Through a link, the planted folder is the link's target.
        const auto folder = c.link == Link::none ? temp / "Tirelo" : temp / "synced";
        const auto file = temp / "Tirelo" / "tirelo.sqlite";
        if (c.link != Link::none) {
            // symlink does not ask whether its target exists, so the same call serves the dangling
            // case and the ones whose folder is made further down.
            ASSERT_EQ(::symlink(folder.c_str(), (temp / "Tirelo").c_str()), 0);
            if (c.link == Link::others) {
                // lchown changes the owner of the link itself; chown would follow it.
                ASSERT_EQ(::lchown((temp / "Tirelo").c_str(), other, other), 0);
            }
        }
        if (c.link == Link::dangling) {
            EXPECT_THROW_EQ(ModelContainer::open(file), StoreError(Code::brokenLink, ""));
            // `folder` is the link's target here. Making it would turn the broken link into a
            // working one and hide the fault from the user.
            EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing made at the link's end";
            EXPECT_TRUE(std::filesystem::is_symlink(temp / "Tirelo"));
            continue;
        }
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        std::filesystem::path planted;
        if (c.suffix) {
            planted = (folder / "tirelo.sqlite").string() + c.suffix;
            // Planted empty, so that any byte found in it after a refusal was written by the
            // opening.
            writeFile(planted, {});
            ASSERT_EQ(::chmod(planted.c_str(), c.fileMode), 0);
            if (c.fileOthers) {
                ASSERT_EQ(::chown(planted.c_str(), other, other), 0);
            }
        }
        // The umask can take bits away from mkdir's mode but not from chmod's, so 0777 really is
        // 0777.
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        if (c.folderOthers) {
            ASSERT_EQ(::chown(folder.c_str(), other, other), 0);
        }
        // Declared after `temp`, so it is destroyed first and the database closes before its
        // folder goes.
        std::optional<ModelContainer> opened;  // open while looked at: SQLite removes its log at close
        try {
            opened.emplace(ModelContainer::open(file));
            EXPECT_FALSE(c.refused) << "opened";
        } catch (const StoreError& error) {
            // Ends the test when no refusal was expected, because the next line reads the
            // optional's value.
            ASSERT_TRUE(c.refused) << error;
            EXPECT_EQ(error.code(), *c.refused) << error;
            // The vault may exist after a refusal only if it was the planted file. With a planted
            // -shm, for instance, finding tirelo.sqlite means that the opening made it.
            EXPECT_FALSE(std::filesystem::exists(file) && planted != folder / "tirelo.sqlite")
                << "nothing created";
        }
        if (c.link != Link::none) {
            EXPECT_TRUE(std::filesystem::is_symlink(temp / "Tirelo")) << "the link stays";
            // An opened vault must lie in the link's target, a refused one must not. This holds as
            // long as no refused link case plants a vault of its own.
            EXPECT_EQ(opened.has_value(), std::filesystem::exists(folder / "tirelo.sqlite"));
        }
        EXPECT_EQ(modeOf(folder), c.folderAfter);
        if (c.suffix) {
            EXPECT_EQ(modeOf(planted), c.fileAfter);
            if (c.refused) {
                EXPECT_TRUE(fileBytes(planted).empty()) << "nothing written into it";
            }
        }
    }
}

// Everything under `folder`, links not followed.
std::vector<std::filesystem::path> tree(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// Links anywhere on the way to the vault's folder, as a dotfiles folder or a synced one puts them:
// each is followed when it is the user's own, and the folder at the end takes the folder's checks;
// another user's link, wherever it stands, is refused. As root, another user's link is played by
// lchown.
TEST(ModelContainer, FollowsEveryLinkOnTheWayWhenItIsTheUsersOwn) {
    // Must differ from the user running the test, or the link given away would still be the user's
    // own.
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    struct Link {
        const char* at;  // in the temporary folder
        const char* to;  // as the link holds it: from the temporary folder when it starts with '/'
        bool others = false;
    };
    struct Case {
        const char* name;
        // Parents come before their children, since mkdir makes one level at a time.
        std::vector<const char*> folders;  // made first, 0700
        std::vector<Link> links;
        const char* file;   // the vault asked for
        const char* lands;  // where it is made, or nullptr when refused
        std::optional<StoreError::Code> refused;
    };
    using Code = StoreError::Code;
    // Relative targets count from the link's own folder. In the longest case home/.local leads by
    // ../dotfiles/local to dotfiles/local, where share/Tirelo is again a link, to synced, so the
    // vault lands in synced. Loops are reported like links to nothing, since neither ends at a
    // folder.
    const std::vector<Case> cases{
        {"a chain of the user's links",
         {"real"},
         {{"Tirelo", "/middle"}, {"middle", "real"}},
         "Tirelo/tirelo.sqlite",
         "real/tirelo.sqlite",
         {}},
        {"another user's link in the middle of a chain",
         {"real"},
         {{"Tirelo", "/middle"}, {"middle", "/real", true}},
         "Tirelo/tirelo.sqlite",
         nullptr,
         Code::unsafeFolder},
        {"the data home the user's link",
         {"dotfiles", "dotfiles/share"},
         {{"data", "dotfiles/share"}},
         "data/Tirelo/tirelo.sqlite",
         "dotfiles/share/Tirelo/tirelo.sqlite",
         {}},
        {"~/.local the user's link, and the data folder one too",
         {"home", "dotfiles", "dotfiles/local", "dotfiles/local/share", "synced"},
         {{"home/.local", "../dotfiles/local"}, {"dotfiles/local/share/Tirelo", "/synced"}},
         "home/.local/share/Tirelo/tirelo.sqlite",
         "synced/tirelo.sqlite",
         {}},
        {"~/.local another user's link",
         {"home", "dotfiles", "dotfiles/share"},
         {{"home/.local", "/dotfiles", true}},
         "home/.local/share/Tirelo/tirelo.sqlite",
         nullptr,
         Code::unsafeFolder},
        {"a link higher up to nothing",
         {"home"},
         {{"home/.local", "/nowhere"}},
         "home/.local/share/Tirelo/tirelo.sqlite",
         nullptr,
         Code::brokenLink},
        {"a loop of links",
         {},
         {{"Tirelo", "/loop"}, {"loop", "Tirelo"}},
         "Tirelo/tirelo.sqlite",
         nullptr,
         Code::brokenLink},
        {"a loop of links higher up",
         {},
         {{"data", "/loop"}, {"loop", "data"}},
         "data/Tirelo/tirelo.sqlite",
         nullptr,
         Code::brokenLink},
    };
    std::vector<std::string> skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        for (const char* folder : c.folders) ASSERT_EQ(::mkdir((temp / folder).c_str(), 0700), 0) << folder;
        bool planted = true;
        for (const Link& link : c.links) {
            // The leading slash is skipped before joining, because appending an absolute path with
            // operator/ would replace the temporary folder instead of extending it.
            const std::string to = link.to[0] == '/' ? (temp.path() / (link.to + 1)).string() : link.to;
            ASSERT_EQ(::symlink(to.c_str(), (temp / link.at).c_str()), 0) << link.at;
            if (link.others && ::lchown((temp / link.at).c_str(), other, other) != 0) planted = false;
        }
        if (!planted) {
            skipped.push_back(c.name);  // only root can give a link away
            continue;
        }
        const auto file = temp / c.file;
        // Taken once the links are planted, so that a difference later can come only from the
        // calls under test.
        const std::vector<std::filesystem::path> before = tree(temp.path());
        std::optional<ModelContainer> opened;
        try {
            opened.emplace(ModelContainer::open(file));
            EXPECT_FALSE(c.refused) << "opened";
        } catch (const StoreError& error) {
            if (!c.refused) {
                ADD_FAILURE() << error;
                continue;
            }
            EXPECT_EQ(error.code(), *c.refused) << error;
        }
        if (c.lands) {
            EXPECT_TRUE(std::filesystem::is_regular_file(temp / c.lands));
            EXPECT_EQ(modeOf((temp / c.lands).parent_path()), 0700u);
            // The path worked out on its own must agree with the place where open put the file.
            EXPECT_EQ(ModelContainer::throughFolderLink(file), temp / c.lands);
        } else {
            // Resolving the path alone gives the same refusal as opening. The tree is compared
            // after both calls, so it covers both.
            EXPECT_THROW_EQ(ModelContainer::throughFolderLink(file), StoreError(*c.refused, ""));
            EXPECT_EQ(tree(temp.path()), before) << "nothing made at any link's end";
        }
        for (const Link& link : c.links) EXPECT_TRUE(std::filesystem::is_symlink(temp / link.at)) << link.at;
    }
    // Reported after the loop, so the cases that need no root have been checked by then; a failure
    // among them still counts as a failure.
    if (!skipped.empty())
        GTEST_SKIP() << "another user's link needs root: " << skipped.size() << " cases left out";
}

TEST(ModelContainer, SaysInFrenchWhyAFolderOrFileOfOthersIsRefused) {
    // The detail is left empty, which shows that the sentence for the user comes from the code
    // alone.
    EXPECT_STREQ(
        StoreError(StoreError::Code::unsafeFolder, "").what(),
        "Le dossier du tirelo appartient à un autre utilisateur ou d'autres peuvent y écrire ; il a été "
        "laissé tel quel.");
    EXPECT_STREQ(
        StoreError(StoreError::Code::unsafeFile, "").what(),
        "Le fichier du tirelo appartient à un autre utilisateur ou d'autres peuvent le modifier ; il a "
        "été laissé tel quel.");
    EXPECT_STREQ(StoreError(StoreError::Code::brokenLink, "").what(),
                 "Le dossier du tirelo est un lien vers un dossier introuvable ; il a été laissé tel quel.");
}

}  // namespace
}  // namespace tirelo::test
