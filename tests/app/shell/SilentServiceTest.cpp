// The program's start and unlock window against services that do not answer: a keyring held on
// a thread, or a D-Bus service that takes its name and never replies, on the private bus.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "Tirelo/services/KeychainKeyCache.h"
#include "Tirelo/services/LibsecretStore.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/views/access/UnlockView.h"
#include "TireloCore/vault/Vault.h"
#include "tests/app/shell/ShellFixture.h"

namespace tirelo::test {
namespace {

constexpr const char* keysService = "org.velmo.tirelo.local.keys";
const QString password = QStringLiteral("correct horse");

bool onPrivateBus() { return qEnvironmentVariableIsSet("TIRELO_PRIVATE_BUS"); }

#define REQUIRE_PRIVATE_BUS() \
    if (!onPrivateBus()) GTEST_SKIP() << "needs the private bus of private-bus.sh"

bool nameOwned(const QString& name) {
    auto* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(name).value();
}

// The fingerprint is always there: what is waited on here is the keyring.
class PresentFinger final : public PresenceCheck {
public:
    bool available() override { return true; }
    void verify(std::string_view, std::function<void(std::int32_t)> done) override {
        done(keychainStatus::success);
    }
};

// A keyring with no item whose reach waits until release(): a service slow to answer (30 s at
// most, so that a fault fails rather than hangs).
class HeldKeyring final : public SecretStore {
public:
    bool connect() override {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
        return true;
    }
    std::int32_t add(const std::string&, const std::string&, std::span<const std::uint8_t>) override {
        return keychainStatus::success;
    }
    std::int32_t remove(const std::string&, const std::string&) override {
        return keychainStatus::itemNotFound;
    }
    std::int32_t find(const std::string&, const std::string&) override {
        std::lock_guard lock(mutex_);
        ++finds_;
        return keychainStatus::itemNotFound;
    }
    std::int32_t read(const std::string&, const std::string&, std::optional<SecretBytes>&) override {
        return keychainStatus::itemNotFound;
    }
    void cancel() override { release(); }

    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        opened_.notify_all();
    }
    int finds() {
        std::lock_guard lock(mutex_);
        return finds_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool released_ = false;
    int finds_ = 0;
};

// The program over a stored vault, locked, with the given key cache.
class KeyringAtStartFixture : public ShellFixture {
protected:
    UnlockView* startLocked(std::shared_ptr<KeyCache> cache) {
        AppOptions o = options();
        o.keyCacheFactory = [cache] { return cache; };
        QString failure;
        app = TireloApp::create(std::move(o), &failure);
        EXPECT_TRUE(app) << failure.toStdString();
        if (!app) return nullptr;
        Vault vault = Vault::create(session().store(), password.toStdString(), KdfParams::cheapest());
        vault.createEntry({{EntryField::subject, "Banque"}}, std::nullopt, Date(720000000));
        session().setStage(VaultSession::Stage::locked);
        app->showMainWindow();
        return qobject_cast<UnlockView*>(page());
    }
    QPushButton* fingerprintButton() { return find<QPushButton>(page(), "utiliserEmpreinte"); }
};

// Where the user is when the keyring's answer comes late: the unlock window of the first start,
// the one a lock brings back after a password unlock, or none (the program quit meanwhile).
struct LateAnswerCase {
    const char* name;
    bool relock;  // unlocked by password, then locked again, while the keyring is still asked
    bool quit;    // the program ends before the answer
};

void PrintTo(const LateAnswerCase& c, std::ostream* out) { *out << c.name; }

class KeyringAnswerTest : public KeyringAtStartFixture,
                          public ::testing::WithParamInterface<LateAnswerCase> {};

const LateAnswerCase lateAnswerCases[] = {
    {"FirstStart", false, false},
    {"AfterALock", true, false},
    {"QuitMeanwhile", false, true},
};

TEST_P(KeyringAnswerTest, TheWindowComesAtOnceAndTheFingerprintWithTheAnswer) {
    const LateAnswerCase& c = GetParam();
    auto keyring = std::make_shared<HeldKeyring>();
    auto cache = std::make_shared<KeychainKeyCache>(keysService, keyring, std::make_shared<PresentFinger>());
    UnlockView* view = startLocked(cache);
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->isVisible() && view->offersStarted() == 1; }));
    settle(20);
    // Shown while the keyring is still being asked; the offer made at the showing found nothing.
    EXPECT_FALSE(cache->biometricsAnswered());
    EXPECT_FALSE(fingerprintButton()->isVisible());
    EXPECT_EQ(keyring->finds(), 0);

    if (c.relock) {
        type("motDePasse", password);
        click("deverrouiller");
        ASSERT_TRUE(waitUntil([&] { return session().stage() == VaultSession::Stage::unlocked; }));
        // Locked by the program (idle, sleep), not by hand: its unlock form offers the fingerprint.
        access::lock(session(), false);
        ASSERT_TRUE(waitUntil([&] {
            view = qobject_cast<UnlockView*>(page());
            return view && view->isVisible() && view->offersStarted() == 1;
        }));
        EXPECT_FALSE(cache->biometricsAnswered());
        EXPECT_FALSE(fingerprintButton()->isVisible());
    }
    if (c.quit) {
        // Nothing waits on the keyring at the end, and its answer, when it comes, finds no one.
        app.reset();
        settle(20);
        EXPECT_FALSE(cache->biometricsAnswered());
        keyring->release();
        ASSERT_TRUE(waitUntil([&] { return cache->biometricsAnswered(); }));
        cache.reset();
        settle(20);
        EXPECT_EQ(keyring->finds(), 0);
        return;
    }

    keyring->release();
    ASSERT_TRUE(waitUntil([&] { return fingerprintButton()->isVisible(); }));
    // The offer the showing could not make comes with the answer: it looks for the kept key.
    EXPECT_EQ(view->offersStarted(), 2);
    EXPECT_TRUE(waitUntil([&] { return keyring->finds() == 1; }));
    EXPECT_EQ(session().stage(), VaultSession::Stage::locked);
}

