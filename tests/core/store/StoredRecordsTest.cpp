#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "TireloCore/base/Json.h"
#include "TireloCore/store/StoredRecords.h"
#include "tests/support/Records.h"

namespace tirelo::test {
namespace {

const Uuid someId = *Uuid::parse("0A1B2C3D-4E5F-6789-ABCD-EF0123456789");

// Sorted keys, as the archive writes them, make the whole stored form comparable as text.
template <class Record>
void expectStoredForm(const Record& record, const std::string& text) {
    EXPECT_EQ(json::dump(record.toJson()), text);
    EXPECT_EQ(Record::fromJson(json::parse(text)), record) << text;
}

TEST(StoredRecords, WriteEveryFieldUnderItsOwnName) {
    expectStoredForm(
        StoredLine{someId, {}, bytesOf("f"), Date(0), Date(-1.5), Date(720000000.5)},
        R"({"createdAt":0.0,"id":"0A1B2C3D-4E5F-6789-ABCD-EF0123456789","orderedAt":720000000.5,)"
        R"("payloadCiphertext":"Zg==","updatedAt":-1.5,"witnessCiphertext":""})");
    expectStoredForm(StoredFamily{someId, Bytes{0xFB, 0xFF}},
                     R"({"id":"0A1B2C3D-4E5F-6789-ABCD-EF0123456789","nameCiphertext":"+/8="})");
    expectStoredForm(StoredAttachment{someId, bytesOf("f"), {}, Date(-978307200)},
                     R"({"contentCiphertext":"","createdAt":-978307200.0,"headerCiphertext":"Zg==",)"
                     R"("id":"0A1B2C3D-4E5F-6789-ABCD-EF0123456789"})");
}

// Of the copies a damaged store gives of one record, the one written last stays, in the place of
// the first; on a tie, the first read.
TEST(StoredRecords, OneCopyPerIdentifierIsKeptTheNewestWhereTheFirstStood) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    const auto line = [](const Uuid& id, double updatedAt, std::uint8_t seed) {
        StoredLine made = someLine(id, seed, Date(0));
        made.updatedAt = Date(updatedAt);
        return made;
    };
    struct Case {
        const char* name;
        std::vector<StoredLine> given, kept;
    };
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"each once",
         {line(a, 1, 1), line(b, 1, 2), line(c, 1, 3)},
         {line(a, 1, 1), line(b, 1, 2), line(c, 1, 3)}},
        {"equal copies",
         {line(a, 1, 1), line(b, 1, 2), line(a, 1, 1), line(c, 1, 3)},
         {line(a, 1, 1), line(b, 1, 2), line(c, 1, 3)}},
        {"the newer read later",
         {line(a, 1, 1), line(b, 1, 2), line(a, 2, 4)},
         {line(a, 2, 4), line(b, 1, 2)}},
        {"the newer read first",
         {line(a, 2, 4), line(b, 1, 2), line(a, 1, 1)},
         {line(a, 2, 4), line(b, 1, 2)}},
        {"a tie", {line(b, 1, 2), line(a, 1, 1), line(a, 1, 5)}, {line(b, 1, 2), line(a, 1, 1)}},
        {"three copies",
         {line(c, 1, 3), line(a, 1, 1), line(a, 3, 6), line(b, 1, 2), line(a, 2, 4)},
         {line(c, 1, 3), line(a, 3, 6), line(b, 1, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StoredLine> lines = c.given;
        keepOnePerIdentifier(lines);
        EXPECT_EQ(lines, c.kept);
    }
}

// Families and attachments by the same rule: a family carries no date, so the first read stays;
// an attachment's copy created later takes the first one's place.
TEST(StoredRecords, OneFamilyAndOneAttachmentPerIdentifierAreKeptByTheSameRule) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    std::vector<StoredFamily> families{someFamily(a, 1), someFamily(b, 2), someFamily(a, 3),
                                       someFamily(b, 2)};
    keepOnePerIdentifier(families);
    EXPECT_EQ(families, (std::vector<StoredFamily>{someFamily(a, 1), someFamily(b, 2)}));

    const auto attachment = [](const Uuid& id, double createdAt, std::uint8_t seed) {
        return someAttachment(id, seed, Date(createdAt));
    };
    struct Case {
        const char* name;
        std::vector<StoredAttachment> given, kept;
    };
    const std::vector<Case> cases = {
        {"equal copies",
         {attachment(a, 1, 1), attachment(b, 1, 2), attachment(a, 1, 1)},
         {attachment(a, 1, 1), attachment(b, 1, 2)}},
        {"the later read later",
         {attachment(a, 1, 1), attachment(b, 1, 2), attachment(a, 2, 3)},
         {attachment(a, 2, 3), attachment(b, 1, 2)}},
        {"the later read first",
         {attachment(a, 2, 3), attachment(b, 1, 2), attachment(a, 1, 1)},
         {attachment(a, 2, 3), attachment(b, 1, 2)}},
        {"a tie",
         {attachment(b, 1, 2), attachment(a, 1, 1), attachment(a, 1, 4)},
         {attachment(b, 1, 2), attachment(a, 1, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StoredAttachment> attachments = c.given;
        keepOnePerIdentifier(attachments);
        EXPECT_EQ(attachments, c.kept);
    }
}

TEST(StoredRecords, ReadersAcceptLowercaseIdsIntegerDatesAndExtraMembers) {
    auto line = StoredLine::fromJson(json::parse(
        R"({"witnessCiphertext":"","updatedAt":2,"orderedAt":-3,"payloadCiphertext":"Zg==","extra":[1],)"
        R"("createdAt":720000000,"id":"0a1b2c3d-4e5f-6789-abcd-ef0123456789"})"));
    EXPECT_EQ(line, (StoredLine{someId, {}, bytesOf("f"), Date(720000000), Date(2), Date(-3)}));
    auto attachment = StoredAttachment::fromJson(json::parse(
        R"({"id":"0a1b2c3d-4e5f-6789-abcd-ef0123456789","headerCiphertext":"","contentCiphertext":"",)"
        R"("createdAt":1,"isDamaged":true})"));
    EXPECT_EQ(attachment, (StoredAttachment{someId, {}, {}, Date(1)}));
}

// Every member is required, with its own JSON type, under its exact name; identifiers and
// Base64 are checked.
template <class Record>
void expectEveryMemberRequired(const Record& record) {
    const json::Json valid = record.toJson();
    for (const auto& [name, value] : valid.items()) {
        json::Json missing = valid;
        missing.erase(name);
        EXPECT_THROW(Record::fromJson(missing), json::DecodeError) << "without " << name;

        json::Json wrongType = valid;
        wrongType[name] = value.is_number() ? json::Json("0") : json::Json(0);
        EXPECT_THROW(Record::fromJson(wrongType), json::DecodeError) << name << " of another type";

        json::Json renamed = valid;
        renamed.erase(name);
        std::string upper = name;
        upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
        renamed[upper] = value;
        EXPECT_THROW(Record::fromJson(renamed), json::DecodeError) << name << " as " << upper;

        if (value.is_string()) {
            json::Json malformed = valid;
            malformed[name] = name == "id" ? "0A1B2C3D-4E5F-6789-ABCD-EF012345678G" : "Zg=";
            EXPECT_THROW(Record::fromJson(malformed), json::DecodeError) << name << " malformed";
            if (name != "id") {
                malformed[name] = "AA\xC3\xA9";  // four bytes, two outside the alphabet
                EXPECT_THROW(Record::fromJson(malformed), json::DecodeError) << name << " not Base64";
            }
        }
    }
    EXPECT_THROW(Record::fromJson(json::Json::array()), json::DecodeError);
    EXPECT_THROW(Record::fromJson(json::Json("text")), json::DecodeError);
}

TEST(StoredRecords, ReadersRefuseMissingMistypedMisnamedOrMalformedMembers) {
    expectEveryMemberRequired(someLine());
    expectEveryMemberRequired(someFamily());
    expectEveryMemberRequired(someAttachment());
}

}  // namespace
}  // namespace tirelo::test
