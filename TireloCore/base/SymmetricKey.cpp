#include "TireloCore/base/SymmetricKey.h"

#include <sodium.h>

#include <algorithm>

#include "TireloCore/base/Bytes.h"

namespace tirelo {

std::optional<SymmetricKey> SymmetricKey::random(RandomSource& source) {
    SymmetricKey key;
    if (!source.fill(key.bytes_)) return std::nullopt;
    return key;
}

std::optional<SymmetricKey> SymmetricKey::fromBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != size) return std::nullopt;
    SymmetricKey key;
    std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
    return key;
}

SymmetricKey::~SymmetricKey() { wipe(bytes_.data(), bytes_.size()); }

bool operator==(const SymmetricKey& a, const SymmetricKey& b) {
    return sodium_memcmp(a.bytes_.data(), b.bytes_.data(), SymmetricKey::size) == 0;
}

std::ostream& operator<<(std::ostream& out, const SymmetricKey&) { return out << secretMask; }
void PrintTo(const SymmetricKey& key, std::ostream* out) { *out << key; }

}  // namespace tirelo
