#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/session/VaultSessionReset.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/backup/BackupError.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "tests/support/PlantedLinks.h"
#include "tests/support/session/FakeCloudGate.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;
namespace fs = std::filesystem;

// The waits deliver their answers through the event loop.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_app_session";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

template <class Predicate>
bool spinUntil(Predicate done) {
    QDeadlineTimer deadline(test::longWorkWaitMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class RestoreTest : public SessionFixture {
protected:
    RestoreTest() { ensureApplication(); }

    // A backup file of another vault, under "autre", holding one secret.
    fs::path backupFile() {
        auto other = std::make_shared<InMemoryVaultStore>();
        Vault vault = Vault::create(other, "autre", kdf);
        vault.createEntry({{EntryField::subject, "Sauvegardée"}}, std::nullopt, clock.now());
        const fs::path file = folder / "sauvegarde.tirelo";
        Backup::exportTo(*other, file);
        return file;
    }

    // Runs the restore to its end; its answer, or nothing when it never answered.
    std::optional<bool> restoreFrom(VaultSession& s, const fs::path& file) {
        std::optional<bool> answer;
        auto task = restore::restaurerUneSauvegarde(s, file, [&](bool restored) { answer = restored; });
        waitForWork(s, [&] { return answer.has_value(); });
        return answer;
    }

    // The subjects the store holds, opened with `with`.
    std::vector<std::string> subjects(std::string_view with) {
        Vault vault(spy, kdf);
        vault.unlock(with);
        std::vector<std::string> found;
        for (const Entry& entry : vault.entries()) found.push_back(entry.fields.at(EntryField::subject));
        return found;
    }
    VaultSession& s() { return session(); }

    // Runs the checks to their end: the verdict, or nothing after a refusal.
    std::optional<restore::VerifiedBackup> verify(VaultSession& on, const fs::path& file) {
        bool answered = false;
        std::optional<restore::VerifiedBackup> verdict;
        restore::verifierUneSauvegarde(on, file, [&](std::optional<restore::VerifiedBackup> v) {
            verdict = v;
            answered = true;
        });
        EXPECT_TRUE(spinUntil([&] { return answered; }));
        return verdict;
    }

    VaultSession& openWithOneSecret() {
        VaultSession& opened = unlockedSession();
        opened.vault()->createEntry({{EntryField::subject, "Actuelle"}}, std::nullopt, clock.now());
        opened.refresh();
        keyCache->kept = opened.vault()->dataKey();
        return opened;
    }
};

TEST_F(RestoreTest, ALockedVaultIsRefusedAndTheFileNotEvenRead) {
    createVault();
    VaultSession& locked = makeSession();
    ASSERT_EQ(locked.stage(), Stage::locked);
    EXPECT_EQ(restoreFrom(locked, folder / "absent.tirelo"), false);
    EXPECT_EQ(locked.errorMessage(), "Déverrouillez le tirelo avant de restaurer une sauvegarde.");
    EXPECT_EQ(verify(locked, backupFile()), std::nullopt);
    EXPECT_EQ(locked.errorMessage(), "Déverrouillez le tirelo avant de restaurer une sauvegarde.");
}

// The checks made before the confirmation: a file that fails them is refused with nothing
// changed, the vault still open and its kept key still there.
TEST_F(RestoreTest, TheChecksBeforeTheConfirmationChangeNothing) {
    VaultSession& opened = openWithOneSecret();
    const std::string notABackup =
        "Ce fichier n'est pas une sauvegarde de tirelo, ou il est abîmé : rien n'a été modifié.";
    const std::string unreadable = "Ce fichier de sauvegarde n'a pas pu être lu.";
    const auto file = [&](const std::string& name, const std::string& contents) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    };
    // Sparse, one byte over the largest archive: refused on its size, never read.
    const fs::path huge = file("enorme.tirelo", "{");
    fs::resize_file(huge, BackupArchive::sizeLimit() + 1);
    struct Case {
        const char* name;
        fs::path file;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"a backup", backupFile(), std::nullopt},
        {"another document", file("autre.tirelo", R"({"format": "autre chose"})"), notABackup},
        {"truncated", file("coupee.tirelo", R"({"format":"tirelo-backup","version":7,"header":{)"),
         notABackup},
        {"over the largest archive", huge, notABackup},
        {"of a later version", file("future.tirelo", R"({"format":"tirelo-backup","version":8})"),
         messages::message(TireloError::unsupportedVaultVersion(8)) + " Rien n'a été modifié."},
        {"missing", folder / "absent.tirelo", unreadable},
        {"a folder", folder, unreadable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verify(opened, c.file).has_value(), !c.refusal) << c.name;
        EXPECT_EQ(opened.errorMessage(), c.refusal) << c.name;
        EXPECT_EQ(opened.stage(), Stage::unlocked) << c.name;
        EXPECT_TRUE(keyCache->kept) << c.name;
    }
    EXPECT_EQ(subjects(password), std::vector<std::string>{"Actuelle"});
    EXPECT_FALSE(fs::exists(folder / "Tirelo"));

    // The restore itself refuses the oversized file on its size too, with the vault still open.
    EXPECT_EQ(restoreFrom(opened, huge), false);
    EXPECT_EQ(opened.errorMessage(), notABackup);
    EXPECT_EQ(opened.stage(), Stage::unlocked);
    EXPECT_TRUE(keyCache->kept);
}

