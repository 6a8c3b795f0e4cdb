#pragma once

#include <string_view>

#include "TireloCore/base/KdfParams.h"
#include "TireloCore/base/RandomSource.h"
#include "TireloCore/base/SymmetricKey.h"
#include "TireloCore/crypto/VaultHeader.h"

namespace tirelo::Envelope {

// Wraps the data key under a key derived from the password with a fresh salt.
// TireloError::derivationFailed (parameters not accepted, no salt, derivation failure);
// CipherError passes unchanged.
VaultEnvelope seal(const SymmetricKey& dataKey, std::string_view password,
                   KdfParams params = KdfParams::production(), RandomSource& random = RandomSource::system());

// The data key. TireloError::derivationFailed for parameters out of range or a derivation
// failure; TireloError::wrongPassword when the wrapped key does not open to a 32-byte key.
SymmetricKey open(const VaultEnvelope& envelope, std::string_view password);

}  // namespace tirelo::Envelope
