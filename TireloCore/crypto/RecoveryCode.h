#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TireloCore/base/RandomSource.h"

// The printed second way into a vault: 28 symbols, shown in seven groups of four. Its
// normalised form (capitals, no separator) is the secret the recovery envelope is made under.
namespace tirelo::RecoveryCode {

// No 0, 1, I or O: nothing the user could misread when typing the code back.
inline constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr int groupCount = 7;
inline constexpr int groupLength = 4;
inline constexpr int length = groupCount * groupLength;
inline constexpr std::string_view separator = "-";

// A new code in displayed form. Throws PasswordGeneratorError::randomSourceUnavailable.
std::string generate(RandomSource& random = RandomSource::system());

// The text cut into groups of four characters joined by "-" (the last group may be shorter).
std::string format(std::string_view text);

// The 28 symbols of a code as typed (any case, white space and hyphens anywhere), or nothing
// when the text is not a code.
std::optional<std::string> normalize(std::string_view typed);

}  // namespace tirelo::RecoveryCode