// A backup made before the recovery code was replaced brings the replaced code back, and the
// checks say so beforehand.
TEST_F(RestoreTest, ABackupMadeBeforeTheCodeWasReplacedBringsTheOldCodeBack) {
    VaultSession& opened = unlockedSession();
    // The fixed clock's moment (2023-10-26 08:00 UTC), in Paris.
    const std::string dateText = "26 octobre 2023 à 10:00";
    ASSERT_TRUE(now::creerLeCodeDeSecours(opened, password, false));
    const std::string oldCode = *opened.codeDeSecoursAffiche();
    const fs::path file = folder / "avant.tirelo";
    Backup::exportTo(*opened.store(), file);
    const auto same = verify(opened, file);
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->ramenerUnAutreCode);

    ASSERT_TRUE(now::creerLeCodeDeSecours(opened, password, false));
    const std::string newCode = *opened.codeDeSecoursAffiche();
    const auto older = verify(opened, file);
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->ramenerUnAutreCode);
    // Without a code now, nothing is replaced by the backup's.
    ASSERT_TRUE(now::supprimerLeCodeDeSecours(opened, password));
    EXPECT_FALSE(verify(opened, file)->ramenerUnAutreCode);

    EXPECT_EQ(restoreFrom(opened, file), true);
    EXPECT_EQ(opened.noteDuCodeRestaure(), std::nullopt);
    EXPECT_FALSE(now::unlockWithRecoveryCode(opened, newCode, "nouveau", "nouveau"));
    EXPECT_EQ(opened.noteDuCodeRestaure(), std::nullopt);
    EXPECT_TRUE(now::unlockWithRecoveryCode(opened, oldCode, "nouveau", "nouveau"));
    // The first unlock says which code came back, with its date from the restored header.
    EXPECT_EQ(opened.noteDuCodeRestaure(),
              "Le code de secours revenu avec la sauvegarde restaurée a été créé le " + dateText +
                  " : c'est la feuille de ce jour-là qui ouvre le tirelo.");
    access::lock(opened, true);
    EXPECT_EQ(opened.noteDuCodeRestaure(), std::nullopt);
    now::unlock(opened, "nouveau");
    ASSERT_EQ(opened.stage(), Stage::unlocked);
    EXPECT_EQ(opened.noteDuCodeRestaure(), std::nullopt);
}

// A code made before its date was kept comes back without one; a restored vault without a code
// says nothing.
TEST_F(RestoreTest, TheNoteAfterARestoreWithoutACodeDateOrWithoutACode) {
    VaultSession& opened = unlockedSession();
    for (const bool withCode : {true, false}) {
        auto other = std::make_shared<InMemoryVaultStore>();
        Vault vault = Vault::create(other, "autre", kdf);
        if (withCode) vault.enableRecoveryCode("autre");
        const fs::path file = folder / "autre.tirelo";
        Backup::exportTo(*other, file);
        ASSERT_EQ(restoreFrom(opened, file), true);
        now::unlock(opened, "autre");
        ASSERT_EQ(opened.stage(), Stage::unlocked);
        EXPECT_EQ(opened.noteDuCodeRestaure(),
                  withCode ? std::optional<std::string>(
                                 "Le code de secours est revenu avec la sauvegarde restaurée, sans sa date : "
                                 "c'est la feuille imprimée à l'époque qui ouvre le tirelo.")
                           : std::nullopt)
            << withCode;
    }
}

TEST_F(RestoreTest, OverAnOpenVault) {
    VaultSession& opened = openWithOneSecret();
    const fs::path file = backupFile();
    EXPECT_EQ(restoreFrom(opened, file), true);
    EXPECT_EQ(opened.stage(), Stage::locked);
    EXPECT_FALSE(opened.vault());
    EXPECT_EQ(opened.errorMessage(), std::nullopt);
    EXPECT_FALSE(keyCache->kept);
    EXPECT_EQ(opened.storeGeneration(), 1);
    ASSERT_TRUE(opened.lastSafetyCopyPath());
    EXPECT_EQ(fs::path(*opened.lastSafetyCopyPath()).parent_path(), folder / "Tirelo");
    EXPECT_EQ(subjects("autre"), std::vector<std::string>{"Sauvegardée"});
    // It opens with the backup's password.
    now::unlock(opened, "autre");
    EXPECT_EQ(opened.stage(), Stage::unlocked);
}

