#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>

#include "TireloCore/base/RandomSource.h"

namespace tirelo {

// A 256-bit key. Wiped when destroyed; never printed.
class SymmetricKey {
public:
    static constexpr std::size_t size = 32;

    // A fresh key from the source; nothing when the source fails.
    static std::optional<SymmetricKey> random(RandomSource& source = RandomSource::system());
    // Exactly 32 bytes make a key; any other length makes none.
    static std::optional<SymmetricKey> fromBytes(std::span<const std::uint8_t> bytes);

    SymmetricKey(const SymmetricKey& other) = default;
    SymmetricKey& operator=(const SymmetricKey& other) = default;
    ~SymmetricKey();

    std::span<const std::uint8_t, size> bytes() const { return bytes_; }

    // Constant-time comparison.
    friend bool operator==(const SymmetricKey& a, const SymmetricKey& b);

private:
    SymmetricKey() = default;
    std::array<std::uint8_t, size> bytes_{};
};

std::ostream& operator<<(std::ostream& out, const SymmetricKey&);
void PrintTo(const SymmetricKey&, std::ostream* out);

}  // namespace tirelo
