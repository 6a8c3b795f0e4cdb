#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tirelo {

// A link judged safe to open. `text` is what must be handed to the opener, unchanged: plain
// ASCII, valid under RFC 3986 as it stands.
struct WebURL {
    std::string text;
    std::string scheme;  // as written
    std::string host;    // as written; a bracketed IPv6 address keeps its brackets

    friend bool operator==(const WebURL&, const WebURL&) = default;
};

// The one gate before the program opens a link.
namespace WebLink {

// {"http", "https"}, built once.
const std::unordered_set<std::string>& allowedSchemes();

// The trimmed text as an http or https link with a host and no user information; none for
// anything else or anything doubtful. Characters of the path, query and fragment that RFC 3986
// does not allow there (non-ASCII letters, spaces...) are percent-encoded as UTF-8; control
// characters, and anything not allowed in the scheme or the authority, give none.
std::optional<WebURL> url(std::string_view from);

}  // namespace WebLink
}  // namespace tirelo
