// The reset and the restore against the real keyring, on the private bus the wrapper starts:
// the key kept for the fingerprint is gone before either reports success, or the user is told.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "Tirelo/services/KeychainKeyCache.h"
#include "Tirelo/services/LibsecretStore.h"
#include "Tirelo/session/VaultSessionReset.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "tests/app/services/dbus/Keyring.h"
#include "tests/app/services/dbus/PrivateBus.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

constexpr const char* phrase = "NMDAQVGRV YXX JTLMJC XTDXDVN";

class SessionKeyringTest : public SessionFixture {
protected:
    void SetUp() override {
        TIRELO_REQUIRE_PRIVATE_BUS();
        application();
    }
    // A session over the real key cache with an open vault whose key the keyring keeps.
    VaultSession& openWithKeptKey() {
        auto vault = createVault();
        VaultSession::Services services;
        services.preferences = preferences;
        services.clock = &clock;
        services.kdfParams = kdf;
        session_ = std::make_unique<VaultSession>(spy, cache, nullptr, folder / "Tirelo",
                                                  std::chrono::seconds(120), services);
        session_->setVault(vault);
        session_->setIsUnlocked(true);
        session_->setStage(VaultSession::Stage::unlocked);
        // As the settings do, once the machine's answer came.
        EXPECT_TRUE(now::biometricsAvailable(*cache));
        EXPECT_TRUE(access::enableTouchID(*session_)) << session_->errorMessage().value_or("");
        EXPECT_EQ(itemCount(), 1);
        return *session_;
    }
    std::filesystem::path backup() {
        auto other = std::make_shared<InMemoryVaultStore>();
        Vault::create(other, "autre", kdf);
        const auto file = folder / "sauvegarde.tirelo";
        Backup::exportTo(*other, file);
        return file;
    }

    std::shared_ptr<KeychainKeyCache> cache = std::make_shared<KeychainKeyCache>(
        service, std::make_shared<LibsecretStore>(), std::make_shared<PresentUser>());
    std::unique_ptr<VaultSession> session_;
};

TEST_F(SessionKeyringTest, AResetErasesTheKeptKey) {
    unlockKeyring();
    VaultSession& s = openWithKeptKey();
    ASSERT_TRUE(now::remettreAZero(s, password, phrase));
    EXPECT_EQ(itemCount(), 0);
    EXPECT_EQ(s.errorMessage(), std::nullopt);
}

TEST_F(SessionKeyringTest, ARestoreErasesTheKeptKey) {
    unlockKeyring();
    VaultSession& s = openWithKeptKey();
    std::optional<bool> answer;
    auto task = restore::restaurerUneSauvegarde(s, backup(), [&](bool restored) { answer = restored; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    ASSERT_EQ(answer, true);
    EXPECT_EQ(itemCount(), 0);
    EXPECT_EQ(s.errorMessage(), std::nullopt);
}

// No prompter answers here: the keyring stays locked and keeps the item. The reset is done, but
// it does not pass for clean.
TEST_F(SessionKeyringTest, AKeyringThatStaysLockedIsReported) {
    unlockKeyring();
    VaultSession& s = openWithKeptKey();
    lockKeyring();
    ASSERT_TRUE(now::remettreAZero(s, password, phrase));
    EXPECT_EQ(itemCount(), 1);
    EXPECT_EQ(s.errorMessage(), std::string(messages::keptKeyNotErased));
    // Once the keyring is open again, switching the fingerprint off removes it. libsecret learns
    // of the unlock from a signal the event loop delivers, as it does in the program.
    unlockKeyring();
    settle(200);
    s.setBiometryAllowed(false);
    EXPECT_EQ(itemCount(), 0);
}

// A stand-in keyring, locked, whose unlock prompt the user accepts: the restore unlocks it to
// delete the key (run on a bus of its own).
TEST(MockKeyringSessionTest, ARestoreUnlocksALockedKeyringToEraseTheKey) {
    TIRELO_REQUIRE_PRIVATE_BUS();
    application();
    QProcess mock;
    mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mock.start("/usr/bin/python3",
               {"-m", "dbusmock", "--session", "--template", TIRELO_SECRET_SERVICE_MOCK, "-p",
                R"({"items": [{"service": "org.velmo.tirelo.local.keys", "account": "vault"}]})"});
    QDeadlineTimer deadline(test::longWorkWaitMs);
    while (!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.secrets")) {
        ASSERT_FALSE(deadline.hasExpired()) << "the Secret Service stand-in did not start";
        spin(std::chrono::milliseconds(20));
    }
    {
        const auto folder =
            std::filesystem::temp_directory_path() / ("tirelo-keyring-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        auto store = std::make_shared<InMemoryVaultStore>();
        auto vault = std::make_shared<Vault>(Vault::create(store, "maitre", KdfParams::cheapest()));
        auto other = std::make_shared<InMemoryVaultStore>();
        Vault::create(other, "autre", KdfParams::cheapest());
        Backup::exportTo(*other, folder / "sauvegarde.tirelo");
        auto cache = std::make_shared<KeychainKeyCache>(service, std::make_shared<LibsecretStore>(),
                                                        std::make_shared<PresentUser>());
        ASSERT_TRUE(cache->hasKey());
        VaultSession::Services services;
        services.preferences = SettingsPreferences::atFile((folder / "preferences.ini").string());
        services.kdfParams = KdfParams::cheapest();
        VaultSession s(store, cache, nullptr, folder / "Tirelo", std::chrono::seconds(120), services);
        s.setVault(vault);
        s.setIsUnlocked(true);
        s.setStage(VaultSession::Stage::unlocked);
        std::optional<bool> answer;
        auto task =
            restore::restaurerUneSauvegarde(s, folder / "sauvegarde.tirelo", [&](bool ok) { answer = ok; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer, true);
        EXPECT_FALSE(cache->hasKey());
        EXPECT_EQ(s.errorMessage(), std::nullopt);
        std::filesystem::remove_all(folder);
    }
    mock.terminate();
    mock.waitForFinished(5000);
}

}  // namespace
}  // namespace tirelo::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
