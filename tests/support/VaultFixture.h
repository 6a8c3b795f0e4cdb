#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "TireloCore/base/KdfParams.h"
#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/vault/Vault.h"
#include "tests/support/SpyStore.h"

namespace tirelo::test {

// A vault over a SpyStore (itself over an InMemoryVaultStore), with the cheapest key derivation.
class VaultFixture : public ::testing::Test {
protected:
    static constexpr KdfParams kdf = KdfParams::cheapest();
    static constexpr std::string_view password = "mot de passe maître";

    std::shared_ptr<SpyStore> spy = std::make_shared<SpyStore>();

    Vault createVault(std::string_view masterPassword = password) {
        return Vault::create(spy, masterPassword, kdf);
    }
    Vault openVault() { return Vault(spy, kdf); }

    // A line record sealed under `key` as a save writes it: the witness holds the identifier's
    // text, the payload an empty object.
    static StoredLine sealedLine(const SymmetricKey& key, Uuid id = Uuid::random()) {
        return StoredLine{id,
                          ContentCipher::seal(json::Json(id.uuidString()), key),
                          ContentCipher::seal(json::Json::object(), key),
                          Date(720000000),
                          Date(720000000),
                          Date(720000000)};
    }
};

}  // namespace tirelo::test
