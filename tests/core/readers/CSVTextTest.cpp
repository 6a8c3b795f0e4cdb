/*
 * Checks how the bytes of a delimited text become a sheet: the encoding is settled, the separator
 * chosen, quotes and line breaks interpreted, then cells trimmed and blank rows and columns
 * dropped. Most tests are tables of cases passed to one checker, which runs the reader and
 * compares either the grid or the error code. The later tests measure the limits on bytes, rows,
 * fields and padding with large inputs built from the reader's own constants. The last ones read
 * sample files from the test data directory and compare them with known cells.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "TireloCore/readers/CSVText.h"

namespace tirelo {
namespace {

using Grid = SpreadsheetSheet::Grid;
using Code = SpreadsheetError::Code;

// Views the characters as bytes without copying them; the length comes from the view, so zero
// bytes inside the text are kept.
SpreadsheetSheet read(std::string_view bytes, std::string name = "Feuille") {
    return CSVText::sheet({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                          std::move(name));
}

// The grid read, or the error thrown.
std::variant<Grid, Code> outcome(std::string_view bytes) {
    // Only the reader's own error becomes a result. Any other exception passes through and fails
    // the test.
    try {
        return read(bytes).rows();
    } catch (const SpreadsheetError& error) {
        return error.code();
    }
}

// Splits each 16-bit unit into two bytes and adds no mark, which the cases put in front themselves
// when they want one. 'a' is 0x0061 and gives 61 00 in little-endian order, 00 61 otherwise. A
// character beyond the BMP is already two units in the literal.
std::string utf16(std::u16string_view text, bool littleEndian) {
    std::string out;
    for (char16_t unit : text) {
        char low = static_cast<char>(unit & 0xFF);
        char high = static_cast<char>(unit >> 8);
        out += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

struct Case {
    const char* what;
    std::string bytes;
    std::variant<Grid, Code> expected;
};

// The fatal assertions leave only this function, so a failing case does not stop the rest of its
// table; it must return void for them to compile. They also guard std::get, which throws when the
// variant holds the other alternative.
void check(const Case& c) {
    auto got = outcome(c.bytes);
    if (std::holds_alternative<Code>(c.expected)) {
        ASSERT_TRUE(std::holds_alternative<Code>(got)) << c.what << ": read a grid";
        // Cast to int so that a failure prints a readable number.
        EXPECT_EQ(static_cast<int>(std::get<Code>(got)), static_cast<int>(std::get<Code>(c.expected)))
            << c.what;
    } else {
        ASSERT_TRUE(std::holds_alternative<Grid>(got))
            << c.what << ": threw " << static_cast<int>(std::get<Code>(got));
        EXPECT_EQ(std::get<Grid>(got), std::get<Grid>(c.expected)) << c.what;
    }
}

const Grid accents = {{"été", "très", "à"}};

// A mark commits the reader to its encoding: invalid bytes after it are refused, not tried as
// something else. Without a mark, valid UTF-8 is taken as such, the position of zero bytes can
// reveal UTF-16, and what remains is read as Windows-1252 or Mac OS Roman, whichever gives more
// French letters, with ties going to Windows-1252.
TEST(CSVText, DecodesEachEncodingOrRefusesIt) {
    // UTF-16 is recognised only when zeros exceed a quarter of the bytes: 2 of 8 is refused, 3 of
    // 8 is read, and the final "AB" then becomes the single character U+4241. The zeros must also
    // lean clearly to one side: with one at an even offset, eight at odd offsets are too few and
    // nine are enough. The bytes ED A0 80 would encode a surrogate, which UTF-8 forbids, so they
    // fall back to three Windows-1252 characters.
    const Case cases[] = {
        {"UTF-8", "\xC3\xA9t\xC3\xA9;tr\xC3\xA8s;\xC3\xA0", accents},
        {"UTF-8 with its mark", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9;tr\xC3\xA8s;\xC3\xA0", accents},
        {"mark then invalid UTF-8", "\xEF\xBB\xBF\xE9t\xE9;tr\xE8s", Code::unreadable},
        {"surrogate in UTF-8 is not UTF-8", "\xED\xA0\x80;a", Grid{{"\xC3\xAD\xC2\xA0\xE2\x82\xAC", "a"}}},
        {"UTF-16 LE with its mark", "\xFF\xFE" + utf16(u"été;très;à", true), accents},
        {"UTF-16 BE with its mark", "\xFE\xFF" + utf16(u"été;très;à", false), accents},
        {"UTF-16 LE sniffed", utf16(u"site;login\nbanque;alice", true),
         Grid{{"site", "login"}, {"banque", "alice"}}},
        {"UTF-16 BE sniffed", utf16(u"site;login\nbanque;alice", false),
         Grid{{"site", "login"}, {"banque", "alice"}}},
        {"UTF-16 outside the BMP", "\xFF\xFE" + utf16(u"a;\U0001F511", true),
         Grid{{"a", "\xF0\x9F\x94\x91"}}},
        {"UTF-16 of odd length", "\xFF\xFE" + utf16(u"a;b", true) + "x", Code::unreadable},
        {"UTF-16 lone high surrogate",
         "\xFF\xFE" + utf16(u"a;", true) + std::string("\x00\xD8", 2) + utf16(u"b", true), Code::unreadable},
        {"UTF-16 lone low surrogate", "\xFE\xFF" + utf16(u"a;", false) + std::string("\xDC\x00", 2),
         Code::unreadable},
        {"binary with scattered zeros", std::string("PK\x03\x04\x00\x01\x02\x03\xFF\xFEzz\x00\x41", 14),
         Code::unreadable},
        {"zeros on a quarter of the bytes only", std::string("a\0b\0cdef", 8), Code::unreadable},
        {"zeros at odd offsets, just over a quarter", std::string("a\0b\0c\0AB", 8),
         Grid{{"abc\xE4\x89\x81"}}},
        {"one even zero for eight odd ones", std::string("\0\0", 2) + utf16(u"bbbbbbb", true),
         Code::unreadable},
        {"one even zero for nine odd ones", std::string("\0\0", 2) + utf16(u"bbbbbbbb", true),
         Grid{{std::string("\0bbbbbbbb", 9)}}},
        {"Windows-1252", "\xE9t\xE9;tr\xE8s;\xE0", accents},
        {"Mac OS Roman has more French letters", "\x8Et\x8E;tr\x8Fs;\x88", accents},
        {"equal counts keep Windows-1252", "\xE9\x8E;x", Grid{{"\xC3\xA9\xC5\xBD", "x"}}},
        {"no French letter keeps Windows-1252", "\x80;x", Grid{{"\xE2\x82\xAC", "x"}}},
        {"a hole of Windows-1252 reads as Latin-1", "\x81\xE9;x", Grid{{"\xC2\x81\xC3\xA9", "x"}}},
    };
    for (const auto& c : cases) check(c);
}

// A first line made of "sep=", one character and a line break names the separator and is not data.
// Failing that, the candidates are compared by how well they divide the rows.
TEST(CSVText, FindsTheSeparator) {
    // In "sep=;;" the sixth character is not a line break, so the line is kept as data and splits
    // into three cells. The separator § (C2 A7) shares its first byte with ©, so matching that
    // byte alone would cut © in two. Among the comments, the comma divides all five rows and the
    // semicolon only two. With a tab and two commas in every row, three columns beat two; with one
    // of each, the tab is kept.
    const Case cases[] = {
        {"directive with a bar and CR LF", "sep=|\r\na|b;c\r\nd|e;f", Grid{{"a", "b;c"}, {"d", "e;f"}}},
        {"directive in capitals", "SEP=|\na|b\n", Grid{{"a", "b"}}},
        {"directive with a colon and a lone CR", "sep=:\ra:b,c", Grid{{"a", "b,c"}}},
        {"directive with a character of several bytes",
         "sep=\xC2\xA7\na\xC2\xA7"
         "b\xC2\xA9",
         Grid{{"a", "b\xC2\xA9"}}},
        {"sixth character no line break: no directive", "sep=;;\na;b;c",
         Grid{{"sep=", "", ""}, {"a", "b", "c"}}},
        {"only a directive", "sep=,", Code::empty},
        {"only a directive line", "sep=,\r\n", Code::empty},
        {"a few semicolons in comments choose the comma",
         "nom,commentaire\nalice,bonjour; merci\nbob,rien\ncarole,ok; ok\ndavid,fin",
         Grid{{"nom", "commentaire"},
              {"alice", "bonjour; merci"},
              {"bob", "rien"},
              {"carole", "ok; ok"},
              {"david", "fin"}}},
        {"one column uses the semicolon", "alpha beta\ngamma\n\"d, e\"",
         Grid{{"alpha beta"}, {"gamma"}, {"d, e"}}},
        {"tab against comma, equal scores, more columns wins", "a\tb,c,d\ne\tf,g,h",
         Grid{{"a\tb", "c", "d"}, {"e\tf", "g", "h"}}},
        {"full tie keeps the tab", "a\tb,c\nd\te,f", Grid{{"a", "b,c"}, {"d", "e,f"}}},
        {"bar", "a|b|c\nd|e|f", Grid{{"a", "b", "c"}, {"d", "e", "f"}}},
        {"rows of spaces and tabs do not count", "a,b\n \t \n\xC2\xA0\xE3\x80\x80\nc,d\n\t\n",
         Grid{{"a", "b"}, {"c", "d"}}},
    };
    for (const auto& c : cases) check(c);

    // The semicolon rules the first 50 rows; later rows with commas do not change the choice.
    std::string text;
    for (int i = 0; i < 50; ++i) text += "a;b\n";
    // These rows are twice as many and would give three columns, but they come after the part that
    // is examined.
    for (int i = 0; i < 100; ++i) text += "x,y,z\n";
    auto rows = read(text).rows();
    ASSERT_EQ(rows.size(), 150u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"a", "b"}));
    // The commas stay in the cell, and the row is padded to the two columns of the sheet.
    EXPECT_EQ(rows[50], (std::vector<std::string>{"x,y,z", ""}));
}

// A quote has its special meaning only at the start of a field, after optional spaces or an equals
// sign; elsewhere it is an ordinary character. If a quote is still open at the end, the whole text
// is read again with quotes taken literally, so the rows after it are not swallowed.
TEST(CSVText, ParsesQuotesAndLineBreaks) {
    // Some grids are smaller than the text suggests, because a column blank in every row is
    // dropped: "a;;" above "b;c;" keeps two columns of three. A cell that is empty in one row only
    // stays, as an empty string. A text left with nothing after this is reported as empty, even if
    // it had separators or quoted empties.
    const Case cases[] = {
        {"separator inside quotes", "\"a;b\";c\nd;e", Grid{{"a;b", "c"}, {"d", "e"}}},
        {"doubled quote", "\"say \"\"hi\"\"\";x\ny;z", Grid{{"say \"hi\"", "x"}, {"y", "z"}}},
        {"CR LF inside quotes becomes LF", "\"l1\r\nl2\";x\ny;z", Grid{{"l1\nl2", "x"}, {"y", "z"}}},
        {"lone CR inside quotes becomes LF", "\"l1\rl2\";x\ny;z", Grid{{"l1\nl2", "x"}, {"y", "z"}}},
        {"formula text keeps the leading zero", "=\"0123\";x\ny;z", Grid{{"0123", "x"}, {"y", "z"}}},
        {"spaces before a quote are dropped", "  \"x\";y\nz;w", Grid{{"x", "y"}, {"z", "w"}}},
        {"a tab before a quote keeps it literal", "a;\t\"x\"\nb;c", Grid{{"a", "\"x\""}, {"b", "c"}}},
        {"quote in the middle of a field", "ab\"c;d\ne;f", Grid{{"ab\"c", "d"}, {"e", "f"}}},
        {"text after the closing quote is kept", "\"abc\" def;x\ny;z", Grid{{"abc def", "x"}, {"y", "z"}}},
        {"trailing empty fields", "a;;\nb;c;\n", Grid{{"a", ""}, {"b", "c"}}},
        {"final line break makes no row", "a;b\r\nc;d\r\n", Grid{{"a", "b"}, {"c", "d"}}},
        {"blank line in the middle is dropped", "a;b\n\nc;d", Grid{{"a", "b"}, {"c", "d"}}},
        {"CR line ends", "a;b\rc;d\r", Grid{{"a", "b"}, {"c", "d"}}},
        {"unbalanced quote: read again literally", "a;\"b\nc;d\ne;f\n",
         Grid{{"a", "\"b"}, {"c", "d"}, {"e", "f"}}},
        {"cells trimmed, blank columns dropped",
         " a ;;\xC2\xA0"
         "b\n c;;d ",
         Grid{{"a", "b"}, {"c", "d"}}},
        {"empty text", "", Code::empty},
        {"separators and spaces only", " ; ;\n;;\n", Code::empty},
        {"quoted empties only", "\"\";\"\"\n", Code::empty},
    };
    for (const auto& c : cases) check(c);
}

TEST(CSVText, KeepsTheNameGivenAndFindsNothingInNoBytes) {
    EXPECT_EQ(read("a;b", "comptes").name(), "comptes");
    try {
        CSVText::sheet({}, "vide");  // no bytes at all, not even a buffer
        // Reached only if no exception was thrown; without it, accepting the input would pass
        // unnoticed.
        ADD_FAILURE() << "read an empty input";
    } catch (const SpreadsheetError& error) {
        EXPECT_EQ(error, SpreadsheetError::empty);
    }
}

TEST(CSVText, Limits) {
    // Exactly the maximum is still accepted, as a single cell.
    const std::string exact(CSVText::maxInputBytes, 'a');
    EXPECT_EQ(read(exact).rows(), (Grid{{exact}}));
    // Over the size: refused before decoding (these bytes would not decode).
    std::string over(CSVText::maxInputBytes + 1, '\0');
    check({"one byte too many", over, Code::tooLarge});

    // "x" and its line break make the first row and the remaining breaks one blank row each, which
    // gives the maximum exactly. Blank rows count towards the limit although the sheet drops them.
    std::string rows = "x\n" + std::string(CSVText::maxRows - 1, '\n');
    check({"50,000 rows, blank ones included", rows, Grid{{"x"}}});
    check({"50,001 rows", rows + "\n", Code::tooLarge});
    // A last row counts even when no line break ends it.
    check({"50,001 rows without a final break", rows + "y", Code::tooLarge});

    // One separator fewer than the limit makes exactly the maximum number of fields, since n
    // separators delimit n + 1 fields. The empty ones count here although their columns are
    // dropped from the grid.
    check({"256 fields", "a" + std::string(CSVText::maxFieldsPerRow - 1, ';'), Grid{{"a"}}});
    check(
        {"257 fields, most of them empty", "a" + std::string(CSVText::maxFieldsPerRow, ';'), Code::tooLarge});
}

TEST(CSVText, HostileFilesAreRefusedWithoutBuildingThem) {
    const std::size_t size = CSVText::maxInputBytes;
    check({"line breaks only", std::string(size, '\n'), Code::tooLarge});
    check({"CR LF only",
           [&] {
               // Doubling from two bytes gives powers of two, so the loop stops exactly at the
               // size limit only while that limit is one. Past it, the size check would refuse the
               // text and the row limit would no longer be what is tested.
               std::string s = "\r\n";
               while (s.size() < size) s += s;
               return s;
           }(),
           Code::tooLarge});
    check({"separators only", std::string(size, ';'), Code::tooLarge});
    // 255 separators and a line break make 256 bytes a row, so 50,000 rows take 12.8 million
    // bytes. That respects every limit, hence the answer is "empty" and not "too large".
    std::string separatorRow = std::string(CSVText::maxFieldsPerRow - 1, ';') + "\n";
    std::string separatorRows;
    for (std::size_t i = 0; i < CSVText::maxRows; ++i) separatorRows += separatorRow;
    check({"50,000 rows of 256 empty fields", separatorRows, Code::empty});
    // The quote never closes, so the text is read again literally, and then its line breaks make
    // far too many rows.
    check(
        {"a quote opened at the start over many lines", "\"" + std::string(size - 1, '\n'), Code::tooLarge});

    // Quotes joining lines make a row of 401 fields, but the quote left open at the end sends
    // the text to the literal reading, whose rows are all within the limit.
    std::string sep(200, ';');
    // Read literally, the first two rows have 201 fields each and the last has one. Only the first
    // and the last of the 201 columns hold anything, so the grid keeps two.
    std::string joined = sep + "\"a\nb\"" + sep + "\n\"z";
    check({"joined row over the limit, literal rows within", joined,
           Grid{{"", "\"a"}, {"b\"", ""}, {"\"z", ""}}});
}

// The padding the sheet gives short rows is charged to the workbook reader's budget: a small
// file that pads out to a sheet past it is refused as the workbook would be, while the wide
// and long files a user exports are read.
TEST(CSVText, RefusesATablePaddedPastTheWorkbookBudget) {
    // The first row fills `width` columns, every other one only the first.
    const auto padded = [](std::size_t width) {
        // The directive fixes the comma, so the result does not depend on how detection would
        // score a text where all rows but one have a single field. With 84 columns the text is
        // about 100 KB, yet it pads out to 4.2 million cells.
        std::string text = "sep=,\na";
        for (std::size_t c = 1; c < width; ++c) text += ",a";
        for (std::size_t r = 1; r < CSVText::maxRows; ++r) text += "\na";
        return text;
    };
    std::string stairs;
    // Row r holds its only field in column r for the first 256 rows, then column 0 serves for the
    // rest. The size asserted next is two bytes for each of the 50,000 rows plus 0 + 1 + ... + 255
    // = 32,640 commas.
    for (std::size_t r = 0; r < CSVText::maxRows; ++r) stairs += std::string(r < 256 ? r : 0, ',') + "a\n";
    ASSERT_EQ(stairs.size(), 132'640u);
    std::string diagonal;
    for (std::size_t r = 0; r < CSVText::maxRows; ++r) diagonal += std::string(r % 256, ',') + "a\n";
    // 50,000 rows of 20 fields, nearly all too long to sit inside their strings, in 16 MiB.
    std::string export20;
    for (std::size_t r = 0; r < CSVText::maxRows; ++r) {
        for (std::size_t c = 0; c < 20; ++c) {
            std::string field = std::to_string(r * 20 + c);
            // The resize lengthens and never cuts: the largest number is 999,999, six digits. A
            // row takes 8 + 19 × 16 characters, 19 separators and a line break, or 332 bytes, so
            // the whole comes to 16.6 million.
            field.resize(c == 0 ? 8 : 16, 'x');
            export20 += (c ? ";" : "") + field;
        }
        export20 += "\n";
    }
    ASSERT_LE(export20.size(), CSVText::maxInputBytes);

    struct Shape {
        const char* what;
        std::string text;
        std::size_t rows, columns;  // 0 rows: refused as too large
    };
    // Widths of 83 and 84 mark the edge for one full row above 49,999 short ones. The last shape
    // has no padding at all, which shows that a table dense with long fields is not charged like a
    // sparse one.
    const std::vector<Shape> shapes = {
        {"one field a row in the next column, then one column", stairs, 0, 0},
        {"one field a row moving across 256 columns", diagonal, 0, 0},
        {"one full row of 84 columns over 50,000", padded(84), 0, 0},
        {"one full row of 83 columns over 50,000", padded(83), CSVText::maxRows, 83},
        {"50,000 rows of 20 long fields", export20, CSVText::maxRows, 20},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        if (shape.rows == 0) {
            check({shape.what, shape.text, Code::tooLarge});
            continue;
        }
        const SpreadsheetSheet sheet = read(shape.text);
        EXPECT_EQ(sheet.rows().size(), shape.rows);
        EXPECT_EQ(sheet.columnCount(), shape.columns);
    }
}

// Rows whose fields come after empty ones, or between them, are stored without the empty ones:
// the sheet, and each cell as read, are those of the whole grid normalised.
TEST(CSVText, FieldsAmongEmptyOnesGiveTheSheetOfTheWholeGrid) {
    // The tables put fields after, between and before empty ones, mix in cells made of spaces, and
    // include a row wider than those before it. They contain no quotes, so the plain splitting
    // below is enough, and each must end with a line break, because the loop ignores anything
    // after the last one.
    const std::vector<std::string> tables = {
        "a;;;b\n;;c;\n",
        ";;;;x\n;;;;y\n",
        "a;; ;b\n;; c ;\n ;;;\n",
        ";;;a;;;;;b;;\n;c\n\n;;;;;;;;;;;d\n",
        std::string(255, ';') + "z\n" + std::string(100, ';') + " y\n",
        "a;b;c\n;;;;;;d\na;b\n",
    };
    for (const std::string& table : tables) {
        SCOPED_TRACE(table);
        Grid whole;
        std::size_t from = 0;
        for (std::size_t end; (end = table.find('\n', from)) != std::string::npos; from = end + 1) {
            whole.emplace_back();
            const std::string line = table.substr(from, end - from);
            for (std::size_t at = 0;;) {
                const std::size_t next = line.find(';', at);
                // At the last field next is npos, and the huge length that results is cut by
                // substr to the end of the line.
                whole.back().push_back(line.substr(at, next - at));
                if (next == std::string::npos) break;
                at = next + 1;
            }
        }
        // The sheet's own constructor normalises the full grid, so both sides go through the same
        // trimming and dropping; only the way the rows were stored differs.
        const SpreadsheetSheet expected("Feuille", whole);
        const SpreadsheetSheet sheet = read("sep=;\n" + table);
        // Fatal, because the loops below use this sheet's dimensions to index the other one as
        // well.
        ASSERT_EQ(sheet.rows(), expected.rows());
        for (std::size_t r = 0; r < sheet.rows().size(); ++r)
            for (std::size_t c = 0; c < sheet.columnCount(); ++c)
                EXPECT_EQ(sheet.cellAsRead(r, c), expected.cellAsRead(r, c)) << r << ", " << c;
    }
    // 50,000 rows of 255 empty fields before one: a sheet of one column.
    std::string row = std::string(CSVText::maxFieldsPerRow - 1, ',') + "a\n", rows;
    // The rows reach the limits on both rows and fields without passing them, and the 255 blank
    // columns then disappear from the sheet.
    for (std::size_t i = 0; i < CSVText::maxRows; ++i) rows += row;
    check({"50,000 rows of one field after 255 empty ones", rows, Grid(CSVText::maxRows, {"a"})});
}

std::string dataFile(const std::string& name) {
    // Binary mode keeps line breaks and UTF-16 bytes as they are on disk, on every platform.
    std::ifstream in(std::string(TIRELO_TEST_DATA_DIR) + "/csv/" + name, std::ios::binary);
    // Not fatal: a missing file is reported by name, and the test goes on with no bytes.
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CSVText, ReadsAKeePassXCExport) {
    auto sheet = read(dataFile("keepassxc-export.csv"), "keepassxc-export");
    const auto& rows = sheet.rows();
    ASSERT_EQ(rows.size(), 4u);
    // The header comes back as an ordinary row, so data starts at index 1. In the checks below,
    // column 1 is the title, 3 the password and 5 the notes.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Group", "Title", "Username", "Password", "URL", "Notes",
                                                 "TOTP", "Icon", "Last Modified", "Created"}));
    EXPECT_EQ(rows[1][1], "Impôts");
    // A comma within a value must not split it, or every later column of the row would shift.
    EXPECT_EQ(rows[1][3], "été,très=à");
    EXPECT_EQ(rows[2][3], "espaces");
    EXPECT_EQ(rows[3][0], "Passwords/Banque");
    EXPECT_EQ(rows[3][1], "Crédit Mutuel");
    EXPECT_EQ(rows[3][3], "Mot \"de\" passe;1");
    // The line break belongs to the cell; taken as the end of a row, it would also upset the count
    // of four above.
    EXPECT_EQ(rows[3][5], "Code client : 0042\nAgence de Lyon, 2e étage");
}

TEST(CSVText, ReadsASqliteTabListing) {
    // One password contains a semicolon, a comma and a bar, the other candidate separators, and
    // another has a quote in mid-field. The empty note stays, since its column is filled in other
    // rows.
    EXPECT_EQ(read(dataFile("sqlite3-tabs.tsv")).rows(),
              (Grid{{"site", "identifiant", "mot de passe", "note"},
                    {"Fnac", "lucie@exemple.fr", "x;y,z|w", "carte fidélité"},
                    {"SNCF Connect", "lucie.b", "ab\"cd", ""},
                    {"Mutuelle", "0123456", "pâquerette", "n° adhérent"}}));
}

// Shared by the two tests below, so the same table must come out of both encodings. It includes €
// and œ, which Windows-1252 has and Latin-1 lacks, along with a separator, a quote and a line
// break inside cells.
const Grid frenchRows = {{"Libellé", "Identifiant", "Mot de passe", "Montant", "Remarque"},
                         {"Électricité", "jean.dupont", "Fenêtre;42", "12,50 €", "œuvre « été »"},
                         {"Théâtre", "jdupont", "a\"b", "0,99", "très bien\nà revoir"},
                         {"Boîte mail", "jean@exemple.fr", "déjà vu", "", "Ça marche"}};

TEST(CSVText, ReadsASemicolonWindows1252Export) {
    EXPECT_EQ(read(dataFile("python-semicolon-cp1252.csv")).rows(), frenchRows);
}

TEST(CSVText, ReadsUtf16WithItsMark) {
    // Copied because the shared table is constant. The row added here holds U+1F511, which
    // Windows-1252 cannot represent and which takes two units in UTF-16.
    Grid expected = frenchRows;
    expected.push_back({"Emoji \xF0\x9F\x94\x91", "x", "y", "", "z"});
    EXPECT_EQ(read(dataFile("python-utf16-bom.txt")).rows(), expected);
}

}  // namespace
}  // namespace tirelo
