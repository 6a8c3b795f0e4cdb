/*
 * Drives XLSXWorkbook::sheets with small workbooks built in memory, and sometimes damaged on
 * purpose, and compares the grids or the error code that come back. XlsxBuilder writes the parts
 * of a package; for faults below the XML level, a test takes its ZipWriter and alters a member or
 * a header field before building. The helpers at the top give either the error or the grid, and
 * most tests then walk a table of cases. Grids are compared after normalisation, so blank rows and
 * columns are absent from the expected values. Several tests fix the budget that keeps a small
 * file from growing into a huge sheet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "TireloCore/readers/XlsxWorkbook.h"
#include "TireloCore/readers/ZipArchive.h"
#include "tests/support/XlsxBuilder.h"

namespace tirelo {
namespace {

using Grid = SpreadsheetSheet::Grid;
using test::XlsxBuilder;
using test::ZipWriter;
using Code = SpreadsheetError::Code;

// Gives the code of the SpreadsheetError thrown, or std::nullopt when the workbook reads. An
// exception of another type passes through and fails the test.
std::optional<Code> failure(const Bytes& data) {
    try {
        XLSXWorkbook::sheets(data);
        return std::nullopt;
    } catch (const SpreadsheetError& error) {
        return error.code();
    }
}

std::vector<SpreadsheetSheet> read(const XlsxBuilder& builder) {
    return XLSXWorkbook::sheets(builder.build());
}

// The only sheet's grid.
Grid grid(const XlsxBuilder& builder) {
    const auto sheets = read(builder);
    // A GoogleTest ASSERT needs a function returning void, so this is an EXPECT, and the next line
    // returns an empty grid because front() on an empty vector is undefined.
    EXPECT_EQ(sheets.size(), 1u);
    return sheets.empty() ? Grid{} : sheets.front().rows();
}

Grid gridOf(const std::string& sheetData) { return grid(XlsxBuilder().sheet("Feuil1", sheetData)); }

// Writes a byte order mark and then two bytes per character. "<" becomes 00 3C in big-endian order
// and 3C 00 in little-endian order. It holds for ASCII input, whose upper byte is zero.
Bytes utf16(std::string_view ascii, bool bigEndian) {
    Bytes out = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
    for (char c : ascii) {
        if (bigEndian) out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(c));
        if (!bigEndian) out.push_back(0);
    }
    return out;
}

TEST(XlsxWorkbook, ReadsSheetsInWorkbookOrderWithSharedStringsAndStyles) {
    XlsxBuilder builder;
    // The order of the formats gives the style indexes used in the cells: s="1" is the built-in
    // date format 14, which shows 45000 as 15/03/2023, and s="2" is the custom "00000", which
    // shows 42 as 00042.
    builder.sharedStrings({"Site", "Identifiant", "banque.fr"})
        .cellFormats({{0, std::nullopt}, {14, std::nullopt}, {164, "00000"}})
        .sheet("Comptes",
               "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
               "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" "
               "t=\"inlineStr\"><is><t>alice</t></is></c>"
               "<c r=\"C2\" s=\"1\"><v>45000</v></c><c r=\"D2\" s=\"2\"><v>42</v></c>"
               "<c r=\"E2\" t=\"b\"><v>1</v></c><c r=\"F2\"><f>1/8</f><v>0.125</v></c></row>")
        .sheet("Vide", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>  </t></is></c></row>")
        .sheet("Notes", XlsxBuilder::inlineRow(3, {"note"}));
    const auto sheets = read(builder);
    // Three sheets are written and two come back, because the one cell of "Vide" holds just
    // spaces.
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].name(), "Comptes");
    // The first row has two cells and the second has six, so the first is padded. The formula cell
    // shows its stored result, 0.125, and not the formula.
    EXPECT_EQ(sheets[0].rows(), (Grid{{"Site", "Identifiant", "", "", "", ""},
                                      {"banque.fr", "alice", "15/03/2023", "00042", "VRAI", "0,125"}}));
    EXPECT_EQ(sheets[1].name(), "Notes");
    EXPECT_EQ(sheets[1].rows(), (Grid{{"note"}}));
}

// Each bad package must give the code that fits its cause: another kind of file, a damaged or
// forbidden part, an unsupported archive feature, a size limit, or no data at all.
TEST(XlsxWorkbook, RefusesBadPackagesWithTheirError) {
    // Gives a workbook whose single worksheet part is the XML passed in, as written, so that a
    // case can break it or put a document type in it.
    const auto sheetWith = [](std::string xml) { return XlsxBuilder().rawSheet("Feuil1", std::move(xml)); };
    const std::string okRow = XlsxBuilder::inlineRow(1, {"a"});
    struct Case {
        const char* what;
        std::function<Bytes()> data;
        Code expected;
    };
    const Case cases[] = {
        {"compound document before a zip",
         [&] {
             // The first four bytes decide: a complete, readable zip follows them, yet the data is
             // still reported as a legacy or protected file.
             Bytes data{0xD0, 0xCF, 0x11, 0xE0};
             const Bytes zip = XlsxBuilder().sheet("a", okRow).build();
             data.insert(data.end(), zip.begin(), zip.end());
             return data;
         },
         Code::legacyOrProtected},
        {"text", [] { return bytesOf("Site;Identifiant\nbanque.fr;alice\n"); }, Code::unreadable},
        {"three bytes of a compound signature",
         [] {
             return Bytes{0xD0, 0xCF, 0x11};
         },
         Code::unreadable},
        {"zip without a workbook",
         [] {
             // A zip alone is not enough: this one has no xl/workbook.xml and is reported as
             // unreadable, not as empty.
             ZipWriter zip;
             zip.add("content.xml", "<office:document-content/>");
             zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", 0);
             return zip.build();
         },
         Code::unreadable},
        {"binary workbook",
         [] {
             ZipWriter zip;
             zip.add("xl/workbook.bin", "\x83\x01\x00");
             return zip.build();
         },
         Code::unreadable},
        {"no workbook relationships",
         [&] { return XlsxBuilder().sheet("a", okRow).without("xl/_rels/workbook.xml.rels").build(); },
         Code::empty},
        {"only blank cells",
         [] {
             // Cells with nothing but white space, and a cell with no content, leave no sheet to
             // return.
             return XlsxBuilder()
                 .sheet("a", XlsxBuilder::inlineRow(1, {" ", "\t"}))
                 .sheet("b", "<row r=\"1\"><c r=\"A1\"/></row>")
                 .build();
         },
         Code::empty},
        {"no sheets", [] { return XlsxBuilder().build(); }, Code::empty},
        {"workbook not well-formed",
         [&] {
             return XlsxBuilder().sheet("a", okRow).member("xl/workbook.xml", bytesOf("<workbook>")).build();
         },
         Code::unreadable},
        {"worksheet not well-formed", [&] { return sheetWith("<worksheet><sheetData>").build(); },
         Code::unreadable},
        {"empty worksheet part", [&] { return sheetWith("").build(); }, Code::unreadable},
        {"shared strings not well-formed",
         [&] { return XlsxBuilder().sheet("a", okRow).sharedStringsXml("<sst><si></sst>").build(); },
         Code::unreadable},
        {"empty internal document type",
         [&] {
             // The document type declares nothing, but its mere presence is refused. The same
             // worksheet without it would read, since okRow is valid.
             return sheetWith("<!DOCTYPE worksheet []><worksheet><sheetData>" + okRow +
                              "</sheetData></worksheet>")
                 .build();
         },
         Code::unreadable},
        {"entity declaration in the styles",
         [&] {
             // The rule covers the styles part as well as the worksheets, even though no entity is
             // used here.
             return XlsxBuilder()
                 .sheet("a", okRow)
                 .stylesXml("<!DOCTYPE s [<!ENTITY big \"x\">]><styleSheet/>")
                 .build();
         },
         Code::unreadable},
        {"document type in UTF-16 LE",
         [&] {
             // In UTF-16 a zero byte follows each of these characters, so a search for the plain
             // ASCII bytes of a declaration finds nothing. The part must be refused all the same.
             return XlsxBuilder()
                 .sheet("a", okRow)
                 .member(
                     "xl/worksheets/sheet1.xml",
                     utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE w [<!ENTITY e \"boom\">]>"
                           "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&e;</t></is></c></row>"
                           "</sheetData></worksheet>",
                           false))
                 .build();
         },
         Code::unreadable},
        {"document type in UTF-16 BE",
         [&] {
             // There is no XML declaration here, so the byte order mark is what tells the
             // encoding.
             return XlsxBuilder()
                 .sheet("a", okRow)
                 .member("xl/workbook.xml", utf16("<!DOCTYPE workbook><workbook/>", true))
                 .build();
         },
         Code::unreadable},
        {"external entity reference without a declaration",
         [&] {
             // No document type is present, so the entity is undefined, which XML treats as a
             // well-formedness error.
             return sheetWith(
                        "<worksheet><sheetData><row><c "
                        "t=\"inlineStr\"><is><t>&xxe;</t></is></c></row></sheetData></worksheet>")
                 .build();
         },
         Code::unreadable},
        {"encrypted worksheet",
         [&] {
             auto zip = XlsxBuilder().sheet("a", okRow).zip();
             // Bit 0 of a zip member's flags marks it as encrypted. This case and the ones on size
             // and checksum count on the builder writing the worksheet last, so a change in member
             // order would alter what they test.
             zip.members.back().flags = 1;
             return zip.build();
         },
         Code::unsupported},
        {"64-bit archive marker",
         [&] {
             auto zip = XlsxBuilder().sheet("a", okRow).zip();
             // 0xFFFF in the entry count means that the true count is in a Zip64 record, which the
             // reader does not support.
             zip.entryCount = 0xFFFF;
             return zip.build();
         },
         Code::unsupported},
        {"worksheet declared over 64 MiB",
         [&] {
             auto zip = XlsxBuilder().sheet("a", okRow).zip();
             // 64 MiB is 67,108,864 bytes, so this is one byte over. The real content is tiny: the
             // declared size alone is enough for the refusal.
             zip.members.back().uncompressedSize = 67'108'865;
             return zip.build();
         },
         Code::tooLarge},
        {"worksheet CRC mismatch",
         [&] {
             auto zip = XlsxBuilder().sheet("a", okRow).zip();
             // The content itself is intact and would read; only the recorded checksum disagrees
             // with it.
             zip.members.back().crc = 1;
             return zip.build();
         },
         Code::unreadable},
        {"a text in row 50,001",
         [] {
             // The limit is on the row number and not on how many rows hold text, as there are
             // just two of those here.
             return XlsxBuilder()
                 .sheet("a", XlsxBuilder::inlineRow(1, {"a"}) + XlsxBuilder::inlineRow(50'001, {"x"}))
                 .build();
         },
         Code::tooLarge},
        {"a text in column IW",
         [] {
             // Columns count from 0, so IV is 255 and IW is 256, the first one outside a width of
             // 256 columns.
             return XlsxBuilder()
                 .sheet("a",
                        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c>"
                        "<c r=\"IW1\" t=\"inlineStr\"><is><t>x</t></is></c></row>")
                 .build();
         },
         Code::tooLarge},
        {"a later sheet too large",
         [&] {
             // One oversized sheet refuses the whole workbook; the first sheet, which is fine, is
             // not returned alone.
             return XlsxBuilder().sheet("a", okRow).sheet("b", XlsxBuilder::inlineRow(60'000, {"x"})).build();
         },
         Code::tooLarge},
        {"a row number at the top of 64 bits, then a row after it",
         [] {
             // A row without a number takes the one after the previous row. Here the previous
             // number is the largest signed 64-bit value, so adding one to it would overflow. The
             // case expects a refusal for size.
             return XlsxBuilder()
                 .sheet("a",
                        "<row r=\"9223372036854775807\"/><row><c t=\"inlineStr\"><is><t>x</t></is></c></row>")
                 .build();
         },
         Code::tooLarge},
        {"deep nesting",
         [] {
             // The elements are balanced, so the XML is well-formed and the depth of 300 is what
             // gets it refused, as too large and not as unreadable.
             std::string deep;
             for (int i = 0; i < 300; ++i) deep += "<x>";
             for (int i = 0; i < 300; ++i) deep += "</x>";
             return XlsxBuilder().sheet("a", XlsxBuilder::inlineRow(1, {"a"}) + deep).build();
         },
         Code::tooLarge},
        {"one long shared string in many cells",
         [] {
             // The text is stored once but shown in 300 cells: 300 million characters from a part
             // of about one million. The charge must therefore follow the cells and not the size
             // of the file.
             std::string cells;
             for (int r = 1; r <= 300; ++r)
                 cells += "<row r=\"" + std::to_string(r) + "\"><c t=\"s\"><v>0</v></c></row>";
             return XlsxBuilder().sharedStrings({std::string(1'000'000, 'x')}).sheet("a", cells).build();
         },
         Code::tooLarge},
        {"one worksheet listed thousands of times",
         [] {
             // The worksheet carries a comment of 1 MiB and is listed 4,000 times, so reading it
             // anew for each listing would parse about 4 GB from a small file.
             XlsxBuilder builder;
             builder.sheet("a",
                           XlsxBuilder::inlineRow(1, {"a"}) + "<!--" + std::string(1 << 20, 'x') + "-->");
             std::string sheets;
             for (int i = 0; i < 4'000; ++i) sheets += "<sheet name=\"s\" r:id=\"rId1\"/>";
             builder.member("xl/workbook.xml",
                            bytesOf("<workbook xmlns:r=\"r\"><sheets>" + sheets + "</sheets></workbook>"));
             return builder.build();
         },
         Code::tooLarge},
    };
    // The data is built inside the loop, one case at a time, so the larger packages are not all
    // held in memory together.
    for (const auto& c : cases) EXPECT_EQ(failure(c.data()), c.expected) << c.what;
}

// Only a zip or compound-document signature sends a file to this reader; a text table whose
// first cell begins with "PK" goes to the CSV reader.
TEST(XlsxWorkbook, OnlyASignatureMakesAFileAWorkbook) {
    // A compound document needs all eight bytes of its signature here: seven of them, or the first
    // four followed by text, do not make a workbook. XLSXWorkbook::sheets is looser, as four bytes
    // are enough there for the legacyOrProtected error.
    const struct {
        std::string_view first;
        bool workbook;
    } cases[] = {
        {"PK\x03\x04", true},
        {"PK\x05\x06", true},
        {"PK\x07\x08", true},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", true},
        {"PKID;Identifiant;Mot de passe\n", false},
        {"PK", false},
        {"PK\x03", false},
        {"PK\x01\x02", false},
        {"PK\x03\x05", false},
        {"pk\x03\x04", false},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A", false},
        {"\xD0\xCF\x11\xE0 texte", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Each start is tried alone and with text after it, so a signature counts even when the
        // file ends right there, and a partial one must not pass because more bytes follow.
        for (const std::string& file : {std::string(c.first), std::string(c.first) + "suite"})
            EXPECT_EQ(XLSXWorkbook::readsAsWorkbook(bytesOf(file)), c.workbook)
                << testing::PrintToString(file);
    }
}

// Each listed sheet and each shared-string item is charged to the workbook's budget, and a
// worksheet part is read once at most: a small file cannot list its way into millions of sheets
// or of strings.
TEST(XlsxWorkbook, ListedSheetsAndSharedStringItemsAreCharged) {
    const std::string okRow = XlsxBuilder::inlineRow(1, {"a"});
    const auto listing = [](const std::string& sheets) {
        return bytesOf("<workbook xmlns:r=\"r\"><sheets>" + sheets + "</sheets></workbook>");
    };
    // The room is reserved first because some cases repeat an item as many times as the whole
    // budget allows.
    const auto repeat = [](std::string_view item, std::size_t count) {
        std::string out;
        out.reserve(item.size() * count);
        for (std::size_t i = 0; i < count; ++i) out += item;
        return out;
    };
    // Listings beyond what the budget pays for, none of them naming a worksheet.
    const std::size_t tooManyListings = XLSXWorkbook::maxDecodedBytes / XLSXWorkbook::listedSheetCost + 1;
    // The division rounds down, so one more item than the quotient costs more than the whole
    // budget. Using the reader's own constants keeps the case just past the limit if they change.
    const std::size_t tooManyItems = XLSXWorkbook::maxDecodedBytes / XLSXWorkbook::sharedStringItemCost + 1;
    struct Case {
        const char* what;
        std::function<Bytes()> data;
        std::optional<Code> expected;
        // Read only when no error is expected; the cases that expect one leave it at 0.
        std::size_t sheets = 0;
    };
    const Case cases[] = {
        {"one tiny worksheet listed twice",
         [&] {
             // The part is tiny, so it is the second reading that is refused and not the amount of
             // data.
             return XlsxBuilder()
                 .sheet("a", okRow)
                 .member("xl/workbook.xml",
                         listing("<sheet name=\"a\" r:id=\"rId1\"/><sheet name=\"b\" r:id=\"rId1\"/>"))
                 .build();
         },
         Code::tooLarge},
        {"one worksheet behind two relationships",
         [&] {
             // Both targets, one relative to xl/ and one absolute, lead to the same member. The
             // rule of one reading must therefore go by the resolved part and not by the
             // relationship id or the target text.
             auto builder = XlsxBuilder().sheet("a", okRow).sheet("b", okRow);
             builder.member("xl/_rels/workbook.xml.rels",
                            bytesOf("<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" "
                                    "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                                    "Type=\"x/worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>"
                                    "</Relationships>"));
             return builder.build();
         },
         Code::tooLarge},
        {"listings beyond the budget",
         [&] {
             // Listings with an unknown id give no sheet but still cost budget, or a long list of
             // them would be free.
             return XlsxBuilder()
                 .sheet("a", okRow)
                 .member("xl/workbook.xml", listing("<sheet name=\"a\" r:id=\"rId1\"/>" +
                                                    repeat("<sheet r:id=\"x\"/>", tooManyListings)))
                 .build();
         },
         Code::tooLarge},
        {"a thousand listings of unknown sheets beside one worksheet",
         [&] {
             // The charge has to stay small enough for this: a thousand useless listings come
             // first, and the one real sheet after them still reads.
             return XlsxBuilder()
                 .sheet("a", okRow)
                 .member("xl/workbook.xml",
                         listing(repeat("<sheet r:id=\"x\"/>", 1'000) + "<sheet name=\"a\" r:id=\"rId1\"/>"))
                 .build();
         },
         std::nullopt, 1},
        {"empty shared strings beyond the budget",
         [&] {
             return XlsxBuilder()
                 .sheet("a", okRow)
                 .sharedStringsXml("<sst>" + repeat("<si/>", tooManyItems) + "</sst>")
                 .build();
         },
         Code::tooLarge},
        {"a hundred thousand empty shared strings",
         [&] {
             // Empty items in this number are well within the budget, so a workbook with many
             // unused strings is not refused.
             return XlsxBuilder()
                 .sheet("a", okRow)
                 .sharedStringsXml("<sst>" + repeat("<si/>", 100'000) + "</sst>")
                 .build();
         },
         std::nullopt, 1},
    };
    for (const auto& c : cases) {
        // Built once and read twice, first for the error and then for the number of sheets, since
        // building the large cases is slow.
        const Bytes data = c.data();
        EXPECT_EQ(failure(data), c.expected) << c.what;
        if (!c.expected) {
            EXPECT_EQ(XLSXWorkbook::sheets(data).size(), c.sheets) << c.what;
        }
    }
}

// Turns an index from 0 into column letters: 25 gives Z, 26 gives AA and 255 gives IV (255 % 26 =
// 21 is V, 255 / 26 - 1 = 8 is I). It writes two letters at most, so it holds up to index 701, ZZ.
std::string columnLetters(int column) {
    std::string letters(1, static_cast<char>('A' + column % 26));
    if (column >= 26) letters.insert(letters.begin(), static_cast<char>('A' + column / 26 - 1));
    return letters;
}

// A sheet is charged what it will hold, not only its texts: every laid-out cell's string (an
// empty one too), the heap block of a long text, what trimming keeps aside.
TEST(XlsxWorkbook, CellsAreChargedWhatTheSheetHolds) {
    // 50,000 rows of one short text each, in `columns` columns: laid out over all of them.
    const auto diagonal = [](int columns) {
        std::string rows;
        for (int r = 1; r <= 50'000; ++r) {
            const std::string n = std::to_string(r);
            // Row r has its one text in column r % columns, so with enough rows no column stays
            // blank. Normalisation can then drop nothing, and the sheet has its full width.
            rows += "<row r=\"" + n + "\"><c r=\"" + columnLetters(r % columns) + n +
                    "\" t=\"s\"><v>0</v></c></row>";
        }
        return XlsxBuilder().sharedStrings({"x"}).sheet("a", rows).build();
    };
    struct Case {
        const char* what;
        std::function<Bytes()> data;
        std::optional<Code> expected;
    };
    // The two sparse cases hold the same 50,000 texts: over 256 columns they need 12.8 million
    // cell strings, over 8 columns 400,000. Only the width differs, so the charge must depend on
    // the laid-out grid.
    const Case cases[] = {
        // 12.8 million empty strings for 50,000 texts.
        {"a sparse sheet over 256 columns", [&] { return diagonal(256); }, Code::tooLarge},
        {"the same texts over 8 columns", [&] { return diagonal(8); }, std::nullopt},
        {"two worksheets sharing one local header",
         [] {
             auto zip = XlsxBuilder()
                            .sheet("a", XlsxBuilder::inlineRow(1, {"a"}))
                            .sheet("b", XlsxBuilder::inlineRow(1, {"b"}))
                            .zip();
             // Looks the member up by name, because localHeaderOf takes its position in the list.
             const auto first = std::find_if(zip.members.begin(), zip.members.end(), [](const auto& m) {
                 return m.name == "xl/worksheets/sheet1.xml";
             });
             // The directory still lists two worksheets, but the second now points at the local
             // header of the first. The package is refused as unreadable, so two entries cannot
             // share the same stored bytes.
             for (auto& m : zip.members)
                 if (m.name == "xl/worksheets/sheet2.xml")
                     m.localHeaderOf = static_cast<std::size_t>(first - zip.members.begin());
             return zip.build();
         },
         Code::unreadable},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.data()), c.expected) << c.what;
}

// One 16-character shared string in 2.5 million cells: 40 MB of text, but each cell holds a copy
// in its own heap block. A 15-character text fits inside its string and costs half.
TEST(XlsxWorkbook, SlowEachCopyOfASharedStringIsCharged) {
    std::string rows;
    // Neither the row nor its cells carry a reference, so they are placed by their order and the
    // same text can be repeated for each of the 50,000 rows: 50 cells each, 2.5 million in all.
    const std::string row = "<row>" + [] {
        std::string cells;
        for (int c = 0; c < 50; ++c) cells += "<c t=\"s\"><v>0</v></c>";
        return cells;
    }() + "</row>";
    rows.reserve(row.size() * 50'000);
    for (int r = 0; r < 50'000; ++r) rows += row;
    // At 16 characters the workbook is refused and at 15, just below, it reads. The pair fixes the
    // point where a copy starts to need a heap block of its own.
    EXPECT_EQ(failure(XlsxBuilder().sharedStrings({std::string(16, 'p')}).sheet("a", rows).build()),
              Code::tooLarge);
    const auto sheets =
        XLSXWorkbook::sheets(XlsxBuilder().sharedStrings({std::string(15, 'p')}).sheet("a", rows).build());
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].rows().size(), 50'000u);
    // Looking at the last cell shows that the grid was filled to its end and not cut short at the
    // budget.
    EXPECT_EQ(sheets[0].rows().back().back(), std::string(15, 'p'));
}

// Parts are read in pieces: a declaration split between two is still refused, and a token longer
// than many pieces reads whole.
TEST(XlsxWorkbook, PartsReadInPiecesReadAsWholes) {
    // Opens an XML comment and leaves it open. The declaration placed in it below is plain comment
    // text to an XML parser, so the refusal must come from a search of the raw characters.
    const std::string start =
        "<worksheet><sheetData>" + XlsxBuilder::inlineRow(1, {"a"}) + "</sheetData><!--";
    // "<!ENTITY" has eight characters. A shift of 0 puts it wholly in the second 64 KiB, 1 to 7
    // split it between the two, and 8 and 9 leave it wholly in the first, so both edges of the
    // split are tried.
    for (int shift = 0; shift <= 9; ++shift) {
        // "<!ENTITY" begins `shift` bytes before the end of the first 64 KiB.
        const std::string xml = start +
                                std::string(65'536 - start.size() - static_cast<std::size_t>(shift), 'x') +
                                "<!ENTITY-->" + "</worksheet>";
        EXPECT_EQ(failure(XlsxBuilder().rawSheet("a", xml).build()), Code::unreadable) << shift;
    }
    // Three million characters span more than 45 pieces of 64 KiB. The length is used twice, in a
    // comment that is skipped and in a cell text that must come back whole.
    const std::string longText(3'000'000, 't');
    EXPECT_EQ(grid(XlsxBuilder().sheet("a", "<!--" + std::string(3'000'000, 'c') + "-->" +
                                                XlsxBuilder::inlineRow(1, {longText, "b"}))),
              (Grid{{longText, "b"}}));
}

// The pass given in pieces of any size sees what it sees of the whole part.
TEST(XMLScan, PiecesGiveTheEventsOfTheWhole) {
    // The sample mixes what a cut could break: a declaration, an entity, a CDATA section, a
    // comment, a prefixed name, and long runs of spaces and of text.
    const std::string xml = "<?xml version=\"1.0\"?><a x=\"1\"><b>t&amp;u</b><![CDATA[no]]><!--c--><p:c/>" +
                            std::string(5'000, ' ') + "<d>" + std::string(20'000, 'v') + "</d></a>";
    // Runs one pass and logs its callbacks into a single string. Texts are joined without a mark
    // between them, so a text delivered in several portions logs the same as one delivered whole;
    // the tags around them must still come in the same order.
    const auto events = [](const std::function<void(XMLScan&)>& run) {
        std::string seen;
        XMLScan scan;
        scan.debut = [&](std::string_view name, const XmlAttributes&) {
            seen += "<" + std::string(name) + ">";
        };
        scan.fin = [&](std::string_view name) { seen += "</" + std::string(name) + ">"; };
        scan.texte = [&](std::string_view text) { seen += text; };
        run(scan);
        return seen;
    };
    const Bytes whole = bytesOf(xml);
    const std::string expected = events([&](XMLScan& scan) { scan.parse(whole); });
    // Makes sure the reference log has real content, since two empty logs would also be equal. It
    // also shows that &amp; arrives decoded.
    EXPECT_NE(expected.find("<b>t&u</b>"), std::string::npos);
    // Pieces of one byte cut every token at each possible place, while 7 and 4,096 fall at
    // shifting places within them.
    for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4'096}}) {
        EXPECT_EQ(events([&](XMLScan& scan) {
                      // The last piece may be shorter than the others, hence the minimum.
                      for (std::size_t at = 0; at < whole.size(); at += size)
                          scan.feed(std::span(whole).subspan(at, std::min(size, whole.size() - at)));
                      scan.finish();
                  }),
                  expected)
            << size;
    }
    // A part cut short fails only when it is finished.
    XMLScan cut;
    // The middle of the sample lies in the long run of "v", with <a> and <d> still open. Feeding
    // it raises nothing, as more data could follow, so a caller that forgets finish() would miss
    // the cut.
    cut.feed(std::span(whole).first(whole.size() / 2));
    EXPECT_THROW(cut.finish(), SpreadsheetError);
}

// The limits apply to cells that show a text. A bare cell, one with a space, an empty value and an
// error value all come out blank, so they may lie at row 50,001 or in column XFD without a
// refusal.
TEST(XlsxWorkbook, EmptyCellsBeyondTheLimitsAreHarmless) {
    EXPECT_EQ(
        gridOf(XlsxBuilder::inlineRow(1, {"a"}) +
               "<row r=\"50001\"><c r=\"A50001\"/><c r=\"B50001\" t=\"inlineStr\"><is><t> </t></is></c></row>"
               "<row r=\"2\"><c r=\"IW2\"><v></v></c><c r=\"XFD2\" t=\"e\"><v>#N/A</v></c></row>"),
        (Grid{{"a"}}));
    // The last row and column inside the limits.
    EXPECT_EQ(gridOf("<row r=\"50000\"><c r=\"IV50000\" t=\"inlineStr\"><is><t>bord</t></is></c></row>"),
              (Grid{{"bord"}}));
}

TEST(XlsxWorkbook, RowsAndColumnsFollowTheirNumbersOrTheirOrder) {
    struct Case {
        const char* what;
        std::string sheetData;
        Grid expected;
    };
    // An empty reference leaves the r attribute out altogether, which is how a case asks for
    // placing by order.
    const auto cell = [](const std::string& ref, const std::string& text) {
        return "<c" + (ref.empty() ? std::string() : " r=\"" + ref + "\"") + " t=\"inlineStr\"><is><t>" +
               text + "</t></is></c>";
    };
    // A missing or unreadable position means one after the previous. After "a", "b" and D1, the
    // next cell goes to E, and the blank column C drops out. "ABCD1" does not read as a reference,
    // so after C1 it goes to D. The row number 9223372036854775808 is one too large for 64 bits,
    // so after row 2 that row is 3, and row "x" is 4. A row number of 0 or less is readable but
    // lies before the sheet, so its cells are dropped and cause no error.
    const Case cases[] = {
        {"rows 1, 3 and 7 close up",
         XlsxBuilder::inlineRow(7, {"g"}) + XlsxBuilder::inlineRow(1, {"a"}) +
             XlsxBuilder::inlineRow(3, {"c"}),
         {{"a"}, {"c"}, {"g"}}},
        {"the row comes from the row element",
         "<row r=\"5\">" + cell("B2", "b") + "</row><row r=\"1\">" + cell("A9", "a") + "</row>",
         {{"a", ""}, {"", "b"}}},
        {"cells without references follow each other",
         "<row>" + cell("", "a") + cell("", "b") + cell("D1", "d") + cell("", "e") + "</row>",
         {{"a", "b", "d", "e"}}},
        {"a row without a number follows the previous one",
         "<row r=\"3\">" + cell("A3", "a") + "</row><row>" + cell("", "b") + "</row>" + "<row r=\"4\">" +
             cell("B4", "c") + "</row>",
         {{"a", ""}, {"b", "c"}}},
        {"a row listed twice is gathered; the later cell at one place wins",
         "<row r=\"1\">" + cell("A1", "old") + "</row><row r=\"2\">" + cell("A2", "x") +
             "</row><row r=\"1\">" + cell("A1", "new") + cell("B1", "b") + "</row>",
         {{"new", "b"}, {"x", ""}}},
        {"lower-case references",
         "<row r=\"1\">" + cell("aa1", "z") + cell("b1", "b") + "</row>",
         {{"b", "z"}}},
        {"four letters are no reference",
         "<row r=\"1\">" + cell("C1", "c") + cell("ABCD1", "d") + "</row>",
         {{"c", "d"}}},
        {"row numbers that do not read fall back to the order",
         "<row r=\"2\">" + cell("A2", "a") + "</row><row r=\"9223372036854775808\">" + cell("A1", "b") +
             "</row><row r=\"x\">" + cell("A1", "c") + "</row>",
         {{"a"}, {"b"}, {"c"}}},
        {"cells at negative places are dropped",
         "<row r=\"0\">" + cell("A1", "lost") + "</row><row r=\"-9223372036854775808\">" +
             cell("A1", "lost") + "</row><row r=\"1\">" + cell("A1", "kept") + "</row>",
         {{"kept"}}},
        {"only filled columns count, far apart",
         "<row r=\"1\">" + cell("A1", "a") + cell("IV1", "iv") + "</row>",
         {{"a", "iv"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(gridOf(c.sheetData), c.expected) << c.what;
}

TEST(XlsxWorkbook, ColumnsAndAttributesByName) {
    // The index starts at 0 and comes from the leading letters, in either case: AA is 26, and XFD
    // is 24 * 676 + 6 * 26 + 4 - 1 = 16,383. What follows the letters is not checked, so "B" and
    // "A-1" read. No letter, more than three letters or a letter outside ASCII gives nothing.
    const std::pair<const char*, std::optional<std::int64_t>> columns[] = {
        {"A1", 0},
        {"Z9", 25},
        {"AA3", 26},
        {"XFD1", 16'383},
        {"iv7", 255},
        {"B", 1},
        {"A-1", 0},
        {"1A", std::nullopt},
        {"", std::nullopt},
        {"ABCD1", std::nullopt},
        {"\xC3\x89"
         "1",
         std::nullopt},
    };
    for (const auto& [reference, expected] : columns)
        EXPECT_EQ(XLSXWorkbook::columnIndex(reference), expected) << reference;

    // Names and values alternate, and a null pointer ends the list, so the array must keep an even
    // number of texts before it.
    const char* const attributes[] = {"xid", "1", "a:b:id", "2", "name", "n", "r:name", "m", nullptr};
    const XmlAttributes list(attributes);
    EXPECT_EQ(XLSXWorkbook::attribute("id", list), "2");    // "xid" has no colon before the name
    EXPECT_EQ(XLSXWorkbook::attribute("name", list), "n");  // the exact name comes first
    // "d" is the end of "id" and of "a:b:id", but no colon stands right before it, so it does not
    // match.
    EXPECT_EQ(XLSXWorkbook::attribute("d", list), std::nullopt);
}

TEST(XlsxWorkbook, FindsWorksheetsThroughTheirRelationships) {
    const std::string row = XlsxBuilder::inlineRow(1, {"x"});
    // A target may be relative to the workbook part or absolute from the root of the package; both
    // forms must give the same sheets. The chart sheet between the two worksheets leaves no gap in
    // the result.
    for (bool absolute : {false, true}) {
        const auto sheets = read(
            XlsxBuilder().absoluteTargets(absolute).sheet("A", row).chartSheet("Graphique").sheet("B", row));
        ASSERT_EQ(sheets.size(), 2u) << absolute;
        EXPECT_EQ(sheets[0].name(), "A");
        EXPECT_EQ(sheets[1].name(), "B");
    }

    // Any prefix on the id; a sheet without an id, with an unknown id or whose member is missing is
    // skipped; a hidden one is read.
    XlsxBuilder builder;
    // Part numbers follow the order of these calls, so "deux" is rId2 and sheet2.xml whatever the
    // order in the workbook part that replaces the built one below.
    builder.sheet("un", row).sheet("deux", XlsxBuilder::inlineRow(1, {"y"})).sheet("trois", row);
    builder.member(
        "xl/workbook.xml",
        bytesOf("<workbook xmlns:rel=\"r\"><sheets><sheet name=\"sans id\"/>"
                "<sheet name=\"deux\" state=\"hidden\" rel:id=\"rId2\"/><sheet name=\"inconnu\" id=\"rId9\"/>"
                "<sheet name=\"un\" xyz:id=\"rId1\" xmlns:xyz=\"x\"/><sheet name=\"trois\" r:id=\"rId3\" "
                "xmlns:r=\"r\"/></sheets></workbook>"));
    builder.without("xl/worksheets/sheet3.xml");
    const auto sheets = read(builder);
    // Five sheets are listed and two remain. "deux" comes first because the order is that of the
    // workbook list and not that of the parts.
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].name(), "deux");
    EXPECT_EQ(sheets[0].rows(), (Grid{{"y"}}));
    EXPECT_EQ(sheets[1].name(), "un");
}

TEST(XlsxWorkbook, SharedStringsJoinTheirRunsWithoutPhoneticGuides) {
    XlsxBuilder builder;
    // Item 1 joins its two runs and leaves out the phonetic guide, and item 2 loses its CDATA
    // text. The last item is empty but still takes index 3, as skipping it would shift the items
    // after it.
    builder.sharedStringsXml(
        "<sst><si><t>simple</t></si>"
        "<si><r><rPr><b/></rPr><t>mot </t></r><r><t xml:space=\"preserve\">de passe</t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>ふりがな</t></rPh></si>"
        "<si><t><![CDATA[cache]]>visible</t></si><si/></sst>");
    // In the first row index 3 is the empty item, 4 is past the end and "x" is no number; all
    // three give blank cells, so columns D to F drop out. Inline strings in the second row follow
    // the same rules for runs, guides and CDATA, and a CDATA number gives a blank cell.
    builder.sheet("a",
                  "<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c>"
                  "<c t=\"s\"><v>3</v></c><c t=\"s\"><v>4</v></c><c t=\"s\"><v>x</v></c></row>"
                  "<row r=\"2\"><c t=\"inlineStr\"><is><r><t>en "
                  "</t></r><r><t>ligne</t></r><rPh><t>no</t></rPh></is></c>"
                  "<c><v><![CDATA[7]]></v></c><c t=\"inlineStr\"><is><t>a&amp;b&#233;<?pi x?><!-- note "
                  "--></t></is></c></row>");
    EXPECT_EQ(grid(builder), (Grid{{"simple", "mot de passe", "visible"}, {"en ligne", "", "a&bé"}}));

    // Without a shared-strings part, string cells are empty.
    EXPECT_EQ(gridOf("<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"inlineStr\"><is><t>b</t></is></c></row>"),
              (Grid{{"b"}}));
}

TEST(XlsxWorkbook, PrefixedElementNamesReadLikeUnprefixedOnes) {
    XlsxBuilder builder;
    // Element names count by the part after the prefix, whatever the prefix is: "x" here and "s"
    // in the shared strings. The phonetic guide must be recognised under its prefix too, or "no"
    // would be joined to "pré".
    builder.rawSheet(
        "a",
        "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
        "<x:row x:r=\"2\"><x:c r=\"B2\" t=\"s\"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>");
    builder.sharedStringsXml(
        "<s:sst xmlns:s=\"s\"><s:si><s:t>pré</s:t><s:rPh><s:t>no</s:t></s:rPh></s:si></s:sst>");
    // Cell attributes are looked up by their exact names: a prefixed r does not number the row.
    EXPECT_EQ(grid(builder), (Grid{{"pré"}}));
}

TEST(XlsxWorkbook, StyleIndexesCountOnlyCellFormats) {
    XlsxBuilder builder;
    // The s attribute of a cell counts the xf elements inside cellXfs alone. If the two in
    // cellStyleXfs counted as well, s="0" would mean format 14 and the first 45000 would show as a
    // date. The format with id "x" is skipped, and an xf without numFmtId gets no special format.
    builder.stylesXml(
        "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"000000\"/><numFmt numFmtId=\"x\" "
        "formatCode=\"yyyy\"/><numFmt numFmtId=\"167\" formatCode=\"[$-40C]0000\"/></numFmts>"
        "<cellStyleXfs><xf numFmtId=\"14\"/><xf numFmtId=\"165\"/></cellStyleXfs>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf/><xf "
        "numFmtId=\"22\"/><xf numFmtId=\"167\"/></cellXfs>"
        "<numFmts><numFmt numFmtId=\"166\" formatCode=\"0\"/></numFmts></styleSheet>");
    // Styles "9" and "x" point at no format, so their cells are shown as plain numbers: 45000
    // unchanged, and 1.5 as "1,5". Style 5 pads 907 to "0907" through its locale section.
    builder.sheet(
        "a",
        "<row r=\"1\"><c s=\"0\"><v>45000</v></c><c s=\"1\"><v>45000</v></c><c s=\"2\"><v>42</v></c>"
        "<c s=\"3\"><v>7</v></c><c s=\"4\"><v>45000.5</v></c><c s=\"9\"><v>45000</v></c>"
        "<c s=\"x\"><v>1.5</v></c><c s=\"5\"><v>907</v></c></row>");
    EXPECT_EQ(grid(builder),
              (Grid{{"45000", "15/03/2023", "000042", "7", "15/03/2023 12:00", "45000", "1,5", "0907"}}));
}

TEST(XlsxWorkbook, DateSystemFromTheWorkbook) {
    // Returns how serial 0 shows in a date style for a given workbookPr attribute, since serial 0
    // falls on a different day in each system. at() throws if the grid is empty, where operator[]
    // would be undefined.
    const auto workbookWith = [](const char* attribute) {
        XlsxBuilder builder;
        builder.cellFormats({{14, std::nullopt}}).sheet("a", "<row r=\"1\"><c s=\"0\"><v>0</v></c></row>");
        builder.member("xl/workbook.xml",
                       bytesOf(std::string("<workbook xmlns:r=\"r\"><workbookPr ") + attribute +
                               "/><sheets><sheet name=\"a\" r:id=\"rId1\"/></sheets></workbook>"));
        return grid(builder).at(0).at(0);
    };
    // The values "1" and "true" turn the 1904 system on and are compared exactly, so "TRUE" leaves
    // the 1900 system in place, as do "0" and no attribute.
    EXPECT_EQ(workbookWith("date1904=\"1\""), "01/01/1904");
    EXPECT_EQ(workbookWith("date1904=\"true\""), "01/01/1904");
    EXPECT_EQ(workbookWith("date1904=\"0\""), "31/12/1899");
    EXPECT_EQ(workbookWith("date1904=\"TRUE\""), "31/12/1899");
    EXPECT_EQ(workbookWith(""), "31/12/1899");
    // The same switch through the builder, with serial 1: day 0 is 01/01/1904, so 1 is the day
    // after.
    EXPECT_EQ(grid(XlsxBuilder()
                       .date1904()
                       .cellFormats({{14, std::nullopt}})
                       .sheet("a", "<row><c s=\"0\"><v>1</v></c></row>")),
              (Grid{{"02/01/1904"}}));
}

// 50,000 rows is the largest count allowed, so limits and budget must leave room for an ordinary
// sheet of that size. The last row is compared to show that none was lost or moved.
TEST(XlsxWorkbook, AFullSizeSheetReads) {
    std::string rows;
    for (int r = 1; r <= 50'000; ++r) rows += XlsxBuilder::inlineRow(r, {std::to_string(r), "x"});
    const Grid result = gridOf(rows);
    ASSERT_EQ(result.size(), 50'000u);
    EXPECT_EQ(result.back(), (std::vector<std::string>{"50000", "x"}));
}

}  // namespace
}  // namespace tirelo
