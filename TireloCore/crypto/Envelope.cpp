#include "TireloCore/crypto/Envelope.h"

#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/crypto/KeyDerivation.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo::Envelope {

VaultEnvelope seal(const SymmetricKey& dataKey, std::string_view password, KdfParams params,
                   RandomSource& random) {
    if (!KeyDerivation::accepts(params.opsLimit, params.memLimit)) throw TireloError::derivationFailed;
    VaultEnvelope envelope;
    envelope.salt = KeyDerivation::makeSalt(random);
    envelope.opsLimit = params.opsLimit;
    envelope.memLimit = params.memLimit;
    const SymmetricKey wrappingKey =
        KeyDerivation::deriveKey(password, envelope.salt, envelope.opsLimit, envelope.memLimit);
    envelope.wrappedKey = ContentCipher::sealData(dataKey.bytes(), wrappingKey, random);
    return envelope;
}

SymmetricKey open(const VaultEnvelope& envelope, std::string_view password) {
    const SymmetricKey wrappingKey =
        KeyDerivation::deriveKey(password, envelope.salt, envelope.opsLimit, envelope.memLimit);
    SecureBytes raw;
    try {
        raw = ContentCipher::open(envelope.wrappedKey, wrappingKey);
    } catch (const TireloError&) {
        // A wrong password and a damaged wrapped key are not told apart.
        throw TireloError::wrongPassword;
    }
    // Only a 32-byte key is a data key; anything else was not written by us.
    auto key = SymmetricKey::fromBytes(raw.span());
    if (!key) throw TireloError::wrongPassword;
    return *key;
}

}  // namespace tirelo::Envelope
