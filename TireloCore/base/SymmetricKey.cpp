#include "TireloCore/base/SymmetricKey.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "TireloCore/base/Bytes.h"

namespace tirelo {
namespace {

// The guarded allocator needs libsodium set up (it learns the page size there).
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

SymmetricKey::SymmetricKey() {
    if (sodiumReady()) bytes_ = static_cast<std::uint8_t*>(sodium_malloc(size));
    if (bytes_ != nullptr) {
        guarded_ = true;
        // sodium_malloc asks for the lock but goes on without it; asking again for the same page
        // tells whether it holds (a page locked already is not counted twice).
        locked_ = sodium_mlock(bytes_, size) == 0;
    } else {
        bytes_ = new std::uint8_t[size];
    }
    std::memset(bytes_, 0, size);
}

SymmetricKey::SymmetricKey(const SymmetricKey& other) : SymmetricKey() {
    std::memcpy(bytes_, other.bytes_, size);
}

SymmetricKey& SymmetricKey::operator=(const SymmetricKey& other) {
    if (this != &other) std::memcpy(bytes_, other.bytes_, size);
    return *this;
}

SymmetricKey::~SymmetricKey() {
    if (guarded_) {
        // Wipes and unlocks before giving the pages back.
        sodium_free(bytes_);
    } else {
        wipe(bytes_, size);
        delete[] bytes_;
    }
}

std::optional<SymmetricKey> SymmetricKey::random(RandomSource& source) {
    return filledBy([&source](Buffer out) { return source.fill(out); });
}

std::optional<SymmetricKey> SymmetricKey::fromBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != size) return std::nullopt;
    return filledBy([bytes](Buffer out) {
        std::copy(bytes.begin(), bytes.end(), out.begin());
        return true;
    });
}

bool operator==(const SymmetricKey& a, const SymmetricKey& b) {
    return sodium_memcmp(a.bytes_, b.bytes_, SymmetricKey::size) == 0;
}

std::ostream& operator<<(std::ostream& out, const SymmetricKey&) { return out << secretMask; }
void PrintTo(const SymmetricKey& key, std::ostream* out) { *out << key; }

}  // namespace tirelo
