#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "TireloCore/base/RandomSource.h"
#include "TireloCore/generators/PasswordGeneratorError.h"

namespace tirelo {

struct PasswordGeneratorOptions {
    int length = 0;  // hyphens included
    bool includesSymbol = false;
    bool groupsOfFour = false;

    friend bool operator==(const PasswordGeneratorOptions&, const PasswordGeneratorOptions&) = default;
};

// Random passwords from an alphabet without look-alike characters, and the one uniform draw
// behind every random choice a user sees. Stateless.
namespace PasswordGenerator {

inline constexpr int minimumLength = 8;
inline constexpr int maximumLength = 64;
inline constexpr std::string_view uppercase = "ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::string_view lowercase = "abcdefghijkmnopqrstuvwxyz";
inline constexpr std::string_view digits = "23456789";
inline constexpr std::string_view symbols = "#$%&+=@";
inline constexpr std::string_view groupSeparator = "-";

// A value in 0 ..< below, every value equally likely (modulo bias removed by rejection).
// `below` must be in 1 ... 65536; anything else stops the program.
// Throws PasswordGeneratorError::randomSourceUnavailable.
std::size_t randomIndex(std::size_t below, RandomSource& random = RandomSource::system());

// The characters drawn from, in draw-index order: capitals, small letters, digits, then the
// symbols when asked for (57 or 64 characters).
std::string_view alphabet(bool includingSymbol);

// One candidate: a hyphen at every fifth position but the last when `groupsOfFour` is set.
std::string build(int length, bool groupsOfFour, std::string_view alphabet,
                  RandomSource& random = RandomSource::system());

// Throws lengthOutOfRange, randomSourceUnavailable or symbolNotObtained.
std::string generate(const PasswordGeneratorOptions& options, RandomSource& random = RandomSource::system());

// Bits of randomness of a password built with these options; the length is not range-checked.
double entropyBits(const PasswordGeneratorOptions& options);

}  // namespace PasswordGenerator

}  // namespace tirelo
