/*
 * Builds small zip files in memory with ZipWriter, distorts chosen header fields or payloads, and
 * checks how ZipArchive answers. Problems surface at two stages: the constructor rejects a bad end
 * record or directory, while faults in a single member show up only when that member is read. Two
 * helpers turn a thrown Failure into an optional code, so tables of cases can compare success
 * (nullopt) and each kind of refusal in the same way. The remaining tests cover name lookup,
 * reading in pieces, and the static inflate and crc32 functions.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>

#include "TireloCore/readers/ZipArchive.h"
#include "tests/support/ZipWriter.h"

namespace tirelo {
namespace {

using test::ZipMember;
using test::ZipWriter;
using Code = ZipArchive::Failure::Code;

// Only ZipArchive::Failure is caught, so an exception of another type escapes and fails the
// calling test instead of passing for a refusal.
std::optional<Code> openingFailure(const Bytes& data) {
    try {
        ZipArchive archive(data);
        return std::nullopt;
    } catch (const ZipArchive::Failure& failure) {
        return failure.code();
    }
}

// An absent name yields an empty optional rather than a Failure, which would look like success
// here. The expectation inside the try block reports that case, so nullopt from this helper stands
// for a member that was really read.
std::optional<Code> readingFailure(const ZipArchive& archive, std::string_view name) {
    try {
        EXPECT_TRUE(archive.contents(name).has_value());
        return std::nullopt;
    } catch (const ZipArchive::Failure& failure) {
        return failure.code();
    }
}

// Bytes that deflate cannot shrink.
Bytes noise(std::size_t size) {
    // The fixed seed gives the same bytes on every run, so a failure can be reproduced. Each
    // engine value is cut down to its low 8 bits.
    std::mt19937 engine(25);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(engine());
    return bytes;
}

Bytes emptyEndRecord() { return ZipWriter().build(); }

TEST(ZipArchive, ReadsStoredAndDeflatedMembersByExactName) {
    ZipWriter zip;
    zip.add("xl/workbook.xml", "<workbook/>", 8);
    zip.add("plain.txt", "stored as is", 0);
    // An empty member must come back as an empty Bytes, distinct from the nullopt that means there
    // is no such name.
    zip.add("empty", "", 8);
    const ZipArchive archive(zip.build());
    EXPECT_EQ(archive.contents("xl/workbook.xml"), bytesOf("<workbook/>"));
    EXPECT_EQ(archive.contents("plain.txt"), bytesOf("stored as is"));
    EXPECT_EQ(archive.contents("empty"), Bytes());
    EXPECT_EQ(archive.contents("XL/workbook.xml"), std::nullopt);
    EXPECT_EQ(archive.contents("xl/workbook"), std::nullopt);
}

TEST(ZipArchive, OpeningRefusesWhatIsNotAWellFormedArchive) {
    // An expected value of nullopt means the archive must open. The data is a function, so each
    // archive is built only when its case runs, and what labels the failure message.
    struct Case {
        const char* what;
        std::function<Bytes()> data;
        std::optional<Code> expected;
    };
    const Case cases[] = {
        {"21 bytes", [] { return Bytes(21, 0x50); }, Code::notAnArchive},
        {"22 bytes of an empty end record", emptyEndRecord, std::nullopt},
        {"no end record", [] { return Bytes(500, 0); }, Code::notAnArchive},
        {"longest comment",
         [] {
             // 65,535 is the largest value of the 16-bit comment length, so the 22-byte end record
             // starts 65,557 bytes before the end, the farthest place it may be.
             ZipWriter zip;
             zip.add("a", "x");
             zip.comment = Bytes(65'535, 'c');
             return zip.build();
         },
         std::nullopt},
        {"end record one byte too far from the end",
         [] {
             // The extra byte after the longest comment moves the end record to 65,558 bytes
             // before the end, just outside the range that has to be searched.
             ZipWriter zip;
             zip.comment = Bytes(65'535, 'c');
             zip.trailing = {'!'};
             return zip.build();
         },
         Code::notAnArchive},
        {"4,096 entries",
         [] {
             // The entry limit is inclusive: 4,096 opens, and the next case declares one more.
             ZipWriter zip;
             for (int i = 0; i < 4096; ++i) zip.add("m" + std::to_string(i), "", 0);
             return zip.build();
         },
         std::nullopt},
        {"4,097 entries declared",
         [] {
             // No header is written, yet the answer is tooLarge and not corrupted, so the declared
             // count must be judged before the directory is walked.
             ZipWriter zip;
             zip.entryCount = 4097;
             return zip.build();
         },
         Code::tooLarge},
        {"65,535 entries: the 64-bit marker",
         [] {
             // 65,535 is also above the 4,096 limit. Expecting unsupported fixes the order: the
             // marker is tested before the limit.
             ZipWriter zip;
             zip.entryCount = 0xFFFF;
             return zip.build();
         },
         Code::unsupported},
        {"directory offset marker",
         [] {
             // As a plain offset this would lie past the end and count as corrupted, so the marker
             // has to be recognised before the bounds check.
             ZipWriter zip;
             zip.directoryOffset = 0xFFFFFFFF;
             return zip.build();
         },
         Code::unsupported},
        {"member size marker",
         [] {
             // The marker is refused on opening, whereas an ordinary oversized value such as
             // 1,000,000 is refused only when the member is read.
             ZipWriter zip;
             zip.add("a", "x").compressedSize = 0xFFFFFFFF;
             return zip.build();
         },
         Code::unsupported},
        {"directory offset past the end",
         [] {
             ZipWriter zip;
             zip.add("a", "x");
             zip.directoryOffset = 1'000'000;
             return zip.build();
         },
         Code::corrupted},
        {"directory offset at member data",
         [] {
             ZipWriter zip;
             zip.add("a", "x");
             zip.directoryOffset = 0;  // a local header, not a directory header
             return zip.build();
         },
         Code::corrupted},
        {"wrong directory signature",
         [] {
             ZipWriter zip;
             zip.add("a", "x").directorySignature = 0x02014B51;
             return zip.build();
         },
         Code::corrupted},
        {"more entries declared than written",
         [] {
             ZipWriter zip;
             zip.add("a", "x");
             zip.entryCount = 2;  // the second header would be the end record
             return zip.build();
         },
         Code::corrupted},
        {"name past the end",
         [] {
             ZipWriter zip;
             zip.add("a", "x").directoryNameLength = 0xFFFF;
             return zip.build();
         },
         Code::corrupted},
        {"two names for one local header",
         [] {
             // The second entry points at the local header of member 0, so two directory entries
             // claim the same data. That is refused on opening, before any name is read.
             ZipWriter zip;
             zip.add("xl/worksheets/sheet1.xml", "<w/>");
             zip.add("xl/worksheets/sheet2.xml", "<w/>").localHeaderOf = 0;
             return zip.build();
         },
         Code::corrupted},
        {"one name twice for one local header",
         [] {
             // A repeated name alone is allowed, as LaterEntryOfTheSameNameWins shows; the shared
             // local header is what makes this one corrupted.
             ZipWriter zip;
             zip.add("a", "x");
             zip.add("a", "x").localHeaderOf = 0;
             return zip.build();
         },
         Code::corrupted},
    };
    for (const auto& c : cases) EXPECT_EQ(openingFailure(c.data()), c.expected) << c.what;
}

TEST(ZipArchive, EmptyEndRecordHasNoMembers) {
    const Bytes data = emptyEndRecord();
    ASSERT_EQ(data.size(), 22u);
    const ZipArchive archive(data);
    EXPECT_EQ(archive.contents(""), std::nullopt);
    EXPECT_EQ(archive.contents("xl/workbook.xml"), std::nullopt);
}

TEST(ZipArchive, TakesTheEndRecordNearestTheEnd) {
    ZipWriter zip;
    zip.add("a", "x");
    // The search runs from the end backwards, so it meets the inner record first. That record
    // declares no entries, and the archive opens empty although "a" was written.
    zip.comment = ZipWriter().build();  // an empty end record inside the comment
    const ZipArchive archive(zip.build());
    EXPECT_EQ(archive.contents("a"), std::nullopt);
}

TEST(ZipArchive, LaterEntryOfTheSameNameWins) {
    ZipWriter zip;
    zip.add("a", "first");
    zip.add("a", "second");
    EXPECT_EQ(ZipArchive(zip.build()).contents("a"), bytesOf("second"));
}

TEST(ZipArchive, NamesAreUtf8WithInvalidSequencesReplaced) {
    ZipWriter zip;
    zip.add("caf\xC3\xA9", "1");
    // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
    // one. Byte 0xFF never occurs in UTF-8, so the name is looked up below with EF BF BD, the
    // encoding of U+FFFD, in its place.
    zip.add(
        "a\xFF"
        "b",
        "2");
    const ZipArchive archive(zip.build());
    EXPECT_EQ(archive.contents("caf\xC3\xA9"), bytesOf("1"));
    EXPECT_EQ(archive.contents("a\xEF\xBF\xBD"
                               "b"),
              bytesOf("2"));
}

TEST(ZipArchive, ReadingRefusesAMemberThatCannotBeDelivered) {
    // The text is 67 bytes long, so the cases that declare one byte less or more give 66 and 68.
    const Bytes text = bytesOf("une feuille de calcul, une feuille de calcul, une feuille de calcul");
    // Each change edits the member before the archive is built. An expected nullopt means the
    // member must still be readable.
    struct Case {
        const char* what;
        std::function<void(ZipMember&)> change;
        std::optional<Code> expected;
    };
    // The default size limit is inclusive: 67,108,864 passes it and then fails because only 67
    // bytes come out, while one more is refused as tooLarge. Offset 0xFFFFFFFE is not the 64-bit
    // marker, but adding a 30-byte header to it in 32 bits would wrap to 28, inside the file, so
    // the bounds check must not overflow.
    const Case cases[] = {
        {"data descriptor flag", [](ZipMember& m) { m.flags = 8; }, std::nullopt},
        {"encrypted, deflated", [](ZipMember& m) { m.flags = 1; }, Code::unsupported},
        {"encrypted, stored",
         [](ZipMember& m) {
             m.method = 0;
             m.flags = 1;
         },
         Code::unsupported},
        {"method 12", [](ZipMember& m) { m.method = 12; }, Code::unsupported},
        {"method 14", [](ZipMember& m) { m.method = 14; }, Code::unsupported},
        {"declared 67,108,865 bytes", [](ZipMember& m) { m.uncompressedSize = 67'108'865; }, Code::tooLarge},
        {"declared 67,108,864 bytes: read, and found short",
         [](ZipMember& m) { m.uncompressedSize = 67'108'864; }, Code::corrupted},
        {"stored with two sizes",
         [&](ZipMember& m) {
             // A stored member has no compression, so its two sizes must agree; here they are 67
             // and 68.
             m.method = 0;
             m.uncompressedSize = static_cast<std::uint32_t>(text.size() + 1);
         },
         Code::corrupted},
        {"inflates one byte longer than declared",
         [&](ZipMember& m) { m.uncompressedSize = static_cast<std::uint32_t>(text.size() - 1); },
         Code::corrupted},
        {"inflates one byte shorter than declared",
         [&](ZipMember& m) { m.uncompressedSize = static_cast<std::uint32_t>(text.size() + 1); },
         Code::corrupted},
        {"wrong CRC", [](ZipMember& m) { m.crc = 0x12345678; }, Code::corrupted},
        {"one flipped bit",
         [&](ZipMember& m) {
             // Flipping this bit turns the "e" at index 10 (0x65) into "a" (0x61). Stored data
             // keeps its length, so the CRC alone can reveal the change.
             m.method = 0;
             m.payload = text;
             (*m.payload)[10] ^= 0x04;
         },
         Code::corrupted},
        {"not deflate data", [](ZipMember& m) { m.payload = Bytes(40, 0xFF); }, Code::corrupted},
        {"empty deflate data", [](ZipMember& m) { m.payload = Bytes(); }, Code::corrupted},
        {"wrong local signature", [](ZipMember& m) { m.localSignature = 0x04034B51; }, Code::corrupted},
        {"local header past the end", [](ZipMember& m) { m.localHeaderOffset = 1'000'000; }, Code::corrupted},
        {"local header straddling the end", [](ZipMember& m) { m.localHeaderOffset = 0xFFFFFFFE; },
         Code::corrupted},
        {"data past the end", [](ZipMember& m) { m.compressedSize = 1'000'000; }, Code::corrupted},
        {"long local extra field", [](ZipMember& m) { m.localExtra = Bytes(300, 0); }, std::nullopt},
        {"local header naming another member", [](ZipMember& m) { m.localName = "other.xml"; },
         Code::corrupted},
        {"local name one byte longer", [](ZipMember& m) { m.localName = "sheet.xml2"; }, Code::corrupted},
        {"local name of another case", [](ZipMember& m) { m.localName = "Sheet.xml"; }, Code::corrupted},
    };
    for (const auto& c : cases) {
        ZipWriter zip;
        // The reference returned by add is used up before the next add call.
        c.change(zip.add("sheet.xml", text));
        zip.add("other.xml", "<other/>");
        // Constructed outside readingFailure, so every case also requires that opening succeeds
        // despite the damaged member.
        const ZipArchive archive(zip.build());
        EXPECT_EQ(readingFailure(archive, "sheet.xml"), c.expected) << c.what;
        // A member that fails leaves the archive usable for the others.
        EXPECT_EQ(archive.contents("other.xml"), bytesOf("<other/>")) << c.what;
    }
}

// A member read in pieces gives what contents() gives, is refused before any piece when it
// declares more than the limit, and is still checked whole once its pieces are out.
TEST(ZipArchive, ReadsInPiecesWithinALimit) {
    // Noise stays about as large when deflated, so both the input and the output of inflation are
    // long enough to need several pieces.
    const Bytes data = noise(300'000);
    ZipWriter zip;
    zip.add("stored", data, 0);
    zip.add("deflated", data, 8);
    zip.add("bad crc", data, 8).crc = 7;
    const ZipArchive archive(zip.build());
    // Returns the joined bytes along with the number of pieces delivered. A Failure passes
    // straight through, and what had been joined is lost.
    const auto pieces = [&](std::string_view name, std::int64_t limit) {
        Bytes joined;
        std::size_t count = 0;
        archive.read(
            name,
            [&](std::span<const std::uint8_t> piece) {
                joined.insert(joined.end(), piece.begin(), piece.end());
                ++count;
            },
            limit);
        return std::pair(joined, count);
    };
    for (const char* name : {"stored", "deflated"}) {
        EXPECT_EQ(pieces(name, 300'000).first, data) << name;
        EXPECT_EQ(archive.contents(name, 300'000), data) << name;
        try {
            // The limit is inclusive as well: 300,000 bytes pass with a limit of 300,000 and are
            // refused with 299,999.
            pieces(name, 299'999);
            ADD_FAILURE() << name;
        } catch (const ZipArchive::Failure& failure) {
            EXPECT_EQ(failure.code(), Code::tooLarge) << name;
        }
    }
    // Deflated members come out in bounded pieces, never whole.
    EXPECT_GT(pieces("deflated", 300'000).second, 1u);
    // Declared outside the call so that the bytes survive the throw. All 300,000 arrive before the
    // CRC mismatch is reported, so a receiver can't take its pieces as intact until read returns.
    Bytes given;
    EXPECT_THROW(archive.read("bad crc",
                              [&](std::span<const std::uint8_t> piece) {
                                  given.insert(given.end(), piece.begin(), piece.end());
                              }),
                 ZipArchive::Failure);
    EXPECT_EQ(given, data);
    // An absent name gives nullopt without calling the receiver.
    EXPECT_EQ(archive.read("absent", [](auto) { ADD_FAILURE(); }), std::nullopt);
}

TEST(ZipArchive, EmptyDeflatedMemberNeedsACrcOfZero) {
    ZipWriter zip;
    // Zero bytes are not a valid deflate stream, yet with a declared size of 0 the member is
    // accepted, since the CRC of no data is 0. The second member has the same size but claims a
    // CRC of 1, so the check still applies to empty members.
    zip.add("empty", "", 8).payload = Bytes();
    zip.add("claims", "", 8).crc = 1;
    const ZipArchive archive(zip.build());
    EXPECT_EQ(archive.contents("empty"), Bytes());
    EXPECT_EQ(readingFailure(archive, "claims"), Code::corrupted);
}

TEST(ZipArchive, InflateDecodesToExactlyTheDeclaredSize) {
    const Bytes data = noise(10'000);
    const Bytes packed = ZipWriter::deflate(data);
    EXPECT_EQ(ZipArchive::inflate(packed, 10'000), data);
    EXPECT_EQ(ZipArchive::inflate(Bytes(), 0), Bytes());  // the input is not examined
    // A negative size is treated like 0: the result is empty and the invalid input raises nothing.
    EXPECT_EQ(ZipArchive::inflate(bytesOf("garbage"), -1), Bytes());
    EXPECT_THROW(ZipArchive::inflate(Bytes(), 1), ZipArchive::Failure);
    // The size must match exactly. One byte too few or too many throws, and so does a stream cut
    // off 5 bytes early.
    EXPECT_THROW(ZipArchive::inflate(packed, 9'999), ZipArchive::Failure);
    EXPECT_THROW(ZipArchive::inflate(packed, 10'001), ZipArchive::Failure);
    EXPECT_THROW(ZipArchive::inflate({packed.data(), packed.size() - 5}, 10'000), ZipArchive::Failure);
}

TEST(ZipArchive, Crc32AgreesWithZlib) {
    EXPECT_EQ(ZipArchive::crc32(Bytes()), 0u);
    // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits.
    EXPECT_EQ(ZipArchive::crc32(bytesOf("123456789")), 0xCBF43926u);
    // 4,099 is 8 × 512 + 3, so code that works through blocks of 4 or 8 bytes must also handle a
    // tail of three.
    const Bytes data = noise(4'099);
    EXPECT_EQ(ZipArchive::crc32(data), ::crc32(0, data.data(), static_cast<uInt>(data.size())));
}

}  // namespace
}  // namespace tirelo
