/*
 * Judges from its form alone whether a text reads as a web address or an e-mail address, and
 * extracts a link's host. Both tests and the host extraction first trim and lowercase the text,
 * then hand the part where a domain should stand to one splitter, which gives its dot-separated
 * labels or nothing. The decision then rests on those labels: their number, the first one, the
 * last one. No call keeps state for the next; the table of endings is the one thing shared.
 */
#include "TireloCore/text/TextShape.h"

#include "TireloCore/base/Bytes.h"
#include "TireloCore/text/Text.h"

namespace tirelo::TextShape {
namespace {

bool isLabelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Digits from 0 to 255 with any leading zeros, or "-" followed only by zeros.
bool isOctet(std::string_view label) {
    // A lone "-" is too short for this branch and is refused by the digit loop below.
    if (label.size() > 1 && label[0] == '-') return label.find_first_not_of('0', 1) == std::string_view::npos;
    if (label.empty()) return false;
    unsigned value = 0;
    for (char c : label) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Tested at each digit, so a long label cannot overflow the value: "0255" passes, "256"
        // stops at its last digit.
        if (value > 255) return false;
    }
    return true;
}

std::string normalized(std::string_view text) { return text::lowercasedRoot(text::trimmedView(text)); }

// The shapes are asked of every line of a free text, its password included: what they copy of it
// goes as zeros.
struct Wiped {
    std::string text;
    std::optional<std::vector<std::string>> labels;
    // Runs on every early return too, which is why both tests keep their copies in this type
    // rather than in plain locals.
    ~Wiped() {
        wipe(text);
        if (labels)
            for (std::string& label : *labels) wipe(label);
    }
};

}  // namespace

const std::unordered_set<std::string>& topLevelDomains() {
    // Entries must be lowercase, since the lookup is made with a lowercased label.
    static const std::unordered_set<std::string> domains = {
        "com", "fr",  "net", "org",  "eu",   "io",      "co",    "info",   "biz",   "pro",   "name",
        "edu", "gov", "app", "dev",  "tech", "online",  "site",  "shop",   "store", "cloud", "me",
        "tv",  "ai",  "xyz", "mobi", "bzh",  "corsica", "paris", "alsace", "re",    "nc",    "pf",
        "mc",  "uk",  "de",  "es",   "it",   "be",      "ch",    "lu",     "nl",    "pt",    "pl",
        "se",  "no",  "dk",  "fi",   "ie",   "at",      "ca",    "us",     "jp",    "cn",    "in",
        "au",  "nz",  "br",  "ma",   "tn",   "dz",      "sn",    "ci"};
    return domains;
}

std::optional<std::vector<std::string>> domainLabels(std::string_view text) {
    std::string_view domain = text.substr(0, text.find_first_of("/?#:"));
    // Checked as views first: a text that is no domain leaves no copy of its pieces.
    std::vector<std::string_view> labels;
    // A final dot leaves an empty last label, so "exemple.fr." gives none, as "a..fr" does.
    for (std::size_t start = 0;;) {
        std::size_t dot = domain.find('.', start);
        std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty()) return std::nullopt;
        for (char c : label)
            if (!isLabelCharacter(c)) return std::nullopt;
        labels.push_back(label);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (labels.size() < 2) return std::nullopt;
    return std::vector<std::string>(labels.begin(), labels.end());
}

std::optional<std::string> host(std::string_view text) {
    std::string link = normalized(text);
    std::string_view rest = link;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    if (auto at = rest.find('@'); at != std::string_view::npos) {
        if (rest.substr(0, at).find_first_of("/?#") == std::string_view::npos) rest.remove_prefix(at + 1);
    }
    auto labels = domainLabels(rest);
    if (!labels) return std::nullopt;
    std::size_t first = (*labels)[0] == "www" ? 1 : 0;
    std::string joined;
    for (std::size_t i = first; i < labels->size(); ++i) joined += (i > first ? "." : "") + (*labels)[i];
    return joined;
}

bool looksLikeURL(std::string_view text) {
    Wiped held{normalized(text), std::nullopt};
    const std::string& link = held.text;
    if (link.empty() || text::containsWhiteSpace(link)) return false;
    for (std::string_view scheme : {"http://", "https://"})
        if (link.starts_with(scheme)) return text::graphemeCount(link) > scheme.size();
    if (link.find('@') != std::string::npos) return false;
    held.labels = domainLabels(link);
    const auto& labels = held.labels;
    if (!labels) return false;
    if (labels->size() == 4) {
        bool dotted = true;
        for (const auto& label : *labels) dotted = dotted && isOctet(label);
        if (dotted) return true;
    }
    // Accepts endings missing from the table.
    if ((*labels)[0] == "www" && labels->size() >= 3) return true;
    return topLevelDomains().contains(labels->back());
}

bool looksLikeEmail(std::string_view text) {
    Wiped held{normalized(text), std::nullopt};
    const std::string& address = held.text;
    if (text::containsWhiteSpace(address)) return false;
    std::size_t at = address.find('@');
    if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos) return false;
    held.labels = domainLabels(std::string_view(address).substr(at + 1));
    return held.labels.has_value();
}

}  // namespace tirelo::TextShape
