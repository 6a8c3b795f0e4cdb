#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TireloCore/base/Json.h"

namespace tirelo {
namespace {

// Our reader must read every document exactly as nlohmann's reader does, and refuse what it
// refuses.
TEST(JsonReader, ReadsLikeTheReferenceReader) {
    const char* valid[] = {
        "0", "-0", "1", "-1", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
        "-9223372036854775809", "720000000", "720000000.0", "0.1", "-1.25e-3", "2.5e+3", "1e-400",
        "123456789012345678901234567890", "true", "false", "null", R"("")", R"("a\"b\\c\/d\b\f\n\r\t")",
        R"("\u00e9\u20AC\ud83d\udd11")", R"("\u0000")", "\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x91\"", " [ ] ", "{}",
        R"({"b":1,"a":[1,2,{"c":null}],"d":{"e":"f"}})", R"({"a":1,"a":2})", " \t\r\n{ \"k\" : [ true , false ] } ",
        R"([[[[[]]]]])", R"({"fields":{"subject":"Banque"},"versions":[{"fields":{},"changedAt":1.5}]})",
    };
    // Out of a double's range whatever the exponent says: huge with a negative one, tiny without.
    const std::string huge = "1" + std::string(400, '0') + "e-1", tiny = "0." + std::string(400, '0') + "1";
    std::vector<std::string> texts(std::begin(valid), std::end(valid));
    texts.push_back(tiny);
    for (const std::string& text : texts) {
        nlohmann::json expected = nlohmann::json::parse(text);
        json::Json got;
        ASSERT_NO_THROW(got = json::parse(std::string_view(text))) << text;
        EXPECT_EQ(got, expected) << text;
        EXPECT_EQ(got.type(), expected.type()) << text;
        EXPECT_EQ(got.dump(), expected.dump()) << text;
    }
    const char* invalid[] = {
        "", " ", "[", "]", "{", "}", "[1,]", "[,1]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{a:1}", "{'a':1}",
        "01", "-", "1.", ".5", "1e", "1e+", "+1", "--1", "0x10", "NaN", "Infinity", "tru", "nul", "falsE",
        "\"abc", "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\ud83d\"", "\"\\udd11\"", "\"\\ud83d\\u0041\"",
        "\"a\tb\"", "\"a\nb\"", "1E400", "-1e999", "1 2", "[1] x", "{\"a\":1}}", "[1 2]", "{\"a\" 1}", "//",
    };
    std::vector<std::string> refused(std::begin(invalid), std::end(invalid));
    refused.push_back(huge);
    for (const std::string& text : refused) {
        EXPECT_THROW(nlohmann::json::parse(text), nlohmann::json::exception) << text;
        EXPECT_THROW(json::parse(std::string_view(text)), json::DecodeError) << text;
    }
}

}  // namespace
}  // namespace tirelo
