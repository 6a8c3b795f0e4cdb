/*
 * Resets a store by one of three proofs: a vault holding its key, a password, or an envelope
 * already opened. Each way hands Reset the folder for the safety copy.
 */
#include "TireloCore/backup/Reset.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {

ResetOutcome Vault::reset(const HeldFolder& safetyCopyDirectory) {
    requireKey();
    // The stored header, not this object's copy: the safety copy must be what the store holds.
    auto stored = store().loadHeader();
    if (!stored) throw TireloError::corruptedData;
    ResetOutcome outcome = Reset::resetStore(store(), *stored, safetyCopyDirectory);
    // Comes after the reset, which needs the open vault's store; if it throws, this lock is
    // skipped.
    lock();
    return outcome;
}

ResetOutcome Vault::reset(VaultStore& store, std::string_view password,
                          const HeldFolder& safetyCopyDirectory) {
    return Reset::resetClosedStore(store, password, safetyCopyDirectory);
}

ResetOutcome Vault::reset(VaultStore& store, const OpenedEnvelope& opened,
                          const HeldFolder& safetyCopyDirectory) {
    auto header = store.loadHeader();
    if (!header) throw TireloError::corruptedData;
    // An opening derived before the stored envelope changed is refused before anything is reset.
    if (header->envelope != opened.envelope) throw TireloError::wrongPassword;
    return Reset::resetStore(store, *header, safetyCopyDirectory);
}

}  // namespace tirelo
