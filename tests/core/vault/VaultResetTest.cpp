/*
 * Resets a vault in two ways, through an open Vault object or through a store and a password, and
 * compares the returned outcome with what remains. A reset copies the stored header and records
 * into the rescue folder before the store is emptied, so the tests look at the folder, the inner
 * store and the lock state together.
 */
#include <gtest/gtest.h>

#include "TireloCore/backup/Backup.h"
#include "TireloCore/crypto/TireloError.h"
#include "tests/support/Expect.h"
#include "tests/support/Records.h"
#include "tests/support/TestFolder.h"
#include "tests/support/VaultFixture.h"

namespace tirelo::test {
namespace {

using Op = StoreOperation;

class VaultReset : public VaultFixture {
protected:
    TestFolder folder;
    const fs::path& rescue = folder.rescue;
};

TEST_F(VaultReset, OfALockedVaultReadsNothing) {
    createVault();
    Vault vault = openVault();
    spy->clearCalls();
    EXPECT_THROW_EQ(vault.reset(rescue), TireloError::vaultLocked);
    EXPECT_TRUE(spy->calls().empty());
    EXPECT_FALSE(fs::exists(rescue));
}

TEST_F(VaultReset, CopiesTheStoredHeaderAndLocksOnlyOnSuccess) {
    Vault vault = createVault();
    vault.createFamily("Banque");
    spy->inner().saveLine(sealedLine(*vault.dataKey()));

    // Without a stored header there is nothing to copy, whatever the vault remembers.
    VaultHeader stored = *spy->inner().loadHeader();
    spy->inner().deleteHeader();
    EXPECT_THROW_EQ(vault.reset(rescue), TireloError::corruptedData);
    EXPECT_FALSE(fs::exists(rescue));

    // A failed reset keeps the vault open, and every record.
    stored.recoveryEnvelope = someEnvelope(5);
    spy->inner().saveHeader(stored);
    spy->failOn(Op::deleteFamily, 1, StoreFailure());
    EXPECT_THROW(vault.reset(rescue), ResetError);
    EXPECT_TRUE(vault.isUnlocked());

    EXPECT_EQ(spy->inner().loadLines().size(), 1u);

    // Whatever the failed attempt left is cleared, so filesIn(rescue).at(0) can only be the second
    // reset's copy.
    fs::remove_all(rescue);
    ResetOutcome outcome = vault.reset(rescue);
    // One line and one family give 1, 1, 0; the lone line in the next test gives 1, 0, 0.
    EXPECT_EQ(outcome, (ResetOutcome{filesIn(rescue).at(0), 1, 1, 0, {}}));
    EXPECT_FALSE(vault.isUnlocked());
    // The recovery envelope was added behind the vault's back, so equality shows the header came
    // from the store.
    EXPECT_EQ(BackupArchive::fromJson(json::parse(readFile(outcome.safetyCopy))).header, stored);
    EXPECT_FALSE(spy->inner().loadHeader());
}

TEST_F(VaultReset, OfAClosedVaultTakesItsPassword) {
    Vault vault = createVault();
    spy->inner().saveLine(sealedLine(*vault.dataKey()));
    EXPECT_THROW_EQ(Vault::reset(*spy, "pas le bon", rescue), TireloError::wrongPassword);
    ResetOutcome outcome = Vault::reset(*spy, password, rescue);
    EXPECT_EQ(outcome, (ResetOutcome{filesIn(rescue).at(0), 1, 0, 0, {}}));
    // The static reset knows only the store, so this object keeps its key.
    EXPECT_TRUE(vault.isUnlocked());
}

}  // namespace
}  // namespace tirelo::test
