#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "TireloCore/base/Bytes.h"

namespace tirelo::base64 {

// Standard alphabet (+ and /), padded, no line breaks.
std::string encode(std::span<const std::uint8_t> bytes);
// Strict: the standard padded form only, no white space, no stray bits; nothing otherwise.
std::optional<Bytes> decode(std::string_view text);

}  // namespace tirelo::base64
