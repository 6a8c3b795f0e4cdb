/*
 * Drives the spreadsheet import assistant through its real widgets, from opening a file to the
 * entries found in the session or the vault. A test writes a file, opens it in the session,
 * changes pickers and boxes as a user would, clicks the import button, then pumps the event loop
 * until the session has no work left. Where the order of events matters, a gate holds the worker
 * at a chosen store call so that a cancel, a lock or a second import lands at a known moment. The
 * last tests go through the main window, which makes the sheet itself.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/services/SystemPasteboard.h"
#include "Tirelo/session/ImportDeTableau.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "Tirelo/views/AssistantDImport.h"
#include "Tirelo/views/EntriesWindow.h"
#include "Tirelo/views/FileChooser.h"
#include "Tirelo/views/ViewKit.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/XlsxBuilder.h"
#include "tests/support/session/SessionFixture.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo {
namespace {

namespace fs = std::filesystem;
using Role = SpreadsheetImport::ColumnRole;

// Opens the assistant over a file and reaches its widgets by object name. The dialog has two
// possible owners: the unique_ptr, and itself once the session lets its import go. A test that
// lets the sheet close must therefore release the pointer, or the dialog would be deleted twice.
class AssistantSheet : public test::SessionFixture {
protected:
    fs::path write(const std::string& name, const std::string& contents) {
        const fs::path path = folder / name;
        // The temporary stream is closed at the end of this statement, so the whole file is on
        // disk before the path is returned. Binary mode keeps line ends and the bytes of a
        // workbook as given.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // Opens the file in the session and the sheet over it, shown.
    AssistantDImport* open(const fs::path& path) {
        VaultSession& s = session();
        imports::ouvrirUnTableau(s, path);
        EXPECT_TRUE(s.importDeTableau()) << s.errorMessage().value_or("");
        auto* sheet = new AssistantDImport(s, s.importDeTableau());
        // Deletes any sheet still owned from an earlier call, so a sheet that has deleted itself
        // must have been released before the next open().
        owned.reset(sheet);
        sheet->open();
        return sheet;
    }
    template <class W>
    W* child(const char* name) {
        W* found = owned->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* name) { return child<QLabel>(name)->text(); }
    // Picks a role in a column's picker as the user does.
    void pick(int colonne, Role role) {
        QComboBox* picker = static_cast<AssistantDImport*>(owned.get())->selecteurDeRole(colonne);
        ASSERT_NE(picker, nullptr);
        const int index = picker->findText(AssistantDImport::libelleDuRole(role));
        picker->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent by hand. The index is set first so that a slot reading the
        // picker sees the new role.
        Q_EMIT picker->activated(index);
    }
    void settle() { QCoreApplication::processEvents(); }
    // The import's end, delivered on the event loop; the sheet's deferred deletion is left for
    // the test to see.
    void importFinished() {
        QDeadlineTimer deadline(test::longWorkWaitMs);
        // Pumps events rather than sleeping, because the worker's results are delivered to this
        // thread through its event loop. The deadline turns a stuck import into a failed assertion
        // instead of a hang.
        while (session().travail() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(session().travail());
    }

    // The QPointer turns null when the dialog is destroyed, so a test can watch the deletion after
    // giving up ownership. It has to be taken before the pointer is released.
    QPointer<QDialog> guard() { return QPointer<QDialog>(owned.get()); }
    std::unique_ptr<QDialog> owned;
};

// Two records under a row of titles. The last note is quoted and holds a line break, so the text
// has four lines but three rows: 2 secrets with the titles set apart, 3 when the first row counts
// as data.
const std::string csv =
    "Libellé;Identifiant;Mot de passe;Notes\n"
    "Banque;alice;s3cret!;agence\n"
    "Courriel;alice@example.org;autre;\"première ligne\nseconde\"\n";

TEST_F(AssistantSheet, ACsvFileShowsOneSheetItsColumnsAndImportsThenCloses) {
    unlockedSession();
    // The same text behind a UTF-8 byte order mark.
    AssistantDImport* sheet = open(write("comptes.csv", "\xEF\xBB\xBF" + csv));
    QPointer<QDialog> alive = guard();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(text("phraseDeLAssistant"),
              QStringLiteral("« comptes.csv ». Chaque rangée du tableau deviendra un secret. "
                             "Vérifiez ce que contient chaque colonne, puis importez."));
    // isVisibleTo() asks whether the widget is hidden within the sheet, whatever the state of the
    // windows above it. With a single sheet there is nothing to choose, so the picker is hidden.
    EXPECT_FALSE(child<QComboBox>("feuilleDuClasseur")->isVisibleTo(sheet));
    EXPECT_TRUE(child<QCheckBox>("rangeeDeTitres")->isChecked());
    EXPECT_EQ(child<QCheckBox>("rangerDansLaFamille")->text(),
              QStringLiteral("Ranger ces secrets dans une famille « comptes »"));
    EXPECT_FALSE(child<QCheckBox>("rangerDansLaFamille")->isChecked());
    EXPECT_EQ(child<QPushButton>("importer")->text(), QStringLiteral("Importer"));
    EXPECT_TRUE(child<QPushButton>("importer")->isEnabled());
    EXPECT_EQ(child<QPushButton>("terminer")->text(), QStringLiteral("Annuler"));
    EXPECT_EQ(text("resume"), QStringLiteral("2 secrets à importer."));
    EXPECT_FALSE(child<QWidget>("avis")->isVisibleTo(sheet));

    EXPECT_EQ(sheet->titreDeLaColonne(2)->text(), QStringLiteral("Mot de passe"));
    // The mask has a fixed length: "s3cret!" has 7 characters and "autre" has 5, yet both show as
    // eight dots, so the excerpt does not give away the length.
    EXPECT_EQ(sheet->extraitsDeLaColonne(2)->text(), QStringLiteral("••••••••   ·   ••••••••"));
    // An excerpt stops at the first line of a cell: the second note is cut before its line break,
    // though the import further down keeps it whole.
    EXPECT_EQ(sheet->extraitsDeLaColonne(3)->text(), QStringLiteral("agence   ·   première ligne"));
    EXPECT_EQ(sheet->selecteurDeRole(2)->currentText(), QStringLiteral("Mot de passe"));
    EXPECT_EQ(sheet->selecteurDeRole(2)->accessibleName(),
              QStringLiteral("Contenu de la colonne Mot de passe"));

    // Giving the password role to the notes column moves the old one to "other".
    pick(3, Role::password);
    settle();
    EXPECT_EQ(sheet->selecteurDeRole(2)->currentText(), QStringLiteral("Autre, gardée en commentaire"));
    EXPECT_EQ(sheet->selecteurDeRole(3)->currentText(), QStringLiteral("Mot de passe"));
    EXPECT_EQ(sheet->extraitsDeLaColonne(3)->text(), QStringLiteral("••••••••   ·   ••••••••"));

    QTest::mouseClick(child<QPushButton>("importer"), Qt::LeftButton);
    importFinished();
    EXPECT_FALSE(session().importDeTableau());
    ASSERT_TRUE(session().finDImportDeTableau());
    EXPECT_EQ(session().finDImportDeTableau()->bilan, "2 secrets importés.");
    ASSERT_EQ(session().fiches().size(), 2u);
    // The notes column now holds the passwords, so these are the two notes, the second with its
    // line break. The order of the entries is not relied on.
    for (const Entry& e : session().fiches()) {
        EXPECT_TRUE(e.fields.at(EntryField::password) == "agence" ||
                    e.fields.at(EntryField::password) == "première ligne\nseconde");
    }
    // The null test comes first because the sheet may already be deleted, and then the raw pointer
    // must not be read.
    EXPECT_TRUE(alive.isNull() || !sheet->isVisible());
    owned.release();  // the sheet deletes itself once the session let it go
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), test::longWorkWaitMs);
}

// What a column title shows at its width: cut with "…" only when it does not fit its column.
TEST_F(AssistantSheet, ColumnTitlesAreCutOnlyWhenTooLong) {
    unlockedSession();
    const QString longTitle = QStringLiteral("Une colonne au titre bien trop long pour tenir dans sa case");
    AssistantDImport* sheet = open(
        write("kp.csv", "Group;Username;Password;URL;Notes;" + longTitle.toStdString() + "\na;b;c;d;e;f\n"));
    settle();
    // Columns 0 to 4 have short titles and column 5 the long one. The label keeps its full text in
    // both cases, so the cut is worked out again here from its font and width: elidedText()
    // returns the text unchanged when it fits.
    for (int i = 0; i < 6; ++i) {
        QLabel* title = sheet->titreDeLaColonne(i);
        const QString shown =
            title->fontMetrics().elidedText(title->text(), Qt::ElideRight, title->contentsRect().width());
        if (i < 5)
            EXPECT_EQ(shown, title->text()) << i;
        else
            EXPECT_TRUE(shown.endsWith(QStringLiteral("…")) && shown.size() > 3) << shown.toStdString();
    }
}

TEST_F(AssistantSheet, AWorkbookIsImportedSheetBySheetWithItsNoticeAndReports) {
    unlockedSession();
    test::XlsxBuilder book;
    // Written as XML: "A&amp;B" reads as "A&B".
    for (const std::string name : {"Perso", "Travail", "A&amp;B"})
        book.sheet(name, test::XlsxBuilder::inlineRow(1, {"Libellé", "Mot de passe"}) +
                             test::XlsxBuilder::inlineRow(2, {name, "  pw-" + name + " "}));
    const Bytes bytes = book.build();
    AssistantDImport* sheet = open(write("classeur.xlsx", std::string(bytes.begin(), bytes.end())));
    QPointer<QDialog> alive = guard();
    auto* picker = child<QComboBox>("feuilleDuClasseur");
    EXPECT_TRUE(picker->isVisibleTo(sheet));
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(child<QPushButton>("importer")->text(), QStringLiteral("Importer cette feuille"));
    // The family box starts checked for this workbook of three sheets, while it starts unchecked
    // for the CSV file above.
    EXPECT_TRUE(child<QCheckBox>("rangerDansLaFamille")->isChecked());

    QTest::mouseClick(child<QPushButton>("importer"), Qt::LeftButton);
    importFinished();
    settle();
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Perso (importée)"));
    // Once "Perso" is in, the assistant stays open and moves on by itself to the next sheet.
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(child<QPushButton>("terminer")->text(), QStringLiteral("Terminer"));
    auto reports = sheet->findChildren<QLabel*>(QStringLiteral("texteDuBilan"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0]->text(), QStringLiteral("Perso : 1 secret importé. 1 famille créée."));

    // Back to the imported sheet: the notice replaces any warning.
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    settle();
    EXPECT_TRUE(child<QWidget>("avis")->isVisibleTo(sheet));
    EXPECT_EQ(text("texteDeLAvis"),
              QStringLiteral("Cette feuille vient d'être importée. L'importer de nouveau "
                             "n'ajoutera pas ses secrets une seconde fois."));
    EXPECT_EQ(child<QLabel>("symboleDeLAvis")->property("symbol").toString(), QStringLiteral("info.circle"));

    // The third sheet is taken before the second, to see where the assistant goes when the next
    // one to import lies behind.
    picker->setCurrentIndex(2);
    Q_EMIT picker->activated(2);
    settle();
    // The sheet's name is shown as written, not as a mnemonic.
    EXPECT_EQ(child<QCheckBox>("rangerDansLaFamille")->text(),
              QStringLiteral("Ranger ces secrets dans une famille « A&&B »"));
    QTest::mouseClick(child<QPushButton>("importer"), Qt::LeftButton);
    importFinished();
    settle();
    // After "A&B" at index 2, the picker returns to index 1, the one sheet still to import.
    EXPECT_EQ(picker->currentIndex(), 1);
    QTest::mouseClick(child<QPushButton>("importer"), Qt::LeftButton);
    importFinished();
    // The last sheet is done, so the session drops the import without a click on "Terminer".
    EXPECT_FALSE(session().importDeTableau());
    // The reports follow the order of the imports, not that of the workbook: "A&B" was imported
    // before "Travail".
    EXPECT_EQ(session().finDImportDeTableau()->bilan,
              "Perso : 1 secret importé. 1 famille créée.\nA&B : 1 secret importé. 1 famille créée.\n"
              "Travail : 1 secret importé. 1 famille créée.");
    // Each password is kept with its spaces.
    std::set<std::string> passwords;
    for (const Entry& e : session().fiches()) passwords.insert(e.fields.at(EntryField::password));
    EXPECT_EQ(passwords, (std::set<std::string>{"  pw-Perso ", "  pw-Travail ", "  pw-A&B "}));
    // Closed by its last import, the sheet deletes itself.
    (void)owned.release();
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), test::longWorkWaitMs);
}

TEST_F(AssistantSheet, NothingToImportDisablesImportAndReturnAndEscapeCloses) {
    unlockedSession();
    AssistantDImport* sheet = open(write("comptes.csv", csv));
    // All four columns are ignored, so no row can make a secret even though the file has two
    // records.
    for (int i = 0; i < 4; ++i) pick(i, Role::ignored);
    settle();
    EXPECT_FALSE(child<QPushButton>("importer")->isEnabled());
    EXPECT_EQ(text("texteDeLAvis"),
              QStringLiteral("Aucune rangée de cette feuille ne porte de quoi faire un secret."));
    EXPECT_EQ(child<QLabel>("symboleDeLAvis")->property("symbol").toString(),
              QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(text("resume"), QStringLiteral("Aucun secret à importer."));
    EXPECT_FALSE(sheet->extraitsDeLaColonne(0)->isEnabled());

    // Return must not start an import while the button is disabled, nor close the sheet: the
    // session still holds the table and has no entry.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_TRUE(session().importDeTableau());
    EXPECT_TRUE(session().fiches().empty());

    // Escape drops the table and leaves no end report, so the session is as it was before the file
    // was opened.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(session().importDeTableau());
    EXPECT_FALSE(session().finDImportDeTableau());
    EXPECT_FALSE(sheet->isVisible());
    // Deletion is left to the event loop. Qt allows deleteLater() to be called more than once on
    // an object, so this holds whether or not closing the sheet has already asked for it.
    owned.release()->deleteLater();
}

TEST_F(AssistantSheet, TheHeaderSwitchAndTheSessionsMessageShowInTheSheet) {
    unlockedSession();
    AssistantDImport* sheet = open(write("comptes.csv", csv));
    EXPECT_FALSE(child<QLabel>("erreur")->isVisibleTo(sheet));
    child<QCheckBox>("rangeeDeTitres")->click();
    settle();
    // With the switch off, the titles become a row like the others: 1 + 2 records gives 3 secrets,
    // and columns are named by number, counted from 1 while the index starts at 0.
    EXPECT_FALSE(session().importDeTableau()->premiereLigneEnTete());
    EXPECT_EQ(sheet->titreDeLaColonne(0)->text(), QStringLiteral("Colonne 1"));
    EXPECT_EQ(text("resume"), QStringLiteral("3 secrets à importer."));

    // The sheet follows the session's message at once: nothing pumps the event loop between this
    // call and the checks.
    session().setErrorMessage(std::string("Le tirelo est verrouillé."));
    EXPECT_TRUE(child<QLabel>("erreur")->isVisibleTo(sheet));
    EXPECT_EQ(text("erreur"), QStringLiteral("Le tirelo est verrouillé."));

    // Replaced by another import: this sheet goes without touching the new one.
    QPointer<QDialog> alive = guard();
    imports::ouvrirUnTableau(session(), write("autre.csv", csv));
    // Kept to compare after the old sheet is destroyed: its closing must not end the import that
    // took its place.
    const auto replacement = session().importDeTableau();
    EXPECT_FALSE(sheet->isVisible());
    owned.release();
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), test::longWorkWaitMs);
    EXPECT_EQ(session().importDeTableau(), replacement);
}

// Rows whose comments repeat long titles would take far more than the file: the import is
// refused as too large, in the sheet, and nothing is written.
TEST_F(AssistantSheet, RowsPastTheReadersBudgetAreRefusedAsTooLarge) {
    unlockedSession();
    std::string text;
    // Each title is 20,001 characters long, about 80 KB for the four. The file is under 100 KB,
    // but repeating the titles in the comments of 2,000 rows would take about 160 MB. The row and
    // column counts stay far below the limits in the message, so it is the volume that gets the
    // table refused.
    for (int c = 0; c < 4; ++c) text += (c ? ";" : "") + std::string(20'000, 'T') + std::to_string(c);
    for (int r = 0; r < 2'000; ++r) text += "\na;a;a;a";
    AssistantDImport* sheet = open(write("titres.csv", text + "\n"));
    // Whether such titles are recognised as a header is not taken for granted. click() toggles the
    // box, so it is used only when the box is off.
    if (!child<QCheckBox>("rangeeDeTitres")->isChecked()) child<QCheckBox>("rangeeDeTitres")->click();
    for (int c = 0; c < 4; ++c) pick(c, Role::other);
    settle();
    ASSERT_TRUE(session().importDeTableau()->premiereLigneEnTete());
    ASSERT_TRUE(child<QPushButton>("importer")->isEnabled());
    QTest::mouseClick(child<QPushButton>("importer"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(session().travail());
    EXPECT_TRUE(child<QLabel>("erreur")->isVisibleTo(sheet));
    // The local string named text hides the fixture's method, hence the explicit this.
    EXPECT_EQ(this->text("erreur"),
              QStringLiteral("Ce tableau est trop grand pour être importé : la limite est "
                             "de 50 000 rangées et 256 colonnes."));
    EXPECT_TRUE(session().fiches().empty());
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(AssistantSheet, ALockClosesTheSheet) {
    unlockedSession();
    AssistantDImport* sheet = open(write("comptes.csv", csv));
    QPointer<QDialog> alive = guard();
    access::lock(session(), true);
    // No import is running, so the lock takes effect immediately and the sheet is hidden before
    // any event is processed. Only its deletion waits for the event loop.
    EXPECT_FALSE(sheet->isVisible());
    owned.release();
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), test::longWorkWaitMs);
}

TEST_F(AssistantSheet, TheFileChoiceOpensTheChosenFileAndACancelChangesNothing) {
    VaultSession& s = unlockedSession();
    const fs::path path = write("comptes.csv", csv);
    // One file to open, with the panel's own texts; answered at once.
    struct OpenPanel final : FileChooser {
        QString answer;
        Panel asked;
        void chooseFileToOpen(QWidget*, const Panel& panel, Answer chosen) override {
            asked = panel;
            chosen(answer);
        }
        void chooseFileToSave(QWidget*, const Panel&, Answer) override { ADD_FAILURE(); }
        void chooseFilesToOpen(QWidget*, const Panel&, Answers) override { ADD_FAILURE(); }
    } chooser;
    // The answer is still empty here, as when the user cancels: no table is opened and no error is
    // shown.
    AssistantDImport::importerUnTableau(s, chooser, nullptr);
    EXPECT_FALSE(s.importDeTableau());
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_EQ(chooser.asked.objectName, QStringLiteral("choixDUnTableau"));
    EXPECT_EQ(chooser.asked.title,
              QStringLiteral("Choisissez le tableau qui contient vos mots de passe (classeur "
                             "Excel .xlsx, ou fichier .csv)."));
    EXPECT_EQ(chooser.asked.nameFilter, QStringLiteral("*.xlsx *.xlsm *.xls *.csv *.tsv *.txt"));
    EXPECT_EQ(chooser.asked.acceptLabel, QStringLiteral("Ouvrir"));
    chooser.answer = QString::fromStdString(path.string());
    AssistantDImport::importerUnTableau(s, chooser, nullptr);
    ASSERT_TRUE(s.importDeTableau());
    EXPECT_EQ(s.importDeTableau()->adresse(), path);
}

// The rows go in on a worker: the bar counts them, the sheet's controls wait, and "Annuler"
// stops the import with nothing of the sheet kept and the assistant still on it.
TEST_F(AssistantSheet, AnImportShowsItsProgressAndAnnulerKeepsNothing) {
    VaultSession& s = unlockedSession();
    open(write("comptes.csv", csv));
    const std::shared_ptr<ImportDeTableau> assistant = s.importDeTableau();
    test::WorkerGate porte;
    // Set before the click, or the worker could run past the second row first. Held before the
    // second saveLine, it has written one row of two, which is what the bar must show.
    spy->beforeCall(test::StoreOperation::saveLine, 2, porte.arret());
    QTest::mouseClick(child<QPushButton>("importer"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return porte.atteinte(); }));
    auto* bar = child<QProgressBar>("avancement");
    // The first row's count comes from the worker, queued.
    ASSERT_TRUE(test::waitUntil([&] { return bar->isVisibleTo(owned.get()) && bar->value() == 1; }));
    EXPECT_EQ(bar->maximum(), 2);
    EXPECT_EQ(bar->value(), 1);
    EXPECT_FALSE(child<QPushButton>("importer")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("terminer")->isEnabled());
    // The cancel is asked while the worker is held and the gate opened only afterwards, so the
    // stop is known to come before the second row is written.
    QTest::mouseClick(child<QPushButton>("annulerLeTravail"), Qt::LeftButton);
    porte.ouvrir();
    ASSERT_TRUE(test::waitUntil([&] { return !s.travail(); }));

    // The row already saved must be gone too, from the vault as well as from the session's list.
    EXPECT_TRUE(s.vault()->entries().empty());
    EXPECT_TRUE(s.fiches().empty());
    // The same assistant object is still there, with no report and no error: a cancel is not a
    // failure, and the user can start again.
    EXPECT_EQ(s.importDeTableau(), assistant);
    EXPECT_TRUE(assistant->bilans().empty());
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_FALSE(bar->isVisibleTo(owned.get()));
    EXPECT_TRUE(child<QPushButton>("importer")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("terminer")->isEnabled());
}

// "Annuler" that lands once the sheet's rows are being kept is refused: the sheet is imported, its
// report is listed, and the sheet says the stop came too late, with what was imported.
TEST_F(AssistantSheet, AnnulerPastThePointOfNoReturnIsAnsweredThatItCameTooLate) {
    VaultSession& s = unlockedSession();
    test::XlsxBuilder book;
    // Two sheets, so that the assistant stays open after the first and has somewhere to show the
    // late answer.
    for (const std::string name : {"Perso", "Travail"})
        book.sheet(name, test::XlsxBuilder::inlineRow(1, {"Libellé", "Mot de passe"}) +
                             test::XlsxBuilder::inlineRow(2, {name + " un", "pw"}));
    const Bytes bytes = book.build();
    AssistantDImport* sheet = open(write("classeur.xlsx", std::string(bytes.begin(), bytes.end())));
    test::WorkerGate porte;
    // The gate holds the worker just before the commit, when the rows are written and a stop can
    // no longer undo the import.
    spy->beforeCommit(porte.arret());
    QTest::mouseClick(child<QPushButton>("importer"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return porte.atteinte(); }));
    test::settle(60);
    QTest::mouseClick(child<QPushButton>("annulerLeTravail"), Qt::LeftButton);
    // The button is disabled as soon as it is clicked, though the request will be refused.
    EXPECT_FALSE(child<QPushButton>("annulerLeTravail")->isEnabled());
    porte.ouvrir();
    importFinished();
    settle();

    EXPECT_EQ(s.fiches().size(), 1u);
    ASSERT_TRUE(s.importDeTableau());
    EXPECT_EQ(s.importDeTableau()->bilans().size(), 1u);
    EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("bilan0")));
    EXPECT_TRUE(child<QLabel>("erreur")->isVisibleTo(sheet));
    EXPECT_EQ(text("erreur").toStdString(),
              "L'annulation est arrivée trop tard : la feuille « Perso » a été importée. 1 secret importé. 1 "
              "famille créée.");
}

// A lock asked during an import waits for its end, which it keeps whole; quitting stops it first,
// which keeps nothing. Meanwhile every other operation on the vault is refused.
TEST_F(AssistantSheet, ALockDuringAnImportKeepsItWholeAndQuittingKeepsNothing) {
    struct Case {
        const char* name;
        bool quit;
        std::size_t kept;
    };
    for (const Case& c : {Case{"idle lock", false, 2}, Case{"quit", true, 0}}) {
        // A new store for each case, set before the session is made: the second case would
        // otherwise find the two entries kept by the first.
        spy = std::make_shared<test::SpyStore>();
        VaultSession& s = unlockedSession();
        open(write("comptes.csv", csv));
        QPointer<QDialog> alive = guard();
        test::WorkerGate porte;
        spy->beforeCall(test::StoreOperation::saveLine, 2, porte.arret());
        QTest::mouseClick(child<QPushButton>("importer"), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return porte.atteinte(); })) << c.name;
        // Any operation on the vault would do here; it must be refused with the "work in progress"
        // message while the worker is held.
        families::choisirLaFamille(s, "Autre");
        EXPECT_EQ(s.errorMessage(), std::string(messages::travailEnCours)) << c.name;
        if (c.quit) {
            // This thread is about to be inside stop() while the worker is held at the gate, so
            // another thread has to open it. The short delay lets stop() begin first.
            std::thread later([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                porte.ouvrir();
            });
            EXPECT_FALSE(work::stop(s)) << c.name;
            // The thread uses the gate by reference, so it must end before the gate goes out of
            // scope.
            later.join();
            ASSERT_TRUE(test::waitUntil([&] { return !s.travail(); })) << c.name;
            access::lock(s, false);
        } else {
            // The lock is only noted for now: the session stays unlocked until the gate opens and
            // the import ends, then locks without being asked again.
            access::lock(s, false);
            EXPECT_EQ(s.stage(), VaultSession::Stage::unlocked) << c.name;
            porte.ouvrir();
            ASSERT_TRUE(test::waitUntil([&] { return !s.travail(); })) << c.name;
        }
        EXPECT_EQ(s.stage(), VaultSession::Stage::locked) << c.name;
        // A second vault is opened on the same store to count what was really kept, since the
        // locked session can no longer show it.
        Vault reopened(spy, kdf);
        reopened.unlock(password);
        EXPECT_EQ(reopened.entries().size(), c.kept) << c.name;
        // The lock closed the sheet, which deletes itself.
        EXPECT_TRUE(test::waitUntil([&] { return !alive; })) << c.name;
        (void)owned.release();
    }
}

// A second import asked from the main window while a sheet's rows are written: the refusal shows
// in the main window that asked, not in the running import's sheet as if that import had failed,
// and it goes once the import has ended.
TEST_F(AssistantSheet, ASecondImportIsRefusedInTheWindowThatAskedUntilTheFirstEnds) {
    unlockedSession();
    // The file panel answers at once with a second file.
    struct OnePanel final : FileChooser {
        QString answer;
        void chooseFileToOpen(QWidget*, const Panel&, Answer chosen) override { chosen(answer); }
        void chooseFileToSave(QWidget*, const Panel&, Answer) override { ADD_FAILURE(); }
        void chooseFilesToOpen(QWidget*, const Panel&, Answers) override { ADD_FAILURE(); }
    } chooser;
    chooser.answer = QString::fromStdString(write("autre.csv", csv).string());
    SecretClipboard presse(std::make_shared<SystemPasteboard>());
    EntriesWindow::Services services;
    EntriesWindow* asking = nullptr;
    // The window is captured by reference because it does not exist yet: the pointer is null here
    // and is read only when the button is clicked, after it has been set.
    services.importerUnTableau = [&] { AssistantDImport::importerUnTableau(session(), chooser, asking); };
    auto window = std::make_unique<EntriesWindow>(session(), presse, std::move(services));
    asking = window.get();
    window->show();

    imports::ouvrirUnTableau(session(), write("comptes.csv", csv));
    // The main window answers the opened table by making its own sheet, so the fixture's open()
    // and owned pointer play no part here.
    auto* sheet = qobject_cast<AssistantDImport*>(window->feuilleDImport());
    ASSERT_NE(sheet, nullptr);
    const std::shared_ptr<ImportDeTableau> running = session().importDeTableau();
    test::WorkerGate porte;
    spy->beforeCall(test::StoreOperation::saveLine, 2, porte.arret());
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("importer")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return porte.atteinte(); }));
    test::settle(60);

    auto* again = window->findChild<QPushButton*>(QStringLiteral("importerUnTableau"));
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->isVisible());
    QTest::mouseClick(again, Qt::LeftButton);
    // The refused request must leave the running import in place, not replace it with the second
    // file.
    EXPECT_EQ(session().importDeTableau(), running);
    auto* banner = window->findChild<views::ErrorBanner*>(QStringLiteral("errorBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message(), QString::fromUtf8(messages::travailEnCours));
    auto* erreur = sheet->findChild<QLabel*>(QStringLiteral("erreur"));
    ASSERT_NE(erreur, nullptr);
    EXPECT_FALSE(erreur->isVisibleTo(sheet));

    porte.ouvrir();
    importFinished();
    test::settle(60);
    // Nobody dismissed the message: it goes with the end of the import that caused the refusal.
    EXPECT_EQ(session().errorMessage(), std::nullopt);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(session().fiches().size(), 2u);

    // The window refers to the session, the clipboard and the local panel, so it is destroyed
    // while they all still exist.
    window.reset();
    QCoreApplication::processEvents();
}

TEST_F(AssistantSheet, InTheMainWindowTheImportEndsInTheAlertThatPutsTheFileInTheTrash) {
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    fs::create_directories(folder / "share");
    // The desktop trash lies under XDG_DATA_HOME. Pointing it at the test folder keeps the file
    // out of the user's own trash and lets the test look for it under Trash/files.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((folder / "share").string()));
    unlockedSession();
    SecretClipboard presse(std::make_shared<SystemPasteboard>());
    auto window = std::make_unique<EntriesWindow>(session(), presse, EntriesWindow::Services{});
    window->show();

    const fs::path path = write("mots de passe.csv", csv);
    imports::ouvrirUnTableau(session(), path);
    auto* sheet = qobject_cast<AssistantDImport*>(window->feuilleDImport());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("importer")), Qt::LeftButton);
    importFinished();
    // The table is gone from the session before the alert is looked at: the alert works from the
    // end report, which is cleared once the button is clicked.
    EXPECT_FALSE(session().importDeTableau());
    QMessageBox* alert = window->alerteDeFinDImport();
    ASSERT_NE(alert, nullptr);
    auto* trash = alert->findChild<QPushButton*>(QStringLiteral("mettreALaCorbeille"));
    ASSERT_NE(trash, nullptr);
    trash->click();
    EXPECT_FALSE(session().finDImportDeTableau());
    // The file has moved rather than been copied, and the entries imported from it stay in the
    // session.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(folder / "share" / "Trash" / "files" / "mots de passe.csv"));
    EXPECT_EQ(session().fiches().size(), 2u);

    window.reset();
    QCoreApplication::processEvents();
    // The environment belongs to the whole process, so the earlier value is put back for the tests
    // that follow.
    qputenv("XDG_DATA_HOME", previous);
}

}  // namespace
}  // namespace tirelo
