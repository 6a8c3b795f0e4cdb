#include "TireloCore/base/Base64.h"

#include <sodium.h>

namespace tirelo::base64 {
namespace {

constexpr bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// libsodium reads bytes outside the alphabet (0x80 and up) as if they were in it, so the strict
// form is checked here: alphabet characters, then at most two '=' at the very end.
bool isStrictForm(std::string_view text) {
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    for (std::size_t i = 0; i + padding < text.size(); ++i)
        if (!inAlphabet(text[i])) return false;
    return true;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    const std::size_t length = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(length, '\0');
    sodium_bin2base64(out.data(), length, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(length - 1);  // drop the terminator
    return out;
}

std::optional<Bytes> decode(std::string_view text) {
    if (text.empty()) return Bytes{};
    if (text.size() % 4 != 0 || !isStrictForm(text)) return std::nullopt;
    Bytes out(text.size() / 4 * 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    if (end != text.data() + text.size()) return std::nullopt;
    out.resize(length);
    return out;
}

}  // namespace tirelo::base64
