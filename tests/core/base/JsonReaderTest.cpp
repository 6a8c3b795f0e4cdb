/*
 * Holds the project's JSON reading to nlohmann's behaviour, then checks what it adds. The tree
 * parser is compared with nlohmann text by text, and the pull reader is then compared with the
 * tree parser, so agreement with the reference carries over. Further tests cover the memory
 * budget, which refuses large texts made of tiny values, and the parse that leaves chosen strings
 * in the source text. Most tests go through tables of texts, so a new case is usually one more
 * entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TireloCore/base/Json.h"
#include "TireloCore/base/JsonReader.h"

namespace tirelo {
namespace {

// Our reader must read every document exactly as nlohmann's reader does, and refuse what it
// refuses.
TEST(JsonReader, ReadsLikeTheReferenceReader) {
    // The long integers stand on both sides of the 64-bit limits: 18446744073709551615 still fits
    // an unsigned integer, and one more becomes a double. 1e-400 is too small for a double and is
    // read as zero, not refused. When a name comes twice, the last value stays.
    const char* valid[] = {
        "0",
        "-0",
        "1",
        "-1",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "720000000",
        "720000000.0",
        "0.1",
        "-1.25e-3",
        "2.5e+3",
        "1e-400",
        "123456789012345678901234567890",
        "true",
        "false",
        "null",
        R"("")",
        R"("a\"b\\c\/d\b\f\n\r\t")",
        R"("\u00e9\u20AC\ud83d\udd11")",
        R"("\u0000")",
        "\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x91\"",
        " [ ] ",
        "{}",
        R"({"b":1,"a":[1,2,{"c":null}],"d":{"e":"f"}})",
        R"({"a":1,"a":2})",
        " \t\r\n{ \"k\" : [ true , false ] } ",
        R"([[[[[]]]]])",
        R"({"fields":{"subject":"Banque"},"versions":[{"fields":{},"changedAt":1.5}]})",
    };
    // Out of a double's range whatever the exponent says: huge with a negative one, tiny without.
    const std::string huge = "1" + std::string(400, '0') + "e-1", tiny = "0." + std::string(400, '0') + "1";
    std::vector<std::string> texts(std::begin(valid), std::end(valid));
    // tiny is 1e-401 written without an exponent and underflows to zero, so it is read. huge is 1
    // with 400 zeros, times a tenth, so 1e399: past the largest double, about 1.8e308, and it goes
    // with the refused texts.
    texts.push_back(tiny);
    for (const std::string& text : texts) {
        nlohmann::json expected = nlohmann::json::parse(text);
        json::Json got;
        ASSERT_NO_THROW(got = json::parse(std::string_view(text))) << text;
        EXPECT_EQ(got, expected) << text;
        // nlohmann's == treats 1 and 1.0 as equal, so equality alone would miss an integer read as
        // a double. The type and the dumped text catch that.
        EXPECT_EQ(got.type(), expected.type()) << text;
        EXPECT_EQ(got.dump(), expected.dump()) << text;
    }
    const char* invalid[] = {
        "",
        " ",
        "[",
        "]",
        "{",
        "}",
        "[1,]",
        "[,1]",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\":1,}",
        "{a:1}",
        "{'a':1}",
        "01",
        "-",
        "1.",
        ".5",
        "1e",
        "1e+",
        "+1",
        "--1",
        "0x10",
        "NaN",
        "Infinity",
        "tru",
        "nul",
        "falsE",
        "\"abc",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"\\ud83d\"",
        "\"\\udd11\"",
        "\"\\ud83d\\u0041\"",
        "\"a\tb\"",
        "\"a\nb\"",
        "1E400",
        "-1e999",
        "1 2",
        "[1] x",
        "{\"a\":1}}",
        "[1 2]",
        "{\"a\" 1}",
        "//",
    };
    std::vector<std::string> refused(std::begin(invalid), std::end(invalid));
    refused.push_back(huge);
    for (const std::string& text : refused) {
        // The reference is asked first: if nlohmann took one of these texts, the table would be
        // wrong, not our reader.
        EXPECT_THROW(nlohmann::json::parse(text), nlohmann::json::exception) << text;
        EXPECT_THROW(json::parse(std::string_view(text)), json::DecodeError) << text;
    }
}

// The values' memory is bounded by the text's size: many tiny containers are refused, documents
// of stored records of the same size are read.
TEST(JsonReader, RefusesDocumentsThatCostFarMoreThanTheirText) {
    // One element repeated to fill a large array, and whether that array must be read.
    struct Case {
        const char* name;
        std::string element;
        bool read;
    };
    const std::string record = R"({"createdAt":720000000.5,"id":"0A1B2C3D-4E5F-6789-ABCD-EF0123456789",)"
                               R"("payloadCiphertext":"Zg==","witnessCiphertext":""})";
    const std::vector<Case> cases = {
        {"empty arrays", "[]", false},
        {"empty objects", "{}", false},
        {"one-letter members", R"({"a":0,"b":0,"c":0})", false},
        {"stored records", record, true},
        {"family records",
         R"({"id":"0A1B2C3D-4E5F-6789-ABCD-EF0123456789","nameCiphertext":")" + std::string(60, 'A') + "\"}",
         true},
        {"Base64 strings", '"' + std::string(40, 'A') + '"', true},
        {"numbers", "720000000.5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each text grows to at least 3 MiB, so the cases differ in shape and hardly in size. With
        // "[]" an element and its separator take 3 bytes, so 3,145,728 bytes hold 1,048,576
        // arrays, each a value in memory.
        std::string text = "[" + c.element;
        while (text.size() < (std::size_t(3) << 20)) text += "," + c.element;
        text += "]";
        if (c.read) {
            EXPECT_NO_THROW(json::parse(std::string_view(text)));
        } else {
            EXPECT_THROW(json::parse(std::string_view(text)), json::DecodeError);
        }
    }
    // Below the floor, any shape is read.
    std::string small = "[[]";
    // The text ends at 3 + 1000 * 3 + 1 = 3,004 bytes. Its elements are as costly for their size
    // as those refused above, but the total is small.
    for (int i = 0; i < 1000; ++i) small += ",{}";
    EXPECT_NO_THROW(json::parse(std::string_view(small + "]")));
}

// The pull reader passes and refuses what the tree reader does, whether it builds, reads or
// skips each value; the budget counts what it skips.
TEST(JsonReader, PullsWhatItParsesAndRefusesWhatItRefuses) {
    // Reads a text in one of three ways: 0 builds the whole tree, 1 skips the value and returns
    // null, 2 walks the members of an object. An error leaves as the reader's own exception.
    const auto pulled = [](const std::string& text, int how) {
        json::Reader reader(text);
        json::Json value;
        if (how == 0) value = reader.readTree();
        if (how == 1) reader.skip();
        if (how == 2) {
            // Member by member, each value skipped or built by its kind.
            if (reader.next() == json::Reader::Kind::object) {
                reader.enterObject();
                value = json::Json::object();
                std::string name;
                while (reader.nextMember(name)) {
                    // next() tells the kind without consuming the value, so the matching read can
                    // follow. Each member's value must be read before nextMember is called again.
                    if (reader.next() == json::Reader::Kind::string) {
                        std::string member;
                        reader.readString(member);
                        value[name] = member;
                    } else {
                        // Assigning by name lets a later duplicate replace the earlier value, as
                        // the parser does: in the first text "a" ends as -2500.
                        value[name] = reader.readTree();
                    }
                }
            } else {
                value = reader.readTree();
            }
        }
        // finish() must come last: it is what notices text left after the value, as in {"a":1} [,
        // which none of the three ways would otherwise reach.
        reader.finish();
        return value;
    };
    // The outer array is left open on purpose; each use below adds the closing bracket.
    std::string manyEmpty = "[[]";
    while (manyEmpty.size() < (std::size_t(3) << 20)) manyEmpty += ",[]";
    const std::vector<std::string> texts = {
        R"({"b":1,"a":[1,2,{"c":null}],"d":{"e":"f"},"a":-2.5e3,"s":"\u00e9\ud83d\udd11"})",
        R"({"x":18446744073709551616,"y":-9223372036854775809,"z":true,"w":[[],{}]})",
        "[1,2]",
        "\"x\"",
        std::string(64, '[') + std::string(64, ']'),
        std::string(65, '[') + std::string(65, ']'),
        R"({"a":[1,]})",
        R"({"a":1}})",
        R"({"a" 1})",
        R"({"a":"\ud83d"})",
        "{\"a\":\"\xC3\"}",
        "{\"a\":" + manyEmpty + "]}",
        manyEmpty + "]",
        R"({"a":1} [)",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 200));
        json::Json expected;
        bool parses = true;
        // The tree parser sets the expected outcome, so no text in the table needs a mark saying
        // whether it is valid.
        try {
            expected = json::parse(std::string_view(text));
        } catch (const json::DecodeError&) {
            parses = false;
        }
        for (int how = 0; how < 3; ++how) {
            if (!parses) {
                EXPECT_THROW(pulled(text, how), json::DecodeError) << how;
                continue;
            }
            json::Json value;
            ASSERT_NO_THROW(value = pulled(text, how)) << how;
            // Skipping builds nothing, so for way 1 the check is that no exception came.
            if (how != 1) {
                EXPECT_EQ(value, expected) << how;
            }
        }
    }
    // Numbers as the tree keeps them, and as the stored forms read them.
    json::Reader reader(R"([720000000,-3,1.5,18446744073709551615])");
    reader.enterArray();
    std::vector<json::Reader::Number> numbers;
    while (reader.nextElement()) numbers.push_back(reader.readNumber());
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_EQ(numbers[0].toDouble(), 720000000.0);
    EXPECT_EQ(numbers[0].toInteger(), 720000000);
    EXPECT_EQ(numbers[1].toInteger(), -3);
    EXPECT_EQ(numbers[2].toDouble(), 1.5);
    // Neither number converts to an integer: 1.5 has a fraction and 2^64 - 1 is past the signed
    // range. toInteger then gives an empty result, not a rounded or wrapped one.
    EXPECT_FALSE(numbers[2].toInteger());
    EXPECT_FALSE(numbers[3].toInteger());
    // Reading a value as another kind is refused.
    json::Reader wrong(R"({"a":1})");
    std::string text;
    EXPECT_THROW(wrong.readString(text), json::DecodeError);
}

// The strings at one path stay in the text, checked as any string; what reads them back gives the
// parse's own value, and every other value is the parse's.
TEST(JsonReader, LeavesTheStringsAtOnePathInTheText) {
    // "[]" stands for any element of an array, so the path means member c of each object in the
    // array a.
    const std::vector<std::string_view> path = {"a", "[]", "c"};
    const char* strings[] = {R"("")", R"("Zm9v\/YmFy+\/==")", R"("\u00e9\ud83d\udd11\"")",
                             "\"\xC3\xA9t\xC3\xA9\""};
    for (const char* string : strings) {
        // Only a[0].c is a string at the path. Around it stand near misses: c at the top, c
        // holding a number, c holding an object with its own c, the string directly in a nested
        // array, and c under b.
        const std::string text = std::string(R"({"c":"haut","a":[{"c":)") + string +
                                 R"(,"d":"x"},{"c":5},{"c":{"c":"y"}},[)" + string + R"(]],"b":{"c":)" +
                                 string + "}}";
        SCOPED_TRACE(text);
        const json::Json parsed = json::parse(std::string_view(text));
        json::Json left;
        ASSERT_NO_THROW(left = json::parseLeavingInText(text, path));
        // What stays in the tree is a mark of where the string lies. The text must therefore
        // outlive it, as readInText needs both.
        const auto where = json::inText(left["a"][0]["c"]);
        ASSERT_TRUE(where.has_value());
        EXPECT_EQ(json::readInText(text, *where), parsed["a"][0]["c"].get<std::string>());
        // Elsewhere, or not a string: as parsed.
        json::Json rest = left;
        // With the one marked string put back, the trees must be equal. A string left in the text
        // anywhere else would still hold its mark and break the equality.
        rest["a"][0]["c"] = parsed["a"][0]["c"];
        EXPECT_EQ(rest, parsed);
    }
    // A string left in the text is not decoded yet, but its faults must show at parse time and not
    // when it is read back later.
    for (const char* bad : {"\"a\tb\"", "\"\\ud83d\"", "\"\\x\"", "\"abc"}) {
        const std::string text = std::string(R"({"a":[{"c":)") + bad + "}]}";
        EXPECT_THROW(json::parseLeavingInText(text, path), json::DecodeError) << text;
    }
}

}  // namespace
}  // namespace tirelo
