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

void KeychainKeyCache::load(std::string_view reason, Loaded done) {
    auto refuse = [&done](std::int32_t status) {
        done(std::nullopt, std::make_exception_ptr(KeychainError::unexpectedStatus(status)));
    };
    // No fingerprint is asked for a key that is not there.
    const std::int32_t status = secrets_->find(service_, account_);
    if (status == keychainStatus::itemNotFound) return done(std::nullopt, nullptr);
    if (status != keychainStatus::success) return refuse(status);

    // The answer may come after this cache is gone: it holds what it reads with.
    presence_->verify(reason, [secrets = secrets_, service = service_, account = account_,
                               done = std::move(done)](std::int32_t checked) {
        auto refuse = [&done](std::int32_t status) {
            done(std::nullopt, std::make_exception_ptr(KeychainError::unexpectedStatus(status)));
        };
        if (noKey(checked)) return done(std::nullopt, nullptr);
        if (checked != keychainStatus::success) return refuse(checked);
        std::optional<SecretBytes> secret;
        const std::int32_t read = secrets->read(service, account, secret);
        if (noKey(read)) return done(std::nullopt, nullptr);
        if (read != keychainStatus::success) return refuse(read);
        if (!secret) return done(std::nullopt, nullptr);
        std::optional<SymmetricKey> key = SymmetricKey::fromBytes(secret->bytes());
        // A secret of another length is a key that fails: never handed on, and removed.
        if (!key) {
            try {
                secrets->remove(service, account);
            } catch (...) {
            }
        }
        done(std::move(key), nullptr);
    });
}

bool KeychainKeyCache::hasKey() {
    const std::int32_t status = secrets_->find(service_, account_);
    return status != keychainStatus::itemNotFound && status != keychainStatus::notAvailable;
}

}  // namespace tirelo
