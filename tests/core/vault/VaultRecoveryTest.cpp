/*
 * Exercises the recovery code, a second way into a vault beside its password. The header holds one
 * envelope for the password and an optional one for the code, and both lead to the same data key,
 * which the fixture keeps for comparison. Tests mostly open vaults with reopened(), then compare
 * the vault's own header, the header in the store and the calls made. The refusal and failure
 * tests check that a rejected step leaves the headers and the lock state as they were, and the
 * last test applies derivations made ahead of time.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>

#include "TireloCore/base/PasswordGeneratorError.h"
#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/RecoveryCode.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/vault/Vault.h"
#include "tests/support/Expect.h"
#include "tests/support/Random.h"
#include "tests/support/SpyStore.h"

namespace tirelo {
namespace {

using test::SpyStore;
using test::StoreFailure;
using test::StoreOperation;

constexpr std::string_view password = "cheval correct";

// How a user might type a code back: small letters, spaces for hyphens.
std::string typedCasually(std::string code) {
    // The cast to unsigned char is required, since std::tolower has undefined behaviour for most
    // negative values. "ABCD-EFGH" becomes "abcd efgh".
    for (char& c : code) c = c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return code;
}

class VaultRecovery : public ::testing::Test {
protected:
    // Makes the vault once with the cheapest derivation, keeps its data key and lets the vault
    // object go, so tests start from what the store holds.
    VaultRecovery() : store(std::make_shared<SpyStore>()) {
        Vault created = Vault::create(store, password, KdfParams::cheapest());
        key = created.dataKey();
        store->clearCalls();
    }

    // The vault as the program finds it at start: locked, header read from the store.
    Vault reopened() {
        // The constructor reads the header, so the calls are cleared after it and a test counts
        // its own steps. Clearing also drops calls recorded earlier in the test.
        Vault vault(store, KdfParams::cheapest());
        store->clearCalls();
        return vault;
    }

    VaultHeader storedHeader() { return *store->inner().loadHeader(); }

    std::shared_ptr<SpyStore> store;
    std::optional<SymmetricKey> key;
};

TEST_F(VaultRecovery, EnabledCodeUnlocksAsTypedAndKeepsWorking) {
    Vault vault = reopened();
    EXPECT_FALSE(vault.hasRecoveryCode());
    const VaultEnvelope passwordEnvelope = vault.header().envelope;

    const std::string code = vault.enableRecoveryCode(password);
    // 28 symbols in seven groups of four, with six hyphens between them: 28 + 6 = 34.
    EXPECT_EQ(code.size(), 34u);
    EXPECT_EQ(RecoveryCode::format(*RecoveryCode::normalize(code)), code);
    EXPECT_TRUE(vault.hasRecoveryCode());
    EXPECT_FALSE(vault.isUnlocked());  // lock state untouched
    EXPECT_EQ(store->operations(), std::vector{StoreOperation::saveHeader});
    EXPECT_EQ(storedHeader(), vault.header());
    // Enabling needs the password but not an unlocked vault, and adds the second envelope without
    // resealing the first.
    EXPECT_EQ(vault.header().envelope, passwordEnvelope);
    EXPECT_EQ(vault.header().recoveryEnvelope->opsLimit, KdfParams::cheapest().opsLimit);
    EXPECT_EQ(vault.header().recoveryEnvelope->memLimit, KdfParams::cheapest().memLimit);

    Vault later = reopened();
    // Recovery takes the code and a new password together. One header save replaces the password
    // envelope; the recovery envelope stays, which is why the same code works again further down.
    later.unlockWithRecoveryCode(typedCasually(code), "nouveau");
    EXPECT_TRUE(later.isUnlocked());
    EXPECT_EQ(later.dataKey(), key);
    EXPECT_EQ(store->operations(), std::vector{StoreOperation::saveHeader});
    EXPECT_EQ(storedHeader(), later.header());
    EXPECT_EQ(later.header().recoveryEnvelope, vault.header().recoveryEnvelope);
    EXPECT_FALSE(later.verify(password));
    EXPECT_TRUE(later.verify("nouveau"));

    // The same code again, this time with an empty new password (refusing one is the caller's task).
    Vault again = reopened();
    again.unlockWithRecoveryCode(code, "");
    EXPECT_EQ(again.dataKey(), key);
    EXPECT_TRUE(reopened().verify(""));
}

TEST_F(VaultRecovery, AnotherCodeReplacesTheFirst) {
    Vault vault = reopened();
    const std::string first = vault.enableRecoveryCode(password);
    const std::string second = vault.enableRecoveryCode(password);
    EXPECT_NE(first, second);
    // The header has room for one recovery envelope, so the second code overwrites the first,
    // which then fails like any wrong code.
    EXPECT_THROW_EQ(reopened().unlockWithRecoveryCode(first, "x"), TireloError::wrongRecoveryCode);
    Vault later = reopened();
    later.unlockWithRecoveryCode(second, "x");
    EXPECT_EQ(later.dataKey(), key);
}

TEST_F(VaultRecovery, CodeMadeBeforeAPasswordChangeStillUnlocks) {
    Vault vault = reopened();
    const std::string code = vault.enableRecoveryCode(password, Date(720000000));
    vault.changePassword(password, "autre");
    Vault later = reopened();
    later.unlockWithRecoveryCode(code, "troisième");
    EXPECT_EQ(later.dataKey(), key);
    // The code's date lives as long as the code, through both password changes.
    EXPECT_EQ(storedHeader().recoveryCodeCreatedAt, Date(720000000));
    later.disableRecoveryCode("troisième");
    EXPECT_EQ(storedHeader().recoveryCodeCreatedAt, std::nullopt);
}

TEST_F(VaultRecovery, DisablingWithdrawsTheCodeAndIsQuietWithoutOne) {
    Vault vault = reopened();
    vault.disableRecoveryCode(password);  // nothing to withdraw: nothing written
    EXPECT_TRUE(store->calls().empty());

    const std::string code = vault.enableRecoveryCode(password);
    store->clearCalls();
    vault.disableRecoveryCode(password);
    EXPECT_FALSE(vault.hasRecoveryCode());
    EXPECT_EQ(store->operations(), std::vector{StoreOperation::saveHeader});
    EXPECT_FALSE(storedHeader().recoveryEnvelope);
    EXPECT_THROW_EQ(reopened().unlockWithRecoveryCode(code, "x"), TireloError::noRecoveryCode);
}

// Every refusal leaves the header and the lock state as they were and writes nothing.
TEST_F(VaultRecovery, RefusalsChangeNothing) {
    std::string code;
    {
        Vault vault = reopened();
        code = vault.enableRecoveryCode(password);
    }
    std::string wrongCode = code;
    // Swaps the first symbol for another letter, so this code keeps the right form and fails when
    // it is tried on the envelope; the variants after it are malformed.
    wrongCode[0] = wrongCode[0] == 'A' ? 'B' : 'A';
    std::string withO = code, withI = code, withZero = code, withOne = code;
    // Each variant puts O, i, 0 or 1 in the second place. The error is the same as for a code that
    // does not open, so a caller has one case to handle.
    withO[1] = 'O';
    withI[1] = 'i';
    withZero[1] = '0';
    withOne[1] = '1';
    const std::string shortByOne = code.substr(0, code.size() - 1);

    struct Case {
        const char* name;
        std::function<void(Vault&)> call;
        TireloError expected;
    };
    const Case cases[] = {
        {"enable, wrong password", [](Vault& v) { v.enableRecoveryCode("faux"); },
         TireloError::wrongPassword},
        {"disable, wrong password", [](Vault& v) { v.disableRecoveryCode("faux"); },
         TireloError::wrongPassword},
        {"code not opening", [&](Vault& v) { v.unlockWithRecoveryCode(wrongCode, "n"); },
         TireloError::wrongRecoveryCode},
        {"code with O", [&](Vault& v) { v.unlockWithRecoveryCode(withO, "n"); },
         TireloError::wrongRecoveryCode},
        {"code with i", [&](Vault& v) { v.unlockWithRecoveryCode(withI, "n"); },
         TireloError::wrongRecoveryCode},
        {"code with 0", [&](Vault& v) { v.unlockWithRecoveryCode(withZero, "n"); },
         TireloError::wrongRecoveryCode},
        {"code with 1", [&](Vault& v) { v.unlockWithRecoveryCode(withOne, "n"); },
         TireloError::wrongRecoveryCode},
        {"code one short", [&](Vault& v) { v.unlockWithRecoveryCode(shortByOne, "n"); },
         TireloError::wrongRecoveryCode},
        {"password as code", [](Vault& v) { v.unlockWithRecoveryCode(password, "n"); },
         TireloError::wrongRecoveryCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh vault for each case, so that no case inherits state from the one before. Its
        // calls are already cleared, and the empty list below means not even a read took place.
        Vault vault = reopened();
        const VaultHeader before = vault.header();
        EXPECT_THROW_EQ(c.call(vault), c.expected);
        EXPECT_EQ(vault.header(), before) << c.name;
        EXPECT_FALSE(vault.isUnlocked()) << c.name;
        EXPECT_TRUE(store->calls().empty()) << c.name;
    }
}

TEST_F(VaultRecovery, WithoutACodeUnlockRefusesWhateverIsTyped) {
    // The missing code is noticed whatever the text looks like: empty, malformed and well-formed
    // input give the same error.
    for (const char* typed : {"", "pas un code", "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345"}) {
        Vault vault = reopened();
        EXPECT_THROW_EQ(vault.unlockWithRecoveryCode(typed, "n"), TireloError::noRecoveryCode);
        EXPECT_FALSE(vault.isUnlocked());
        EXPECT_TRUE(store->calls().empty());
    }
}

// Envelope limits outside the accepted range stop the derivation itself; the recovery path
// must not dress that up as a wrong code.
TEST_F(VaultRecovery, DerivationFailurePassesUnchanged) {
    std::string code = reopened().enableRecoveryCode(password);
    VaultHeader damaged = storedHeader();
    // Both envelopes get the bad limit, because enabling and disabling derive from the password
    // envelope while unlocking derives from the recovery one. Password and code are right, so
    // neither can be blamed for the failure.
    damaged.envelope.opsLimit = 0;
    damaged.recoveryEnvelope->opsLimit = 0;
    store->inner().saveHeader(damaged);
    Vault vault = reopened();
    EXPECT_THROW_EQ(vault.enableRecoveryCode(password), TireloError::derivationFailed);
    EXPECT_THROW_EQ(vault.disableRecoveryCode(password), TireloError::derivationFailed);
    EXPECT_THROW_EQ(vault.unlockWithRecoveryCode(code, "n"), TireloError::derivationFailed);
    EXPECT_EQ(vault.header(), damaged);
    EXPECT_TRUE(store->calls().empty());
}

TEST_F(VaultRecovery, FailedHeaderSaveKeepsHeaderAndKey) {
    const std::string code = reopened().enableRecoveryCode(password);
    const VaultHeader before = storedHeader();
    const std::function<void(Vault&)> calls[] = {
        [](Vault& v) { v.enableRecoveryCode(password); },
        [](Vault& v) { v.disableRecoveryCode(password); },
        [&](Vault& v) { v.unlockWithRecoveryCode(code, "n"); },
    };
    for (const auto& call : calls) {
        Vault vault = reopened();
        // The one header save of each step fails. The vault's own header must still match the old
        // one, so it may change only once the save has succeeded, and recovery must not leave the
        // vault unlocked.
        store->failOn(StoreOperation::saveHeader, 1, StoreFailure());
        EXPECT_THROW_EQ(call(vault), StoreFailure());
        EXPECT_EQ(vault.header(), before);
        EXPECT_FALSE(vault.isUnlocked());
        EXPECT_EQ(storedHeader(), before);
    }
}

TEST_F(VaultRecovery, FailingRandomSourceWritesNothing) {
    // No code at all; then a code of 28 draws but no salt for its envelope.
    {
        test::FailingRandomSource random(0);
        Vault vault(store, KdfParams::cheapest(), random);
        store->clearCalls();
        // The two shortages show up as different errors: the code comes from the password
        // generator, while a missing salt is reported by the derivation.
        EXPECT_THROW_EQ(vault.enableRecoveryCode(password), PasswordGeneratorError::randomSourceUnavailable);
        EXPECT_FALSE(vault.hasRecoveryCode());
        EXPECT_TRUE(store->calls().empty());
    }
    {
        // One draw for each of the 28 symbols, so the source runs out just as the salt is needed.
        test::FailingRandomSource random(28);
        Vault vault(store, KdfParams::cheapest(), random);
        store->clearCalls();
        EXPECT_THROW_EQ(vault.enableRecoveryCode(password), TireloError::derivationFailed);
        EXPECT_FALSE(vault.hasRecoveryCode());
        EXPECT_TRUE(store->calls().empty());
    }
}

// A derivation made apart is applied only to the envelope it was made from: once the header
// moved on (another password, another code), applying it changes nothing and says so.
TEST_F(VaultRecovery, ADerivationForAnEnvelopeReplacedMeanwhileIsRefused) {
    Vault vault = reopened();
    vault.unlock(password);
    const std::string code = vault.enableRecoveryCode(password);
    const KdfParams kdf = KdfParams::cheapest();
    const VaultHeader before = vault.header();
    // These static steps are given a header or an envelope and neither a vault nor a store, so the
    // slow derivation can be done apart and applied later. Here they all start from the header as
    // it was before the changes below.
    const Vault::OpenedEnvelope opened = Vault::deriveOpening(before.envelope, password);
    const Vault::Resealed resealed = Vault::deriveReseal(opened, "autre", kdf, RandomSource::system());
    const Vault::NewRecoveryCode made = Vault::deriveRecoveryCode(opened, kdf, RandomSource::system());
    const Vault::RecoveryOpening opening =
        Vault::deriveRecoveryOpening(before, code, "autre", kdf, RandomSource::system());

    // Meanwhile: a new password and a new code.
    vault.changePassword(password, "ailleurs");
    vault.enableRecoveryCode("ailleurs");
    const VaultHeader now = storedHeader();
    store->clearCalls();

    Vault locked = reopened();
    EXPECT_FALSE(locked.opens(opened));
    EXPECT_THROW_EQ(locked.unlock(opened), TireloError::wrongPassword);
    EXPECT_FALSE(locked.isUnlocked());
    EXPECT_THROW_EQ(vault.changePassword(resealed), TireloError::wrongPassword);
    // A new code is tied to the password envelope it was derived from, so a stale one counts as a
    // wrong password; the recovery opening is tied to the recovery envelope and gives the other
    // error.
    EXPECT_THROW_EQ(vault.enableRecoveryCode(made), TireloError::wrongPassword);
    EXPECT_THROW_EQ(vault.disableRecoveryCode(opened), TireloError::wrongPassword);
    EXPECT_THROW_EQ(locked.unlockWithRecoveryCode(opening), TireloError::wrongRecoveryCode);
    EXPECT_THROW_EQ(Vault::reset(*store, opened, std::filesystem::temp_directory_path()),
                    TireloError::wrongPassword);
    EXPECT_EQ(storedHeader(), now);
    EXPECT_EQ(store->count(StoreOperation::saveHeader), 0);

    // Made for the header in force, the same steps apply.
    const Vault::OpenedEnvelope current = Vault::deriveOpening(now.envelope, "ailleurs");
    locked.unlock(current);
    EXPECT_TRUE(locked.isUnlocked());
    EXPECT_EQ(locked.dataKey(), key);
}

}  // namespace
}  // namespace tirelo
