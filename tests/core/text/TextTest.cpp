/*
 * Pins down the text helpers through UTF-8 inputs written as bytes and the exact results they must
 * give. The tests are independent: a table of cases is usually built first, then one loop runs the
 * helpers on each row and prints the text with its bytes escaped, so that forms that look alike
 * can be told apart in a failure. Helpers that overlap are checked against each other: key against
 * full folding, boundary test against prefixes, sort key against comparison. Only the date test
 * changes process-wide state, the ICU default locale, and it puts that back.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>
#include <vector>

#include "TireloCore/text/Text.h"

namespace tirelo::text {
namespace {

// "é" precomposed and decomposed, "ß", a Devanagari consonant and its spacing vowel sign.
const std::string eAcute = "\xC3\xA9";
// Three bytes, 65 CC 81, against two for eAcute. The byte offsets in the range tests below depend
// on that length.
const std::string eCombining = "e\xCC\x81";
const std::string sharpS = "\xC3\x9F";
// Three bytes, as is vowelI, so the pair fills bytes 0 to 6 and forms a single cluster.
const std::string ka = "\xE0\xA4\x95";
const std::string vowelI = "\xE0\xA4\xBF";

TEST(CanonicalEquivalence, ComparesAndHashesNfcForms) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // The q pair is equal because normalization sorts marks by combining class: the dot below
    // (220) goes before the dot above (230), whichever was typed first.
    const std::vector<Case> cases = {
        {"caf" + eAcute, "caf" + eCombining, true},
        {"\xC3\x85", "\xE2\x84\xAB", true},                  // A ring and the angstrom sign
        {"q\xCC\x87\xCC\xA3", "q\xCC\xA3\xCC\x87", true},    // marks in either order
        {"\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1", true},  // Hangul syllable and its jamo
        {"", "", true},
        {"cafe", "caf" + eAcute, false},
        {"Paris", "paris", false},
        {"\xEF\xAC\x81", "fi", false},  // compatibility forms stay apart
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal)
            << testing::PrintToString(c.a) << " / " << testing::PrintToString(c.b);
        // Only equality is tested on hashes: equal texts must share one, while different texts may
        // collide, so nothing is asked of them.
        if (c.equal) {
            EXPECT_EQ(canonicalHash(c.a), canonicalHash(c.b)) << testing::PrintToString(c.a);
        }
    }
    EXPECT_EQ(nfc("caf" + eCombining), "caf" + eAcute);
}

TEST(WhiteSpace, IsTheUnicodeWhiteSpaceProperty) {
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
                       0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
    // 0x1C is a control that ICU's u_isWhitespace accepts but the Unicode property does not. The
    // last three have no width and are format characters, not spaces.
    for (char32_t c : {0x08, 0x1C, 0x41, 0x180E, 0x200B, 0x2060, 0xFEFF})
        EXPECT_FALSE(isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(WhiteSpace, TrimsBothEndsOnly) {
    struct Case {
        std::string text, trimmed;
    };
    // Literals are split where a hex digit follows an escape: "\x80a" would be read as one escape,
    // since \x takes all the hex digits it meets.
    const std::vector<Case> cases = {
        {"", ""},
        {" \t\r\n", ""},
        {"\xC2\xA0moi\xE2\x80\xA8", "moi"},  // no-break space, line separator
        {"\xE3\x80\x80"
         "a b\xC2\x85",
         "a b"},  // ideographic space, NEL
        {"\xE2\x80\x8B"
         "a\xEF\xBB\xBF",
         "\xE2\x80\x8B"
         "a\xEF\xBB\xBF"},  // zero-width stays
        {"  " + eCombining + "  ", eCombining},
        {" \xC3 ", "\xC3"},  // ill-formed bytes are kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmed(c.text), c.trimmed) << testing::PrintToString(c.text);
        // Blank means that nothing is left after trimming, so the empty text is blank, and a lone
        // ill-formed byte between spaces is not.
        EXPECT_EQ(isBlank(c.text), c.trimmed.empty()) << testing::PrintToString(c.text);
    }
    // The thin space U+2009 counts even in the middle of the text; the zero-width space U+200B
    // does not count at all.
    EXPECT_TRUE(
        containsWhiteSpace("a\xE2\x80\x89"
                           "b"));
    EXPECT_FALSE(
        containsWhiteSpace("a\xE2\x80\x8B"
                           "b"));
}

TEST(Fold, DropsCaseAndAccentsButNotWidth) {
    struct Case {
        std::string text, folded;
    };
    // Only marks that canonical decomposition separates can be dropped, which is why the stroke of
    // Ø stays while the accent of É goes. A text made of one accent folds to nothing, so an empty
    // key does not prove an empty text.
    const std::vector<Case> cases = {
        {"\xC3\x89"
         "cole",
         "ecole"},  // École
        {"E\xCC\x81"
         "COLE",
         "ecole"},  // decomposed ÉCOLE
        {"Stra" + sharpS + "e", "strasse"},
        {"\xE1\xBA\x9E", "ss"},                    // capital sharp s
        {"\xC4\xB0stanbul", "istanbul"},           // dotted capital I
        {"\xCE\x86\xCE\xA3", "\xCE\xB1\xCF\x83"},  // Greek alpha with tonos, sigma
        {"\xC3\x98"
         "\xC5\x92",
         "\xC3\xB8\xC5\x93"},              // Ø Œ have no marks to drop
        {"\xEF\xBC\xA1", "\xEF\xBD\x81"},  // fullwidth A stays fullwidth
        {"\xE1\xBE\x88", "\xCE\xB1"},      // capital alpha, psili, prosgegrammeni
        {"\xCC\x81", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The key and the full folding must hold the same bytes; they differ in that fold also
        // returns origins.
        EXPECT_EQ(foldedKey(c.text), c.folded) << testing::PrintToString(c.text);
        EXPECT_EQ(fold(c.text).text, c.folded) << testing::PrintToString(c.text);
    }
    EXPECT_TRUE(foldedEqual("Soci\xC3\xA9t\xC3\xA9", "SOCIETE"));
    // The whole keys are compared: "societe" is a prefix of "societes", and that is not enough.
    EXPECT_FALSE(foldedEqual("Soci\xC3\xA9t\xC3\xA9", "Societes"));
}

// Characters whose folded form is longer than their source, followed by long ASCII runs: the
// output must keep room for every byte still to read.
TEST(Fold, ExpandingCharactersBeforeLongRuns) {
    const std::string han = "\xED\x95\x9C";  // 한, 3 bytes fold to 9
    const std::string hanJamo = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";
    // Each x gives one byte for one byte, so room lost to an expansion before the run is never won
    // back during it.
    const std::string run(200, 'x');
    struct Case {
        const char* name;
        std::string text, folded;
    };
    // In "Hangul run", 3 * 3 + 200 = 209 source bytes become 3 * 9 + 200 = 227, so an output sized
    // on the source alone would be 18 bytes short.
    const std::vector<Case> cases = {
        {"Hangul then French", han + " mot de passe de la banque en ligne",
         hanJamo + " mot de passe de la banque en ligne"},
        {"Hangul run", han + han + han + run, hanJamo + hanJamo + hanJamo + run},
        {"n preceded by apostrophe", "\xC5\x89" + run,
         "\xCA\xBC"
         "n" +
             run},                                                     // U+0149
        {"Greek with diacritics", han + "\xE1\xBE\x80\xCE\x90" + run,  // ᾀ ΐ
         hanJamo + "\xCE\xB1\xCE\xB9" + run},
        {"Armenian ligature", "\xD6\x87" + run, "\xD5\xA5\xD6\x82" + run},     // U+0587
        {"Latin ligatures", "\xEF\xAC\x83\xEF\xAC\x85" + run, "ffist" + run},  // ﬃ ﬅ
        {"expansions interleaved", han + "ab" + "\xC5\x89" + "cd" + han + run,
         hanJamo +
             "ab"
             "\xCA\xBC"
             "n"
             "cd" +
             hanJamo + run},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foldedKey(c.text), c.folded);
        Folded f = fold(c.text);
        EXPECT_EQ(f.text, c.folded);
        // There is one origin for each folded byte plus a last one for the end, which holds the
        // source length. The assertion stops the test here because the next lines read that last
        // element.
        ASSERT_EQ(f.origin.size(), f.text.size() + 1);
        EXPECT_EQ(f.origin.back(), c.text.size());
        EXPECT_EQ(f.originalRange(c.text, 0, f.text.size()), (ByteRange{0, c.text.size()}));
        // The output string is replaced, not appended to: "kept " must be gone afterwards.
        std::string reused = "kept ";
        foldInto(c.text, reused);
        EXPECT_EQ(reused, c.folded);
    }
}

TEST(Fold, MapsFoldedPiecesBackToWholeCharacters) {
    // begin and end are byte offsets in the folded text, while original is a range in the source,
    // or none when an end falls inside a character.
    struct Case {
        std::string text;
        std::size_t begin, end;
        std::optional<ByteRange> original;
    };
    // Source bytes: c, a, f at 0 to 2, e at 3, its accent at 4 and 5, the space at 6 and x at 7.
    // The accent leaves no folded byte, so folded offset 4 corresponds to source offset 6.
    const std::string cafe = "caf" + eCombining + " x";  // folds to "cafe x"
    const std::vector<Case> cases = {
        {cafe, 3, 4, ByteRange{3, 6}},  // "e" takes its dropped accent
        {cafe, 0, 6, ByteRange{0, 8}},
        {cafe, 4, 6, ByteRange{6, 8}},
        {"Stra" + sharpS + "e", 4, 6, ByteRange{4, 6}},
        {"Stra" + sharpS + "e", 4, 5, std::nullopt},  // half of "ss"
        {"Stra" + sharpS + "e", 5, 7, std::nullopt},
        {ka + vowelI, 0, 3, std::nullopt},  // a letter without its spacing mark
        {ka + vowelI, 0, 6, ByteRange{0, 6}},
        {"a\r\nb", 1, 2, std::nullopt},  // half of CR LF
        {"a\r\nb", 1, 3, ByteRange{1, 3}},
    };
    for (const auto& c : cases) {
        Folded f = fold(c.text);
        ASSERT_EQ(f.origin.size(), f.text.size() + 1);
        EXPECT_EQ(f.originalRange(c.text, c.begin, c.end), c.original)
            << testing::PrintToString(c.text) << " " << c.begin;
    }
}

TEST(Graphemes, CountsAndCutsUserPerceivedCharacters) {
    // Two regional indicators of four bytes each. The family below is woman, zero-width joiner,
    // girl: 4 + 3 + 4 bytes, counted as one character.
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    struct Case {
        std::string text;
        std::size_t count;
        std::string firstTwo;
    };
    // Two flags in a row are four regional indicators, which must pair up from the left into two
    // clusters rather than join into one or split into four.
    const std::vector<Case> cases = {
        {"", 0, ""},
        {"abc", 3, "ab"},
        {"\r\nx", 2, "\r\nx"},
        {eCombining + "cole", 5, eCombining + "c"},
        {flag + flag, 2, flag + flag},
        {family + "!", 2, family + "!"},
        {ka + vowelI + ka, 2, ka + vowelI + ka},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << testing::PrintToString(c.text);
        EXPECT_EQ(graphemePrefix(c.text, 2), c.firstTwo) << testing::PrintToString(c.text);
    }
    // Both ends of the count are accepted: zero gives nothing, and more than the text holds gives
    // the whole text.
    EXPECT_EQ(graphemePrefix("abc", 0), "");
    EXPECT_EQ(graphemePrefix("abc", 9), "abc");
}

TEST(Graphemes, BoundaryTestAgreesWithTheClusters) {
    // Letters, marks, joined emoji, flags, Hangul jamo, CR LF, controls and a spacing mark.
    const std::string text = "a" + eAcute + eCombining + "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" +
                             "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAB" + "\xE1\x84\x80\xE1\x85\xA1" +
                             "\r\n\x01" + ka + vowelI + "\xCC\x81" + "z" + "\xE2\x80\x8D";
    // One slot for each offset including the end. The size of each prefix of k clusters marks a
    // boundary, so offsets inside a character or a cluster stay false.
    std::vector<bool> boundary(text.size() + 1, false);
    for (std::size_t k = 0; k <= graphemeCount(text); ++k) boundary[graphemePrefix(text, k).size()] = true;
    for (std::size_t offset = 0; offset <= text.size(); ++offset)
        EXPECT_EQ(isGraphemeBoundary(text, offset), boundary[offset]) << offset;
}

TEST(CaseMapping, UsesTheRootLocale) {
    struct Case {
        std::string text, upper, lower;
    };
    // Case mapping may depend on position and change the length: in ΣΑΣ the first sigma lowers to
    // σ and the last to ς, and İ lowers from two bytes to three, an i and a combining dot.
    const std::vector<Case> cases = {
        {sharpS, "SS", sharpS},
        {"\xC5\xBF", "S", "\xC5\xBF"},     // long s
        {"\xC4\xB1i", "II", "\xC4\xB1i"},  // dotless i, then i: never İ
        {"\xC4\xB0", "\xC4\xB0", "i\xCC\x87"},
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},
        {eAcute + "t" + eAcute, "\xC3\x89T\xC3\x89", eAcute + "t" + eAcute},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uppercasedRoot(c.text), c.upper) << testing::PrintToString(c.text);
        EXPECT_EQ(lowercasedRoot(c.text), c.lower) << testing::PrintToString(c.text);
    }
}

TEST(LocalizedOrder, NumericAndCaseAfterLetters) {
    struct Case {
        std::string a, b;
        int sign;
    };
    // Digits compare by value, so 2 comes before 10. Letters decide before case and accents do:
    // "a" precedes "B" although its byte is greater, and "é" falls between "e" and "f".
    const std::vector<Case> cases = {
        {"x2", "x10", -1},
        {"Famille 9", "famille 10", -1},
        {"a", "B", -1},
        {"e", eAcute, -1},
        {eAcute, "f", -1},
        {"\xC3\x89"
         "cole",
         "ecole", 1},
        {"caf" + eAcute, "caf" + eCombining, 0},
        {"", "a", -1},
    };
    // Only the sign of a comparison is checked, so its result is reduced to -1, 0 or 1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(compareLocalized(c.a, c.b)), c.sign)
            << testing::PrintToString(c.a) << " / " << testing::PrintToString(c.b);
        EXPECT_EQ(sign(compareLocalized(c.b, c.a)), -c.sign)
            << testing::PrintToString(c.a) << " / " << testing::PrintToString(c.b);
        // Sort keys compared on their own must give the order of the direct comparison, including
        // 0 for canonically equal names.
        EXPECT_EQ(sign(localizedSortKey(c.a).compare(localizedSortKey(c.b))), c.sign)
            << testing::PrintToString(c.a) << " / " << testing::PrintToString(c.b);
    }
}

// The process's own locale (LANG=C gives ICU "en_US_POSIX") never reaches the dates shown.
TEST(FrenchDateTime, WhateverTheProcessLocale) {
    // The default locale is shared by the whole process, so it is kept here and set again at the
    // end, otherwise later tests would run under the last one tried.
    const icu::Locale pinned = icu::Locale::getDefault();
    const Date moment = Date::fromUnix(1797671580);  // 2026-12-19 09:13 UTC, 10:13 in Paris
    for (const char* process : {"en_US_POSIX", "en_US", "de_DE", "fr_FR"}) {
        // ICU calls do nothing when the status they receive already holds a failure, so each one
        // starts from a fresh status.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(process), status);
        EXPECT_EQ(frenchDateTime(moment, DateLength::medium), "19 déc. 2026, 10:13") << process;
        EXPECT_EQ(frenchDateTime(moment, DateLength::full), "19 décembre 2026 à 10:13") << process;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(pinned, status);
}

}  // namespace
}  // namespace tirelo::text