INSTANTIATE_TEST_SUITE_P(Shell, KeyringAnswerTest, ::testing::ValuesIn(lateAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A helper process on the private bus: a service that never answers, or the Secret Service
// stand-in, stopped with the test.
class Service {
public:
    explicit Service(const QStringList& arguments) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"), arguments);
    }
    ~Service() {
        process_.kill();
        process_.waitForFinished();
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

class SilentKeyringBusTest : public KeyringAtStartFixture {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_BUS();
        // libsecret keeps the service it reached for the whole process: each test reaches its own.
        secret_service_disconnect();
    }
    void TearDown() override { secret_service_disconnect(); }
};

TEST_F(SilentKeyringBusTest, TheUnlockWindowComesAndOpensWhileTheKeyringNeverAnswers) {
    ASSERT_FALSE(nameOwned(QStringLiteral("org.freedesktop.secrets")));
    auto service = std::make_unique<Service>(
        QStringList{QStringLiteral(TIRELO_SILENT_SERVICE), QStringLiteral("org.freedesktop.secrets")});
    ASSERT_TRUE(waitUntil([&] { return service->said().contains(QStringLiteral("owned\n")); }));

    auto cache = std::make_shared<KeychainKeyCache>(keysService, std::make_shared<LibsecretStore>(),
                                                    std::make_shared<PresentFinger>());
    UnlockView* view = startLocked(cache);
    ASSERT_TRUE(view);
    // The keyring was asked and holds the question; the window is there all the same, without
    // the fingerprint.
    ASSERT_TRUE(waitUntil([&] { return view->isVisible() && service->said().count(QLatin1Char('\n')) > 1; }));
    EXPECT_FALSE(cache->biometricsAnswered());
    EXPECT_FALSE(fingerprintButton()->isVisible());

    // The password opens the vault meanwhile; no key is kept for a keyring that has not answered.
    type("motDePasse", password);
    click("deverrouiller");
    ASSERT_TRUE(waitUntil([&] { return session().stage() == VaultSession::Stage::unlocked; }));
    EXPECT_FALSE(cache->biometricsAnswered());

    // The program's end does not wait on the keyring either: the question is called off, well
    // before the 25 s D-Bus would wait for it.
    QElapsedTimer clock;
    clock.start();
    app.reset();
    cache.reset();
    EXPECT_LT(clock.elapsed(), 5000);
    service.reset();
}

TEST_F(SilentKeyringBusTest, TheFingerprintButtonComesOnceAKeyringAnswers) {
    ASSERT_FALSE(nameOwned(QStringLiteral("org.freedesktop.secrets")));
    Service keyring({QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                     QStringLiteral("--template"), QStringLiteral(TIRELO_SECRET_SERVICE_MOCK)});
    ASSERT_TRUE(waitUntil([] { return nameOwned(QStringLiteral("org.freedesktop.secrets")); }));

    auto cache = std::make_shared<KeychainKeyCache>(keysService, std::make_shared<LibsecretStore>(),
                                                    std::make_shared<PresentFinger>());
    ASSERT_TRUE(startLocked(cache));
    ASSERT_TRUE(waitUntil([&] { return fingerprintButton()->isVisible(); }));
    EXPECT_TRUE(cache->biometricsAvailable());
}

}  // namespace
}  // namespace tirelo::test
