/*
 * Exercises the reset of a session's vault, from the warning given beforehand to the state left
 * afterwards. Most tests open a session through the fixture, call the reset with a password and a
 * typed phrase, then read back the session, the spy store, the key cache and the folder on disk.
 * Failures come from a store call set to fail, a blocked or swapped rescue folder, or a key cache
 * that keeps its key. The outcomes kept apart are a refusal, which destroys nothing, an
 * interruption, which locks what is left, and a completed reset, which returns to the first run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Tirelo/session/VaultSessionReset.h"
#include "TireloCore/backup/BackupError.h"
#include "TireloCore/backup/ResetError.h"
#include "tests/support/PlantedLinks.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;
using Kind = InventaireDeLaRemise::Kind;
namespace fs = std::filesystem;

// The rows below that change case or inner spacing spell the phrase out by hand, so they must be
// edited along with it.
constexpr std::string_view phrase = "NMDAQVGRV YXX JTLMJC XTDXDVN";

// One typed text and its verdict. The name becomes the suffix of the generated test, so it has to
// be unique and made of letters and digits.
struct PhraseRow {
    const char* name;
    std::string typed;
    bool accepted;
};

class PhraseTest : public ::testing::TestWithParam<PhraseRow> {};

TEST_P(PhraseTest, TrimmedAtBothEndsOnly) {
    // Blanks at the ends are dropped, a no-break space included, but inner ones count as typed:
    // three leading spaces pass, while a doubled space or a tab between the first two words fails.
    // Text that trims down to nothing is refused.
    EXPECT_EQ(reset::phraseConvient(GetParam().typed), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PhraseTest,
    ::testing::Values(PhraseRow{"exact", std::string(phrase), true},
                      PhraseRow{"leadingSpaces", "   " + std::string(phrase), true},
                      PhraseRow{"trailingLineFeed", std::string(phrase) + "\n", true},
                      PhraseRow{"tabsAndNoBreakSpace", "\t\u00a0" + std::string(phrase) + "\r\n\t", true},
                      PhraseRow{"lowerCase", "nmdaqvgrv yxx jtlmjc xtdxdvn", false},
                      PhraseRow{"doubleInnerSpace", "NMDAQVGRV  YXX JTLMJC XTDXDVN", false},
                      PhraseRow{"onlySpaces", "   ", false}, PhraseRow{"empty", "", false},
                      PhraseRow{"innerTab", "NMDAQVGRV\tYXX JTLMJC XTDXDVN", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A key cache whose keyring never lets the key go.
class StubbornKeyCache final : public KeyCache {
public:
    bool biometricsAvailable() const override { return true; }
    void store(const SymmetricKey&) override {}
    // Counts the call and erases nothing, so a test can tell a deletion that was tried from one
    // that worked.
    void deleteKey() noexcept override { ++deletes; }
    // Answers before returning, with no key.
    void load(std::string_view, Loaded done) override { done(std::nullopt, nullptr); }
    // Stays true even after deleteKey, as with a keyring that ignores the request.
    bool hasKey() override { return true; }
    int deletes = 0;
};

class ResetTest : public SessionFixture {
protected:
    // An open vault with two secrets, one family and one attached file, its key kept.
    VaultSession& filledSession() {
        // The first entry is held on to because the attachment needs its id.
        VaultSession& s = unlockedSession();
        const Entry first =
            s.vault()->createEntry({{EntryField::subject, "Banque"}}, std::nullopt, clock.now());
        s.vault()->createEntry({{EntryField::subject, "Courriel"}}, std::nullopt, clock.now());
        s.vault()->createFamily("Travail");
        const Bytes content{1, 2, 3};
        s.vault()->addAttachment(first.id(), "releve.pdf", content, clock.now());
        // The content was written straight to the vault, not through the session, so the session
        // has to catch up.
        s.refresh();
        // Put there by hand, so that an empty cache later on means the key was erased, not that it
        // was never kept.
        keyCache->kept = s.vault()->dataKey();
        return s;
    }
    // A closed vault whose header says `version`, readable with the fixture's password.
    void storeHeaderOfVersion(std::int64_t version) {
        auto vault = createVault();
        // The vault just created guarantees a header to load. Only its version changes, which is
        // why the password still matches it.
        VaultHeader header = *spy->loadHeader();
        header.version = version;
        spy->saveHeader(header);
    }
    // Header, lines, families and attachments must all be gone: a single family left behind makes
    // this false even without a header.
    bool storeEmpty() {
        return !spy->inner().loadHeader() && spy->inner().loadLines().empty() &&
               spy->inner().loadFamilies().empty() && spy->inner().loadAttachments().empty();
    }
};

TEST_F(ResetTest, InventoryByStage) {
    VaultSession& s = filledSession();
    // The counts run secrets, families, files, as the sentence below shows.
    EXPECT_EQ(reset::inventaireDeLaRemise(s), InventaireDeLaRemise::ouvert(2, 1, 1));
    EXPECT_EQ(reset::avertissementDeRemiseAZero(s),
              "2 secrets, 1 famille et 1 fichier joint vont disparaître.");
    EXPECT_EQ(reset::raisonDIndisponibiliteDeLaRemise(s), std::nullopt);

    access::lock(s, false);
    // Nothing was deleted, yet locking alone takes away the counts, and the warning with them.
    EXPECT_EQ(reset::inventaireDeLaRemise(s), InventaireDeLaRemise::aOuvrirDAbord());
    EXPECT_EQ(reset::avertissementDeRemiseAZero(s), std::nullopt);
    EXPECT_EQ(reset::raisonDIndisponibiliteDeLaRemise(s),
              "Ouvrez d'abord le tirelo : il n'y a rien à détruire qu'on ne puisse prouver posséder.");

    // The session is still locked here, so the content is read even then, and a failed read wins
    // over the request to open first.
    spy->failOn(StoreOperation::loadAttachments, 1, StoreFailure());
    EXPECT_EQ(reset::inventaireDeLaRemise(s), InventaireDeLaRemise::contenuIllisible());
}

TEST_F(ResetTest, InventoryOfAnotherFormatAndOfNoVault) {
    EXPECT_EQ(reset::inventaireDeLaRemise(makeSession()), InventaireDeLaRemise::aOuvrirDAbord());
    // The numbers on either side of 7: a lower and a higher version both count as another format.
    for (std::int64_t version : {6, 8}) {
        storeHeaderOfVersion(version);
        VaultSession& s = makeSession();
        EXPECT_EQ(reset::inventaireDeLaRemise(s).cas, Kind::formatIllisible) << version;
    }
}

TEST_F(ResetTest, WarningTexts) {
    EXPECT_EQ(reset::avertissement(InventaireDeLaRemise::ouvert(0, 0, 0)),
              "Ce tirelo est vide : il n'y a rien à détruire.");
    // Counts of zero drop out and the verb follows the total: (0, 1, 0) gives one family and "va",
    // (2, 0, 1) skips the families and gives "vont".
    EXPECT_EQ(reset::avertissement(InventaireDeLaRemise::ouvert(0, 1, 0)), "1 famille va disparaître.");
    EXPECT_EQ(reset::avertissement(InventaireDeLaRemise::formatIllisible(2, 0, 1)),
              "2 secrets et 1 fichier joint vont disparaître.");
    // Without counts there is no sentence to build.
    EXPECT_EQ(reset::avertissement(InventaireDeLaRemise::contenuIllisible()), std::nullopt);
}

TEST_F(ResetTest, ACompletedResetEmptiesTheStoreErasesTheKeyAndGoesBackToTheFirstRun) {
    VaultSession& s = filledSession();
    // The padded phrase shows that the reset itself trims, not only the check tested above.
    ASSERT_TRUE(now::remettreAZero(s, password, "  " + std::string(phrase) + "\n"));
    EXPECT_TRUE(storeEmpty());
    EXPECT_EQ(s.stage(), Stage::firstRun);
    EXPECT_FALSE(s.vault());
    // Moves from 0 to 1 on a completed reset; the refused and interrupted ones below leave it at
    // 0.
    EXPECT_EQ(s.storeGeneration(), 1);
    EXPECT_TRUE(s.hasResetVault());
    EXPECT_FALSE(keyCache->kept);
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    ASSERT_TRUE(s.resetSafetyCopyPath());
    // Copied now, because the second reset replaces the session's path and the two are compared at
    // the end.
    const fs::path copy(*s.resetSafetyCopyPath());
    EXPECT_EQ(copy.parent_path(), folder / "Tirelo");
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(
        reset::messageApresRemiseAZero(s),
        "Tirelo remis à zéro. Une copie de secours chiffrée en a été faite juste avant, indiquée ci-dessous. "
        "Les copies de secours et les sauvegardes plus anciennes sont restées où elles étaient.");

    // A new vault ends the message; the path stays until the next attempt.
    now::createVault(s, "neuf", "neuf", true, false);
    ASSERT_EQ(s.stage(), Stage::unlocked);
    EXPECT_EQ(reset::messageApresRemiseAZero(s), std::nullopt);
    EXPECT_TRUE(s.resetSafetyCopyPath());
    EXPECT_TRUE(now::remettreAZero(s, "neuf", phrase));
    // The second copy gets a name of its own and does not take the place of the first.
    EXPECT_NE(*s.resetSafetyCopyPath(), copy.string());
    EXPECT_EQ(reset::avertissementDeRemiseAZero(s), std::nullopt);
}

TEST_F(ResetTest, AnEmptyOpenVaultCanBeReset) {
    VaultSession& s = unlockedSession();
    // Empty still means a header in the store, so there is something for the reset to remove.
    EXPECT_EQ(reset::avertissementDeRemiseAZero(s), "Ce tirelo est vide : il n'y a rien à détruire.");
    EXPECT_TRUE(now::remettreAZero(s, password, phrase));
    EXPECT_FALSE(spy->inner().loadHeader());
}

// Refusals before anything is destroyed, in the fixed order of the checks.
TEST_F(ResetTest, RefusalsChangeOnlyTheMessage) {
    VaultSession& s = filledSession();
    // An old path is planted to show that a refused attempt clears it; the first row does so, and
    // the later rows check that it stays empty.
    s.setResetSafetyCopyPath(std::string("/ancienne/copie.tirelo"));
    // The first row gets both answers wrong and hears only about the phrase, which proves that the
    // phrase is checked first. The last one shows that a password, unlike the phrase, is taken as
    // typed, trailing space included.
    struct Row {
        const char* name;
        std::string password;
        std::string typed;
        std::string_view message;
    } rows[] = {
        {"wrongPhraseBeforeWrongPassword", "faux", "nmdaqvgrv yxx jtlmjc xtdxdvn",
         "Recopiez exactement la phrase demandée pour confirmer."},
        {"wrongPassword", "faux", std::string(phrase),
         "Le mot de passe est incorrect. Rien n'a été supprimé."},
        {"emptyPassword", "", std::string(phrase), "Le mot de passe est incorrect. Rien n'a été supprimé."},
        {"passwordNotTrimmed", std::string(password) + " ", std::string(phrase),
         "Le mot de passe est incorrect. Rien n'a été supprimé."},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(now::remettreAZero(s, row.password, row.typed)) << row.name;
        EXPECT_EQ(s.errorMessage(), std::string(row.message)) << row.name;
        EXPECT_EQ(s.resetSafetyCopyPath(), std::nullopt) << row.name;
        EXPECT_EQ(s.stage(), Stage::unlocked) << row.name;
        EXPECT_TRUE(keyCache->kept) << row.name;
        EXPECT_EQ(reset::inventaireDeLaRemise(s), InventaireDeLaRemise::ouvert(2, 1, 1)) << row.name;
    }
    // The rescue folder does not exist yet: no copy is begun until phrase and password have both
    // passed.
    EXPECT_FALSE(fs::exists(folder / "Tirelo"));
    EXPECT_EQ(s.storeGeneration(), 0);
}

TEST_F(ResetTest, ALockedVaultOfTheCurrentFormatIsRefusedWithoutLookingAtThePhrase) {
    // The vault must be in the store before the session is made, for the session to start locked.
    createVault();
    VaultSession& s = makeSession();
    ASSERT_EQ(s.stage(), Stage::locked);
    // The phrase is wrong too, but the message speaks only of opening the vault, so the stage is
    // checked first.
    EXPECT_FALSE(now::remettreAZero(s, password, "n'importe quoi"));
    EXPECT_EQ(s.errorMessage(),
              "Ouvrez d'abord le tirelo : il n'y a rien à détruire qu'on ne puisse prouver posséder.");
    EXPECT_TRUE(spy->inner().loadHeader());
}

TEST_F(ResetTest, AnUnreadableStoreIsRefused) {
    VaultSession& s = filledSession();
    // The number says which call fails: 1 is the next read, 2 lets one through first.
    spy->failOn(StoreOperation::loadFamilies, 1, StoreFailure());
    EXPECT_FALSE(now::remettreAZero(s, password, phrase));
    EXPECT_EQ(s.errorMessage(), std::string(messages::resetContentUnreadable));
    // Unreadable only at the second look: still caught before anything is destroyed.
    spy->failOn(StoreOperation::loadLines, 2, StoreFailure());
    EXPECT_FALSE(now::remettreAZero(s, password, phrase));
    EXPECT_EQ(s.errorMessage(), std::string(messages::resetContentUnreadable));
    EXPECT_EQ(s.stage(), Stage::unlocked);
    EXPECT_TRUE(spy->inner().loadHeader());
}

TEST_F(ResetTest, AVaultOfAnotherFormatIsResetWithItsPassword) {
    storeHeaderOfVersion(8);
    VaultSession& s = makeSession();
    // A vault of another format is the one locked case that may be reset, so its password is
    // checked without opening it.
    EXPECT_FALSE(now::remettreAZero(s, "faux", phrase));
    EXPECT_EQ(s.errorMessage(), "Le mot de passe est incorrect. Rien n'a été supprimé.");
    EXPECT_TRUE(spy->inner().loadHeader());
    EXPECT_EQ(s.stage(), Stage::locked);

    EXPECT_TRUE(now::remettreAZero(s, password, phrase));
    EXPECT_TRUE(storeEmpty());
    EXPECT_EQ(s.stage(), Stage::firstRun);
    EXPECT_TRUE(s.hasResetVault());
}

TEST_F(ResetTest, ASafetyCopyThatCannotBeWrittenLeavesTheVaultOpen) {
    VaultSession& s = filledSession();
    // A plain file takes the folder's name, so the copy cannot be written. The copy comes before
    // any deletion, hence the whole content found below.
    std::ofstream(folder / "Tirelo") << "a file where the folder should be";
    EXPECT_FALSE(now::remettreAZero(s, password, phrase));
    EXPECT_EQ(s.errorMessage(), messages::message(BackupError::safetyCopyNotWritten));
    EXPECT_EQ(s.stage(), Stage::unlocked);
    EXPECT_TRUE(s.vault());
    EXPECT_TRUE(keyCache->kept);
    EXPECT_EQ(reset::inventaireDeLaRemise(s), InventaireDeLaRemise::ouvert(2, 1, 1));
}

// The rescue folder is the one taken when the session was made: another user's link at any level
// of its path, planted before the start or swapped in since (the data folder moved away under the
// running program), or a folder of the user's own put in place of the one taken, refuses the
// copy with the sentence of a copy not written; the vault stays open and whole, and nothing is
// made anywhere.
TEST_F(ResetTest, IsRefusedBehindAPlantedLinkOrASwappedDataFolderAndMakesNothing) {
    // Set by the first callback and used by the second, since each layout gets a session of its
    // own.
    VaultSession* s = nullptr;
    const std::size_t leftOut = forEachPlantedLink(
        folder / "layout",
        [&](RescueLayout& layout) {
            // Must come before the session is made, which is when the rescue folder is taken.
            rescue = layout.rescue();
            // A fresh store for each layout, so that nothing from the previous one enters the
            // counts.
            spy = std::make_shared<SpyStore>();
            s = &filledSession();
        },
        [&](RescueLayout& layout) {
            const auto before = layout.tree();
            EXPECT_FALSE(now::remettreAZero(*s, password, phrase));
            EXPECT_EQ(s->errorMessage(), messages::message(BackupError::safetyCopyNotWritten));
            EXPECT_EQ(s->resetSafetyCopyPath(), std::nullopt);
            EXPECT_EQ(s->stage(), Stage::unlocked);
            EXPECT_TRUE(keyCache->kept);
            EXPECT_EQ(reset::inventaireDeLaRemise(*s), InventaireDeLaRemise::ouvert(2, 1, 1));
            EXPECT_EQ(layout.tree(), before) << "nothing made";
        });
    // Reported only after the other cases have run, so their failures still show.
    if (leftOut) GTEST_SKIP() << "another user's link needs root: " << leftOut << " cases left out";
}

TEST_F(ResetTest, AnInterruptedResetLocksAndTellsWhatRemains) {
    VaultSession& s = filledSession();
    // Fails after the copy is written and before the header goes, so the vault can still be opened
    // with its password.
    spy->failOn(StoreOperation::deleteFamily, 1, StoreFailure());
    EXPECT_FALSE(now::remettreAZero(s, password, phrase));
    // Kept here, unlike after a refusal, because the user may now need the copy.
    ASSERT_TRUE(s.resetSafetyCopyPath());
    EXPECT_TRUE(fs::exists(*s.resetSafetyCopyPath()));
    EXPECT_EQ(s.stage(), Stage::locked);  // the header is still there
    EXPECT_FALSE(s.vault());
    EXPECT_FALSE(keyCache->kept);
    EXPECT_FALSE(s.hasResetVault());
    EXPECT_EQ(s.storeGeneration(), 0);
    ASSERT_TRUE(s.errorMessage());
    // Finding the text at position 0 means the message starts with it; the list of what remains is
    // left open.
    EXPECT_EQ(s.errorMessage()->rfind("La remise à zéro n'a pas abouti : il reste ", 0), 0u)
        << *s.errorMessage();
    EXPECT_NE(s.errorMessage()->find(*s.resetSafetyCopyPath()), std::string::npos);
}

// The kept key would open the safety copy without the password: a reset never passes for clean
// while the keyring still holds it.
TEST_F(ResetTest, AKeyTheKeyringKeepsIsReported) {
    auto stubborn = std::make_shared<StubbornKeyCache>();
    auto vault = createVault();
    VaultSession::Services services;
    services.preferences = preferences;
    services.clock = &clock;
    services.kdfParams = kdf;
    // Built by hand to take the stubborn cache; the clock it points to belongs to the fixture and
    // outlives it.
    VaultSession s(spy, stubborn, nullptr, folder / "Tirelo", std::chrono::seconds(120), services);
    // These three calls together stand in for an unlock.
    s.setVault(vault);
    s.setIsUnlocked(true);
    s.setStage(Stage::unlocked);
    // The reset still counts as done: the key left behind shows only in the message, after a
    // single attempt to delete it.
    EXPECT_TRUE(now::remettreAZero(s, password, phrase));
    EXPECT_EQ(stubborn->deletes, 1);
    EXPECT_EQ(s.stage(), Stage::firstRun);
    EXPECT_EQ(s.errorMessage(), std::string(messages::keptKeyNotErased));
}

}  // namespace
}  // namespace tirelo::test
