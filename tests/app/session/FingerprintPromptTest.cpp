#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Tirelo/session/VaultSessionAccess.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;

// A key cache whose prompt lets something happen while it waits, as timers and signals do
// during the fingerprint check.
class WaitingKeyCache final : public KeyCache {
public:
    explicit WaitingKeyCache(std::shared_ptr<FakeKeyCache> inner) : inner_(std::move(inner)) {}
    std::function<void()> whileWaiting;

    bool biometricsAvailable() const override { return inner_->biometricsAvailable(); }
    void store(const SymmetricKey& key) override { inner_->store(key); }
    void deleteKey() noexcept override { inner_->deleteKey(); }
    std::optional<SymmetricKey> load(std::string_view reason) override {
        if (whileWaiting) whileWaiting();
        return inner_->load(reason);
    }
    bool hasKey() override { return inner_->hasKey(); }

private:
    std::shared_ptr<FakeKeyCache> inner_;
};

struct FingerprintPromptTest : SessionFixture {
    std::shared_ptr<WaitingKeyCache> waiting = std::make_shared<WaitingKeyCache>(keyCache);
    std::unique_ptr<VaultSession> session;

    void SetUp() override {
        auto vault = createVault();
        vault->createEntry({{EntryField::subject, "Banque"}, {EntryField::password, "s3cret"}}, std::nullopt,
                           Date(700000000));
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

TEST_F(FingerprintPromptTest, AKeyReadWhileTheStoreWasReplacedIsNotAdopted) {
    waiting->whileWaiting = [&] { session->setStoreGeneration(session->storeGeneration() + 1); };
    access::unlockWithTouchID(*session, true);
    EXPECT_EQ(session->stage(), Stage::locked);
    EXPECT_EQ(session->vault(), nullptr);
    // The key itself is not to blame: it stays.
    EXPECT_NE(keyCache->kept, std::nullopt);
}

TEST_F(FingerprintPromptTest, AnUnlockMadeWhileWaitingIsKept) {
    waiting->whileWaiting = [&] { access::unlock(*session, password); };
    access::unlockWithTouchID(*session, true);
    EXPECT_EQ(session->stage(), Stage::unlocked);
    const auto opened = session->vault();
    ASSERT_NE(opened, nullptr);
    waiting->whileWaiting = nullptr;
    access::lock(*session, false);
    access::unlockWithTouchID(*session, false);
    EXPECT_EQ(session->stage(), Stage::unlocked);
}

}  // namespace
}  // namespace tirelo::test
