#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Tirelo/services/KeychainError.h"
#include "Tirelo/services/PresenceCheck.h"
#include "Tirelo/services/SecretStore.h"
#include "Tirelo/session/KeyCache.h"

namespace tirelo {

// The data key kept in the user's Secret Service (item: attributes service = `service`,
// account = "vault", the raw 32 bytes as the secret), read only after a fingerprint check.
//
// The fingerprint is a presence check made by this program before it reads the item, not a
// lock on the item: any program of the user can read an unlocked keyring. The keyring itself is
// what keeps the key encrypted at rest.
//
// How the lower layers' outcomes (codes in SecretStore.h) become this class's answers:
//   store     store unreachable -> accessControlUnavailable, nothing touched; otherwise the item
//             is removed, added, and on duplicateItem removed and added once more; a final
//             status other than success -> unexpectedStatus(status)
//   deleteKey every status dropped; a locked collection is unlocked first so the item really goes
//   load      no item -> nothing, with no fingerprint asked; then the fingerprint, waited for
//             without blocking (the answer comes from the event loop):
//             authFailed or userCanceled -> nothing, other failures -> unexpectedStatus;
//             then the read: itemNotFound, authFailed, userCanceled or no secret -> nothing,
//             a secret that is not exactly 32 bytes -> the item is deleted and nothing given,
//             other failures -> unexpectedStatus
//   hasKey    success -> true; itemNotFound or notAvailable (no Secret Service) -> false;
//             any other status -> true
//   biometricsAvailable  the Secret Service answers and a reader has an enrolled finger; the
//             answer is kept until recheckBiometrics(), which each screen calls when it appears
class KeychainKeyCache final : public KeyCache {
public:
    static constexpr std::string_view account = "vault";

    // Over the user's Secret Service (session bus) and fprintd (system bus).
    explicit KeychainKeyCache(std::string service);
    KeychainKeyCache(std::string service, std::shared_ptr<SecretStore> secrets,
                     std::shared_ptr<PresenceCheck> presence);

    const std::string& service() const { return service_; }

    bool biometricsAvailable() const override;
    void store(const SymmetricKey& key) override;
    void deleteKey() noexcept override;
    void load(std::string_view reason, Loaded done) override;
    bool hasKey() override;

    // Forgets the availability answer: the next biometricsAvailable() asks the services again.
    void recheckBiometrics();

private:
    const std::string service_;
    const std::string account_{account};
    std::shared_ptr<SecretStore> secrets_;
    std::shared_ptr<PresenceCheck> presence_;
    mutable std::optional<bool> available_;
};

}  // namespace tirelo
