// The reset, the restore and the fingerprint switch against the real keyring, on the private bus
// the wrapper starts: the key kept for the fingerprint is gone before either reports success, or
// the user is told; a keyring that never answers holds no window.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Tirelo/services/KeychainKeyCache.h"
#include "Tirelo/services/LibsecretStore.h"
#include "Tirelo/session/VaultSessionReset.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "tests/app/services/dbus/Keyring.h"
#include "tests/app/services/dbus/PrivateBus.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

constexpr const char* phrase = "NMDAQVGRV YXX JTLMJC XTDXDVN";

// Whether the cache says a key is kept, once it answered.
bool keptNow(KeyCache& cache) {
    auto kept = std::make_shared<std::optional<bool>>();
    cache.hasKeyThen([kept](bool answer) { *kept = answer; });
    waitUntil([&] { return kept->has_value(); });
    return kept->value_or(true);
}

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
        EXPECT_TRUE(now::awaited([&](WhenDone done) { access::enableTouchID(*session_, done); }))
            << session_->errorMessage().value_or("");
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
    EXPECT_TRUE(waitUntil([] { return itemCount() == 0; }));
}

// The fingerprint is off, but a key stayed in a keyring that was locked when it was to go: once
// the keyring is open again, the next unlock erases it.
TEST_F(SessionKeyringTest, AKeyLeftWithTheFingerprintOffGoesAtTheNextUnlock) {
    unlockKeyring();
    createVault();
    cache->store(*SymmetricKey::fromBytes(std::vector<std::uint8_t>(32, 7)));
    ASSERT_EQ(itemCount(), 1);
    preferences->setBoolean(VaultSession::biometryKey, false);
    lockKeyring();
    VaultSession::Services services;
    services.preferences = preferences;
    services.clock = &clock;
    services.kdfParams = kdf;
    session_ = std::make_unique<VaultSession>(spy, cache, nullptr, folder / "Tirelo",
                                              std::chrono::seconds(120), services);
    // The start tried (the question waits behind it), and the locked keyring kept it.
    EXPECT_TRUE(keptNow(*cache));
    EXPECT_EQ(itemCount(), 1);
    unlockKeyring();
    settle(200);
    ASSERT_TRUE(now::unlock(*session_, password));
    EXPECT_TRUE(waitUntil([] { return itemCount() == 0; }, 30000));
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

// A helper process on the private bus, stopped with the test: the silent service or the
// stand-in keyring.
class Helper {
public:
    explicit Helper(const QStringList& arguments) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"), arguments);
    }
    ~Helper() {
        process_.kill();
        process_.waitForFinished();
        // The name must be free before another helper takes it.
        waitUntil([] { return !secretServiceOwned(); });
    }
    static bool secretServiceOwned() {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.secrets");
    }
    // What it printed so far.
    QString said() {
        said_ += QString::fromUtf8(process_.readAllStandardOutput());
        return said_;
    }

private:
    QProcess process_;
    QString said_;
};

// The longest the main thread was away from its event loop from now until `done` holds.
template <class Predicate>
qint64 longestGapUntil(Predicate done, int ms = longWorkWaitMs) {
    qint64 longest = 0;
    QElapsedTimer since;
    since.start();
    const bool held = waitUntil(
        [&] {
            longest = std::max(longest, since.restart());
            return done();
        },
        ms);
    EXPECT_TRUE(held);
    return longest;
}

// A Secret Service that takes its name and never answers: what waits on it is the cache's own
// thread, never the window's.
class SilentKeyringTest : public SessionFixture {
protected:
    // Short, so that the calls given up on end the test soon; over the gap allowed, so that a wait
    // on the main thread shows.
    static constexpr std::chrono::milliseconds bound{1500};
    static constexpr qint64 allowedGapMs = 1000;

    void SetUp() override {
        TIRELO_REQUIRE_PRIVATE_BUS();
        application();
        // libsecret keeps the service it reached for the whole process.
        secret_service_disconnect();
        ASSERT_TRUE(waitUntil([] { return !Helper::secretServiceOwned(); }));
        silent = std::make_unique<Helper>(QStringList{TIRELO_SILENT_SERVICE, "org.freedesktop.secrets"});
        ASSERT_TRUE(waitUntil([] { return Helper::secretServiceOwned(); }));
    }
    void TearDown() override {
        session_.reset();
        cache.reset();
        silent.reset();
        secret_service_disconnect();
    }
    VaultSession& openSession() {
        cache = std::make_shared<KeychainKeyCache>(service, std::make_shared<LibsecretStore>(),
                                                   std::make_shared<PresentUser>(), bound);
        VaultSession::Services services;
        services.preferences = preferences;
        services.clock = &clock;
        services.kdfParams = kdf;
        session_ = std::make_unique<VaultSession>(spy, cache, nullptr, folder / "Tirelo",
                                                  std::chrono::seconds(120), services);
        session_->setVault(createVault());
        session_->setIsUnlocked(true);
        session_->setStage(VaultSession::Stage::unlocked);
        return *session_;
    }

    std::unique_ptr<Helper> silent;
    std::shared_ptr<KeychainKeyCache> cache;
    std::unique_ptr<VaultSession> session_;
};

