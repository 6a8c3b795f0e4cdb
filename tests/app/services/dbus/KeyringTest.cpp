/*
 * Drives KeychainKeyCache and LibsecretStore against a Secret Service on a private session bus:
 * storing, replacing, deleting, wrong lengths, a locked keyring and a refused unlock. In the
 * fixture, the cache works through the same secrets store that the tests hold, so a test can plant
 * or read an item beneath the cache, while itemCount and keyringLocked look at the keyring from
 * outside both. The three groups need different buses: a keyring whose password is known, no
 * service at all, and a mock whose unlock prompt is accepted.
 */
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Keyring.h"
#include "PrivateBus.h"
#include "Tirelo/services/KeychainKeyCache.h"
#include "Tirelo/services/LibsecretStore.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo::test {
namespace {

// Different fills give keys that compare unequal, so a test can tell a replaced key from the one
// before it.
SymmetricKey keyOf(std::uint8_t fill) {
    return *SymmetricKey::fromBytes(std::vector<std::uint8_t>(32, fill));
}

// Reads the flag without asking for an unlock. A missing collection counts as not locked, so true
// also proves that the collection exists.
bool keyringLocked() {
    SecretService* s = secretService();
    SecretCollection* collection = secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, nullptr);
    const bool locked = collection && secret_collection_get_locked(collection);
    if (collection) g_object_unref(collection);
    g_object_unref(s);
    return locked;
}

struct KeyringTest : ::testing::Test {
    void SetUp() override {
        TIRELO_REQUIRE_PRIVATE_BUS();
        application();
        // An earlier test may have left the collection locked with an item in it. Unlocking first
        // lets deleteKey remove that item without a prompt, and the count then proves an empty
        // start.
        unlockKeyring();
        cache.deleteKey();
        ASSERT_EQ(itemCount(), 0);
    }
    // Declared before the cache, whose initialiser copies this pointer: members are initialised in
    // declaration order.
    std::shared_ptr<LibsecretStore> secrets = std::make_shared<LibsecretStore>();
    KeychainKeyCache cache{service, secrets, std::make_shared<PresentUser>()};
};

TEST_F(KeyringTest, StoreReplaceAndLoad) {
    EXPECT_FALSE(cache.hasKey());
    EXPECT_EQ(now::loadKey(cache, "Déverrouiller le tirelo"), std::nullopt);

    cache.store(keyOf(1));
    EXPECT_TRUE(cache.hasKey());
    EXPECT_EQ(now::loadKey(cache, "Déverrouiller le tirelo"), keyOf(1));

    cache.store(keyOf(2));
    // A replacement that added a second item under the same service and account would give 2 here.
    EXPECT_EQ(itemCount(), 1);
    EXPECT_EQ(now::loadKey(cache, "Déverrouiller le tirelo"), keyOf(2));
    EXPECT_TRUE(now::biometricsAvailable(cache));
}

TEST_F(KeyringTest, DeleteWhileUnlocked) {
    cache.store(keyOf(3));
    cache.deleteKey();
    EXPECT_FALSE(cache.hasKey());
    EXPECT_EQ(itemCount(), 0);
    EXPECT_EQ(now::loadKey(cache, "Déverrouiller le tirelo"), std::nullopt);
    EXPECT_NO_THROW(cache.deleteKey());
}

TEST_F(KeyringTest, ASecretOfAnotherLengthIsNoKeyAndIsRemoved) {
    // The secret goes in through the raw store because the cache takes nothing but a SymmetricKey.
    // hasKey looks at presence alone, so it holds until the load meets a length other than 32,
    // answers nothing and removes the item.
    for (std::size_t length : {16u, 31u, 33u, 64u}) {
        const std::vector<std::uint8_t> bytes(length, 9);
        ASSERT_EQ(secrets->add(service, "vault", bytes), keychainStatus::success);
        ASSERT_TRUE(cache.hasKey());
        EXPECT_EQ(now::loadKey(cache, "Déverrouiller le tirelo"), std::nullopt) << length;
        EXPECT_FALSE(cache.hasKey()) << length;
    }
}

TEST_F(KeyringTest, ALockedKeyringStillTellsThereIsAKeyWithoutUnlocking) {
    cache.store(keyOf(4));
    lockKeyring();
    ASSERT_TRUE(keyringLocked());
    EXPECT_TRUE(cache.hasKey());
    // Asked again because hasKey could also have found the item by unlocking, the side effect
    // excluded here.
    EXPECT_TRUE(keyringLocked());
}

