/*
 * Checks how preferences are typed when they come back from an INI file, where everything is text.
 * One test writes the file by hand and reads it through a new preferences object; the other writes
 * through the fixture's object and reopens the file to see what was really kept.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

class PreferencesTest : public SessionFixture {
protected:
    // A file as another run of the program (or the user) left it.
    std::shared_ptr<SettingsPreferences> fileHolding(const std::string& line) {
        // The stream is a temporary, closed at the end of this statement, so the line is on disk
        // before the file is reopened. Truncating drops the previous case's line.
        std::ofstream((folder / "preferences.ini").string(), std::ios::trunc) << "[General]\n"
                                                                              << line << "\n";
        return reopenedPreferences();
    }
};

TEST_F(PreferencesTest, ValuesReadBackAsTextKeepTheirKind) {
    struct Case {
        std::string line;
        std::optional<bool> boolean;
        std::optional<double> number;
    };
    // No text reads as both kinds: "0" is the number 0 and not false, while "inf" is refused as a
    // number.
    const std::vector<Case> cases = {
        {"k=true", true, std::nullopt},
        {"k=false", false, std::nullopt},
        {"k=300", std::nullopt, 300},
        {"k=0", std::nullopt, 0},
        {"k=-5", std::nullopt, -5},
        {"k=2.5", std::nullopt, 2.5},
        {"k=trois cents", std::nullopt, std::nullopt},
        {"k=", std::nullopt, std::nullopt},
        {"k=inf", std::nullopt, std::nullopt},
        {"autre=1", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto read = fileHolding(c.line);
        EXPECT_EQ(read->boolean("k"), c.boolean) << c.line;
        EXPECT_EQ(read->number("k"), c.number) << c.line;
    }
}

TEST_F(PreferencesTest, WrittenValuesSurviveAnotherRun) {
    preferences->setBoolean("biometrie", false);
    preferences->setNumber("tirelo.autoLock.delaiSecondes", 600);
    preferences->setText("generateur.genre", "passphrase");
    const auto later = reopenedPreferences();
    EXPECT_EQ(later->boolean("biometrie"), false);
    EXPECT_EQ(later->number("tirelo.autoLock.delaiSecondes"), 600);
    EXPECT_EQ(later->text("generateur.genre"), "passphrase");
    // Text that is no number reads as absent, not as zero.
    EXPECT_EQ(later->number("generateur.genre"), std::nullopt);
    later->remove("biometrie");
    EXPECT_EQ(reopenedPreferences()->boolean("biometrie"), std::nullopt);
}

}  // namespace
}  // namespace tirelo::test
