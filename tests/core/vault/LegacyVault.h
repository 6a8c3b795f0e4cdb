#pragma once

#include <memory>
#include <optional>

#include "TireloCore/vault/Vault.h"
#include "tests/support/SpyStore.h"

namespace tirelo::test {

// An unlocked vault of format 6 over a spied in-memory store, with the cheapest key derivation.
struct LegacyVault {
    std::shared_ptr<SpyStore> store;
    std::optional<Vault> vault;

    LegacyVault();
    Vault& operator*() { return *vault; }
    Vault* operator->() { return &*vault; }
};

inline constexpr const char* legacyPassword = "mot de passe";

}  // namespace tirelo::test
