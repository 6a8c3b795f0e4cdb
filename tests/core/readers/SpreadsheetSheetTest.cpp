/*
 * Checks the sheet type that spreadsheet readers fill, and the error type they throw. A raw grid
 * is normalised when a sheet is built: cells are trimmed, blank rows and columns go, and short
 * rows are padded to a rectangle. The sheet also keeps the untrimmed text of a cell at its new
 * place, compares by name and cells, and prints nothing but its counts.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "TireloCore/readers/SpreadsheetError.h"
#include "TireloCore/readers/SpreadsheetSheet.h"

namespace tirelo {
namespace {

using Grid = SpreadsheetSheet::Grid;

struct NormalisationCase {
    const char* what;
    Grid raw;
    Grid expected;
};

// Blankness is judged after trimming, and Unicode spaces such as U+00A0, U+2028 and U+3000 count
// as white space. In the last case column 0 stays because of "y" and column 1 goes; the second row
// has no cell in column 2, so it is padded with "".
TEST(SpreadsheetSheet, NormalisationTrimsAndDropsBlankRowsAndColumns) {
    const NormalisationCase cases[] = {
        {"no rows", {}, {}},
        {"rows without cells", {{}, {}}, {}},
        {"only white space", {{" ", "\t"}, {"\xC2\xA0", "\n\r"}, {"\xE2\x80\xA8", "\xC2\x85"}}, {}},
        {"blank middle column", {{"a", "", "b"}, {"", "", "c"}}, {{"a", "b"}, {"", "c"}}},
        {"ragged rows padded", {{"a"}, {"b", "c", "d"}}, {{"a", "", ""}, {"b", "c", "d"}}},
        {"trimming keeps inner space", {{" \xC2\xA0x y\n"}}, {{"x y"}}},
        {"white-space row among full rows",
         {{"a", "b"}, {" ", "\xE3\x80\x80"}, {"c", "d"}},
         {{"a", "b"}, {"c", "d"}}},
        {"column blank after trimming", {{"a", "  "}, {"b", "\t"}}, {{"a"}, {"b"}}},
        {"short row past the last kept column", {{"", "", "x"}, {"y"}}, {{"", "x"}, {"y", ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(SpreadsheetSheet::normalized(c.raw), c.expected) << c.what;
}

TEST(SpreadsheetSheet, IsBuiltOnlyFromTheNormalisedGrid) {
    SpreadsheetSheet sheet("Feuil1", {{" Site ", "", "Login"}, {}, {"banque.fr", "", "alice"}});
    EXPECT_EQ(sheet.name(), "Feuil1");
    EXPECT_EQ(sheet.rows(), (Grid{{"Site", "Login"}, {"banque.fr", "alice"}}));
    EXPECT_EQ(sheet.columnCount(), 2u);
    EXPECT_FALSE(sheet.isEmpty());

    // A sheet with no text is still a valid object, with zero columns.
    SpreadsheetSheet blank("", {{" "}, {}});
    EXPECT_TRUE(blank.isEmpty());
    EXPECT_EQ(blank.columnCount(), 0u);
}

TEST(SpreadsheetSheet, KeepsEachTrimmedCellAsReadAtItsNormalisedPlace) {
    // A blank row and a blank column before the cells move them; a white-space cell stays empty.
    const SpreadsheetSheet sheet(
        "", {{" ", "", " "}, {"", "", " a ", "b"}, {"  ", "", "c", "\t d e\xC2\xA0"}, {"x", "", "", ""}});
    // Raw row 0 and raw column 1 are blank and go, so " a " moves from (1, 2) to (0, 1). The loops
    // below index a 3 by 3 grid, hence the ASSERT.
    ASSERT_EQ(sheet.rows(), (Grid{{"", "a", "b"}, {"", "c", "d e"}, {"x", "", ""}}));
    const std::string asRead[3][3] = {{"", " a ", "b"}, {"", "c", "\t d e\xC2\xA0"}, {"x", "", ""}};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(sheet.cellAsRead(r, c), asRead[r][c]) << r << "," << c;
}

// The composed and the combining spelling of é compare equal, but "cafe" without an accent does
// not.
TEST(SpreadsheetSheet, EqualityCoversNameAndCellsUnderCanonicalEquivalence) {
    const SpreadsheetSheet a("Comptes", {{"caf\xC3\xA9", "x"}});
    EXPECT_EQ(a, SpreadsheetSheet("Comptes", {{"cafe\xCC\x81", "x"}}));
    EXPECT_NE(a, SpreadsheetSheet("Autre", {{"caf\xC3\xA9", "x"}}));
    EXPECT_NE(a, SpreadsheetSheet("Comptes", {{"cafe", "x"}}));
    EXPECT_NE(a, SpreadsheetSheet("Comptes", {{"caf\xC3\xA9", "x"}, {"y", ""}}));
}

// Cell texts may be passwords, and so may a sheet name, so neither may reach the printed form.
TEST(SpreadsheetSheet, DescribesItselfByItsCountsOnly) {
    const SpreadsheetSheet sheet("motsdepasse", {{"a", "b"}, {"hunter2", "c"}, {"d", ""}});
    std::ostringstream out;
    out << sheet;
    EXPECT_EQ(out.str(), "SpreadsheetSheet(rangées: 3, colonnes: 2)");
    EXPECT_EQ(::testing::PrintToString(sheet), out.str());
    EXPECT_EQ(::testing::PrintToString(SpreadsheetSheet("x", {})),
              "SpreadsheetSheet(rangées: 0, colonnes: 0)");
}

TEST(SpreadsheetError, ComparesAndPrintsByCase) {
    EXPECT_EQ(SpreadsheetError::tooLarge, SpreadsheetError(SpreadsheetError::Code::tooLarge));
    EXPECT_NE(SpreadsheetError::tooLarge, SpreadsheetError::empty);
    // The number is pinned, so inserting or moving an enumerator ahead of this one fails here.
    EXPECT_EQ(static_cast<int>(SpreadsheetError::empty.code()), 4);
    EXPECT_EQ(::testing::PrintToString(SpreadsheetError::legacyOrProtected),
              "SpreadsheetError.legacyOrProtected");
}

}  // namespace
}  // namespace tirelo
