#pragma once

#include "Tirelo/services/SecretStore.h"

typedef struct _GCancellable GCancellable;

namespace tirelo {

// The Secret Service of the session bus (GNOME Keyring, KWallet, KeePassXC, ...) through
// libsecret's synchronous calls. Items go into the default collection with a fixed label; the
// transfer is encrypted by the session libsecret opens. Calls block while the keyring shows its
// own unlock prompt, or for as long as D-Bus waits on a service that does not answer: the key
// cache makes them off the main thread.
class LibsecretStore final : public SecretStore {
public:
    // The label the keyring shows for the item.
    static constexpr const char* label = "Tirelo";

    LibsecretStore();
    ~LibsecretStore() override;

    bool connect() override;
    std::int32_t add(const std::string& service, const std::string& account,
                     std::span<const std::uint8_t> secret) override;
    std::int32_t remove(const std::string& service, const std::string& account) override;
    std::int32_t find(const std::string& service, const std::string& account) override;
    std::int32_t read(const std::string& service, const std::string& account,
                      std::optional<SecretBytes>& secret) override;
    void cancel() override;

private:
    GCancellable* cancellable_;
};

}  // namespace tirelo
