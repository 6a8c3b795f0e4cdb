/*
 * Makes altered copies of sealed boxes for tests and leaves the box it is given unchanged.
 */
#include "tests/support/Tamper.h"

#include <stdexcept>

#include "TireloCore/crypto/ContentCipher.h"

namespace tirelo::test {

SymmetricKey randomKey() {
    auto key = SymmetricKey::random();
    if (!key) throw std::runtime_error("no random key");
    return *key;
}

Bytes flipByte(std::span<const std::uint8_t> box, std::size_t index) {
    Bytes out(box.begin(), box.end());
    // XOR with 1 changes the byte whatever its value; at() throws when the index is past the end.
    out.at(index) ^= 0x01;
    return out;
}

Bytes resealUnderForeignKey(std::span<const std::uint8_t> box, const SymmetricKey& key) {
    SecureBytes plaintext = ContentCipher::open(box, key);
    return ContentCipher::sealData(plaintext.span(), randomKey());
}

}  // namespace tirelo::test
