/*
 * Exercises how a session opens and closes a vault: creation, unlocking by password, recovery code
 * or fingerprint, changing the password, and locking. A test prepares a store behind a spy and a
 * fake key cache, has a session made over them, performs an action, then compares the message, the
 * stage, the vault held and the calls that reached the fakes. A fresh spy or cache is put in place
 * before the session is made. Many tests are tables whose rows break several conditions at once,
 * so the message shown tells which check came first.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/legacy/Line.h"
#include "tests/support/Expect.h"
#include "tests/support/Tamper.h"
#include "tests/support/TestFolder.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;
using Call = FakeKeyCache::Call;

// The same visible text in two encodings: one code point for the accented letter here, a plain e
// followed by a combining accent below. The bytes differ, so the two count as one password only if
// they are normalised before being compared or used.
const std::string composed = "Caf\xC3\xA9";
const std::string decomposed = "Cafe\xCC\x81";
// Planted before an action, so that a message left alone can be told from one that was cleared or
// replaced.
const std::string earlier = "message d'avant";
// The texts are compared whole, so a change of wording in the program has to be made here as well.
const std::string wrongPassword = "Mot de passe incorrect.";
const std::string lockedText = "Le tirelo est verrouillé.";
const std::string newPasswordRequired = "Le nouveau mot de passe est obligatoire.";
const std::string entriesDiffer = "Les deux saisies ne correspondent pas.";
const std::string unavailable = "L'empreinte digitale n'est pas disponible sur cet appareil.";
const std::string noAnswer = "Le trousseau n'a pas répondu. Saisissez votre mot de passe.";
const std::string nothingOpened =
    "L'empreinte digitale n'a rien pu ouvrir. Déverrouillez une fois avec votre mot de passe : la clé sera "
    "enregistrée pour les fois suivantes.";
const std::string staleKey =
    "La clé enregistrée pour l'empreinte digitale ne correspond plus à ce tirelo : elle vient d'être "
    "effacée. "
    "Déverrouillez avec votre mot de passe, une nouvelle sera enregistrée.";

class AccessTest : public SessionFixture {
protected:
    // A stored vault holding one entry (a key can only be tested against a record), and a
    // session that found it: stage locked, no vault held.
    std::shared_ptr<Vault> storedVault(std::string_view masterPassword = password) {
        // The entry is written before makeSession, so the session starts on a finished store. The
        // vault returned stays open beside the session, and tests take its data key to fill the
        // key cache or to compare with what the session kept.
        auto vault = createVault(masterPassword);
        vault->createEntry({{EntryField::subject, "Banque"}, {EntryField::password, "s3cret"}}, std::nullopt,
                           Date(700000000));
        makeSession();
        return vault;
    }

    // A stored vault of the older format, as an earlier version left it: a login line and a
    // password line, which convert into one entry. The session found it locked.
    std::shared_ptr<Vault> storedOlderVault() {
        // The header is saved directly because a vault created the usual way gets the current
        // version. The order is fixed: unlock needs the saved header, and the lines can be
        // inserted only once the vault is open.
        const auto key = SymmetricKey::random();
        spy->saveHeader(VaultHeader{Vault::legacyVersion, Envelope::seal(*key, password, kdf), std::nullopt,
                                    std::nullopt});
        auto vault = std::make_shared<Vault>(spy, kdf);
        vault->unlock(password);
        vault->insertLine(LineKind::login, "moi", std::nullopt, Date(700000000), Date(1), 0);
        vault->insertLine(LineKind::password, "pw", std::nullopt, Date(700000000), Date(2), 0);
        makeSession();
        return vault;
    }

    // Lets one table run the same scenario through the three unlocks. A trace shows it as a
    // number: 0 for the password, 1 for the recovery code, 2 for the fingerprint.
    enum class Way { password, recoveryCode, fingerprint };

    // Uses a new Vault over the same store, so the answer comes from the saved header and not from
    // a key that the session already holds.
    bool opensWith(std::string_view masterPassword) { return Vault(spy, kdf).verify(masterPassword); }
};

// --- Creation --------------------------------------------------------------------------------

TEST_F(AccessTest, CreationChecksInOrderAndNeverWritesOverAHeader) {
    enum class Store { empty, header, unreadable };
    struct Case {
        bool noVaultElsewhere;
        std::string password, confirmation;
        Store store;
        std::string message;
        Stage stage;
    };
    // The first row breaks the first three checks and also finds a header, yet its first message
    // alone may appear; the rows after it get further. Spaces count as a password: one space
    // against two fails on the mismatch and not as a missing password.
    const std::vector<Case> cases = {
        {false, "", "x", Store::header,
         "Confirmez d'abord que vous n'avez encore aucun tirelo sur un autre appareil.", Stage::firstRun},
        {true, "", "x", Store::header, "Le mot de passe est obligatoire.", Stage::firstRun},
        {true, "a", "b", Store::header, "La confirmation du mot de passe ne correspond pas.",
         Stage::firstRun},
        {true, " ", "  ", Store::empty, "La confirmation du mot de passe ne correspond pas.",
         Stage::firstRun},
        {true, "a", "a", Store::unreadable, "Le tirelo n'a pas pu être lu, création annulée par précaution.",
         Stage::firstRun},
        {true, "a", "a", Store::header, "Un tirelo existe déjà sur cet appareil.", Stage::locked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        spy = std::make_shared<SpyStore>();
        VaultSession& s = makeSession();  // first run: the header comes meanwhile
        if (c.store == Store::header) createVault();
        // Armed after the session is made, so that the failure hits the read made by the creation
        // and not one made while the session starts.
        if (c.store == Store::unreadable) spy->failOn(StoreOperation::loadHeader, 1, StoreFailure());
        // The setup may itself have saved a header, so its calls are forgotten here and the zero
        // below speaks of the creation alone.
        spy->clearCalls();
        now::createVault(s, c.password, c.confirmation, c.noVaultElsewhere, true);
        EXPECT_EQ(s.errorMessage(), c.message);
        // A header found at this point sends the session to the locked stage, where that vault can
        // be opened. One that cannot be read leaves the stage at first run, since nothing is known
        // about what the store holds.
        EXPECT_EQ(s.stage(), c.stage);
        EXPECT_EQ(s.vault(), nullptr);
        EXPECT_EQ(s.storeGeneration(), 0);
        EXPECT_EQ(spy->count(StoreOperation::saveHeader), 0);
        EXPECT_EQ(keyCache->count(Call::store), 0);
    }
}

TEST_F(AccessTest, CreationOpensTheVaultKeepsItsKeyAndShowsTheCode) {
    VaultSession& s = makeSession();
    s.setErrorMessage(earlier);
    s.setProposerLaBiometrieALAffichage(false);
    const auto watch = std::make_shared<CancellableTask>();
    int cancellations = 0;
    // Connected before the creation and counted, so the test sees the signal go out exactly once
    // as well as the final state.
    QObject::connect(watch.get(), &CancellableTask::cancelled, [&] { ++cancellations; });
    s.setTacheDeReprise(watch);
    now::createVault(s, composed, decomposed, true, true);  // the same text, composed differently
    EXPECT_TRUE(watch->isCancelled());  // not only dropped: whoever still holds it sees the end
    EXPECT_EQ(cancellations, 1);
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_EQ(s.stage(), Stage::unlocked);
    EXPECT_TRUE(s.isUnlocked());
    ASSERT_NE(s.vault(), nullptr);
    EXPECT_TRUE(s.vault()->isUnlocked());
    EXPECT_EQ(s.vault()->header().version, TireloCore::formatVersion);
    EXPECT_EQ(s.storeGeneration(), 1);
    EXPECT_EQ(s.tacheDeReprise(), nullptr);
    EXPECT_FALSE(s.proposerLaBiometrieALAffichage());  // left as it was
    EXPECT_EQ(keyCache->kept, s.vault()->dataKey());
    ASSERT_TRUE(s.codeDeSecoursAffiche());
    EXPECT_TRUE(s.codeDeSecoursIssuDeLaCreation());
    EXPECT_TRUE(s.aUnCodeDeSecours());
    EXPECT_TRUE(opensWith(composed));

    // A second Vault knows nothing but the store, so it proves the displayed code against what was
    // really saved. It comes last because a recovery puts a new password in force, after which the
    // check with the composed one would fail.
    Vault reopened(spy, kdf);
    reopened.unlockWithRecoveryCode(*s.codeDeSecoursAffiche(), "autre");
    EXPECT_TRUE(reopened.isUnlocked());
}

TEST_F(AccessTest, CreationWithoutCodeShowsNoneAndAFailedOneKeepsTheGeneration) {
    VaultSession& s = makeSession();
    now::createVault(s, password, password, true, false);
    EXPECT_EQ(s.stage(), Stage::unlocked);
    EXPECT_EQ(s.codeDeSecoursAffiche(), std::nullopt);
    EXPECT_FALSE(s.aUnCodeDeSecours());

    spy = std::make_shared<SpyStore>();
    VaultSession& failing = makeSession();
    spy->failOn(StoreOperation::saveHeader, 1, TireloError(TireloError::Code::corruptedData));
    now::createVault(failing, password, password, true, true);
    EXPECT_EQ(failing.errorMessage(), "Donnée illisible.");
    EXPECT_EQ(failing.stage(), Stage::firstRun);
    EXPECT_EQ(failing.vault(), nullptr);
    // The successful creation above raised the generation to 1 and this second session starts from
    // it. A failed creation must leave it there instead of moving on to 2.
    EXPECT_EQ(failing.storeGeneration(), 1);
}

// --- Keeping the key for the fingerprint -------------------------------------------------------

TEST_F(AccessTest, KeyIsKeptAfterAnUnlockOnlyWhenAvailableAndAllowed) {
    struct Case {
        bool available, allowed, storeFails, kept;
    };
    // The first row meets the three conditions and each of the others breaks one alone, so a key
    // that is not kept has a single cause.
    const std::vector<Case> cases = {
        {true, true, false, true},
        {false, true, false, false},
        {true, false, false, false},
        {true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.available << c.allowed << c.storeFails);
        spy = std::make_shared<SpyStore>();
        keyCache = std::make_shared<FakeKeyCache>();
        keyCache->available = c.available;
        if (c.storeFails) keyCache->storeFailure = std::make_exception_ptr(std::runtime_error("refus"));
        preferences->setBoolean(VaultSession::biometryKey, c.allowed);
        storedVault();
        VaultSession& s = session();
        now::unlock(s, password);
        EXPECT_EQ(s.stage(), Stage::unlocked);
        EXPECT_EQ(s.errorMessage(), std::nullopt);  // a refused store says nothing
        EXPECT_EQ(keyCache->kept.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(keyCache->kept, s.vault()->dataKey());
        }
    }
}

TEST_F(AccessTest, EnablingTheFingerprintChecksInOrderAndIgnoresThePreference) {
    struct Case {
        std::string name;
        bool unlocked, vaultHeld, available;
        std::exception_ptr storeFailure;
        std::optional<std::string> message;
    };
    // The first row is locked, without a vault and without a reader, and must answer that it is
    // locked. The "no key" row is a session that says it is unlocked while holding no vault, a
    // state reached here by forcing the flag below.
    const std::vector<Case> cases = {
        {"locked", false, false, false, nullptr, lockedText},
        {"unavailable", true, true, false, nullptr, unavailable},
        {"no key", true, false, true, nullptr, "La clé du tirelo n'a pas pu être lue."},
        {"refused", true, true, true, std::make_exception_ptr(std::runtime_error("unexpectedStatus(-25299)")),
         "Le trousseau a refusé d'enregistrer la clé : unexpectedStatus(-25299)"},
        {"stored", true, true, true, nullptr, std::nullopt},
    };
    // Off for the whole table: this preference stops a key from being kept after an unlock, but
    // not when the user asks for the fingerprint explicitly, as the last row shows.
    preferences->setBoolean(VaultSession::biometryKey, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spy = std::make_shared<SpyStore>();
        keyCache = std::make_shared<FakeKeyCache>();
        keyCache->available = c.available;
        keyCache->storeFailure = c.storeFailure;
        VaultSession& s = c.vaultHeld ? unlockedSession() : makeSession();
        s.setIsUnlocked(c.unlocked);
        s.setErrorMessage(earlier);
        EXPECT_EQ(access::enableTouchID(s), !c.message);
        EXPECT_EQ(s.errorMessage(), c.message);
        EXPECT_EQ(keyCache->kept.has_value(), !c.message);
    }
}

// --- Unlocking by password -------------------------------------------------------------------

TEST_F(AccessTest, WrongPasswordLeavesNoVaultAndTheNextTryReadsTheStoreAgain) {
    storedVault();
    VaultSession& s = session();
    // Starts at false so that both outcomes show: the failed attempt leaves it alone and the
    // successful one turns it on.
    s.setProposerLaBiometrieALAffichage(false);
    spy->clearCalls();
    now::unlock(s, "faux");
    EXPECT_EQ(s.errorMessage(), wrongPassword);
    EXPECT_EQ(s.vault(), nullptr);
    EXPECT_EQ(s.stage(), Stage::locked);
    EXPECT_FALSE(s.proposerLaBiometrieALAffichage());
    EXPECT_EQ(keyCache->count(Call::store), 0);

    now::unlock(s, password);
    // Two attempts, two reads: the vault tried with the wrong password was dropped, so the second
    // attempt starts again from the stored header.
    EXPECT_EQ(spy->count(StoreOperation::loadHeader), 2);
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_EQ(s.stage(), Stage::unlocked);
    EXPECT_TRUE(s.isUnlocked());
    EXPECT_TRUE(s.proposerLaBiometrieALAffichage());
    ASSERT_EQ(s.fiches().size(), 1u);
    EXPECT_EQ(s.fiches()[0].value(EntryField::subject), "Banque");
}

TEST_F(AccessTest, UnlockReportsAStoreThatCannotBeReadOrHoldsNoVault) {
    makeSession();
    now::unlock(session(), password);
    EXPECT_EQ(session().errorMessage(), "Donnée illisible.");  // no header
    EXPECT_EQ(session().stage(), Stage::firstRun);

    storedVault();
    // Armed once storedVault has made its session, so the read that fails is the one made by the
    // unlock.
    spy->failOn(StoreOperation::loadHeader, 1, TireloError::unsupportedVaultVersion(8));
    now::unlock(session(), password);
    EXPECT_EQ(session().errorMessage(), messages::message(TireloError::unsupportedVaultVersion(8)));
    EXPECT_EQ(session().vault(), nullptr);
    EXPECT_EQ(session().stage(), Stage::locked);
}

TEST_F(AccessTest, EveryUnlockConvertsAnOlderVault) {
    for (const Way way : {Way::password, Way::recoveryCode, Way::fingerprint}) {
        SCOPED_TRACE(static_cast<int>(way));
        spy = std::make_shared<SpyStore>();
        keyCache = std::make_shared<FakeKeyCache>();
        auto older = storedOlderVault();
        // The code is enabled while the vault is still in the older format, and its data key goes
        // into the cache, so the same setup serves the three ways. The recovery code changes the
        // password but not that key.
        const std::string code = older->enableRecoveryCode(password);
        keyCache->kept = older->dataKey();
        VaultSession& s = session();
        if (way == Way::password) now::unlock(s, password);
        if (way == Way::recoveryCode) {
            EXPECT_TRUE(now::unlockWithRecoveryCode(s, code, "nouveau", "nouveau"));
        }
        if (way == Way::fingerprint) now::unlockWithTouchID(s, true);
        EXPECT_EQ(s.errorMessage(), std::nullopt);
        EXPECT_EQ(s.stage(), Stage::unlocked);
        ASSERT_NE(s.vault(), nullptr);
        EXPECT_FALSE(s.vault()->needsMigration());
        // Asks the store beneath the spy, so the version seen is the one saved and not one known
        // to the session alone.
        EXPECT_EQ(spy->inner().loadHeader()->version, TireloCore::formatVersion);
        ASSERT_EQ(s.fiches().size(), 1u);
        EXPECT_EQ(s.fiches()[0].value(EntryField::login), "moi");
        EXPECT_EQ(s.fiches()[0].value(EntryField::password), "pw");
    }
}

TEST_F(AccessTest, AFailedConversionLeavesTheVaultClosed) {
    struct Case {
        Way way;
        std::optional<std::string> message;
        bool keyDeleted;
    };
    // The fingerprint row differs because an unlock that fails with a kept key is treated as a key
    // that no longer fits: it is deleted and the message says so. The two others report a general
    // error and leave the cache alone.
    const std::vector<Case> cases = {
        {Way::password, "Une erreur est survenue.", false},
        {Way::recoveryCode, "Une erreur est survenue.", false},
        {Way::fingerprint, staleKey, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.way));
        spy = std::make_shared<SpyStore>();
        keyCache = std::make_shared<FakeKeyCache>();
        auto older = storedOlderVault();
        const std::string code = older->enableRecoveryCode(password);
        keyCache->kept = older->dataKey();
        VaultSession& s = session();
        // The conversion's last write raises the header; the recovery unlock writes one before.
        spy->failOn(StoreOperation::saveHeader, c.way == Way::recoveryCode ? 2 : 1, StoreFailure());
        if (c.way == Way::password) now::unlock(s, password);
        if (c.way == Way::recoveryCode) {
            EXPECT_FALSE(now::unlockWithRecoveryCode(s, code, "nouveau", "nouveau"));
        }
        if (c.way == Way::fingerprint) now::unlockWithTouchID(s, true);
        EXPECT_EQ(s.errorMessage(), c.message);
        EXPECT_EQ(s.stage(), Stage::locked);
        EXPECT_EQ(s.vault(), nullptr);
        EXPECT_FALSE(s.isUnlocked());
        EXPECT_EQ(keyCache->count(Call::deleteKey), c.keyDeleted ? 1 : 0);
        // The key is kept after the vault has fully opened, conversion included, so a failure here
        // must not store one.
        EXPECT_EQ(keyCache->count(Call::store), 0);
        // The new password is in force even though the vault did not open.
        if (c.way == Way::recoveryCode) {
            EXPECT_TRUE(opensWith("nouveau"));
        }
    }
}

// The conversion drops unreadable lines and those in the trash: the unlock says how many, and
// where the store as it was is kept; a copy that cannot be written keeps the vault closed.
TEST_F(AccessTest, AnUnlockThatConvertsSaysWhatWasLeftOutAndWhereTheCopyIs) {
    struct Case {
        const char* name;
        Way way;
        bool leftOut;
        bool rescueOccupied;
    };
    const std::vector<Case> cases = {
        {"unreadable and trashed lines", Way::password, true, false},
        {"every line readable", Way::password, false, false},
        {"no copy, by password", Way::password, true, true},
        {"no copy, by fingerprint", Way::fingerprint, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the copies of the row before, so the single file counted below belongs to this
        // row.
        std::filesystem::remove_all(folder / "Tirelo");
        // The copy is a file that gets reopened as a store further down, so the spy wraps a
        // PersistentVaultStore here.
        spy = std::make_shared<SpyStore>(
            std::make_shared<PersistentVaultStore>(PersistentVaultStore::makeContainer(true)));
        keyCache = std::make_shared<FakeKeyCache>();
        auto older = storedOlderVault();
        std::optional<StoredLine> damaged;
        // Prepares one line of each kind that a conversion leaves out: one in the trash, which is
        // still readable, and one whose contents can no longer be decrypted. The message then has
        // to count them apart, 1 and 1.
        if (c.leftOut) {
            auto thrown =
                older->insertLine(LineKind::comment, "jeté", std::nullopt, Date(700000000), Date(3), 0);
            older->trashLine(thrown.id, Date(700000000));
            auto unreadable =
                older->insertLine(LineKind::comment, "illisible", std::nullopt, Date(700000000), Date(4), 0);
            damaged = *spy->loadLine(unreadable.id);
            // One changed byte is enough to make the line unreadable while its record stays in
            // place. The damaged form is remembered, to be compared with the untouched store or
            // with the copy.
            damaged->payloadCiphertext = flipByte(damaged->payloadCiphertext, 3);
            spy->saveLine(*damaged);
        }
        // A plain file where the folder should be makes the copy impossible to write, whatever
        // rights the test runs with.
        if (c.rescueOccupied) std::ofstream(folder / "Tirelo") << "x";
        keyCache->kept = older->dataKey();
        VaultSession& s = session();
        if (c.way == Way::password) now::unlock(s, password);
        if (c.way == Way::fingerprint) now::unlockWithTouchID(s, true);

        if (c.rescueOccupied) {
            EXPECT_EQ(
                s.errorMessage(),
                "La copie de secours à faire avant de convertir ce tirelo au nouveau format n'a pas pu "
                "être écrite dans ce dossier : " +
                    (folder / "Tirelo").string() +
                    ". Le tirelo n'a été ni ouvert ni modifié. Libérez de la place ou rendez ce dossier "
                    "accessible, puis déverrouillez de nouveau.");
            EXPECT_EQ(s.stage(), Stage::locked);
            EXPECT_EQ(spy->inner().loadHeader()->version, Vault::legacyVersion);
            // The refusal comes before the first change: the header keeps its old version and the
            // damaged line is still there as it was. Reading `damaged` needs leftOut, which both
            // rows with an occupied folder set.
            EXPECT_EQ(spy->inner().loadLine(damaged->id), damaged);
            EXPECT_EQ(keyCache->count(Call::deleteKey), 0);  // the key did open the vault
            continue;
        }
        EXPECT_EQ(s.stage(), Stage::unlocked);
        ASSERT_EQ(s.fiches().size(), 1u);
        const auto copies = filesIn(folder / "Tirelo");
        ASSERT_EQ(copies.size(), 1u);
        // A conversion that left nothing out has nothing to tell, although the copy was written
        // all the same.
        if (!c.leftOut) {
            EXPECT_EQ(s.errorMessage(), std::nullopt);
            continue;
        }
        EXPECT_EQ(
            s.errorMessage(),
            "Le tirelo a été converti au nouveau format, sans 1 ligne illisible et 1 ligne de la corbeille. "
            "Son état d'avant la conversion a été mis à l'abri dans ce fichier : " +
                copies[0].string() + ".");
        // The line is gone from the converted store but still in the copy, damaged as it was.
        // Opening that file as a store also shows that it is complete enough to be read back.
        EXPECT_FALSE(spy->inner().loadLine(damaged->id));
        PersistentVaultStore kept(ModelContainer::open(copies[0]));
        EXPECT_EQ(kept.loadLine(damaged->id), damaged);
    }
}

TEST_F(AccessTest, AVaultHeldWhileLockedIsReusedAndKeepsNoKeyWhenItsConversionFails) {
    storedOlderVault();
    VaultSession& s = session();
    const auto held = std::make_shared<Vault>(spy, kdf);
    s.setVault(held);
    // The conversion raises the header to the current format: make that write fail.
    spy->failOn(StoreOperation::saveHeader, 1, StoreFailure());
    // Forgets the reads made while setting up, so that the zero below speaks of the unlock alone.
    spy->clearCalls();
    now::unlock(s, password);
    EXPECT_EQ(spy->count(StoreOperation::loadHeader), 0);  // the held vault, not a new one
    EXPECT_TRUE(s.errorMessage());
    // A vault that the session already held stays with it after a failure, closed again, whereas
    // one made for the attempt is dropped, as the test of failed conversions shows.
    EXPECT_EQ(s.vault(), held);
    EXPECT_FALSE(held->isUnlocked());
    EXPECT_EQ(s.stage(), Stage::locked);
    EXPECT_FALSE(s.isUnlocked());
    EXPECT_EQ(keyCache->count(Call::store), 0);
}

// --- Unlocking by recovery code --------------------------------------------------------------

TEST_F(AccessTest, RecoveryUnlockChecksTheNewPasswordBeforeTheCode) {
    struct Case {
        std::string code, newPassword, confirmation, message;
        bool storeRead;
    };
    // The first two rows also carry a wrong code. They are refused for the new password, with the
    // store untouched, which shows that this is checked first. The third gets past it, and the
    // store is then read to find that the vault has no recovery code.
    const std::vector<Case> cases = {
        {"faux", "", "autre", newPasswordRequired, false},
        {"faux", "nouveau", "autre", entriesDiffer, false},
        {"AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG", "nouveau", "nouveau",
         messages::message(TireloError(TireloError::Code::noRecoveryCode)), true},
    };
    storedVault();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        spy->clearCalls();
        EXPECT_FALSE(now::unlockWithRecoveryCode(session(), c.code, c.newPassword, c.confirmation));
        EXPECT_EQ(session().errorMessage(), c.message);
        EXPECT_EQ(!spy->calls().empty(), c.storeRead);
        EXPECT_EQ(session().stage(), Stage::locked);
        EXPECT_EQ(session().vault(), nullptr);
    }
    EXPECT_TRUE(opensWith(password));
}

TEST_F(AccessTest, RecoveryUnlockOpensWithTheNewPasswordInForce) {
    auto vault = storedVault();
    // The code is added after the session was made, behind its back. The unlock still knows it
    // because it reads the header from the store at that moment.
    const std::string code = vault->enableRecoveryCode(password);
    VaultSession& s = session();
    s.setProposerLaBiometrieALAffichage(false);

    // The vault now has a code, so a wrong one is reported as wrong and not as missing. The old
    // password must still open the vault: nothing is rewritten before the code has proved right.
    EXPECT_FALSE(now::unlockWithRecoveryCode(s, "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345", "nouveau", "nouveau"));
    EXPECT_EQ(s.errorMessage(), messages::message(TireloError(TireloError::Code::wrongRecoveryCode)));
    EXPECT_TRUE(opensWith(password));

    EXPECT_TRUE(now::unlockWithRecoveryCode(s, code, composed, decomposed));
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_EQ(s.stage(), Stage::unlocked);
    EXPECT_TRUE(s.isUnlocked());
    EXPECT_TRUE(s.proposerLaBiometrieALAffichage());
    EXPECT_TRUE(s.aUnCodeDeSecours());
    EXPECT_EQ(s.fiches().size(), 1u);
    // The data key is the one from before the recovery. The password around it changed, so the
    // entries stay readable without being encrypted again.
    EXPECT_EQ(keyCache->kept, vault->dataKey());
    EXPECT_TRUE(opensWith(composed));
    EXPECT_FALSE(opensWith(password));
}

// --- Unlocking by fingerprint ----------------------------------------------------------------

TEST_F(AccessTest, FingerprintUnlockFollowsTheKeyCacheAnswer) {
    // What the cache will answer. `refused` holds the right key but does not hand it over,
    // `failure` throws, and `otherVault` hands over a random key that cannot open this vault's
    // entry.
    enum class Kept { none, refused, right, otherVault, failure };
    struct Case {
        std::string name;
        bool explicitRequest, available;
        Kept kept;
        std::optional<std::string> message;
        bool opened, deleted;
    };
    // Rows come in pairs that differ in who asked. Where nothing could be tried, an automatic
    // request leaves the earlier message in place and an explicit one explains. A cache error or a
    // stale key is told in both cases. The key is deleted when it was tried and did not fit, not
    // when the prompt was cancelled. On success, an explicit request clears the earlier message
    // and an automatic one keeps it.
    const std::vector<Case> cases = {
        {"explicit, unavailable", true, false, Kept::right, unavailable, false, false},
        {"automatic, unavailable", false, false, Kept::right, earlier, false, false},
        {"explicit, cache error", true, true, Kept::failure, noAnswer, false, false},
        {"automatic, cache error", false, true, Kept::failure, noAnswer, false, false},
        {"explicit, no key", true, true, Kept::none, nothingOpened, false, false},
        {"automatic, no key", false, true, Kept::none, earlier, false, false},
        {"explicit, prompt cancelled", true, true, Kept::refused, nothingOpened, false, false},
        {"automatic, prompt cancelled", false, true, Kept::refused, earlier, false, false},
        {"explicit, key of another vault", true, true, Kept::otherVault, staleKey, false, true},
        {"automatic, key of another vault", false, true, Kept::otherVault, staleKey, false, true},
        {"explicit, right key", true, true, Kept::right, std::nullopt, true, false},
        {"automatic, right key", false, true, Kept::right, earlier, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spy = std::make_shared<SpyStore>();
        keyCache = std::make_shared<FakeKeyCache>();
        auto vault = storedVault();
        keyCache->available = c.available;
        if (c.kept == Kept::right || c.kept == Kept::refused) keyCache->kept = vault->dataKey();
        if (c.kept == Kept::otherVault) keyCache->kept = SymmetricKey::random();
        if (c.kept == Kept::refused) keyCache->loadRefused = true;
        if (c.kept == Kept::failure)
            keyCache->loadFailure = std::make_exception_ptr(std::runtime_error("bus"));
        VaultSession& s = session();
        s.setErrorMessage(earlier);
        // Starts at false, and an automatic request with the right key opens the vault all the
        // same: the flag does not gate the unlock itself. It also stays false afterwards, whereas
        // the password and the recovery code turn it on.
        s.setProposerLaBiometrieALAffichage(false);
        keyCache->calls.clear();

        now::unlockWithTouchID(s, c.explicitRequest);
        EXPECT_EQ(s.errorMessage(), c.message);
        EXPECT_EQ(s.stage(), c.opened ? Stage::unlocked : Stage::locked);
        EXPECT_EQ(s.isUnlocked(), c.opened);
        EXPECT_EQ(s.vault() != nullptr, c.opened);
        EXPECT_EQ(keyCache->count(Call::deleteKey), c.deleted ? 1 : 0);
        EXPECT_EQ(keyCache->count(Call::store), 0);  // never stored again
        EXPECT_FALSE(s.proposerLaBiometrieALAffichage());
        // Some rows end before the key is asked for, so the reason is compared only where a load
        // took place.
        if (keyCache->count(Call::load) > 0) {
            EXPECT_EQ(keyCache->reasons, std::vector<std::string>{"Déverrouiller le tirelo"});
        }
        if (c.opened) {
            EXPECT_EQ(s.fiches().size(), 1u);
        }
    }
}

TEST_F(AccessTest, FingerprintUnlockDoesNothingOutsideTheLockedStageOrWhenNotAllowed) {
    struct Case {
        std::string name;
        Stage stage;
        bool allowed;
    };
    // The cache holds the right key and the request is explicit, so if nothing happens the cause
    // is the stage in the first three rows and the preference in the last.
    const std::vector<Case> cases = {
        {"unlocked", Stage::unlocked, true},
        {"first run", Stage::firstRun, true},
        {"waiting for the cloud", Stage::waitingForCloud, true},
        {"not allowed", Stage::locked, false},
    };
    auto vault = storedVault();
    keyCache->kept = vault->dataKey();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preferences->setBoolean(VaultSession::biometryKey, c.allowed);
        VaultSession& s = makeSession();
        // Forced through the setter, because a session made over a stored vault starts at the
        // locked stage.
        s.setStage(c.stage);
        s.setErrorMessage(earlier);
        keyCache->calls.clear();
        now::unlockWithTouchID(s, true);
        EXPECT_EQ(s.errorMessage(), earlier);
        EXPECT_EQ(s.stage(), c.stage);
        EXPECT_EQ(s.vault(), nullptr);
        EXPECT_TRUE(keyCache->calls.empty());
    }
}

TEST_F(AccessTest, AKeyForAVaultWithoutEntriesIsDroppedAndThePasswordStoresItAgain) {
    auto vault = createVault();  // no record to test a key against
    // This is the right key, but without a record to try it on it cannot be told from a wrong one,
    // so the unlock treats it as stale. The password needs no such proof, and its unlock puts the
    // same key back.
    keyCache->kept = vault->dataKey();
    VaultSession& s = makeSession();
    now::unlockWithTouchID(s, true);
    EXPECT_EQ(s.errorMessage(), staleKey);
    EXPECT_EQ(s.stage(), Stage::locked);
    EXPECT_EQ(keyCache->kept, std::nullopt);
    now::unlock(s, password);
    EXPECT_EQ(keyCache->kept, vault->dataKey());
}

// --- Changing the password -------------------------------------------------------------------

TEST_F(AccessTest, ChangingThePasswordChecksInOrderAndKeepsTheDataKey) {
    struct Case {
        bool vaultHeld;
        std::string current, newPassword, confirmation;
        std::optional<std::string> message;
    };
    // From one row to the next a further check passes: a vault is held, a new password is given,
    // its two entries agree, the current one is right. The last row also types the new password in
    // two encodings.
    const std::vector<Case> cases = {
        {false, "faux", "", "x", lockedText},
        {true, "faux", "", "x", newPasswordRequired},
        {true, "faux", "nouveau", "x", entriesDiffer},
        {true, "faux", "nouveau", "nouveau", wrongPassword},
        {true, std::string(password), composed, decomposed, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.message.value_or("changed"));
        spy = std::make_shared<SpyStore>();
        VaultSession& s = c.vaultHeld ? unlockedSession() : makeSession();
        // Taken before the change, to be compared with the key found afterwards. Without a vault
        // there is none, and that row leaves the loop before the comparison.
        const std::optional<SymmetricKey> key = s.vault() ? s.vault()->dataKey() : std::nullopt;
        s.setErrorMessage(earlier);
        EXPECT_EQ(now::changePassword(s, c.current, c.newPassword, c.confirmation), !c.message);
        EXPECT_EQ(s.errorMessage(), c.message);
        if (!c.vaultHeld) continue;
        // Exactly one of the two passwords opens the store: the new one after a success, the old
        // one after a refusal.
        EXPECT_EQ(opensWith(composed), !c.message);
        EXPECT_EQ(opensWith(password), c.message.has_value());
        // The same data key under the password in force: a kept key stays good.
        Vault reopened(spy, kdf);
        reopened.unlock(c.message ? std::string(password) : composed);
        EXPECT_EQ(reopened.dataKey(), key);
    }
}

// --- Locking ---------------------------------------------------------------------------------

TEST_F(AccessTest, LockClearsTheListedStateInOrderFromEveryStageAndKeepsTheRest) {
    const Uuid id = Uuid::random();
    const auto task = std::make_shared<CancellableTask>();
    // The change signals in the order in which the lock writes the fields, so moving a write in
    // the lock breaks the comparison. The stage comes last: whoever reacts to it finds the vault,
    // the entries and the message already cleared.
    const std::vector<std::string> clearedInOrder = {
        "proposerLaBiometrieALAffichage",
        "revealedValues",
        "secretsDeplies",
        "isAnalyseOpen",
        "brouillon",
        "choixDeFamille",
        "passwordGeneratorRequest",
        "importDeTableau",
        "finDImportDeTableau",
        "codeDeSecoursAffiche",
        "codeDeSecoursIssuDeLaCreation",
        "aUnCodeDeSecours",
        "hasResetVault",
        "vault",
        "isUnlocked",
        "fiches",
        "families",
        "query",
        "errorMessage",
        "stage",
    };
    for (const Stage stage : {Stage::waitingForCloud, Stage::firstRun, Stage::locked, Stage::unlocked}) {
        for (const bool manually : {true, false}) {
            SCOPED_TRACE(::testing::Message() << stage << (manually ? ", manually" : ""));
            spy = std::make_shared<SpyStore>();
            keyCache = std::make_shared<FakeKeyCache>();
            VaultSession& s = unlockedSession();
            // A real family is needed because clearing a list that is already empty sends no
            // signal, and "families" would then be missing from the names recorded.
            s.vault()->createFamily("Travail");
            s.refresh();
            // A second owner keeps the vault alive after the session lets go of it, so the test
            // can see that it was locked and not merely released.
            const std::shared_ptr<Vault> vault = s.vault();
            const std::optional<SymmetricKey> key = vault->dataKey();
            keyCache->kept = key;
            s.setStage(stage);
            // The opposite of what the lock will write, so the change is signalled in both
            // variants. The fields set below likewise get values that differ from the cleared
            // ones.
            s.setProposerLaBiometrieALAffichage(manually);
            s.setFiches({Entry(id, {{EntryField::subject, "x"}}, std::nullopt, {}, std::nullopt, Date(1),
                               Date(1), Date(1), false)});
            s.setQuery("banque");
            s.setTriDescendant(true);
            s.setErrorMessage(earlier);
            s.setLastSafetyCopyPath("/copies/a.tirelo");
            s.setResetSafetyCopyPath("/copies/b.tirelo");
            s.setStoreGeneration(4);
            s.setHasResetVault(true);
            s.setAttachmentsGeneration(3);
            s.setDepotDeFichiersEnCours(id);
            s.setCodeDeSecoursAffiche("ABCD");
            s.setCodeDeSecoursIssuDeLaCreation(true);
            s.setAUnCodeDeSecours(true);
            s.setTacheDeReprise(task);
            s.setRevealedValues({{id, std::nullopt, "s3cret"}});
            s.setSecretsDeplies({id});
            s.setIsAnalyseOpen(true);
            s.setChoixDeFamille(ChoixDeFamille::sansFamille());
            s.setPasswordGeneratorRequest(
                PasswordGeneratorRequest{id, PasswordGeneratorPurpose::composePassword});
            s.setFinDImportDeTableau(FinDImportDeTableau{id, "1 secret importé.", "/tmp/a.csv"});
            ASSERT_FALSE(s.families().empty());
            keyCache->calls.clear();
            // Attached after the setup, so that the setters above leave no names in the record.
            SignalRecorder recorder(s);

            access::lock(s, manually);
            std::vector<std::string> expected = clearedInOrder;
            // From the locked stage the last write changes nothing and sends no signal. Its name
            // is the last in the list, so it can simply be popped.
            if (stage == Stage::locked) expected.pop_back();
            EXPECT_EQ(recorder.notified(), expected);
            EXPECT_EQ(s.proposerLaBiometrieALAffichage(), !manually);
            EXPECT_TRUE(s.revealedValues().empty());
            EXPECT_TRUE(s.secretsDeplies().empty());
            EXPECT_FALSE(s.isAnalyseOpen());
            EXPECT_EQ(s.choixDeFamille(), ChoixDeFamille::toutes());
            EXPECT_EQ(s.passwordGeneratorRequest(), std::nullopt);
            EXPECT_EQ(s.finDImportDeTableau(), std::nullopt);
            EXPECT_EQ(s.codeDeSecoursAffiche(), std::nullopt);
            EXPECT_FALSE(s.codeDeSecoursIssuDeLaCreation());
            EXPECT_FALSE(s.aUnCodeDeSecours());
            EXPECT_FALSE(s.hasResetVault());
            EXPECT_EQ(s.vault(), nullptr);
            EXPECT_FALSE(vault->isUnlocked());  // the key is wiped, not only dropped
            EXPECT_FALSE(s.isUnlocked());
            EXPECT_TRUE(s.fiches().empty());
            EXPECT_TRUE(s.families().empty());
            EXPECT_EQ(s.query(), "");
            EXPECT_EQ(s.errorMessage(), std::nullopt);
            EXPECT_EQ(s.stage(), Stage::locked);
            // Kept.
            EXPECT_TRUE(s.triDescendant());
            EXPECT_EQ(s.lastSafetyCopyPath(), "/copies/a.tirelo");
            EXPECT_EQ(s.resetSafetyCopyPath(), "/copies/b.tirelo");
            EXPECT_EQ(s.storeGeneration(), 4);
            EXPECT_EQ(s.attachmentsGeneration(), 3);
            EXPECT_EQ(s.depotDeFichiersEnCours(), id);
            EXPECT_EQ(s.tacheDeReprise(), task);
            // A creation cancels this task, but a lock leaves it running and still held by the
            // session.
            EXPECT_FALSE(task->isCancelled());
            // The kept key must survive the lock, because it is what lets the fingerprint open the
            // vault again.
            EXPECT_EQ(keyCache->kept, key);
            EXPECT_EQ(keyCache->count(Call::deleteKey), 0);

            // A second lock writes equal values: only the always-notifying ones speak.
            recorder.clear();
            access::lock(s, manually);
            EXPECT_EQ(recorder.notified(), (std::vector<std::string>{"brouillon", "passwordGeneratorRequest",
                                                                     "importDeTableau", "vault"}));
        }
    }
}

TEST_F(AccessTest, AManualLockStopsTheNextAutomaticOfferAndAnUnlockRestoresIt) {
    auto vault = storedVault();
    keyCache->kept = vault->dataKey();
    VaultSession& s = session();
    now::unlock(s, password);
    access::lock(s, true);
    EXPECT_FALSE(s.proposerLaBiometrieALAffichage());
    now::unlock(s, password);
    EXPECT_TRUE(s.proposerLaBiometrieALAffichage());
    access::lock(s, false);
    EXPECT_TRUE(s.proposerLaBiometrieALAffichage());
    // An automatic request: the lock before it was not manual, so the offer was still on and the
    // key kept in the cache opens the vault.
    now::unlockWithTouchID(s, false);
    EXPECT_EQ(s.stage(), Stage::unlocked);
}

TEST_F(AccessTest, ClearingTheMessageNotifiesOnlyWhenOneWasShown) {
    VaultSession& s = makeSession();
    SignalRecorder recorder(s);
    // There is no message yet, so clearing writes an equal value and no signal goes out.
    access::clearErrorMessage(s);
    EXPECT_TRUE(recorder.notified().empty());
    s.setErrorMessage(earlier);
    // Drops the signal of the setter above, so that the one recorded next belongs to the clearing.
    recorder.clear();
    access::clearErrorMessage(s);
    EXPECT_EQ(recorder.notified(), std::vector<std::string>{"errorMessage"});
    EXPECT_EQ(s.errorMessage(), std::nullopt);
}

}  // namespace
}  // namespace tirelo::test
