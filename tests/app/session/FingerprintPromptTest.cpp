/*
 * Checks what becomes of a fingerprint unlock when the session changes while its prompt is still
 * up. The key cache here holds a request back until the test answers it, so a test can start an
 * unlock, alter the session and only then let the key arrive. A late key is reported as a failed
 * unlock and leaves the newer state as it is.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tirelo/session/VaultSessionAccess.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;

// A key cache whose prompt stays up until the test answers it, as the fingerprint check does
// while timers and signals run.
class WaitingKeyCache final : public KeyCache {
public:
    explicit WaitingKeyCache(std::shared_ptr<FakeKeyCache> inner) : inner_(std::move(inner)) {}

    bool biometricsAvailable() const override { return inner_->biometricsAvailable(); }
    void store(const SymmetricKey& key) override { inner_->store(key); }
    void deleteKey() noexcept override { inner_->deleteKey(); }
    // Nothing is read yet: the request is stored whole, with its own copy of the reason, because a
    // view may not outlive the call. A second request made before the answer would replace the
    // first.
    void load(std::string_view reason, Loaded done) override {
        answer_ = [this, reason = std::string(reason), done = std::move(done)] {
            inner_->load(reason, done);
        };
    }
    bool hasKey() override { return inner_->hasKey(); }

    bool waiting() const { return static_cast<bool>(answer_); }
    // The user touches the reader.
    void answer() {
        // The slot is emptied before the request runs, so a callback that asks for another load
        // can fill it again. Call this only while waiting() is true, since an empty function
        // throws when called.
        auto answer = std::move(answer_);
        answer_ = nullptr;
        answer();
    }

private:
    std::shared_ptr<FakeKeyCache> inner_;
    std::function<void()> answer_;
};

struct FingerprintPromptTest : SessionFixture {
    std::shared_ptr<WaitingKeyCache> waiting = std::make_shared<WaitingKeyCache>(keyCache);
    std::unique_ptr<VaultSession> session;

    void SetUp() override {
        auto vault = createVault();
        vault->createEntry({{EntryField::subject, "Banque"}, {EntryField::password, "s3cret"}}, std::nullopt,
                           Date(700000000));
        // Puts the key in the cache by hand, so a fingerprint unlock has one to read while the
        // session itself starts locked.
        keyCache->kept = vault->dataKey();
        VaultSession::Services services;
        services.preferences = preferences;
        services.clock = &clock;
        services.kdfParams = kdf;
        session = std::make_unique<VaultSession>(spy, waiting, nullptr, folder / "Tirelo",
                                                 std::chrono::seconds(120), std::move(services));
        ASSERT_EQ(session->stage(), Stage::locked);
    }
};

TEST_F(FingerprintPromptTest, AKeyReadAfterTheSessionMovedOnIsNotAdopted) {
    // Two ways to move on without opening anything: a new store generation, and a lock on a
    // session that is already locked.
    const std::function<void(VaultSession&)> meanwhile[] = {
        [](VaultSession& s) { s.setStoreGeneration(s.storeGeneration() + 1); },
        [](VaultSession& s) { access::lock(s, false); },
    };
    for (const auto& happen : meanwhile) {
        std::optional<bool> result;
        access::unlockWithTouchID(*session, true, [&](bool opened) { result = opened; });
        ASSERT_TRUE(waiting->waiting());
        happen(*session);
        waiting->answer();
        EXPECT_EQ(result, false);
        EXPECT_EQ(session->stage(), Stage::locked);
        EXPECT_EQ(session->vault(), nullptr);
        // The key itself is not to blame: it stays.
        EXPECT_NE(keyCache->kept, std::nullopt);
    }
}

TEST_F(FingerprintPromptTest, AnUnlockMadeWhileWaitingIsKept) {
    std::optional<bool> result;
    access::unlockWithTouchID(*session, true, [&](bool opened) { result = opened; });
    // The password opens the vault while the prompt is up. The answer that follows still reports
    // false, though the session is and stays unlocked.
    ASSERT_TRUE(now::unlock(*session, password));
    waiting->answer();
    EXPECT_EQ(result, false);
    EXPECT_EQ(session->stage(), Stage::unlocked);
    const auto opened = session->vault();
    ASSERT_NE(opened, nullptr);
    access::lock(*session, false);
    // After a new lock, a fresh request must work: the dropped answer left nothing behind that
    // blocks it.
    access::unlockWithTouchID(*session, false);
    waiting->answer();
    // The list is made by a worker before the session shows the vault.
    EXPECT_TRUE(waitUntil([&] { return session->stage() == Stage::unlocked; }, longWorkWaitMs));
}

}  // namespace
}  // namespace tirelo::test
