/*
 * Tests the key cache against an in-memory secret store and a scripted fingerprint check, so that
 * each status a real service could give can be played at will. The fixture shares both fakes with
 * the cache: a test sets their fields, calls the cache, then reads the recorded calls and the
 * items left. Tables drive loading, availability and the store that does not answer; in that last
 * group the store's calls run on another thread, so results are read through the locked accessors
 * and awaited through the event loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tirelo/services/KeychainKeyCache.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo::test {
namespace {

namespace status = keychainStatus;

// Used both to build the cache and to look into the fake's items, so the two must stay the same
// string.
constexpr const char* service = "org.velmo.tirelo.local.keys";

// A secret store in memory: items by service and account, scripted statuses per operation. The
// calls named in `held` wait for release() before they run, as those of a service that does not
// answer (for 30 s at most, so that a fault fails rather than hangs).
class FakeSecretStore final : public SecretStore {
public:
    bool reachable = true;
    std::deque<std::int32_t> addStatuses;  // consumed one per add; success when empty
    // Anything but success is returned before the items are looked at; success still gives
    // itemNotFound when there is no item.
    std::int32_t findStatus = status::success;
    std::int32_t readStatus = status::success;
    // Differs from an item of zero bytes, which is read as a present but empty secret.
    bool emptySecret = false;  // read succeeds with no secret
    std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items;
    std::vector<std::string> calls;
    // Names as passed to enter(), such as "add"; to be filled before the cache makes its first
    // call.
    std::set<std::string> held;

    bool connect() override {
        enter("connect");
        return reachable;
    }
    std::int32_t add(const std::string& s, const std::string& a,
                     std::span<const std::uint8_t> secret) override {
        // enter() takes and gives back the mutex itself, so the lock below must come after it: the
        // mutex is not recursive.
        enter("add");
        std::lock_guard lock(mutex_);
        std::int32_t result = status::success;
        if (!addStatuses.empty()) {
            result = addStatuses.front();
            addStatuses.pop_front();
        }
        // A scripted failure leaves the items as they were. On success an existing item is
        // overwritten, so a duplicate is reported only when scripted.
        if (result == status::success) items[{s, a}] = {secret.begin(), secret.end()};
        return result;
    }
    std::int32_t remove(const std::string& s, const std::string& a) override {
        enter("remove");
        std::lock_guard lock(mutex_);
        return items.erase({s, a}) ? status::success : status::itemNotFound;
    }
    std::int32_t find(const std::string& s, const std::string& a) override {
        enter("find");
        std::lock_guard lock(mutex_);
        if (findStatus != status::success) return findStatus;
        return items.count({s, a}) ? status::success : status::itemNotFound;
    }
    std::int32_t read(const std::string& s, const std::string& a,
                      std::optional<SecretBytes>& secret) override {
        enter("read");
        std::lock_guard lock(mutex_);
        if (readStatus != status::success) return readStatus;
        auto found = items.find({s, a});
        if (found == items.end()) return status::itemNotFound;
        // With emptySecret the caller's optional is left untouched although the status says
        // success.
        if (!emptySecret) secret.emplace(found->second);
        return status::success;
    }

    // The flag stays set, so calls arriving after the release pass without waiting. It changes
    // under the mutex so that a waiter cannot miss it between its test and its sleep.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        opened_.notify_all();
    }
    // What the store's own thread did so far, read from another.
    std::vector<std::string> callsSoFar() {
        // The copy is made under the lock, since the store's thread may be appending at that
        // moment.
        std::lock_guard lock(mutex_);
        return calls;
    }
    std::size_t itemsSoFar() {
        std::lock_guard lock(mutex_);
        return items.size();
    }

private:
    // The call is recorded before it waits, so a test can see a held call that has not yet run.
    // Waiting gives up the mutex, which lets release() and the accessors through; after 30 s the
    // call goes on as if released.
    void enter(const std::string& call) {
        std::unique_lock lock(mutex_);
        calls.push_back(call);
        if (held.count(call)) opened_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
    }

    std::mutex mutex_;
    std::condition_variable opened_;
    bool released_ = false;
};

// Answers on the spot: verify() runs the callback before it returns, with the scripted status. It
// keeps the reasons and counts the availability questions, so tests can tell whether the user
// would have been asked.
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

// A key whose bytes are all the same value, so keyOf(2) is recognised in the store as 32 bytes of
// 2. The length is right by construction, which is what allows the result to be dereferenced
// unchecked.
SymmetricKey keyOf(std::uint8_t fill) {
    std::vector<std::uint8_t> bytes(SymmetricKey::size, fill);
    return *SymmetricKey::fromBytes(bytes);
}

// The fakes are declared before the cache because members are built in that order and the cache
// takes them in its constructor.
struct KeyCacheTest : ::testing::Test {
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    std::shared_ptr<FakePresence> presence = std::make_shared<FakePresence>();
    KeychainKeyCache cache{service, secrets, presence};

    // Puts the item in place behind the cache's back, so nothing appears in the recorded calls and
    // secrets of a wrong length can be planted.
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
    // The second store() must fail at connect, before the remove that precedes an add; otherwise
    // the first key would be lost with nothing in its place.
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
    // The first add takes the one scripted status and fails; the retry finds the queue empty and
    // succeeds.
    secrets->addStatuses = {status::duplicateItem};
    cache.store(keyOf(3));
    EXPECT_EQ(secrets->items.at({service, "vault"}), std::vector<std::uint8_t>(32, 3));

    // Both the add and its single retry are refused, so the duplicate status, -25299, reaches the
    // caller.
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
    // The inner catch checks the code and status, then rethrows so that EXPECT_THROW still sees
    // the exception.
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

// What the user reads after "Le trousseau a refusé d'enregistrer la clé : ": French for every
// case of the cache's error, whose own text stays the case name.
TEST_F(KeyCacheTest, EveryRefusalIsSaidInFrench) {
    // Two different errors share the text for a missing keychain, and a status with no text of its
    // own, here the duplicate, falls back to the general one.
    const struct {
        KeychainError error;
        const char* said;
    } rows[] = {
        {KeychainError::unexpectedStatus(status::internalComponent),
         "il n'a pas répondu, ou a répondu par une erreur"},
        {KeychainError::unexpectedStatus(status::userCanceled), "il est resté verrouillé"},
        {KeychainError::unexpectedStatus(status::notAvailable), "aucun trousseau n'est disponible"},
        {KeychainError::accessControlUnavailable(), "aucun trousseau n'est disponible"},
        {KeychainError::unexpectedStatus(status::duplicateItem), "erreur inattendue"},
    };
    for (const auto& row : rows) EXPECT_EQ(cache.refusal(row.error), row.said) << row.error.what();
    EXPECT_EQ(cache.refusal(std::runtime_error("refus")), "refus") << "another error says its own text";
}

TEST_F(KeyCacheTest, DeletingWithNoItemIsSilent) {
    // The fake answers itemNotFound here, which the cache must take as already deleted.
    EXPECT_NO_THROW(cache.deleteKey());
    keep(std::vector<std::uint8_t>(32, 5));
    cache.deleteKey();
    EXPECT_TRUE(secrets->items.empty());
}

// What load() gives for each answer of the store and the fingerprint check.
struct LoadCase {
    const char* name;
    std::optional<std::vector<std::uint8_t>> item;  // the kept secret, if any
    // The three statuses are given to the fakes as they stand; 0 in the table is the ordinary
    // successful answer.
    std::int32_t findStatus;
    std::int32_t verifyStatus;
    std::int32_t readStatus;
    bool emptySecret;
    // Expected:
    bool key;                   // the kept key comes back
    // Empty when load must not throw. No key and no exception together mean a quiet refusal, as
    // when the user cancels.
    std::optional<int> thrown;  // unexpectedStatus(thrown)
    bool fingerprintAsked;
    bool itemRemains;
};

class LoadTest : public KeyCacheTest, public ::testing::WithParamInterface<LoadCase> {};

// Must stay above the table, which copies it during static initialisation; within one file that
// follows the order of definition. 32 bytes is the length a key must have.
const std::vector<std::uint8_t> good(32, 7);

// A failed match or a cancelled prompt gives no key, no error and keeps the item. A missing reader
// or a failing component throws its status, as -25291 in NoReader. An item of 31, 33 or 0 bytes
// can never become a key, so it is removed, though only after the fingerprint was asked. With no
// item or no service the user is not asked at all.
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
        // The waiting form gives the key or throws, so both outcomes land in the two optionals and
        // are compared with the row.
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
    // The fake notes a reason on each verify(), so an empty list proves that no fingerprint was
    // asked.
    EXPECT_EQ(!presence->reasons.empty(), c.fingerprintAsked);
    if (!presence->reasons.empty()) {
        EXPECT_EQ(presence->reasons.front(), "Déverrouiller le tirelo");
    }
    EXPECT_EQ(secrets->items.count({service, "vault"}) == 1, c.itemRemains);
}

INSTANTIATE_TEST_SUITE_P(KeychainKeyCache, LoadTest, ::testing::ValuesIn(loadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The item is there throughout, so the scripted status alone decides. A dismissed prompt or a
// failing component counts as true, because neither shows that the key is missing.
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
    // Asking whether a key exists must not bring up the fingerprint prompt.
    EXPECT_TRUE(presence->reasons.empty());
}

// The availability for each answer of the services, asked once per recheck whatever the item.
// The answer comes through the event loop: a parameterised test, so that it runs once the
// printer's tests have made the program's application.
struct AvailabilityCase {
    const char* name;
    bool reachable, enrolled, itemKept;
    bool expected;
};

class AvailabilityTest : public KeyCacheTest, public ::testing::WithParamInterface<AvailabilityCase> {};

// The last two rows repeat earlier ones with an item kept, to show that it does not change the
// answer.
const AvailabilityCase availabilityCases[] = {
    {"ServiceAndFinger", true, true, false, true},     {"NoFinger", true, false, false, false},
    {"NoService", false, true, false, false},          {"Neither", false, false, false, false},
    {"NoServiceWithAnItem", false, true, true, false}, {"ServiceAndFingerWithAnItem", true, true, true, true},
};

TEST_P(AvailabilityTest, NeedsTheServiceAndAnEnrolledFingerAndIsAskedOncePerRecheck) {
    const AvailabilityCase& c = GetParam();
    secrets->reachable = c.reachable;
    presence->enrolled = c.enrolled;
    if (c.itemKept) keep(good);
    for (int recheck = 0; recheck < 2; ++recheck) {
        cache.recheckBiometrics();
        // Counted afresh each round: the two questions below may add only 1 between them, the
        // second being answered from what the first learnt. With the service unreachable they add
        // 0.
        const int asked = presence->availabilityQuestions;
        EXPECT_EQ(now::biometricsAvailable(cache), c.expected);
        EXPECT_EQ(cache.biometricsAvailable(), c.expected);
        // The fingerprint is asked only once the service answered.
        EXPECT_EQ(presence->availabilityQuestions, asked + (c.reachable ? 1 : 0));
    }
}

INSTANTIATE_TEST_SUITE_P(KeychainKeyCache, AvailabilityTest, ::testing::ValuesIn(availabilityCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A service that does not answer holds nothing on the caller's thread: the availability is told
// when it comes, a call waits at most its bound, and what it reported holds once the service
// answers after all.
struct HeldCase {
    const char* name;
    const char* held;  // the store's call that does not answer
    // Receives a cache bound to 50 ms rather than the fixture's own, and the same fake store.
    std::function<void(KeychainKeyCache&, FakeSecretStore&)> run;
};

class HeldServiceTest : public KeyCacheTest, public ::testing::WithParamInterface<HeldCase> {};

const HeldCase heldCases[] = {
    {"Availability", "connect",
     [](KeychainKeyCache& cache, FakeSecretStore& store) {
         int told = 0;
         cache.setOnChange([&told] { ++told; });
         // While connect is held the answer is false but marked as not yet known, which
         // biometricsAnswered() tells apart from a real no. Asking again must not start a second
         // connect, as the call list shows at the end.
         EXPECT_FALSE(cache.biometricsAvailable());
         EXPECT_FALSE(cache.biometricsAnswered());
         EXPECT_FALSE(cache.biometricsAvailable());
         store.release();
         ASSERT_TRUE(waitUntil([&] { return told == 1; }));
         EXPECT_TRUE(cache.biometricsAnswered());
         EXPECT_TRUE(cache.biometricsAvailable());
         EXPECT_EQ(store.callsSoFar(), std::vector<std::string>{"connect"});
         // The handler refers to a local of this function, so it is taken off before that local
         // goes away.
         cache.setOnChange(nullptr);
     }},
    {"Store", "add",
     [](KeychainKeyCache& cache, FakeSecretStore& store) {
         try {
             // The add outlasts the 50 ms bound, so the caller gets an error while the add may
             // still succeed later.
             cache.store(keyOf(1));
             ADD_FAILURE() << "reported as stored";
         } catch (const KeychainError& e) {
             EXPECT_EQ(e, KeychainError::unexpectedStatus(status::internalComponent));
         }
         EXPECT_EQ(store.itemsSoFar(), 0u);
         store.release();
         // Refused, so not left behind once written.
         ASSERT_TRUE(waitUntil([&] {
             // The held add does write the item once released; the trailing remove takes it back,
             // so that a store reported as failed leaves no key behind.
             return store.callsSoFar() == std::vector<std::string>{"connect", "remove", "add", "remove"};
         }));
         EXPECT_EQ(store.itemsSoFar(), 0u);
     }},
    {"HasKey", "find",
     [](KeychainKeyCache& cache, FakeSecretStore& store) {
         // No answer is no proof that the key is gone.
         EXPECT_TRUE(cache.hasKey());
         // Lets the held call end now rather than sit out its 30 s.
         store.release();
     }},
    {"DeleteKey", "remove",
     [](KeychainKeyCache& cache, FakeSecretStore& store) {
         store.items[{service, "vault"}] = good;
         // Returns without an error at the bound although the item is still there; the removal
         // itself goes through once the store is released.
         cache.deleteKey();
         EXPECT_EQ(store.itemsSoFar(), 1u);
         store.release();
         EXPECT_TRUE(waitUntil([&] { return store.itemsSoFar() == 0; }));
     }},
    // The forms for the main thread, with a store that answers: what the waiting ones give, from
    // the event loop.
    {"Answering", "",
     [](KeychainKeyCache& cache, FakeSecretStore& store) {
         std::vector<std::string> told;
         auto note = [&](std::string answer) { told.push_back(std::move(answer)); };
         auto kept = [&](bool has) { note(has ? "kept" : "none"); };
         auto stored = [&](std::exception_ptr error) {
             try {
                 if (error) std::rethrow_exception(error);
                 note("stored");
             } catch (const KeychainError& e) {
                 note(e.what());
             }
         };
         // Four requests are queued without waiting, and their answers must come in the order of
         // the calls: the key is stored, found, deleted, then not found.
         cache.storeThen(keyOf(1), stored);
         cache.hasKeyThen(kept);
         cache.deleteKeyThen([&](bool gone) { note(gone ? "gone" : "left"); });
         cache.hasKeyThen(kept);
         // No callback may run inside the call that was given it; the answers need the event loop
         // to turn.
         EXPECT_TRUE(told.empty());
         ASSERT_TRUE(waitUntil([&] { return told.size() == 4; }));
         EXPECT_EQ(told, (std::vector<std::string>{"stored", "kept", "gone", "none"}));
         store.reachable = false;
         cache.storeThen(keyOf(2), stored);
         ASSERT_TRUE(waitUntil([&] { return told.size() == 5; }));
         EXPECT_EQ(told.back(), "accessControlUnavailable");
     }},
    // The forms for the main thread return at once and answer once the bound passed.
    {"StoreThen", "add",
     [](KeychainKeyCache& cache, FakeSecretStore& store) {
         // Two levels: the outer optional says whether the callback ran, the inner pointer is null
         // for a success and set for an error.
         std::optional<std::exception_ptr> told;
         cache.storeThen(keyOf(1), [&](std::exception_ptr error) { told = error; });
         EXPECT_FALSE(told);
         ASSERT_TRUE(waitUntil([&] { return told.has_value(); }));
         EXPECT_TRUE(*told) << "reported as stored";
         store.release();
         ASSERT_TRUE(waitUntil([&] {
             return store.callsSoFar() == std::vector<std::string>{"connect", "remove", "add", "remove"};
         }));
         EXPECT_EQ(store.itemsSoFar(), 0u);
     }},
    {"HasKeyThen", "find",
     [](KeychainKeyCache& cache, FakeSecretStore& store) {
         std::optional<bool> told;
         cache.hasKeyThen([&](bool kept) { told = kept; });
         EXPECT_FALSE(told);
         ASSERT_TRUE(waitUntil([&] { return told.has_value(); }));
         // As with the waiting form, no answer within the bound counts as a key that is still
         // there.
         EXPECT_EQ(told, true);
         store.release();
     }},
    {"DeleteKeyThen", "remove",
     [](KeychainKeyCache& cache, FakeSecretStore& store) {
         store.items[{service, "vault"}] = good;
         // A list rather than a flag, so that a second callback would show.
         std::vector<bool> told;
         cache.deleteKeyThen([&](bool gone) { told.push_back(gone); });
         EXPECT_TRUE(told.empty());
         ASSERT_TRUE(waitUntil([&] { return !told.empty(); }));
         // False means the deletion was not confirmed in time, not that it failed: the item still
         // goes after the release.
         EXPECT_EQ(told, std::vector<bool>{false});
         store.release();
         EXPECT_TRUE(waitUntil([&] { return store.itemsSoFar() == 0; }));
         // Told once: the late end says nothing more.
         settle(100);
         EXPECT_EQ(told, std::vector<bool>{false});
     }},
};

TEST_P(HeldServiceTest, NothingWaitsOnItAndNothingIsReportedFalse) {
    // The answers are delivered through the event loop, so it must exist before the cache is asked
    // anything.
    now::ensureEventLoop();
    secrets->held = {GetParam().held};
    // The short bound keeps the held cases quick, far below the 30 s the fake would wait.
    KeychainKeyCache bounded(service, secrets, presence, std::chrono::milliseconds(50));
    GetParam().run(bounded, *secrets);
}

INSTANTIATE_TEST_SUITE_P(KeychainKeyCache, HeldServiceTest, ::testing::ValuesIn(heldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeychainErrorTest, EqualByCaseAndStatus) {
    EXPECT_EQ(KeychainError::unexpectedStatus(-50), KeychainError::unexpectedStatus(-50));
    EXPECT_FALSE(KeychainError::unexpectedStatus(-50) == KeychainError::unexpectedStatus(-51));
    // The case counts as well as the status: an unexpected status of 0 is not the same as an error
    // that carries no status.
    EXPECT_FALSE(KeychainError::unexpectedStatus(0) == KeychainError::accessControlUnavailable());
    EXPECT_STREQ(KeychainError::unexpectedStatus(-25300).what(), "unexpectedStatus(-25300)");
}

}  // namespace
}  // namespace tirelo::test
