/*
 * Overwrites secrets in memory before their storage is released or reused, through libsodium calls
 * that the compiler does not optimise away. SecureBytes drops its old content through clear(),
 * whether on assignment or destruction, while the free functions do the same for strings, byte
 * vectors, lists of texts and the stack. Printing a SecureBytes gives the fixed mask, whatever its
 * content or length.
 */
#include "TireloCore/base/Bytes.h"

#include <sodium.h>

namespace tirelo {

SecureBytes::SecureBytes(std::size_t size) : data_(size, 0) {}

SecureBytes::SecureBytes(std::span<const std::uint8_t> bytes) : data_(bytes.begin(), bytes.end()) {}

// Copied as bytes, not converted one character at a time.
SecureBytes::SecureBytes(std::string_view text)
    : data_(reinterpret_cast<const std::uint8_t*>(text.data()),
            reinterpret_cast<const std::uint8_t*>(text.data()) + text.size()) {}

SecureBytes SecureBytes::adopt(Bytes&& bytes) noexcept {
    SecureBytes value;
    value.data_ = std::move(bytes);
    return value;
}

SecureBytes::SecureBytes(const SecureBytes& other) : data_(other.data_) {}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept : data_(std::move(other.data_)) {
    // The standard leaves a moved-from vector's content unspecified, so it is emptied explicitly.
    other.data_.clear();
}

SecureBytes& SecureBytes::operator=(const SecureBytes& other) {
    // Without this test, self-assignment would wipe the very bytes about to be copied.
    if (this != &other) {
        // Wiped before the copy, which could otherwise free the old block unwiped. If the copy
        // then fails to allocate, this value stays empty.
        clear();
        data_ = other.data_;
    }
    return *this;
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = std::move(other.data_);
        other.data_.clear();
    }
    return *this;
}

SecureBytes::~SecureBytes() { clear(); }

void SecureBytes::clear() {
    // The wipe comes first because it needs the size that clearing sets to 0.
    wipe(data_.data(), data_.size());
    data_.clear();
    data_.shrink_to_fit();
}

bool operator==(const SecureBytes& a, const SecureBytes& b) {
    // Only the content is compared in constant time; a difference in length returns at once.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::ostream& operator<<(std::ostream& out, const SecureBytes&) { return out << secretMask; }
void PrintTo(const SecureBytes& value, std::ostream* out) { *out << value; }

void wipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) sodium_memzero(data, size);
}
void wipe(std::string& text) {
    // The whole buffer, past the size too: a shorter value may sit where a longer one was, and a
    // short text lives inside the string itself.
    text.resize(text.capacity());
    // Growing to the capacity does not reallocate, so this reaches the original buffer: a
    // 5-character text with a capacity of 15 has all 15 overwritten.
    wipe(text.data(), text.size());
    text.clear();
}
// Overwrites size() bytes and keeps the allocation, so call it before shrinking the vector.
void wipe(Bytes& bytes) {
    wipe(bytes.data(), bytes.size());
    bytes.clear();
}

// Kept out of line so that the array lies below the caller's frame, over the area earlier calls
// used. The thread needs 64 KiB of stack left.
__attribute__((noinline)) void scrubStack() {
    // Deeper than the readers' and the text services' calls go.
    char area[64 * 1024];
    sodium_memzero(area, sizeof area);
}

void wipe(std::vector<std::string>& texts) {
    for (std::string& text : texts) wipe(text);
    texts.clear();
    texts.shrink_to_fit();
}

namespace {

// `room` must be at least texts.size(): a reallocation while filling would leave short texts
// behind in the outgrown block.
void moveWiped(std::vector<std::string>& texts, std::size_t room) {
    std::vector<std::string> larger;
    larger.reserve(room);
    for (std::string& text : texts) larger.push_back(std::move(text));
    wipe(texts);
    texts = std::move(larger);
}

}  // namespace

void shrinkWiped(std::vector<std::string>& texts) {
    // Five texts in room for eight move to a block of five; a plain shrink_to_fit would free the
    // old block without wiping it.
    if (texts.size() != texts.capacity()) moveWiped(texts, texts.size());
}

}  // namespace tirelo
