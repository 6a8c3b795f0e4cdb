#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "tests/app/journeys/JourneyFixture.h"
#include "tests/support/XlsxBuilder.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;
namespace fs = std::filesystem;

class ImportJourney : public JourneyFixture {
protected:
    // The open panel the import shows: the file chosen (keys typed offscreen do not reach its name
    // box), then its open button.
    void chooseInOpenPanel(const fs::path& file) {
        QFileDialog* panel = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (panel = visible<QFileDialog>(window(), "choixDUnTableau")); }));
        panel->selectFile(QString::fromStdString(file.string()));
        auto* buttons = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_TRUE(buttons);
        QPushButton* open = nullptr;
        for (QAbstractButton* b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) open = qobject_cast<QPushButton*>(b);
        ASSERT_TRUE(open && open->isEnabled());
        QTest::mouseClick(open, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
    }
    QDialog* assistant() {
        QDialog* sheet = nullptr;
        waitUntil([&] { return (sheet = visible<QDialog>(window(), "assistantDImport")); });
        return sheet;
    }
    // Imports every sheet of the open assistant, the last closing it; the end-of-import alert.
    QMessageBox* importEverySheet(QDialog* sheet, int sheets) {
        for (int i = 0; i < sheets; ++i) {
            if (!sheet->isVisible()) break;
            QTest::mouseClick(visible<QPushButton>(sheet, "importer"), Qt::LeftButton);
            waitForWork(session(), [&] { return !session().travail(); });
            settle(20);
        }
        QMessageBox* alert = nullptr;
        waitUntil([&] { return (alert = visible<QMessageBox>(window(), "alerteDeFinDImport")); });
        return alert;
    }
    fs::path write(const std::string& name, const std::string& contents) {
        const fs::path path = folder / "Documents" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
};

// A workbook of two sheets and a CSV file imported into families through the assistant; the
// workbook again adds nothing; the CSV file put in the trash from the end-of-import alert.
TEST_F(ImportJourney, WorkbookAndCsvIntoFamiliesThenNothingNewThenTheTrash) {
    XlsxBuilder book;
    book.sheet("Perso", XlsxBuilder::inlineRow(1, {"Libellé", "Identifiant", "Mot de passe"}) +
                            XlsxBuilder::inlineRow(2, {"Banque", "alice", "pw-banque"}) +
                            XlsxBuilder::inlineRow(3, {"Courriel", "alice@exemple.fr", "pw-courriel"}));
    book.sheet("Travail", XlsxBuilder::inlineRow(1, {"Libellé", "Identifiant", "Mot de passe"}) +
                              XlsxBuilder::inlineRow(2, {"Intranet", "amartin", "pw-intranet"}));
    const Bytes bytes = book.build();
    const fs::path workbook = write("classeur.xlsx", std::string(bytes.begin(), bytes.end()));
    const fs::path csv = write("comptes.csv",
                               "Libellé;Identifiant;Mot de passe\nBox internet;admin;pw-box\n"
                               "Mutuelle;alice;pw-mutuelle\n");

    start();
    createVault(QStringLiteral("Mot de passe du tirelo"), false);

    // The empty column's button, then the workbook: one family per sheet, the default.
    clickOn(page(), "importerUnTableau");
    chooseInOpenPanel(workbook);
    QDialog* sheet = assistant();
    ASSERT_TRUE(sheet);
    auto* picker = visible<QComboBox>(sheet, "feuilleDuClasseur");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->count(), 2);
    EXPECT_TRUE(visible<QCheckBox>(sheet, "rangerDansLaFamille")->isChecked());
    QMessageBox* alert = importEverySheet(sheet, 2);
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("« classeur.xlsx »")))
        << alert->informativeText().toStdString();
    clickOn(alert, "garderLeFichier");

    // The menu's command, then the CSV file into a family of its name.
    ASSERT_TRUE(app->importSpreadsheetAction()->isEnabled());
    app->importSpreadsheetAction()->trigger();
    chooseInOpenPanel(csv);
    sheet = assistant();
    ASSERT_TRUE(sheet);
    auto* family = visible<QCheckBox>(sheet, "rangerDansLaFamille");
    ASSERT_TRUE(family && !family->isChecked());
    family->click();
    ASSERT_TRUE(family->isChecked());
    alert = importEverySheet(sheet, 1);
    ASSERT_TRUE(alert);
    clickOn(alert, "garderLeFichier");

    showAllFamilies();
    const std::map<std::string, std::string> expected{{"Banque", "Perso"},
                                                      {"Courriel", "Perso"},
                                                      {"Intranet", "Travail"},
                                                      {"Box internet", "comptes"},
                                                      {"Mutuelle", "comptes"}};
    ASSERT_EQ(listedCards(), expected);
    EXPECT_EQ(passwordOf("Intranet"), "pw-intranet");

    // The workbook again: nothing new.
    app->importSpreadsheetAction()->trigger();
    chooseInOpenPanel(workbook);
    sheet = assistant();
    ASSERT_TRUE(sheet);
    alert = importEverySheet(sheet, 2);
    ASSERT_TRUE(alert);
    clickOn(alert, "garderLeFichier");
    showAllFamilies();
    EXPECT_EQ(listedCards(), expected);
    EXPECT_EQ(session().fiches().size(), expected.size());

    // The CSV file again, then into the trash: gone from its folder, in the user's trash.
    app->importSpreadsheetAction()->trigger();
    chooseInOpenPanel(csv);
    sheet = assistant();
    ASSERT_TRUE(sheet);
    alert = importEverySheet(sheet, 1);
    ASSERT_TRUE(alert);
    clickOn(alert, "mettreALaCorbeille");
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(csv); }));
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(data);
    EXPECT_TRUE(fs::exists(fs::path(data) / "Trash" / "files" / "comptes.csv"));
    EXPECT_TRUE(fs::exists(workbook));
    EXPECT_EQ(session().fiches().size(), expected.size());
}

}  // namespace
}  // namespace tirelo::test
