#pragma once

#include <string_view>
#include <vector>

namespace tirelo::FrenchWordList {

inline constexpr std::string_view source = "diceware-fr-alt";

// The embedded list, split once on first use (safe when first uses race) and kept for the
// life of the program.
const std::vector<std::string_view>& words();

// The licence notice published with the list, unchanged.
std::string_view licence();

// The words of `text`: the pieces between spaces and line feeds, empty pieces dropped. The
// views point into `text`.
std::vector<std::string_view> splitWords(std::string_view text);

}  // namespace tirelo::FrenchWordList
