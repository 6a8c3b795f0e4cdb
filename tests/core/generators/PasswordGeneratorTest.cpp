/*
 * Checks randomIndex, which turns random bytes into an even index, and the password generator
 * built on top of it. Scripted sources make the draws exact: feeding each possible value once
 * proves that the results are even and that the leftover values are rejected, and counting calls
 * or bytes proves how much was drawn. The generator is then tested for alphabet order, grouping,
 * entropy, length limits and its search for a candidate with a symbol. Runs on the system source
 * check only rules that hold for any result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "TireloCore/base/RandomIndex.h"
#include "TireloCore/generators/PasswordGenerator.h"
#include "tests/support/Expect.h"
#include "tests/support/Random.h"

namespace tirelo {
namespace {

using test::FailingRandomSource;
using test::ScriptedRandomSource;

// Every value of a draw's range, big-endian, in ascending order.
std::vector<std::uint8_t> everyValue(std::size_t width) {
    std::vector<std::uint8_t> bytes;
    // The counter is wider than 16 bits so that it can reach the bound 65536 and end the loop.
    // Width 2 yields 131072 bytes, high byte first, as randomIndex reads them.
    for (std::uint32_t v = 0; v < (width == 1 ? 256u : 65536u); ++v) {
        if (width == 2) bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

TEST(RandomIndex, DrawWidthBigEndianReadingAndRejection) {
    struct Case {
        std::size_t below;
        std::vector<std::uint8_t> bytes;
        std::size_t expected;
        std::size_t consumed;
    };
    // The acceptance limit is the largest multiple of the bound that fits the range, and larger
    // draws are repeated to keep the remainder even. For 57 it is 4 * 57 = 228, so 228 is skipped
    // and 227 gives 56. For 257 it is 255 * 257 = 65535. Consumed counts rejected bytes as well,
    // hence 2 for the 57 row and 4 for the rows that skip a two-byte value.
    const Case cases[] = {
        {1, {0xFF}, 0, 1},      // still draws a byte
        {256, {0xFF}, 255, 1},  // never rejects
        {64, {0xFF}, 63, 1},
        {57, {228, 227}, 227 % 57, 2},                      // 228 is the first rejected byte
        {257, {0x01, 0x02}, 0x0102 % 257, 2},               // first byte most significant
        {257, {0xFF, 0xFF, 0xFF, 0xFE}, 65534 % 257, 4},    // only 65535 rejected
        {7460, {0xE9, 0x20, 0xE9, 0x1F}, 59679 % 7460, 4},  // limit 59680
        {65536, {0xFF, 0xFF}, 65535, 2},
    };
    for (const auto& c : cases) {
        ScriptedRandomSource random(c.bytes);
        EXPECT_EQ(randomIndex(c.below, random), c.expected) << c.below;
        EXPECT_EQ(random.consumed(), c.consumed) << c.below;
    }
}

// Feeding every value of the range once yields each index equally often and rejects exactly
// the values from the acceptance limit on.
TEST(RandomIndex, EveryAcceptedValueOnceGivesEveryIndexEquallyOften) {
    // 256 and 257 sit on either side of the switch from one byte to two. 1 and 65536 are the ends
    // of the permitted range.
    for (std::size_t below : {1, 3, 57, 64, 255, 256, 257, 7460, 65535, 65536}) {
        const std::size_t width = below <= 256 ? 1 : 2;
        const std::size_t range = width == 1 ? 256 : 65536;
        const std::size_t accepted = range - range % below;
        ScriptedRandomSource random(everyValue(width));
        std::vector<std::size_t> counts(below);
        // The checked at() turns an index at or above the bound into a failure instead of a stray
        // write.
        for (std::size_t i = 0; i < accepted; ++i) ++counts.at(randomIndex(below, random));
        for (std::size_t index = 0; index < below; ++index)
            ASSERT_EQ(counts[index], accepted / below) << below << " " << index;
        // What is left of the script is all rejected, and then the source runs dry.
        EXPECT_THROW_EQ(randomIndex(below, random), PasswordGeneratorError::randomSourceUnavailable);
        // For 57 the loop takes 228 bytes, and the last call then eats the 28 rejected ones before
        // the source runs dry, 256 in all.
        EXPECT_EQ(random.consumed(), range * width) << below;
    }
}

TEST(RandomIndex, BoundOutsideTheRangeStopsTheProgram) {
    // A bad bound ends the process instead of throwing, so callers cannot catch it and must keep
    // the bound between 1 and 65536.
    EXPECT_DEATH(randomIndex(0), "");
    EXPECT_DEATH(randomIndex(65537), "");
}

TEST(PasswordGenerator, AlphabetOrderIsTheDrawOrder) {
    std::vector<std::uint8_t> bytes;
    // Bytes below the alphabet size are their own index, so building as many characters as the
    // alphabet has spells it out in order. Reordering it would change the result of each scripted
    // test here that names characters.
    for (std::uint8_t b = 0; b < 64; ++b) bytes.push_back(b);
    ScriptedRandomSource plain(bytes), withSymbols(bytes);
    EXPECT_EQ(PasswordGenerator::build(57, false, PasswordGenerator::alphabet(false), plain),
              "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    EXPECT_EQ(PasswordGenerator::build(64, false, PasswordGenerator::alphabet(true), withSymbols),
              "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789#$%&+=@");
}

TEST(PasswordGenerator, EveryAcceptedByteOnceGivesEveryCharacterEquallyOften) {
    for (bool symbol : {false, true}) {
        const auto alphabet = PasswordGenerator::alphabet(symbol);
        // 228 bytes are accepted for 57 characters and 256 for 64, so each character comes up 4
        // times either way. Build takes these lengths although generate stops at 64.
        const int accepted = 256 - 256 % static_cast<int>(alphabet.size());
        ScriptedRandomSource random(everyValue(1));
        const std::string text = PasswordGenerator::build(accepted, false, alphabet, random);
        std::map<char, int> counts;
        for (char c : text) ++counts[c];
        ASSERT_EQ(counts.size(), alphabet.size());
        for (auto [c, n] : counts) EXPECT_EQ(n, 4) << c;
    }
}

TEST(PasswordGenerator, ShapeAndEntropy) {
    struct Case {
        int length;
        bool groups;
        bool symbol;
        const char* shape;  // x: a drawn character
        double bits;
    };
    const double plain = std::log2(57.0);
    // Every fifth position is a hyphen unless it is the last one. Length 10 therefore has a hyphen
    // at index 4 only, and index 9 is drawn, which makes 9 drawn characters. Entropy counts drawn
    // characters alone, at 6 bits each with the 64-character alphabet: 7 * 6 = 42 for length 8 in
    // groups, with nothing taken off for candidates discarded for lack of a symbol.
    const Case cases[] = {
        {8, false, false, "xxxxxxxx", 8 * plain},
        {8, true, false, "xxxx-xxx", 7 * plain},
        {9, true, false, "xxxx-xxxx", 8 * plain},
        {10, true, false, "xxxx-xxxxx", 9 * plain},
        {20, true, false, "xxxx-xxxx-xxxx-xxxxx", 17 * plain},
        {8, true, true, "xxxx-xxx", 42},
        {64, false, true, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 384},
    };
    for (const auto& c : cases) {
        // Index 57 is the first symbol, so the first candidate is kept.
        ScriptedRandomSource random({57}, true);
        // The options take symbol before groups, the reverse of Case. Both are bool, so a swap
        // would still compile.
        std::string text = PasswordGenerator::generate({c.length, c.symbol, c.groups}, random);
        const std::string_view shape = c.shape;
        for (char& ch : text)
            if (ch != '-') ch = 'x';
        EXPECT_EQ(text, c.shape);
        EXPECT_EQ(random.calls(), std::count(shape.begin(), shape.end(), 'x'))
            << shape;  // hyphens are not drawn
        EXPECT_NEAR(PasswordGenerator::entropyBits({c.length, c.symbol, c.groups}), c.bits, 1e-9) << c.shape;
    }
    for (int length : {0, -3}) EXPECT_EQ(PasswordGenerator::entropyBits({length, true, true}), 0);
    // Index 4 is the last here, so all 5 characters count: 5 * 6 = 30. Generate would refuse this
    // length, but the entropy is computed all the same.
    EXPECT_NEAR(PasswordGenerator::entropyBits({5, true, true}), 30, 1e-9);               // no hyphen last
    EXPECT_NEAR(PasswordGenerator::entropyBits({100, false, false}), 100 * plain, 1e-9);  // unchecked
}

TEST(PasswordGenerator, LengthOutsideEightToSixtyFourIsRefusedBeforeAnyDraw) {
    for (int length : {-1, 0, 7, 65}) {
        ScriptedRandomSource random({0}, true);
        EXPECT_THROW_EQ(PasswordGenerator::generate({length, false, false}, random),
                        PasswordGeneratorError::lengthOutOfRange);
        EXPECT_EQ(random.calls(), 0);
    }
}

TEST(PasswordGenerator, SystemSourceResultsUseOnlyTheirAlphabet) {
    for (int length : {8, 37, 64})
        for (bool symbol : {false, true})
            for (bool groups : {false, true})
                for (int round = 0; round < 20; ++round) {
                    const std::string text = PasswordGenerator::generate({length, symbol, groups});
                    ASSERT_EQ(text.size(), static_cast<std::size_t>(length));
                    for (int i = 0; i < length; ++i) {
                        // Length 37 ends with a short group: its last hyphen is at index 34, and
                        // two characters follow.
                        const bool hyphen = groups && i % 5 == 4 && i != length - 1;
                        if (hyphen)
                            ASSERT_EQ(text[i], '-') << text;
                        else
                            ASSERT_NE(PasswordGenerator::alphabet(symbol).find(text[i]), std::string::npos)
                                << text;
                    }
                    // Must hold in both directions, and the group hyphens do not count as symbols.
                    // Seven plain draws from 64 characters miss all 7 symbols about 44% of the
                    // time, so 20 rounds would soon show a generator that kept its first
                    // candidate.
                    EXPECT_EQ(text.find_first_of(PasswordGenerator::symbols) != std::string::npos, symbol)
                        << text;
                }
}

TEST(PasswordGenerator, FailingSourceGivesNoResult) {
    for (int succeed : {0, 6})  // fewer than any valid length draws
        for (int length : {8, 64})
            for (bool symbol : {false, true})
                for (bool groups : {false, true}) {
                    FailingRandomSource random(succeed);
                    EXPECT_THROW_EQ(PasswordGenerator::generate({length, symbol, groups}, random),
                                    PasswordGeneratorError::randomSourceUnavailable);
                }
}

TEST(PasswordGenerator, SymbolSearchKeepsTheHundredthCandidateAndGivesUpAfterIt) {
    // Index 0 is "A": an all-zero source never yields a symbol.
    for (bool groups : {false, true}) {
        const int drawn = groups ? 7 : 8;
        ScriptedRandomSource zeros({0}, true);
        EXPECT_THROW_EQ(PasswordGenerator::generate({8, true, groups}, zeros),
                        PasswordGeneratorError::symbolNotObtained);
        // Each candidate is drawn afresh in full, so 100 of them cost 700 calls with groups and
        // 800 without.
        EXPECT_EQ(zeros.calls(), 100 * drawn);

        // 99 candidates of "A" are followed by one whose only symbol comes last. The result holds
        // no "A", so nothing is carried over from a discarded candidate, and the script has no
        // bytes for a further one.
        std::vector<std::uint8_t> bytes(99 * drawn, 0);
        bytes.insert(bytes.end(), drawn - 1, 1);
        bytes.push_back(63);  // "@"
        ScriptedRandomSource lastChance(bytes);
        EXPECT_EQ(PasswordGenerator::generate({8, true, groups}, lastChance),
                  groups ? "BBBB-BB@" : "BBBBBBB@");
    }
}

}  // namespace
}  // namespace tirelo