// The copy of the vault replaced goes only to the rescue folder taken when the session was made:
// behind another user's link at any level of its path, planted before the start or swapped in
// since, or once a folder of the user's own has taken the place of the one taken, the restore is
// refused with the sentence of a copy not written, the vault keeps what it held and nothing is
// made anywhere.
TEST_F(RestoreTest, IsRefusedBehindAPlantedLinkOrASwappedDataFolderAndMakesNothing) {
    const fs::path file = backupFile();
    VaultSession* opened = nullptr;
    const std::size_t leftOut = forEachPlantedLink(
        folder / "layout",
        [&](RescueLayout& layout) {
            rescue = layout.rescue();
            spy = std::make_shared<SpyStore>();
            opened = &openWithOneSecret();
        },
        [&](RescueLayout& layout) {
            const auto before = layout.tree();
            const auto header = spy->inner().loadHeader();
            const auto lines = spy->inner().loadLines();
            EXPECT_EQ(restoreFrom(*opened, file), false);
            EXPECT_EQ(opened->errorMessage(), messages::message(BackupError::safetyCopyNotWritten));
            EXPECT_EQ(opened->lastSafetyCopyPath(), std::nullopt);
            EXPECT_EQ(spy->inner().loadHeader(), header);
            EXPECT_EQ(spy->inner().loadLines(), lines);
            EXPECT_EQ(layout.tree(), before) << "nothing made";
        });
    if (leftOut) GTEST_SKIP() << "another user's link needs root: " << leftOut << " cases left out";
}

TEST_F(RestoreTest, FromTheFirstRunNoSafetyCopyIsMade) {
    VaultSession& fresh = makeSession();
    ASSERT_EQ(fresh.stage(), Stage::firstRun);
    fresh.setLastSafetyCopyPath(std::string("/une/ancienne/copie.tirelo"));
    EXPECT_EQ(restoreFrom(fresh, backupFile()), true);
    EXPECT_EQ(fresh.lastSafetyCopyPath(), std::nullopt);
    EXPECT_EQ(fresh.stage(), Stage::locked);
    EXPECT_FALSE(fs::exists(folder / "Tirelo"));
}

TEST_F(RestoreTest, AFileThatIsNotABackupStillErasesTheKeyAndLocks) {
    VaultSession& opened = openWithOneSecret();
    const fs::path file = folder / "pas-une-sauvegarde.tirelo";
    std::ofstream(file) << "{\"format\": \"autre chose\"}";
    EXPECT_EQ(restoreFrom(opened, file), false);
    // Set after the lock, which clears the message.
    EXPECT_EQ(opened.errorMessage(), "Donnée illisible.");
    EXPECT_EQ(opened.stage(), Stage::locked);
    EXPECT_FALSE(keyCache->kept);
    EXPECT_EQ(subjects(password), std::vector<std::string>{"Actuelle"});
}

TEST_F(RestoreTest, AnUnreadableFileChangesOnlyTheMessage) {
    VaultSession& opened = openWithOneSecret();
    for (const fs::path& file : {folder / "absent.tirelo", folder}) {
        EXPECT_EQ(restoreFrom(opened, file), false);
        EXPECT_EQ(opened.errorMessage(), "Ce fichier de sauvegarde n'a pas pu être lu.");
        EXPECT_EQ(opened.stage(), Stage::unlocked);
        EXPECT_TRUE(keyCache->kept);
    }
}

TEST_F(RestoreTest, AResetDuringTheWaitAbandonsTheRestore) {
    FakeCloudGate* gate = nullptr;
    {
        auto cloud = std::make_shared<FakeCloudGate>();
        gate = cloud.get();
        auto vault = createVault();
        VaultSession& opened = makeSession(cloud);
        opened.setVault(vault);
        opened.setIsUnlocked(true);
        opened.setStage(Stage::unlocked);
    }
    // The restore waits for the cloud while the reset runs its course.
    gate->importUnderWay = false;
    gate->holdWaits = true;
    VaultSession& opened = s();
    std::optional<bool> answer;
    auto task =
        restore::restaurerUneSauvegarde(opened, backupFile(), [&](bool restored) { answer = restored; });
    ASSERT_FALSE(answer) << "the wait answers through the event loop";
    ASSERT_TRUE(now::remettreAZero(opened, password, "NMDAQVGRV YXX JTLMJC XTDXDVN"));
    ASSERT_FALSE(answer);
    gate->release(false);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, false);
    EXPECT_EQ(
        opened.errorMessage(),
        "La restauration a été abandonnée : le contenu du tirelo de cet appareil a été remplacé ou détruit "
        "pendant qu'elle attendait la fin de la synchronisation. Rien n'a été écrit.");
    EXPECT_FALSE(spy->inner().loadHeader());
    EXPECT_EQ(opened.stage(), Stage::firstRun);
    EXPECT_EQ(opened.lastSafetyCopyPath(), std::nullopt);
}

TEST_F(RestoreTest, AStoreNeverDeclaredCompleteIsNotRestoredOver) {
    auto cloud = std::make_shared<FakeCloudGate>();
    cloud->importUnderWay = true;
    VaultSession& fresh = makeSession(cloud);
    fresh.setStage(Stage::firstRun);
    EXPECT_EQ(restoreFrom(fresh, backupFile()), false);
    EXPECT_EQ(cloud->waits.size(), 5u);
    EXPECT_EQ(fresh.errorMessage(), messages::message(BackupError::storeNotDeclaredComplete));
    EXPECT_FALSE(spy->inner().loadHeader());
    EXPECT_EQ(fresh.storeGeneration(), 0);
}

}  // namespace
}  // namespace tirelo::test
