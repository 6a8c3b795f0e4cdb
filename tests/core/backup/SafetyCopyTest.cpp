#include <gtest/gtest.h>

#include "TireloCore/backup/BackupError.h"
#include "TireloCore/backup/SafetyCopy.h"
#include "tests/core/backup/BackupFixture.h"
#include "tests/support/Expect.h"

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

TEST_F(SafetyCopyTest, FailsAsNotWrittenWhenTheFolderCannotBeMade) {
    fs::create_directories(rescue.parent_path());
    std::ofstream(rescue) << "un fichier";
    EXPECT_THROW_EQ(SafetyCopy::write(rescue, SafetyCopy::beforeReset, bytesOf("x")),
                    BackupError::safetyCopyNotWritten);
    EXPECT_THROW_EQ(SafetyCopy::write(rescue / "sous-dossier", SafetyCopy::beforeReset, bytesOf("x")),
                    BackupError::safetyCopyNotWritten);
}

}  // namespace
}  // namespace tirelo::test
