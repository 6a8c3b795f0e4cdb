/*
 * Takes a vault through creating, opening, unlocking, verifying, sealing, changing its password,
 * moving and locking, over a store that records its calls and can be told to fail. Opening loads
 * the header once and the vault keeps that copy; password checks then work from it alone, while
 * unlocking by key has to load the line records to test the key. Where the store traffic matters,
 * a test calls clearCalls just before the step and compares what was recorded afterwards.
 */
#include <gtest/gtest.h>

#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/vault/Vault.h"
#include "tests/support/Expect.h"
#include "tests/support/Random.h"
#include "tests/support/Records.h"
#include "tests/support/Tamper.h"
#include "tests/support/VaultFixture.h"

namespace tirelo::test {
namespace {

using Op = StoreOperation;

class VaultTest : public VaultFixture {
protected:
    // The stored header with one envelope parameter out of range.
    void breakStoredEnvelope() {
        // The change goes to the store only. A vault that is already open keeps the good header it
        // loaded, so callers must open a new one to meet the zero opsLimit.
        auto header = *spy->inner().loadHeader();
        header.envelope.opsLimit = 0;
        spy->inner().saveHeader(header);
    }
};

TEST_F(VaultTest, OpeningAcceptsFormatsSixAndSevenOnly) {
    // Nothing has been stored yet: a missing header counts as corrupted data, not as an
    // unsupported version.
    EXPECT_THROW_EQ(openVault(), TireloError::corruptedData);
    // Both neighbours of the accepted range are here, 5 and 8, and -7 would pass if the sign were
    // lost. The error carries the refused version.
    for (std::int64_t version : {0, 5, 8, -7}) {
        spy->saveHeader(someHeader(version));
        EXPECT_THROW_EQ(openVault(), TireloError::unsupportedVaultVersion(version));
    }
    for (std::int64_t version : {6, 7}) {
        auto header = someHeader(version, true);
        spy->saveHeader(header);
        spy->clearCalls();
        Vault vault = openVault();
        EXPECT_FALSE(vault.isUnlocked());
        EXPECT_EQ(vault.needsMigration(), version == Vault::legacyVersion);
        EXPECT_EQ(vault.header(), header);
        EXPECT_EQ(spy->operations(), std::vector{Op::loadHeader});
    }
    // Armed after successful loads, so the 1 counts from this point on. The store's own error must
    // reach the caller unchanged.
    spy->failOn(Op::loadHeader, 1, StoreFailure());
    EXPECT_THROW_EQ(openVault(), StoreFailure());
}

TEST_F(VaultTest, CreatingWritesOneCurrentHeaderThatReopensWithThePassword) {
    spy->saveHeader(someHeader(6, true));  // replaced, as the caller was to check first
    spy->clearCalls();
    Vault vault = createVault();
    EXPECT_TRUE(vault.isUnlocked());
    EXPECT_FALSE(vault.needsMigration());
    // A single save and no load: creating does not look at the header it replaces.
    EXPECT_EQ(spy->operations(), std::vector{Op::saveHeader});

    auto stored = spy->inner().loadHeader();
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, vault.header());
    EXPECT_EQ(stored->version, 7);
    EXPECT_EQ(stored->recoveryEnvelope, std::nullopt);
    EXPECT_EQ(stored->envelope.opsLimit, kdf.opsLimit);
    EXPECT_EQ(stored->envelope.memLimit, kdf.memLimit);

    // The reopened vault has only the stored header to work from, so an equal key proves that the
    // envelope written there holds it.
    Vault reopened = openVault();
    reopened.unlock(password);
    EXPECT_EQ(reopened.dataKey(), vault.dataKey());

