/*
 * Turns a password and a salt into a 256-bit key with libsodium. deriveKey tests its arguments
 * first, then that the library is initialised, and only then derives; a failure at any of these
 * steps surfaces as TireloError::derivationFailed.
 */
#include "TireloCore/crypto/KeyDerivation.h"

#include <sodium.h>

#include <optional>

#include "TireloCore/crypto/TireloError.h"

namespace tirelo::KeyDerivation {

// crypto_pwhash takes the salt as a bare pointer and reads crypto_pwhash_SALTBYTES bytes from it,
// so another saltLength would make it read the wrong amount.
static_assert(saltLength == crypto_pwhash_SALTBYTES);
static_assert(memLimit == crypto_pwhash_MEMLIMIT_MODERATE);
static_assert(SymmetricKey::size >= crypto_pwhash_BYTES_MIN);

namespace {

// sodium_init once per process; the static makes the first call thread-safe.
bool sodiumReady() {
    // sodium_init returns 1 when the library was already initialised, hence `>= 0`. A failure is
    // remembered too and not retried.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

bool accepts(std::int64_t ops, std::int64_t mem) {
    return ops >= opsLimitMin && ops <= opsLimitMax && mem >= memLimitMin && mem <= memLimitMax;
}

Bytes makeSalt(RandomSource& random) {
    Bytes salt(saltLength);
    if (!random.fill(salt)) throw TireloError::derivationFailed;
    return salt;
}

SymmetricKey deriveKey(std::string_view password, std::span<const std::uint8_t> salt, std::int64_t ops,
                       std::int64_t mem) {
    // The limits must pass before the casts to unsigned types below, where -1 would become a huge
    // value.
    if (salt.size() != saltLength || !accepts(ops, mem)) throw TireloError::derivationFailed;
    if (!sodiumReady()) throw TireloError::derivationFailed;
    // An empty string_view may hold a null pointer; this byte gives a valid address to pass with
    // length 0.
    static const char nothing = 0;
    const char* passwordBytes = password.empty() ? &nothing : password.data();
    // Derived straight into the key's guarded buffer.
    std::optional<SymmetricKey> key = SymmetricKey::filledBy([&](SymmetricKey::Buffer out) {
        return crypto_pwhash(out.data(), out.size(), passwordBytes, password.size(), salt.data(),
                             static_cast<unsigned long long>(ops), static_cast<std::size_t>(mem),
                             crypto_pwhash_ALG_ARGON2ID13) == 0;
    });
    if (!key) throw TireloError::derivationFailed;
    return *key;
}

}  // namespace tirelo::KeyDerivation
