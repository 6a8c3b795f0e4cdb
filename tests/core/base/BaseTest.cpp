/*
 * Checks the base types at their edges: which texts and sizes they take, which they refuse, and
 * that a value written out reads back the same. The parsers are fed near misses, inputs wrong in
 * one small way, because a lenient parser would pass the ordinary cases. Refusal has two forms
 * here: Uuid, Base64 and SymmetricKey give an empty result, while the JSON functions throw
 * DecodeError. Each test builds its own values, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "TireloCore/base/Base64.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/Json.h"
#include "TireloCore/base/SymmetricKey.h"
#include "TireloCore/base/Utf8.h"
#include "TireloCore/base/Uuid.h"
#include "tests/support/Random.h"

namespace tirelo {
namespace {

TEST(Uuid, TextFormRoundTripsUppercaseAndOrdersLikeItsText) {
    auto id = Uuid::parse("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->uuidString(), "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    EXPECT_EQ(Uuid::parse(id->uuidString()), id);

    // All 2,500 ordered pairs are compared, each id with itself included, where both sides must be
    // false. The two orders can agree because the digits 0-9 and A-F sort in ASCII as their values
    // do and the dashes stand at fixed places.
    std::vector<Uuid> ids;
    for (int i = 0; i < 50; ++i) ids.push_back(Uuid::random());
    for (const auto& a : ids)
        for (const auto& b : ids) EXPECT_EQ(a < b, a.uuidString() < b.uuidString());
}

TEST(Uuid, RefusesAnythingButThe36CharacterForm) {
    // In turn: empty, no dashes, one digit short, one digit too many, an underscore for the last
    // dash, a letter past F, and an opening brace in a text of the right length.
    for (const char* text :
         {"", "0A1B2C3D4E5F6789ABCDEF0123456789", "0A1B2C3D-4E5F-6789-ABCD-EF012345678",
          "0A1B2C3D-4E5F-6789-ABCD-EF01234567890", "0A1B2C3D-4E5F-6789-ABCD_EF0123456789",
          "GA1B2C3D-4E5F-6789-ABCD-EF0123456789", "{A1B2C3D-4E5F-6789-ABCD-EF0123456789"}) {
        EXPECT_FALSE(Uuid::parse(text)) << text;
    }
}

TEST(Base64, EncodesStandardPaddedAndDecodesStrictly) {
    EXPECT_EQ(base64::encode(bytesOf("")), "");
    EXPECT_EQ(base64::encode(bytesOf("f")), "Zg==");
    // The bits 11111011 11111111 regroup as 111110, 111111 and 1111 padded with 00, that is 62, 63
    // and 60: '+', '/' and '8'. This tells the standard alphabet from the URL one, which writes
    // '-' and '_'.
    EXPECT_EQ(base64::encode(Bytes{0xFB, 0xFF}), "+/8=");
    EXPECT_EQ(base64::decode("+/8="), (Bytes{0xFB, 0xFF}));
    EXPECT_EQ(base64::decode(""), Bytes{});
    // "Zh==" has the right length and alphabet, but 'h' is 33, binary 100001, and its low four
    // bits fall outside the single decoded byte. Taking it would give "f" a second spelling beside
    // "Zg==".
    for (const char* bad : {"Zg", "Zg=", "Zh==", "Z g==", "Zg==\n", "-_8=", "Zg==Zg==", "====", "Zg=a"}) {
        EXPECT_FALSE(base64::decode(bad)) << bad;
    }
    // Bytes outside the alphabet, which libsodium alone would read as '/'.
    for (std::string bad : {std::string("AA\xbf\xbc"), std::string("AA\xc3\xa9"), std::string("AA\x80="),
                            std::string("A\xff==", 4), std::string("AA\0=", 4), std::string("Zg\x7f=")}) {
        // The length given with "AA\0=" keeps the string from ending at its zero byte.
        // PrintToString escapes the raw bytes, so a failure message stays readable.
        EXPECT_FALSE(base64::decode(bad)) << testing::PrintToString(bad);
    }
}

TEST(Utf8, AcceptsWellFormedTextOnly) {
    EXPECT_TRUE(isValidUtf8("abc \xC3\xA9 \xE2\x80\xA2 \xF0\x9F\x94\x91"));
    // In turn: a lone continuation byte, a cut sequence, overlong forms of '/' in two and three
    // bytes, the surrogate U+D800, U+110000 just past the last code point, and a byte that UTF-8
    // does not use.
    for (const char* bad :
         {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
        EXPECT_FALSE(isValidUtf8(bad));
    }
}

TEST(Json, TypedReadersRefuseOtherShapes) {
    using json::DecodeError;
    auto doc = json::parse(R"({"i":9,"f":9.5,"big":18446744073709551615,"neg":-3,"d":720000000,
        "d2":-1.25,"s":"x","b":"Zg==","u":"0a1b2c3d-4e5f-6789-abcd-ef0123456789","n":null})");
    EXPECT_EQ(json::integer(json::required(doc, "i")), 9);
    EXPECT_EQ(json::integer(json::required(doc, "neg")), -3);
    EXPECT_THROW(json::integer(json::required(doc, "f")), DecodeError);
    // 18446744073709551615 is 2^64 - 1, past the signed 64-bit range, so it must throw and not
    // wrap to -1.
    EXPECT_THROW(json::integer(json::required(doc, "big")), DecodeError);
    EXPECT_THROW(json::integer(json::required(doc, "s")), DecodeError);
    EXPECT_EQ(json::date(json::required(doc, "d")), Date(720000000));
    EXPECT_EQ(json::date(json::required(doc, "d2")), Date(-1.25));
    EXPECT_THROW(json::date(json::required(doc, "s")), DecodeError);
    EXPECT_EQ(json::bytes(json::required(doc, "b")), bytesOf("f"));
    EXPECT_THROW(json::bytes(json::required(doc, "s")), DecodeError);
    EXPECT_EQ(json::uuid(json::required(doc, "u")).uuidString(), "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    EXPECT_THROW(json::uuid(json::required(doc, "s")), DecodeError);
    EXPECT_THROW(json::required(doc, "missing"), DecodeError);
    // A null member and an absent one look the same to a caller of optional().
    EXPECT_EQ(json::optional(doc, "n"), nullptr);
    EXPECT_EQ(json::optional(doc, "missing"), nullptr);
    EXPECT_THROW(json::required(json::Json::array(), "i"), DecodeError);
}

TEST(Json, DatesRoundTripBitForBit) {
    for (double seconds : {0.0, -1.0, 720000000.0, 720000000.123456789, 1e-300, 5e15 + 0.5}) {
        auto text = json::dump(json::fromDate(Date(seconds)));
        // The comparison of doubles is exact, so dump must write enough digits to find the same
        // double again; 720000000.123457 would fail.
        EXPECT_EQ(json::date(json::parse(text)).secondsSinceReference(), seconds) << text;
    }
}

TEST(Json, RefusesMalformedTextInvalidUtf8AndDeepNesting) {
    for (std::string bad : {std::string("{"), std::string("\"\xC3\""), std::string("[1,]"),
                            std::string(json::maxDepth + 1, '[') + std::string(json::maxDepth + 1, ']'),
                            std::string(100000, '[')}) {
        EXPECT_THROW(json::parse(bad), json::DecodeError);
    }
    // Exactly maxDepth levels pass and one more is refused above, which pins the limit from both
    // sides. Brackets inside a string, as in the next text, do not count as nesting.
    EXPECT_NO_THROW(json::parse(std::string(json::maxDepth, '[') + std::string(json::maxDepth, ']')));
    EXPECT_NO_THROW(
        json::parse(R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])"));
    EXPECT_THROW(json::dump(json::Json("\xFF")), json::DecodeError);
}

TEST(Secrets, PrintTheMaskAndCompareByContent) {
    SecureBytes secret(std::string_view("hunter2"));
    std::ostringstream out;
    out << secret;
    EXPECT_EQ(out.str(), "••••••••");
    // GoogleTest prints values when an assertion fails, so its printer has to show the mask too.
    // Seven bytes here and 32 in the key below give the same eight dots, which hides the length.
    EXPECT_EQ(::testing::PrintToString(secret), "••••••••");
    EXPECT_EQ(secret, SecureBytes(std::string_view("hunter2")));
    EXPECT_NE(secret, SecureBytes(std::string_view("hunter3")));

    auto key = SymmetricKey::random();
    ASSERT_TRUE(key);
    EXPECT_EQ(::testing::PrintToString(*key), "••••••••");
    EXPECT_EQ(SymmetricKey::fromBytes(key->bytes()), key);
    EXPECT_FALSE(SymmetricKey::fromBytes(Bytes(31)));
    EXPECT_FALSE(SymmetricKey::fromBytes(Bytes(33)));

    test::FailingRandomSource failing;
    EXPECT_FALSE(SymmetricKey::random(failing));
}

TEST(Date, DescribesItselfInUtc) {
    EXPECT_EQ(Date(0).description(), "2001-01-01 00:00:00 +0000");
    // The reference date lies 978,307,200 seconds after the Unix epoch, so fromUnix has to shift
    // by that much.
    EXPECT_EQ(Date::fromUnix(0).description(), "1970-01-01 00:00:00 +0000");
    // Beyond what a time_t or a calendar year holds: no conversion, a mark instead.
    for (double seconds :
         {9223372036854775808.0, 1e300, -1e19, -9223372036854775808.0 * 2,
          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e18}) {
        // 2^63 is the first value past a signed 64-bit integer. 1e18 would fit one, but is some 32
        // billion years, more than an int year holds. NaN compares false with everything, so a
        // plain "too large" test would let it through.
        EXPECT_EQ(Date(seconds).description(), "?") << seconds;
    }
}

}  // namespace
}  // namespace tirelo
