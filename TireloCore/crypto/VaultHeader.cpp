/*
 * Converts the vault header and its key envelopes to and from JSON. encode builds the tree with
 * toJson and dumps it; decode parses the text and hands the tree to fromJson, and both directions
 * pass through VaultEnvelope for the nested envelopes. The member names are the stored format, so
 * a name changed on one side only makes existing headers unreadable.
 */
#include "TireloCore/crypto/VaultHeader.h"

namespace tirelo {

json::Json VaultEnvelope::toJson() const {
    return json::Json{{"salt", json::fromBytes(salt)},
                      {"opsLimit", opsLimit},
                      {"memLimit", memLimit},
                      {"wrappedKey", json::fromBytes(wrappedKey)}};
}

VaultEnvelope VaultEnvelope::fromJson(const json::Json& value) {
    VaultEnvelope envelope;
    envelope.salt = json::bytes(json::required(value, "salt"));
    // Limits are taken as read, without a range check: an envelope with opsLimit 50 decodes here
    // and is refused with derivationFailed when KeyDerivation::deriveKey gets it.
    envelope.opsLimit = json::integer(json::required(value, "opsLimit"));
    envelope.memLimit = json::integer(json::required(value, "memLimit"));
    envelope.wrappedKey = json::bytes(json::required(value, "wrappedKey"));
    return envelope;
}

json::Json VaultHeader::toJson() const {
    json::Json out{{"version", version}, {"envelope", envelope.toJson()}};
    if (recoveryEnvelope) out["recoveryEnvelope"] = recoveryEnvelope->toJson();
    if (recoveryCodeCreatedAt) out["recoveryCodeCreatedAt"] = json::fromDate(*recoveryCodeCreatedAt);
    return out;
}

VaultHeader VaultHeader::fromJson(const json::Json& value) {
    VaultHeader header;
    // Required although the field has a default: a header without a version must not pass as the
    // current one. The number is not compared with currentVersion here.
    header.version = json::integer(json::required(value, "version"));
    header.envelope = VaultEnvelope::fromJson(json::required(value, "envelope"));
    if (const json::Json* recovery = json::optional(value, "recoveryEnvelope")) {
        header.recoveryEnvelope = VaultEnvelope::fromJson(*recovery);
    }
    if (const json::Json* created = json::optional(value, "recoveryCodeCreatedAt")) {
        header.recoveryCodeCreatedAt = json::date(*created);
    }
    return header;
}

VaultHeader VaultHeader::decode(std::span<const std::uint8_t> jsonText) {
    return fromJson(json::parse(jsonText));
}

std::string VaultHeader::encode() const { return json::dump(toJson()); }

}  // namespace tirelo
