/*
 * Checks how an entry, its earlier versions and its stored payload are read, compared, displayed
 * and written. Entries key their texts by EntryField while payloads key them by plain strings, and
 * the tests cross that boundary both ways. For JSON, the payload's reading through a parsed tree
 * is the reference: the direct readers must give the same values or the same refusal. The field
 * container is likewise run side by side with a std::map. A listed entry keeps its versions as
 * text until first use, so the order of the checks matters there, since touching a version changes
 * the state being observed.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TireloCore/model/Entry.h"

namespace tirelo {
namespace {

// Eight bullets (U+2022) of three UTF-8 bytes each, hence the size of 24 checked below.
const std::string mask =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";
const std::string emDash = "\xE2\x80\x94";
// Dereferencing the parsed optional is valid only while the text is a well-formed identifier; a
// typo here would be undefined behaviour before the first test starts. The text of idA sorts
// before that of idB, and the ordering test relies on it.
const Uuid idA = *Uuid::parse("0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
const Uuid idB = *Uuid::parse("F0000000-0000-4000-8000-000000000001");
const Uuid family = *Uuid::parse("11111111-2222-4333-8444-555555555555");

// Builds an entry with no family, no versions and no deletion date. The two defaulted dates come
// in the opposite order to the constructor's: the helper takes orderedAt first, the constructor
// updatedAt first, so a date passed third changes the ordering and one passed fourth changes
// equality.
Entry makeEntry(EntryFields fields, Uuid id = idA, Date orderedAt = Date(100), Date updatedAt = Date(50)) {
    return Entry(id, std::move(fields), std::nullopt, {}, std::nullopt, Date(10), updatedAt, orderedAt,
                 false);
}

// Gives the text GoogleTest would put in a failure message. The unqualified call lets
// argument-dependent lookup find the PrintTo that belongs to the value's own type.
std::string printed(const auto& value) {
    std::ostringstream out;
    PrintTo(value, &out);
    return out.str();
}

// Goes through the stream operator, which is a separate path from PrintTo; the description test
// checks both for leaked values.
std::string described(const auto& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(EntryField, CasesRawValuesLabelsAndSecrecy) {
    struct Row {
        std::string raw, label;
        bool secret;
    };
    // The rows stand in the order allCases() must return, because the loop pairs them by index.
    const std::vector<Row> rows = {{"subject", "Libell\xC3\xA9", false},
                                   {"url", "URL", false},
                                   {"login", "Login", false},
                                   {"password", "Mot de passe", true},
                                   {"comment", "Commentaire", false}};
    auto all = EntryField::allCases();
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), rows[i].raw);
        EXPECT_EQ(all[i].label(), rows[i].label);
        EXPECT_EQ(all[i].isSecret(), rows[i].secret);
        // Round trip: the raw value must lead back to the very case it came from.
        EXPECT_EQ(EntryField::fromRawValue(rows[i].raw), all[i]);
        EXPECT_EQ(EntryField::maskedIfSecret(all[i], "x"), rows[i].secret ? mask : "x");
    }
    // Raw values match exactly. A capital, a space on either side, an empty text or an unknown
    // name gives no field rather than the nearest one.
    for (const char* other : {"Password", "titre", "", " url", "url "})
        EXPECT_FALSE(EntryField::fromRawValue(other));
    EXPECT_EQ(Entry::passwordMask, mask);
    EXPECT_EQ(mask.size(), 24u);
}

TEST(Entry, TitleTakesSubjectThenLoginThenUrlUntrimmed) {
    struct Case {
        const char* name;
        EntryFields fields;
        std::string title;
    };
    // The first of subject, login and url that is not blank becomes the title, exactly as stored:
    // " moi " keeps its spaces. Blank covers more than ASCII, since a login made of a no-break
    // space (C2 A0) and a line feed is passed over for the url. A password or a comment never
    // supplies a title, so an entry with only those shows the dash.
    const std::vector<Case> cases = {
        {"blank subject, login kept untrimmed",
         {{EntryField::subject, "   "}, {EntryField::login, " moi "}},
         " moi "},
        {"no title field", {{EntryField::password, "secret"}, {EntryField::comment, "note"}}, emDash},
        {"no field", {}, emDash},
        {"blank login, url", {{EntryField::url, "a.fr"}, {EntryField::login, "\xC2\xA0\n"}}, "a.fr"},
        {"subject first",
         {{EntryField::url, "a.fr"}, {EntryField::subject, "Banque"}, {EntryField::login, "moi"}},
         "Banque"},
        {"login before url", {{EntryField::url, " a.fr"}, {EntryField::login, "moi"}}, "moi"},
    };
    for (const auto& c : cases) EXPECT_EQ(makeEntry(c.fields).title(), c.title) << c.name;
}

TEST(Entry, SearchTextKeepsFourPartsAndLeavesThePasswordOut) {
    struct Case {
        const char* name;
        EntryFields fields;
        std::string text;
    };
    // Subject, url, login and comment are joined by three spaces whether or not they are present,
    // so each part keeps its place. A lone comment therefore comes out as three spaces and "note",
    // and an entry without fields as three spaces alone. A search text that skipped absent parts
    // would fail these cases.
    const std::vector<Case> cases = {
        {"comment only", {{EntryField::comment, "note"}}, "   note"},
        {"password left out",
         {{EntryField::subject, "Banque"}, {EntryField::password, "secret"}},
         "Banque   "},
        {"four parts in order",
         {{EntryField::subject, "s"},
          {EntryField::url, "u"},
          {EntryField::login, "l"},
          {EntryField::comment, "c"}},
         "s u l c"},
        {"no field", {}, "   "},
    };
    for (const auto& c : cases) EXPECT_EQ(makeEntry(c.fields).searchText(), c.text) << c.name;
}

TEST(Entry, ValuesPresenceAndTheMask) {
    Entry entry =
        makeEntry({{EntryField::subject, "Banque"}, {EntryField::login, " \t"}, {EntryField::comment, "c"}});
    EXPECT_EQ(entry.value(EntryField::password), "");
    // The mask is shown even though no password is stored, so what is displayed does not tell
    // whether there is one.
    EXPECT_EQ(entry.displayValue(EntryField::password), mask);
    EXPECT_EQ(entry.displayValue(EntryField::login), " \t");
    // Presence means a text that is not blank: the login holds a space and a tab, which value and
    // display return untouched, yet it counts as absent here and is missing from filledFields.
    EXPECT_FALSE(entry.has(EntryField::login));
    EXPECT_FALSE(entry.has(EntryField::url));
    EXPECT_EQ(entry.filledFields(), (std::vector<EntryField>{EntryField::subject, EntryField::comment}));

    // Writing straight into the public map is seen by the next call, so neither value() nor
    // displayValue() may rely on a copy taken at construction.
    entry.fields[EntryField::password] = "hunter2";
    EXPECT_EQ(entry.value(EntryField::password), "hunter2");
    EXPECT_EQ(entry.displayValue(EntryField::password), mask);
    EntryVersion version({{EntryField::password, "old"}, {EntryField::url, "u"}}, Date(3));
    EXPECT_EQ(version.displayValue(EntryField::password), mask);
    EXPECT_EQ(version.displayValue(EntryField::url), "u");
    EXPECT_EQ(version.displayValue(EntryField::login), "");
}

TEST(Entry, EqualityIsIdentifierAndUpdateDateOnly) {
    // Both entries take the helper's default identifier and dates. They differ in subject, family
    // and damage flag and must still be equal, so equality cannot serve to detect a change of
    // content unless the update date moves with it.
    Entry a = makeEntry({{EntryField::subject, "a"}});
    Entry b = makeEntry({{EntryField::subject, "b"}});
    b.familyID = family;
    b.isDamaged = true;
    EXPECT_EQ(a, b);
    // One second more on the update date, 51 against 50, is enough to make the entries differ.
    EXPECT_NE(a, makeEntry({}, idA, Date(100), Date(51)));
    EXPECT_NE(a, makeEntry({}, idB, Date(100), Date(50)));

    // Versions and payloads compare every field, texts under canonical equivalence.
    EXPECT_EQ(EntryVersion({{EntryField::subject, "caf\xC3\xA9"}}, Date(1)),
              EntryVersion({{EntryField::subject, "cafe\xCC\x81"}}, Date(1)));
    // Same text, one second apart: the date of a version counts.
    EXPECT_NE(EntryVersion({{EntryField::subject, "cafe"}}, Date(1)),
              EntryVersion({{EntryField::subject, "cafe"}}, Date(2)));
    // Same text and date under another field: the key counts as well as the text.
    EXPECT_NE(EntryVersion({{EntryField::subject, "cafe"}}, Date(1)),
              EntryVersion({{EntryField::login, "cafe"}}, Date(1)));
    // The members are given in order: fields, family, versions, deletion date. Each change below
    // is made to a copy and the copy is restored from p in between, so every inequality has a
    // single cause.
    EntryPayload p{{{"subject", "x"}}, family, {{{{"url", "u"}}, Date(1)}}, Date(2)};
    EntryPayload q = p;
    EXPECT_EQ(p, q);
    q.versions[0].changedAt = Date(1.5);
    EXPECT_NE(p, q);
    q = p;
    q.deletedAt.reset();
    EXPECT_NE(p, q);
}

// The comparison must be strict, as sorting with it requires: an entry never precedes itself, and
// when dates and identifiers are both equal neither side comes first. The identifier settles equal
// dates, which keeps the order of distinct entries from depending on their initial arrangement.
TEST(Entry, PrecedesByOrderDateThenIdentifierText) {
    struct Case {
        Date orderedA;
        Uuid a;
        Date orderedB;
        Uuid b;
        bool aFirst, bFirst;
    };
    // Dates before the reference are negative and compare as numbers, so -5.5 comes before -5 and
    // b is first there, although its identifier is the greater one. The first case also sets the
    // date against the identifier.
    const std::vector<Case> cases = {
        {Date(1), idB, Date(2), idA, true, false},
        {Date(-5), idA, Date(-5.5), idB, false, true},
        {Date(7), idA, Date(7), idB, true, false},  // "0A1B..." < "F000..."
        {Date(7), idA, Date(7), idA, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orderedA.secondsSinceReference() << " " << c.a << " / "
                                        << c.orderedB.secondsSinceReference() << " " << c.b);
        // Both entries keep the default update date of 50, so only the order date and the
        // identifier can decide.
        Entry a = makeEntry({}, c.a, c.orderedA), b = makeEntry({}, c.b, c.orderedB);
        EXPECT_EQ(Entry::precedes(a, b), c.aFirst);
        EXPECT_EQ(Entry::precedes(b, a), c.bFirst);
    }
}

TEST(EntryPayload, WritesOptionalMembersOnlyWhenSet) {
    // An unset family or deletion date leaves its member out altogether rather than writing null,
    // while the list of versions is written even when empty, since the reader refuses a payload
    // without it.
    EntryPayload bare{{{"subject", "Banque"}}, std::nullopt, {}, std::nullopt};
    json::Json written = bare.toJson();
    EXPECT_EQ(json::dump(written), R"({"fields":{"subject":"Banque"},"versions":[]})");

    // The fractions .25 and .5 are exact in binary, so these dates can be compared with == after a
    // trip through text. The second version has no fields and a date before the reference, and
    // both must survive.
    EntryPayload full{{{"password", "p\xC3\xA9"}, {"url", " x "}},
                      family,
                      {{{{"login", "old"}}, Date(720000000.25)}, {{}, Date(-3)}},
                      Date(720000001.5)};
    written = full.toJson();
    EXPECT_EQ(written["familyID"], "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(written["deletedAt"], 720000001.5);
    EXPECT_EQ(written["versions"][0]["changedAt"], 720000000.25);
    // Dumping and parsing again sends the values through actual JSON text, so number formatting
    // and the escaping of the accented password are exercised too.
    EntryPayload read = EntryPayload::fromJson(json::parse(json::dump(written)));
    EXPECT_EQ(read.fields, full.fields);
    EXPECT_EQ(read.familyID, full.familyID);
    EXPECT_EQ(read.deletedAt, full.deletedAt);
    ASSERT_EQ(read.versions.size(), 2u);
    EXPECT_EQ(read.versions[0].fields, full.versions[0].fields);
    EXPECT_EQ(read.versions[0].changedAt, full.versions[0].changedAt);
    EXPECT_EQ(read.versions[1].changedAt, Date(-3));
}

TEST(EntryPayload, ReadsTolerantlyWhereAllowed) {
    auto read =
        EntryPayload::fromJson(json::parse(R"({"versions":[{"changedAt":720000000,"fields":{"titre":"t"},
        "extra":1}],"fields":{"titre":"ancien","login":" moi "},"familyID":"11111111-2222-4333-8444-555555555555",
        "deletedAt":null,"other":[1,2]})"));
    // At this level the names are plain strings, so the unknown "titre" is kept. It is dropped
    // later, by the conversion to EntryField keys.
    EXPECT_EQ(read.fields, (StoredFields{{"login", " moi "}, {"titre", "ancien"}}));
    EXPECT_EQ(read.familyID, family);
    // An explicit null reads as unset, the same as an absent member.
    EXPECT_FALSE(read.deletedAt);
    ASSERT_EQ(read.versions.size(), 1u);
    EXPECT_EQ(read.versions[0].changedAt, Date(720000000));

    auto none = EntryPayload::fromJson(json::parse(R"({"fields":{},"versions":[],"familyID":null})"));
    EXPECT_FALSE(none.familyID);
    EXPECT_FALSE(none.deletedAt);
}

TEST(EntryPayload, RefusesMissingMembersAndWrongTypes) {
    // Each text is well-formed JSON, so what is refused is its shape: a missing "fields",
    // "versions" or "changedAt", or a value of the wrong type. Null is accepted for the family and
    // the deletion date but not for a field's text.
    for (const char* text : {
             R"({"fields":{}})",
             R"({"versions":[]})",
             R"({"fields":[],"versions":[]})",
             R"({"fields":{"login":3},"versions":[]})",
             R"({"fields":{"login":null},"versions":[]})",
             R"({"fields":{},"versions":{}})",
             R"({"fields":{},"versions":[{"fields":{}}]})",
             R"({"fields":{},"versions":[{"changedAt":1}]})",
             R"({"fields":{},"versions":[{"changedAt":"1","fields":{}}]})",
             R"({"fields":{},"versions":[],"familyID":"famille"})",
             R"({"fields":{},"versions":[],"familyID":7})",
             R"({"fields":{},"versions":[],"deletedAt":"hier"})",
             R"([])",
         }) {
        EXPECT_THROW(EntryPayload::fromJson(json::parse(text)), json::DecodeError) << text;
    }
}

// The fields behave as the map of fields they stand for, operation by operation.
TEST(EntryFields, BehaveAsAMapOfFields) {
    using Map = std::map<EntryField, std::string>;
    // Both sides are copied into vectors in iteration order, so the comparison covers the order of
    // the fields as well as their contents.
    const auto same = [](const EntryFields& fields, const Map& map) {
        std::vector<std::pair<EntryField, std::string>> a, b;
        for (const auto& [field, text] : fields) a.emplace_back(field, text);
        for (const auto& [field, text] : map) b.emplace_back(field, text);
        return a == b && fields.size() == map.size() && fields.empty() == map.empty();
    };
    // The login is given twice. A std::map built from such a list keeps the first, "moi", and the
    // fields must do the same.
    EntryFields fields{
        {EntryField::login, "moi"}, {EntryField::subject, "Banque"}, {EntryField::login, "autre"}};
    Map map{{EntryField::login, "moi"}, {EntryField::subject, "Banque"}, {EntryField::login, "autre"}};
    ASSERT_TRUE(same(fields, map));
    const std::string longText(40, 'x');
    // The field repeats every 5 steps and the operation every 6, so 30 steps pair each field with
    // each operation, and 200 steps go through that more than six times. Step 4, for example,
    // looks up field 28 % 5 = 3, the password.
    for (int step = 0; step < 200; ++step) {
        const EntryField field = EntryField::allCases()[static_cast<std::size_t>(step * 7 % 5)];
        // Every third step makes a text of more than 40 characters; the others have at most three
        // digits. Both lengths are needed, because the erase_if below removes what is longer than
        // 10. The long ones reach the container through emplace and insert_or_assign, which fall
        // on multiples of 3.
        const std::string text = step % 3 ? std::to_string(step) : longText + std::to_string(step);
        switch (step % 6) {
            // When the field is already there, emplace leaves the old text and reports false,
            // whereas insert_or_assign below replaces the text and also reports false. The
            // contents are compared after the switch, which tells the two behaviours apart.
            case 0: EXPECT_EQ(fields.emplace(field, text).second, map.emplace(field, text).second); break;
            case 1: fields[field] = text, map[field] = text; break;
            case 2: EXPECT_EQ(fields.erase(field), map.erase(field)); break;
            case 3:
                EXPECT_EQ(fields.insert_or_assign(field, text).second,
                          map.insert_or_assign(field, text).second);
                break;
            case 4: {
                auto it = fields.find(field);
                auto found = map.find(field);
                // This has to be fatal: if the two lookups disagreed, the iterators below could be
                // dereferenced at the end.
                ASSERT_EQ(it == fields.end(), found == map.end());
                if (found != map.end()) {
                    EXPECT_EQ(it->second, found->second);
                    EXPECT_EQ(fields.at(field), map.at(field));
                    // Erases through the iterator, after the last use of it and of the text it
                    // refers to.
                    fields.erase(it);
                    map.erase(found);
                } else {
                    EXPECT_THROW(fields.at(field), std::out_of_range);
                }
                break;
            }
            case 5:
                // The unqualified name is looked up through the argument's type, so this calls the
                // overload that belongs to EntryFields.
                EXPECT_EQ(erase_if(fields, [](const auto& f) { return f.second.size() > 10; }),
                          std::erase_if(map, [](const auto& f) { return f.second.size() > 10; }));
                break;
        }
        ASSERT_TRUE(same(fields, map)) << step;
        EXPECT_EQ(fields.contains(field), map.contains(field));
        EXPECT_EQ(fields.count(field), map.count(field));
        // Copies and moves carry every field; what is moved from is left empty.
        EntryFields copy = fields;
        EXPECT_EQ(copy, fields);
        EntryFields moved = std::move(copy);
        EXPECT_EQ(moved, fields);
        // A std::map promises only a valid state after a move; being empty is a guarantee of
        // EntryFields itself.
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
        // The emptied object then serves as the target of a move assignment, so a moved-from
        // container must remain usable.
        moved = fields;
        copy = std::move(moved);
        EXPECT_TRUE(same(copy, map));
    }
    EntryFields other = fields;
    // Appends to the comment, or creates it as "!" if the loop left none; the two differ in either
    // case.
    other[EntryField::comment] += "!";
    EXPECT_FALSE(other == fields);
}

// The payload's reading through the tree, in the entry's types: what the direct reading must
// give, or refuse.
std::optional<EntryContent> throughTheTree(const std::string& text) {
    // Only a decoding refusal becomes an empty result. Any other exception escapes and fails the
    // test instead of passing for a refusal.
    try {
        const EntryPayload payload = EntryPayload::fromJson(json::parse(text));
        // The conversion drops field names that EntryField does not know, so a direct reader has
        // to ignore them too, but only after applying the same checks to their values.
        EntryContent content{fromStoredFields(payload.fields), payload.familyID, {}, payload.deletedAt};
        for (const StoredEntryVersion& version : payload.versions) content.versions.emplace_back(version);
        return content;
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

// Where reading straight from the text could differ from the tree: escapes, surrogates, numbers
// in integer form, unknown members, repeated members, types, limits. Same verdict, same values.
TEST(EntryContent, ReadsTheTextAsThePayloadReadsItsTree) {
    // Inside this test the name stands for the JSON text, quotes included, and hides the Uuid
    // declared at the top.
    const std::string family = R"("11111111-2222-4333-8444-555555555555")";
    // Two nestings one level apart, 64 and 65 arrays. The test does not say which is refused, only
    // that both ways of reading agree on it.
    const std::string deep = std::string(64, '[') + std::string(64, ']');
    const std::string tooDeep = std::string(65, '[') + std::string(65, ']');
    // Adds up to 400,001 empty arrays in about 1.2 million bytes: shallow, but with a great many
    // values inside a member the readers do not use.
    std::string manyEmpty = "[[]";
    for (int i = 0; i < 400000; ++i) manyEmpty += ",[]";
    manyEmpty += "]";
    const std::vector<std::string> texts = {
        // As written.
        R"({"fields":{"subject":"Banque","password":"x"},"versions":[]})",
        R"({"fields":{"login":"moi"},"familyID":)" + family +
            R"(,"versions":[{"changedAt":720000000.5,"fields":{"login":"ancien"}}],"deletedAt":730000000.25})",
        // Escapes and surrogates, in values and in names.
        R"({"fields":{"subject":"a\"b\\c\/d\b\f\n\r\t\u00e9\u20AC\ud83d\udd11\u0000"},"versions":[]})",
        R"({"fi\u0065lds":{"subj\u0065ct":"nom","\u0070assword":"p"},"versions":[]})",
        "{\"fields\":{\"comment\":\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x94\x91\"},\"versions\":[]}",
        R"({"fields":{"subject":"\ud83d"},"versions":[]})",
        R"({"fields":{"subject":"\udd11"},"versions":[]})",
        R"({"fields":{"subject":"\ud83d\u0041"},"versions":[]})",
        R"({"fields":{"subject":"\x"},"versions":[]})",
        "{\"fields\":{\"subject\":\"a\tb\"},\"versions\":[]}",
        "{\"fields\":{\"subject\":\"\xC3\"},\"versions\":[]}",
        // Numbers: integer forms, signs, exponents, extremes.
        R"({"fields":{},"versions":[{"fields":{},"changedAt":720000000}],"deletedAt":-1})",
        R"({"fields":{},"versions":[{"fields":{},"changedAt":18446744073709551615}]})",
        R"({"fields":{},"versions":[{"fields":{},"changedAt":123456789012345678901234567890}]})",
        R"({"fields":{},"versions":[{"fields":{},"changedAt":-9223372036854775809}]})",
        R"({"fields":{},"versions":[{"fields":{},"changedAt":1e-400}],"deletedAt":-0})",
        R"({"fields":{},"versions":[{"fields":{},"changedAt":2.5E+3}]})",
        R"({"fields":{},"versions":[{"fields":{},"changedAt":1E400}]})",
        R"({"fields":{},"versions":[{"fields":{},"changedAt":01}]})",
        R"({"fields":{},"versions":[{"fields":{},"changedAt":1.}]})",
        // Unknown members at every level, of every kind; unknown field names.
        R"({"x":[1,{"y":null}],"fields":{"titre":"t","subject":"s","autre":"a"},"z":true,)"
        R"("versions":[{"w":{},"fields":{"url":"u","v":"w"},"changedAt":1,"n":-2.5e3}],"q":"\u00e9"})",
        R"({"fields":{},"versions":[],"extra":)" + deep + "}",
        R"({"fields":{},"versions":[],"extra":)" + tooDeep + "}",
        R"({"fields":{},"versions":[],"extra":)" + manyEmpty + "}",
        // Repeated members: the last wins, whatever the earlier one held.
        R"({"fields":{"subject":"a"},"fields":{"login":"b"},"versions":[]})",
        R"({"fields":7,"fields":{"login":"b"},"versions":[]})",
        R"({"fields":{"login":"b"},"fields":7,"versions":[]})",
        R"({"fields":{"subject":"a","subject":"b"},"versions":[]})",
        R"({"fields":{"subject":1,"subject":"b"},"versions":[]})",
        R"({"fields":{"subject":"b","subject":1},"versions":[]})",
        R"({"fields":{"autre":1,"autre":"b"},"versions":[]})",
        R"({"fields":{"autre":"b","autre":1},"versions":[]})",
        R"({"fields":{},"familyID":"famille","familyID":null,"versions":[]})",
        R"({"fields":{},"familyID":)" + family + R"(,"familyID":7,"versions":[]})",
        R"({"fields":{},"versions":{},"versions":[]})",
        R"({"fields":{},"versions":[{"fields":{}}],"versions":[]})",
        R"({"fields":{},"versions":[],"deletedAt":"hier","deletedAt":5})",
        R"({"fields":{},"versions":[{"fields":{},"changedAt":"1","changedAt":2}]})",
        R"({"fields":{},"versions":[{"fields":[],"fields":{"login":"b"},"changedAt":2}]})",
        // Types and presence.
        R"({"fields":{},"versions":[],"familyID":null,"deletedAt":null})",
        R"({"fields":{},"versions":[],"familyID":"11111111-2222-4333-8444-55555555555a"})",
        R"({"fields":{},"versions":[],"familyID":"11111111-2222-4333-8444-5555555555"})",
        R"({"fields":{}})",
        R"({"versions":[]})",
        R"({"fields":{"login":null},"versions":[]})",
        R"({"fields":{},"versions":[1]})",
        R"({"fields":{},"versions":[{"changedAt":1}]})",
        R"({"fields":{},"versions":[],"deletedAt":true})",
        R"([])",
        R"("fields")",
        // Syntax.
        R"({"fields":{},"versions":[],})",
        R"({"fields":{},"versions":[]} x)",
        R"({"fields":{},"versions":[]}})",
        R"({"fields":{} "versions":[]})",
        R"( {"fields" : { } , "versions" : [ ] } )",
        "",
    };
    for (const std::string& text : texts) {
        // Cuts the trace to 300 bytes, as one of the texts runs to more than a million.
        SCOPED_TRACE(text.size() > 300 ? text.substr(0, 300) : text);
        const std::optional<EntryContent> expected = throughTheTree(text);
        if (!expected) {
            EXPECT_THROW(readEntryContent(text), json::DecodeError);
            // The listing must refuse at once even when the fault lies in a version, as in
            // [{"changedAt":1}]. Putting off the reading of versions does not put off their
            // refusal.
            EXPECT_THROW(readEntryListing(text), json::DecodeError);
            continue;
        }
        // Declared outside the macro so that the value outlives the statement being checked.
        EntryContent read;
        ASSERT_NO_THROW(read = readEntryContent(text));
        EXPECT_EQ(read.fields, expected->fields);
        EXPECT_EQ(read.familyID, expected->familyID);
        EXPECT_EQ(read.deletedAt, expected->deletedAt);
        ASSERT_EQ(read.versions.size(), expected->versions.size());
        for (std::size_t i = 0; i < read.versions.size(); ++i) {
            EXPECT_EQ(read.versions[i].fields, expected->versions[i].fields);
            EXPECT_EQ(read.versions[i].changedAt, expected->versions[i].changedAt);
        }
        // The listing's reading: the versions counted first, then read when asked for.
        EntryListing listed;
        ASSERT_NO_THROW(listed = readEntryListing(text));
        EXPECT_EQ(listed.fields, expected->fields);
        EXPECT_EQ(listed.familyID, expected->familyID);
        EXPECT_EQ(listed.deletedAt, expected->deletedAt);
        // The size is taken before any version is indexed, so it comes from the count made while
        // listing; the loop then checks that what is actually read matches that count.
        ASSERT_EQ(listed.versions.size(), expected->versions.size());
        for (std::size_t i = 0; i < listed.versions.size(); ++i) {
            EXPECT_EQ(listed.versions[i].fields, expected->versions[i].fields);
            EXPECT_EQ(listed.versions[i].changedAt, expected->versions[i].changedAt);
        }
    }
}

// A listed entry's versions stay text until used; copies, moves, concurrent first uses and the
// wipe all see the same versions or none.
TEST(Entry, ListedVersionsAreReadOnFirstUse) {
    // Both old passwords contain "secret", the word searched for after the wipe.
    const std::string text =
        R"({"fields":{"subject":"Banque"},"versions":[{"fields":{"password":"ancien-secret-1"},"changedAt":1},)"
        R"({"fields":{"login":"jean","password":"ancien-secret-2"},"changedAt":2}]})";
    const std::vector<EntryVersion> expected{
        EntryVersion({{EntryField::password, "ancien-secret-1"}}, Date(1)),
        EntryVersion({{EntryField::login, "jean"}, {EntryField::password, "ancien-secret-2"}}, Date(2))};

    EntryListing listed = readEntryListing(text);
    EXPECT_FALSE(listed.versions.isRead());
    // Asking for the size must not trigger the reading; the entry built from this listing is still
    // unread below.
    EXPECT_EQ(listed.versions.size(), 2u);
    // Only the versions are moved out. The fields and the family are copied, and the fields are
    // used again further down.
    const Entry entry(idA, listed.fields, listed.familyID, std::move(listed.versions), listed.deletedAt,
                      Date(1), Date(2), Date(3), false);
    EXPECT_FALSE(entry.versions.isRead());

    Entry copy = entry;  // a copy keeps the text unread
    EXPECT_FALSE(copy.versions.isRead());
    std::vector<std::thread> readers;
    // Sized beforehand, so each thread writes its own slot and the vector never reallocates under
    // them.
    std::vector<const EntryVersion*> seen(8);
    for (std::size_t t = 0; t < seen.size(); ++t)
        readers.emplace_back([&, t] { seen[t] = &entry.versions[1]; });
    // Joining every thread first makes their writes visible to the loop that follows.
    for (std::thread& reader : readers) reader.join();
    // Equal addresses show that the eight racing first uses ended with one shared set of versions,
    // and that a later use returns that same set.
    for (const EntryVersion* version : seen) EXPECT_EQ(version, &entry.versions[1]);
    EXPECT_TRUE(entry.versions.isRead());
    EXPECT_TRUE(entry.versions == expected);
    // An entry whose versions were read late must write the same payload as one built from
    // versions directly.
    EXPECT_EQ(entry.payload(), (Entry(idA, listed.fields, std::nullopt, expected, std::nullopt, Date(1),
                                      Date(2), Date(3), false)
                                    .payload()));

    // Reading through the original left the earlier copy alone: each object keeps its own state.
    EXPECT_FALSE(copy.versions.isRead());
    // The move carries the unread text along, and the comparison below is its first use.
    Entry moved = std::move(copy);
    EXPECT_TRUE(moved.versions == expected);

    // This copy is taken after the reading, so the wipe has to deal with versions already in
    // memory. The check passes whether their texts are blanked or removed.
    Entry wiped = entry;
    wipeTexts(wiped);
    for (const EntryVersion& version : wiped.versions)
        for (const auto& [field, value] : version.fields) EXPECT_EQ(value.find("secret"), std::string::npos);
    Entry unreadWiped(idA, {}, std::nullopt, readEntryListing(text).versions, std::nullopt, Date(1), Date(2),
                      Date(3), false);
    // Wiping before the first use must also discard the pending text, otherwise a later access
    // would bring the old passwords back.
    wipeTexts(unreadWiped);
    EXPECT_TRUE(unreadWiped.versions.empty());
}

TEST(Entry, ConvertsBetweenFieldKeysAndStoredKeys) {
    // Unknown names, here "titre", "note" and the capitalised "Password", are dropped on the way
    // to EntryField keys, at the top level and inside versions alike.
    auto payload = EntryPayload::fromJson(json::parse(
        R"({"fields":{"titre":"x","subject":"Banque","Password":"y"},"versions":[{"fields":{"login":"a","note":"b"},"changedAt":5}]})"));
    EXPECT_EQ(fromStoredFields(payload.fields), (EntryFields{{EntryField::subject, "Banque"}}));
    EntryVersion version(payload.versions[0]);
    EXPECT_EQ(version.fields, (EntryFields{{EntryField::login, "a"}}));
    EXPECT_EQ(version.changedAt, Date(5));

    // The way back: the keys become their raw values, and the second version, which has no fields,
    // still keeps its place and its date.
    Entry entry(idA, {{EntryField::subject, "s"}, {EntryField::password, "p"}}, family,
                {EntryVersion({{EntryField::comment, "c"}}, Date(1)), EntryVersion({}, Date(2))}, Date(9),
                Date(1), Date(2), Date(3), false);
    EntryPayload out = entry.payload();
    EXPECT_EQ(out.fields, (StoredFields{{"password", "p"}, {"subject", "s"}}));
    EXPECT_EQ(out.familyID, family);
    EXPECT_EQ(out.deletedAt, Date(9));
    ASSERT_EQ(out.versions.size(), 2u);
    EXPECT_EQ(out.versions[0].fields, (StoredFields{{"comment", "c"}}));
    EXPECT_EQ(out.versions[1].changedAt, Date(2));
}

TEST(Entry, DescriptionsNeverShowAValue) {
    Entry entry(idA, {{EntryField::subject, "Banque"}, {EntryField::password, "hunter2"}}, std::nullopt,
                {EntryVersion({{EntryField::password, "old-secret"}}, Date(0))}, std::nullopt, Date(0),
                Date(0), Date(0), false);
    // Fields appear as a count and a missing family as the dash, so the text can identify an entry
    // without quoting it.
    EXPECT_EQ(described(entry),
              "Entry(id: 0A1B2C3D-4E5F-6789-ABCD-EF0123456789, champs: 2, famille: " + emDash + ")");
    entry.familyID = family;
    EXPECT_EQ(described(entry),
              "Entry(id: 0A1B2C3D-4E5F-6789-ABCD-EF0123456789, champs: 2, famille: "
              "11111111-2222-4333-8444-555555555555)");
    // Date(0) is the reference date, the start of 2001 in UTC.
    EXPECT_EQ(described(entry.versions[0]), "EntryVersion(changedAt: 2001-01-01 00:00:00 +0000, champs: 1)");
    EntryPayload payload = entry.payload();
    EXPECT_EQ(described(payload), "EntryPayload(champs: 2, versions: 1)");
    EXPECT_EQ(described(payload.versions[0]),
              "StoredEntryVersion(changedAt: 2001-01-01 00:00:00 +0000, champs: 1)");

    // "Banque" is not a secret, yet it must stay out of these texts as well: they name the fields
    // and never quote them.
    for (const std::string& text :
         {printed(entry), printed(entry.versions[0]), printed(payload), printed(payload.versions[0])}) {
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        EXPECT_EQ(text.find("old-secret"), std::string::npos) << text;
        EXPECT_EQ(text.find("Banque"), std::string::npos) << text;
    }
    EXPECT_NE(printed(entry).find("motDePasse: \"" + mask + "\""), std::string::npos);
    // The names come with password before subject, the reverse of the order in which the fields
    // themselves are printed below.
    EXPECT_NE(printed(entry).find("champs: [\"password\", \"subject\"]"), std::string::npos);
    EXPECT_NE(printed(makeEntry({})).find(mask), std::string::npos);  // also without a password
    // Printed on their own, the fields do show the subject's text; only the password is replaced
    // by the mask.
    EXPECT_EQ(::testing::PrintToString(entry.fields), "{subject: \"Banque\", password: \"" + mask + "\"}");
}

}  // namespace
}  // namespace tirelo