    // The core refuses no password: the application does.
    Vault empty = createVault("");
    Vault reopenedEmpty = openVault();
    EXPECT_THROW_EQ(reopenedEmpty.unlock(password), TireloError::wrongPassword);
    reopenedEmpty.unlock("");
    EXPECT_EQ(reopenedEmpty.dataKey(), empty.dataKey());
}

TEST_F(VaultTest, CreatingWritesNothingWhenTheKeyOrItsEnvelopeCannotBeMade) {
    // The number is how many draws succeed before the source fails. With 0 the data key itself
    // cannot be drawn; with 1 the key is drawn and the envelope's salt is what fails, hence the
    // two different errors below.
    FailingRandomSource noKey(0), noSalt(1);
    EXPECT_THROW(Vault::create(spy, password, kdf, noKey), CipherError);
    EXPECT_THROW_EQ(Vault::create(spy, password, kdf, noSalt), TireloError::derivationFailed);
    EXPECT_THROW_EQ(Vault::create(spy, password, KdfParams{0, 8192}), TireloError::derivationFailed);
    // All three failures come before the save, so the order is key, envelope, then store. Saving
    // earlier could leave a header that no password opens.
    EXPECT_TRUE(spy->calls().empty());

    spy->failOn(Op::saveHeader, 1, StoreFailure());
    EXPECT_THROW_EQ(createVault(), StoreFailure());
}

TEST_F(VaultTest, UnlockingByPasswordTouchesNoStoreAndFailsWithoutChange) {
    auto key = createVault().dataKey();
    Vault vault = openVault();
    spy->clearCalls();
    EXPECT_THROW_EQ(vault.unlock("mot de passe maitre"), TireloError::wrongPassword);
    EXPECT_FALSE(vault.isUnlocked());
    vault.unlock(password);
    EXPECT_EQ(vault.dataKey(), key);
    // A wrong password given to an open vault neither locks it nor replaces its key.
    EXPECT_THROW_EQ(vault.unlock("autre"), TireloError::wrongPassword);
    EXPECT_EQ(vault.dataKey(), key);
    EXPECT_TRUE(spy->calls().empty());

    breakStoredEnvelope();
    // Opening succeeds because it checks the version, not the envelope's parameters. These only
    // matter once a key is derived, and the error then differs from that of a wrong password.
    Vault broken = openVault();
    EXPECT_THROW_EQ(broken.unlock(password), TireloError::derivationFailed);
    EXPECT_FALSE(broken.isUnlocked());
}

TEST_F(VaultTest, AFormatSixVaultUnlocksTheSameWay) {
    auto key = createVault().dataKey();
    auto header = *spy->inner().loadHeader();
    // Only the version number changes. The envelope is the one made for format 7, so both formats
    // must read it alike.
    header.version = 6;
    spy->inner().saveHeader(header);
    Vault vault = openVault();
    EXPECT_TRUE(vault.needsMigration());
    vault.unlock(password);
    EXPECT_EQ(vault.dataKey(), key);
}

TEST_F(VaultTest, VerifyingAnswersWithoutUnlocking) {
    createVault();
    Vault vault = openVault();
    spy->clearCalls();
    EXPECT_FALSE(vault.verify("autre"));
    EXPECT_TRUE(vault.verify(password));
    EXPECT_FALSE(vault.isUnlocked());
    vault.unlock(password);
    // The answer is about the password alone: a false one leaves an open vault open, as a true one
    // left the locked vault locked above.
    EXPECT_FALSE(vault.verify("autre"));
    EXPECT_TRUE(vault.isUnlocked());
    EXPECT_TRUE(spy->calls().empty());

    breakStoredEnvelope();
    EXPECT_THROW_EQ(openVault().verify(password), TireloError::derivationFailed);
}

TEST_F(VaultTest, LockingDropsTheKeyAndContentOperationsThenTouchNoStore) {
    Vault vault = createVault();
    auto box = vault.seal(json::Json("F00D"));
    EXPECT_EQ(vault.openString(box), "F00D");
    EXPECT_EQ(vault.unseal<StoredFamily>(vault.seal(someFamily().toJson())).nameCiphertext.size(), 40u);
    // The vault adds nothing of its own around the cipher: a box it sealed opens with the bare
    // data key.
    EXPECT_EQ(ContentCipher::openString(box, *vault.dataKey()), "F00D");
    // This box decrypts correctly but holds an object. openString must refuse any value that is
    // not a string.
    EXPECT_THROW_EQ(vault.openString(vault.seal(json::Json::object())), TireloError::corruptedData);

    vault.lock();
    EXPECT_FALSE(vault.isUnlocked());
    EXPECT_EQ(vault.dataKey(), std::nullopt);
    spy->clearCalls();
    EXPECT_THROW_EQ(vault.seal(json::Json("F00D")), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.openString(box), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.unseal<StoredFamily>(box), TireloError::vaultLocked);
    EXPECT_TRUE(spy->calls().empty());

    vault.unlock(password);  // store and header stay
    EXPECT_EQ(vault.openString(box), "F00D");
}

TEST_F(VaultTest, MovingAVaultLeavesTheOriginalLocked) {
    Vault vault = createVault();
    auto key = vault.dataKey();
    Vault moved = std::move(vault);
    EXPECT_EQ(moved.dataKey(), key);
    EXPECT_FALSE(vault.isUnlocked());  // NOLINT(bugprone-use-after-move): that is the point
    Vault other = openVault();
    // Assignment goes to a vault that already has a store and a header, unlike the construction
    // above, and must bring the key along as well.
    other = std::move(moved);
    EXPECT_EQ(other.dataKey(), key);
    EXPECT_FALSE(moved.isUnlocked());  // NOLINT(bugprone-use-after-move)
    // It has no store: it stays locked whatever it is given.
    EXPECT_THROW_EQ(moved.unlock(*key), TireloError::vaultLocked);      // NOLINT(bugprone-use-after-move)
    EXPECT_THROW_EQ(moved.unlock(password), TireloError::vaultLocked);  // NOLINT(bugprone-use-after-move)
    EXPECT_THROW_EQ(moved.entries(), TireloError::vaultLocked);         // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(moved.isUnlocked());                                   // NOLINT(bugprone-use-after-move)
}

TEST_F(VaultTest, UnlockingByKeyNeedsALineRecordAndAWitnessThatOpens) {
    Vault creator = createVault();
    auto key = *creator.dataKey();
    Vault vault = openVault();
    spy->clearCalls();
    // The key is right, but without a line record there is nothing to test it against, so the
    // vault stays locked rather than accept it unproved.
    EXPECT_THROW_EQ(vault.unlock(key), TireloError::vaultLocked);
    EXPECT_EQ(spy->operations(), std::vector{Op::loadLines});

    // Witnesses that do not open under the key, or hold no string.
    auto line = sealedLine(key);
    // Decrypting is not enough: the object and the raw bytes are sealed under the right key, yet
    // neither is a JSON string, as F00D without quotes does not parse.
    std::vector<Bytes> badWitnesses{{},
                                    Bytes(27),
                                    flipByte(line.witnessCiphertext, 20),
                                    resealUnderForeignKey(line.witnessCiphertext, key),
                                    ContentCipher::seal(json::Json::object(), key),
                                    ContentCipher::sealData(bytesOf("F00D"), key),
                                    line.payloadCiphertext};
    for (const auto& witness : badWitnesses) {
        auto bad = sealedLine(key);
        bad.witnessCiphertext = witness;
        spy->saveLine(bad);
    }
    // The right key is still refused, now as corrupted data: records exist, but none of their
    // witnesses passes.
    EXPECT_THROW_EQ(vault.unlock(key), TireloError::corruptedData);
    EXPECT_FALSE(vault.isUnlocked());

    // The password route does not consult the witnesses, so it works although each stored one is
    // bad.
    vault.unlock(password);
    EXPECT_THROW_EQ(vault.unlock(randomKey()), TireloError::corruptedData);
    EXPECT_EQ(vault.dataKey(), key);
    spy->inner().saveLine(sealedLine(randomKey()));  // another vault's record
    // The record just saved and the key tried here come from separate random draws, so they do not
    // match, and the vault keeps its earlier key.
    EXPECT_THROW_EQ(vault.unlock(randomKey()), TireloError::corruptedData);
    EXPECT_EQ(vault.dataKey(), key);

    // Any string passes, even one that is not the record's identifier.
    auto foreignText = sealedLine(key);
    foreignText.witnessCiphertext = ContentCipher::seal(json::Json("autre chose"), key);
    spy->saveLine(foreignText);
    Vault locked = openVault();
    spy->clearCalls();
    // The bad records are still in the store: one witness that passes is enough.
    locked.unlock(key);
    EXPECT_EQ(locked.dataKey(), key);
    EXPECT_EQ(spy->operations(), std::vector{Op::loadLines});
}

TEST_F(VaultTest, UnlockingByKeyLooksPastDamagedRecordsInStoreOrder) {
    auto key = *createVault().dataKey();
    // Store order is the store's own: draw identifiers until the sound record comes last.
    Uuid soundId;
    // If each of the three records is equally likely to come last, 200 misses in a row have a
    // chance of (2/3)^200, about 10^-35. The assertion after the loop stops the test in that case,
    // since a sound record found earlier would prove nothing about looking past the others.
    for (int attempt = 0; attempt < 200; ++attempt) {
        for (const auto& line : spy->inner().loadLines()) spy->inner().deleteLine(line.id);
        auto damaged = sealedLine(key);
        damaged.witnessCiphertext = flipByte(damaged.witnessCiphertext, 0);
        auto foreign = sealedLine(randomKey());
        auto sound = sealedLine(key);
        soundId = sound.id;
        for (const auto& line : {sound, foreign, damaged}) spy->inner().saveLine(line);
        if (spy->inner().loadLines().back().id == soundId) break;
    }
    ASSERT_EQ(spy->inner().loadLines().back().id, soundId);
    Vault vault = openVault();
    vault.unlock(key);
    EXPECT_EQ(vault.dataKey(), key);
}

TEST_F(VaultTest, ChangingThePasswordKeepsTheKeyTheRecoveryEnvelopeAndTheLockState) {
    auto key = *createVault().dataKey();
    auto header = *spy->inner().loadHeader();
    // An old version shows that a password change does not migrate the vault on the way.
    header.version = 6;
    header.recoveryEnvelope = Envelope::seal(key, "ABCDEFGHJKLMNPQRSTUVWXYZ2345", kdf);
    spy->inner().saveHeader(header);

    Vault vault = openVault();
    spy->clearCalls();
    // This works on a locked vault because the old password opens the envelope, and the key found
    // there is sealed again under the new one.
    vault.changePassword(password, "nouveau");
    EXPECT_FALSE(vault.isUnlocked());
    EXPECT_EQ(spy->operations(), std::vector{Op::saveHeader});
    auto stored = *spy->inner().loadHeader();
    EXPECT_EQ(stored, vault.header());
    EXPECT_EQ(stored.version, 6);
    EXPECT_EQ(stored.recoveryEnvelope, header.recoveryEnvelope);
    // The recovery code still yields the data key because that key never changed; only the
    // password's envelope was made anew.
    EXPECT_EQ(Envelope::open(*stored.recoveryEnvelope, "ABCDEFGHJKLMNPQRSTUVWXYZ2345"), key);

    Vault reopened = openVault();
    EXPECT_THROW_EQ(reopened.unlock(password), TireloError::wrongPassword);
    reopened.unlock("nouveau");
    EXPECT_EQ(reopened.dataKey(), key);

    reopened.changePassword("nouveau", "");  // an empty one too; the unlocked vault stays so
    EXPECT_EQ(reopened.dataKey(), key);
    reopened.lock();
    reopened.unlock("");
    EXPECT_EQ(reopened.dataKey(), key);
}

TEST_F(VaultTest, AFailedPasswordChangeLeavesTheHeaderAsItWas) {
    Vault vault = createVault();
    auto before = vault.header();
    spy->clearCalls();
    // The current password is checked before anything is written, even though the vault is open
    // and already holds its key.
    EXPECT_THROW_EQ(vault.changePassword("autre", "nouveau"), TireloError::wrongPassword);
    EXPECT_TRUE(spy->calls().empty());

    spy->failOn(Op::saveHeader, 1, StoreFailure());
    EXPECT_THROW_EQ(vault.changePassword(password, "nouveau"), StoreFailure());
    // The spy records the attempt even though it fails. The vault may take the new header only
    // after the save succeeds, or memory and store would disagree on the password.
    EXPECT_EQ(spy->operations(), std::vector{Op::saveHeader});
    EXPECT_EQ(vault.header(), before);
    EXPECT_EQ(spy->inner().loadHeader(), before);
    // Locking first drops the key, so the next unlock has to go through the envelope the vault
    // still remembers.
    vault.lock();
    vault.unlock(password);
    EXPECT_THROW_EQ(vault.unlock("nouveau"), TireloError::wrongPassword);
}

TEST(VaultSlow, NewVaultsUseTheProductionKeyDerivation) {
    auto store = std::make_shared<InMemoryVaultStore>();
    // No derivation parameters are passed, so the defaults apply, unlike the fixture's own kdf
    // elsewhere. The memory limit expected below is 256 x 1024 x 1024.
    auto key = Vault::create(store, "mot de passe").dataKey();
    auto header = *store->loadHeader();
    EXPECT_EQ(header.envelope.opsLimit, 9);
    EXPECT_EQ(header.envelope.memLimit, 268435456);
    Vault vault(store);
    vault.unlock("mot de passe");
    EXPECT_EQ(vault.dataKey(), key);
}

}  // namespace
}  // namespace tirelo::test
