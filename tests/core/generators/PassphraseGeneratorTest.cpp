/*
 * Checks the embedded French word list and the passphrases drawn from it. The list tests come
 * first because the generator tests lean on them: the size sets which draws are rejected, the byte
 * order allows binary search, and words of plain a to z let a phrase be split at its hyphens.
 * Scripted bytes then pin exact phrases and an exactly even distribution, the system source is
 * checked for shape only, and failing sources must give an error instead of a shorter phrase.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "TireloCore/generators/FrenchWordList.h"
#include "TireloCore/generators/PassphraseGenerator.h"
#include "tests/support/Expect.h"
#include "tests/support/Random.h"

namespace tirelo {
namespace {

using test::FailingRandomSource;
using test::ScriptedRandomSource;

// Written out rather than read from the list, so that a changed list fails here. The scripted
// draws depend on it: 8 * 7460 = 59680 is the first two-byte value rejected.
constexpr std::size_t listSize = 7460;

// Yields one piece more than there are hyphens, keeping empty ones, so a doubled or trailing
// hyphen shows up as a wrong piece count or an unknown word.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('-', start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

TEST(FrenchWordList, EmbeddedListHoldsDistinctLowercaseWordsInByteOrder) {
    const auto& words = FrenchWordList::words();
    ASSERT_EQ(words.size(), listSize);
    EXPECT_EQ(words.front(), "abandon");
    EXPECT_EQ(words.back(), "zone");
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto word = words[i];
        ASSERT_GE(word.size(), 4u) << word;
        ASSERT_LE(word.size(), 9u) << word;
        for (char c : word) ASSERT_TRUE(c >= 'a' && c <= 'z') << word;
        // Strictly smaller, not smaller or equal: one comparison proves both the order and that no
        // word occurs twice.
        if (i > 0) {
            ASSERT_LT(words[i - 1], word);
        }
    }
    EXPECT_EQ(&FrenchWordList::words(), &words);  // built once
    EXPECT_EQ(FrenchWordList::source, "diceware-fr-alt");
}

TEST(FrenchWordList, LicenceIsThePublishedNoticeUnchanged) {
    const auto licence = FrenchWordList::licence();
    // The size is in bytes, and the accented letter takes two of them in UTF-8.
    EXPECT_EQ(licence.size(), 882u);
    EXPECT_TRUE(
        licence.starts_with("Liste de mots diceware-fr-alt\nSource : github.com/betagouv/diceware-fr-alt "
                            "(beta.gouv.fr), \xC3\xA0 partir de la base Lexique 3.\n\nISC License\n"));
    EXPECT_TRUE(licence.ends_with("OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.\n"));
}

TEST(FrenchWordList, SplitsOnlyAtSpacesAndLineFeeds) {
    using Words = std::vector<std::string_view>;
    // Runs of separators give no empty words, but a carriage return stays attached: a list with
    // CRLF line ends would hold words such as "deux\r".
    const std::pair<std::string_view, Words> cases[] = {
        {"", {}},
        {" \n \n", {}},
        {"un", {"un"}},
        {"  un\n\ndeux trois ", {"un", "deux", "trois"}},
        {"un\tdeux\r\ntrois\xC2\xA0quatre", {"un\tdeux\r", "trois\xC2\xA0quatre"}},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(FrenchWordList::splitWords(text), words) << text;
}

TEST(PassphraseGenerator, WordCountOutsideFourToTenIsRefusedBeforeAnyDraw) {
    for (int count : {-1, 0, 3, 11}) {
        ScriptedRandomSource random({0}, true);
        EXPECT_THROW_EQ(PassphraseGenerator::generate({count, true, true}, random),
                        PasswordGeneratorError::wordCountOutOfRange);
        // No call at all shows that the count is checked before the source is touched.
        EXPECT_EQ(random.calls(), 0);
    }
}

TEST(PassphraseGenerator, WordsCapitalsAndDigitFromScriptedDraws) {
    // Two big-endian bytes a word (59680 = 0xE920 and above rejected), one byte for the digit.
    const std::vector<std::uint8_t> draws = {0x00, 0x00, 0xE9, 0x20, 0x1D, 0x23, 0xFF,
                                             0xFF, 0x00, 0x01, 0x00, 0x00, 0x07};
    struct Case {
        PassphraseOptions options;
        const char* expected;
    };
    // The same draws serve each row: 0x0000 gives abandon, 0xE920 is rejected, 0x1D23 = 7459 gives
    // the last word, zone, 0xFFFF is rejected, 0x0001 gives abasourdi and 0x0000 gives abandon
    // again, since words may repeat. The final 0x07 picks the eighth digit, 9, counting from 2.
    // Capitals change no draw.
    const Case cases[] = {
        {{4, false, false}, "abandon-zone-abasourdi-abandon"},
        {{4, true, false}, "Abandon-Zone-Abasourdi-Abandon"},
        {{4, false, true}, "abandon-zone-abasourdi-abandon-9"},
        {{4, true, true}, "Abandon-Zone-Abasourdi-Abandon-9"},
    };
    for (const auto& c : cases) {
        ScriptedRandomSource random(draws);
        EXPECT_EQ(PassphraseGenerator::generate(c.options, random), c.expected);
    }
}

TEST(PassphraseGenerator, SystemSourceResultsHaveTheirShape) {
    for (int count : {4, 7, 10})
        for (bool capitals : {false, true})
            for (bool digit : {false, true}) {
                const auto pieces = split(PassphraseGenerator::generate({count, capitals, digit}));
                ASSERT_EQ(pieces.size(), static_cast<std::size_t>(count + (digit ? 1 : 0)));
                for (int i = 0; i < count; ++i) {
                    std::string word = pieces[i];
                    EXPECT_EQ(word[0] >= 'A' && word[0] <= 'Z', capitals) << word;
                    // The list is lower case, so the capital is undone before the search.
                    if (capitals) word[0] = static_cast<char>(word[0] - 'A' + 'a');
                    EXPECT_TRUE(std::binary_search(FrenchWordList::words().begin(),
                                                   FrenchWordList::words().end(), word))
                        << word;
                }
                if (digit) {
                    ASSERT_EQ(pieces.back().size(), 1u);
                    EXPECT_TRUE(pieces.back()[0] >= '2' && pieces.back()[0] <= '9') << pieces.back();
                }
            }
}

TEST(PassphraseGenerator, EveryAcceptedDrawOnceGivesEveryWordEquallyOften) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t v = 0; v < 65536; ++v) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    ScriptedRandomSource random(bytes);
    // 65536 % 7460 = 5856, which leaves 59680 accepted values, or 8 for each word.
    const std::size_t accepted = 65536 - 65536 % listSize;
    std::map<std::string, std::size_t> counts;
    // Ten words a call divide 59680 evenly, and the values ascend, so the loop ends just before
    // the first rejected one. A list size that broke this divisibility would send the last call
    // into the rejected values.
    for (std::size_t drawn = 0; drawn < accepted; drawn += 10)
        for (const auto& word : split(PassphraseGenerator::generate({10, false, false}, random)))
            ++counts[word];
    ASSERT_EQ(counts.size(), listSize);
    for (const auto& [word, n] : counts) ASSERT_EQ(n, accepted / listSize) << word;
}

TEST(PassphraseGenerator, Entropy) {
    const double word = std::log2(static_cast<double>(listSize));
    struct Case {
        PassphraseOptions options;
        double bits;
    };
    // Capitals add nothing because they are not drawn, and the digit adds 3 bits for its 8
    // choices. A count of zero or less gives 0 even with a digit, while 11 is still computed
    // although generate refuses it.
    const Case cases[] = {
        {{-1, false, true}, 0},           {{0, false, true}, 0},
        {{4, false, false}, 4 * word},    {{4, true, false}, 4 * word},
        {{4, false, true}, 4 * word + 3}, {{11, false, false}, 11 * word},
    };
    for (const auto& c : cases) EXPECT_NEAR(PassphraseGenerator::entropyBits(c.options), c.bits, 1e-9);
    EXPECT_NEAR(word, 12.8650, 1e-4);
}

TEST(PassphraseGenerator, FailingSourceGivesNoResult) {
    // Four words need at least four draws, so 3 fails with the phrase nearly complete.
    for (int succeed : {0, 3})
        for (bool digit : {false, true}) {
            FailingRandomSource random(succeed);
            EXPECT_THROW_EQ(PassphraseGenerator::generate({4, true, digit}, random),
                            PasswordGeneratorError::randomSourceUnavailable);
        }
    // The digit's draw is the one that fails.
    ScriptedRandomSource wordsOnly({0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_THROW_EQ(PassphraseGenerator::generate({4, false, true}, wordsOnly),
                    PasswordGeneratorError::randomSourceUnavailable);
}

}  // namespace
}  // namespace tirelo
