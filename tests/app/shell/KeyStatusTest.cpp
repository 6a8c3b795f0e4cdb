// The key's state in the settings against a keyring that answered the availability but is slow
// to say whether it keeps the key: the pane comes at once, and the state with the answer, or with
// the keyring's silence; what the pane then tells of the switch and of a key stored.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Tirelo/services/KeychainKeyCache.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/views/settings/ChangePasswordPane.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

class PresentFinger final : public PresenceCheck {
public:
    bool available() override { return true; }
    void verify(std::string_view, std::function<void(std::int32_t)> done) override {
        done(keychainStatus::success);
    }
};

// A keyring with no item whose look-ups wait until release() (30 s at most, so that a fault
// fails rather than hangs).
class SlowLookUps final : public SecretStore {
public:
    bool connect() override { return true; }
    std::int32_t add(const std::string&, const std::string&, std::span<const std::uint8_t>) override {
        return keychainStatus::success;
    }
    std::int32_t remove(const std::string&, const std::string&) override {
        return keychainStatus::itemNotFound;
    }
    std::int32_t find(const std::string&, const std::string&) override {
        std::unique_lock lock(mutex_);
        answered_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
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
        answered_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable answered_;
    bool released_ = false;
};

class KeyStatusTest : public SessionFixture {
protected:
    // An open vault over the real key cache on `keyring`, once the machine's answer came.
    VaultSession& openOver(const std::shared_ptr<SecretStore>& keyring, std::chrono::milliseconds bound) {
        cache = std::make_shared<KeychainKeyCache>("org.velmo.tirelo.local.keys", keyring,
                                                   std::make_shared<PresentFinger>(), bound);
        EXPECT_TRUE(now::biometricsAvailable(*cache));
        return unlockedSession(cache);
    }

    // Short, so that the look-ups given up on end the test soon.
    static constexpr std::chrono::milliseconds bound{300};
    const QString asking = QStringLiteral("Recherche de la clé dans le trousseau…");
    const QString noAnswer =
        QStringLiteral("Le trousseau n'a pas répondu : impossible de savoir si la clé est enregistrée");
    std::shared_ptr<KeychainKeyCache> cache;
};

// The text of the pane's message line, or nothing when it is hidden.
std::optional<std::string> message(ChangePasswordPane& pane) {
    auto* line = find<QLabel>(&pane, "errorMessage");
    if (!line->isVisibleTo(&pane)) return std::nullopt;
    return line->text().toStdString();
}

TEST_F(KeyStatusTest, ThePaneComesAtOnceAndItsKeyStateWithTheKeyringsAnswer) {
    auto keyring = std::make_shared<SlowLookUps>();
    auto cache = std::make_shared<KeychainKeyCache>("org.velmo.tirelo.local.keys", keyring,
                                                    std::make_shared<PresentFinger>());
    ASSERT_TRUE(now::biometricsAvailable(*cache));
    VaultSession::Services services;
    services.preferences = preferences;
    services.clock = &clock;
    services.kdfParams = kdf;
    VaultSession s(spy, cache, nullptr, folder / "Tirelo", std::chrono::seconds(120), services);
    s.setVault(createVault());
    s.setIsUnlocked(true);
    s.setStage(VaultSession::Stage::unlocked);

    QElapsedTimer shown;
    shown.start();
    {
        ChangePasswordPane pane(s);
        pane.show();
        // Well under the 3 s a look-up may wait.
        EXPECT_LT(shown.elapsed(), 1000);
        keyring->release();
        auto* status = find<QLabel>(&pane, "statut");
        EXPECT_TRUE(waitUntil([&] {
            return status->text() == QStringLiteral("Aucune clé enregistrée : l'empreinte n'ouvrira rien");
        }));
    }
    // The pane gone, an answer still on its way finds no one.
    settle(20);
}

// While the keyring is asked the pane says so, and the fingerprint is usable: it is available.
// Once the bound passed without an answer, it says that, not that a key is kept.
TEST_F(KeyStatusTest, WhileTheKeyringIsAskedAndOnceTheBoundPassed) {
    auto keyring = std::make_shared<SlowLookUps>();
    VaultSession& s = openOver(keyring, bound);
    ChangePasswordPane pane(s);
    pane.show();
    auto* status = find<QLabel>(&pane, "statut");
    auto* box = find<QCheckBox>(&pane, "biometrie");
    auto* store = find<QPushButton>(&pane, "enregistrerLaCle");
    const QString first = status->text();
    for (const QString& state : {asking, noAnswer}) {
        if (state == noAnswer) {
            EXPECT_TRUE(waitUntil([&] { return status->text() != first; }));
        }
        EXPECT_EQ(status->text().toStdString(), state.toStdString());
        EXPECT_TRUE(box->isEnabled()) << state.toStdString();
        EXPECT_TRUE(box->isChecked()) << state.toStdString();
        EXPECT_TRUE(store->isEnabled()) << state.toStdString();
    }
    keyring->release();
}

// A key stored while the keyring does not answer: the refusal is told in French.
TEST_F(KeyStatusTest, AStoreTheKeyringDoesNotAnswerIsToldInFrench) {
    auto keyring = std::make_shared<SlowLookUps>();
    VaultSession& s = openOver(keyring, bound);
    ChangePasswordPane pane(s);
    pane.show();
    auto* store = find<QPushButton>(&pane, "enregistrerLaCle");
    ASSERT_TRUE(store->isEnabled());
    store->click();
    EXPECT_TRUE(waitUntil([&] { return message(pane).has_value(); }));
    EXPECT_EQ(message(pane),
              "Le trousseau a refusé d'enregistrer la clé : il n'a pas répondu, ou a répondu par une erreur");
    keyring->release();
}

// The switch turned off while the keyring does not answer, then on again: the promise to erase
// the key goes with the choice, whether the keyring's silence was told before or after.
TEST_F(KeyStatusTest, TheSwitchTurnedOnAgainTakesBackThePromiseToEraseTheKey) {
    for (const bool toldBefore : {true, false}) {
        SCOPED_TRACE(toldBefore ? "told before" : "told after");
        auto keyring = std::make_shared<SlowLookUps>();
        VaultSession& s = openOver(keyring, bound);
        ChangePasswordPane pane(s);
        pane.show();
        auto* box = find<QCheckBox>(&pane, "biometrie");
        box->click();
        ASSERT_FALSE(s.biometryAllowed());
        if (toldBefore) {
            EXPECT_TRUE(
                waitUntil([&] { return message(pane) == std::string(messages::disabledKeyNotErased); }));
        }
        box->click();
        ASSERT_TRUE(s.biometryAllowed());
        // Past the bound of every question asked.
        settle(3 * static_cast<int>(bound.count()));
        EXPECT_EQ(message(pane), std::nullopt);
        EXPECT_TRUE(box->isChecked());
        keyring->release();
    }
}

}  // namespace
}  // namespace tirelo::test
