#pragma once

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include "Tirelo/services/PresenceCheck.h"
#include "Tirelo/services/SecretStore.h"

// The keyring as the tests see it from outside the key cache, over libsecret and GNOME Keyring's
// own interface.
namespace tirelo::test {

inline constexpr const char* service = "org.velmo.tirelo.local.keys";

// The fingerprint is not what these tests are about: it always matches.
class PresentUser final : public PresenceCheck {
public:
    bool available() override { return true; }
    void verify(std::string_view, std::function<void(std::int32_t)> done) override {
        done(keychainStatus::success);
    }
};

inline SecretService* secretService() {
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
    EXPECT_NE(s, nullptr);
    return s;
}

// Every item of the keyring with our service and account, locked or not, found without unlocking.
inline int itemCount() {
    SecretService* s = secretService();
    if (!s) return -1;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>("vault"));
    GList* items = secret_service_search_sync(s, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(s);
    return count;
}

// Locks the default collection.
inline void lockKeyring() {
    SecretService* s = secretService();
    ASSERT_NE(s, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    EXPECT_EQ(secret_service_lock_sync(s, objects, nullptr, nullptr, nullptr), 1);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(s);
}

// Unlocks the default collection as its owner would, with the test keyring's password and no
// prompt (GNOME Keyring's own interface for that).
inline void unlockKeyring() {
    const char* password = std::getenv("TIRELO_KEYRING_PASSWORD");
    ASSERT_NE(password, nullptr);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    GVariant* opened = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(opened, nullptr);
    const gchar* session = nullptr;
    GVariant* output = nullptr;
    g_variant_get(opened, "(v&o)", &output, &session);
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1), "text/plain");
    GError* error = nullptr;
    GVariant* done = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", "/org/freedesktop/secrets/collection/login", secret), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    if (done) g_variant_unref(done);
    g_variant_unref(output);
    g_variant_unref(opened);
    g_object_unref(bus);
}

}  // namespace tirelo::test
