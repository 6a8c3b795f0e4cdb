#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Json.h"
#include "TireloCore/base/RandomSource.h"
#include "TireloCore/base/SymmetricKey.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo {

// A box could not be made (no nonce, the cipher failed, a plaintext too long for one box).
// Passed to callers unchanged.
class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sealed boxes: AES-256-GCM in combined form, nonce (12) + ciphertext + tag (16), no associated
// data. Opening reports every failure as TireloError::corruptedData.
namespace ContentCipher {

inline constexpr std::size_t nonceLength = 12;
inline constexpr std::size_t tagLength = 16;
inline constexpr std::size_t overhead = nonceLength + tagLength;

// A box over the value's compact JSON text; a JSON string seals as a bare JSON string.
// json::DecodeError (text that is not UTF-8) and CipherError pass unchanged.
Bytes seal(const json::Json& value, const SymmetricKey& key, RandomSource& random = RandomSource::system());
// A box over the raw bytes.
Bytes sealData(std::span<const std::uint8_t> data, const SymmetricKey& key,
               RandomSource& random = RandomSource::system());

// The same, from a plaintext the caller gives up: the box takes its place, so a large content is
// never held twice. With room for `overhead` more bytes in its capacity no new buffer is made;
// without, the box is sealed apart and the plaintext wiped. The buffer is wiped on failure.
Bytes sealInPlace(Bytes&& plaintext, const SymmetricKey& key, RandomSource& random = RandomSource::system());

// The plaintext, once the tag has been checked.
SecureBytes open(std::span<const std::uint8_t> box, const SymmetricKey& key);
// The same, from a box the caller gives up: the plaintext takes the box's place, so a large
// content is never held twice.
SecureBytes openInPlace(Bytes&& box, const SymmetricKey& key);
// The plaintext of a small box, opened into a buffer that this thread keeps from box to box: no
// buffer is made or zeroed for each box, since the cipher overwrites it at once. The plaintext is
// wiped when the value goes. Throws TireloError::corruptedData as `open` does.
class ScratchPlaintext {
public:
    ScratchPlaintext(std::span<const std::uint8_t> box, const SymmetricKey& key);
    ~ScratchPlaintext();
    ScratchPlaintext(const ScratchPlaintext&) = delete;
    ScratchPlaintext& operator=(const ScratchPlaintext&) = delete;

    std::span<const std::uint8_t> bytes() const { return {buffer_.data(), length_}; }
    std::string_view view() const { return {reinterpret_cast<const char*>(buffer_.data()), length_}; }

private:
    Bytes buffer_;
    std::size_t length_ = 0;
};

// The plaintext parsed as JSON.
json::Json openJson(std::span<const std::uint8_t> box, const SymmetricKey& key);
// The string a box holds as a top-level JSON string.
std::string openString(std::span<const std::uint8_t> box, const SymmetricKey& key);

// The value of type T (T::fromJson) that the box holds.
// The decoded document's strings are wiped once T holds its values.
template <class T>
T openAs(std::span<const std::uint8_t> box, const SymmetricKey& key) {
    json::Json value = openJson(box, key);
    try {
        T decoded = T::fromJson(value);
        json::wipeStrings(value);
        return decoded;
    } catch (const std::exception&) {
        json::wipeStrings(value);
        throw TireloError::corruptedData;
    }
}

}  // namespace ContentCipher
}  // namespace tirelo
