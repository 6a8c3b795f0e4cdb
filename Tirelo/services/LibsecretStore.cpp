/*
 * Stores, finds, reads and deletes a secret in the user's keyring through libsecret's blocking
 * calls, and reports how each went as a keychainStatus code. An operation first gets the service
 * object, then hands libsecret the schema and a table of the two attributes that name the item.
 * Errors come back as GError and pass through one mapping, so callers never see GLib types. The
 * operations share one cancellable, through which cancel() ends the call under way.
 */
#include "Tirelo/services/LibsecretStore.h"

#include <libsecret/secret.h>

#include <memory>

namespace tirelo {

namespace {

// Items are matched by service and account alone, whatever schema name wrote them.
const SecretSchema& schema() {
    static const SecretSchema value = [] {
        // The zeroing matters: libsecret reads the attributes up to the first null name, so the
        // untouched third slot ends the list after "service" and "account".
        SecretSchema s{};
        s.name = "org.velmo.tirelo.Key";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return value;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct TableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemsFree {
    // Drops a reference on every item as well as the list, so an item taken from the list is valid
    // only while its Items lives.
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct ServiceUnref {
    void operator()(SecretService* s) const { g_object_unref(s); }
};

using Error = std::unique_ptr<GError, ErrorFree>;
using Items = std::unique_ptr<GList, ItemsFree>;

// The table has no destroy functions and copies nothing: it points into `service` and `account`,
// which must outlive it. The keys must match the names in schema().
std::unique_ptr<GHashTable, TableUnref> attributes(const std::string& service, const std::string& account) {
    std::unique_ptr<GHashTable, TableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return table;
}

std::int32_t statusOf(const GError* error) {
    // A call that failed without setting an error must still not pass for success.
    if (!error) return keychainStatus::internalComponent;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            // In these cases nobody owns the name on the bus or its service could not be started.
            // Other D-Bus errors, such as a missing reply, come from a service that may well exist
            // and give internalComponent.
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID: return keychainStatus::notAvailable;
            default: return keychainStatus::internalComponent;
        }
    }
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) return keychainStatus::itemNotFound;
        if (error->code == SECRET_ERROR_IS_LOCKED) return keychainStatus::userCanceled;
        return keychainStatus::internalComponent;
    }
    // No session bus at all.
    if (error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED)
        return keychainStatus::notAvailable;
    // Only G_IO_ERROR_CANCELLED gets this far, so a call ended by cancel() reads as userCanceled
    // and not as a missing keyring.
    if (error->domain == G_IO_ERROR) return keychainStatus::userCanceled;
    return keychainStatus::internalComponent;
}

// libsecret keeps one service object per process; each call takes a reference.
std::unique_ptr<SecretService, ServiceUnref> service(GCancellable* cancellable, std::int32_t& status) {
    GError* raw = nullptr;
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &raw);
    // Owns the error from here on, whichever way the function returns; with null the deleter does
    // not run.
    Error error(raw);
    status = s ? keychainStatus::success : statusOf(error.get());
    return std::unique_ptr<SecretService, ServiceUnref>(s);
}

// Matching items; `status` is itemNotFound when there are none.
Items search(SecretService* s, const std::string& serviceName, const std::string& account,
             SecretSearchFlags flags, GCancellable* cancellable, std::int32_t& status) {
    GError* raw = nullptr;
    Items items(secret_service_search_sync(s, &schema(), attributes(serviceName, account).get(), flags,
                                           cancellable, &raw));
    Error error(raw);
    // The error is tested before the list, because GLib's empty list is itself a null pointer:
    // null without an error means that nothing matched.
    if (error) {
        status = statusOf(error.get());
        return nullptr;
    }
    status = items ? keychainStatus::success : keychainStatus::itemNotFound;
    return items;
}

}  // namespace

LibsecretStore::LibsecretStore() : cancellable_(g_cancellable_new()) {}

LibsecretStore::~LibsecretStore() { g_object_unref(cancellable_); }

// GLib lets another thread cancel while a call blocks. Nothing here resets the cancellable, so
// later calls are handed a cancelled one too.
void LibsecretStore::cancel() { g_cancellable_cancel(cancellable_); }

bool LibsecretStore::connect() {
    std::int32_t status = keychainStatus::success;
    return service(cancellable_, status) != nullptr;
}

// libsecret updates an item that already has the same attributes in the collection, and no path
// here returns duplicateItem.
std::int32_t LibsecretStore::add(const std::string& serviceName, const std::string& account,
                                 std::span<const std::uint8_t> secret) {
    std::int32_t status = keychainStatus::success;
    auto s = service(cancellable_, status);
    if (!s) return status;
    // The length is passed explicitly, so a zero byte inside the key does not cut it short.
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(reinterpret_cast<const gchar*>(secret.data()), static_cast<gssize>(secret.size()),
                         "application/octet-stream"));
    GError* raw = nullptr;
    const gboolean stored =
        secret_service_store_sync(s.get(), &schema(), attributes(serviceName, account).get(),
                                  SECRET_COLLECTION_DEFAULT, label, value.get(), cancellable_, &raw);
    Error error(raw);
    return stored ? keychainStatus::success : statusOf(error.get());
}

// Returns the last failure met, or success when all matches went. With two matches, the first
// still locked and the second deleted, the answer is userCanceled.
std::int32_t LibsecretStore::remove(const std::string& serviceName, const std::string& account) {
    std::int32_t status = keychainStatus::success;
    auto s = service(cancellable_, status);
    if (!s) return status;
    // Unlocking first: a locked item cannot be deleted, and a key left behind would outlive a
    // reset or a restore.
    Items items = search(s.get(), serviceName, account,
                         static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                         cancellable_, status);
    // Null stands for a failed search and for no match alike; `status` already tells which.
    if (!items) return status;
    for (GList* node = items.get(); node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            status = keychainStatus::userCanceled;
            // Goes on to the other matches, so that one locked item does not keep the rest from
            // being deleted.
            continue;
        }
        GError* raw = nullptr;
        if (!secret_item_delete_sync(item, cancellable_, &raw)) {
            Error error(raw);
            status = statusOf(error.get());
        }
    }
    return status;
}

std::int32_t LibsecretStore::find(const std::string& serviceName, const std::string& account) {
    std::int32_t status = keychainStatus::success;
    auto s = service(cancellable_, status);
    if (!s) return status;
    // Without the unlock flag no prompt appears, and a locked item still counts as found. The list
    // is dropped at once; only the status matters.
    search(s.get(), serviceName, account, SECRET_SEARCH_NONE, cancellable_, status);
    return status;
}

std::int32_t LibsecretStore::read(const std::string& serviceName, const std::string& account,
                                  std::optional<SecretBytes>& secret) {
    // Cleared first, so no early return leaves an older secret with the caller.
    secret.reset();
    std::int32_t status = keychainStatus::success;
    auto s = service(cancellable_, status);
    if (!s) return status;
    Items items = search(s.get(), serviceName, account,
                         static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                         cancellable_, status);
    if (!items) return status;
    // Without SECRET_SEARCH_ALL libsecret returns at most one match, so the head of the list is
    // the item.
    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item)) return keychainStatus::userCanceled;
    std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    // Success with `secret` still empty: the item exists but its secret was not loaded. Callers
    // must check both.
    if (!value) return keychainStatus::success;
    gsize length = 0;
    // The bytes belong to `value` and are valid only while it holds its reference. The length is
    // whatever was stored; it is not checked here.
    const gchar* bytes = secret_value_get(value.get(), &length);
    secret.emplace(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes), length));
    return keychainStatus::success;
}

}  // namespace tirelo
