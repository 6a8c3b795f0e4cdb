#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tirelo {

// Whether a typed or imported text looks like a web address or an e-mail address.
namespace TextShape {

// The 63 lowercase top-level domains recognised without a scheme, built once.
const std::unordered_set<std::string>& topLevelDomains();

// An http(s) link with something after the scheme, a dotted IPv4 address, a "www." name of
// three labels or more, or a dotted name ending in a known top-level domain. No "@", no space.
bool looksLikeURL(std::string_view text);
// One "@", a non-empty part before it and a dotted domain after it. No space.
bool looksLikeEmail(std::string_view text);
// The dot-separated labels before the first of "/?#:", at least two, each non-empty ASCII
// letters, digits and "-"; none otherwise. Case kept, nothing trimmed.
std::optional<std::vector<std::string>> domainLabels(std::string_view text);
// The lowercased host of a link without scheme, user information, port, path or a leading
// "www" label; none when it has no dotted domain.
std::optional<std::string> host(std::string_view text);

}  // namespace TextShape
}  // namespace tirelo
