#include "TireloCore/crypto/ContentCipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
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
        (!plaintext.empty() && EVP_EncryptUpdate(ctx.get(), body, &written, plaintext.data(),
                                                 static_cast<int>(plaintext.size())) != 1) ||
        EVP_EncryptFinal_ex(ctx.get(), body + written, &finalWritten) != 1 ||
        static_cast<std::size_t>(written + finalWritten) != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagLength),
                            box.data() + nonceLength + plaintext.size()) != 1) {
        throw CipherError("AES-GCM sealing failed");
    }
    return box;
}

// AES-GCM decryption of `length` bytes from `in` to `out` (the same place, or apart), then the
// tag check. False for any failure; `out` may then hold unchecked plaintext.
bool decrypt(const std::uint8_t* nonce, const std::uint8_t* in, std::size_t length,
             const std::uint8_t* boxTag, std::uint8_t* out, const SymmetricKey& key) {
    // OpenSSL takes the expected tag through a non-const pointer; give it a copy.
    std::uint8_t tag[tagLength];
    std::copy(boxTag, boxTag + tagLength, tag);
    Ctx ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    return ctx && EVP_DecryptInit_ex(ctx.get(), aes256gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) ==
               1 &&
           EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes().data(), nonce) == 1 &&
           (length == 0 || EVP_DecryptUpdate(ctx.get(), out, &written, in, static_cast<int>(length)) == 1) &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagLength), tag) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), out + written, &finalWritten) == 1 &&
           static_cast<std::size_t>(written + finalWritten) == length;
}

// Large contents are worked through in pieces that stay in the processor's cache, so that moving
// them by the nonce's length costs next to nothing beside the cipher.
constexpr std::size_t pieceLength = 64 * 1024;

bool wellFormed(std::size_t boxSize) { return boxSize >= overhead && boxSize - overhead <= maxPlaintext; }

SecureBytes openBytes(std::span<const std::uint8_t> box, const SymmetricKey& key) {
    if (!wellFormed(box.size())) throw TireloError::corruptedData;
    const std::size_t length = box.size() - overhead;
    // Decrypted into a buffer that is only handed out once the tag has been checked.
    SecureBytes plaintext(length);
    if (!decrypt(box.data(), box.data() + nonceLength, length, box.data() + nonceLength + length,
                 plaintext.data(), key)) {
        plaintext.clear();
        throw TireloError::corruptedData;
    }
    return plaintext;
}

// The plaintext buffers of this thread, given back by each ScratchPlaintext once wiped. Only small
// ones are kept (records, not attachment contents); the rest are freed.
constexpr std::size_t keptBufferLength = 64 * 1024;

struct ScratchBuffers {
    std::vector<Bytes> free;
    ~ScratchBuffers() {
        for (Bytes& buffer : free) wipe(buffer);
    }
};

ScratchBuffers& scratchBuffers() {
    thread_local ScratchBuffers buffers;
    return buffers;
}

}  // namespace

ScratchPlaintext::ScratchPlaintext(std::span<const std::uint8_t> box, const SymmetricKey& key) {
    if (!wellFormed(box.size())) throw TireloError::corruptedData;
    const std::size_t length = box.size() - overhead;
    std::vector<Bytes>& free = scratchBuffers().free;
    if (!free.empty()) {
        buffer_ = std::move(free.back());
        free.pop_back();
    }
    try {
        // Grown only past the longest box seen: the bytes below are overwritten by the cipher.
        if (buffer_.size() < length) buffer_.resize(length);
    } catch (const std::bad_alloc&) {
        throw TireloError::corruptedData;
    }
    length_ = length;
    if (!decrypt(box.data(), box.data() + nonceLength, length, box.data() + nonceLength + length,
                 buffer_.data(), key)) {
        // The destructor does not run for a constructor that throws.
        wipe(buffer_.data(), length_);
        throw TireloError::corruptedData;
    }
}

ScratchPlaintext::~ScratchPlaintext() {
    wipe(buffer_.data(), length_);
    if (buffer_.size() > keptBufferLength) return;
    try {
        scratchBuffers().free.push_back(std::move(buffer_));
    } catch (...) {
        // Not kept: freed with the value, already wiped.
    }
}

Bytes seal(const json::Json& value, const SymmetricKey& key, RandomSource& random) {
    std::string text = json::dump(value);
    try {
        Bytes box = sealBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), key,
                              random);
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

