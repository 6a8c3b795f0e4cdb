#pragma once

#include <string_view>
#include <vector>

#include "TireloCore/text/Text.h"

namespace tirelo {

// The one search rule: a query matches where it occurs as one piece, ignoring case and accents
// (the fold of text::fold), on whole user-perceived characters. Nothing is trimmed or split.
namespace SearchMatch {

// Text searched first, query second. False when either is empty.
bool matches(std::string_view text, std::string_view query);
// Query first, text searched second: the byte ranges of `text` that match, in order and
// without overlap ("aa" in "aaa" gives one). Empty when either is empty.
std::vector<text::ByteRange> ranges(std::string_view query, std::string_view text);

}  // namespace SearchMatch
}  // namespace tirelo
