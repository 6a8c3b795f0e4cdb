#pragma once

#include <optional>
#include <string_view>

#include "Tirelo/session/KeyCache.h"

namespace tirelo {

// STAND-IN, to be replaced by the keychain key cache (Secret Service behind a fingerprint check)
// when it joins this branch: it keeps nothing and reports the fingerprint as unavailable, so no
// path can open the vault without the password meanwhile.
class StandInKeyCache final : public KeyCache {
public:
    bool biometricsAvailable() const override { return false; }
    void store(const SymmetricKey&) override {}
    void deleteKey() noexcept override {}
    std::optional<SymmetricKey> load(std::string_view) override { return std::nullopt; }
    bool hasKey() override { return false; }
};

}  // namespace tirelo
