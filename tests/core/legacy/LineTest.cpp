/*
 * Checks the line model from its kind names through its stored JSON form to its ordering, equality
 * and printed text. A LinePayload goes to JSON and back, while a Line holds the identifier and
 * rank that ordering uses. Both print through stream operators that the tests capture as strings,
 * mainly to show that a password stays hidden in the line, in its older versions and in test
 * failure output. The makeLine helper uses a fixed identifier and fixed dates so that two lines
 * can be equal and their text exact.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "TireloCore/legacy/Line.h"

namespace tirelo {
namespace {

// Dereferences the parse result directly, so only well-formed identifiers may be passed.
Uuid idFrom(const char* text) { return *Uuid::parse(text); }

Line makeLine(LineKind kind, std::string value, Date orderedAt = Date(100),
              Uuid id = idFrom("00000000-0000-0000-0000-000000000001")) {
    return Line(id, kind, std::move(value), std::nullopt, {}, std::nullopt, Date(10), Date(20), orderedAt, 0,
                false);
}

// Accepts whatever type has a stream operator, so lines, payloads and both version types share it.
std::string text(const auto& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(LineKind, RawTextsAreExactAndInOrder) {
    // The index pairs these texts with allLineKinds, so reordering either list breaks the test.
    const char* raws[] = {"family", "group", "login", "password", "description", "comment"};
    for (std::size_t i = 0; i < allLineKinds.size(); ++i) {
        EXPECT_EQ(rawValue(allLineKinds[i]), raws[i]);
        EXPECT_EQ(lineKindFromRawValue(raws[i]), allLineKinds[i]);
    }
    // Matching is exact: a capital, a space on either side or an empty text gives no kind.
    for (const char* other : {"Description", " description", "description ", "", "entry"}) {
        EXPECT_FALSE(lineKindFromRawValue(other)) << other;
    }
}

TEST(LinePayload, WritesOptionalKeysOnlyWhenSetAndReadsThemBack) {
    LinePayload bare{LineKind::comment, "note", std::nullopt, {}, std::nullopt, std::nullopt};
    auto json = bare.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    // The versions key is written even for an empty list, and reading requires it. The unset
    // family, deletion date and depth leave no key behind.
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "value", "versions"}));
    EXPECT_TRUE(json["versions"].is_array());
    EXPECT_EQ(LinePayload::fromJson(json), bare);

    LinePayload full{
        LineKind::password, "s3cret",
        Uuid::random(),     {{LineKind::login, "old", Date(12.5)}, {LineKind::password, "older", Date(-3)}},
        Date(720000000.25), 2};
    // Passing through text also tests number formatting. The fractions .25 and .5 are exact in
    // binary, so the dates must come back unchanged, as must the negative one.
    auto decoded = LinePayload::fromJson(json::parse(json::dump(full.toJson())));
    EXPECT_EQ(decoded, full);
}

TEST(LinePayload, DecodingToleratesExtrasAndRefusesMissingOrUnknownParts) {
    // A null familyID reads as absent, and an unknown member is ignored.
    auto ok = LinePayload::fromJson(json::parse(
        R"({"kind":"group","value":"Banque","versions":[],"depth":2,"familyID":null,"extra":[1,2]})"));
    EXPECT_EQ(ok.depth, 2);
    EXPECT_FALSE(ok.familyID);

    // Optional members may be missing but not malformed: a depth given as text or an unreadable
    // familyID is refused. A fault inside one version, such as a missing changedAt, refuses the
    // whole payload.
    for (const char* bad : {
             R"({"kind":"group","value":"x"})",
             R"({"kind":"Group","value":"x","versions":[]})",
             R"({"value":"x","versions":[]})",
             R"({"kind":"login","versions":[]})",
             R"({"kind":"login","value":3,"versions":[]})",
             R"({"kind":"login","value":"x","versions":[{"kind":"login","value":"y"}]})",
             R"({"kind":"login","value":"x","versions":[{"kind":"nope","value":"y","changedAt":1}]})",
             R"({"kind":"login","value":"x","versions":[],"depth":"2"})",
             R"({"kind":"login","value":"x","versions":[],"familyID":"not-an-id"})",
             R"(["kind","login"])",
         }) {
        EXPECT_THROW(LinePayload::fromJson(json::parse(bad)), json::DecodeError) << bad;
    }
}

TEST(Line, RanksAtCreationWithoutAnOrderDateAndKeepsAGivenOne) {
    Line unranked(Uuid::random(), LineKind::login, "a", std::nullopt, {}, std::nullopt, Date(50), Date(60),
                  std::nullopt, 0, false);
    // Without an order date the line takes the first of its two dates, 50, rather than the later
    // 60.
    EXPECT_EQ(unranked.orderedAt, Date(50));
    Line early(Uuid::random(), LineKind::login, "a", std::nullopt, {}, std::nullopt, Date(50), Date(60),
               Date(5), 0, false);
    // A given order date is kept even when it lies before the creation date.
    EXPECT_EQ(early.orderedAt, Date(5));
}

TEST(Line, PrecedesByRankThenByIdentifierText) {
    // The identifiers compare as text, and the character 0 sorts before A, so low comes first at
    // equal rank.
    auto low = idFrom("0A000000-0000-0000-0000-000000000000");
    auto high = idFrom("A0000000-0000-0000-0000-000000000000");
    auto a = makeLine(LineKind::login, "a", Date(5), high);
    auto b = makeLine(LineKind::login, "b", Date(5), low);
    EXPECT_TRUE(Line::precedes(b, a));
    EXPECT_FALSE(Line::precedes(a, b));
    EXPECT_FALSE(Line::precedes(a, a));
    auto earlier = makeLine(LineKind::login, "c", Date(4), high);
    // The smaller rank wins although this line has the higher identifier, which counts only in a
    // tie.
    EXPECT_TRUE(Line::precedes(earlier, b));
}

TEST(Line, EqualityCoversDepthAndDamageAndTextEquivalence) {
    auto line = makeLine(LineKind::group, "g");
    auto deeper = line;
    deeper.depth = 1;
    auto damaged = line;
    damaged.isDamaged = true;
    EXPECT_EQ(line, makeLine(LineKind::group, "g"));
    EXPECT_NE(line, deeper);
    EXPECT_NE(line, damaged);
    // A precomposed accent equals the letter followed by its combining mark.
    EXPECT_EQ(makeLine(LineKind::group, "caf\xC3\xA9"), makeLine(LineKind::group, "cafe\xCC\x81"));
    // Only equivalent encodings match; a letter without its accent remains a different text.
    EXPECT_NE(makeLine(LineKind::group, "cafe"), makeLine(LineKind::group, "caf\xC3\xA9"));
}

TEST(Line, PasswordsAreMaskedInEveryTextForm) {
    const std::string secret = "hunter2";
    auto password = makeLine(LineKind::password, secret, Date(0));
    // The older version repeats the secret, so a printer that listed version values would be
    // caught as well.
    password.versions = {{LineKind::password, secret, Date(0)}};
    // The mask has eight characters while the secret has seven, so it does not reveal the length.
    EXPECT_EQ(password.displayValue(),
              "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
              "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    // An empty searchable text keeps a search from matching on the password.
    EXPECT_EQ(password.searchableValue(), "");
    // Versions appear as a count, not as contents. Date(0) is the reference date, hence the first
    // second of 2001.
    EXPECT_EQ(text(password), "Line(id: 00000000-0000-0000-0000-000000000001, kind: password, value: " +
                                  std::string(Line::passwordMask) +
                                  ", familyID: aucune, versions: 1, deletedAt: aucune, orderedAt: "
                                  "2001-01-01 00:00:00 +0000, isDamaged: false)");
    // The test framework must go through the same operator, otherwise a failed comparison could
    // print the fields directly.
    EXPECT_EQ(::testing::PrintToString(password), text(password));

    LinePayload payload{
        LineKind::password, secret, std::nullopt, {{LineKind::password, secret, Date(0)}}, Date(0), 3};
    EXPECT_EQ(text(payload), "LinePayload(kind: password, value: " + std::string(Line::passwordMask) +
                                 ", familyID: aucune, versions: 1, deletedAt: 2001-01-01 00:00:00 +0000)");
    EXPECT_EQ(text(payload.versions[0]),
              "StoredLineVersion(kind: password, value: " + std::string(Line::passwordMask) +
                  ", changedAt: 2001-01-01 00:00:00 +0000)");
    EXPECT_EQ(text(password.versions[0]),
              "LineVersion(kind: password, value: " + std::string(Line::passwordMask) +
                  ", changedAt: 2001-01-01 00:00:00 +0000)");
    // This sweep adds the framework's own printing of a payload and of a list of versions, where
    // elements are printed one by one.
    for (const auto& form :
         {text(password), text(payload), text(payload.versions[0]), ::testing::PrintToString(payload),
          ::testing::PrintToString(password.versions)}) {
        EXPECT_EQ(form.find(secret), std::string::npos) << form;
    }
}

TEST(Line, OtherKindsShowTheirValue) {
    auto family = Uuid::random();
    auto comment = makeLine(LineKind::comment, "sous le clavier", Date(0));
    comment.familyID = family;
    // Damage is reported in the text but does not hide the value.
    comment.isDamaged = true;
    EXPECT_EQ(comment.displayValue(), "sous le clavier");
    EXPECT_EQ(comment.searchableValue(), "sous le clavier");
    EXPECT_EQ(text(comment),
              "Line(id: 00000000-0000-0000-0000-000000000001, kind: comment, value: sous le "
              "clavier, familyID: " +
                  family.uuidString() +
                  ", versions: 0, deletedAt: aucune, orderedAt: 2001-01-01 00:00:00 +0000, "
                  "isDamaged: true)");
    // A version decides on masking by its own kind, so an old login stays readable.
    EXPECT_EQ((LineVersion{LineKind::login, "moi", Date(0)}).displayValue(), "moi");
}

}  // namespace
}  // namespace tirelo
