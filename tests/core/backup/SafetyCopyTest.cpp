#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "TireloCore/backup/BackupError.h"
#include "TireloCore/backup/SafetyCopy.h"
#include "tests/core/backup/BackupFixture.h"
#include "tests/support/Expect.h"
#include "tests/support/PlantedLinks.h"

namespace tirelo::test {
namespace {

class SafetyCopyTest : public BackupTest {};

TEST_F(SafetyCopyTest, IsNamedAfterTheLocalTime) {
    // The test main pins Europe/Paris: UTC+1 in January, UTC+2 in July.
    EXPECT_EQ(SafetyCopy::fileName(SafetyCopy::beforeRestore, 1705307405),
              "tirelo-avant-restauration-2024-01-15-093005.tirelo");
    EXPECT_EQ(SafetyCopy::fileName(SafetyCopy::beforeReset, 1719835200),
              "tirelo-avant-remise-a-zero-2024-07-01-140000.tirelo");
    EXPECT_EQ(SafetyCopy::fileName(SafetyCopy::beforeReset, 1719835200, 3),
              "tirelo-avant-remise-a-zero-2024-07-01-140000-3.tirelo");
}

TEST_F(SafetyCopyTest, CopiesMadeInTheSameSecondNeverReplaceEachOther) {
    const std::time_t second = 1705307405;
    std::vector<fs::path> written;
    for (const char* content : {"premier", "deuxieme", "troisieme"}) {
        written.push_back(SafetyCopy::write(rescue, SafetyCopy::beforeRestore, bytesOf(content), second));
    }
    const std::string stem = "tirelo-avant-restauration-2024-01-15-093005";
    EXPECT_EQ(written, (std::vector<fs::path>{rescue / (stem + ".tirelo"), rescue / (stem + "-2.tirelo"),
                                              rescue / (stem + "-3.tirelo")}));
    auto sorted = written;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(filesIn(rescue), sorted);
    EXPECT_EQ(stringOf(readFile(written[0])), "premier");
    EXPECT_EQ(stringOf(readFile(written[2])), "troisieme");
}

TEST_F(SafetyCopyTest, ADocumentThatFailsHalfWayLeavesNoFile) {
    auto failing = [](const auto& sink) {
        sink(bytesOf("{\"attachments\":["));
        throw json::DecodeError("invalid UTF-8");
    };
    EXPECT_THROW(SafetyCopy::write(rescue, SafetyCopy::beforeReset, failing), json::DecodeError);
    EXPECT_TRUE(filesIn(rescue).empty());
}

TEST_F(SafetyCopyTest, TheCheckReadsTheDocumentFromTheDiskAndARefusalLeavesNoFile) {
    const auto produce = [](const auto& sink) {
        sink(bytesOf("le tirelo "));
        sink(bytesOf("entier"));
    };
    std::string seen;
    const fs::path kept = SafetyCopy::write(
        rescue, SafetyCopy::beforeReset, produce, std::nullopt,
        [&](std::span<const std::uint8_t> written) { seen.assign(written.begin(), written.end()); });
    EXPECT_EQ(seen, "le tirelo entier");
    EXPECT_EQ(filesIn(rescue), std::vector<fs::path>{kept});
    fs::remove(kept);
    EXPECT_THROW_EQ(
        SafetyCopy::write(rescue, SafetyCopy::beforeReset, produce, std::nullopt,
                          [](std::span<const std::uint8_t>) { throw BackupError::safetyCopyUnrestorable; }),
        BackupError::safetyCopyUnrestorable);
    EXPECT_TRUE(filesIn(rescue).empty());
}

TEST_F(SafetyCopyTest, FailsAsNotWrittenWhenTheFolderCannotBeMade) {
    fs::create_directories(rescue.parent_path());
    std::ofstream(rescue) << "un fichier";
    EXPECT_THROW_EQ(SafetyCopy::write(rescue, SafetyCopy::beforeReset, bytesOf("x")),
                    BackupError::safetyCopyNotWritten);
    EXPECT_THROW_EQ(SafetyCopy::write(rescue / "sous-dossier", SafetyCopy::beforeReset, bytesOf("x")),
                    BackupError::safetyCopyNotWritten);
}

TEST_F(SafetyCopyTest, RemovesWhatAKilledCopyLeftBeforeWritingTheNext) {
    fs::create_directories(rescue);
    std::ofstream(rescue / ".tirelo-Ab3dE6") << "la moitié d'une copie";
    std::ofstream(rescue / ".tirelo-notes") << "à garder";
    const fs::path written = SafetyCopy::write(rescue, SafetyCopy::beforeReset, bytesOf("copie"), 1705307405);
    EXPECT_EQ(filesIn(rescue), (std::vector<fs::path>{rescue / ".tirelo-notes", written}));
}

// The rescue folder takes the vault's folder checks, on the path as it was when the folder was
// taken and as it is at the copy: another user's link at any level, planted before or swapped in
// after (the data folder moved away under a running program), or a folder of the user's own put
// in place of the one taken, refuses the copy, and nothing is made anywhere: neither the copy nor
// a folder, beside the link or at its end.
TEST_F(SafetyCopyTest, IsRefusedBehindAPlantedLinkOrASwappedFolderAndMakesNothing) {
    std::optional<HeldFolder> held;
    const std::size_t leftOut = forEachPlantedLink(
        root / "layout", [&](RescueLayout& layout) { held.emplace(layout.rescue()); },
        [&](RescueLayout& layout) {
            const auto before = layout.tree();
            EXPECT_THROW_EQ(SafetyCopy::write(*held, SafetyCopy::beforeReset, bytesOf("le tirelo entier")),
                            BackupError::safetyCopyNotWritten);
            EXPECT_EQ(layout.tree(), before) << "nothing made";
        });
    if (leftOut) GTEST_SKIP() << "another user's link needs root: " << leftOut << " cases left out";
}

// The check comes before the document is written, which takes a while for a whole vault: a folder
// swapped meanwhile (for another user's link, or for a folder of the user's own) leaves the copy
// in the folder held, where the path given no longer leads. No path would name the copy there:
// it is refused, and nothing of it is left anywhere.
TEST_F(SafetyCopyTest, IsRefusedWhenTheFolderIsSwappedWhileTheCopyIsWritten) {
    std::size_t leftOut = 0;
    for (const PlantedLink& link : plantedLinks()) {
        if (!link.afterTaking) continue;
        SCOPED_TRACE(link.name);
        fs::remove_all(root / "layout");
        fs::create_directories(root / "layout");
        RescueLayout layout(root / "layout");
        const HeldFolder held(layout.rescue());
        bool planted = false;
        const auto swappedMeanwhile = [&](const auto& sink) {
            sink(bytesOf("le tirelo "));
            planted = layout.plant(link);
            sink(bytesOf("entier"));
        };
        std::optional<fs::path> reported;
        try {
            reported = SafetyCopy::write(held, SafetyCopy::beforeReset, swappedMeanwhile);
        } catch (const BackupError& error) {
            EXPECT_EQ(error, BackupError::safetyCopyNotWritten);
        }
        if (!planted) {
            ++leftOut;
            continue;
        }
        EXPECT_FALSE(reported) << "reported " << reported->string() << ", which leads "
                               << (fs::exists(*reported) ? "to a file" : "nowhere");
        for (const fs::path& entry : layout.tree())
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(entry))) << entry << " left";
    }
    if (leftOut) GTEST_SKIP() << "another user's link needs root: " << leftOut << " cases left out";
}

