#include <sqlite3.h>

#include <QLabel>
#include <QMessageBox>

#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/store/Sqlite.h"
#include "tests/app/journeys/JourneyFixture.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;
namespace fs = std::filesystem;

class BackupJourney : public JourneyFixture {
protected:
    // `file` restored through the backup pane and its confirmation, until the vault is locked.
    void restoreThroughThePane(QWidget* backups, const fs::path& file) {
        chooser->answer = QString::fromStdString(file.string());
        clickOn(backups, "restaurer");
        QMessageBox* confirmation = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            return (confirmation = visible<QMessageBox>(app->settingsWindow(), "confirmationDeRestauration"));
        }));
        clickOn(confirmation, "remplacerLeTirelo");
        ASSERT_TRUE(waitForWork(session(), [&] { return session().stage() == Stage::locked; }))
            << session().errorMessage().value_or("");
    }

    // The reset through its pane, until the first-run stage; the settings window closed then.
    void resetThroughThePane(const QString& password) {
        QWidget* reset = openSettingsOn(QStringLiteral("Remise à zéro"));
        ASSERT_TRUE(reset);
        typeInto(reset, "motDePasse", password);
        typeInto(reset, "phrase",
                 QString::fromUtf8(messages::resetPhrase.data(),
                                   static_cast<qsizetype>(messages::resetPhrase.size())));
        clickOn(reset, "remettreAZero");
        ASSERT_TRUE(waitForWork(session(), [&] { return session().stage() == Stage::firstRun; }))
            << session().errorMessage().value_or("");
        app->settingsWindow()->close();
        ASSERT_TRUE(waitForPage("firstRunView"));
    }
};

// A backup exported from the settings brings the vault back as it was, after a safety copy of
// what it replaced; the reset empties the vault, again after a safety copy, and the first-run
// page follows.
TEST_F(BackupJourney, ExportChangeRestoreThenReset) {
    start();
    const QString password = QStringLiteral("Mot de passe du tirelo");
    createVault(password, false);
    saveThroughEditor("Banque", "moi@exemple.fr", "Avant-1", "Maison");
    saveThroughEditor("Courriel", "moi@exemple.fr", "Avant-2");
    ASSERT_EQ(listedCards(), (std::map<std::string, std::string>{{"Banque", "Maison"}, {"Courriel", ""}}));

    QWidget* backups = openSettingsOn(QStringLiteral("Sauvegarde"));
    ASSERT_TRUE(backups);
    const fs::path backup = folder / "exports" / "ma sauvegarde";
    fs::create_directories(backup.parent_path());
    chooser->answer = QString::fromStdString(backup.string());
    clickOn(backups, "exporter");
    // A name typed without the suffix gets it.
    const fs::path written = backup.string() + ".tirelo";
    ASSERT_TRUE(waitForWork(session(), [&] { return !session().travail(); }));
    ASSERT_TRUE(fs::exists(written));
    ASSERT_TRUE(visible<QLabel>(backups, "message"));
    EXPECT_EQ(visible<QLabel>(backups, "message")->text(), QStringLiteral("Sauvegarde écrite."));
    app->settingsWindow()->close();

    saveThroughEditor("Banque", "moi@exemple.fr", "Apres-1", "Maison");
    saveThroughEditor("Travail", "moi@travail.fr", "Apres-3", "Bureau");
    ASSERT_EQ(listedCards().size(), 3u);
    ASSERT_TRUE(safetyCopies().empty());

    backups = openSettingsOn(QStringLiteral("Sauvegarde"));
    ASSERT_TRUE(backups);
    ASSERT_NO_FATAL_FAILURE(restoreThroughThePane(backups, written));
    ASSERT_EQ(safetyCopies().size(), 1u);
    auto* copyLine = visible<QLabel>(backups, "copieDeSecours");
    ASSERT_TRUE(copyLine);
    EXPECT_TRUE(copyLine->text().contains(QString::fromStdString(safetyCopies().front().filename().string())))
        << copyLine->text().toStdString();
    app->settingsWindow()->close();

    unlockWith(password);
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }))
        << session().errorMessage().value_or("");
    ASSERT_TRUE(waitForPage("entriesWindow"));
    showAllFamilies();
    EXPECT_EQ(listedCards(), (std::map<std::string, std::string>{{"Banque", "Maison"}, {"Courriel", ""}}));
    EXPECT_EQ(passwordOf("Banque"), "Avant-1");
    EXPECT_EQ(passwordOf("Courriel"), "Avant-2");

    ASSERT_NO_FATAL_FAILURE(resetThroughThePane(password));
    EXPECT_EQ(safetyCopies().size(), 2u);

    // Nothing of the old vault comes back with a restart.
    quit();
    start();
    EXPECT_TRUE(waitForPage("firstRunView")) << pageName().toStdString();
}

// A vault whose recovery envelope another program damaged still opens with its password: a
// restore over it and a reset of it go through the panes, and the page after each says that their
// safety copy opens without the recovery code.
TEST_F(BackupJourney, ARestoreAndAResetOverADamagedRecoveryEnvelopeSayWhatTheirCopyLacks) {
    start();
    const QString password = QStringLiteral("Mot de passe du tirelo");
    ASSERT_TRUE(createVault(password, true));
    saveThroughEditor("Banque", "moi@exemple.fr", "Avant-1");
    QWidget* backups = openSettingsOn(QStringLiteral("Sauvegarde"));
    ASSERT_TRUE(backups);
    const fs::path backup = folder / "sauvegarde.tirelo";
    chooser->answer = QString::fromStdString(backup.string());
    clickOn(backups, "exporter");
    ASSERT_TRUE(waitForWork(session(), [&] { return !session().travail(); }));
    ASSERT_TRUE(fs::exists(backup));
    app->settingsWindow()->close();
    const auto damageAndUnlock = [&] {
        quit();
        sqlite::Connection(storeFile().string(), SQLITE_OPEN_READWRITE)
            .exec(
                "UPDATE HeaderRecord SET json = CAST(json_set(CAST(json AS TEXT), '$.recoveryEnvelope.salt', "
                "'AAAA') AS BLOB)");
        start();
        unlockWith(password);
        ASSERT_TRUE(waitForPage("entriesWindow")) << session().errorMessage().value_or("");
    };
    const QString lacks = QString::fromStdString(*messages::copyLeftOut({.recoveryEnvelope = true}));

    ASSERT_NO_FATAL_FAILURE(damageAndUnlock());
    backups = openSettingsOn(QStringLiteral("Sauvegarde"));
    ASSERT_TRUE(backups);
    ASSERT_NO_FATAL_FAILURE(restoreThroughThePane(backups, backup));
    ASSERT_TRUE(visible<QLabel>(backups, "copieDeSecours"));
    app->settingsWindow()->close();
    ASSERT_TRUE(waitForPage("unlockView"));
    ASSERT_TRUE(visible<QLabel>(page(), "errorMessage"));
    EXPECT_EQ(visible<QLabel>(page(), "errorMessage")->text(), lacks);

    ASSERT_NO_FATAL_FAILURE(damageAndUnlock());
    ASSERT_NO_FATAL_FAILURE(resetThroughThePane(password));
    ASSERT_TRUE(visible<QLabel>(page(), "errorMessage"));
    EXPECT_EQ(visible<QLabel>(page(), "errorMessage")->text(), lacks);
    EXPECT_EQ(safetyCopies().size(), 2u);
}

}  // namespace
}  // namespace tirelo::test
