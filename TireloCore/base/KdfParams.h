#pragma once

#include <cstdint>

namespace tirelo {

// The Argon2id cost written into new envelopes. Production uses the default; tests pass
// `cheapest()` so that a vault test does not spend seconds and 256 MiB per derivation.
struct KdfParams {
    std::int64_t opsLimit = 9;
    std::int64_t memLimit = 268435456;

    static constexpr KdfParams production() { return {}; }
    static constexpr KdfParams cheapest() { return {1, 8192}; }

    friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

}  // namespace tirelo
