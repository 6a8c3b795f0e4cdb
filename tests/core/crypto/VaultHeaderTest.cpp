/*
 * Checks how a vault header travels between its struct, its JSON value and its encoded bytes.
 * Round trips cover headers with and without the optional members, a hand-written document covers
 * what the reader tolerates, and a table of broken documents covers what it refuses with
 * json::DecodeError. Decoding judges form, meaning JSON syntax, member types, integer range and
 * base64, and lets through key lengths and version numbers that differ from one test to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TireloCore/crypto/VaultHeader.h"

namespace tirelo {
namespace {

// The salt and the wrapped key are filled from neighbouring values, so swapping the two fields
// would show, and envelopes with different seeds compare unequal.
VaultEnvelope sampleEnvelope(std::uint8_t seed) {
    VaultEnvelope e;
    e.salt = Bytes(16, seed);
    e.opsLimit = 9;
    e.memLimit = 268435456;
    e.wrappedKey = Bytes(60, static_cast<std::uint8_t>(seed + 1));
    return e;
}

VaultHeader decodeText(const std::string& text) { return VaultHeader::decode(bytesOf(text)); }

TEST(VaultHeader, WritesAndReadsBackWithOrWithoutRecoveryEnvelope) {
    // Seed 0xFB is chosen for its base64 text: three such bytes encode as "+/v7", which contains
    // both characters that the URL-safe alphabet replaces.
    VaultHeader plain{7, sampleEnvelope(0xFB), std::nullopt, std::nullopt};
    VaultHeader withRecovery{6, sampleEnvelope(1), sampleEnvelope(2), std::nullopt};
    // A quarter of a second is exact in binary floating point, so the date can be compared with
    // plain equality after a trip through text.
    VaultHeader dated{7, sampleEnvelope(1), sampleEnvelope(2), Date(720000000.25)};

    json::Json written = plain.toJson();
    // Absent optional members are left out of the JSON, not written as null.
    EXPECT_FALSE(written.contains("recoveryEnvelope"));
    EXPECT_FALSE(written.contains("recoveryCodeCreatedAt"));
    EXPECT_EQ(dated.toJson()["recoveryCodeCreatedAt"], 720000000.25);
    // Base64 turns each started group of 3 bytes into 4 characters: 16 bytes give 6 groups and 24
    // characters, 60 bytes give 20 groups and 80.
    EXPECT_EQ(written["envelope"]["salt"].get<std::string>().size(), 24u);
    EXPECT_EQ(written["envelope"]["wrappedKey"].get<std::string>().size(), 80u);
    EXPECT_EQ(written["envelope"]["salt"], "+/v7+/v7+/v7+/v7+/v7+w==");
    EXPECT_EQ(written["version"], 7);
    EXPECT_EQ(written["envelope"]["opsLimit"], 9);
    EXPECT_EQ(written["envelope"]["memLimit"], 268435456);

    for (const auto& header : {plain, withRecovery, dated}) {
        EXPECT_EQ(VaultHeader::decode(bytesOf(header.encode())), header);
        EXPECT_EQ(VaultHeader::fromJson(header.toJson()), header);
    }
    EXPECT_NE(plain, withRecovery);
    // Each of these two pairs differs in one optional member only, so equality has to look at the
    // date and at the recovery envelope.
    EXPECT_NE(dated, (VaultHeader{7, sampleEnvelope(1), sampleEnvelope(2), std::nullopt}));
    EXPECT_NE(withRecovery, (VaultHeader{6, sampleEnvelope(1), std::nullopt, std::nullopt}));
}

TEST(VaultHeader, ReadsAnyMemberOrderIgnoresUnknownMembersAndNullRecovery) {
    const std::string envelope =
        R"({"wrappedKey":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKiss",)"
        R"("extra":[1,2],"memLimit":8192,"opsLimit":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="})";
    VaultHeader header =
        decodeText(R"({"recoveryEnvelope":null,"envelope":)" + envelope + R"(,"version":7,"note":"x"})");
    EXPECT_EQ(header.version, 7);
    EXPECT_EQ(header.envelope.salt, Bytes(16));
    EXPECT_EQ(header.envelope.opsLimit, 1);
    EXPECT_EQ(header.envelope.memLimit, 8192);
    // 45 bytes pass here although the sample envelopes use 60: decoding does not enforce a key
    // length.
    EXPECT_EQ(header.envelope.wrappedKey.size(), 45u);
    EXPECT_FALSE(header.recoveryEnvelope);
    // Leaving the member out reads the same as null.
    EXPECT_FALSE(decodeText(R"({"version":7,"envelope":)" + envelope + "}").recoveryEnvelope);
    auto both =
        decodeText(R"({"version":7,"envelope":)" + envelope + R"(,"recoveryEnvelope":)" + envelope + "}");
    // An optional equals a plain value only when it holds one, so this also proves that the
    // recovery envelope was read.
    EXPECT_EQ(both.recoveryEnvelope, both.envelope);
}

TEST(VaultHeader, MalformedDocumentsAreDecodingErrors) {
    const std::string salt = R"("salt":"AAAAAAAAAAAAAAAAAAAAAA==")";
    const std::string ops = R"("opsLimit":9)", mem = R"("memLimit":268435456)";
    const std::string wrapped = R"("wrappedKey":"AAAA")";
    // Joins ready-made member texts, so a case can leave one out or swap in a malformed one.
    auto env = [](std::vector<std::string> members) {
        std::string out = "{";
        for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + members[i];
        return out + "}";
    };
    const std::string good = env({salt, ops, mem, wrapped});
    // Both arguments are raw JSON text, which lets a case pass a quoted number or null in either
    // place.
    auto doc = [](const std::string& version, const std::string& envelope) {
        return "{\"version\":" + version + ",\"envelope\":" + envelope + "}";
    };
    // Proves that the builders yield a readable document; otherwise the cases below could fail for
    // a reason other than the one they name.
    ASSERT_NO_THROW(decodeText(doc("7", good)));

    // Integers must be written as integers, so 7e0 is refused despite its whole value, and
    // 9223372036854775808 is one above the signed 64-bit maximum. "AB==" is refused because its
    // two characters carry 12 bits for one byte and the 4 left over are not zero. The insert(1,
    // ...) cases place an unknown member just after the opening brace: its name is ignored, but
    // its text must still be valid UTF-8. A recovery envelope that is present and not null must be
    // complete; it is not treated as absent.
    const std::vector<std::string> bad = {
        "",
        "not json",
        "[]",
        "7",
        "null",
        doc("7", good) + "x",
        R"({"envelope":)" + good + "}",
        R"({"version":7})",
        doc("\"7\"", good),
        doc("7.5", good),
        doc("7e0", good),
        doc("true", good),
        doc("9223372036854775808", good),
        doc("-9223372036854775809", good),
        doc("18446744073709551616", good),
        doc("7", "null"),
        doc("7", "[]"),
        doc("7", "\"x\""),
        doc("7", env({ops, mem, wrapped})),
        doc("7", env({salt, mem, wrapped})),
        doc("7", env({salt, ops, wrapped})),
        doc("7", env({salt, ops, mem})),
        doc("7", env({R"("salt":null)", ops, mem, wrapped})),
        doc("7", env({R"("salt":[0])", ops, mem, wrapped})),
        doc("7", env({R"("salt":"AAA")", ops, mem, wrapped})),
        doc("7", env({R"("salt":"AA AA")", ops, mem, wrapped})),
        doc("7", env({R"("salt":"AA-_")", ops, mem, wrapped})),
        doc("7", env({salt, ops, mem, R"("wrappedKey":"AAAA\n")"})),
        doc("7", env({salt, ops, mem, R"("wrappedKey":"AB==")"})),
        doc("7", env({salt, ops, mem, R"("wrappedKey":"\u00e9AAA")"})),
        doc("7", env({salt, "\"opsLimit\":9.5", mem, wrapped})),
        doc("7", env({salt, "\"opsLimit\":\"9\"", mem, wrapped})),
        doc("7", env({salt, "\"opsLimit\":null", mem, wrapped})),
        doc("7", env({salt, ops, "\"memLimit\":1e400", wrapped})),
        doc("7", env({salt, ops, "\"memLimit\":99999999999999999999", wrapped})),
        doc("7", good).insert(1, "\"k\xFF\":1,"),
        doc("7", good).insert(1, "\"k\xED\xA0\x80\":1,"),
        doc("7", good).insert(1, "\"k\":\"\xC0\xAF\","),
        R"({"version":7,"envelope":)" + good + R"(,"recoveryEnvelope":{}})",
        R"({"version":7,"envelope":)" + good + R"(,"recoveryEnvelope":"none"})",
        R"({"version":7,"envelope":)" + good + R"(,"recoveryEnvelope":)" + env({salt, ops, mem}) + "}",
        R"({"version":7,"envelope":)" + good + R"(,"recoveryEnvelope":false})",
        R"({"version":7,"envelope":)" + good + R"(,"recoveryCodeCreatedAt":"hier"})",
        std::string(200, '[') + std::string(200, ']'),
    };
    for (const auto& text : bad) {
        EXPECT_THROW(decodeText(text), json::DecodeError) << text;
    }
    // Entering below the text parser, a value of the wrong JSON type must raise the same error
    // type.
    EXPECT_THROW(VaultEnvelope::fromJson(json::Json::array()), json::DecodeError);
    EXPECT_THROW(VaultHeader::fromJson(json::Json("x")), json::DecodeError);
}

}  // namespace
}  // namespace tirelo
