/*
 * Checks attachment headers in JSON and in print, the equality of attachments, and two text
 * helpers for sizes and file names. The header constant is shared by the JSON and printing tests,
 * which read it without changing it. Its accented file name must survive the round trip through
 * JSON yet stay out of the printed forms. The size and name helpers are tested through tables of
 * exact input and output pairs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>

#include "TireloCore/base/Json.h"
#include "TireloCore/model/Attachment.h"

namespace tirelo {
namespace {

// Parsing accepts lower case, while the JSON and printed forms below expect capitals.
const Uuid entryID = Uuid::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0").value();
const AttachmentHeader header{entryID, "relevé de compte.pdf", 12345, Date(720000000.25)};

TEST(AttachmentHeader, JsonHasTheFourMembersAndReadsBack) {
    json::Json value = header.toJson();
    // Comparing parsed values rather than text leaves the order of members out of the check.
    EXPECT_EQ(value,
              json::parse(R"({"entryID":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",)"
                          R"("filename":"relevé de compte.pdf","byteCount":12345,"addedAt":720000000.25})"));
    EXPECT_EQ(AttachmentHeader::fromJson(value), header);

    // Other members are ignored, member order is free and an integer-form date reads.
    EXPECT_EQ(AttachmentHeader::fromJson(
                  json::parse(R"({"addedAt":720000000,"extra":[1],"byteCount":0,"filename":"","entryID":)"
                              R"("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"})")),
              (AttachmentHeader{entryID, "", 0, Date(720000000)}));
}

TEST(AttachmentHeader, ReadingRefusesMissingMembersAndWrongTypes) {
    const std::string id = R"("entryID":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")";
    // Member names are case-sensitive, so Filename counts as a missing filename. A byteCount of
    // 1.5 has a fraction and 1e30 does not fit in 64 bits, and both are refused rather than
    // rounded or clipped.
    const char* cases[] = {
        R"({"filename":"a","byteCount":1,"addedAt":0})",
        R"({ID,"byteCount":1,"addedAt":0})",
        R"({ID,"filename":"a","addedAt":0})",
        R"({ID,"filename":"a","byteCount":1})",
        R"({ID,"Filename":"a","byteCount":1,"addedAt":0})",
        R"({"entryID":"0F1E2D3C","filename":"a","byteCount":1,"addedAt":0})",
        R"({"entryID":7,"filename":"a","byteCount":1,"addedAt":0})",
        R"({ID,"filename":3,"byteCount":1,"addedAt":0})",
        R"({ID,"filename":null,"byteCount":1,"addedAt":0})",
        R"({ID,"filename":"a","byteCount":1.5,"addedAt":0})",
        R"({ID,"filename":"a","byteCount":"1","addedAt":0})",
        R"({ID,"filename":"a","byteCount":1e30,"addedAt":0})",
        R"({ID,"filename":"a","byteCount":1,"addedAt":"0"})",
        R"([])",
    };
    for (std::string text : cases) {
        if (auto at = text.find("ID"); at != std::string::npos) text.replace(at, 2, id);
        EXPECT_THROW(AttachmentHeader::fromJson(json::parse(text)), json::DecodeError) << text;
    }
}

TEST(AttachmentHeader, PrintsWithoutTheFileName) {
    std::ostringstream text;
    text << header;
    EXPECT_EQ(text.str(), "AttachmentHeader(entryID: 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0, octets: 12345)");
    const std::string debug = ::testing::PrintToString(header);
    EXPECT_NE(debug.find("12345"), std::string::npos);
    // The searched text stops before the accent, so it would be found even if the printer escaped
    // the bytes after it.
    EXPECT_EQ(debug.find("relev"), std::string::npos);

    std::ostringstream attachmentText;
    attachmentText << Attachment{Uuid::random(), entryID, header.filename, 1, Date(0), false};
    EXPECT_EQ(attachmentText.str().find("relev"), std::string::npos);
}

TEST(Attachment, EqualityComparesEveryFieldAndNamesCanonically) {
    const Attachment a{Uuid::random(), entryID, "r\xC3\xA9sum\xC3\xA9.txt", 3, Date(1), false};
    // The name uses a letter plus a combining mark instead of one precomposed character. The bytes
    // differ, but the names must compare equal.
    Attachment decomposed = a;
    decomposed.filename = "re\xCC\x81sume\xCC\x81.txt";
    EXPECT_EQ(a, decomposed);
    EXPECT_EQ((AttachmentHeader{entryID, a.filename, 3, Date(1)}),
              (AttachmentHeader{entryID, decomposed.filename, 3, Date(1)}));

    Attachment other = a;
    other.isDamaged = true;
    EXPECT_NE(a, other);
    // Starting again from a leaves a single difference for each check.
    other = a;
    other.addedAt = Date(2);
    EXPECT_NE(a, other);
    other = a;
    other.filename = "resume.txt";
    EXPECT_NE(a, other);
}

TEST(Attachment, FormattedSizeInFrenchDecimalUnits) {
    const std::string nbsp = "\xC2\xA0";
    // Units grow by 1,000. Ko has no decimals, Mo at most one and Go at most two, with trailing
    // zeros dropped: 1,049,999 gives 1 Mo and 1,050,000 gives 1,1 Mo.
    struct Case {
        std::int64_t bytes;
        std::string text;
    } cases[] = {
        {0, "Zéro" + nbsp + "Ko"},
        {1, "1" + nbsp + "octet"},
        {2, "2" + nbsp + "octets"},
        {999, "999" + nbsp + "octets"},
        {1000, "1" + nbsp + "Ko"},
        {1499, "1" + nbsp + "Ko"},
        {1500, "2" + nbsp + "Ko"},
        {999499, "999" + nbsp + "Ko"},
        {999500, "1" + nbsp + "Mo"},
        {1500000, "1,5" + nbsp + "Mo"},
        {1049999, "1" + nbsp + "Mo"},
        {1050000, "1,1" + nbsp + "Mo"},
        {100000000, "100" + nbsp + "Mo"},
        {999950000, "1" + nbsp + "Go"},
        {1234567890, "1,23" + nbsp + "Go"},
        {1205000000, "1,21" + nbsp + "Go"},
        {2000000000, "2" + nbsp + "Go"},
        {1000000000000, "1" + nbsp + "To"},
        {std::numeric_limits<std::int64_t>::max(), "9,22" + nbsp + "Eo"},
        {-1500, "-2" + nbsp + "Ko"},
    };
    // Rounding may move a value into the next unit: 999,500 rounds to 1,000 Ko and so reads 1 Mo.
    // Halves round away from zero, so 1,500 gives 2 Ko and -1,500 gives -2 Ko. Zero has its own
    // wording, and only 1 takes the singular octet.
    for (const auto& c : cases) EXPECT_EQ(formatFileSize(c.bytes), c.text) << c.bytes;
    EXPECT_EQ((Attachment{Uuid::random(), entryID, "x", 100000000, Date(0), false}).formattedSize(),
              "100" + nbsp + "Mo");
}

TEST(Attachment, KeptFileNameIsTheLastPathComponent) {
    // Trailing slashes are dropped before the last component is taken, so a//b// gives b. A path
    // made only of slashes keeps one, and an empty name becomes fichier.
    struct Case {
        const char* given;
        const char* kept;
    } cases[] = {
        {"", "fichier"},
        {"rapport.pdf", "rapport.pdf"},
        {"dossier/rapport.pdf", "rapport.pdf"},
        {"/home/marie/Documents/impôts 2024.pdf", "impôts 2024.pdf"},
        {"dossier/", "dossier"},
        {"a//b//", "b"},
        {"/", "/"},
        {"///", "/"},
        {"  ", "  "},
        {" nom avec espaces ", " nom avec espaces "},
        {"a\\b.txt", "a\\b.txt"},
        {"./..", ".."},
        {".", "."},
    };
    // Nothing else is altered: blanks stay, a backslash is an ordinary character, and a last
    // component of one or two dots is returned as it is.
    for (const auto& c : cases) EXPECT_EQ(keptFileName(c.given), c.kept) << '"' << c.given << '"';
}

}  // namespace
}  // namespace tirelo
