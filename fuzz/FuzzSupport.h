#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/RandomSource.h"
#include "TireloCore/base/SymmetricKey.h"

// What the fuzz targets share: a failed property aborts, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

namespace tirelo::fuzz {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Nonces need not be fresh here, only reproducible: a run replays the same boxes.
class FixedRandom : public RandomSource {
public:
    bool fill(std::span<std::uint8_t> out) override {
        for (auto& byte : out) byte = static_cast<std::uint8_t>(next_++ * 131 + 7);
        return true;
    }

private:
    std::uint32_t next_ = 0;
};

// The key every target and the seed writer seal under.
inline const SymmetricKey& fuzzKey() {
    static const SymmetricKey key = *SymmetricKey::fromBytes(Bytes(SymmetricKey::size, 0x42));
    return key;
}

// The master password of the seed vaults.
inline constexpr std::string_view fuzzPassword = "mot de passe de fuzz";

}  // namespace tirelo::fuzz
