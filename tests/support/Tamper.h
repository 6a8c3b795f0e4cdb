#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/SymmetricKey.h"

namespace tirelo::test {

// A fresh random key, for a vault that is not the one under test.
SymmetricKey randomKey();

// The box with byte `index` changed (one bit flipped).
Bytes flipByte(std::span<const std::uint8_t> box, std::size_t index);

// The box's plaintext sealed again under another, random key: a well-formed box of another vault.
Bytes resealUnderForeignKey(std::span<const std::uint8_t> box, const SymmetricKey& key);

}  // namespace tirelo::test
