#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>

#include "TireloCore/base/RandomSource.h"

namespace tirelo {

// A 256-bit key. Wiped when destroyed; never printed. Its bytes live in a guarded allocation of
// their own (libsodium's), locked out of swap and left out of core dumps where the system allows
// it; where locking is refused the key works the same, unlocked.
class SymmetricKey {
public:
    static constexpr std::size_t size = 32;
    using Buffer = std::span<std::uint8_t, size>;

    // A fresh key from the source; nothing when the source fails.
    static std::optional<SymmetricKey> random(RandomSource& source = RandomSource::system());
    // Exactly 32 bytes make a key; any other length makes none.
    static std::optional<SymmetricKey> fromBytes(std::span<const std::uint8_t> bytes);
    // A key that `fill` writes in place (a derivation), so its bytes are never anywhere else;
    // nothing when `fill` returns false.
    template <class Fill>
    static std::optional<SymmetricKey> filledBy(Fill&& fill) {
        SymmetricKey key;
        if (!fill(Buffer(key.bytes_, size))) return std::nullopt;
        return key;
    }

    // A copy has a buffer of its own.
    SymmetricKey(const SymmetricKey& other);
    SymmetricKey& operator=(const SymmetricKey& other);
    ~SymmetricKey();

    std::span<const std::uint8_t, size> bytes() const {
        return std::span<const std::uint8_t, size>(bytes_, size);
    }

    // Whether the system agreed to keep this key's memory out of swap.
    bool isLocked() const { return locked_; }

    // Constant-time comparison.
    friend bool operator==(const SymmetricKey& a, const SymmetricKey& b);

private:
    SymmetricKey();  // all zero

    std::uint8_t* bytes_ = nullptr;
    bool guarded_ = false;  // from sodium_malloc; else from the ordinary heap
    bool locked_ = false;
};

std::ostream& operator<<(std::ostream& out, const SymmetricKey&);
void PrintTo(const SymmetricKey&, std::ostream* out);

}  // namespace tirelo
