#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tirelo/services/KeychainKeyCache.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo::test {
namespace {

namespace status = keychainStatus;

constexpr const char* service = "org.velmo.tirelo.local.keys";

// A secret store in memory: items by service and account, scripted statuses per operation.
class FakeSecretStore final : public SecretStore {
public:
    bool reachable = true;
    std::deque<std::int32_t> addStatuses;  // consumed one per add; success when empty
    std::int32_t findStatus = status::success;
    std::int32_t readStatus = status::success;
    bool emptySecret = false;  // read succeeds with no secret
    std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items;
    std::vector<std::string> calls;

    bool connect() override {
        calls.push_back("connect");
        return reachable;
    }
    std::int32_t add(const std::string& s, const std::string& a,
                     std::span<const std::uint8_t> secret) override {
        calls.push_back("add");
        std::int32_t result = status::success;
        if (!addStatuses.empty()) {
            result = addStatuses.front();
            addStatuses.pop_front();
        }
        if (result == status::success) items[{s, a}] = {secret.begin(), secret.end()};
        return result;
    }
    std::int32_t remove(const std::string& s, const std::string& a) override {
        calls.push_back("remove");
        return items.erase({s, a}) ? status::success : status::itemNotFound;
    }
    std::int32_t find(const std::string& s, const std::string& a) override {
        calls.push_back("find");
        if (findStatus != status::success) return findStatus;
        return items.count({s, a}) ? status::success : status::itemNotFound;
    }
    std::int32_t read(const std::string& s, const std::string& a,
                      std::optional<SecretBytes>& secret) override {
        calls.push_back("read");
        if (readStatus != status::success) return readStatus;
        auto found = items.find({s, a});
        if (found == items.end()) return status::itemNotFound;
        if (!emptySecret) secret.emplace(found->second);
        return status::success;
    }
};

class FakePresence final : public PresenceCheck {
public:
    bool enrolled = true;
    std::int32_t answer = status::success;
    std::vector<std::string> reasons;
    int availabilityQuestions = 0;

    bool available() override {
        ++availabilityQuestions;
        return enrolled;
    }
    void verify(std::string_view reason, std::function<void(std::int32_t)> done) override {
        reasons.emplace_back(reason);
        done(answer);
    }
};

SymmetricKey keyOf(std::uint8_t fill) {
    std::vector<std::uint8_t> bytes(SymmetricKey::size, fill);
    return *SymmetricKey::fromBytes(bytes);
}

struct KeyCacheTest : ::testing::Test {
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    std::shared_ptr<FakePresence> presence = std::make_shared<FakePresence>();
    KeychainKeyCache cache{service, secrets, presence};

