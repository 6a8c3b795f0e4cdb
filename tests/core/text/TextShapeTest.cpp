#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TireloCore/text/SearchMatch.h"
#include "TireloCore/text/TextShape.h"
#include "TireloCore/text/WebLink.h"

namespace tirelo {
namespace {

using Labels = std::optional<std::vector<std::string>>;

TEST(TextShape, DomainLabels) {
    struct Case {
        std::string text;
        Labels labels;
    };
    const std::vector<Case> cases = {
        {"exemple.fr", std::vector<std::string>{"exemple", "fr"}},
        {"Mail.Exemple.FR:8443/x", std::vector<std::string>{"Mail", "Exemple", "FR"}},
        {"a-.-b.c/ch:emin?q#f", std::vector<std::string>{"a-", "-b", "c"}},
        {"a.b?x.y", std::vector<std::string>{"a", "b"}},
        {"localhost", std::nullopt},
        {"a..fr", std::nullopt},
        {".fr", std::nullopt},
        {"fr.", std::nullopt},
        {"caf\xC3\xA9.fr", std::nullopt},
        {"a.fr\r\n", std::nullopt},
        {"a_b.fr", std::nullopt},
        {" a.fr", std::nullopt},
        {"", std::nullopt},
        {":a.fr", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TextShape::domainLabels(c.text), c.labels) << c.text;
}

TEST(TextShape, Host) {
    struct Case {
        std::string text;
        std::optional<std::string> host;
    };
    const std::vector<Case> cases = {
        {"  HTTPS://moi:secret@www.Banque.FR:8443/compte?x=1#haut \n", "banque.fr"},
        {"www.exemple", "exemple"},
        {"www.www.a.fr", "www.a.fr"},
        {"mail.exemple.com/a@b", "mail.exemple.com"},
        {"exemple.com/chemin@autre.fr", "exemple.com"},  // "@" in the path stays
        {"moi@exemple.org", "exemple.org"},
        {"ftp://a.b.c", "a.b.c"},
        {"https://localhost/", std::nullopt},
        {"https://soci\xC3\xA9t\xC3\xA9.fr", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TextShape::host(c.text), c.host) << c.text;
}

TEST(TextShape, LooksLikeURL) {
    struct Case {
        std::string text;
        bool url;
    };
    const std::vector<Case> cases = {
        {"http://", false},
        {"http://x", true},
        {"https://", false},
        {"https://x", true},
        {"HTTP://X", true},
        {"https://a b", false},       // white space is refused first
        {"https://moi@a", true},      // then the prefix alone decides
        {"https://\xCC\x81", false},  // the mark joins the slash: still 8 characters
        {"  exemple.fr\n", true},
        {"exemple.FR", true},
        {"exemple.museum", false},
        {"www.exemple.museum", true},
        {"www.museum", false},
        {"www.fr", true},
        {"192.168.0.1", true},
        {"010.000.255.001:8080/x", true},
        {"1.2.3.300", false},
        {"-0.-00.1.2", true},
        {"-.0.1.2", false},
        {"1.2.3", false},
        {"moi@exemple.fr", false},
        {"exemple .fr", false},
        {"exemple.fr\xC2\xA0x", false},
        {"", false},
        {"   ", false},
        {"fr", false},
        {"exemple.fr/chemin", true},
    };
    for (const auto& c : cases) EXPECT_EQ(TextShape::looksLikeURL(c.text), c.url) << c.text;
    EXPECT_EQ(TextShape::topLevelDomains().size(), 63u);
    for (const char* tld : {"com", "fr", "bzh", "corsica", "ci", "paris"})
        EXPECT_TRUE(TextShape::topLevelDomains().contains(tld));
}

TEST(TextShape, LooksLikeEmail) {
    struct Case {
        std::string text;
        bool email;
    };
    const std::vector<Case> cases = {
        {"moi@exemple.fr", true},
        {" Moi.Nom+tag@Exemple.FR ", true},
        {"moi@exemple.fr:587", true},
        {"\xC3\xA9lodie@exemple.fr", true},  // the part before "@" is not examined
        {"moi@@exemple.fr", false},
        {"a@b@exemple.fr", false},
        {"@exemple.fr", false},
        {"moi@localhost", false},
        {"moi@", false},
        {"moi exemple@exemple.fr", false},
        {"exemple.fr", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TextShape::looksLikeEmail(c.text), c.email) << c.text;
}

TEST(WebLink, OpensOnlyPlainHttpLinks) {
    struct Case {
        std::string text;
        std::optional<std::string> link;
    };
    const std::vector<Case> cases = {
        {" https://www.banque.fr/compte?x=1#haut\n", "https://www.banque.fr/compte?x=1#haut"},
        {"HTTPS://EXEMPLE.FR", "HTTPS://EXEMPLE.FR"},
        {"http://exemple.fr:8080", "http://exemple.fr:8080"},
        {"http://[2001:db8::1]:8080/", "http://[2001:db8::1]:8080/"},
        {"https://localhost", "https://localhost"},
        {"https://a.fr/caf\xC3\xA9 cr\xC3\xA8me", "https://a.fr/caf%C3%A9%20cr%C3%A8me"},
        {"https://a.fr/%41?q=%7e#x#y", "https://a.fr/%41?q=%7e#x%23y"},
        {"https://a.fr/\\evil.com", "https://a.fr/%5Cevil.com"},
        {"ftp://exemple.fr", std::nullopt},
        {"mailto:moi@exemple.fr", std::nullopt},
        {"javascript://a.fr/%0aalert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"https://moi@exemple.fr", std::nullopt},
        {"https://moi:secret@exemple.fr", std::nullopt},
        {"https://@exemple.fr", std::nullopt},
        {"https://:@exemple.fr", std::nullopt},
        {"https://exemple.fr\\@evil.com", std::nullopt},
        {"https://", std::nullopt},
        {"https:///chemin", std::nullopt},
        {"https:exemple.fr", std::nullopt},
        {"https://:443", std::nullopt},
        {"https://exemple.fr:99999", std::nullopt},
        {"https://exemple.fr:8a", std::nullopt},
        {"https://exem ple.fr", std::nullopt},
        {"https://soci\xC3\xA9t\xC3\xA9.fr", std::nullopt},
        {"https://%65xemple.fr", std::nullopt},
        {"https://[::1", std::nullopt},
        {"https://[zz::1]", std::nullopt},
        {std::string("http://[::\0]", 12), std::nullopt},  // a NUL in the address
        {std::string("http://[::1\0\x01\x1b]/", 16), std::nullopt},
        {"http://[::1\x1b]/", std::nullopt},
        {"http://[::1%eth0]/", std::nullopt},
        {"https://a.fr/x\ny", std::nullopt},
        {"https://a.fr/%zz", std::nullopt},
        {"https://a.fr/%4", std::nullopt},
        {"exemple.fr", std::nullopt},
        {"//exemple.fr", std::nullopt},
        {" \t\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = WebLink::url(c.text);
        EXPECT_EQ(url ? std::optional<std::string>(url->text) : std::nullopt, c.link)
            << testing::PrintToString(c.text);
    }
    auto parsed = WebLink::url("HTTPS://Exemple.FR:8443/x");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->scheme, "HTTPS");
    EXPECT_EQ(parsed->host, "Exemple.FR");
    EXPECT_EQ(WebLink::allowedSchemes().size(), 2u);
}

// "École" precomposed, and "Ecole" with a combining acute accent.
const std::string ecolePrecomposed =
    "\xC3\x89"
    "cole";
const std::string ecoleCombining =
    "E\xCC\x81"
    "cole";

TEST(SearchMatch, MatchesIgnoringCaseAndAccentsTextFirst) {
    struct Case {
        std::string text, query;
        bool match;
    };
    const std::vector<Case> cases = {
        {ecolePrecomposed + " primaire", "ecole", true},
        {"ecole", ecolePrecomposed, true},
        {ecoleCombining,
         "\xC3\xA9"
         "co",
         true},
        {"Banque Populaire", "QUE POP", true},
        {"Stra\xC3\x9F"
         "e",
         "STRASSE", true},
        {"\xEF\xAC\x81"
         "chier",
         "fi", true},  // the ligature folds to "fi"
        {"\xEF\xAC\x81"
         "chier",
         "f", false},                                         // half of it is no match
        {"\xE0\xA4\x95\xE0\xA4\xBF", "\xE0\xA4\x95", false},  // a letter without its vowel sign
        {"\xEF\xBC\xA1"
         "BC",
         "abc", false},          // no width folding
        {"a  b", "a b", false},  // spaces are matched as they are
        {"Banque", "banque ", false},
        {"Banque", "", false},
        {"", "banque", false},
        {"Banque", "\xCC\x81", false},  // a query of marks only
        {"moi@exemple.fr", "@EXE", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchMatch::matches(c.text, c.query), c.match) << c.text << " / " << c.query;
    EXPECT_TRUE(SearchMatch::matches("L'" + ecolePrecomposed, "ecole"));
    EXPECT_FALSE(SearchMatch::matches("ecole", "L'" + ecolePrecomposed));  // text first, query second
}

TEST(SearchMatch, RangesQueryFirstInOrderWithoutOverlap) {
    using text::ByteRange;
    struct Case {
        std::string query, text;
        std::vector<ByteRange> ranges;
    };
    const std::vector<Case> cases = {
        {"aa", "aaa", {{0, 2}}},
        {"aa", "aaaa", {{0, 2}, {2, 4}}},
        {"ECOLE", ecolePrecomposed + " et " + ecoleCombining, {{0, 6}, {10, 17}}},
        {"e",
         "e\xCC\x81"
         "t\xC3\xA9",
         {{0, 3}, {4, 6}}},
        {"ss",
         "Stra\xC3\x9F"
         "e ss",
         {{4, 6}, {8, 10}}},
        {"x", "abc", {}},
        {"", "abc", {}},
        {"abc", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchMatch::ranges(c.query, c.text), c.ranges) << c.query << " / " << c.text;
}

}  // namespace
}  // namespace tirelo