// No prompter can answer here: the keyring's unlock prompt is dismissed at once.
TEST_F(KeyringTest, ALockedKeyringWhoseUnlockIsRefused) {
    cache.store(keyOf(5));
    lockKeyring();
    EXPECT_EQ(now::loadKey(cache, "Déverrouiller le tirelo"), std::nullopt);
    EXPECT_NO_THROW(cache.deleteKey());
    EXPECT_TRUE(keyringLocked());
    std::optional<SecretBytes> secret;
    // The raw store reports the refusal as userCanceled. The cache turns it into no key on a load,
    // silence on a delete and an exception on a store.
    EXPECT_EQ(secrets->read(service, "vault", secret), keychainStatus::userCanceled);
    EXPECT_EQ(secrets->remove(service, "vault"), keychainStatus::userCanceled);
    try {
        cache.store(keyOf(6));
        ADD_FAILURE() << "stored into a locked keyring";
    } catch (const KeychainError& e) {
        EXPECT_EQ(e, KeychainError::unexpectedStatus(keychainStatus::userCanceled));
    }
    unlockKeyring();
    EXPECT_EQ(now::loadKey(cache, "Déverrouiller le tirelo"), keyOf(5));
}

// Run on a bus where no Secret Service answers.
TEST(NoSecretServiceTest, NoKeyNoBiometricsAndNothingStored) {
    TIRELO_REQUIRE_PRIVATE_BUS();
    KeychainKeyCache cache(service, std::make_shared<LibsecretStore>(), std::make_shared<PresentUser>());
    EXPECT_FALSE(cache.hasKey());
    EXPECT_FALSE(now::biometricsAvailable(cache));
    try {
        cache.store(keyOf(1));
        ADD_FAILURE() << "stored with no service";
    } catch (const KeychainError& e) {
        EXPECT_EQ(e, KeychainError::accessControlUnavailable());
    }
    EXPECT_NO_THROW(cache.deleteKey());
    // An absent service makes a load throw, while a missing key or a refused prompt gives nullopt,
    // so a caller can tell the two apart.
    try {
        now::loadKey(cache, "Déverrouiller le tirelo");
        ADD_FAILURE() << "read with no service";
    } catch (const KeychainError& e) {
        EXPECT_EQ(e, KeychainError::unexpectedStatus(keychainStatus::notAvailable));
    }
}

// Run on a bus where a stand-in Secret Service, locked, has its unlock prompt accepted.
TEST(MockSecretServiceTest, DeletingFromALockedKeyringUnlocksItFirst) {
    TIRELO_REQUIRE_PRIVATE_BUS();
    application();
    QProcess mock;
    mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mock.start("/usr/bin/python3",
               {"-m", "dbusmock", "--session", "--template", TIRELO_SECRET_SERVICE_MOCK, "-p",
                R"({"items": [{"service": "org.velmo.tirelo.local.keys", "account": "vault"},
                                                  {"service": "org.example.other", "account": "vault"}]})"});
    QElapsedTimer clock;
    clock.start();
    // A started process does not yet own its bus name, so the name is polled every 20 ms for up to
    // 10 seconds.
    while (!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.secrets")) {
        ASSERT_LT(clock.elapsed(), 10000) << "the Secret Service stand-in did not start";
        spin(std::chrono::milliseconds(20));
    }
    {
        KeychainKeyCache cache(service, std::make_shared<LibsecretStore>(), std::make_shared<PresentUser>());
        EXPECT_TRUE(cache.hasKey());
        EXPECT_EQ(itemCount(), 1);
        cache.deleteKey();
        EXPECT_FALSE(cache.hasKey());
        EXPECT_EQ(itemCount(), 0);
    }
    // The other program's item is still there.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage search =
        QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                       "org.freedesktop.Secret.Service", "SearchItems");
    search.setArguments({QVariant::fromValue(QMap<QString, QString>{{"service", "org.example.other"}})});
    const QDBusMessage found = QDBusConnection::sessionBus().call(search);
    ASSERT_EQ(found.type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(found.arguments().size(), 2);
    // SearchItems answers with the unlocked items first and the locked ones second. Finding the
    // other item in the first list also shows that the deletion left the collection unlocked.
    EXPECT_EQ(qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0)).size(), 1);
    mock.terminate();
    mock.waitForFinished(5000);
}

}  // namespace
}  // namespace tirelo::test
