/*
 * Builds an unlocked vault in the legacy format by storing a hand-made header, then opening it
 * with the matching password.
 */
#include "tests/core/vault/LegacyVault.h"

#include "TireloCore/crypto/Envelope.h"

namespace tirelo::test {

LegacyVault::LegacyVault() : store(std::make_shared<SpyStore>()) {
    auto key = SymmetricKey::random();
    store->saveHeader(VaultHeader{Vault::legacyVersion,
                                  Envelope::seal(*key, legacyPassword, KdfParams::cheapest()), std::nullopt,
                                  std::nullopt});
    vault.emplace(store, KdfParams::cheapest());
    vault->unlock(legacyPassword);
    // Tests then count calls from zero.
    store->clearCalls();
}

}  // namespace tirelo::test
