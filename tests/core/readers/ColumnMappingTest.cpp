/*
 * Exercises the step that turns a sheet and a Plan, meaning an optional header row index plus one
 * role per column, into rows of entry fields. Most tests build a small grid in memory, pass it
 * with a plan to rows, and compare the whole Result with a literal one. The same inputs go through
 * rowCounts in places, as both must agree on kept and empty rows. One test also takes the sheet
 * through the CSV and workbook readers and suggestedPlan first, so reading, planning and mapping
 * are checked as one chain. The last tests fix how a Row prints and compares, on which those
 * comparisons and their failure messages rest.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/readers/CSVText.h"
#include "TireloCore/readers/SpreadsheetError.h"
#include "TireloCore/readers/SpreadsheetImport.h"
#include "TireloCore/readers/XlsxWorkbook.h"
#include "tests/support/XlsxBuilder.h"

namespace tirelo::SpreadsheetImport {
namespace {

using R = ColumnRole;
using F = EntryField;
using Grid = SpreadsheetSheet::Grid;

// Goes through operator<< so that the tests below pin the exact text a streamed Row gives, mask
// included.
std::string described(const Row& row) {
    std::ostringstream out;
    out << row;
    return out.str();
}

TEST(ColumnRole, RawValuesRoundTripInTheirOrder) {
    // The loop is bounded by allCases() and indexes this array, so a new role needs its string
    // added here at the same position.
    const char* raw[] = {"subject", "url", "login", "password", "comment", "family", "other", "ignored"};
    const auto roles = ColumnRole::allCases();
    for (std::size_t i = 0; i < roles.size(); ++i) {
        // The enum's numeric value must equal the role's index in allCases(), so reordering one
        // without the other fails here.
        EXPECT_EQ(static_cast<std::size_t>(static_cast<ColumnRole::Value>(roles[i])), i);
        EXPECT_EQ(roles[i].rawValue(), raw[i]);
        EXPECT_EQ(ColumnRole::fromRawValue(raw[i]), roles[i]);
    }
    // Matching is exact: capitals, a trailing space or a French column title give nullopt.
    // Recognising titles typed by people is the job of suggestedPlan, not of fromRawValue.
    for (const char* other : {"", "Subject", "mot de passe", "url "})
        EXPECT_EQ(ColumnRole::fromRawValue(other), std::nullopt) << other;
}

TEST(Plan, FirstDataRowFollowsTheHeaderRow) {
    // Without a header row the data starts at row 0. With one it starts just below, so 3 gives 4,
    // and rows above the header are never data.
    EXPECT_EQ((Plan{std::nullopt, {}}).firstDataRow(), 0u);
    EXPECT_EQ((Plan{3, {}}).firstDataRow(), 4u);
    EXPECT_EQ((Plan{0, {}}).firstDataRow(), 1u);
}

TEST(ColumnTitles, ComeFromTheHeaderRowOrAreEmpty) {
    const SpreadsheetSheet sheet("", {{"Identifiant", "", "Note"}, {"alice", "x", "y"}, {"bob", "z", ""}});
    EXPECT_EQ(columnTitles(sheet, {0, {}}), (std::vector<std::string>{"Identifiant", "", "Note"}));
    EXPECT_EQ(columnTitles(sheet, {1, {}}), (std::vector<std::string>{"alice", "x", "y"}));
    // The result has one entry per column even without titles, so callers can index it by column.
    // A header index past the end, 5 in a sheet of three rows, is treated like no header.
    EXPECT_EQ(columnTitles(sheet, {std::nullopt, {}}), std::vector<std::string>(3));
    EXPECT_EQ(columnTitles(sheet, {5, {}}), std::vector<std::string>(3));
    EXPECT_EQ(columnTitles(SpreadsheetSheet("", {}), {0, {}}), std::vector<std::string>{});
}

TEST(Rows, HeaderAtOrPastTheLastRowGivesNothing) {
    const SpreadsheetSheet one("", {{"Login", "Mot de passe"}});
    EXPECT_EQ(rows(one, {0, {R::login, R::password}}), Result{});
    const SpreadsheetSheet three("", {{"a"}, {"b"}, {"c"}});
    // The first data row would be 6 while the sheet has three rows, so the bound must hold for any
    // index and not just for a header on the last row.
    EXPECT_EQ(rows(three, {5, {R::subject}}), Result{});
    EXPECT_EQ(rows(SpreadsheetSheet("", {}), {std::nullopt, {}}), Result{});
    EXPECT_EQ(rowCounts(three, {5, {R::subject}}), Counts{});
}

TEST(Rows, ValuesWithoutAFieldGoToTheCommentWithTheirTitle) {
    const SpreadsheetSheet sheet(
        "", {{"Identifiant", "Mot de passe", "Note"}, {"alice", "s3cret", "appelé le 3"}});
    // Only the column with role other is labelled: its value goes to the comment as title, space,
    // colon, space, value. The login and password go to their fields bare.
    const Row expected{{{F::login, "alice"}, {F::password, "s3cret"}, {F::comment, "Note : appelé le 3"}},
                       std::nullopt};
    EXPECT_EQ(rows(sheet, {0, {R::login, R::password, R::other}}), (Result{{expected}, 0}));
}

TEST(Rows, FieldsCommentsAndFamilies) {
    struct Case {
        const char* what;
        SpreadsheetSheet::Grid grid;
        Plan plan;
        Result expected;
    };
    const Case cases[] = {
        {"a second value of a field is labelled in the comment",
         {{"Login", "Compte"}, {"alice", "bob"}},
         {0, {R::login, R::login}},
         {{{{{F::login, "alice"}, {F::comment, "Compte : bob"}}, std::nullopt}}, 0}},
        {"comment values bare, untitled other values bare, in column order",
         {{"x", "y"}},
         {std::nullopt, {R::comment, R::other}},
         {{{{{F::comment, "x\ny"}}, std::nullopt}}, 0}},
        {"missing roles count as other",
         {{"Libellé", "Divers"}, {"Banque", "agence 12"}},
         {0, {R::subject}},
         {{{{{F::subject, "Banque"}, {F::comment, "Divers : agence 12"}}, std::nullopt}}, 0}},
        {"the leftmost family wins and the other is dropped",
         {{"Banque", "Perso", "Pro"}},
         {std::nullopt, {R::subject, R::family, R::family}},
         {{{{{F::subject, "Banque"}}, "Perso"}}, 0}},
        {"a row with text only in family or ignored columns is empty, its family dropped",
         {{"Perso", "", ""}, {"", "x", ""}, {"", "", "Banque"}},
         {std::nullopt, {R::family, R::ignored, R::subject}},
         {{{{{F::subject, "Banque"}}, std::nullopt}}, 2}},
        {"empty cells are skipped, not labelled",
         {{"Site", "Note"}, {"a.fr", ""}, {"", "n"}},
         {0, {R::url, R::other}},
         {{{{{F::url, "a.fr"}, {F::subject, "a.fr"}}, std::nullopt},
           {{{F::comment, "Note : n"}}, std::nullopt}},
          0}},
        {"the host of the address becomes the subject",
         {{"https://www.Banque.fr:443/compte?x=1", ""},
          {"pas une adresse", ""},
          {"https://a.fr", "Ma banque"}},
         {std::nullopt, {R::url, R::subject}},
         {{{{{F::url, "https://www.Banque.fr:443/compte?x=1"}, {F::subject, "banque.fr"}}, std::nullopt},
           {{{F::url, "pas une adresse"}}, std::nullopt},
           {{{F::url, "https://a.fr"}, {F::subject, "Ma banque"}}, std::nullopt}},
          0}},
    };
    for (const auto& c : cases) {
        const SpreadsheetSheet sheet("", c.grid);
        EXPECT_EQ(rows(sheet, c.plan), c.expected) << c.what;
        // rowCounts must give the same two numbers as rows for every case, or a caller that only
        // counts would announce a different total.
        EXPECT_EQ(rowCounts(sheet, c.plan), (Counts{c.expected.rows.size(), c.expected.emptyRowCount}))
            << c.what;
    }
}

TEST(Rows, AKeePassXCExportFilesGroupsBelowItsRootGroup) {
    const std::vector<std::string> header = {"Group", "Title", "Username", "Password",
                                             "URL",   "Notes", "TOTP"};
    // Both the first and the last column are families. The cases leave the last one empty so that
    // the group decides alone, and the final check fills it.
    const Plan plan{0, {R::family, R::subject, R::login, R::password, R::url, R::comment, R::family}};
    struct Case {
        std::vector<std::string> titles;
        std::string group;
        std::optional<std::string> family;
    };
    // The first path segment is dropped whatever its name: "Root/A/B" gives "A/B", while
    // "Passwords" and "Passwords/" leave nothing and so no family. Changing one title to "Groupe",
    // or writing the titles in lower case, is enough to turn this off.
    const Case cases[] = {
        {header, "Passwords/Banque", "Banque"},
        {header, "Root/A/B", "A/B"},
        {header, "Passwords", std::nullopt},
        {header, "Passwords/", std::nullopt},
        // Any other table keeps its family names as written.
        {{"Groupe", "Title", "Username", "Password", "URL", "Notes", "TOTP"},
         "Passwords/Banque",
         "Passwords/Banque"},
        {{"group", "title", "username", "password", "url", "notes", "totp"}, "Passwords", "Passwords"},
    };
    for (const auto& c : cases) {
        // The title "Compte" keeps the row from being empty. With a group alone it would be
        // dropped and there would be no family name to look at.
        const Result result =
            rows(SpreadsheetSheet("", {c.titles, {c.group, "Compte", "", "", "", "", ""}}), plan);
        ASSERT_EQ(result.rows.size(), 1u) << c.group;
        EXPECT_EQ(result.rows[0].familyName, c.family) << c.group;
    }
    // Only the group column is a path: a second family column is read as written.
    const Result other =
        rows(SpreadsheetSheet("", {header, {"Passwords", "Compte", "", "", "", "", "Perso/Banque"}}), plan);
    // "Passwords" leaves no family once its root is removed, so the next family column supplies
    // the name, slash included.
    EXPECT_EQ(other.rows.at(0).familyName, "Perso/Banque");
}

TEST(Rows, APasswordKeepsItsSpacesFromEveryKindOfFile) {
    const std::string spaced = "  deux espaces devant et un derri\xC3\xA8re ";
    // Spaces surround the login, the title and the old password as well, to show that only the
    // password column keeps them. The " \t " password is made of white space alone and must
    // vanish.
    const Grid written = {{"Titre", "Identifiant", "Mot de passe", "Ancien mot de passe"},
                          {"Banque", " jean ", spaced, " vieux "},
                          {"Imp\xC3\xB4ts", "marie", " \t ", ""},
                          {" Mail ", "", "x", ""}};
    // Cells are written without escaping, so the grid must hold no double quotes or line breaks.
    // In the bare TSV the tab inside the blank password is itself a separator and gives that row
    // one more cell, yet the expected result is the same.
    const auto csv = [&](char separator, bool quoted) {
        std::string text;
        for (const auto& row : written) {
            for (std::size_t c = 0; c < row.size(); ++c)
                text += (c ? std::string(1, separator) : "") + (quoted ? "\"" + row[c] + "\"" : row[c]);
            text += "\r\n";
        }
        return CSVText::sheet(bytesOf(text), "export");
    };
    // The titles land on sheet row 3, but the plan below still expects header row 0, so the reader
    // must not count the leading blank rows.
    const auto workbook = [&] {
        std::string data = test::XlsxBuilder::inlineRow(2, {});  // a blank row before the table
        for (std::size_t r = 0; r < written.size(); ++r)
            data += test::XlsxBuilder::inlineRow(static_cast<int>(r) + 3, written[r]);
        return XLSXWorkbook::sheets(test::XlsxBuilder().sheet("Feuil1", data).build()).at(0);
    };
    struct Case {
        const char* what;
        SpreadsheetSheet sheet;
    };
    const Case cases[] = {
        {"grid", SpreadsheetSheet("", written)},
        {"CSV quoted", csv(',', true)},
        {"CSV bare", csv(',', false)},
        {"TSV", csv('\t', false)},
        {"workbook", workbook()},
    };
    // A white-space password counts as empty; every other value, a second password included,
    // is trimmed.
    const Result expected{{{{{F::subject, "Banque"},
                             {F::login, "jean"},
                             {F::password, spaced},
                             {F::comment, "Ancien mot de passe : vieux"}},
                            std::nullopt},
                           {{{F::subject, "Imp\xC3\xB4ts"}, {F::login, "marie"}}, std::nullopt},
                           {{{F::subject, "Mail"}, {F::password, "x"}}, std::nullopt}},
                          0};
    for (const auto& c : cases) {
        Plan plan = suggestedPlan(c.sheet);
        // "Ancien mot de passe" comes out as other because the column before it already holds the
        // password role.
        EXPECT_EQ(plan, (Plan{0, {R::subject, R::login, R::password, R::other}})) << c.what;
        plan.roles[3] = R::password;  // a second password column, as a user may choose
        const Result result = rows(c.sheet, plan);
        EXPECT_EQ(result, expected) << c.what;
        ASSERT_EQ(result.rows.size(), 3u) << c.what;
        EXPECT_EQ(result.rows[0].fields.at(F::password), spaced) << c.what;  // not only canonically
    }
}

// Long titles repeat in every row's comment: a small sheet can map to rows far larger than
// itself, and those are refused as the readers refuse a sheet past their budget.
TEST(Rows, TitlesRepeatedPastTheBudgetAreRefusedAsTooLarge) {
    // Each row's comment repeats all four titles. At 8,000 bytes that makes about 4 × 8,000 ×
    // 2,000 = 64 MB, which is accepted; at 20,000 it makes about 160 MB, which is refused, though
    // the sheet itself holds under 100 KB of text. The budget must stay between these two sizes.
    const struct {
        std::size_t titleLength;
        bool refused;
    } cases[] = {{8'000, false}, {20'000, true}};
    for (const auto& c : cases) {
        Grid grid;
        grid.push_back({});
        for (int i = 0; i < 4; ++i)
            grid.front().push_back(std::string(c.titleLength, 'T') + std::to_string(i));
        for (int r = 0; r < 2'000; ++r) grid.push_back({"a", "a", "a", "a"});
        const SpreadsheetSheet sheet("", std::move(grid));
        const Plan plan{0, {R::other, R::other, R::other, R::other}};
        if (c.refused) {
            try {
                rows(sheet, plan);
                // Reached only when rows returns normally, so a missing exception fails the test
                // instead of passing unnoticed.
                ADD_FAILURE() << "rows of " << c.titleLength << "-byte titles were made";
            } catch (const SpreadsheetError& error) {
                EXPECT_EQ(error, SpreadsheetError::tooLarge);
            }
        } else {
            EXPECT_EQ(rows(sheet, plan).rows.size(), 2'000u) << c.titleLength;
        }
    }
}

TEST(Row, DescriptionMasksThePasswordAndSortsByRawValue) {
    // The mask has eight bullets for the seven letters of "hunter2" and also for an empty password
    // further down, so its length tells nothing about the value. Fields follow their raw names,
    // not the order they were given in, and familyName comes last.
    EXPECT_EQ(described(Row{{{F::subject, "Banque"}, {F::password, "hunter2"}}, std::nullopt}),
              "SpreadsheetImport.Row(password: ••••••••, subject: Banque, familyName: nil)");
    EXPECT_EQ(described(Row{{{F::url, "u"}, {F::comment, "c"}, {F::login, "l"}}, "Perso"}),
              "SpreadsheetImport.Row(comment: c, login: l, url: u, familyName: Perso)");
    EXPECT_EQ(described(Row{{}, std::nullopt}), "SpreadsheetImport.Row(, familyName: nil)");
    EXPECT_EQ(described(Row{{{F::password, ""}}, std::nullopt}),
              "SpreadsheetImport.Row(password: ••••••••, familyName: nil)");

    // GoogleTest prints both operands when an EXPECT_EQ fails, so a Result must mask passwords
    // too, or a failing test would write them to its log.
    const Result result{{Row{{{F::password, "hunter2"}}, std::nullopt}}, 1};
    const std::string printed = ::testing::PrintToString(result);
    EXPECT_EQ(printed.find("hunter2"), std::string::npos) << printed;
    EXPECT_NE(printed.find(secretMask), std::string::npos) << printed;
}

TEST(Row, ValuesCompareUnderCanonicalEquivalence) {
    // The left side uses the single code point U+00E9, the right side "e" followed by the
    // combining accent U+0301. Fields and family name must both treat them as equal.
    EXPECT_EQ((Row{{{F::subject, "Soci\xC3\xA9t\xC3\xA9"}}, "Fam\xC3\xA9"}),
              (Row{{{F::subject, "Socie\xCC\x81te\xCC\x81"}}, "Fame\xCC\x81"}));
    // No family and an empty family name are different values, and the same text under another
    // field makes a different row.
    EXPECT_NE((Row{{{F::subject, "x"}}, std::nullopt}), (Row{{{F::subject, "x"}}, ""}));
    EXPECT_NE((Row{{{F::subject, "x"}}, std::nullopt}), (Row{{{F::login, "x"}}, std::nullopt}));
}

}  // namespace
}  // namespace tirelo::SpreadsheetImport
