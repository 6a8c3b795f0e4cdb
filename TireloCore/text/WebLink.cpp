#include "TireloCore/text/WebLink.h"

#include <arpa/inet.h>

#include "TireloCore/base/Utf8.h"
#include "TireloCore/text/Text.h"

namespace tirelo::WebLink {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool isPathCharacter(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }

std::string lowercasedAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// The host of an authority: a name of unreserved characters (no percent-encoding: a host that
// only decodes to something is not one we are sure of) or a bracketed IPv6 address.
bool isHost(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        std::string_view inside = host.substr(1, host.size() - 2);
        // Checked before inet_pton, which would stop at a NUL and leave the rest (control bytes) in.
        for (char c : inside)
            if (!isHex(c) && c != ':' && c != '.') return false;
        std::string address(inside);
        unsigned char buffer[16];
        return inet_pton(AF_INET6, address.c_str(), buffer) == 1;
    }
    for (char c : host)
        if (!isUnreserved(c)) return false;
    return true;
}

bool isPort(std::string_view port) {
    if (port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (!isDigit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

// Path, query and fragment as RFC 3986 allows them: characters outside the grammar are
// percent-encoded, a "%" must start a valid escape, control characters are refused.
std::optional<std::string> encodedTail(std::string_view tail) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    bool inFragment = false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        auto c = static_cast<unsigned char>(tail[i]);
        if (c < 0x20 || c == 0x7F) return std::nullopt;
        if (c == '%') {
            if (i + 2 >= tail.size() || !isHex(tail[i + 1]) || !isHex(tail[i + 2])) return std::nullopt;
            out += tail.substr(i, 3);
            i += 2;
            continue;
        }
        bool allowed = isPathCharacter(static_cast<char>(c)) || c == '?' || (c == '#' && !inFragment);
        if (c == '#') inFragment = true;
        if (allowed) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace

const std::unordered_set<std::string>& allowedSchemes() {
    static const std::unordered_set<std::string> schemes = {"http", "https"};
    return schemes;
}

std::optional<WebURL> url(std::string_view from) {
    std::string_view text = text::trimmedView(from);
    if (text.empty() || !isValidUtf8(text)) return std::nullopt;

    // scheme ":" "//" authority, then the path, query and fragment.
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    std::string_view scheme = text.substr(0, colon);
    for (char c : scheme)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    if (!allowedSchemes().contains(lowercasedAscii(scheme))) return std::nullopt;
    if (text.substr(colon + 1, 2) != "//") return std::nullopt;

    std::string_view rest = text.substr(colon + 3);
    std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    // Any user information, even an empty one, is refused.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority;
    std::size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos && authority.find(']', portColon) == std::string_view::npos) {
        host = authority.substr(0, portColon);
        if (!isPort(authority.substr(portColon + 1))) return std::nullopt;
    }
    if (!isHost(host)) return std::nullopt;

    auto encoded = encodedTail(tail);
    if (!encoded) return std::nullopt;
    return WebURL{std::string(text.substr(0, colon + 3 + authority.size())) + *encoded, std::string(scheme),
                  std::string(host)};
}

}  // namespace tirelo::WebLink
