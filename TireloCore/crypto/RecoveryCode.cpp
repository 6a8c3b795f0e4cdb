#include "TireloCore/crypto/RecoveryCode.h"

#include <unicode/utf8.h>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/RandomIndex.h"
#include "TireloCore/text/Text.h"

namespace tirelo::RecoveryCode {

std::string generate(RandomSource& random) {
    std::string symbols;
    symbols.reserve(length);
    try {
        for (int i = 0; i < length; ++i) symbols += alphabet[randomIndex(alphabet.size(), random)];
    } catch (...) {
        wipe(symbols);
        throw;
    }
    std::string code = format(symbols);
    wipe(symbols);
    return code;
}

std::string format(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / groupLength);
    while (!text.empty()) {
        if (!out.empty()) out += separator;
        std::string group = text::graphemePrefix(text, groupLength);
        if (group.empty()) group = text;  // never loop on text the segmenter cannot cut
        out += group;
        text.remove_prefix(group.size());
    }
    return out;
}

std::optional<std::string> normalize(std::string_view typed) {
    std::string upper = text::uppercasedRoot(typed);
    std::string kept;
    kept.reserve(upper.size());
    for (std::size_t at = 0; at < upper.size();) {
        const std::size_t start = at;
        UChar32 c;
        U8_NEXT(upper.data(), at, upper.size(), c);
        if (c == '-' || (c >= 0 && text::isWhiteSpace(static_cast<char32_t>(c)))) continue;
        kept.append(upper, start, at - start);
    }
    wipe(upper);
    // Every symbol is one ASCII byte and its own character, so a byte test is a character test:
    // anything else (an accent, a combining mark, a stray byte) fails it.
    const bool valid = kept.size() == static_cast<std::size_t>(length) &&
                       kept.find_first_not_of(alphabet) == std::string::npos;
    if (valid) return kept;
    wipe(kept);
    return std::nullopt;
}

}  // namespace tirelo::RecoveryCode
