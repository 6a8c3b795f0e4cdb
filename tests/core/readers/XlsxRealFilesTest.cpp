// Workbooks written by spreadsheet writers that Debian packages (tests/data/xlsx/make_workbooks.py).
#include <gtest/gtest.h>

#include "TireloCore/readers/XlsxWorkbook.h"
#include "tests/support/TestData.h"

namespace tirelo {
namespace {

using Grid = SpreadsheetSheet::Grid;

// The same accounts in every file: the empty row closes up, dates read the same in both date
// systems, decimals take a comma and codes keep their zeros.
const Grid accounts = {
    {"Titre", "Site", "Identifiant", "Mot de passe", "Créé le", "Montant", "Code"},
    {"Banque", "https://banque.fr", "alice", "s3cr3t!", "15/03/2023", "1234,5", "00123"},
    {"Messagerie", "mail.example", "bob@example.org", "p@ss mot", "15/03/2023 18:00", "-0,25", "00042"},
    {"Vieux", "", "carol", "x", "01/01/1904", "0,1", "00007"},
};

TEST(XlsxRealFiles, OpenpyxlWorkbooksInBothDateSystems) {
    for (const char* file : {"xlsx/openpyxl-1900.xlsx", "xlsx/openpyxl-1904.xlsx"}) {
        const auto sheets = XLSXWorkbook::sheets(test::readTestData(file));
        ASSERT_EQ(sheets.size(), 3u) << file;  // the empty sheet "Vide" gives none
        EXPECT_EQ(sheets[0].name(), "Comptes");
        EXPECT_EQ(sheets[0].rows(), accounts) << file;
        EXPECT_EQ(sheets[1].name(), "Notes");
        // The formula has no stored result, so its column is empty and goes.
        EXPECT_EQ(sheets[1].rows(), (Grid{{"Note", "", ""}, {"Ligne 1\nLigne 2", "VRAI", "FAUX"}})) << file;
        EXPECT_EQ(sheets[2].name(), "Cachée");
        EXPECT_EQ(sheets[2].rows(), (Grid{{"caché"}})) << file;
    }
}

TEST(XlsxRealFiles, XlsxWriterWorkbooksWithSharedStringsAndFormulaResults) {
    for (const char* file : {"xlsx/xlsxwriter-1900.xlsx", "xlsx/xlsxwriter-1904.xlsx"}) {
        const auto sheets = XLSXWorkbook::sheets(test::readTestData(file));
        ASSERT_EQ(sheets.size(), 2u) << file;  // the chart sheet between them is skipped
        EXPECT_EQ(sheets[0].name(), "Comptes");
        EXPECT_EQ(sheets[0].rows(), accounts) << file;
        EXPECT_EQ(sheets[1].name(), "Calculs");
        EXPECT_EQ(sheets[1].rows(), (Grid{{"Quantité", "Prix", "Total", "Titre"},
                                          {"3", "2,5", "7,5", "Banque en ligne"},
                                          {"Banque", "Banque", "", ""}}))
            << file;
    }
}

}  // namespace
}  // namespace tirelo
