#pragma once

#include <string>
#include <string_view>

#include "TireloCore/base/PasswordGeneratorError.h"
#include "TireloCore/base/RandomSource.h"

namespace tirelo {

struct PassphraseOptions {
    int wordCount = 0;
    bool capitalizes = false;
    bool appendsDigit = false;

    friend bool operator==(const PassphraseOptions&, const PassphraseOptions&) = default;
};

// Passphrases of French words drawn uniformly from the embedded list. Stateless.
namespace PassphraseGenerator {

inline constexpr int minimumWordCount = 4;
inline constexpr int maximumWordCount = 10;
inline constexpr std::string_view separator = "-";

// Throws wordCountOutOfRange or randomSourceUnavailable.
std::string generate(const PassphraseOptions& options, RandomSource& random = RandomSource::system());

// Bits of randomness with the current list; the word count is not range-checked.
double entropyBits(const PassphraseOptions& options);

}  // namespace PassphraseGenerator

}  // namespace tirelo