    void keep(std::vector<std::uint8_t> bytes) { secrets->items[{service, "vault"}] = std::move(bytes); }
};

TEST_F(KeyCacheTest, StoringTwiceLeavesOneItemWithTheSecondKey) {
    cache.store(keyOf(1));
    cache.store(keyOf(2));
    ASSERT_EQ(secrets->items.size(), 1u);
    const auto& kept = secrets->items.at({service, "vault"});
    EXPECT_EQ(kept, std::vector<std::uint8_t>(32, 2));
    // Removed before each add.
    EXPECT_EQ(secrets->calls,
              (std::vector<std::string>{"connect", "remove", "add", "connect", "remove", "add"}));
}

TEST_F(KeyCacheTest, AnUnreachableStoreLeavesTheItemAndThrowsAccessControlUnavailable) {
    cache.store(keyOf(1));
    secrets->reachable = false;
    try {
        cache.store(keyOf(2));
        FAIL() << "no error";
    } catch (const KeychainError& e) {
        EXPECT_EQ(e, KeychainError::accessControlUnavailable());
        EXPECT_STREQ(e.what(), "accessControlUnavailable");
    }
    EXPECT_EQ(secrets->items.at({service, "vault"}), std::vector<std::uint8_t>(32, 1));
}

TEST_F(KeyCacheTest, ADuplicateIsRemovedAndAddedOnceMore) {
    secrets->addStatuses = {status::duplicateItem};
    cache.store(keyOf(3));
    EXPECT_EQ(secrets->items.at({service, "vault"}), std::vector<std::uint8_t>(32, 3));

    secrets->addStatuses = {status::duplicateItem, status::duplicateItem};
    try {
        cache.store(keyOf(4));
        FAIL() << "no error";
    } catch (const KeychainError& e) {
        EXPECT_EQ(e, KeychainError::unexpectedStatus(-25299));
        EXPECT_STREQ(e.what(), "unexpectedStatus(-25299)");
    }
    // The earlier item was deleted on the way.
    EXPECT_TRUE(secrets->items.empty());
}

TEST_F(KeyCacheTest, AFailedAddThrowsItsStatus) {
    secrets->addStatuses = {status::userCanceled};
    EXPECT_THROW(
        {
            try {
                cache.store(keyOf(1));
            } catch (const KeychainError& e) {
                EXPECT_EQ(e.code(), KeychainError::Code::unexpectedStatus);
                EXPECT_EQ(e.status(), -128);
                throw;
            }
        },
        KeychainError);
}

TEST_F(KeyCacheTest, DeletingWithNoItemIsSilent) {
    EXPECT_NO_THROW(cache.deleteKey());
    keep(std::vector<std::uint8_t>(32, 5));
    cache.deleteKey();
    EXPECT_TRUE(secrets->items.empty());
}

// What load() gives for each answer of the store and the fingerprint check.
struct LoadCase {
    const char* name;
    std::optional<std::vector<std::uint8_t>> item;  // the kept secret, if any
    std::int32_t findStatus;
    std::int32_t verifyStatus;
    std::int32_t readStatus;
    bool emptySecret;
    // Expected:
    bool key;                   // the kept key comes back
    std::optional<int> thrown;  // unexpectedStatus(thrown)
    bool fingerprintAsked;
    bool itemRemains;
};

class LoadTest : public KeyCacheTest, public ::testing::WithParamInterface<LoadCase> {};

const std::vector<std::uint8_t> good(32, 7);

const LoadCase loadCases[] = {
    {"Match", good, 0, 0, 0, false, true, {}, true, true},
    {"NoItemAsksNoFingerprint", std::nullopt, 0, 0, 0, false, false, {}, false, false},
    {"NoMatch", good, 0, status::authFailed, 0, false, false, {}, true, true},
    {"Cancelled", good, 0, status::userCanceled, 0, false, false, {}, true, true},
    {"NoReader", good, 0, status::notAvailable, 0, false, false, -25291, true, true},
    {"ReaderFailure", good, 0, status::internalComponent, 0, false, false, -2070, true, true},
    {"UnlockPromptDismissed", good, 0, 0, status::userCanceled, false, false, {}, true, true},
    {"ReadFailure", good, 0, 0, status::internalComponent, false, false, -2070, true, true},
    {"NoSecretInTheItem", good, 0, 0, 0, true, false, {}, true, true},
    {"NoService", good, status::notAvailable, 0, 0, false, false, -25291, false, true},
    {"ShortSecretIsRemoved", std::vector<std::uint8_t>(31, 7), 0, 0, 0, false, false, {}, true, false},
    {"LongSecretIsRemoved", std::vector<std::uint8_t>(33, 7), 0, 0, 0, false, false, {}, true, false},
    {"EmptySecretIsRemoved", std::vector<std::uint8_t>{}, 0, 0, 0, false, false, {}, true, false},
};

TEST_P(LoadTest, Outcome) {
    const LoadCase& c = GetParam();
    if (c.item) keep(*c.item);
    secrets->findStatus = c.findStatus;
    secrets->readStatus = c.readStatus;
    secrets->emptySecret = c.emptySecret;
    presence->answer = c.verifyStatus;

    std::optional<SymmetricKey> key;
    std::optional<int> thrown;
    try {
        key = now::loadKey(cache, "Déverrouiller le tirelo");
    } catch (const KeychainError& e) {
        ASSERT_EQ(e.code(), KeychainError::Code::unexpectedStatus);
        thrown = e.status();
    }
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(key.has_value(), c.key);
    if (key) {
        EXPECT_EQ(*key, *SymmetricKey::fromBytes(good));
    }
    EXPECT_EQ(!presence->reasons.empty(), c.fingerprintAsked);
    if (!presence->reasons.empty()) {
        EXPECT_EQ(presence->reasons.front(), "Déverrouiller le tirelo");
    }
    EXPECT_EQ(secrets->items.count({service, "vault"}) == 1, c.itemRemains);
}

INSTANTIATE_TEST_SUITE_P(KeychainKeyCache, LoadTest, ::testing::ValuesIn(loadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyCacheTest, HasKeyIsFalseOnlyWithoutItemOrWithoutService) {
    const struct {
        std::int32_t find;
        bool expected;
    } rows[] = {
        {status::success, true},      {status::itemNotFound, false},     {status::notAvailable, false},
        {status::userCanceled, true}, {status::internalComponent, true},
    };
    keep(good);
    for (const auto& row : rows) {
        secrets->findStatus = row.find;
        EXPECT_EQ(cache.hasKey(), row.expected) << row.find;
    }
    EXPECT_TRUE(presence->reasons.empty());
}

TEST_F(KeyCacheTest, BiometricsNeedTheServiceAndAnEnrolledFingerAndAreAskedOncePerRecheck) {
    const struct {
        bool reachable, enrolled, expected;
    } rows[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const auto& row : rows) {
        secrets->reachable = row.reachable;
        presence->enrolled = row.enrolled;
        cache.recheckBiometrics();
        EXPECT_EQ(cache.biometricsAvailable(), row.expected) << row.reachable << row.enrolled;
    }
    // Whatever the item's state.
    keep(good);
    EXPECT_FALSE(cache.biometricsAvailable());

    secrets->reachable = true;
    presence->enrolled = true;
    cache.recheckBiometrics();
    const int asked = presence->availabilityQuestions;
    EXPECT_TRUE(cache.biometricsAvailable());
    EXPECT_TRUE(cache.biometricsAvailable());
    EXPECT_EQ(presence->availabilityQuestions, asked + 1);
}

TEST(KeychainErrorTest, EqualByCaseAndStatus) {
    EXPECT_EQ(KeychainError::unexpectedStatus(-50), KeychainError::unexpectedStatus(-50));
    EXPECT_FALSE(KeychainError::unexpectedStatus(-50) == KeychainError::unexpectedStatus(-51));
    EXPECT_FALSE(KeychainError::unexpectedStatus(0) == KeychainError::accessControlUnavailable());
    EXPECT_STREQ(KeychainError::unexpectedStatus(-25300).what(), "unexpectedStatus(-25300)");
}

}  // namespace
}  // namespace tirelo::test
