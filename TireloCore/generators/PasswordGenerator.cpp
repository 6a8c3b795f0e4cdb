/*
 * Draws random passwords one character at a time from a fixed alphabet and computes how many bits
 * those draws carry. generate checks the length, then has build make a candidate; when a symbol is
 * required, it discards candidates without one and tries again. Hyphen positions come from one
 * helper that build and entropyBits share, so both count the same random characters.
 */
#include "TireloCore/generators/PasswordGenerator.h"

#include <cmath>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/RandomIndex.h"

namespace tirelo::PasswordGenerator {
namespace {

constexpr std::string_view fullAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789#$%&+=@";
constexpr std::size_t plainAlphabetSize = uppercase.size() + lowercase.size() + digits.size();
// These checks let alphabet return a prefix of fullAlphabet: 24 + 25 + 8 = 57 plain characters,
// then the 7 symbols.
static_assert(fullAlphabet.substr(0, uppercase.size()) == uppercase);
static_assert(fullAlphabet.substr(uppercase.size(), lowercase.size()) == lowercase);
static_assert(fullAlphabet.substr(uppercase.size() + lowercase.size(), digits.size()) == digits);
static_assert(fullAlphabet.substr(plainAlphabetSize) == symbols);

constexpr int maximumCandidates = 100;

// With length 10, index 4 is a hyphen but index 9 is not, so the text never ends in one.
bool isHyphenPosition(int i, int length) { return i % 5 == 4 && i != length - 1; }

}  // namespace

std::string_view alphabet(bool includingSymbol) {
    return includingSymbol ? fullAlphabet : fullAlphabet.substr(0, plainAlphabetSize);
}

std::string build(int length, bool groupsOfFour, std::string_view alphabet, RandomSource& random) {
    std::string text;
    // A negative length must not reach the cast, where it would become a huge size. Reserving also
    // avoids reallocations, which would leave partial text in freed memory.
    text.reserve(length > 0 ? static_cast<std::size_t>(length) : 0);
    try {
        for (int i = 0; i < length; ++i) {
            if (groupsOfFour && isHyphenPosition(i, length))
                text += groupSeparator;
            else
                text += alphabet[randomIndex(alphabet.size(), random)];
        }
    } catch (...) {
        wipe(text);
        throw;
    }
    return text;
}

std::string generate(const PasswordGeneratorOptions& options, RandomSource& random) {
    if (options.length < minimumLength || options.length > maximumLength)
        throw PasswordGeneratorError::lengthOutOfRange;
    const std::string_view characters = alphabet(options.includesSymbol);
    if (!options.includesSymbol) return build(options.length, options.groupsOfFour, characters, random);
    for (int candidate = 0; candidate < maximumCandidates; ++candidate) {
        std::string text = build(options.length, options.groupsOfFour, characters, random);
        // Hyphens are not in symbols, so a group separator does not meet the requirement.
        if (text.find_first_of(symbols) != std::string::npos) return text;
        wipe(text);
    }
    throw PasswordGeneratorError::symbolNotObtained;
}

double entropyBits(const PasswordGeneratorOptions& options) {
    int drawn = options.length;
    if (options.groupsOfFour)
        for (int i = 0; i < options.length; ++i)
            if (isHyphenPosition(i, options.length)) --drawn;
    if (drawn < 1) return 0;
    // Length 10 in groups without symbols: 9 draws of log2(57), about 5.83 bits each, give about
    // 52.5.
    return drawn * std::log2(static_cast<double>(alphabet(options.includesSymbol).size()));
}

}  // namespace tirelo::PasswordGenerator