// The user's own links are followed, as they are to the vault's folder, and missing folders are
// made at their end (a closing separator names none); the copy is named under the path given.
TEST_F(SafetyCopyTest, FollowsTheUsersOwnLinksAsTheVaultsFolderDoes) {
    fs::create_directories(root / "dotfiles/share");
    fs::create_directory_symlink(root / "dotfiles/share", root / "data");
    const HeldFolder held(root / "data/Tirelo/secours/");
    const fs::path copy = SafetyCopy::write(held, SafetyCopy::beforeReset, bytesOf("copie"), 1705307405);
    EXPECT_EQ(copy, root / "data/Tirelo/secours/tirelo-avant-remise-a-zero-2024-01-15-093005.tirelo");
    EXPECT_EQ(stringOf(readFile(root / "dotfiles/share/Tirelo/secours" / copy.filename())), "copie");
}

TEST(SafetyCopyFolder, IsTireloInTheDataHomeWhenThatIsAbsolute) {
    const struct {
        const char* dataHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/srv/donnees", "/home/lea", "/srv/donnees/Tirelo"},
        {nullptr, "/home/lea", "/home/lea/.local/share/Tirelo"},
        {"", "/home/lea", "/home/lea/.local/share/Tirelo"},
        {"donnees", "/home/lea", "/home/lea/.local/share/Tirelo"},
        {"./donnees", "/home/lea", "/home/lea/.local/share/Tirelo"},
        {"~/donnees", "/home/lea", "/home/lea/.local/share/Tirelo"},
        {nullptr, "lea", "/tmp/Tirelo"},
        {nullptr, nullptr, "/tmp/Tirelo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafetyCopy::dataFolder(c.dataHome, c.home), fs::path(c.expected))
            << (c.dataHome ? c.dataHome : "(unset)") << " " << (c.home ? c.home : "(unset)");

    // From the environment, as the program reads it.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string data = savedData ? savedData : "";
    ::setenv("HOME", "/home/lea", 1);
    ::setenv("XDG_DATA_HOME", "relatif", 1);
    EXPECT_EQ(SafetyCopy::dataFolder(), fs::path("/home/lea/.local/share/Tirelo"));
    ::setenv("HOME", savedHome.c_str(), 1);
    if (savedData)
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace tirelo::test
