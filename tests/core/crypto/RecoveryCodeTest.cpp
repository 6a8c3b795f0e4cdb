/*
 * Checks recovery codes from drawing to typing: generate draws symbols from a random source,
 * format cuts them into hyphenated groups, and normalize turns typed text back into the bare 28
 * symbols or gives nullopt. The random tests run on the system source for shape, on scripted bytes
 * for exact distribution and on a failing source for errors. The remaining tests are tables of
 * input and expected output, so a new rule for typed text means a new row.
 */
#include <gtest/gtest.h>

#include <map>

#include "TireloCore/base/PasswordGeneratorError.h"
#include "TireloCore/crypto/RecoveryCode.h"
#include "tests/support/Expect.h"
#include "tests/support/Random.h"

namespace tirelo {
namespace {

using test::FailingRandomSource;
using test::ScriptedRandomSource;

TEST(RecoveryCode, GeneratedCodeIsSevenGroupsOfFourAndNormalisesBack) {
    for (int round = 0; round < 50; ++round) {
        const std::string code = RecoveryCode::generate();
        // 28 symbols plus the 6 hyphens between 7 groups make 34, with hyphens at indexes 4, 9 and
        // so on up to 29. The last index, 33, holds a symbol, so no hyphen trails.
        ASSERT_EQ(code.size(), 34u);
        for (std::size_t i = 0; i < code.size(); ++i) {
            if (i % 5 == 4)
                ASSERT_EQ(code[i], '-') << code;
            else
                ASSERT_NE(RecoveryCode::alphabet.find(code[i]), std::string::npos) << code;
        }
        const auto normalised = RecoveryCode::normalize(code);
        ASSERT_TRUE(normalised) << code;
        EXPECT_EQ(normalised->size(), 28u);
        EXPECT_EQ(RecoveryCode::format(*normalised), code);
    }
}

TEST(RecoveryCode, EveryPositionTakesEverySymbolEquallyOften) {
    // Code k is drawn from 28 bytes of value k, for every byte value once.
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < 256; ++k) bytes.insert(bytes.end(), 28, static_cast<std::uint8_t>(k));
    // One source feeds all 256 calls, so each call must take exactly 28 bytes; a call taking more
    // or fewer would shift every later code off its byte value.
    ScriptedRandomSource random(bytes);
    std::vector<std::map<char, int>> counts(28);
    for (int k = 0; k < 256; ++k) {
        const auto symbols = RecoveryCode::normalize(RecoveryCode::generate(random));
        ASSERT_TRUE(symbols);
        for (int p = 0; p < 28; ++p) ++counts[p][(*symbols)[p]];
    }
    for (const auto& position : counts) {
        // 256 byte values over 32 symbols leave no remainder, so no byte needs rejecting and each
        // symbol comes up 256 / 32 = 8 times at each position.
        ASSERT_EQ(position.size(), 32u);
        for (auto [symbol, n] : position) EXPECT_EQ(n, 8) << symbol;
    }
}

TEST(RecoveryCode, FailingSourceGivesNoCode) {
    // 0 fails at once; 27 is one short of the 28 symbols, so an almost finished code must be
    // thrown away too.
    for (int succeed : {0, 27}) {
        FailingRandomSource random(succeed);
        EXPECT_THROW_EQ(RecoveryCode::generate(random), PasswordGeneratorError::randomSourceUnavailable);
    }
}

TEST(RecoveryCode, FormatCutsIntoGroupsOfFourCharacters) {
    // Format does not check the length, and it puts a hyphen only where another character follows.
    // The accented row has 7 bytes but 5 characters: cutting by bytes would put the hyphen after
    // the b instead of after the d.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"ABCD", "ABCD"},
        {"ABCDE", "ABCD-E"},
        {"ABCDEFGHJ", "ABCD-EFGH-J"},
        {"e\xCC\x81"
         "bcde",
         "e\xCC\x81"
         "bcd-e"},  // an accented letter is one character
    };
    for (const auto& [text, formatted] : cases) EXPECT_EQ(RecoveryCode::format(text), formatted) << text;
}

TEST(RecoveryCode, NormalisesWhatTheUserTypes) {
    const std::string symbols = "ABCDEFGHJKLMNPQRSTUVWXYZ2345";
    // Several literals are split after a hex escape because the escape would otherwise swallow
    // following characters such as 2345 or ef as more hex digits. The length is judged after
    // upper-casing: the sharp s row has 26 plain symbols and gains two from SS, making 28.
    // Anything else outside the alphabet refuses the whole text rather than being dropped.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        // case, white space and hyphens
        {"ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345", symbols},
        {"abcd-efgh-jklm-npqr-stuv-wxyz-2345", symbols},
        {"aBcD eFgH jKlM nPqR sTuV wXyZ 2345", symbols},
        {"abcd\nefgh\r\njklm\tnpqr\xC2\xA0stuv\xE2\x80\x83wxyz\xE3\x80\x80"
         "2345",
         symbols},
        {"abcd\xC2\x85"
         "efgh\xE2\x80\xA8jklm\x0B\x0Cnpqr stuv wxyz 2345",
         symbols},
        {"ABCD--EFGH---JKLMNPQR-STUV-WXYZ2345", symbols},
        {"  ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345 \n", symbols},
        {"-A-B-C-D-EFGHJKLMNPQRSTUVWXYZ2345-", symbols},
        {"ABCDEFGHJKLMNPQRSTUVWXYZ2345", symbols},
        // full upper-case mapping: one small letter can give two capitals
        {"ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-23\xC3\x9F", "ABCDEFGHJKLMNPQRSTUVWXYZ23SS"},
        {"abcd-efgh-jklm-npqr-stuv-wxyz-234", std::nullopt},
        {"abcd-efgh-jklm-npqr-stuv-wxyz-23456", std::nullopt},
        {"", std::nullopt},
        // look-alikes that are not in the alphabet
        {"OBCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345", std::nullopt},
        {"oBCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345", std::nullopt},
        {"IBCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345", std::nullopt},
        {"iBCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345", std::nullopt},
        {"0BCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345", std::nullopt},
        {"1BCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345", std::nullopt},
        {"\xC4\xB1"
         "BCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345",
         std::nullopt},  // dotless i
        {"\xEF\xBC\xA1"
         "BCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345",
         std::nullopt},  // full-width A
        // other punctuation, accents, invisible characters, stray bytes
        {"ABCD.EFGH-JKLM-NPQR-STUV-WXYZ-2345", std::nullopt},
        {"ABCD_EFGH-JKLM-NPQR-STUV-WXYZ-2345", std::nullopt},
        {"ABCD\xE2\x80\x93"
         "EFGH-JKLM-NPQR-STUV-WXYZ-2345",
         std::nullopt},  // en dash
        {"\xC3\x89"
         "BCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345",
         std::nullopt},
        {"E\xCC\x81"
         "BCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345",
         std::nullopt},
        {"ABCD\xE2\x80\x8B"
         "EFGH-JKLM-NPQR-STUV-WXYZ-2345",
         std::nullopt},  // zero-width space
        {"ABCD\xEF\xBB\xBF"
         "EFGH-JKLM-NPQR-STUV-WXYZ-2345",
         std::nullopt},  // byte order mark
        {"ABCD\xFF"
         "EFGH-JKLM-NPQR-STUV-WXYZ-2345",
         std::nullopt},
    };
    for (const auto& [typed, expected] : cases) EXPECT_EQ(RecoveryCode::normalize(typed), expected) << typed;
}

}  // namespace
}  // namespace tirelo