TEST_F(SilentKeyringTest, ARestoreHoldsNoWindowAndDoesNotSayTheKeptKeyErased) {
    VaultSession& s = openSession();
    auto other = std::make_shared<InMemoryVaultStore>();
    Vault::create(other, "autre", kdf);
    const auto file = folder / "sauvegarde.tirelo";
    Backup::exportTo(*other, file);

    std::optional<bool> answer;
    const qint64 gap = longestGapUntil([&, started = false]() mutable {
        if (!std::exchange(started, true))
            restore::restaurerUneSauvegarde(s, file, [&](bool restored) { answer = restored; });
        return answer.has_value();
    });
    EXPECT_LT(gap, allowedGapMs);
    EXPECT_EQ(answer, true);
    EXPECT_EQ(s.stage(), VaultSession::Stage::locked);
    EXPECT_EQ(s.errorMessage(), std::string(messages::keptKeyNotErased));
}

// A restore or a reset erases the kept key on its worker once its commit is made: a quit, or the
// session's end, while that worker waits on the keyring lets it go without waiting for its calls'
// bounds, and the vault is the one the commit left.
TEST_F(SilentKeyringTest, AQuitOrTheSessionsEndDuringTheKeysErasureWaitsNotAndKeepsTheVaultWhole) {
    struct Case {
        const char* name;
        bool reset;  // the reset's worker, rather than the restore's
        bool quit;   // the quit's stop, rather than the session's end
    };
    const Case cases[] = {
        {"restore, quit", false, true},
        {"restore, session's end", false, false},
        {"reset, quit", true, true},
        {"reset, session's end", true, false},
    };
    ASSERT_TRUE(waitUntil([&] { return silent->said().startsWith(QStringLiteral("owned\n")); }));
    const auto file = folder / "sauvegarde.tirelo";
    {
        auto other = std::make_shared<InMemoryVaultStore>();
        Vault restored = Vault::create(other, "autre", kdf);
        restored.createEntry({{EntryField::subject, "Banque"}}, std::nullopt, Date(1));
        Backup::exportTo(*other, file);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spy = std::make_shared<SpyStore>();
        VaultSession& s = openSession();
        const qsizetype asked = silent->said().count(QLatin1Char('\n'));
        std::shared_ptr<CooperativeTask> task;
        if (c.reset)
            reset::remettreAZero(s, now::secret(password), phrase, {});
        else
            task = restore::restaurerUneSauvegarde(s, file, {});
        // Past the commit, the worker waits on the keyring.
        ASSERT_TRUE(waitUntil([&] { return silent->said().count(QLatin1Char('\n')) > asked; }));
        ASSERT_TRUE(s.travail());

        QElapsedTimer waited;
        waited.start();
        if (c.quit) {
            EXPECT_FALSE(work::stop(s));
            ASSERT_TRUE(waitUntil([&] { return !s.travail(); }));
        } else {
            session_.reset();
        }
        EXPECT_LT(waited.elapsed(), allowedGapMs);

        if (c.reset) {
            EXPECT_EQ(spy->inner().loadHeader(), std::nullopt);
            EXPECT_TRUE(spy->inner().loadLines().empty());
        } else {
            Vault restored(spy, kdf);
            restored.unlock("autre");
            ASSERT_EQ(restored.entries().size(), 1u);
            EXPECT_EQ(restored.entries().front().fields[EntryField::subject], "Banque");
        }
        if (c.quit) {
            EXPECT_EQ(s.errorMessage(), std::string(messages::keptKeyNotErased));
        }
        session_.reset();
        cache.reset();
    }
}

// Switched off while the keyring hangs, the key is told to be still there; once a keyring
// answers, the next start erases it.
TEST_F(SilentKeyringTest, TheSwitchTurnedOffHoldsNoWindowAndItsKeyGoesOnceTheKeyringAnswers) {
    VaultSession& s = openSession();
    const qint64 gap = longestGapUntil(
        [&, switched = false]() mutable {
            if (!std::exchange(switched, true)) s.setBiometryAllowed(false);
            return s.errorMessage() == std::string(messages::disabledKeyNotErased);
        },
        30000);
    EXPECT_LT(gap, allowedGapMs);
    EXPECT_FALSE(s.biometryAllowed());

    // The program ends; the keyring answers again, the key still in it, at the next start.
    session_.reset();
    cache.reset();
    silent.reset();
    secret_service_disconnect();
    Helper keyring({"-m", "dbusmock", "--session", "--template", TIRELO_SECRET_SERVICE_MOCK, "-p",
                    R"({"items": [{"service": "org.velmo.tirelo.local.keys", "account": "vault"}]})"});
    ASSERT_TRUE(waitUntil([] { return Helper::secretServiceOwned(); }));
    auto answering = std::make_shared<KeychainKeyCache>(service, std::make_shared<LibsecretStore>(),
                                                        std::make_shared<PresentUser>());
    ASSERT_TRUE(answering->hasKey());
    VaultSession::Services services;
    services.preferences = preferences;
    services.kdfParams = kdf;
    VaultSession restarted(spy, answering, nullptr, folder / "Tirelo", std::chrono::seconds(120), services);
    EXPECT_TRUE(waitUntil([&] { return !keptNow(*answering); }, 30000));
}

}  // namespace
}  // namespace tirelo::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
