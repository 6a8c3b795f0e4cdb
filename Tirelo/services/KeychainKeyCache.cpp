#include "Tirelo/services/KeychainKeyCache.h"

#include <utility>

#include "Tirelo/services/FprintdPresenceCheck.h"
#include "Tirelo/services/LibsecretStore.h"

namespace tirelo {

namespace {

bool noKey(std::int32_t status) {
    return status == keychainStatus::itemNotFound || status == keychainStatus::authFailed ||
           status == keychainStatus::userCanceled;
}

}  // namespace

KeychainKeyCache::KeychainKeyCache(std::string service)
    : KeychainKeyCache(std::move(service), std::make_shared<LibsecretStore>(),
                       std::make_shared<FprintdPresenceCheck>()) {}

KeychainKeyCache::KeychainKeyCache(std::string service, std::shared_ptr<SecretStore> secrets,
                                   std::shared_ptr<PresenceCheck> presence)
    : service_(std::move(service)), secrets_(std::move(secrets)), presence_(std::move(presence)) {}

bool KeychainKeyCache::biometricsAvailable() const {
    if (!available_) available_ = secrets_->connect() && presence_->available();
    return *available_;
}

void KeychainKeyCache::recheckBiometrics() { available_.reset(); }

void KeychainKeyCache::store(const SymmetricKey& key) {
    if (!secrets_->connect()) throw KeychainError::accessControlUnavailable();
    deleteKey();
    std::int32_t status = secrets_->add(service_, account_, key.bytes());
    if (status == keychainStatus::duplicateItem) {
        secrets_->remove(service_, account_);
        status = secrets_->add(service_, account_, key.bytes());
    }
    if (status != keychainStatus::success) throw KeychainError::unexpectedStatus(status);
}

void KeychainKeyCache::deleteKey() noexcept {
    try {
        secrets_->remove(service_, account_);
    } catch (...) {
        // Nothing is ever reported.
    }
}

std::optional<SymmetricKey> KeychainKeyCache::load(std::string_view reason) {
    // No fingerprint is asked for a key that is not there.
    std::int32_t status = secrets_->find(service_, account_);
    if (status == keychainStatus::itemNotFound) return std::nullopt;
    if (status != keychainStatus::success) throw KeychainError::unexpectedStatus(status);

    status = presence_->verify(reason);
    if (noKey(status)) return std::nullopt;
    if (status != keychainStatus::success) throw KeychainError::unexpectedStatus(status);

    std::optional<SecretBytes> secret;
    status = secrets_->read(service_, account_, secret);
    if (noKey(status)) return std::nullopt;
    if (status != keychainStatus::success) throw KeychainError::unexpectedStatus(status);
    if (!secret) return std::nullopt;
    std::optional<SymmetricKey> key = SymmetricKey::fromBytes(secret->bytes());
    // A secret of another length is a key that fails: never handed on, and removed.
    if (!key) deleteKey();
    return key;
}

bool KeychainKeyCache::hasKey() {
    const std::int32_t status = secrets_->find(service_, account_);
    return status != keychainStatus::itemNotFound && status != keychainStatus::notAvailable;
}

}  // namespace tirelo
