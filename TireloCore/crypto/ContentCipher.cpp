#include "TireloCore/crypto/ContentCipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace tirelo::ContentCipher {
namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Fetched once: an implicit fetch on every box costs as much as sealing a small record.
const EVP_CIPHER* aes256gcm() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher != nullptr ? cipher : EVP_aes_256_gcm();
}

// EVP counts in int: a longer plaintext must be refused, never cut short.
constexpr std::size_t maxPlaintext = static_cast<std::size_t>(INT_MAX);

Bytes sealBytes(std::span<const std::uint8_t> plaintext, const SymmetricKey& key, RandomSource& random) {
    if (plaintext.size() > maxPlaintext) throw CipherError("plaintext too long for one box");
    Bytes box(plaintext.size() + overhead);
    if (!random.fill(std::span(box).first(nonceLength))) throw CipherError("no nonce from the random source");

    Ctx ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    std::uint8_t* body = box.data() + nonceLength;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), aes256gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes().data(), box.data()) != 1 ||
        (!plaintext.empty() &&
         EVP_EncryptUpdate(ctx.get(), body, &written, plaintext.data(), static_cast<int>(plaintext.size())) != 1) ||
        EVP_EncryptFinal_ex(ctx.get(), body + written, &finalWritten) != 1 ||
        static_cast<std::size_t>(written + finalWritten) != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagLength),
                            box.data() + nonceLength + plaintext.size()) != 1) {
        throw CipherError("AES-GCM sealing failed");
    }
    return box;
}

SecureBytes openBytes(std::span<const std::uint8_t> box, const SymmetricKey& key) {
    if (box.size() < overhead || box.size() - overhead > maxPlaintext) throw TireloError::corruptedData;
    const std::size_t length = box.size() - overhead;
    auto nonce = box.first(nonceLength);
    auto ciphertext = box.subspan(nonceLength, length);
    // OpenSSL takes the expected tag through a non-const pointer; give it a copy.
    std::uint8_t tag[tagLength];
    std::copy(box.end() - tagLength, box.end(), tag);

    // Decrypted into a buffer that is only handed out once the tag has been checked.
    SecureBytes plaintext(length);
    Ctx ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), aes256gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes().data(), nonce.data()) != 1 ||
        (length > 0 && EVP_DecryptUpdate(ctx.get(), plaintext.data(), &written, ciphertext.data(),
                                         static_cast<int>(length)) != 1) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagLength), tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + written, &finalWritten) != 1 ||
        static_cast<std::size_t>(written + finalWritten) != length) {
        plaintext.clear();
        throw TireloError::corruptedData;
    }
    return plaintext;
}

}  // namespace

Bytes seal(const json::Json& value, const SymmetricKey& key, RandomSource& random) {
    std::string text = json::dump(value);
    try {
        Bytes box = sealBytes(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), key, random);
        wipe(text);
        return box;
    } catch (...) {
        wipe(text);
        throw;
    }
}

Bytes sealData(std::span<const std::uint8_t> data, const SymmetricKey& key, RandomSource& random) {
    return sealBytes(data, key, random);
}

SecureBytes open(std::span<const std::uint8_t> box, const SymmetricKey& key) {
    try {
        return openBytes(box, key);
    } catch (const std::bad_alloc&) {
        throw TireloError::corruptedData;
    }
}

json::Json openJson(std::span<const std::uint8_t> box, const SymmetricKey& key) {
    SecureBytes plaintext = open(box, key);
    try {
        return json::parse(plaintext.span());
    } catch (const std::exception&) {
        throw TireloError::corruptedData;
    }
}

std::string openString(std::span<const std::uint8_t> box, const SymmetricKey& key) {
    json::Json value = openJson(box, key);
    if (!value.is_string()) throw TireloError::corruptedData;
    return value.get<std::string>();
}

}  // namespace tirelo::ContentCipher
