#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/session/VaultSessionFamilies.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/session/VaultSessionRevelations.h"
#include "TireloCore/base/KdfParams.h"
#include "TireloCore/vault/Vault.h"
#include "tests/support/SpyStore.h"
#include "tests/support/session/FakeKeyCache.h"
#include "tests/support/session/FixedClock.h"
#include "tests/support/session/SessionWaits.h"
#include "tests/support/session/SignalRecorder.h"

namespace tirelo::test {

// A session over a SpyStore (over an InMemoryVaultStore) with the cheapest key derivation, a
// fake key cache, a fixed clock and preferences in an INI file of a temporary folder that is
// removed after the test.
class SessionFixture : public ::testing::Test {
protected:
    static constexpr KdfParams kdf = KdfParams::cheapest();
    static constexpr std::string_view password = "mot de passe maître";

    SessionFixture();
    ~SessionFixture() override;

    // A new session over the store as it is now: it reads its first stage from it.
    VaultSession& makeSession(std::shared_ptr<CloudImportGate> cloud = nullptr);
    // The same over another key cache.
    VaultSession& makeSession(std::shared_ptr<KeyCache> cache, std::shared_ptr<CloudImportGate> cloud);
    // The session made last, or a new one.
    VaultSession& session();
    // A new vault in the store, unlocked; the session does not hold it.
    std::shared_ptr<Vault> createVault(std::string_view masterPassword = password);
    // A new session holding a new unlocked vault, in the unlocked stage with its lists loaded.
    VaultSession& unlockedSession();
    VaultSession& unlockedSession(std::shared_ptr<KeyCache> cache);
    // Another view of the preferences file, as a later run of the program reads it.
    std::shared_ptr<SettingsPreferences> reopenedPreferences() const;

    std::filesystem::path folder;  // private to the test
    std::filesystem::path rescue;  // the rescue folder of the sessions made from then on
    std::shared_ptr<SpyStore> spy = std::make_shared<SpyStore>();
    std::shared_ptr<FakeKeyCache> keyCache = std::make_shared<FakeKeyCache>();
    std::shared_ptr<SettingsPreferences> preferences;
    FixedClock clock;
    // Given to the sessions made from then on.
    std::shared_ptr<RecoverySheetPrinter> recoverySheetPrinter;

private:
    std::unique_ptr<VaultSession> session_;
};

}  // namespace tirelo::test
