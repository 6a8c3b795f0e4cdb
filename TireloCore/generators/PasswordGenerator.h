#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "TireloCore/base/PasswordGeneratorError.h"
#include "TireloCore/base/RandomSource.h"

namespace tirelo {

struct PasswordGeneratorOptions {
    int length = 0;  // hyphens included
    bool includesSymbol = false;
    bool groupsOfFour = false;

    friend bool operator==(const PasswordGeneratorOptions&, const PasswordGeneratorOptions&) = default;
};

// Random passwords from an alphabet without look-alike characters (drawn with randomIndex).
// Stateless.
namespace PasswordGenerator {

inline constexpr int minimumLength = 8;
inline constexpr int maximumLength = 64;
inline constexpr std::string_view uppercase = "ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::string_view lowercase = "abcdefghijkmnopqrstuvwxyz";
inline constexpr std::string_view digits = "23456789";
inline constexpr std::string_view symbols = "#$%&+=@";
inline constexpr std::string_view groupSeparator = "-";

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
