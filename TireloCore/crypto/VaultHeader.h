#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/Json.h"

namespace tirelo {

// A data key wrapped under a password-derived key.
struct VaultEnvelope {
    Bytes salt;
    std::int64_t opsLimit = 0;
    std::int64_t memLimit = 0;
    Bytes wrappedKey;  // a sealed box of the key's 32 raw bytes

    json::Json toJson() const;
    // json::DecodeError on a missing member, a wrong type or invalid Base64.
    static VaultEnvelope fromJson(const json::Json& value);

    friend bool operator==(const VaultEnvelope&, const VaultEnvelope&) = default;
};

// The vault's only record in clear: its format and its key envelopes.
struct VaultHeader {
    static constexpr std::int64_t currentVersion = 7;

    std::int64_t version = currentVersion;
    VaultEnvelope envelope;
    std::optional<VaultEnvelope> recoveryEnvelope;
    // When the recovery code was made, for the user to tell which sheet opens the vault (a
    // restored backup brings its own code back). Codes made before it was kept have none.
    std::optional<Date> recoveryCodeCreatedAt;

    // `recoveryEnvelope` and `recoveryCodeCreatedAt` are written only when present; missing or
    // null reads as none.
    json::Json toJson() const;
    static VaultHeader fromJson(const json::Json& value);
    // From JSON text; json::DecodeError on anything malformed.
    static VaultHeader decode(std::span<const std::uint8_t> jsonText);
    std::string encode() const;

    friend bool operator==(const VaultHeader&, const VaultHeader&) = default;
};

}  // namespace tirelo
