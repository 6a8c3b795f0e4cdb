/*
 * Checks the state a session holds around a vault: the stage it starts in, which writes it
 * announces, what a reload replaces or keeps, and what it lets show of its secrets. The fixture
 * supplies a spying store, a fake key cache and preferences kept in a file, so a test can plant
 * failures and look at what was called or written. Recorders are attached or cleared after the
 * preparation, because the lists of notified names are compared exactly. Several tests write to
 * the vault directly and then call refresh, which is how the session learns of the change.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Tirelo/session/VaultSession.h"
#include "TireloCore/crypto/TireloError.h"
#include "tests/support/session/FakeCloudGate.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;

// The same word in two Unicode forms, equal under canonical equivalence but different in bytes.
// Writing one over the other tests an equal value while still showing which of the two was stored.
const std::string composed = "Caf\xC3\xA9";
const std::string decomposed = "Cafe\xCC\x81";
const std::string readFailure = "Le tirelo n'a pas pu être lu. Réessayez plus tard.";
const std::string mask =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

// Varies only what the change test of the entry list looks at, identifier and update date, and the
// subject, which it ignores.
Entry entryWith(const Uuid& id, Date updatedAt, const std::string& subject) {
    return Entry(id, {{EntryField::subject, subject}}, std::nullopt, {}, std::nullopt, Date(1), updatedAt,
                 Date(1), false);
}

class VaultSessionTest : public SessionFixture {};

// --- First stage -----------------------------------------------------------------------------

TEST_F(VaultSessionTest, FirstStageComesFromTheStoredHeader) {
    // The three outcomes of reading the header: nothing stored, a vault stored, or a failed read.
    enum class Store { empty, header, failing };
    struct Case {
        Store store;
        bool gate, gateActive;
        Stage stage;
        bool readFailureShown;
    };
    // The gate matters only when the store is empty, and only while it is active: the session then
    // waits instead of starting a first run. A failed read gives the locked stage with a message,
    // because a first run would treat a vault that could not be read as one that does not exist.
    const std::vector<Case> cases = {
        {Store::empty, false, false, Stage::firstRun, false},
        {Store::empty, true, true, Stage::waitingForCloud, false},
        {Store::empty, true, false, Stage::firstRun, false},
        {Store::header, false, false, Stage::locked, false},
        {Store::header, true, true, Stage::locked, false},
        {Store::failing, false, false, Stage::locked, true},
        {Store::failing, true, true, Stage::locked, true},
    };
    for (const Case& c : cases) {
        spy = std::make_shared<SpyStore>();
        if (c.store == Store::header) createVault();
        if (c.store == Store::failing) spy->failOn(StoreOperation::loadHeader, 1, StoreFailure());
        // Stays null when the row has no gate, which differs from a gate that is present but
        // inactive.
        std::shared_ptr<FakeCloudGate> gate;
        if (c.gate) {
            gate = std::make_shared<FakeCloudGate>();
            gate->active = c.gateActive;
        }
        // Drops the calls made by createVault, so that the log checked below holds only those of
        // building the session.
        spy->clearCalls();
        VaultSession& s = makeSession(gate);
        SCOPED_TRACE(::testing::Message() << "expecting " << c.stage);
        EXPECT_EQ(s.stage(), c.stage);
        EXPECT_EQ(s.errorMessage(), c.readFailureShown ? std::optional(readFailure) : std::nullopt);
        EXPECT_EQ(spy->operations(), std::vector{StoreOperation::loadHeader});  // read once, nothing else
        EXPECT_EQ(s.vault(), nullptr);
        EXPECT_EQ(s.choixDeFamille(), ChoixDeFamille::toutes());
        EXPECT_TRUE(s.proposerLaBiometrieALAffichage());
    }
}

// The method answers from the store at each call and changes nothing in the session. Its answer
// moves from firstRun to locked once a vault is stored, while the session's own stage stays at
// firstRun.
TEST_F(VaultSessionTest, StageFromHeaderReadsTheStoreAndStoresNothing) {
    VaultSession& s = makeSession();
    EXPECT_EQ(s.stageFromHeader(), Stage::firstRun);
    createVault();
    EXPECT_EQ(s.stageFromHeader(), Stage::locked);
    spy->failOn(StoreOperation::loadHeader, 1, StoreFailure());
    SignalRecorder recorder(s);
    // A failed read again counts as locked, but here no message is posted, unlike when the session
    // is built.
    EXPECT_EQ(s.stageFromHeader(), Stage::locked);
    EXPECT_EQ(s.stage(), Stage::firstRun);
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_TRUE(recorder.notified().empty());
}

// --- Change tests ----------------------------------------------------------------------------

struct ChangeCase {
    // The name as the recorder gives it. The order of the rows counts too, since the names are
    // compared with the recorder's own list.
    std::string property;
    std::function<void(VaultSession&)> writeChanged;  // differs from the initial value
    std::function<void(VaultSession&)> writeEqual;    // equal to what writeChanged wrote
    // True for the properties that announce every write, even one that changes nothing.
    bool equalNotifies;
};

// One session serves all the rows, so values written by earlier rows stay in place. Each first
// write has to differ from the value its property then holds and must announce that property
// alone.
TEST_F(VaultSessionTest, EachPropertyNotifiesByItsOwnChangeTest) {
    const Uuid id = Uuid::random();
    // Made once and captured, so that both writes of a row pass the very same object. For the task
    // the second write is silent; for the vault, made the same way, it is announced all the same.
    const auto task = std::make_shared<CancellableTask>();
    const auto vault = createVault();
    const PasswordGeneratorRequest request{Uuid::random(), PasswordGeneratorPurpose::composePassword};
    const FinDImportDeTableau fin{Uuid::random(), composed, "/tmp/comptes.csv"};
    const std::vector<ChangeCase> cases = {
        {"stage", [](auto& s) { s.setStage(Stage::unlocked); }, [](auto& s) { s.setStage(Stage::unlocked); },
         false},
        {"isUnlocked", [](auto& s) { s.setIsUnlocked(true); }, [](auto& s) { s.setIsUnlocked(true); }, false},
        // Only identifiers and update dates count, not the fields.
        {"fiches", [&](auto& s) { s.setFiches({entryWith(id, Date(5), "a")}); },
         [&](auto& s) { s.setFiches({entryWith(id, Date(5), "b")}); }, false},
        {"query", [](auto& s) { s.setQuery(composed); }, [](auto& s) { s.setQuery(decomposed); }, false},
        {"triDescendant", [](auto& s) { s.setTriDescendant(true); },
         [](auto& s) { s.setTriDescendant(true); }, false},
        {"errorMessage", [](auto& s) { s.setErrorMessage(composed); },
         [](auto& s) { s.setErrorMessage(decomposed); }, false},
        {"lastSafetyCopyPath", [](auto& s) { s.setLastSafetyCopyPath("/a"); },
         [](auto& s) { s.setLastSafetyCopyPath("/a"); }, false},
        {"resetSafetyCopyPath", [](auto& s) { s.setResetSafetyCopyPath("/a"); },
         [](auto& s) { s.setResetSafetyCopyPath("/a"); }, false},
        {"storeGeneration", [](auto& s) { s.setStoreGeneration(1); },
         [](auto& s) { s.setStoreGeneration(1); }, false},
        {"hasResetVault", [](auto& s) { s.setHasResetVault(true); },
         [](auto& s) { s.setHasResetVault(true); }, false},
        {"vault", [&](auto& s) { s.setVault(vault); }, [&](auto& s) { s.setVault(vault); }, true},
        {"attachmentsGeneration", [](auto& s) { s.setAttachmentsGeneration(1); },
         [](auto& s) { s.setAttachmentsGeneration(1); }, false},
        {"codeDeSecoursAffiche", [](auto& s) { s.setCodeDeSecoursAffiche("ABCD"); },
         [](auto& s) { s.setCodeDeSecoursAffiche("ABCD"); }, false},
        {"codeDeSecoursIssuDeLaCreation", [](auto& s) { s.setCodeDeSecoursIssuDeLaCreation(true); },
         [](auto& s) { s.setCodeDeSecoursIssuDeLaCreation(true); }, false},
        {"aUnCodeDeSecours", [](auto& s) { s.setAUnCodeDeSecours(true); },
         [](auto& s) { s.setAUnCodeDeSecours(true); }, false},
        {"noteDuCodeRestaure", [](auto& s) { s.setNoteDuCodeRestaure(composed); },
         [](auto& s) { s.setNoteDuCodeRestaure(decomposed); }, false},
        {"tacheDeReprise", [&](auto& s) { s.setTacheDeReprise(task); },
         [&](auto& s) { s.setTacheDeReprise(task); }, false},
        {"revealedValues",
         [&](auto& s) {
             s.setRevealedValues({{id, std::nullopt, composed}});
         },
         [&](auto& s) {
             // The reveals are held in an unordered set, so for the two forms to match, their
             // hashes have to agree as well as their equality.
             s.setRevealedValues({{id, std::nullopt, decomposed}});
         },
         false},
        {"secretsDeplies", [&](auto& s) { s.setSecretsDeplies({id}); },
         [&](auto& s) { s.setSecretsDeplies({id}); }, false},
        {"isAnalyseOpen", [](auto& s) { s.setIsAnalyseOpen(true); },
         [](auto& s) { s.setIsAnalyseOpen(true); }, false},
        {"choixDeFamille", [&](auto& s) { s.setChoixDeFamille(ChoixDeFamille::famille(id)); },
         [&](auto& s) { s.setChoixDeFamille(ChoixDeFamille::famille(id)); }, false},
        // Absent over absent still notifies.
        {"brouillon", [](auto& s) { s.setBrouillon(nullptr); }, [](auto& s) { s.setBrouillon(nullptr); },
         true},
        {"passwordGeneratorRequest", [&](auto& s) { s.setPasswordGeneratorRequest(request); },
         [&](auto& s) { s.setPasswordGeneratorRequest(request); }, true},
        {"importDeTableau", [](auto& s) { s.setImportDeTableau(nullptr); },
         [](auto& s) { s.setImportDeTableau(nullptr); }, true},
        {"finDImportDeTableau", [&](auto& s) { s.setFinDImportDeTableau(fin); },
         [&](auto& s) {
             // Same identifier and path, with only the Unicode form of the name changed: a new
             // identifier would make it another value.
             s.setFinDImportDeTableau(FinDImportDeTableau{fin.id, decomposed, fin.adresse});
         },
         false},
        {"families",
         [&](auto& s) {
             s.setFamilies({Family{id, composed, false}});
         },
         [&](auto& s) {
             s.setFamilies({Family{id, decomposed, false}});
         },
         false},
        {"proposerLaBiometrieALAffichage", [](auto& s) { s.setProposerLaBiometrieALAffichage(false); },
         [](auto& s) { s.setProposerLaBiometrieALAffichage(false); }, false},
        {"travail", [](auto& s) { s.setTravail(nullptr); }, [](auto& s) { s.setTravail(nullptr); }, true},
        // The key cache cannot be compared: every store, removal or preference write tells.
        {"keyCache", [](auto& s) { s.setBiometryAllowed(true); }, [](auto& s) { s.noteKeyCacheChanged(); },
         true},
    };

    VaultSession& s = makeSession();
    SignalRecorder recorder(s);
    std::vector<std::string> names;
    for (const ChangeCase& c : cases) names.push_back(c.property);
    // Also guards the table itself: an observed property added without a row, or a row out of
    // place, fails here.
    EXPECT_EQ(recorder.observable(), names);  // every observed property, in declaration order

    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.property);
        recorder.clear();
        c.writeChanged(s);
        EXPECT_EQ(recorder.notified(), std::vector{c.property});
        recorder.clear();
        c.writeEqual(s);
        EXPECT_EQ(recorder.notified(),
                  c.equalNotifies ? std::vector{c.property} : std::vector<std::string>{});
    }
}

// The change test decides only whether to announce, not whether to store. A setter keeps the new
// value even when it counts as equal, so the subject becomes "nouveau" and the message takes its
// other form without a signal.
TEST_F(VaultSessionTest, AnEqualValueIsStoredSilently) {
    VaultSession& s = makeSession();
    const Uuid id = Uuid::random();
    s.setFiches({entryWith(id, Date(5), "ancien")});
    s.setErrorMessage(composed);
    SignalRecorder recorder(s);
    s.setFiches({entryWith(id, Date(5), "nouveau")});
    s.setErrorMessage(decomposed);
    EXPECT_TRUE(recorder.notified().empty());
    EXPECT_EQ(s.fiches().at(0).value(EntryField::subject), "nouveau");
    EXPECT_EQ(s.errorMessage(), decomposed);
    // Three writes, two signals: the date going from 5 to 6 is a change, an empty family list over
    // an empty one is not, and a second entry is.
    s.setFiches({entryWith(id, Date(6), "nouveau")});
    s.setFamilies({});
    s.setFiches({entryWith(id, Date(6), "nouveau"), entryWith(Uuid::random(), Date(6), "autre")});
    EXPECT_EQ(recorder.notified(), (std::vector<std::string>{"fiches", "fiches"}));
}

// --- Reload ----------------------------------------------------------------------------------

TEST_F(VaultSessionTest, RefreshWithoutAVaultEmptiesOnlyTheEntriesAndTheCodeFlag) {
    // Every list gets content first, so that what the refresh leaves alone can be told from what
    // was empty already.
    VaultSession& s = makeSession();
    const Uuid id = Uuid::random();
    s.setIsUnlocked(true);
    s.setFiches({entryWith(id, Date(1), "a")});
    s.setAUnCodeDeSecours(true);
    s.setFamilies({Family{id, "Banque", false}});
    s.setRevealedValues({{id, std::nullopt, "secret"}});
    SignalRecorder recorder(s);
    s.refresh();
    // Entries come before the code flag here, the reverse of a refresh with an open vault. No
    // "revealedValues" either: without a vault the refresh does not prune.
    EXPECT_EQ(recorder.notified(), (std::vector<std::string>{"fiches", "aUnCodeDeSecours"}));
    EXPECT_TRUE(s.isUnlocked());
    EXPECT_EQ(s.families().size(), 1u);
    EXPECT_EQ(s.revealedValues().size(), 1u);
}

TEST_F(VaultSessionTest, RefreshLoadsTheListsOfTheOpenVault) {
    auto vault = createVault();
    const Family family = vault->createFamily("Banque");
    const Entry entry = vault->createEntry({{EntryField::subject, "Compte"}}, family.id, clock.now());
    vault->enableRecoveryCode(password);
    VaultSession& s = makeSession();
    s.setVault(vault);
    SignalRecorder recorder(s);
    s.refresh();
    // The test never calls setIsUnlocked: handing over the vault and refreshing is enough to raise
    // the flag.
    EXPECT_TRUE(s.isUnlocked());
    EXPECT_TRUE(s.aUnCodeDeSecours());
    ASSERT_EQ(s.fiches().size(), 1u);
    EXPECT_EQ(s.fiches()[0].id(), entry.id());
    EXPECT_EQ(s.families(), std::vector{family});
    EXPECT_EQ(s.errorMessage(), std::nullopt);

    // The same content again: only the pruning announces itself.
    recorder.clear();
    s.refresh();
    // The pruning announces itself even when it removes nothing, whereas setRevealedValues is
    // silent for an equal set.
    EXPECT_EQ(recorder.notified(), std::vector<std::string>{"revealedValues"});
}

TEST_F(VaultSessionTest, RefreshWhoseEntriesFailStillReloadsTheRest) {
    VaultSession& s = unlockedSession();
    const Family family = s.vault()->createFamily("Banque");
    const Entry entry =
        s.vault()->createEntry({{EntryField::password, "hunter2"}}, std::nullopt, clock.now());
    s.refresh();
    // The text matches the stored password, so this reveal can disappear only if the pruning fails
    // to read the entries.
    const RevealedValue revealed{entry.id(), std::nullopt, "hunter2"};
    s.setRevealedValues({revealed});

    // The entries fail once; the pruning reads them again and keeps the reveal.
    spy->failOn(StoreOperation::loadLines, 1, TireloError::corruptedData);
    // The first read fails and empties the list. The pruning does not take that empty list for the
    // truth, which would drop every reveal, but makes a second read, and that one succeeds.
    s.refresh();
    EXPECT_TRUE(s.fiches().empty());
    EXPECT_EQ(s.errorMessage(), "Donnée illisible.");
    EXPECT_EQ(s.families(), std::vector{family});
    EXPECT_EQ(s.revealedValues().size(), 1u);

    // They fail for the pruning too: no reveal is kept, and the message is the entries' own.
    spy->failOn(StoreOperation::loadLines, 1, StoreFailure());
    // Both numbers count from here: the 1st read is the refresh's, the 2nd the pruning's own.
    spy->failOn(StoreOperation::loadLines, 2, StoreFailure());
    // Cleared so that the message checked below can only come from this refresh.
    s.setErrorMessage(std::nullopt);
    s.refresh();
    EXPECT_TRUE(s.fiches().empty());
    EXPECT_EQ(s.errorMessage(), "Une erreur est survenue.");
    EXPECT_TRUE(s.revealedValues().empty());
    EXPECT_EQ(s.families(), std::vector{family});
}

TEST_F(VaultSessionTest, FamiliesNeedAnUnlockedVaultAndFailQuietly) {
    VaultSession& s = unlockedSession();
    const Family family = s.vault()->createFamily("Banque");
    s.reloadFamilies();
    EXPECT_EQ(s.families(), std::vector{family});

    // A failed read empties the families as it does the entries, but posts no message.
    spy->failOn(StoreOperation::loadFamilies, 1, StoreFailure());
    s.reloadFamilies();
    EXPECT_TRUE(s.families().empty());
    EXPECT_EQ(s.errorMessage(), std::nullopt);

    // Fills the list again, so that its being empty below is due to the flag and not to the
    // earlier failure.
    s.reloadFamilies();
    s.setIsUnlocked(false);  // a vault is held, but the session does not count it as open
    s.reloadFamilies();
    EXPECT_TRUE(s.families().empty());
}

// A reveal stays only while its entry still holds that exact text at that place, either as the
// current password or in the version at that index. Reveals are made first, then the vault changes
// under them, then the pruning has to tell which are still true.
TEST_F(VaultSessionTest, PruningKeepsOnlyPasswordsTheEntriesStillHold) {
    VaultSession& s = unlockedSession();
    Vault& vault = *s.vault();
    const Date t = clock.now();
    // A version without password (index 0), one with "ancien" (1), then the current "actuel".
    const Entry kept = vault.createEntry({{EntryField::subject, "Banque"}}, std::nullopt, t);
    vault.updateEntry(kept.id(), {{EntryField::password, "ancien"}}, t.addingSeconds(1));
    vault.updateEntry(kept.id(), {{EntryField::password, "actuel"}}, t.addingSeconds(2));
    const Entry edited = vault.createEntry({{EntryField::password, "avant"}}, std::nullopt, t);
    const Entry trashed = vault.createEntry({{EntryField::password, "jeté"}}, std::nullopt, t);

    // The flag says whether the reveal survives. Without an index a reveal is about the current
    // password; with one, about a past version, counted from the oldest. The entry "kept" has been
    // updated twice, so it has versions 0 (no password) and 1 ("ancien"). "actuel" is the current
    // value and not a version, which is why index 2 finds nothing.
    const std::vector<std::pair<RevealedValue, bool>> reveals = {
        {{kept.id(), std::nullopt, "actuel"}, true},
        {{kept.id(), 0, ""}, true},  // a version without password reveals the empty text
        {{kept.id(), 1, "ancien"}, true},
        {{kept.id(), 0, "ancien"}, false},  // wrong position
        {{kept.id(), 2, "actuel"}, false},  // no such version
        {{edited.id(), std::nullopt, "avant"}, false},
        {{trashed.id(), std::nullopt, "jeté"}, false},
        {{Uuid::random(), std::nullopt, "actuel"}, false},
    };
    std::unordered_set<RevealedValue> all, expected;
    for (const auto& [revealed, survives] : reveals) {
        all.insert(revealed);
        if (survives) expected.insert(revealed);
    }
    // Set before the two changes below: "avant" and "jeté" are true when revealed and stale by the
    // time of the refresh.
    s.setRevealedValues(all);
    vault.updateEntry(edited.id(), {{EntryField::password, "après"}}, t.addingSeconds(3));
    vault.trashEntry(trashed.id(), t.addingSeconds(3));
    s.refresh();
    EXPECT_EQ(s.revealedValues(), expected);
    s.elaguerLesRevelations();  // over a list read again
    EXPECT_EQ(s.revealedValues(), expected);

    // With no vault to check against, calling the pruning directly drops every reveal, whereas a
    // refresh without a vault leaves them in place.
    s.setVault(nullptr);
    s.elaguerLesRevelations();
    EXPECT_TRUE(s.revealedValues().empty());
}

// --- Preference and text form ----------------------------------------------------------------

TEST_F(VaultSessionTest, BiometryPreferenceDefaultsToYes) {
    // Only the exact text "false" under this name turns the preference off. A missing value,
    // another word or "0" all count as yes, so a plain conversion of the text to a boolean would
    // not do: it would read "0" as false.
    struct Case {
        std::string iniLine;  // as the file holds it; empty: no value
        bool expected;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"biometrie=true", true},
        {"biometrie=false", false},
        {"biometrie=oui", true},
        {"biometrie=0", true},
        {"autre=false", true},
    };
    for (const Case& c : cases) {
        // Each row replaces the whole file. The stream is a temporary, closed at the end of this
        // statement, so the line is on disk before the preferences are opened again.
        std::ofstream((folder / "preferences.ini").string(), std::ios::trunc) << "[General]\n"
                                                                              << c.iniLine << "\n";
        EXPECT_EQ(VaultSession::biometryPreference(*reopenedPreferences()), c.expected) << c.iniLine;
    }
}

TEST_F(VaultSessionTest, TurningBiometryOffDeletesTheKeptKey) {
    VaultSession& s = makeSession();
    // A key is in place before either change, which lets the test see that allowing biometry
    // leaves the cache alone.
    keyCache->kept = SymmetricKey::random(RandomSource::system());
    s.setBiometryAllowed(true);
    EXPECT_TRUE(keyCache->calls.empty());
    // Read through preferences opened anew, to show that the choice reached the file and not just
    // the session's memory.
    EXPECT_TRUE(VaultSession::biometryPreference(*reopenedPreferences()));
    s.setBiometryAllowed(false);
    // Exactly one call, the deletion: once biometry is refused, no key remains in the cache.
    EXPECT_EQ(keyCache->calls, std::vector{FakeKeyCache::Call::deleteKey});
    EXPECT_FALSE(keyCache->kept);
    EXPECT_FALSE(s.biometryAllowed());
    EXPECT_FALSE(VaultSession::biometryPreference(*reopenedPreferences()));
}

TEST_F(VaultSessionTest, TextFormShowsNoValue) {
    VaultSession& s = unlockedSession();
    // The same secret is put in three places that could leak into a log: the message, the reveals
    // and the search.
    s.setErrorMessage("hunter2 est faux");
    s.setRevealedValues({{Uuid::random(), std::nullopt, "hunter2"}});
    s.setQuery("hunter2");
    std::ostringstream printed;
    printed << s;
    // Compared as a whole, so any state added to the text form makes the test fail. The stream
    // operator and both descriptions have to give this same text, whichever one a log uses.
    const std::string expected = "VaultSession(draftText: " + mask + ", editingValue: " + mask + ")";
    EXPECT_EQ(printed.str(), expected);
    EXPECT_EQ(s.description(), expected);
    EXPECT_EQ(s.debugDescription(), expected);
}

}  // namespace
}  // namespace tirelo::test
