#include <gtest/gtest.h>

#include "TireloCore/text/Text.h"

namespace tirelo::text {
namespace {

TEST(LetterAndNumberRuns, SplitsAtEveryOtherCharacterAndKeepsWholeClusters) {
    using Runs = std::vector<std::string_view>;
    const std::pair<const char*, Runs> cases[] = {
        {"", {}},
        {" -- ", {}},
        {"Mot de passe :", {"Mot", "de", "passe"}},
        {"N\xC2\xB0"
         "12",
         {"N", "12"}},  // ° is a symbol
        {"l\xE2\x80\x99"
         "\xC3\xA9t\xC3\xA9",
         {"l", "\xC3\xA9t\xC3\xA9"}},
        {"e\xCC\x81t\xCC\x81", {"e\xCC\x81t\xCC\x81"}},  // the marks stay with their letters
        {"a\xF0\x9F\x94\x91"
         "b",
         {"a", "b"}},                                          // an emoji separates
        {"x\xC2\xBD\xE2\x85\xAB", {"x\xC2\xBD\xE2\x85\xAB"}},  // ½ and Ⅻ are numbers
        {"\xE4\xB8\xAD\xE6\x96\x87_2", {"\xE4\xB8\xAD\xE6\x96\x87", "2"}},
    };
    for (const auto& [text, runs] : cases) EXPECT_EQ(letterAndNumberRuns(text), runs) << text;
}

}  // namespace
}  // namespace tirelo::text
