#pragma once

#include <optional>
#include <string_view>

#include "Tirelo/session/KeyCache.h"
#include "TireloCore/base/SymmetricKey.h"

namespace tirelo::bench {

// Nothing is kept: the benchmarks never ask for the key.
class NoKeyCache final : public KeyCache {
public:
    bool biometricsAvailable() const override { return false; }
    void store(const SymmetricKey&) override {}
    void deleteKey() noexcept override {}
    void load(std::string_view, Loaded done) override { done(std::nullopt, nullptr); }
    bool hasKey() override { return false; }
};

}  // namespace tirelo::bench
