#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/RandomSource.h"
#include "TireloCore/base/SymmetricKey.h"

namespace tirelo::KeyDerivation {

// Argon2id v1.3 through libsodium's crypto_pwhash.
inline constexpr std::size_t saltLength = 16;
// Written into new envelopes.
inline constexpr std::int64_t opsLimit = 9;
inline constexpr std::int64_t memLimit = 268435456;
// Accepted when opening (inclusive).
inline constexpr std::int64_t opsLimitMin = 1;
inline constexpr std::int64_t opsLimitMax = 20;
inline constexpr std::int64_t memLimitMin = 8192;
inline constexpr std::int64_t memLimitMax = 1073741824;

bool accepts(std::int64_t opsLimit, std::int64_t memLimit);

// A fresh salt; TireloError::derivationFailed when the source cannot fill it.
Bytes makeSalt(RandomSource& random = RandomSource::system());

// The 256-bit key for the password's UTF-8 bytes as given (no normalisation, no trimming).
// TireloError::derivationFailed for a salt that is not 16 bytes, limits outside `accepts`, or a
// failure of libsodium.
SymmetricKey deriveKey(std::string_view password, std::span<const std::uint8_t> salt, std::int64_t opsLimit,
                       std::int64_t memLimit);

}  // namespace tirelo::KeyDerivation