Bytes sealInPlace(Bytes&& plaintext, const SymmetricKey& key, RandomSource& random) {
    Bytes buffer = std::move(plaintext);
    const std::size_t length = buffer.size();
    if (buffer.capacity() - length < overhead) {
        // Growing would leave the plaintext behind in the freed buffer: seal a copy instead.
        try {
            Bytes box = sealBytes(buffer, key, random);
            wipe(buffer);
            return box;
        } catch (...) {
            wipe(buffer);
            throw;
        }
    }
    if (length > maxPlaintext) {
        wipe(buffer);
        throw CipherError("plaintext too long for one box");
    }
    std::uint8_t nonce[nonceLength];
    if (!random.fill(nonce)) {
        wipe(buffer);
        throw CipherError("no nonce from the random source");
    }
    buffer.resize(length + overhead);  // within the capacity: no new buffer
    std::uint8_t* data = buffer.data();

    // Ciphertext byte i goes to nonceLength + i, over plaintext not read yet: each piece is
    // gathered into a side buffer (with its first bytes, kept aside before the previous piece
    // covered them) and sealed from there. Whole pieces keep every call on block boundaries,
    // where OpenSSL's fastest path runs.
    Bytes piece(std::min(pieceLength, length));
    std::uint8_t ahead[nonceLength];
    std::size_t aheadLength = std::min(nonceLength, length);
    std::memcpy(ahead, data, aheadLength);
    std::memcpy(data, nonce, nonceLength);

    Ctx ctx(EVP_CIPHER_CTX_new());
    bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), aes256gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes().data(), nonce) == 1;
    for (std::size_t done = 0; ok && done < length;) {
        const std::size_t size = std::min(pieceLength, length - done);
        std::memcpy(piece.data(), ahead, aheadLength);
        std::memcpy(piece.data() + aheadLength, data + done + aheadLength, size - aheadLength);
        aheadLength = std::min(nonceLength, length - done - size);
        std::memcpy(ahead, data + done + size, aheadLength);
        int written = 0;
        ok = EVP_EncryptUpdate(ctx.get(), data + nonceLength + done, &written, piece.data(),
                               static_cast<int>(size)) == 1 &&
             static_cast<std::size_t>(written) == size;
        done += size;
    }
    wipe(piece);
    int finalWritten = 0;
    std::uint8_t last[16];
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), last, &finalWritten) == 1 && finalWritten == 0 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagLength),
                             data + nonceLength + length) == 1;
    wipe(ahead, sizeof ahead);
    if (!ok) {
        wipe(buffer);
        throw CipherError("AES-GCM sealing failed");
    }
    return buffer;
}

SecureBytes openInPlace(Bytes&& box, const SymmetricKey& key) {
    Bytes buffer = std::move(box);
    if (!wellFormed(buffer.size())) throw TireloError::corruptedData;
    const std::size_t length = buffer.size() - overhead;
    std::uint8_t* data = buffer.data();
    std::uint8_t* body = data + nonceLength;
    // OpenSSL takes the expected tag through a non-const pointer; give it a copy.
    std::uint8_t tag[tagLength];
    std::memcpy(tag, body + length, tagLength);

    // Each piece is decrypted where it lies, then moved to the front while it is still in cache.
    Ctx ctx(EVP_CIPHER_CTX_new());
    bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), aes256gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes().data(), data) == 1;
    for (std::size_t done = 0; ok && done < length;) {
        const std::size_t size = std::min(pieceLength, length - done);
        int written = 0;
        ok = EVP_DecryptUpdate(ctx.get(), body + done, &written, body + done, static_cast<int>(size)) == 1 &&
             static_cast<std::size_t>(written) == size;
        if (ok) std::memmove(data + done, body + done, size);
        done += size;
    }
    int finalWritten = 0;
    std::uint8_t last[16];
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagLength), tag) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), last, &finalWritten) == 1 && finalWritten == 0;
    if (!ok) {
        wipe(buffer);
        throw TireloError::corruptedData;
    }
    // The bytes left past the plaintext's end (a stale copy of its last bytes, the tag) are wiped
    // before they fall outside the size.
    wipe(data + length, overhead);
    buffer.resize(length);
    return SecureBytes::adopt(std::move(buffer));
}

json::Json openJson(std::span<const std::uint8_t> box, const SymmetricKey& key) {
    const ScratchPlaintext plaintext(box, key);
    try {
        return json::parse(plaintext.bytes());
    } catch (const std::exception&) {
        throw TireloError::corruptedData;
    }
}

std::string openString(std::span<const std::uint8_t> box, const SymmetricKey& key) {
    json::Json value = openJson(box, key);
    if (!value.is_string()) {
        json::wipeStrings(value);
        throw TireloError::corruptedData;
    }
    std::string text = value.get<std::string>();
    json::wipeStrings(value);
    return text;
}

}  // namespace tirelo::ContentCipher
