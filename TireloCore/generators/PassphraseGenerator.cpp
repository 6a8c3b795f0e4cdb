/*
 * Builds a passphrase from randomly drawn list words, optionally capitalised and followed by a
 * digit, and computes its entropy. Words are drawn with repetition allowed, and entropyBits counts
 * on that, so a change to the draws in generate must be matched there.
 */
#include "TireloCore/generators/PassphraseGenerator.h"

#include <cmath>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/RandomIndex.h"
#include "TireloCore/generators/FrenchWordList.h"
#include "TireloCore/generators/PasswordGenerator.h"
#include "TireloCore/text/Text.h"

namespace tirelo::PassphraseGenerator {
namespace {

// The first character in capitals, the rest unchanged.
std::string capitalized(std::string_view word) {
    // Cutting by grapheme keeps a base letter and its combining accent together. The rest starts
    // at the original prefix's size, since capitals may take a different number of bytes.
    const std::string first = text::graphemePrefix(word, 1);
    return text::uppercasedRoot(first) + std::string(word.substr(first.size()));
}

}  // namespace

std::string generate(const PassphraseOptions& options, RandomSource& random) {
    if (options.wordCount < minimumWordCount || options.wordCount > maximumWordCount)
        throw PasswordGeneratorError::wordCountOutOfRange;
    const auto& words = FrenchWordList::words();
    std::string text;
    text.reserve(static_cast<std::size_t>(options.wordCount) * 10 + 2);  // no reallocated, unwiped copies
    try {
        for (int i = 0; i < options.wordCount; ++i) {
            if (i > 0) text += separator;
            std::string_view word = words[randomIndex(words.size(), random)];
            text += options.capitalizes ? capitalized(word) : std::string(word);
        }
        if (options.appendsDigit) {
            text += separator;
            text += PasswordGenerator::digits[randomIndex(PasswordGenerator::digits.size(), random)];
        }
    } catch (...) {
        // A later draw can fail after words were added, so the partial passphrase is wiped before
        // the string is released.
        wipe(text);
        throw;
    }
    return text;
}

// Each word adds log2 of the list size: with 4096 words that is 12 bits, so six words give 72.
// Capitals and separators add nothing, being fixed by the options.
double entropyBits(const PassphraseOptions& options) {
    if (options.wordCount < 1) return 0;
    double bits = options.wordCount * std::log2(static_cast<double>(FrenchWordList::words().size()));
    if (options.appendsDigit) bits += std::log2(static_cast<double>(PasswordGenerator::digits.size()));
    return bits;
}

}  // namespace tirelo::PassphraseGenerator
